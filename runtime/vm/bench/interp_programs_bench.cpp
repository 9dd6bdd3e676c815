// The interpreter on the four comparison programs (the same listings that
// bench/interp_vs_python.sh runs against CPython): recursive fib(27), a
// numeric loop summing 10^7 numbers, a table filled with 10^6 integers and a
// string built by 10^4 concatenations. Each iteration runs the listing in a
// fresh machine; opening and closing the machine is not timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/run_globals.h"
#include "runtime/vm/vm_execute.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

std::string ListingPath(const char *name) {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/') + 1) + name;
}

std::unique_ptr<vlAsmFunction> Load(const char *name, std::string *error) {
    std::string text;
    FILE *f = std::fopen(ListingPath(name).c_str(), "rb");
    if (!f) {
        *error = "cannot read " + ListingPath(name);
        return nullptr;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return VlasmParse(text, error);
}

void RunListing(benchmark::State &st, const char *name, const char *global, const std::string &expected) {
    std::string error;
    std::unique_ptr<vlAsmFunction> main = Load(name, &error);
    if (!main) {
        st.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : st) {
        st.PauseTiming();
        vlVmState *state = VmOpen();
        gStopFlag.store(0);
        gGosubDepth = 0;
        st.ResumeTiming();
        vlErrorCode code = VlasmRun(state, *main, "=bench");
        st.PauseTiming();
        if (code != 0 || VlasmGlobalText(state, global) != expected) {
            st.SkipWithError("wrong result");
            VmClose(state);
            break;
        }
        VmClose(state);
        st.ResumeTiming();
    }
}

void BM_Fib27(benchmark::State &st) { RunListing(st, "interp_fib.vls", "result", "196418"); }
void BM_SumLoop1e7(benchmark::State &st) { RunListing(st, "interp_sum_loop.vls", "sum", "50000005000000"); }
void BM_TableFill1e6(benchmark::State &st) { RunListing(st, "interp_table_fill.vls", "t", "table"); }
void BM_Concat1e4(benchmark::State &st) {
    RunListing(st, "interp_concat.vls", "s", "\"" + std::string(10000, 'x') + "\"");
}

std::string Repeated(const char *piece, int count) {
    std::string s = "\"";
    for (int i = 0; i < count; i++) s += piece;
    return s + "\"";
}

void BM_Append5e4(benchmark::State &st) {
    RunListing(st, "interp_append_5e4.vls", "s", Repeated("0123456789", 50000));
}
void BM_Append1e6(benchmark::State &st) {
    RunListing(st, "interp_append_1e6.vls", "s", Repeated("0123456789", 1000000));
}

}  // namespace

BENCHMARK(BM_Fib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumLoop1e7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFill1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Concat1e4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append5e4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append1e6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
