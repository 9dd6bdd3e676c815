// The string algorithms on a 10 MB subject, beside std::string's own search
// and a plain memchr split for reference, and the pattern matcher's
// backtracking worst case.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "libs/bench/string_subject.h"
#include "libs/string/pattern_match.h"
#include "libs/string/string_ops.h"

namespace {

using benchsubject::Subject;

// Adds up the output lengths and drops the bytes, so BM_ReplaceStr times the replacing without the
// cost of storing a 10 MB result.
vlErrorCode CountBytesSink(void *context, const char *, size_t length) {
    *static_cast<size_t *>(context) += length;
    return 0;
}

// Argument 1 searches with case, 0 without. The random words hold no "!", so "needle!" cannot
// match before the end and a search from the front covers the whole subject.
void BM_FindStr(benchmark::State &state) {
    const std::string &s = Subject();
    const int32_t caseSensitive = static_cast<int32_t>(state.range(0));
    // The 7 is the length of "needle!" and must change with it. DoNotOptimize keeps the unused
    // result from letting the compiler drop the search.
    for (auto _ : state) benchmark::DoNotOptimize(FindBytes(s.data(), s.size(), "needle!", 7, caseSensitive, 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_FindStr)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_FindStdString(benchmark::State &state) {
    const std::string &s = Subject();
    for (auto _ : state) benchmark::DoNotOptimize(s.find("needle!"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_FindStdString)->Unit(benchmark::kMillisecond);

void BM_ReplaceStr(benchmark::State &state) {
    const std::string &s = Subject();
    const int32_t caseSensitive = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        size_t produced = 0;
        vlByteSink sink{&produced, CountBytesSink};
        int64_t count = 0;
        // The 1 and 2 are the lengths of "," and ";;". A comma has no case, so both settings look
        // for the same separators and differ only in how they search.
        ReplaceBytes(s.data(), s.size(), ",", 1, ";;", 2, caseSensitive, 0, &sink, &count);
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_ReplaceStr)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SplitStr(benchmark::State &state) {
    const std::string &s = Subject();
    for (auto _ : state) {
        size_t pieces = 0;
        // A lambda without captures converts to a plain function pointer, so the counter travels
        // through the context argument.
        SplitBytes(s.data(), s.size(), ',', &pieces, [](void *c, const char *, size_t) -> vlErrorCode {
            ++*static_cast<size_t *>(c);
            return 0;
        });
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_SplitStr)->Unit(benchmark::kMillisecond);

// Reference: counting the separators with memchr alone.
void BM_SplitMemchrReference(benchmark::State &state) {
    const std::string &s = Subject();
    for (auto _ : state) {
        // Starts at 1 because n separators bound n + 1 pieces: "a,b" has one comma and two pieces.
        size_t pieces = 1;
        const char *p = s.data(), *end = s.data() + s.size();
        while ((p = static_cast<const char *>(std::memchr(p, ',', static_cast<size_t>(end - p)))) != nullptr) {
            pieces++;
            // Steps past the comma just found; without it memchr would return the same one
            // forever.
            p++;
        }
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_SplitMemchrReference)->Unit(benchmark::kMillisecond);

// "a*a*...a*b" against a run of "a": every split of the run is tried
// before the match fails at each start position.
void BM_PatternBacktracking(benchmark::State &state) {
    // The arguments are the number of "a*" items and the length of the run: {2, 200} matches
    // "a*a*b" against 200 letters.
    const int stars = static_cast<int>(state.range(0));
    const std::string subject(static_cast<size_t>(state.range(1)), 'a');
    std::string pattern;
    for (int i = 0; i < stars; i++) pattern += "a*";
    pattern += "b";
    for (auto _ : state) {
        vlMatchState ms;
        InitMatchState(&ms, nullptr, subject.data(), subject.size());
        // Passed by address, so it is set back to 0 for each iteration to search from the start
        // again.
        int64_t position = 0;
        const char *start, *end;
        benchmark::DoNotOptimize(PatternFindNextMatch(&ms, pattern.c_str(), &position, &start, &end));
    }
}
// With k stars the tries grow roughly as n^(k+1) / (k+1)!, hence the shrinking runs: about 2
// million for {1, 2000}, 1.3 million for {2, 200} and 0.5 million for {3, 60}.
BENCHMARK(BM_PatternBacktracking)->Args({1, 2000})->Args({2, 200})->Args({3, 60})->Unit(benchmark::kMillisecond);

// A linear pattern over the 10 MB subject for comparison.
void BM_PatternScan(benchmark::State &state) {
    const std::string &s = Subject();
    for (auto _ : state) {
        vlMatchState ms;
        InitMatchState(&ms, nullptr, s.data(), s.size());
        int64_t position = 0;
        const char *start, *end;
        // Only the end of the subject has a "!", so an attempt at an "n" inside a random word
        // fails within that word, which has at most 9 letters.
        benchmark::DoNotOptimize(PatternFindNextMatch(&ms, "n%a+!", &position, &start, &end));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_PatternScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
