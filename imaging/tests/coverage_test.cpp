// Coverage planes through a pen, and the five modes of the coverage blend,
// with the SSE2 path against the scalar reference over random inputs.
#include <gtest/gtest.h>

#include <cstdint>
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

TEST(BlendColorThroughCoverage, FastPathMatchesTheScalarReference) {
    std::mt19937 rng(21);
    for (int round = 0; round < 300; round++) {
        const int w = 1 + int(rng() % 70), h = 1 + int(rng() % 5);
        const int ppr = w + 7, cbpr = w + 5;
        std::vector<uint32_t> a(size_t(ppr) * (h + 2)), tex(size_t(cbpr) * (h + 2));
        std::vector<uint8_t> cover(size_t(cbpr) * (h + 2));
        for (auto &p : a) p = rng();
        for (auto &p : tex) p = rng();
        // Runs of 0 and 255 as in glyphs and shapes, and everything between.
        for (auto &c : cover) {
            const uint32_t r = rng() % 4;
            c = r == 0 ? 0 : r == 1 ? 255 : uint8_t(rng());
        }
        std::vector<uint32_t> b = a;
        vlCoverageJob j{};
        j.srcX = int(rng() % 3); j.srcY = 1;
        j.dstX = int(rng() % 5); j.dstY = 1;
        j.width = w - 2 > 0 ? w - 2 : w; j.height = h;
        j.dstPixelsPerRow = ppr;
        j.coverage = cover.data();
        j.coverageBytesPerRow = cbpr;
        j.pixelFormat = int(10 + rng() % 5);  // 14: other values count as 10
        j.colourPixel = rng();
        j.mode = VL_COVER_BLEND;
        if (rng() % 2) {
            j.texture = tex.data();
            j.texturePixelsPerRow = cbpr;
        }
        j.dstPixels = a.data();
        BlendColorThroughCoverage(&j);
        j.dstPixels = b.data();
        BlendColorThroughCoverageScalar(&j);
        ASSERT_EQ(a, b) << "round " << round << " format " << j.pixelFormat;
    }
}

}  // namespace
