// The pen plotter (levels, blends, alpha, mask modes, clipping), the
// anti-aliased and thick line rasterisers, and one-pixel lines against
// OpenCV's cv::line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imaging/bitmap.h"
#include "imaging/kernels/line.h"
#include "imaging/kernels/pen.h"
#include "imaging/kernels/pixel_utils.h"

namespace {

// A drawing target that owns its pixels, mask and alpha plane, with pitches wider than the visible
// width so that the tests exercise pitch arithmetic. Copying it copies the buffers, which is how
// tests take a snapshot before drawing.
struct Target {
    int w, h, ppr, bpr;
    std::vector<uint32_t> px;
    std::vector<uint8_t> mask, alpha;
    // Each row has four spare pixels on the right, and the alpha plane shares that pitch. width /
    // 8 + 1 bytes hold a mask row for any width. Alpha starts at 0x5A so that an untouched sample
    // differs from both 0 and full level.
    Target(int width, int height, uint32_t fill = 0)
        : w(width), h(height), ppr(width + 4), bpr(width / 8 + 1), px(size_t(ppr) * height, fill),
          mask(size_t(bpr) * height, 0), alpha(size_t(ppr) * height, 0x5A) {}
    // The pen holds raw pointers into this target, so the target must outlive it and its vectors
    // must not be resized. Everything not set here is zero: no clip, pattern, mask or alpha.
    vlPen Pen(uint32_t colour, int32_t format = PIXFMT_ARGB32) {
        vlPen p{};
        p.pixels = px.data();
        p.pixelsPerRow = ppr;
        p.bytesPerPixel = 4;
        p.pixelFormat = format;
        p.colour = int32_t(colour);
        // The colour is stored twice: as a finished pixel in the target's layout, for plain
        // writes, and as separate channels, for blending.
        p.colourPixel = ColorToPixel32(format, colour);
        p.red = int32_t((colour >> 16) & 255);
        p.green = int32_t((colour >> 8) & 255);
        p.blue = int32_t(colour & 255);
        // level applies to the next plotted pixel. baseLevel is what the anti-aliased line scales
        // its coverage by, and that line overwrites level as it goes.
        p.level = 255;
        p.baseLevel = 255;
        p.width = 1;
        return p;
    }
    // The pen also draws into the target's mask, or its alpha plane.
    void UseMask(vlPen *p) {
        p->maskData = mask.data();
        p->maskBytesPerRow = bpr;
    }
    void UseAlpha(vlPen *p) {
        p->alphaData = alpha.data();
        p->alphaBytesPerRow = ppr;
    }
    // There is no range check; x may run into the four spare columns but not beyond them.
    uint32_t &At(int x, int y) { return px[size_t(y) * ppr + x]; }
    // Bits run from the highest down: x = 10 is in byte 1 at bit 7 - 2 = 5, which is 0x20.
    bool Bit(int x, int y) const { return (mask[size_t(y) * bpr + x / 8] >> (7 - x % 8)) & 1; }
    // Counts the spare columns too, so a pixel written past the right edge raises the count.
    int Changed(uint32_t background) const {
        int n = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < ppr; x++) n += px[size_t(y) * ppr + x] != background;
        return n;
    }
};

TEST(PlotPenPixel, LevelsAndBlends) {
    Target t(8, 4, 0x000000);
    vlPen pen = t.Pen(0xFFFFFF);
    PlotPenPixel(&pen, 1, 1);
    EXPECT_EQ(t.At(1, 1), 0xFFFFFFu);  // level 255: unblended
    pen.level = 128;
    PlotPenPixel(&pen, 2, 1);
    EXPECT_EQ(t.At(2, 1), 0x7F7F7Fu);  // (255 * 128) >> 8
    Target white(8, 4, 0xFFFFFF);
    vlPen black = white.Pen(0x000000);
    black.level = 128;
    PlotPenPixel(&black, 3, 2);
    EXPECT_EQ(white.At(3, 2), 0x7F7F7Fu);  // 255 + ((-255 * 128) >> 8)
    // The blend runs on colour channels in the target's own layout.
    Target rgba(8, 4, 0x00000000);
    vlPen red = rgba.Pen(0xFF0000, PIXFMT_RGBA32);
    // Red is the top byte in RGBA32, so half level must give 0x7F there and leave the spare low
    // byte at 0. Blending in the wrong layout would put the 0x7F elsewhere.
    red.level = 128;
    PlotPenPixel(&red, 0, 0);
    EXPECT_EQ(rgba.At(0, 0), 0x7F000000u);
}

