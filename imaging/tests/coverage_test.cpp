// Coverage planes through a pen, and the five modes of the coverage blend,
// with every vector path against the scalar reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/kernels/coverage.h"
#include "imaging/kernels/pixel_utils.h"

namespace {

TEST(PlotCoveragePlane, SolidAndCoverageLevels) {
    const int w = 6, h = 3, ppr = 8;
    std::vector<uint32_t> px(size_t(ppr) * 5, 0);
    std::vector<uint8_t> alpha(size_t(ppr) * 5, 0);
    const uint8_t plane[h][8] = {{0, 255, 128, 0, 0, 0, 9, 9}, {1, 0, 0, 0, 0, 60, 9, 9}, {0, 0, 0, 0, 0, 0, 9, 9}};
    for (int solid = 0; solid < 2; solid++) {
        for (int base : {255, 100}) {
            std::fill(alpha.begin(), alpha.end(), 0);
            vlPen pen{};
            pen.pixels = px.data();
            pen.pixelsPerRow = ppr;
            pen.bytesPerPixel = 4;
            pen.pixelFormat = PIXFMT_ARGB32;
            pen.alphaData = alpha.data();
            pen.alphaBytesPerRow = ppr;
            pen.baseLevel = base;
            pen.level = 42;
            PlotCoveragePlane(&plane[0][0], 1, 2, &pen, w, h, 8, solid);
            for (int r = 0; r < h; r++)
                for (int c = 0; c < w; c++) {
                    const int b = plane[r][c];
                    const int want = b == 0 ? 0 : solid ? 42 : base == 255 ? b : b * base / 255;
                    EXPECT_EQ(alpha[size_t(2 + r) * ppr + 1 + c], want) << solid << " " << base;
                }
            EXPECT_EQ(alpha[size_t(2) * ppr + 7], 0);  // beyond the width: the 9s are not read
        }
    }
}

struct Area {
    int w = 9, h = 3, ppr = 12, cbpr = 16;
    std::vector<uint32_t> px = std::vector<uint32_t>(size_t(ppr) * h, 0x00000000u);
    std::vector<uint8_t> cover = std::vector<uint8_t>(size_t(cbpr) * h, 0);
    std::vector<uint8_t> alpha = std::vector<uint8_t>(size_t(ppr) * h, 0);
    std::vector<uint16_t> wide = std::vector<uint16_t>(size_t(cbpr) * h, 0);
    vlCoverageJob Job(int mode, uint32_t colour, int level = 255) {
        vlCoverageJob j{};
        j.dstPixels = px.data();
        j.dstPixelsPerRow = ppr;
        j.width = 1;
        j.height = 1;
        j.coverage = cover.data();
        j.coverageBytesPerRow = cbpr;
        j.dstAlpha = alpha.data();
        j.dstAlphaBytesPerRow = ppr;
        j.pixelFormat = PIXFMT_ARGB32;
        j.colourPixel = colour;
        j.mode = mode;
        j.level = level;
        j.wideCoverage = wide.data();
        j.wideCoverageRowLength = cbpr;
        return j;
    }
};

struct ModeCase {
    int mode;
    int coverage;          // 8-bit or 16-bit value
    uint8_t alphaBefore;
    uint32_t want;         // target pixel (white over black)
    int alphaAfter;        // -1: untouched
};

class CoverageModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CoverageModeTest, WhiteOverBlack) {
    const ModeCase c = GetParam();
    Area a;
    a.cover[size_t(1) * a.cbpr + 2] = uint8_t(c.coverage);
    a.wide[size_t(1) * a.cbpr + 2] = uint16_t(c.coverage);
    a.alpha[size_t(2) * a.ppr + 5] = c.alphaBefore;
    vlCoverageJob j = a.Job(c.mode, 0x00FFFFFF, 200);
    j.srcX = 2; j.srcY = 1; j.dstX = 5; j.dstY = 2;
    BlendColorThroughCoverage(&j);
    EXPECT_EQ(a.px[size_t(2) * a.ppr + 5], c.want);
    EXPECT_EQ(a.alpha[size_t(2) * a.ppr + 5], c.alphaAfter < 0 ? c.alphaBefore : c.alphaAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CoverageModeTest,
    ::testing::Values(
        ModeCase{1, 0, 7, 0, -1}, ModeCase{1, 255, 7, 0xFFFFFF, -1}, ModeCase{1, 128, 7, 0x7F7F7F, -1},
        ModeCase{4, 64, 7, 0xFFFFFF, -1}, ModeCase{4, 32, 7, 0x7F7F7F, -1},  // 32 * 4 = weight 128
        ModeCase{4, 0, 7, 0, -1}, ModeCase{4, 65, 7, 0x030303, -1},          // 260 kept to 8 bits: 4
        ModeCase{0, 1, 7, 0xFFFFFF, -1}, ModeCase{0, 0, 7, 0, -1}, ModeCase{9, 3, 7, 0xFFFFFF, -1},
        // Mode 2: alpha 0 stores the paint and takes level * coverage / 255.
        ModeCase{2, 100, 0, 0xFFFFFF, 200 * 100 / 255},
        ModeCase{2, 0, 50, 0, -1},
        // Else blend and move the alpha toward the coverage by the coverage.
        ModeCase{2, 128, 50, 0x7F7F7F, 200 * (50 + ((128 * (128 - 50)) >> 8)) / 255},
        ModeCase{2, 10, 250, 0x090909, 200 * (250 + ((10 * (10 - 250)) >> 8)) / 255},
        // Mode 3: 16-bit values, colour only.
        ModeCase{3, 300, 0, 0xFFFFFF, (200 * 300 / 255) & 255},
        ModeCase{3, 0, 9, 0, -1},
        ModeCase{3, 0x180, 60, 0x7F7F7F, 200 * (60 + (((128 - 60) * 128) >> 8)) / 255}));

TEST(BlendColorThroughCoverage, TextureIsPaintAndTheFourthByteOfBlendsIsCleared) {
    Area a;
    std::vector<uint32_t> tex(size_t(a.cbpr) * a.h, 0xAA0000FFu);
    a.cover[0] = 255;
    a.cover[1] = 128;
    vlCoverageJob j = a.Job(1, 0x00FFFFFF);
    j.width = 2;
    j.texture = tex.data();
    j.texturePixelsPerRow = a.cbpr;
    a.px[1] = 0xEE000000u;
    BlendColorThroughCoverage(&j);
    EXPECT_EQ(a.px[0], 0xAA0000FFu);  // stored unchanged
    EXPECT_EQ(a.px[1], 0x0000007Fu);  // blended in 0xRRGGBB: the top byte is gone
}

// The paths this machine runs besides the scalar reference.
std::vector<int32_t> FastPaths() {
    std::vector<int32_t> paths;
    for (int32_t path : {VL_COVERAGE_SSE2, VL_COVERAGE_AVX2})
        if (CoveragePathAvailable(path)) paths.push_back(path);
    return paths;
}

// Fills a coverage plane: runs of 0 and 255 of any length (long ones reach
// the whole-block steps), single bytes of every value, and 1 and 254 next
// to the ends.
void FillCoverage(std::mt19937 &rng, std::vector<uint8_t> &cover) {
    size_t i = 0;
    while (i < cover.size()) {
        const uint32_t kind = rng() % 6;
        const size_t run = kind < 2 ? 1 + rng() % 80 : 1 + rng() % 12;
        for (size_t k = 0; k < run && i < cover.size(); k++, i++) {
            switch (kind) {
            case 0: cover[i] = 0; break;
            case 1: cover[i] = 255; break;
            case 2: cover[i] = uint8_t(rng() % 2 ? 1 : 254); break;
            default: cover[i] = uint8_t(rng()); break;
            }
        }
    }
}

// Every path against the scalar reference on random jobs: each mode, each
// pixel format (14 counts as 10), with and without a texture, widths from 1
// to past several 32-pixel blocks, starts at every offset within a block.
TEST(BlendColorThroughCoverage, EveryPathMatchesTheScalarReference) {
    const std::vector<int32_t> paths = FastPaths();
    ASSERT_FALSE(paths.empty());  // SSE2 is part of x86-64
    std::mt19937 rng(21);
    for (int round = 0; round < 1500; round++) {
        const int w = 1 + int(rng() % (round % 3 == 0 ? 200 : 40)), h = 1 + int(rng() % 4);
        const int srcX = int(rng() % 33), dstX = int(rng() % 33);
        const int ppr = dstX + w + int(rng() % 3), cbpr = srcX + w + int(rng() % 3);
        std::vector<uint32_t> px(size_t(ppr) * (h + 2)), tex(size_t(cbpr) * (h + 2));
        std::vector<uint8_t> cover(size_t(cbpr) * (h + 2)), alpha(size_t(ppr) * (h + 2));
        std::vector<uint16_t> wide(size_t(cbpr) * (h + 2));
        for (auto &p : px) p = rng();
        for (auto &p : tex) p = rng();
        for (auto &a : alpha) a = uint8_t(rng() % 3 == 0 ? 0 : rng());
        for (auto &v : wide) v = uint16_t(rng() % 3 == 0 ? 0 : rng());
        FillCoverage(rng, cover);
        const int mode = round % 6 == 5 ? 9 : round % 6 == 0 ? int(rng() % 5) : VL_COVER_BLEND;
        if (mode == VL_COVER_BLEND64)
            for (auto &c : cover) c = uint8_t(c % 3 == 0 ? 64 : c % 66);
        vlCoverageJob j{};
        j.srcX = srcX; j.srcY = 1;
        j.dstX = dstX; j.dstY = 1;
        j.width = w; j.height = h;
        j.dstPixelsPerRow = ppr;
        j.coverage = cover.data();
        j.coverageBytesPerRow = cbpr;
        j.dstAlphaBytesPerRow = ppr;
        j.wideCoverage = wide.data();
        j.wideCoverageRowLength = cbpr;
        j.pixelFormat = int(10 + rng() % 5);
        j.colourPixel = rng();
        j.mode = mode;
        j.level = int(rng() % 256);
        if (rng() % 2 && mode != VL_COVER_WIDE) {
            j.texture = tex.data();
            j.texturePixelsPerRow = cbpr;
        }
        std::vector<uint32_t> wantPx = px;
        std::vector<uint8_t> wantAlpha = alpha;
        j.dstPixels = wantPx.data();
        j.dstAlpha = wantAlpha.data();
        BlendColorThroughCoverageScalar(&j);
        for (int32_t path : paths) {
            std::vector<uint32_t> gotPx = px;
            std::vector<uint8_t> gotAlpha = alpha;
            j.dstPixels = gotPx.data();
            j.dstAlpha = gotAlpha.data();
            ASSERT_TRUE(BlendColorThroughCoverageWith(path, &j));
            ASSERT_EQ(gotPx, wantPx) << "path " << path << " round " << round << " mode " << mode
                                     << " format " << j.pixelFormat << " width " << w;
            ASSERT_EQ(gotAlpha, wantAlpha) << "path " << path << " round " << round;
        }
        // The dispatching entry takes one of the paths.
        std::vector<uint32_t> gotPx = px;
        std::vector<uint8_t> gotAlpha = alpha;
        j.dstPixels = gotPx.data();
        j.dstAlpha = gotAlpha.data();
        BlendColorThroughCoverage(&j);
        ASSERT_EQ(gotPx, wantPx) << "round " << round;
        ASSERT_EQ(gotAlpha, wantAlpha) << "round " << round;
    }
}

// Mode 1 for every coverage level against every target channel value, for
// paint channels across the whole range, in each pixel format: one row of
// 256 x 256 pixels (level = column / 256, target = column % 256, a
// different value in each byte) per paint.
TEST(BlendColorThroughCoverage, EveryLevelAndChannelValueMatchesTheScalarReference) {
    const std::vector<int32_t> paths = FastPaths();
    const int w = 256 * 256;
    std::vector<uint8_t> cover(w);
    std::vector<uint32_t> target(w);
    for (int x = 0; x < w; x++) {
        const uint32_t t = uint32_t(x % 256);
        cover[x] = uint8_t(x / 256);
        target[x] = t | ((255 - t) << 8) | ((t ^ 0x5A) << 16) | (((t * 7) & 0xFF) << 24);
    }
    for (int p = 0; p < 256; p += 3) {
        for (int format = 10; format <= 13; format++) {
            vlCoverageJob j{};
            j.width = w;
            j.height = 1;
            j.dstPixelsPerRow = w;
            j.coverage = cover.data();
            j.coverageBytesPerRow = w;
            j.pixelFormat = format;
            j.colourPixel = uint32_t(p) | uint32_t(255 - p) << 8 | uint32_t(p ^ 0xA5) << 16 | uint32_t(p) << 24;
            j.mode = VL_COVER_BLEND;
            std::vector<uint32_t> want = target;
            j.dstPixels = want.data();
            BlendColorThroughCoverageScalar(&j);
            for (int32_t path : paths) {
                std::vector<uint32_t> got = target;
                j.dstPixels = got.data();
                ASSERT_TRUE(BlendColorThroughCoverageWith(path, &j));
                for (int x = 0; x < w; x++)
                    ASSERT_EQ(got[x], want[x]) << "path " << path << " paint " << p << " format " << format
                                               << " level " << x / 256 << " target " << x % 256;
            }
        }
    }
}

TEST(BlendColorThroughCoverage, PathsAreChosenOnceAndVlNoSimdKeepsTheScalarOne) {
    // Each case runs in a fresh process, where the choice is not made yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("VL_NO_SIMD", "1", 1);
            std::exit(CoveragePath() == VL_COVERAGE_SCALAR && !CoverageUsesSimd() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    const int32_t fastest = CoveragePathAvailable(VL_COVERAGE_AVX2) ? VL_COVERAGE_AVX2 : VL_COVERAGE_SSE2;
    for (const char *value : {"0", ""}) {
        EXPECT_EXIT(
            {
                setenv("VL_NO_SIMD", value, 1);
                std::exit(CoveragePath() == fastest && CoverageUsesSimd() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "VL_NO_SIMD=" << value;
    }
    EXPECT_FALSE(BlendColorThroughCoverageWith(99, nullptr));  // no such path: nothing drawn
}

}  // namespace
