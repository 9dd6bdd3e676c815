// Table fast paths: integer keys 1..10^6 (array part), 10^5 string keys
// (hash part).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/vm/tests/vm_test_util.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"

namespace {

// The table starts with no room reserved in either part, so the time covers its growth as keys
// arrive, along with opening and closing the machine in each iteration.
void BM_IntKeySet(benchmark::State &bs) {
    const int32_t n = static_cast<int32_t>(bs.range(0));
    for (auto _ : bs) {
        vlVmState *state = VmOpen();
        vmtest::Protected(state, [&] {
            vlVmTable *t = VmCreateTable(state, 0, 0);
            for (int32_t i = 1; i <= n; i++) VmSetNumber(VmTableSetInt(state, t, i), i);
            benchmark::DoNotOptimize(t->arraySize);
        });
        VmClose(state);
    }
    bs.SetItemsProcessed(bs.iterations() * n);
}
BENCHMARK(BM_IntKeySet)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_IntKeyGet(benchmark::State &bs) {
    const int32_t n = static_cast<int32_t>(bs.range(0));
    vlVmState *state = VmOpen();
    vlVmTable *t = nullptr;
    vmtest::Protected(state, [&] {
        t = VmCreateTable(state, 0, 0);
        // Entry 1 of the registry refers to the table, which keeps it reachable from the machine
        // once the protected call has returned; the local pointer t is a plain C++ variable.
        VmSetTable(VmTableSetInt(state, VmTableOf(&state->global->registry), 1), t);
        for (int32_t i = 1; i <= n; i++) VmSetNumber(VmTableSetInt(state, t, i), i);
    });
    for (auto _ : bs) {
        // The loop reads value.number without a type check, which holds because the setup stored a
        // number under each key from 1 to n. For n = 1000000 the sum is 500000500000, which a
        // double holds exactly.
        double sum = 0;
        for (int32_t i = 1; i <= n; i++) sum += VmTableGetInt(t, i)->value.number;
        benchmark::DoNotOptimize(sum);
    }
    bs.SetItemsProcessed(bs.iterations() * n);
    VmClose(state);
}
BENCHMARK(BM_IntKeyGet)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Number keys handed in as values (the interpreter's generic path).
void BM_NumberValueKeyGet(benchmark::State &bs) {
    const int32_t n = static_cast<int32_t>(bs.range(0));
    vlVmState *state = VmOpen();
    vlVmTable *t = nullptr;
    vmtest::Protected(state, [&] {
        t = VmCreateTable(state, 0, 0);
        for (int32_t i = 1; i <= n; i++) VmSetNumber(VmTableSetInt(state, t, i), i);
    });
    for (auto _ : bs) {
        double sum = 0;
        vlVmValue key;
        for (int32_t i = 1; i <= n; i++) {
            // The same key variable is rewritten at each step, so building the key value is part
            // of the measured cost, unlike in BM_IntKeyGet, which passes the integer directly.
            VmSetNumber(&key, i);
            sum += VmTableGet(t, &key)->value.number;
        }
        benchmark::DoNotOptimize(sum);
    }
    bs.SetItemsProcessed(bs.iterations() * n);
    VmClose(state);
}
BENCHMARK(BM_NumberValueKeyGet)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_StringKeySet(benchmark::State &bs) {
    const int32_t n = static_cast<int32_t>(bs.range(0));
    std::vector<std::string> names;
    // The names are built once, outside the timed loop. Inside it, each step still pays for
    // interning the name as well as for the table store.
    for (int32_t i = 0; i < n; i++) names.push_back("field" + std::to_string(i));
    for (auto _ : bs) {
        vlVmState *state = VmOpen();
        vmtest::Protected(state, [&] {
            vlVmTable *t = VmCreateTable(state, 0, 0);
            for (int32_t i = 0; i < n; i++)
                VmSetNumber(VmTableSetStr(state, t, VmInternString(state, names[i].data(), names[i].size())), i);
            benchmark::DoNotOptimize(t->nodeLog2);
        });
        VmClose(state);
    }
    bs.SetItemsProcessed(bs.iterations() * n);
}
BENCHMARK(BM_StringKeySet)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_StringKeyGet(benchmark::State &bs) {
    const int32_t n = static_cast<int32_t>(bs.range(0));
    vlVmState *state = VmOpen();
    vlVmTable *t = nullptr;
    std::vector<vlVmString *> keys;
    vmtest::Protected(state, [&] {
        t = VmCreateTable(state, 0, 0);
        for (int32_t i = 0; i < n; i++) {
            // Keeping the interned pointers lets the timed loop look up by string object alone,
            // with no formatting or interning. Values run from 0 to n - 1, so 100000 keys sum to
            // 4999950000.
            keys.push_back(VmInternText(state, ("field" + std::to_string(i)).c_str()));
            VmSetNumber(VmTableSetStr(state, t, keys.back()), i);
        }
    });
    for (auto _ : bs) {
        double sum = 0;
        for (vlVmString *k : keys) sum += VmTableGetStr(t, k)->value.number;
        benchmark::DoNotOptimize(sum);
    }
    bs.SetItemsProcessed(bs.iterations() * n);
    VmClose(state);
}
BENCHMARK(BM_StringKeyGet)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