TEST(PlotPenPixel, WithAlphaTheColourIsStoredAndTheAlphaTakesTheLevel) {
    Target t(8, 4, 0x101010);
    vlPen pen = t.Pen(0x204060);
    t.UseAlpha(&pen);
    pen.level = 77;
    PlotPenPixel(&pen, 5, 3);
    // The stored colour is the pen's own, with nothing of the 0x101010 background mixed in,
    // although the level is only 77.
    EXPECT_EQ(t.At(5, 3), 0x204060u);
    EXPECT_EQ(t.alpha[size_t(3) * t.ppr + 5], 77);
}

TEST(PlotPenPixel, MaskModes) {
    // Each entry gives the mode and the bit before and after one plot. AND keeps the bit as it
    // was, XOR flips it, and the values 6 and -1, which are no known mode, leave it alone.
    const struct { int32_t mode; bool before, after; } cases[] = {
        {MASKVISIBLE, false, true},  {MASKVANILLACOPY, false, true}, {MASKOR, false, true},
        {MASKINVISIBLE, true, false}, {MASKXOR, true, false},       {MASKXOR, false, true},
        {MASKAND, false, false},     {MASKAND, true, true},         {6, false, false},
        {-1, true, true}};
    for (const auto &c : cases) {
        Target t(16, 2);
        t.mask[1] = c.before ? 0x20 : 0x00;  // pixel (10, 0)
        vlPen pen = t.Pen(0x123456);
        t.UseMask(&pen);
        pen.maskMode = c.mode;
        // A partial level still changes the whole bit, as the mask has no in-between values.
        pen.level = 200;
        PlotPenPixel(&pen, 10, 0);
        EXPECT_EQ(t.Bit(10, 0), c.after) << "mode " << c.mode;
        // The byte to the left must stay clear, which catches a wrong byte index.
        EXPECT_EQ(t.mask[0], 0);
    }
}

TEST(PlotPenPixel, OutsideTheClipNothingChanges) {
    Target t(16, 8, 0x0);
    vlPen pen = t.Pen(0xFFFFFF);
    t.UseMask(&pen);
    t.UseAlpha(&pen);
    pen.clipFlag = 1;
    // The clip covers x 2 to 6 and y 3 to 4. Its bit mask is addressed from the clip's own corner,
    // so pixel (4, 3) reads column 2 of row 0.
    pen.clipX = 2; pen.clipY = 3; pen.clipWidth = 5; pen.clipHeight = 2;
    const uint8_t clipBits[2] = {0xB0, 0xF8};  // row 0: 1 0 1 1 0; row 1: 1 1 1 1 1
    pen.clipMaskData = clipBits;
    pen.clipMaskBytesPerRow = 1;
    const Target before = t;
    // The first four points lie just outside the left, right, top and bottom edges. The last two
    // are inside the rectangle but fall on clear bits, columns 1 and 4 of row 0.
    for (auto [x, y] : {std::pair{1, 3}, {7, 3}, {2, 2}, {2, 5}, {3, 3}, {6, 3}}) PlotPenPixel(&pen, x, y);
    EXPECT_EQ(t.px, before.px);
    EXPECT_EQ(t.mask, before.mask);
    EXPECT_EQ(t.alpha, before.alpha);
    PlotPenPixel(&pen, 4, 3);
    PlotPenPixel(&pen, 6, 4);
    EXPECT_EQ(t.At(4, 3), 0xFFFFFFu);
    EXPECT_EQ(t.At(6, 4), 0xFFFFFFu);
    // The two accepted points are the only changes anywhere, spare columns included.
    EXPECT_EQ(t.Changed(0), 2);
}

