// The collector: a full collection over 10^6 live table entries (numbers in
// the array part; string keys with table values in the hash part), and a
// loop that allocates a fresh string per step and collects at every GC step
// that reaches the threshold (collections per second).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "runtime/vm/tests/vm_test_util.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"

namespace {

constexpr int32_t kEntries = 1000000;

// kind 0: 10^6 numbers in one table's array part; kind 1: 10^6 string keys
// in its hash part, each with a table of its own as value.
void BM_FullCollection(benchmark::State &bs) {
    const int64_t kind = bs.range(0);
    vlVmState *state = VmOpen();
    vmtest::Protected(state, [&] {
        vlVmTable *t = VmCreateTable(state, kind == 0 ? kEntries : 0, 0);
        VmSetTable(VmTableSetStr(state, VmTableOf(&state->globals), VmInternText(state, "live")), t);
        char key[32];
        for (int32_t i = 0; i < kEntries; i++) {
            if (kind == 0) {
                VmSetNumber(VmTableSetInt(state, t, i + 1), i);
            } else {
                int n = std::snprintf(key, sizeof key, "key%d", i);
                vlVmString *s = VmInternString(state, key, size_t(n));
                VmSetTable(VmTableSetStr(state, t, s), VmCreateTable(state, 0, 0));
            }
        }
    });
    for (auto _ : bs) {
        vmtest::Protected(state, [&] { VmCollectGarbage(state); });
    }
    bs.SetItemsProcessed(bs.iterations() * kEntries);
    bs.counters["bytes"] = state->global->bytesInUse;
    VmClose(state);
}
BENCHMARK(BM_FullCollection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A fresh string per step with a GC step before it, over a small live set.
void BM_StringAllocationLoop(benchmark::State &bs) {
    vlVmState *state = VmOpen();
    int64_t collections = 0;
    uint32_t counter = 0;
    char text[32];
    for (auto _ : bs) {
        vmtest::Protected(state, [&] {
            for (int32_t i = 0; i < 10000; i++) {
                if (state->global->bytesInUse >= state->global->gcThreshold) {
                    collections++;
                    VmCollectGarbage(state);
                }
                int n = std::snprintf(text, sizeof text, "string %u", counter++);
                benchmark::DoNotOptimize(VmInternString(state, text, size_t(n)));
            }
        });
    }
    bs.SetItemsProcessed(bs.iterations() * 10000);
    bs.counters["collections"] = benchmark::Counter(double(collections), benchmark::Counter::kIsRate);
    VmClose(state);
}
BENCHMARK(BM_StringAllocationLoop);

}  // namespace

BENCHMARK_MAIN();
