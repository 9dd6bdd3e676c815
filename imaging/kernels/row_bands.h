// Splitting the rows of one kernel call into bands run on helper threads.
// Shared by the scaler, the transform kernel and the gradient renderer. A
// band function computes rows [begin, end) exactly as the single-threaded
// walk would, so the result does not depend on the number of bands.
//
// The helper threads form one small pool, started by the first large job
// and kept until StopKernelThreads (the shutdown), so no call pays for
// starting threads. Calls from several threads at once share the pool;
// each caller runs its first band itself and, while it waits, the bands of
// its own that no helper has taken yet.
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

// One band of a job: call(fn, begin, end).
typedef void (*vlBandCall)(const void *fn, int32_t begin, int32_t end);

// Runs band b of [first, last) (b from 0 to bands - 1) for every b, band 0
// on the calling thread and the others on the pool's helpers; returns when
// all are done. Without helpers (none could be started) every band runs on
// the calling thread. Any thread may call it.
void RunBandsInPool(int32_t first, int32_t last, int32_t bands, vlBandCall call, const void *fn);

// Runs fn(begin, end) over [first, last) in `bands` bands (at most 64).
template <typename Fn>
void RunRowBands(int32_t first, int32_t last, int32_t bands, const Fn &fn) {
    const int64_t rows = static_cast<int64_t>(last) - first;
    if (bands <= 1 || rows < 2) {
        if (rows > 0) fn(first, last);
        return;
    }
    RunBandsInPool(first, last, bands > 64 ? 64 : bands,
                   [](const void *f, int32_t begin, int32_t end) { (*static_cast<const Fn *>(f))(begin, end); },
                   &fn);
}

// Stops the helper threads and joins them (the player's shutdown; the
// process end does it too). A later large job starts them again.
void StopKernelThreads();
// Helper threads running now (for the tests).
int32_t KernelThreadCount();