TEST(PlotPenPixel, LevelZeroTouchesNeitherPixelNorMaskNorAlpha) {
    Target t(8, 2, 0xABCDEF);
    vlPen pen = t.Pen(0x000000);
    t.UseMask(&pen);
    // XOR would set the bit on any plot, so it reveals a level 0 plot that reaches the mask.
    pen.maskMode = MASKXOR;
    t.UseAlpha(&pen);
    pen.level = 0;
    const Target before = t;
    PlotPenPixel(&pen, 3, 1);
    EXPECT_EQ(t.px, before.px);
    EXPECT_EQ(t.mask, before.mask);
    EXPECT_EQ(t.alpha, before.alpha);
}

TEST(PlotPenPixel, PatternAndMaskOnlyTargets) {
    Target t(8, 2, 0x000000);
    std::vector<uint32_t> pattern(size_t(t.ppr) * 2, 0x00FF00);
    // The pattern is read at the same x and y as the target, with its own pitch. This single blue
    // entry at (2, 1) would be missed if the row or pitch were wrong.
    pattern[size_t(1) * t.ppr + 2] = 0x0000FF;
    vlPen pen = t.Pen(0xFF0000);
    pen.pattern = pattern.data();
    pen.patternPixelsPerRow = t.ppr;
    PlotPenPixel(&pen, 2, 1);
    EXPECT_EQ(t.At(2, 1), 0x0000FFu);
    pen.level = 128;
    PlotPenPixel(&pen, 3, 1);
    // The green pattern over black gives (255 * 128) >> 8 = 127, or 0x7F. None of the pen's own
    // red appears.
    EXPECT_EQ(t.At(3, 1), 0x007F00u);
    EXPECT_EQ(pen.green, 255);  // the pattern's channels stay in the pen
    // No pixel target: the mask alone is drawn.
    pen.bytesPerPixel = 0;
    t.UseMask(&pen);
    pen.level = 255;
    PlotPenPixel(&pen, 0, 0);
    EXPECT_TRUE(t.Bit(0, 0));
    EXPECT_EQ(t.At(0, 0), 0u);
}

TEST(DrawAntialiasedLine, HorizontalLineDrawsOneFullRowAndLeavesTheNext) {
    Target t(16, 4, 0x000000);
    vlPen pen = t.Pen(0xFFFFFF);
    t.UseMask(&pen);
    // With XOR, a level 0 plot in row 1 that got through would flip its bit; the visible modes and
    // a wrong draw would look alike less clearly.
    pen.maskMode = MASKXOR;
    t.UseAlpha(&pen);
    DrawAntialiasedLine(&pen, 0, 0, 10, 0);
    for (int x = 0; x <= 10; x++) {
        EXPECT_EQ(t.alpha[size_t(x)], 255);
        EXPECT_TRUE(t.Bit(x, 0));
        // Row 1 got level 0 at every column: its alpha and mask stay.
        EXPECT_EQ(t.alpha[size_t(t.ppr) + x], 0x5A);
        EXPECT_FALSE(t.Bit(x, 1));
        EXPECT_EQ(t.At(x, 1), 0u);
    }
    EXPECT_EQ(pen.level, 0);  // the last level used
}

