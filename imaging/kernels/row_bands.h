// Splitting the rows of one kernel call into bands run on helper threads.
// Shared by the scaler and the transform kernel. A band function computes
// rows [begin, end) exactly as the single-threaded walk would, so the
// result does not depend on the number of bands.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <thread>

// Threads a large job may use: VL_SCALE_THREADS when set (1 = no helper
// threads), else the processor count, at most 4 (more gains little on a
// frame and costs much when the processors are busy). Read once.
inline int32_t KernelThreadLimit() {
    static const int32_t limit = [] {
        const char *env = std::getenv("VL_SCALE_THREADS");
        if (env != nullptr && *env != '\0') {
            int v = std::atoi(env);
            return v < 1 ? 1 : (v > 64 ? 64 : v);
        }
        unsigned n = std::thread::hardware_concurrency();
        return static_cast<int32_t>(n == 0 ? 1 : (n > 4 ? 4 : n));
    }();
    return limit;
}

// Bands for `rows` rows of `pixels` target pixels: one below 256K pixels,
// else up to the thread limit with at least 64 rows each.
inline int32_t BandCount(int64_t pixels, int32_t rows) {
    const int32_t limit = KernelThreadLimit();
    if (limit <= 1 || pixels < 256 * 1024) return 1;
    const int32_t bands = rows / 64;
    return bands < 1 ? 1 : (bands > limit ? limit : bands);
}

// Runs fn(begin, end) over [first, last) in `bands` bands; band 0 runs on
// the calling thread. When a helper thread cannot be started its band runs
// on the calling thread too.
template <typename Fn>
void RunRowBands(int32_t first, int32_t last, int32_t bands, const Fn &fn) {
    const int64_t rows = static_cast<int64_t>(last) - first;
    if (bands <= 1 || rows < 2) {
        if (rows > 0) fn(first, last);
        return;
    }
    if (bands > 64) bands = 64;
    std::thread helpers[64];
    int32_t started = 0;
    for (int32_t b = 1; b < bands; b++) {
        const int32_t begin = static_cast<int32_t>(first + rows * b / bands);
        const int32_t end = static_cast<int32_t>(first + rows * (b + 1) / bands);
        try {
            helpers[started] = std::thread([&fn, begin, end] { fn(begin, end); });
            started++;
        } catch (...) {
            fn(begin, end);
        }
    }
    fn(first, static_cast<int32_t>(first + rows / bands));
    for (int32_t t = 0; t < started; t++) helpers[t].join();
}
