// Memory blocks and patches against the C library on the same data:
// FillMem and CopyMem of a 64 MB block (the commands, called through the
// machine) against memset and memmove, and ApplyPatch of a 64 MB patch onto
// a 64 MB file against a getc/putc XOR loop over the same files.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/run_globals.h"
#include "libs/dos/commands/dos_library.h"
#include "libs/memblock/commands/memblock_library.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

// Times script commands run on one shared virtual machine and plain C library work of the same
// size, so the two halves of each pair report comparable throughput. Call and CallOpen push a
// global function and then its arguments, and leave the stack empty afterwards. Block and file ids
// belong to the machine and outlive a single call, so each benchmark frees or closes what it took
// before the same ids are used again. The patch inputs are written to disk once, outside the timed
// loops, and both patch benchmarks read them.
constexpr int64_t kBytes = 64 << 20;

// Built on first use and then shared; the static's initialiser runs once, so the libraries are
// registered a single time.
vlVmState *Machine() {
    static vlVmState *state = [] {
        vlVmState *s = VmOpen();
        gQuietFlag = 1;
        RegisterDosLibrary(s);
        RegisterMemblockLibrary(s);
        return s;
    }();
    return state;
}

// Calls the command with number arguments; aborts the benchmark on an error.
void Call(benchmark::State &bench, const char *name, const std::vector<double> &args) {
    vlVmState *state = Machine();
    VmPushString(state, name);
    // The lookup puts the function where its name was, so the arguments pushed next lie above it,
    // as VmPCall needs.
    VmGetTable(state, VM_GLOBALS_INDEX);
    for (double a : args) VmPushNumber(state, a);
    if (VmPCall(state, static_cast<int32_t>(args.size()), 0, 0) != 0) bench.SkipWithError(name);
    // Also drops whatever a failed call left, so the next call starts from an empty stack.
    VmSetTop(state, 0);
}

void CallOpen(benchmark::State &bench, int id, const std::string &path, int mode) {
    vlVmState *state = Machine();
    VmPushString(state, "openfile");
    VmGetTable(state, VM_GLOBALS_INDEX);
    VmPushNumber(state, id);
    VmPushString(state, path.c_str());
    VmPushNumber(state, mode);
    if (VmPCall(state, 3, 0, 0) != 0) bench.SkipWithError("openfile");
    VmSetTop(state, 0);
}

void BM_FillMem(benchmark::State &state) {
    Call(state, "allocmem", {1, double(kBytes)});
    for (auto _ : state) Call(state, "fillmem", {1, double(state.iterations() & 0xFF), double(kBytes)});
    // The framework may run this function several times to settle the iteration count, so id 1 is
    // released for the next allocmem.
    Call(state, "freemem", {1});
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_Memset(benchmark::State &state) {
    std::vector<uint8_t> block(kBytes);
    for (auto _ : state) {
        std::memset(block.data(), static_cast<int>(state.iterations() & 0xFF), block.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_CopyMem(benchmark::State &state) {
    Call(state, "allocmem", {1, double(kBytes)});
    Call(state, "allocmem", {2, double(kBytes)});
    for (auto _ : state) Call(state, "copymem", {1, 2, double(kBytes)});
    Call(state, "freemem", {1});
    Call(state, "freemem", {2});
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_Memmove(benchmark::State &state) {
    // Constructing both vectors writes their pages, which keeps first-touch page faults out of the
    // timed loop.
    std::vector<uint8_t> from(kBytes, 1), to(kBytes);
    for (auto _ : state) {
        std::memmove(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// The patch and the old file, written once.
const std::string &PatchFiles() {
    static const std::string dir = [] {
        // Static because mkdtemp replaces the X's in place and the exit handler, which captures
        // nothing, reads the finished name from here.
        static char pattern[] = "/tmp/vl-dos2-bench-XXXXXX";
        std::string d = mkdtemp(pattern);
        // The files go when the program ends.
        std::atexit([] {
            // rmdir removes only an empty directory, so the files go first; unlink merely fails
            // for one that a filtered run never created.
            for (const char *name : {"/patch", "/old", "/new", "/ref"}) unlink((std::string(pattern) + name).c_str());
            rmdir(pattern);
        });
        std::mt19937 rng(8);
        std::vector<uint8_t> bytes(kBytes);
        for (const char *name : {"/patch", "/old"}) {
            for (auto &b : bytes) b = static_cast<uint8_t>(rng());
            FILE *f = std::fopen((d + name).c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return d;
    }();
    return dir;
}

void BM_ApplyPatch(benchmark::State &state) {
    const std::string &dir = PatchFiles();
    for (auto _ : state) {
        // Opening inside the loop starts each pass at the first byte; the reference loop also pays
        // for its opens and closes.
        CallOpen(state, 1, dir + "/patch", 1005);
        CallOpen(state, 2, dir + "/old", 1005);
        CallOpen(state, 3, dir + "/new", 1006);
        Call(state, "applypatch", {1, 2, 3});
        for (double id : {1, 2, 3}) Call(state, "closefile", {id});
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_GetcPutcXor(benchmark::State &state) {
    const std::string &dir = PatchFiles();
    for (auto _ : state) {
        FILE *patch = std::fopen((dir + "/patch").c_str(), "rb");
        FILE *old = std::fopen((dir + "/old").c_str(), "rb");
        FILE *out = std::fopen((dir + "/ref").c_str(), "wb");
        int p;
        while ((p = getc(patch)) != EOF) {
            const int o = getc(old);
            // Once the old file has ended, a patch byte is inverted, as if XORed with 0xFF: 0x0F
            // gives 0xF0. Otherwise 0x5A with 0x0F gives 0x55. Both inputs are kBytes long, so
            // here the second case applies throughout.
            putc(o == EOF ? ~p & 0xFF : p ^ o, out);
        }
        std::fclose(patch);
        std::fclose(old);
        std::fclose(out);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK(BM_FillMem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyMem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memmove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyPatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetcPutcXor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
