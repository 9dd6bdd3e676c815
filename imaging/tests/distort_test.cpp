// Image distortion: the refused arguments of each method, the identities,
// the result planes, and output boxes too large to allocate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/error_codes.h"
#include "imaging/ops/distort.h"
#include "imaging/tests/support/op_images.h"

namespace {

class Distort : public ::testing::Test {
protected:
    void SetUp() override { UseFormat(PIXFMT_ARGB32); }
};

struct Out {
    int32_t r = -1, w = 0, h = 0;
    vlBitMap *b = nullptr;
    vlMask *m = nullptr;
    vlAlphaChannel *a = nullptr;
    ~Out() {
        if (b) FreeBitMap(b);
        if (m) FreeMask(m);
        if (a) FreeAlphaChannel(a);
    }
};

void Distortion(Out &o, const vlBitMap *b, const vlMask *m, const vlAlphaChannel *a, int32_t w, int32_t h,
         int32_t method, std::vector<double> args, int32_t smooth) {
    o.r = DistortBitMap(b, m, a, w, h, method, static_cast<int32_t>(args.size()), args.data(), smooth,
                        &o.b, &o.m, &o.a, &o.w, &o.h);
}

TEST_F(Distort, RefusedArguments) {
    vlBitMap *b = RandomBitMap(10, 8, 1);
    vlBitMap *thin = RandomBitMap(10, 1, 2);
    struct Case { const char *what; int32_t method; std::vector<double> args; bool thin; int32_t code; } cases[] = {
        {"arc angle 0", DISTORT_ARC, {0}, false, ERR_WRONGUSAGE},
        {"arc top radius 0", DISTORT_ARC, {90, 0, 0}, false, ERR_WRONGUSAGE},
        {"arc equal radii", DISTORT_ARC, {90, 0, 20, 20}, false, ERR_WRONGUSAGE},
        {"arc one row high", DISTORT_ARC, {90}, true, ERR_WRONGUSAGE},
        {"arc five arguments", DISTORT_ARC, {90, 0, 20, 10, 1}, false, ERR_WRONGUSAGE},
        {"polar 3", DISTORT_POLAR, {10, 0, 5}, false, ERR_WRONGUSAGE},
        {"polar 7", DISTORT_POLAR, {10, 0, 5, 5, 0, 90, 1}, false, ERR_WRONGUSAGE},
        {"polar inner above outer", DISTORT_POLAR, {5, 6}, false, ERR_WRONGUSAGE},
        {"barrel 3", DISTORT_BARREL, {0, 0, 1}, false, ERR_WRONGUSAGE},
        {"barrel 5", DISTORT_BARREL, {0, 0, 0, 1, 2}, false, ERR_WRONGUSAGE},
        {"barrel 7", DISTORT_BARREL, {0, 0, 0, 1, 2, 3, 4}, false, ERR_WRONGUSAGE},
        {"barrel 9", DISTORT_BARREL, {0, 0, 0, 1, 0, 0, 0, 1, 2}, false, ERR_WRONGUSAGE},
        {"barrel NaN", DISTORT_BARREL, {0, NAN, 0, 1}, false, ERR_WRONGUSAGE},
        {"arc infinite", DISTORT_ARC, {INFINITY}, false, ERR_WRONGUSAGE},
        {"perspective too few", DISTORT_PERSPECTIVE, {0, 0, 1, 1, 10, 0, 11, 1}, false, ERR_WRONGUSAGE},
        {"perspective collapsed", DISTORT_PERSPECTIVE,
         {0, 0, 5, 5, 10, 0, 5, 5, 10, 8, 5, 5, 0, 8, 5, 5}, false, ERR_WRONGUSAGE},
        {"perspective far away", DISTORT_PERSPECTIVE,
         {0, 0, 0, 0, 10, 0, 1e12, 0, 10, 8, 1e12, 1e12, 0, 8, 0, 1e12}, false, ERR_MEM},
        {"unknown method", 5, {1, 2, 3, 4}, false, ERR_WRONGUSAGE},
    };
    for (const Case &c : cases) {
        Out o;
        Distortion(o, c.thin ? thin : b, nullptr, nullptr, 10, c.thin ? 1 : 8, c.method, c.args, 0);
        EXPECT_EQ(o.r, c.code) << c.what;
        EXPECT_EQ(o.b, nullptr) << c.what;
    }
    FreeBitMap(b);
    FreeBitMap(thin);
}

TEST_F(Distort, PerspectiveIdentityAddsATransparentBorder) {
    vlBitMap *b = RandomBitMap(12, 9, 3);
    Out o;
    Distortion(o, b, nullptr, nullptr, 12, 9, DISTORT_PERSPECTIVE,
        {0, 0, 0, 0, 12, 0, 12, 0, 12, 9, 12, 9, 0, 9, 0, 9}, 0);
    ASSERT_EQ(o.r, 0);
    ASSERT_EQ(o.w, 14);
    ASSERT_EQ(o.h, 11);
    ASSERT_NE(o.m, nullptr);
    EXPECT_EQ(o.a, nullptr);
    for (int y = 0; y < 11; y++)
        for (int x = 0; x < 14; x++) {
            const bool inner = x >= 1 && x <= 12 && y >= 1 && y <= 9;
            EXPECT_EQ(MaskAt(o.m, x, y), inner) << x << "," << y;
            if (inner) {
                EXPECT_EQ(*PixelAt(o.b, x, y), *PixelAt(b, x - 1, y - 1));
            }
        }
    FreeBitMap(b);
}

TEST_F(Distort, BarrelIdentityReproducesTheImage) {
    vlBitMap *b = RandomBitMap(16, 10, 4);
    for (int smooth : {0, 1}) {
        Out o;
        Distortion(o, b, nullptr, nullptr, 16, 10, DISTORT_BARREL, {0, 0, 0, 1}, smooth);
        ASSERT_EQ(o.r, 0);
        ASSERT_EQ(o.w, 16);
        ASSERT_EQ(o.h, 10);
        EXPECT_EQ(Colours(o.b, 16, 10), Colours(b, 16, 10)) << smooth;
        if (smooth) {
            ASSERT_NE(o.a, nullptr);
            EXPECT_EQ(AlphaAt(o.a, 7, 5), 255);
        } else {
            ASSERT_NE(o.m, nullptr);
            EXPECT_TRUE(MaskAt(o.m, 15, 9));
        }
    }
    // A strong barrel keeps the pixel at the centre ((w - 1) / 2, (h - 1) / 2) where it was.
    Out o;
    Distortion(o, b, nullptr, nullptr, 16, 10, DISTORT_BARREL, {0.2, 0, 0, 0.8}, 0);
    ASSERT_EQ(o.r, 0);
    EXPECT_EQ(*PixelAt(o.b, 7, 4), *PixelAt(b, 7, 4));
    EXPECT_NE(Colours(o.b, 16, 10), Colours(b, 16, 10));
    FreeBitMap(b);
}

TEST_F(Distort, ResultPlanes) {
    vlBitMap *b = RandomBitMap(10, 10, 5);
    vlMask *m = RandomMask(10, 10, 6);
    vlAlphaChannel *a = RandomAlpha(10, 10, 7);
    struct Case { bool mask, alpha; int smooth; bool wantMask; } cases[] = {
        {true, true, 0, true}, {true, true, 1, true}, {false, true, 0, false},
        {false, false, 0, true}, {false, false, 1, false}};
    for (const Case &c : cases) {
        Out o;
        Distortion(o, b, c.mask ? m : nullptr, c.alpha ? a : nullptr, 10, 10, DISTORT_ARC, {120}, c.smooth);
        ASSERT_EQ(o.r, 0);
        EXPECT_EQ(o.m != nullptr, c.wantMask);
        EXPECT_EQ(o.a != nullptr, !c.wantMask);
    }
    FreeBitMap(b);
    FreeMask(m);
    FreeAlphaChannel(a);
}

TEST_F(Distort, PolarOuterRadiusDefaults) {
    vlBitMap *b = RandomBitMap(20, 12, 8);
    Out o;
    Distortion(o, b, nullptr, nullptr, 20, 12, DISTORT_POLAR, {0, 0, 10, 6}, 0);
    ASSERT_EQ(o.r, 0);
    // Outer radius = 6 (the nearest edge): box 4..16 by 0..12.
    EXPECT_EQ(o.w, 14);
    EXPECT_EQ(o.h, 14);
    Out far;
    Distortion(far, b, nullptr, nullptr, 20, 12, DISTORT_POLAR, {-1, 0, 10, 6}, 1);
    ASSERT_EQ(far.r, 0);
    // Outer radius = the farthest corner, hypot(10, 6): box -1.66 .. 21.66, offset -3.
    EXPECT_EQ(far.w, 26);
    FreeBitMap(b);
}

TEST_F(Distort, LockFailure) {
    Out o;
    Distortion(o, nullptr, nullptr, nullptr, 4, 4, DISTORT_BARREL, {0, 0, 0, 1}, 0);
    EXPECT_EQ(o.r, ERR_LOCKBMAP);
    EXPECT_EQ(o.b, nullptr);
}

}  // namespace