TEST(DrawAntialiasedLine, CoverageOfEachColumnSumsToTheBaseLevel) {
    for (int base : {255, 200}) {
        // The first two lines are longer in x and the last two longer in y, each pair drawn once
        // forwards and once backwards.
        for (auto [x1, y1, x2, y2] : {std::array<int, 4>{2, 3, 40, 17}, {40, 20, 3, 5}, {5, 2, 9, 30}, {20, 28, 12, 1}}) {
            Target t(48, 40, 0);
            std::vector<int> cover(size_t(t.ppr) * t.h, 0);
            vlPen pen = t.Pen(0xFFFFFF);
            t.UseAlpha(&pen);
            pen.baseLevel = base;
            // Clears the 0x5A filling, which would otherwise be added to every sum below.
            std::fill(t.alpha.begin(), t.alpha.end(), 0);
            DrawAntialiasedLine(&pen, x1, y1, x2, y2);
            const bool xMajor = std::abs(x2 - x1) > std::abs(y2 - y1);
            const int from = xMajor ? std::min(x1, x2) : std::min(y1, y2);
            const int to = xMajor ? std::max(x1, x2) : std::max(y1, y2);
            for (int m = from; m <= to; m++) {
                int sum = 0;
                // Adds up a whole line across the minor axis, so stray coverage far from the line
                // counts as well.
                for (int n = 0; n < (xMajor ? t.h : t.ppr); n++)
                    sum += xMajor ? t.alpha[size_t(n) * t.ppr + m] : t.alpha[size_t(m) * t.ppr + n];
                // 255 - k and k, each scaled (and cut) by the base level.
                EXPECT_GE(sum, base - 1);
                EXPECT_LE(sum, base);
            }
            // Both end points are drawn at full coverage (integral positions).
            EXPECT_EQ(t.alpha[size_t(y1) * t.ppr + x1], base);
            EXPECT_EQ(t.alpha[size_t(y2) * t.ppr + x2], base);
        }
    }
}

TEST(DrawAntialiasedLine, ClippedLineEqualsTheUnclippedOneInsideTheClip) {
    std::mt19937 rng(4);
    for (int round = 0; round < 50; round++) {
        // x runs from -50 to 149 and y from -50 to 99, so many lines cross the target's edges and
        // some miss it altogether.
        const int x1 = int(rng() % 200) - 50, y1 = int(rng() % 150) - 50;
        const int x2 = int(rng() % 200) - 50, y2 = int(rng() % 150) - 50;
        Target full(100, 60, 0), clipped(100, 60, 0);
        vlPen a = full.Pen(0xFFFFFF), b = clipped.Pen(0xFFFFFF);
        // The unclipped line draws through a clip of the whole target.
        a.clipFlag = 1; a.clipWidth = 100; a.clipHeight = 60;
        // Columns 10 to 79 and rows 5 to 44. Shortening a line at this edge must not restart its
        // rounding, or the pixels inside would shift.
        b.clipFlag = 1; b.clipX = 10; b.clipY = 5; b.clipWidth = 70; b.clipHeight = 40;
        // Both pens start at the same level, so the final comparison also holds for a line that
        // never plots.
        a.level = b.level = 255;
        DrawAntialiasedLine(&a, x1, y1, x2, y2);
        DrawAntialiasedLine(&b, x1, y1, x2, y2);
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 100; x++) {
                const bool in = x >= 10 && x < 80 && y >= 5 && y < 45;
                ASSERT_EQ(clipped.At(x, y), in ? full.At(x, y) : 0u) << round;
            }
        // Skipping clipped pixels must still leave the pen at the level the full walk ends on.
        EXPECT_EQ(a.level, b.level) << round;
    }
}

