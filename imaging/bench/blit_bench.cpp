// Blits on a 1920x1080 picture beside their references, the same work on
// the same data in the same run: BltBitMap against memcpy of the same rows,
// RectFillBitMap against memset of the same rows, BltMask against pixman's
// OVER of an opaque x8r8g8b8 source through an a1 mask, and the coverage
// blend (BlendColorThroughCoverage, mode 1, one colour) against pixman's
// OVER of a solid source through an a8 mask.
//
// Masks and coverage planes: "shapes" (discs: runs of fully clear and fully
// set with soft edges, as glyphs and drawn shapes are) and "random" (every
// bit or byte different: no fast path helps).
//
// The coverage blend and pixman's OVER each run kCoverageRepetitions times
// and report the mean, median and spread; the median is the figure to
// compare (bench/imaging_vs_pixman.sh pairs the medians and runs the
// repetitions interleaved, so a change of machine load hits both alike).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/blit.h"
#include "imaging/kernels/coverage.h"

#if defined(VL_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kPixelsPerRow = kWidth - kWidth % 4 + 4;  // the allocator's row length
constexpr int32_t kMaskBytesPerRow = 244;                   // width / 8 + 1, rounded up to a
                                                            // multiple of 4 for pixman's a1 rows
const char *const kKinds[] = {"shapes", "random"};

struct Frame {
    std::vector<uint32_t> src, dst;
    std::vector<uint8_t> maskBits;  // 1 bit a pixel, most significant bit leftmost
    std::vector<uint8_t> coverage;  // 1 byte a pixel
    vlBitMap srcBm{}, dstBm{};
    vlMask mask{};
};

Frame &MakeFrame(int kind) {
    static Frame frames[2];
    Frame &f = frames[kind];
    if (!f.src.empty()) return f;
    std::mt19937 rng(17 + kind);
    f.src.resize(size_t(kPixelsPerRow) * kHeight);
    f.dst.resize(f.src.size());
    for (auto &v : f.src) v = rng() & 0x00FFFFFF;
    for (auto &v : f.dst) v = rng() & 0x00FFFFFF;
    f.maskBits.assign(size_t(kMaskBytesPerRow) * kHeight, 0);
    f.coverage.assign(size_t(kPixelsPerRow) * kHeight, 0);
    for (int32_t y = 0; y < kHeight; y++) {
        for (int32_t x = 0; x < kWidth; x++) {
            uint8_t c;
            if (kind == 0) {
                const int dx = (x % 128) - 64, dy = (y % 128) - 64, d2 = dx * dx + dy * dy;
                c = d2 < 40 * 40 ? 255 : d2 > 43 * 43 ? 0 : uint8_t(rng());
            } else {
                c = uint8_t(rng());
            }
            f.coverage[size_t(y) * kPixelsPerRow + x] = c;
            if (c & 0x80) f.maskBits[size_t(y) * kMaskBytesPerRow + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    f.srcBm = {kWidth, kHeight, reinterpret_cast<uint8_t *>(f.src.data()), kPixelsPerRow * 4, 4, 10};
    f.dstBm = {kWidth, kHeight, reinterpret_cast<uint8_t *>(f.dst.data()), kPixelsPerRow * 4, 4, 10};
    f.mask = {f.maskBits.data(), kWidth, kHeight, kMaskBytesPerRow, 1};
    return f;
}

void Count(benchmark::State &state, int64_t bytesPerPixel) {
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * bytesPerPixel);
}

void BM_BltBitMap(benchmark::State &state) {
    Frame &f = MakeFrame(0);
    for (auto _ : state) {
        BltBitMap(&f.srcBm, 0, 0, &f.dstBm, 0, 0, kWidth, kHeight, 0);
        benchmark::ClobberMemory();
    }
    Count(state, 8);
}

void BM_Memcpy(benchmark::State &state) {
    Frame &f = MakeFrame(0);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; y++)
            std::memcpy(f.dst.data() + size_t(y) * kPixelsPerRow, f.src.data() + size_t(y) * kPixelsPerRow,
                        size_t(kWidth) * 4);
        benchmark::ClobberMemory();
    }
    Count(state, 8);
}

void BM_RectFill(benchmark::State &state) {
    Frame &f = MakeFrame(0);
    for (auto _ : state) {
        RectFillBitMap(&f.dstBm, 0, 0, kWidth, kHeight, 0x123456);
        benchmark::ClobberMemory();
    }
    Count(state, 4);
}

