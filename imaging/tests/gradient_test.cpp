// Gradient rendering: the two-colour linear rule, the stop ramp, radial and
// conical positions, formats and the limits of damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/kernels/gradient.h"

namespace {

vlGradient MakeGradient(int32_t type, uint32_t start, uint32_t end, int32_t angle) {
    vlGradient g;
    std::memset(&g, 0, sizeof g);
    InitGradient(&g);
    g.type = type;
    g.startColour = static_cast<int32_t>(start);
    g.endColour = static_cast<int32_t>(end);
    g.angle = angle;
    return g;
}

// Renders into a w x h picture (row length w + 4, spare pixels marked).
std::vector<uint32_t> Render(const vlGradient &g, int32_t w, int32_t h, int32_t format = 10) {
    const int32_t ppr = w + 4;
    std::vector<uint32_t> pixels(static_cast<size_t>(ppr) * h, 0xDEADBEEFu);
    vlGradientJob job = {};
    job.pixels = pixels.data();
    job.bytesPerPixel = 4;
    job.pixelFormat = format;
    job.width = w;
    job.height = h;
    job.pixelsPerRow = ppr;
    job.gradient = &g;
    RenderGradient(&job);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = w; x < ppr; x++)
            EXPECT_EQ(pixels[static_cast<size_t>(y) * ppr + x], 0xDEADBEEFu)
                << "spare pixel written";
    return pixels;
}

uint32_t At(const std::vector<uint32_t> &p, int32_t w, int32_t x, int32_t y) {
    return p[static_cast<size_t>(y) * (w + 4) + x];
}

int MaxChannelDiff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 24; s += 8) {
        int v = std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF));
        d = v > d ? v : d;
    }
    return d;
}

TEST(Gradient, LinearFourRowsBlackToWhite) {
    const vlGradient g = MakeGradient(GRADIENT_LINEAR, 0x000000, 0xFFFFFF, 0);
    const auto p = Render(g, 3, 4);
    const uint32_t rows[4] = {0x000000, 0x3F3F3F, 0x7F7F7F, 0xBFBFBF};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 3; x++) EXPECT_EQ(At(p, 3, x, y), rows[y]) << x << "," << y;
}

TEST(Gradient, LinearDirectionsByAngle) {
    struct Case {
        int32_t angle;
        int32_t x, y;  // a pixel that must hold exactly `colour`
        uint32_t colour;
        bool alongRows;  // colour constant along each row (else along each column)
    };
    const uint32_t start = 0x102030, end = 0xF0E0D0;
    const Case cases[] = {
        {0, 0, 0, start, true},    // from the top row downward
        {90, 0, 0, start, false},  // from the left column rightward
        {180, 0, 0, end, true},    // upward from the bottom: first row is the end colour
        {270, 0, 0, end, false},   // leftward from the right: first column is the end colour
    };
    const int32_t w = 10, h = 8;
    for (const Case &c : cases) {
        const auto p = Render(MakeGradient(GRADIENT_LINEAR, start, end, c.angle), w, h);
        EXPECT_EQ(At(p, w, c.x, c.y), c.colour) << c.angle;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint32_t ref = c.alongRows ? At(p, w, 0, y) : At(p, w, x, 0);
                EXPECT_EQ(At(p, w, x, y), ref) << c.angle << " at " << x << "," << y;
            }
    }
    // Angle 0 and 90: the last row (column) is start + (end - start) * (n - 1) / n.
    const auto rows = Render(MakeGradient(GRADIENT_LINEAR, 0, 0xFFFFFF, 0), 3, 8);
    EXPECT_EQ(At(rows, 3, 0, 7), 0xDFDFDFu);  // 255 * 7 / 8 = 223
}

TEST(Gradient, FullTurnsDrawAlike) {
    const int32_t w = 17, h = 11;
    const auto zero = Render(MakeGradient(GRADIENT_LINEAR, 0x00FF00, 0x0000FF, 0), w, h);
    for (int32_t angle : {360, -360, 720, -720}) {
        const auto other = Render(MakeGradient(GRADIENT_LINEAR, 0x00FF00, 0x0000FF, angle), w, h);
        EXPECT_EQ(zero, other) << angle;
    }
    // A negative angle is the same as its positive remainder.
    EXPECT_EQ(Render(MakeGradient(GRADIENT_LINEAR, 1, 0xFFFFFF, -90), w, h),
              Render(MakeGradient(GRADIENT_LINEAR, 1, 0xFFFFFF, 270), w, h));
}

