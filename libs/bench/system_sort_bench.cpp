// The table sort on the machine's tables (by less-than and by a native
// compare function) beside std::sort on a vector of the same numbers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "libs/system/commands/system_lists.h"
#include "libs/tests/command_harness.h"

namespace {

// The fixed seed gives equal input to the table sorts and std::sort for the same n. Values are
// whole numbers from 0 to 999999 and may repeat.
std::vector<double> Numbers(size_t n) {
    std::mt19937 rng(42);
    std::vector<double> v(n);
    for (double &x : v) x = static_cast<double>(rng() % 1000000);
    return v;
}

// Strict less-than on the two arguments, so equal numbers give 0. The returned 1 is the count of
// results, not the answer.
int32_t Less(vlVmState *state) {
    VmPushNumber(state, VmToNumber(state, 1) < VmToNumber(state, 2) ? 1 : 0);
    return 1;
}

void SortTable(benchmark::State &state, bool withCompare) {
    vlVmState *vm = libtest::Machine();
    const std::vector<double> numbers = Numbers(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // The sort works in place, so each iteration needs a fresh unsorted table; filling it is
        // kept off the clock.
        state.PauseTiming();
        const int32_t base = VmGetTop(vm);
        VmNewTable(vm);
        for (size_t i = 0; i < numbers.size(); i++) {
            VmPushNumber(vm, numbers[i]);
            // The number is on the top, so the table is at -2. Keys run from 0 to n - 1, the
            // inclusive range given to SortTableRange.
            VmRawSetIndex(vm, -2, static_cast<int32_t>(i));
        }
        // Lands at base + 2, directly above the table at base + 1.
        if (withCompare) VmPushNativeClosure(vm, Less, 0);
        VmCheckStack(vm, 40);
        state.ResumeTiming();
        const int32_t e = SortTableRange(vm, base + 1, withCompare, 0, static_cast<int32_t>(numbers.size()) - 1);
        benchmark::DoNotOptimize(e);
        VmSetTop(vm, base);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortTableLessThan(benchmark::State &state) { SortTable(state, false); }
void BM_SortTableCompareFunction(benchmark::State &state) { SortTable(state, true); }

void BM_StdSortReference(benchmark::State &state) {
    const std::vector<double> numbers = Numbers(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Sorting `numbers` itself would hand every later iteration sorted input.
        std::vector<double> v = numbers;
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SortTableLessThan)->Arg(1000)->Arg(100000);
BENCHMARK(BM_SortTableCompareFunction)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdSortReference)->Arg(1000)->Arg(100000);

}  // namespace
BENCHMARK_MAIN();