void BM_Memset(benchmark::State &state) {
    Frame &f = MakeFrame(0);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; y++)
            std::memset(f.dst.data() + size_t(y) * kPixelsPerRow, 0x12, size_t(kWidth) * 4);
        benchmark::ClobberMemory();
    }
    Count(state, 4);
}

void BM_BltMask(benchmark::State &state) {
    const int kind = int(state.range(0));
    Frame &f = MakeFrame(kind);
    for (auto _ : state) {
        BltMask(&f.srcBm, 0, 0, &f.dstBm, 0, 0, kWidth, kHeight, &f.mask);
        benchmark::ClobberMemory();
    }
    state.SetLabel(kKinds[kind]);
    Count(state, 8);
}

vlCoverageJob CoverageJob(Frame &f) {
    vlCoverageJob job{};
    job.dstPixels = f.dst.data();
    job.dstPixelsPerRow = kPixelsPerRow;
    job.width = kWidth;
    job.height = kHeight;
    job.coverage = f.coverage.data();
    job.coverageBytesPerRow = kPixelsPerRow;
    job.pixelFormat = 10;
    job.colourPixel = 0x00FF8040u;
    job.mode = VL_COVER_BLEND;
    return job;
}

constexpr int kCoverageRepetitions = 9;

// One coverage blend path; a path this machine lacks is reported as skipped.
void BlendCoverageThrough(benchmark::State &state, int32_t path) {
    const int kind = int(state.range(0));
    Frame &f = MakeFrame(kind);
    const vlCoverageJob job = CoverageJob(f);
    if (!CoveragePathAvailable(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    for (auto _ : state) {
        BlendColorThroughCoverageWith(path, &job);
        benchmark::ClobberMemory();
    }
    state.SetLabel(kKinds[kind]);
    Count(state, 5);
}

// The path BlendColorThroughCoverage chooses in this run.
void BM_BlendCoverage(benchmark::State &state) { BlendCoverageThrough(state, CoveragePath()); }
void BM_BlendCoverageSse2(benchmark::State &state) { BlendCoverageThrough(state, VL_COVERAGE_SSE2); }
void BM_BlendCoverageAvx2(benchmark::State &state) { BlendCoverageThrough(state, VL_COVERAGE_AVX2); }
void BM_BlendCoverageScalar(benchmark::State &state) { BlendCoverageThrough(state, VL_COVERAGE_SCALAR); }

#if defined(VL_HAVE_PIXMAN)
void BM_PixmanMaskA1(benchmark::State &state) {
    const int kind = int(state.range(0));
    Frame &f = MakeFrame(kind);
    // pixman's a1 format takes the first pixel from the least significant
    // bit on little-endian machines: hand it the mask with the bits of each
    // byte reversed, so both draw the same pixels.
    std::vector<uint8_t> bits = f.maskBits;
    for (auto &b : bits) {
        uint8_t r = 0;
        for (int i = 0; i < 8; i++) r = uint8_t(r | (((b >> i) & 1) << (7 - i)));
        b = r;
    }
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, f.src.data(), kPixelsPerRow * 4);
    pixman_image_t *mask = pixman_image_create_bits(PIXMAN_a1, kWidth, kHeight,
                                                    reinterpret_cast<uint32_t *>(bits.data()), kMaskBytesPerRow);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, f.dst.data(), kPixelsPerRow * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(dst);
    pixman_image_unref(mask);
    pixman_image_unref(src);
    state.SetLabel(kKinds[kind]);
    Count(state, 8);
}
BENCHMARK(BM_PixmanMaskA1)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

void BM_PixmanOverSolidA8(benchmark::State &state) {
    const int kind = int(state.range(0));
    Frame &f = MakeFrame(kind);
    const pixman_color_t colour = {0xFFFF, 0x8080, 0x4040, 0xFFFF};
    pixman_image_t *src = pixman_image_create_solid_fill(&colour);
    pixman_image_t *mask = pixman_image_create_bits(PIXMAN_a8, kWidth, kHeight,
                                                    reinterpret_cast<uint32_t *>(f.coverage.data()), kPixelsPerRow);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, f.dst.data(), kPixelsPerRow * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(dst);
    pixman_image_unref(mask);
    pixman_image_unref(src);
    state.SetLabel(kKinds[kind]);
    Count(state, 5);
}
BENCHMARK(BM_PixmanOverSolidA8)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kCoverageRepetitions)
    ->ReportAggregatesOnly(true);
#endif

BENCHMARK(BM_BltBitMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RectFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BltMask)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendCoverage)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kCoverageRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BlendCoverageAvx2)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendCoverageSse2)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendCoverageScalar)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
