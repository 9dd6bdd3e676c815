// The argument readers every command runs, beside a direct read of the same
// stack slots (the floor they are measured against), and a command called
// through the stack interface.
#include <benchmark/benchmark.h>

#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_state.h"

namespace {

// A machine with three arguments on the base frame: 1.5, 4294967295, "$10".
vlVmState *OpenWithArguments() {
    vlVmState *state = VmOpen();
    VmRunProtected(
        state,
        [](vlVmState *s, void *) {
            VmPushNumber(s, 1.5);
            VmPushNumber(s, 4294967295.0);
            VmPushString(s, "$10");
        },
        nullptr);
    return state;
}

void BM_DirectSlotRead(benchmark::State &bs) {
    vlVmState *state = OpenWithArguments();
    for (auto _ : bs) {
        double sum = state->base[0].value.number + static_cast<double>(
                                                        static_cast<int32_t>(static_cast<int64_t>(state->base[1].value.number)));
        benchmark::DoNotOptimize(sum);
    }
    VmClose(state);
}
BENCHMARK(BM_DirectSlotRead);

void BM_GetArgNumberAndInteger(benchmark::State &bs) {
    vlVmState *state = OpenWithArguments();
    for (auto _ : bs) {
        double sum = GetArgNumber(state, 1) + GetArgInteger(state, 2);
        benchmark::DoNotOptimize(sum);
    }
    VmClose(state);
}
BENCHMARK(BM_GetArgNumberAndInteger);

void BM_GetArgNumberOfNumericString(benchmark::State &bs) {
    vlVmState *state = OpenWithArguments();
    for (auto _ : bs) benchmark::DoNotOptimize(GetArgNumber(state, 3));
    VmClose(state);
}
BENCHMARK(BM_GetArgNumberOfNumericString);

void BM_GetArgString(benchmark::State &bs) {
    vlVmState *state = OpenWithArguments();
    size_t length = 0;
    for (auto _ : bs) benchmark::DoNotOptimize(GetArgString(state, 3, &length));
    VmClose(state);
}
BENCHMARK(BM_GetArgString);

int32_t AddCommand(vlVmState *s) {
    VmPushNumber(s, GetArgNumber(s, 1) + GetArgNumber(s, 2));
    return 1;
}

// A whole command call: function and two arguments pushed, VmCall, result
// popped.
void BM_CallCommand(benchmark::State &bs) {
    vlVmState *state = VmOpen();
    struct Job {
        benchmark::State *bs;
    } job{&bs};
    VmRunProtected(
        state,
        [](vlVmState *s, void *data) {
            auto *j = static_cast<Job *>(data);
            VmPushNativeClosure(s, AddCommand, 0);
            for (auto _ : *j->bs) {
                VmPushCopy(s, 1);
                VmPushNumber(s, 1);
                VmPushNumber(s, 2);
                VmCall(s, 2, 1);
                benchmark::DoNotOptimize(VmToNumber(s, -1));
                VmSetTop(s, 1);
            }
        },
        &job);
    VmClose(state);
}
BENCHMARK(BM_CallCommand);

}  // namespace
BENCHMARK_MAIN();
