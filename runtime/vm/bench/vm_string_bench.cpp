// Interning: 10^6 short distinct strings, then looking them all up again.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/vm/tests/vm_test_util.h"
#include "runtime/vm/vm_string.h"

namespace {

std::vector<std::string> ShortStrings(int32_t n) {
    std::vector<std::string> texts;
    texts.reserve(size_t(n));
    char buffer[32];
    for (int32_t i = 0; i < n; i++) {
        // Multiplying by an odd constant modulo 2^32 maps different i to different values, so no
        // text repeats. For example, 0 gives "s0" and 1 gives "s9e3779b1"; the longest text is
        // nine characters, which fits the buffer with its terminator.
        int len = std::snprintf(buffer, sizeof buffer, "s%x", unsigned(i) * 2654435761u);
        texts.emplace_back(buffer, size_t(len));
    }
    return texts;
}

void BM_InternNew(benchmark::State &bs) {
    const int32_t n = static_cast<int32_t>(bs.range(0));
    std::vector<std::string> texts = ShortStrings(n);
    for (auto _ : bs) {
        // Each iteration needs a new machine, since a second pass over the same one would find the
        // strings already interned. Opening and closing it is part of the measured time.
        vlVmState *state = VmOpen();
        vmtest::Protected(state, [&] {
            for (const std::string &s : texts) benchmark::DoNotOptimize(VmInternString(state, s.data(), s.size()));
        });
        VmClose(state);
    }
    bs.SetItemsProcessed(bs.iterations() * n);
}
BENCHMARK(BM_InternNew)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_InternExisting(benchmark::State &bs) {
    const int32_t n = static_cast<int32_t>(bs.range(0));
    std::vector<std::string> texts = ShortStrings(n);
    vlVmState *state = VmOpen();
    // Interns each text once before timing starts, so the timed loop below passes only bytes this
    // machine has already seen.
    vmtest::Protected(state, [&] {
        for (const std::string &s : texts) VmInternString(state, s.data(), s.size());
    });
    for (auto _ : bs) {
        vmtest::Protected(state, [&] {
            for (const std::string &s : texts) benchmark::DoNotOptimize(VmInternString(state, s.data(), s.size()));
        });
    }
    bs.SetItemsProcessed(bs.iterations() * n);
    VmClose(state);
}
BENCHMARK(BM_InternExisting)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
