// A full-screen rotation by 30 degrees: a 1920x1080 picture turned about its
// centre into a 1920x1080 target, nearest (arg 0) and bilinear (arg 1).
// TransformPixels as the player runs it (AVX2 rows, bands of rows on helper
// threads), the scalar rule on one thread, and pixman's transform with the
// same inverse matrix (both sample at pixel centres) in the same run; and
// the layer case of a 512x512 picture turning a degree at a time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/kernels/transform.h"
#include "imaging/tests/support/kernel_jobs.h"

#if defined(VL_HAVE_PIXMAN)
#include "imaging/tests/support/pixman_reference.h"
#endif

namespace {

constexpr int32_t kW = 1920, kH = 1080;
constexpr double kAngle = 30.0 * 3.14159265358979323846 / 180.0;

struct Planes {
    std::vector<uint32_t> src, dst;
    std::vector<uint8_t> mask;
    double m[6];
};

Planes &Data() {
    static Planes p;
    if (p.src.empty()) {
        std::mt19937 rng(7);
        p.src.resize(static_cast<size_t>(kW + 4) * kH);
        for (int32_t y = 0; y < kH; y++)
            for (int32_t x = 0; x < kW + 4; x++)
                p.src[static_cast<size_t>(y) * (kW + 4) + x] =
                    static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8) | (rng() & 0x3F);
        p.dst.assign(static_cast<size_t>(kW + 4) * kH, 0);
        p.mask.assign(static_cast<size_t>(kW / 8 + 1) * kH, 0);
        const double c = std::cos(kAngle), s = std::sin(kAngle);
        // Turn about the centre: (W/2, H/2) maps to itself.
        p.m[0] = c;
        p.m[1] = s;
        p.m[2] = -s;
        p.m[3] = c;
        p.m[4] = kW / 2.0 - (c * kW / 2.0 - s * kH / 2.0);
        p.m[5] = kH / 2.0 - (s * kW / 2.0 + c * kH / 2.0);
    }
    return p;
}

vlTransformJob Job(int smooth) {
    Planes &p = Data();
    vlTransformJob job =
        PixelJob<vlTransformJob>(p.src.data(), kW, kH, kW + 4, p.dst.data(), kW, kH, kW + 4, smooth);
    job.dstMask = p.mask.data();
    job.dstMaskBytesPerRow = kW / 8 + 1;
    job.matrix = p.m;
    return job;
}

void Count(benchmark::State &state) {
    state.SetLabel(state.range(0) ? "bilinear" : "nearest");
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_Transform(benchmark::State &state) {
    const vlTransformJob job = Job(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TransformPixels(&job);
        benchmark::ClobberMemory();
    }
    Count(state);
}
BENCHMARK(BM_Transform)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TransformScalarOneThread(benchmark::State &state) {
    const vlTransformJob job = Job(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TransformPixelsReference(&job);
        benchmark::ClobberMemory();
    }
    Count(state);
}
BENCHMARK(BM_TransformScalarOneThread)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The layer case: a 512x512 picture, with an alpha channel (arg 1) or
// without (arg 0), turned bilinearly one degree further each iteration
// into the box of the turned picture.
void BM_TransformTurnedAlpha(benchmark::State &state) {
    constexpr int32_t kSide = 512, kBox = 730;
    std::vector<uint32_t> src(static_cast<size_t>(kSide) * kSide), dst(static_cast<size_t>(kBox) * kBox);
    std::vector<uint8_t> alpha(src.size()), dstAlpha(dst.size());
    for (int32_t y = 0; y < kSide; y++)
        for (int32_t x = 0; x < kSide; x++) {
            src[static_cast<size_t>(y) * kSide + x] = static_cast<uint32_t>(x / 2 << 16 | y / 2 << 8 | (x + y) / 4);
            alpha[static_cast<size_t>(y) * kSide + x] = static_cast<uint8_t>(x ^ y);
        }
    int32_t angle = 0;
    for (auto _ : state) {
        angle = angle % 360 + 1;
        const double r = angle * 3.14159265358979323846 / 180, c = std::cos(r), s = std::sin(r);
        // The turn about the picture's centre, centred in the box.
        const double m[6] = {c, s, -s, c, kBox / 2.0 - (c * kSide - s * kSide) / 2,
                             kBox / 2.0 - (s * kSide + c * kSide) / 2};
        vlTransformJob job = PixelJob<vlTransformJob>(src.data(), kSide, kSide, kSide, dst.data(), kBox, kBox,
                                                      kBox, 1);
        job.srcAlpha = state.range(0) ? alpha.data() : nullptr;
        job.srcAlphaBytesPerRow = kSide;
        job.dstAlpha = dstAlpha.data();
        job.dstAlphaBytesPerRow = kBox;
        job.matrix = m;
        TransformPixels(&job);
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) ? "alpha" : "opaque");
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_TransformTurnedAlpha)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

#if defined(VL_HAVE_PIXMAN)
void BM_PixmanTransform(benchmark::State &state) {
    const int smooth = static_cast<int>(state.range(0));
    Planes &p = Data();
    pixman_image_t *src = PixmanTransformSource(p.src.data(), kW, kH, (kW + 4) * 4, p.m, smooth);
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, p.dst.data(), (kW + 4) * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    Count(state);
}
BENCHMARK(BM_PixmanTransform)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