TEST(Gradient, FortyFiveDegreesRunsCornerToCorner) {
    const int32_t n = 16;
    const auto p = Render(MakeGradient(GRADIENT_LINEAR, 0x000000, 0xFFFFFF, 45), n, n);
    EXPECT_EQ(At(p, n, 0, 0), 0x000000u);
    EXPECT_GE(At(p, n, n - 1, n - 1) & 0xFF, 0xE0u);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            EXPECT_EQ(At(p, n, x, y), At(p, n, y, x)) << "not symmetric at " << x << "," << y;
            if (x + 1 < n) {
                EXPECT_GE(At(p, n, x + 1, y) & 0xFF, At(p, n, x, y) & 0xFF);
            }
        }
}

TEST(Gradient, RadialBorderOneDrawsLikeNinetyNine) {
    vlGradient one = MakeGradient(GRADIENT_RADIAL, 0xFF0000, 0x0000FF, 0);
    one.border = 1.0;
    vlGradient almost = one;
    almost.border = 0.99;
    EXPECT_EQ(Render(one, 40, 30), Render(almost, 40, 30));
    // The default radius is half the diagonal: the centre holds the start
    // colour, the corners nearly the end colour.
    const auto p = Render(MakeGradient(GRADIENT_RADIAL, 0xFF0000, 0x0000FF, 0), 40, 30);
    EXPECT_LE(MaxChannelDiff(At(p, 40, 20, 15), 0xFF0000), 12);
    EXPECT_LE(MaxChannelDiff(At(p, 40, 0, 0), 0x0000FF), 12);
}

TEST(Gradient, ConicalTwoColoursMirrorAroundTheStartRay) {
    const int32_t n = 64;
    const auto p = Render(MakeGradient(GRADIENT_CONICAL, 0xFFFFFF, 0x000000, 0), n, n);
    // Right of the centre lies the start ray: the end colour on both sides.
    EXPECT_LE(MaxChannelDiff(At(p, n, n - 1, n / 2), 0x000000), 8);
    EXPECT_LE(MaxChannelDiff(At(p, n, n - 1, n / 2 - 1), 0x000000), 8);
    // Opposite the ray: the start colour.
    EXPECT_LE(MaxChannelDiff(At(p, n, 0, n / 2), 0xFFFFFF), 8);
    // Above and below the centre: half way.
    EXPECT_LE(MaxChannelDiff(At(p, n, n / 2, 0), 0x7F7F7F), 8);
    EXPECT_LE(MaxChannelDiff(At(p, n, n / 2, n - 1), 0x7F7F7F), 8);
    // Mirrored about the centre row.
    for (int y = 0; y < n / 2; y++)
        for (int x = 0; x < n; x++)
            EXPECT_LE(MaxChannelDiff(At(p, n, x, y), At(p, n, x, n - 1 - y)), 1) << x << "," << y;
}

TEST(Gradient, StopsOfOneColourFillWithIt) {
    for (int32_t type : {GRADIENT_LINEAR, GRADIENT_RADIAL, GRADIENT_CONICAL}) {
        for (int32_t angle : {0, 33}) {
            vlGradient g = MakeGradient(type, 0x000000, 0xFFFFFF, angle);
            for (int i = 0; i < 5; i++) AddGradientStop(&g, 0x336699, i * 0.25);
            const auto p = Render(g, 23, 19);
            for (int y = 0; y < 19; y++)
                for (int x = 0; x < 23; x++)
                    ASSERT_EQ(At(p, 23, x, y), 0x336699u)
                        << type << " " << angle << " " << x << "," << y;
        }
    }
}

