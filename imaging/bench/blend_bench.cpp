// The per-frame alpha blit on a 1920x1080 picture: BlendPixelsThroughAlpha
// (the chosen path and the scalar reference) beside pixman's OVER of an
// opaque x8r8g8b8 source through an a8 mask onto an x8r8g8b8 target, the
// same work on the same data in the same run.
//
// Planes: "sprite" (mostly fully transparent or fully opaque with soft
// edges, as pictures with alpha channels usually are), "random" (every
// byte a different level: no fast path helps) and "half" (all 128).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/kernels/blend.h"

#if defined(VL_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

struct Frame {
    std::vector<uint32_t> src, dst, dstStart;
    std::vector<uint8_t> plane;
    int32_t planeBytesPerRow = kWidth;  // a multiple of 4, as alpha rows are
};

const Frame &MakeFrame(int kind) {
    static Frame frames[3];
    Frame &f = frames[kind];
    if (!f.src.empty()) return f;
    std::mt19937 rng(5 + kind);
    f.src.resize(static_cast<size_t>(kWidth) * kHeight);
    f.dstStart.resize(f.src.size());
    for (auto &v : f.src) v = rng() & 0x00FFFFFF;
    for (auto &v : f.dstStart) v = rng() & 0x00FFFFFF;
    f.plane.resize(static_cast<size_t>(f.planeBytesPerRow) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t a;
            if (kind == 0) {
                // Discs of 90 pixels radius on a 256-pixel grid with 4-pixel soft edges.
                const int dx = (x % 256) - 128, dy = (y % 256) - 128;
                const int d2 = dx * dx + dy * dy;
                a = d2 < 86 * 86 ? 255 : d2 > 90 * 90 ? 0 : static_cast<uint8_t>(rng());
            } else if (kind == 1) {
                a = static_cast<uint8_t>(rng());
            } else {
                a = 128;
            }
            f.plane[static_cast<size_t>(y) * f.planeBytesPerRow + x] = a;
        }
    }
    f.dst = f.dstStart;
    return f;
}

const char *const kKinds[] = {"sprite", "random", "half"};

vlAlphaBlendJob JobFor(Frame &f) {
    vlAlphaBlendJob job{};
    job.srcPixels = f.src.data();
    job.srcPixelsPerRow = kWidth;
    job.dstPixels = f.dst.data();
    job.dstPixelsPerRow = kWidth;
    job.width = kWidth;
    job.height = kHeight;
    job.planeData = f.plane.data();
    job.planeBytesPerRow = f.planeBytesPerRow;
    job.pixelFormat = 10;
    return job;
}

void SetCounters(benchmark::State &state, int kind) {
    state.SetLabel(kKinds[kind]);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 9);  // 4 + 4 + 1 read
}

void BM_Blend(benchmark::State &state) {
    const int kind = static_cast<int>(state.range(0));
    Frame &f = const_cast<Frame &>(MakeFrame(kind));
    const vlAlphaBlendJob job = JobFor(f);
    for (auto _ : state) {
        BlendPixelsThroughAlpha(&job);
        benchmark::ClobberMemory();
    }
    SetCounters(state, kind);
}

void BM_BlendScalar(benchmark::State &state) {
    const int kind = static_cast<int>(state.range(0));
    Frame &f = const_cast<Frame &>(MakeFrame(kind));
    const vlAlphaBlendJob job = JobFor(f);
    for (auto _ : state) {
        BlendPixelsThroughAlphaScalar(&job);
        benchmark::ClobberMemory();
    }
    SetCounters(state, kind);
}

void BM_BltWhereAlpha(benchmark::State &state) {
    const int kind = static_cast<int>(state.range(0));
    Frame &f = const_cast<Frame &>(MakeFrame(kind));
    const vlAlphaBlendJob job = JobFor(f);
    for (auto _ : state) {
        BltPixelsWhereAlpha(&job);
        benchmark::ClobberMemory();
    }
    SetCounters(state, kind);
}

#if defined(VL_HAVE_PIXMAN)
void BM_PixmanOver(benchmark::State &state) {
    const int kind = static_cast<int>(state.range(0));
    Frame &f = const_cast<Frame &>(MakeFrame(kind));
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight,
                                                   f.src.data(), kWidth * 4);
    pixman_image_t *mask = pixman_image_create_bits(
        PIXMAN_a8, kWidth, kHeight, reinterpret_cast<uint32_t *>(f.plane.data()), f.planeBytesPerRow);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight,
                                                   f.dst.data(), kWidth * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(dst);
    pixman_image_unref(mask);
    pixman_image_unref(src);
    SetCounters(state, kind);
}
BENCHMARK(BM_PixmanOver)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK(BM_Blend)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendScalar)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BltWhereAlpha)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
