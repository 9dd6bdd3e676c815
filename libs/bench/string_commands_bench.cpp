// FindStr, ReplaceStr and SplitStr as scripts call them: through the
// machine, with argument reading, the string builder and result strings or
// tables, on a 10 MB subject. Compare with string_bench's bare algorithms.
#if __has_include("runtime/vm/vm_aux.h") && __has_include("runtime/core/arg_accessors.h")
#include <benchmark/benchmark.h>

#include <string>

#include "libs/bench/string_subject.h"
#include "libs/tests/command_harness.h"

namespace {

using benchsubject::Subject;

// Calls the command with the subject and the extra string arguments.
void RunCommand(benchmark::State &state, const char *name, std::initializer_list<const char *> extra) {
    vlVmState *vm = libtest::Machine();
    const std::string &s = Subject();
    const int32_t base = VmGetTop(vm);
    VmPushBytes(vm, s.data(), s.size());  // interned once, outside the loop
    const int32_t subject = VmGetTop(vm);
    for (auto _ : state) {
        libtest::PushCommand(vm, name);
        VmPushCopy(vm, subject);
        for (const char *e : extra) VmPushString(vm, e);
        if (VmPCall(vm, 1 + static_cast<int32_t>(extra.size()), 1, 0) != 0) state.SkipWithError("command failed");
        VmSetTop(vm, subject);
    }
    VmSetTop(vm, base);
    VmSetGcThreshold(vm, 0);  // collect what the runs left
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

void BM_FindStrCommand(benchmark::State &state) { RunCommand(state, "findstr", {"needle!"}); }
BENCHMARK(BM_FindStrCommand)->Unit(benchmark::kMillisecond);

void BM_ReplaceStrCommand(benchmark::State &state) { RunCommand(state, "replacestr", {",", ";;"}); }
BENCHMARK(BM_ReplaceStrCommand)->Unit(benchmark::kMillisecond);

void BM_SplitStrCommand(benchmark::State &state) { RunCommand(state, "splitstr", {","}); }
BENCHMARK(BM_SplitStrCommand)->Unit(benchmark::kMillisecond);

void BM_PatternReplaceStrCommand(benchmark::State &state) {
    RunCommand(state, "patternreplacestr", {"n(%a+)!", "<%1>"});
}
BENCHMARK(BM_PatternReplaceStrCommand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
#else
int main() { return 0; }
#endif