TEST(Gradient, StopsBeyondBothEndsClampToTheirColours) {
    // Stops from 0.25 to 0.75 only: positions below and above reach the
    // open-ended segments, which must hold the first and last colour.
    vlGradient g = MakeGradient(GRADIENT_RADIAL, 0, 0, 0);
    AddGradientStop(&g, 0xFF0000, 0.25);
    AddGradientStop(&g, 0x00FF00, 0.5);
    AddGradientStop(&g, 0x0000FF, 0.75);
    const auto p = Render(g, 50, 50);
    EXPECT_EQ(At(p, 50, 25, 25), 0xFF0000u);  // centre: p below the first stop
    EXPECT_EQ(At(p, 50, 0, 0), 0x0000FFu);    // corner: p beyond the last stop
    // Linear with stops over a column: monotonic through the three colours.
    vlGradient lin = MakeGradient(GRADIENT_LINEAR, 0, 0, 0);
    AddGradientStop(&lin, 0x000000, 0.0);
    AddGradientStop(&lin, 0x0000FF, 1.0);
    const auto q = Render(lin, 2, 33);
    // Row 0: p = 65536 * 0.5 * 32 / 32^2 = 1024, f = 1024 * 256 >> 16 = 4,
    // blue = 255 * 4 >> 8.
    EXPECT_EQ(At(q, 2, 0, 0) & 0xFF, 3u);
    for (int y = 1; y < 33; y++) EXPECT_GE(At(q, 2, 0, y) & 0xFF, At(q, 2, 0, y - 1) & 0xFF);
    EXPECT_EQ(At(q, 2, 0, 32), 0x0000FFu);
}

TEST(Gradient, ConicalWithStopsCoversTheMirroredSegments) {
    vlGradient g = MakeGradient(GRADIENT_CONICAL, 0, 0, 90);
    AddGradientStop(&g, 0xFF0000, 0.1);
    AddGradientStop(&g, 0x00FF00, 0.6);
    AddGradientStop(&g, 0x0000FF, 0.9);
    const auto p = Render(g, 48, 48);
    // Every pixel is a blend of neighbouring stops: red and blue never meet.
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 48; x++) {
            const uint32_t c = At(p, 48, x, y);
            EXPECT_FALSE(((c >> 16) & 0xFF) > 8 && (c & 0xFF) > 8) << std::hex << c;
        }
}

TEST(Gradient, WritesThePixelFormat) {
    const vlGradient g = MakeGradient(GRADIENT_LINEAR, 0x123456, 0x123456, 0);
    struct Case {
        int32_t format;
        uint32_t pixel;
    };
    const Case cases[] = {
        {10, 0x123456}, {11, 0x56341200}, {12, 0x12345600}, {13, 0x563412}, {7, 0x123456}};
    for (const Case &c : cases)
        EXPECT_EQ(At(Render(g, 3, 2, c.format), 3, 2, 1), c.pixel) << c.format;
}

TEST(Gradient, OnlyTheRectangleIsWritten) {
    const vlGradient g = MakeGradient(GRADIENT_RADIAL, 0xFFFFFF, 0x000000, 0);
    std::vector<uint32_t> pixels(20 * 10, 0xAAAAAAAAu);
    vlGradientJob job = {pixels.data(), 4, 10, 5, 3, 7, 4, 20, &g};
    RenderGradient(&job);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 20; x++) {
            const bool inside = x >= 5 && x < 12 && y >= 3 && y < 7;
            EXPECT_EQ(pixels[y * 20 + x] == 0xAAAAAAAAu, !inside) << x << "," << y;
        }
}

TEST(Gradient, NothingWrittenForOtherPixelSizesOrEmptyRectangles) {
    const vlGradient g = MakeGradient(GRADIENT_LINEAR, 0xFFFFFF, 0x000000, 0);
    std::vector<uint32_t> pixels(64, 0x11111111u);
    const vlGradientJob jobs[] = {
        {pixels.data(), 2, 10, 0, 0, 4, 4, 8, &g},
        {pixels.data(), 3, 10, 0, 0, 4, 4, 8, &g},
        {pixels.data(), 4, 10, 0, 0, 0, 4, 8, &g},
        {pixels.data(), 4, 10, 0, 0, 4, -1, 8, &g},
    };
    for (const vlGradientJob &job : jobs) RenderGradient(&job);
    for (uint32_t v : pixels) EXPECT_EQ(v, 0x11111111u);
}

