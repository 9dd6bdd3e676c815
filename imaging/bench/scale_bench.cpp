// The scaler on the autoscaled-display case, 1280x720 -> 1920x1080, nearest
// (arg 0) and bilinear (arg 1): ScalePixels as the player runs it (SIMD row
// kernels, bands of rows on helper threads), the scalar rule on one thread,
// and pixman's NEAREST or BILINEAR transform of the same data in the same
// run (its translation set so that it samples the same source points).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/kernels/scale.h"
#include "imaging/tests/support/kernel_jobs.h"

#if defined(VL_HAVE_PIXMAN)
#include "imaging/tests/support/pixman_reference.h"
#endif

namespace {

// Every benchmark takes its buffers from one static set, wraps them in a job or a pair of pixman
// images before the timed loop, and repeats only the scaling call inside it. They all write the
// same destination, so they have to run one after another. The argument picks both filter and
// label, and the rate counts destination pixels.
constexpr int32_t kSrcW = 1280, kSrcH = 720, kDstW = 1920, kDstH = 1080;

struct Planes {
    std::vector<uint32_t> src, dst;
    std::vector<int32_t> colF, rowF, colS, rowS;
};

// Filled on the first call, which comes before a timed loop starts; the fixed seed gives the same
// picture in each run.
Planes &Data() {
    static Planes p;
    if (p.src.empty()) {
        std::mt19937 rng(42);
        p.src.resize(static_cast<size_t>(kSrcW + 4) * kSrcH);
        // Column in bits 16 to 23, row in bits 8 to 15, six bits of noise below: x = 300, y = 10
        // gives 0x2C0A00 to 0x2C0A3F.
        for (int32_t y = 0; y < kSrcH; y++)
            for (int32_t x = 0; x < kSrcW + 4; x++)
                p.src[static_cast<size_t>(y) * (kSrcW + 4) + x] =
                    static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8) | (rng() & 0x3F);
        p.dst.assign(static_cast<size_t>(kDstW + 4) * kDstH, 0);
        p.colF.resize(kDstW + 1);
        p.colS.resize(kDstW + 1);
        p.rowF.resize(kDstH + 1);
        p.rowS.resize(kDstH + 1);
    }
    return p;
}

// The job keeps raw pointers into the static vectors, which stay valid because nothing resizes
// them after the first fill.
vlScaleJob Job(int smooth) {
    Planes &p = Data();
    vlScaleJob job = PixelJob<vlScaleJob>(p.src.data(), kSrcW, kSrcH, kSrcW + 4, p.dst.data(), kDstW,
                                          kDstH, kDstW + 4, smooth);
    job.colFractions = p.colF.data();
    job.colSteps = p.colS.data();
    job.rowFractions = p.rowF.data();
    job.rowSteps = p.rowS.data();
    return job;
}

void Count(benchmark::State &state) {
    state.SetLabel(state.range(0) ? "bilinear" : "nearest");
    // The 64-bit iteration count comes first: at 2,073,600 pixels a pass, a 32-bit product would
    // overflow from 1036 passes on.
    state.SetItemsProcessed(state.iterations() * kDstW * kDstH);
}

void BM_Scale(benchmark::State &state) {
    const vlScaleJob job = Job(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ScalePixels(&job);
        benchmark::ClobberMemory();
    }
    Count(state);
}
// Wall time, because the main thread's CPU time would leave out work done on helper threads.
BENCHMARK(BM_Scale)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ScaleScalarOneThread(benchmark::State &state) {
    const vlScaleJob job = Job(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ScalePixelsReference(&job);
        benchmark::ClobberMemory();
    }
    Count(state);
}
BENCHMARK(BM_ScaleScalarOneThread)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

#if defined(VL_HAVE_PIXMAN)
void BM_PixmanScale(benchmark::State &state) {
    const int smooth = static_cast<int>(state.range(0));
    Planes &p = Data();
    pixman_image_t *src =
        PixmanScaleSource(p.src.data(), kSrcW, kSrcH, (kSrcW + 4) * 4, kDstW, kDstH, smooth);
    // pixman takes the stride in bytes: 1924 words make 7696.
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kDstW, kDstH, p.dst.data(), (kDstW + 4) * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kDstW, kDstH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    Count(state);
}
BENCHMARK(BM_PixmanScale)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