TEST(DrawThickLine, WidthsAndDiagonals) {
    {
        Target t(32, 24, 0);
        vlPen pen = t.Pen(0xFFFFFF);
        pen.width = 3;
        DrawThickLine(&pen, 10, 10, 20, 10);
        // An odd width is centred on the line: 3 gives rows 9 to 11 around y = 10. Every pixel is
        // compared, so missing and surplus ones both fail.
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 32; x++)
                EXPECT_EQ(t.At(x, y) != 0, x >= 10 && x <= 20 && y >= 9 && y <= 11) << x << "," << y;
    }
    {
        Target t(32, 24, 0);
        vlPen pen = t.Pen(0xFFFFFF);
        pen.width = 4;
        // Drawn right to left. The even width puts its extra row above: 10 - 4 / 2 = 8 to 11,
        // which makes 11 columns of 4 pixels.
        DrawThickLine(&pen, 20, 10, 10, 10);
        EXPECT_EQ(t.Changed(0), 11 * 4);
        EXPECT_NE(t.At(15, 8), 0u);
        EXPECT_NE(t.At(15, 11), 0u);
        EXPECT_EQ(t.At(15, 12), 0u);
    }
    {
        // |dx| = |dy| runs the x-major branch: vertical spans of
        // trunc(3 / cos 45) = 4 pixels from y - 2.
        Target t(32, 24, 0);
        vlPen pen = t.Pen(0xFFFFFF);
        pen.width = 3;
        DrawThickLine(&pen, 5, 5, 10, 10);
        // The range of dy goes one pixel past the span at each end, so a span of five fails too.
        for (int i = 0; i <= 5; i++)
            for (int dy = -3; dy <= 2; dy++)
                EXPECT_EQ(t.At(5 + i, 5 + i + dy) != 0, dy >= -2 && dy <= 1) << i << " " << dy;
    }
    {
        Target t(8, 8, 0);
        vlPen pen = t.Pen(0xFFFFFF);
        pen.width = 9;
        DrawThickLine(&pen, 3, 3, 3, 3);  // zero length: one pixel whatever the width
        EXPECT_EQ(t.Changed(0), 1);
        pen.width = 0;
        DrawThickLine(&pen, 0, 6, 7, 6);  // width 0 draws like width 1
        // One pixel is left from the zero-length line and eight come from row 6, which does not
        // touch (3, 3).
        EXPECT_EQ(t.Changed(0), 9);
    }
}

TEST(DrawThickLine, ClippedLineEqualsTheUnclippedOneInsideTheClip) {
    std::mt19937 rng(6);
    for (int round = 0; round < 60; round++) {
        const int x1 = int(rng() % 200) - 50, y1 = int(rng() % 150) - 50;
        const int x2 = int(rng() % 200) - 50, y2 = int(rng() % 150) - 50;
        const int width = 1 + int(rng() % 6);
        Target full(100, 60, 0), clipped(100, 60, 0);
        vlPen a = full.Pen(0xFFFFFF), b = clipped.Pen(0xFFFFFF);
        a.width = b.width = width;
        // Some end points lie outside the target, so even the full line needs this clip to keep it
        // within its buffers.
        a.clipFlag = 1; a.clipWidth = 100; a.clipHeight = 60;
        b.clipFlag = 1; b.clipX = 10; b.clipY = 5; b.clipWidth = 70; b.clipHeight = 40;
        DrawThickLine(&a, x1, y1, x2, y2);
        DrawThickLine(&b, x1, y1, x2, y2);
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 100; x++) {
                const bool in = x >= 10 && x < 80 && y >= 5 && y < 45;
                ASSERT_EQ(clipped.At(x, y), in ? full.At(x, y) : 0u) << round;
            }
    }
}

