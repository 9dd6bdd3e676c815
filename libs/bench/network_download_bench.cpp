// DownloadFile of one URL (VL_BENCH_URL, served by the caller) into memory
// and into a file (VL_BENCH_FILE), through the machine's command call as a
// script makes it. bench/network_vs_curl.sh serves a 100 MB file with
// python3's http.server and compares these times with curl and urllib.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "libs/network/network_library.h"
#include "libs/tests/command_harness.h"

namespace {

vlVmState *NetworkMachine() {
    static vlVmState *state = [] {
        vlVmState *s = libtest::Machine();
        RegisterNetworkLibrary(s);
        return s;
    }();
    return state;
}

void Download(benchmark::State &state, bool toFile) {
    const char *url = std::getenv("VL_BENCH_URL");
    const char *file = std::getenv("VL_BENCH_FILE");
    if (url == nullptr || (toFile && file == nullptr)) {
        state.SkipWithError("VL_BENCH_URL and VL_BENCH_FILE name the download");
        return;
    }
    vlVmState *vm = NetworkMachine();
    double bytes = 0;
    for (auto _ : state) {
        const int32_t base = VmGetTop(vm);
        libtest::PushCommand(vm, "downloadfile");
        VmPushString(vm, url);
        if (toFile) {
            VmNewTable(vm);
            VmPushString(vm, "file");
            VmPushString(vm, file);
            VmSetTable(vm, -3);
        }
        const int32_t e = VmPCall(vm, toFile ? 2 : 1, 2, 0);
        if (e != 0) {
            state.SkipWithError("DownloadFile failed");
            VmSetTop(vm, base);
            return;
        }
        bytes = VmToNumber(vm, -1);
        VmSetTop(vm, base);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_DownloadToMemory(benchmark::State &state) { Download(state, false); }
void BM_DownloadToFile(benchmark::State &state) { Download(state, true); }

BENCHMARK(BM_DownloadToMemory)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadToFile)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