TEST(Gradient, DamagedRecordsStayInsideTheirStops) {
    // A stop count beyond the 64 slots reads only the slots; the record is
    // alone on the heap so a read past it would be caught.
    for (int32_t type : {GRADIENT_LINEAR, GRADIENT_RADIAL, GRADIENT_CONICAL}) {
        std::unique_ptr<vlGradient> g(new vlGradient(MakeGradient(type, 0, 0xFFFFFF, 10)));
        for (int i = 0; i < VL_GRADIENT_MAX_STOPS; i++)
            AddGradientStop(g.get(), 0x010101 * i, i / 64.0);
        g->stopCount = 1000;
        Render(*g, 9, 9);
        g->stopCount = -3;  // counts as a two-colour gradient
        Render(*g, 9, 9);
    }
    // Stops out of order, huge and NaN fractions, extreme angles and sizes
    // must still write every pixel without undefined arithmetic.
    vlGradient wild = MakeGradient(GRADIENT_RADIAL, 0, 0xFFFFFF, INT32_MIN);
    AddGradientStop(&wild, 0xFF0000, 0.9);
    AddGradientStop(&wild, 0x00FF00, 0.1);
    AddGradientStop(&wild, 0x0000FF, 1e30);
    AddGradientStop(&wild, 0xFFFFFF, -1e30);
    wild.centreX = 1e300;
    wild.centreY = 0.0 / 0.0;
    wild.border = 5;
    for (int32_t type :
         {int32_t(GRADIENT_LINEAR), int32_t(GRADIENT_RADIAL), int32_t(GRADIENT_CONICAL), 0, 99}) {
        wild.type = type;
        const auto p = Render(wild, 13, 7);
        for (int y = 0; y < 7; y++)
            for (int x = 0; x < 13; x++) EXPECT_NE(At(p, 13, x, y), 0xDEADBEEFu);
        wild.stopCount = 0;
        wild.balance = -1e300;
        Render(wild, 13, 7);
        wild.stopCount = 4;
    }
}

TEST(Gradient, LargeRectanglesInBandsMatchOneThread) {
    vlGradient g = MakeGradient(GRADIENT_RADIAL, 0x102030, 0xF0E0D0, 20);
    AddGradientStop(&g, 0xFF0000, 0.0);
    AddGradientStop(&g, 0x00FF00, 0.4);
    AddGradientStop(&g, 0x0000FF, 1.0);
    for (int32_t type :
         {int32_t(GRADIENT_LINEAR), int32_t(GRADIENT_RADIAL), int32_t(GRADIENT_CONICAL)}) {
        g.type = type;
        const int32_t w = 700, h = 420;
        std::vector<uint32_t> a(static_cast<size_t>(w) * h, 1), b(a.size(), 2);
        vlGradientJob job = {a.data(), 4, 10, 0, 0, w, h, w, &g};
        RenderGradient(&job);
        job.pixels = b.data();
        RenderGradientReference(&job);
        EXPECT_EQ(a, b) << type;
    }
}

TEST(Gradient, TallRectanglesWhoseProductsPass32Bits) {
    // 255 * H * (2 W + 2 H) is above 2^31 here: the rule runs in 64 bits and
    // still gives start + (end - start) * row / H on every row.
    for (int32_t angle : {0, 180, 360}) {
        const vlGradient g = MakeGradient(GRADIENT_LINEAR, 0x000000, 0xFFFFFF, angle);
        const int32_t h = 2200;
        const auto p = Render(g, 2, h);
        for (int32_t y = 0; y < h; y++) {
            const uint32_t k = static_cast<uint32_t>(255 * (angle == 180 ? h - y : y) / h);
            ASSERT_EQ(At(p, 2, 1, y), k << 16 | k << 8 | k) << angle << " row " << y;
        }
    }
    const auto wide = Render(MakeGradient(GRADIENT_LINEAR, 0x000000, 0xFFFFFF, 90), 2200, 2);
    for (int32_t x = 0; x < 2200; x++) {
        const uint32_t k = static_cast<uint32_t>(255 * (2 * x / 2200) / 2);
        ASSERT_EQ(At(wide, 2200, x, 0), k << 16 | k << 8 | k) << x;
    }
}

}  // namespace