// One-pixel lines against OpenCV's 8-connected cv::line: the same number of
// pixels, the same end points, one pixel per step of the major axis, and
// every pixel within one of OpenCV's on the minor axis.
TEST(DrawThickLine, OnePixelLinesMatchOpenCv) {
    std::mt19937 rng(8);
    for (int round = 0; round < 400; round++) {
        const int w = 90, h = 70;
        // Both ends lie inside the target, so this pen needs no clip.
        const int x1 = int(rng() % w), y1 = int(rng() % h), x2 = int(rng() % w), y2 = int(rng() % h);
        Target t(w, h, 0);
        vlPen pen = t.Pen(0xFFFFFF);
        DrawThickLine(&pen, x1, y1, x2, y2);
        cv::Mat ref = cv::Mat::zeros(h, w, CV_8UC1);
        cv::line(ref, cv::Point(x1, y1), cv::Point(x2, y2), cv::Scalar(255), 1, cv::LINE_8);
        const int refCount = cv::countNonZero(ref);
        // Stops here on a mismatch, before the step-by-step comparison.
        ASSERT_EQ(t.Changed(0), refCount) << x1 << "," << y1 << " " << x2 << "," << y2;
        EXPECT_NE(t.At(x1, y1), 0u);
        EXPECT_NE(t.At(x2, y2), 0u);
        // OpenCV addresses a matrix by row and then column, so y comes first.
        EXPECT_EQ(ref.at<uint8_t>(y1, x1), 255);
        EXPECT_EQ(ref.at<uint8_t>(y2, x2), 255);
        const bool xMajor = std::abs(x2 - x1) >= std::abs(y2 - y1);
        for (int m = xMajor ? std::min(x1, x2) : std::min(y1, y2); m <= (xMajor ? std::max(x1, x2) : std::max(y1, y2)); m++) {
            int ours = -1, theirs = -1, n = 0;
            for (int k = 0; k < (xMajor ? h : w); k++) {
                const int x = xMajor ? m : k, y = xMajor ? k : m;
                if (t.At(x, y)) { ours = k; n++; }
                if (ref.at<uint8_t>(y, x)) theirs = k;
            }
            // With more than one pixel in a step, ours would hold just the last one and the
            // distance below would mean little.
            ASSERT_EQ(n, 1) << "one pixel per step";
            // The two rasterisers may round a position halfway between pixels differently, so a
            // distance of one is allowed.
            EXPECT_LE(std::abs(ours - theirs), 1) << round;
        }
    }
}

TEST(DrawAntialiasedLine, CentreFollowsOpenCvLine) {
    // The stronger of the two pixels of each step lies within one pixel of
    // OpenCV's 8-connected line.
    std::mt19937 rng(9);
    for (int round = 0; round < 200; round++) {
        const int w = 90, h = 70;
        // y stays at 68 or less because the line also plots the neighbour one row below, and there
        // is no clip. On the right the spare columns take that neighbour.
        const int x1 = int(rng() % w), y1 = int(rng() % (h - 1)), x2 = int(rng() % w), y2 = int(rng() % (h - 1));
        Target t(w, h, 0);
        std::fill(t.alpha.begin(), t.alpha.end(), 0);
        vlPen pen = t.Pen(0xFFFFFF);
        t.UseAlpha(&pen);
        DrawAntialiasedLine(&pen, x1, y1, x2, y2);
        cv::Mat ref = cv::Mat::zeros(h, w, CV_8UC1);
        cv::line(ref, cv::Point(x1, y1), cv::Point(x2, y2), cv::Scalar(255), 1, cv::LINE_8);
        const bool xMajor = std::abs(x2 - x1) > std::abs(y2 - y1);
        // A single point has no steps to compare, but it has still been drawn.
        if (x1 == x2 && y1 == y2) continue;
        for (int m = xMajor ? std::min(x1, x2) : std::min(y1, y2); m <= (xMajor ? std::max(x1, x2) : std::max(y1, y2)); m++) {
            // Starting at -1 lets even a level of 0 count as the best so far.
            int best = -1, bestLevel = -1, theirs = -1;
            for (int k = 0; k < (xMajor ? h : t.ppr); k++) {
                const int x = xMajor ? m : k, y = xMajor ? k : m;
                // The strict comparison keeps the first of two equally strong pixels.
                if (t.alpha[size_t(y) * t.ppr + x] > bestLevel) { bestLevel = t.alpha[size_t(y) * t.ppr + x]; best = k; }
                // The OpenCV image has no spare columns, so the bound must be tested before the
                // read.
                if (k < (xMajor ? h : w) && ref.at<uint8_t>(y, x)) theirs = k;
            }
            EXPECT_LE(std::abs(best - theirs), 1) << round;
        }
    }
}

}  // namespace
