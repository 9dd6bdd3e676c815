// The interpreter on the comparison programs (the same listings that
// bench/interp_vs_python.sh runs against CPython): recursive fib(27), a
// numeric loop summing 10^7 numbers, a table filled with 10^6 integers, and
// strings built by 10^4 appends of 1 byte and by 5*10^4 and 10^6 appends of
// 10 bytes. Each iteration runs the listing in a fresh machine; opening and
// closing the machine is not timed. The three string programs also run the
// same loop in a CPython function (bench/python/*.py, called 7 times in one
// python3 process before the VM runs) and report its median time as
// `py_ms` and the ratio python time / VM time as `ratio`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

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

// The same loop in CPython: `build(count, piece)` of bench/python/SCRIPT,
// called `runs` times in one python3 process; the median time in ms, or a
// negative number when python3 cannot run it.
double PythonMedianMs(const char *script, int count, const char *piece, int runs) {
    const std::string path = ListingPath("../../../bench/python/") + script;
    const std::string command =
        "python3 -c 'import runpy, sys, time\n"
        "build = runpy.run_path(sys.argv[1])[\"build\"]\n"
        "for _ in range(int(sys.argv[4])):\n"
        "    t = time.perf_counter()\n"
        "    build(int(sys.argv[2]), sys.argv[3])\n"
        "    print(time.perf_counter() - t)' '" +
        path + "' " + std::to_string(count) + " '" + piece + "' " + std::to_string(runs) + " 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    std::vector<double> times;
    double t;
    while (std::fscanf(p, "%lf", &t) == 1) times.push_back(t * 1000);
    if (pclose(p) != 0 || times.empty()) return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct PythonLoop {
    const char *script;
    int count;
    const char *piece;
};

void RunListing(benchmark::State &st, const char *name, const char *global, const std::string &expected,
                const PythonLoop *python = nullptr) {
    std::string error;
    std::unique_ptr<vlAsmFunction> main = Load(name, &error);
    if (!main) {
        st.SkipWithError(error.c_str());
        return;
    }
    const double pythonMs = python != nullptr ? PythonMedianMs(python->script, python->count, python->piece, 7) : -1;
    double vmMs = 0;
    int64_t runs = 0;
    for (auto _ : st) {
        st.PauseTiming();
        vlVmState *state = VmOpen();
        gStopFlag.store(0);
        gGosubDepth = 0;
        st.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        vlErrorCode code = VlasmRun(state, *main, "=bench");
        vmMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        runs++;
        st.PauseTiming();
        if (code != 0 || VlasmGlobalText(state, global) != expected) {
            st.SkipWithError("wrong result");
            VmClose(state);
            break;
        }
        VmClose(state);
        st.ResumeTiming();
    }
    if (pythonMs > 0 && runs > 0) {
        st.counters["py_ms"] = pythonMs;
        st.counters["ratio"] = pythonMs / (vmMs / double(runs));
    }
}

void BM_Fib27(benchmark::State &st) { RunListing(st, "interp_fib.vls", "result", "196418"); }
void BM_SumLoop1e7(benchmark::State &st) { RunListing(st, "interp_sum_loop.vls", "sum", "50000005000000"); }
void BM_TableFill1e6(benchmark::State &st) { RunListing(st, "interp_table_fill.vls", "t", "table"); }
void BM_Concat1e4(benchmark::State &st) {
    const PythonLoop python = {"concat.py", 10000, "x"};
    RunListing(st, "interp_concat.vls", "s", "\"" + std::string(10000, 'x') + "\"", &python);
}

std::string Repeated(const char *piece, int count) {
    std::string s = "\"";
    for (int i = 0; i < count; i++) s += piece;
    return s + "\"";
}

void BM_Append5e4(benchmark::State &st) {
    const PythonLoop python = {"append_5e4.py", 50000, "0123456789"};
    RunListing(st, "interp_append_5e4.vls", "s", Repeated("0123456789", 50000), &python);
}
void BM_Append1e6(benchmark::State &st) {
    const PythonLoop python = {"append_1e6.py", 1000000, "0123456789"};
    RunListing(st, "interp_append_1e6.vls", "s", Repeated("0123456789", 1000000), &python);
}

}  // namespace

BENCHMARK(BM_Fib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumLoop1e7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFill1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Concat1e4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append5e4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append1e6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
