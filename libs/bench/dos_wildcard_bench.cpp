// WildcardMatch against glibc's fnmatch(3) over the same 10^6 file names,
// for the patterns "*.txt" and "[a-c]*?.jpg" (both mean the same in either
// syntax). Each iteration matches every name once.
#include <fnmatch.h>

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "libs/dos/wildcard_match.h"

namespace {

// Runs two matchers over one shared list of generated names and counts the hits, so their times
// can be compared directly. The benchmark argument is an index into this array, and the label
// shows the chosen pattern in the results. The list is built before the timed loop is entered.
const char *const kPatterns[] = {"*.txt", "[a-c]*?.jpg"};

const std::vector<std::string> &Names() {
    static const std::vector<std::string> names = [] {
        std::mt19937 rng(12);
        const char *endings[] = {".txt", ".jpg", ".png", ".tar.gz", "", ".txt.bak"};
        std::vector<std::string> out;
        out.reserve(1000000);
        for (int i = 0; i < 1000000; i++) {
            std::string name;
            // Stems have 3 to 16 letters, so one that starts with a, b or c and ends in .jpg
            // always has the extra character that "?" asks for.
            const int length = 3 + static_cast<int>(rng() % 14);
            for (int k = 0; k < length; k++) name += static_cast<char>('a' + rng() % 26);
            name += endings[rng() % 6];
            out.push_back(name);
        }
        return out;
    }();
    return names;
}

void BM_WildcardMatch(benchmark::State &state) {
    const std::string pattern = kPatterns[state.range(0)];
    const std::vector<std::string> &names = Names();
    for (auto _ : state) {
        int64_t hits = 0;
        for (const std::string &n : names) hits += WildcardMatch(pattern.data(), pattern.size(), n.data(), n.size());
        // Using the count keeps the compiler from discarding the matching work.
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(pattern);
}

void BM_Fnmatch(benchmark::State &state) {
    const char *pattern = kPatterns[state.range(0)];
    const std::vector<std::string> &names = Names();
    for (auto _ : state) {
        int64_t hits = 0;
        // fnmatch returns 0 for a match, hence the comparison.
        for (const std::string &n : names) hits += fnmatch(pattern, n.c_str(), 0) == 0 ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(pattern);
}

BENCHMARK(BM_WildcardMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fnmatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
