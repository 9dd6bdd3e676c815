// The operation frame and the geometric operations: clearing, region
// copies, colour-key masks, shadows, scaling with the shared tables,
// transformed sizes and images, and flips.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "base/error_codes.h"
#include "imaging/kernels/scale.h"
#include "imaging/ops/geometry.h"
#include "imaging/ops/image_frame.h"
#include "imaging/tests/support/op_images.h"
#include "platform/linux/memory.h"

namespace {

// SetUp selects the format anew for each test, which matters after
// MakeMaskFromColorIgnoresTheSpareByte has switched it. TearDown releases the shared scaling
// tables, so no test depends on tables grown by another.
class OpsGeometry : public ::testing::Test {
protected:
    void SetUp() override { UseFormat(PIXFMT_ARGB32); }
    void TearDown() override { FreeScaleTables(); }
};

TEST_F(OpsGeometry, ClearBitMapWholeOrSpareOnly) {
    vlBitMap *b = RandomBitMap(4, 3, 1);  // rows of 8 pixels: 4 spare
    // The loops below read columns 4 to 7, so the test must stop here if the rows have no such
    // spare pixels.
    ASSERT_EQ(b->bytesPerRow, 32);
    const auto before = Words(b, 4, 3);
    // With 1 just the spare pixels at the end of each row are cleared; with 0 below the whole rows
    // are.
    ClearBitMap(b, 1);
    EXPECT_EQ(Words(b, 4, 3), before);
    for (int y = 0; y < 3; y++)
        for (int x = 4; x < 8; x++) EXPECT_EQ(*PixelAt(b, x, y), 0u);
    ClearBitMap(b, 0);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(*PixelAt(b, x, y), 0u);
    ClearBitMap(nullptr, 0);  // a failing lock does nothing
    FreeBitMap(b);
}

TEST_F(OpsGeometry, CopyBitMapRegionCopiesTheGivenPlanes) {
    vlBitMap *b = RandomBitMap(20, 10, 2);
    vlMask *m = RandomMask(20, 10, 3);
    vlAlphaChannel *a = RandomAlpha(20, 10, 4);
    struct Case { bool bitmap, mask, alpha, hardware; } cases[] = {
        {true, true, true, false}, {false, true, false, false}, {true, false, false, true},
        {false, false, true, false}};
    for (const Case &c : cases) {
        // The out pointers start as values that are not null, so a null afterwards shows that the
        // function wrote it for a plane it wasn't given.
        vlBitMap *ob = reinterpret_cast<vlBitMap *>(1);
        vlMask *om = reinterpret_cast<vlMask *>(1);
        vlAlphaChannel *oa = reinterpret_cast<vlAlphaChannel *>(1);
        // Copies 9 x 5 pixels from column 3, row 2, so pixel (0, 0) of each result must equal (3,
        // 2) of its source.
        ASSERT_EQ(CopyBitMapRegion(c.bitmap ? b : nullptr, c.mask ? m : nullptr, c.alpha ? a : nullptr,
                                   3, 2, 9, 5, c.hardware, &ob, &om, &oa), 0);
        EXPECT_EQ(ob != nullptr, c.bitmap);
        EXPECT_EQ(om != nullptr, c.mask);
        EXPECT_EQ(oa != nullptr, c.alpha);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 9; x++) {
                if (ob) {
                    EXPECT_EQ(*PixelAt(ob, x, y), *PixelAt(b, x + 3, y + 2));
                }
                if (om) {
                    EXPECT_EQ(MaskAt(om, x, y), MaskAt(m, x + 3, y + 2));
                }
                if (oa) {
                    EXPECT_EQ(AlphaAt(oa, x, y), AlphaAt(a, x + 3, y + 2));
                }
            }
        if (ob) {
            EXPECT_EQ(ob->width, 9);
            FreeBitMap(ob);
        }
        if (om) FreeMask(om);
        if (oa) FreeAlphaChannel(oa);
    }
    FreeBitMap(b);
    FreeMask(m);
    FreeAlphaChannel(a);
}

TEST_F(OpsGeometry, MakeMaskFromColorIgnoresTheSpareByte) {
    for (int32_t format : {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32}) {
        UseFormat(format);
        vlBitMap *b = MakeBitMap(9, 2, [](int32_t x, int32_t) { return x % 3 == 0 ? 0x123456u : 0x654321u; });
        // Garbage in the spare byte of every pixel.
        const uint32_t spare = (format == PIXFMT_ARGB32 || format == PIXFMT_ABGR32) ? 0xAB000000u : 0xABu;
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 9; x++) *PixelAt(b, x, y) |= spare;
        vlMask *m = MakeMaskFromColor(b, 9, 2, 0x123456);
        ASSERT_NE(m, nullptr);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 9; x++) EXPECT_EQ(MaskAt(m, x, y), x % 3 != 0) << format << " " << x;
        FreeMask(m);
        FreeBitMap(b);
    }
    EXPECT_EQ(MakeMaskFromColor(nullptr, 1, 1, 0), nullptr);
}

TEST_F(OpsGeometry, MakeShadowAlphaSizesAndSilhouettes) {
    // The radius 2.7 is cut to a border of 2 on each side: 10 + 2 * 2 = 14 and 6 + 2 * 2 = 10.
    // With neither alpha nor mask the whole rectangle casts the shadow.
    vlAlphaChannel *s = MakeShadowAlpha(nullptr, nullptr, 0, 0, 10, 6, 2.7, 0.9, 200, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 14);
    EXPECT_EQ(s->height, 10);
    // Solid region: the inside stays near the level, the corners fade.
    EXPECT_GT(AlphaAt(s, 7, 5), 150);
    EXPECT_LT(AlphaAt(s, 0, 0), 40);
    FreeAlphaChannel(s);

    vlMask *m = AllocMask(nullptr, 8, 8, 1);  // empty mask: an empty shadow
    vlAlphaChannel *e = MakeShadowAlpha(nullptr, m, 0, 0, 8, 8, 1, 1, 255, 1, 0);
    ASSERT_NE(e, nullptr);
    for (int y = 0; y < e->height; y++)
        for (int x = 0; x < e->width; x++) EXPECT_EQ(AlphaAt(e, x, y), 0);
    FreeAlphaChannel(e);
    FreeMask(m);

    // Hardened: every byte that is not 0 becomes 255.
    vlAlphaChannel *src = AllocAlphaChannel(4, 4, 1);
    // One faint byte at (1, 1). The radius of 1 adds a border of one pixel, so it appears at (2,
    // 2) in the shadow, where even this low value must harden to 255.
    src->data[src->bytesPerRow + 1] = 9;
    vlAlphaChannel *h = MakeShadowAlpha(src, nullptr, 0, 0, 4, 4, 1, 0.8, 100, 1, 0);
    ASSERT_NE(h, nullptr);
    for (int y = 0; y < h->height; y++)
        for (int x = 0; x < h->width; x++) EXPECT_TRUE(AlphaAt(h, x, y) == 0 || AlphaAt(h, x, y) == 255);
    EXPECT_EQ(AlphaAt(h, 2, 2), 255);
    FreeAlphaChannel(h);
    FreeAlphaChannel(src);

    // A negative radius adds no border.
    vlAlphaChannel *n = MakeShadowAlpha(nullptr, nullptr, 1, 1, 5, 3, -4.5, 1, 90, 0, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->width, 5);
    EXPECT_EQ(n->height, 3);
    FreeAlphaChannel(n);
    // A radius whose enlarged channel cannot exist gives NULL, quickly.
    EXPECT_EQ(MakeShadowAlpha(nullptr, nullptr, 0, 0, 4, 4, 1e9, 1, 255, 0, 0), nullptr);
    EXPECT_EQ(MakeShadowAlpha(nullptr, nullptr, 0, 0, 4, 4, 1e300, 1, 255, 0, 0), nullptr);
}

TEST_F(OpsGeometry, ScaleBitMapToNothingWritesNothing) {
    vlBitMap *b = RandomBitMap(8, 8, 5);
    // Three different marker values, so that a pointer that was written, cleared or swapped shows
    // up. A target width of 0 is a success that leaves them alone.
    vlBitMap *ob = reinterpret_cast<vlBitMap *>(1);
    vlMask *om = reinterpret_cast<vlMask *>(2);
    vlAlphaChannel *oa = reinterpret_cast<vlAlphaChannel *>(3);
    EXPECT_EQ(ScaleBitMap(b, nullptr, nullptr, 0, 0, nullptr, 8, 8, 0, 10, 0, &ob, &om, &oa), 0);
    EXPECT_EQ(ob, reinterpret_cast<vlBitMap *>(1));
    EXPECT_EQ(om, reinterpret_cast<vlMask *>(2));
    EXPECT_EQ(oa, reinterpret_cast<vlAlphaChannel *>(3));
    FreeBitMap(b);
}

TEST_F(OpsGeometry, ScaleBitMapNearestDoublesEveryPlane) {
    vlBitMap *b = RandomBitMap(12, 7, 6);
    vlMask *m = RandomMask(12, 7, 7);
    vlAlphaChannel *a = RandomAlpha(12, 7, 8);
    // Both modes must deliver all three planes. Single pixels are compared for the unsmoothed mode
    // alone, where each source pixel becomes a block of 2 x 2: target (9, 7) comes from (2 + 4, 1
    // + 3) = (6, 4).
    for (int smooth : {0, 1}) {
        vlBitMap *ob = nullptr;
        vlMask *om = nullptr;
        vlAlphaChannel *oa = nullptr;
        ASSERT_EQ(ScaleBitMap(b, m, a, 2, 1, nullptr, 5, 4, 10, 8, smooth, &ob, &om, &oa), 0);
        ASSERT_NE(ob, nullptr);
        ASSERT_NE(om, nullptr);
        ASSERT_NE(oa, nullptr);
        EXPECT_EQ(ob->width, 10);
        if (!smooth)
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 10; x++) {
                    EXPECT_EQ(*PixelAt(ob, x, y), *PixelAt(b, 2 + x / 2, 1 + y / 2));
                    EXPECT_EQ(MaskAt(om, x, y), MaskAt(m, 2 + x / 2, 1 + y / 2));
                    EXPECT_EQ(AlphaAt(oa, x, y), AlphaAt(a, 2 + x / 2, 1 + y / 2));
                }
        FreeBitMap(ob);
        FreeMask(om);
        FreeAlphaChannel(oa);
    }
    // Into an existing bitmap: only the pixels, no out argument written.
    vlBitMap *target = RandomBitMap(10, 8, 9);
    vlMask *om = reinterpret_cast<vlMask *>(4);
    // Mask and alpha are passed in, but with a target bitmap given they produce no planes, so null
    // is allowed for the out arguments and the marker in om survives.
    ASSERT_EQ(ScaleBitMap(b, m, a, 2, 1, target, 5, 4, 10, 8, 0, nullptr, &om, nullptr), 0);
    EXPECT_EQ(om, reinterpret_cast<vlMask *>(4));
    EXPECT_EQ(*PixelAt(target, 9, 7), *PixelAt(b, 6, 4));
    FreeBitMap(target);
    FreeBitMap(b);
    FreeMask(m);
    FreeAlphaChannel(a);
}

TEST_F(OpsGeometry, GrowScaleTablesGrowsOnlyAndRefusesImpossibleSizes) {
    // The capacities and tables belong to the caller, which starts with 0 and null and passes the
    // same variables to each call. The function updates them together.
    int32_t xc = 0, yc = 0;
    int32_t *xa = nullptr, *xb = nullptr, *ya = nullptr, *yb = nullptr;
    ASSERT_EQ(GrowScaleTables(200, 50, &xc, &yc, &xa, &xb, &ya, &yb), 0);
    EXPECT_EQ(xc, 200);
    int32_t *first = xa;
    ASSERT_EQ(GrowScaleTables(100, 50, &xc, &yc, &xa, &xb, &ya, &yb), 0);
    EXPECT_EQ(xa, first);  // the smaller size reuses the tables
    EXPECT_EQ(xc, 200);
    // Writes the last entry of each table. The capacity is still 200 after the smaller request, so
    // index 200, the 201st entry, must exist.
    xa[200] = xb[200] = ya[50] = yb[50] = 1;  // width + 1 entries each
    // (width + 1) x 4 bytes beyond the allocator: ERR_MEM, capacity 0, no tables.
    EXPECT_EQ(GrowScaleTables(INT32_MAX, 50, &xc, &yc, &xa, &xb, &ya, &yb), ERR_MEM);
    EXPECT_EQ(xc, 0);
    EXPECT_EQ(xa, nullptr);
    EXPECT_EQ(yc, 50);
    // Capacity 0 makes the next call allocate the x tables again, so the variables stay usable
    // after a failure.
    ASSERT_EQ(GrowScaleTables(10, 10, &xc, &yc, &xa, &xb, &ya, &yb), 0);
    EXPECT_EQ(xc, 10);
    for (int32_t *t : {xa, xb, ya, yb}) FreeMemory(t);
}

TEST_F(OpsGeometry, TransformedSizes) {
    const double pi = std::acos(-1.0);
    // A point (x, y) goes to (m[0] * x + m[2] * y, m[1] * x + m[3] * y). In the second row x
    // becomes -y and y becomes x, so 100 x 50 turns into 50 x 100 with its smallest x at -50. In
    // the third row a unit square turned by 45 degrees is 1.41 wide, but rounding up after
    // subtracting 0.5 still gives 1.
    struct Case { double m[4]; int32_t w, h, ow, oh; double minX, minY; } cases[] = {
        {{1, 0, 0, 1}, 100, 50, 100, 50, 0, 0},
        {{0, 1, -1, 0}, 100, 50, 50, 100, -50, 0},
        {{std::cos(pi / 4), std::sin(pi / 4), -std::sin(pi / 4), std::cos(pi / 4)}, 1, 1, 1, 1,
         -std::sin(pi / 4), 0},
        {{2, 0, 0, 0.5}, 10, 10, 20, 5, 0, 0},
    };
    for (const Case &c : cases) {
        int32_t w = -1, h = -1;
        double mx = 9, my = 9;
        GetTransformedSize(c.m, c.w, c.h, &w, &h, &mx, &my);
        EXPECT_EQ(w, c.ow);
        EXPECT_EQ(h, c.oh);
        EXPECT_NEAR(mx, c.minX, 1e-12);
        EXPECT_NEAR(my, c.minY, 1e-12);
    }
    // A NAN width ends as 0 and a height beyond the range as INT32_MAX, so the conversion to
    // integer is defined for both. The two minimum arguments may be null.
    const double bad[4] = {NAN, 0, 0, 1e300};
    int32_t w, h;
    GetTransformedSize(bad, 10, 10, &w, &h, nullptr, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, INT32_MAX);
}

TEST_F(OpsGeometry, TransformBitMapPlanes) {
    const double pi = std::acos(-1.0);
    const double rot[4] = {std::cos(pi / 4), std::sin(pi / 4), -std::sin(pi / 4), std::cos(pi / 4)};
    const double id[4] = {1, 0, 0, 1};
    vlBitMap *b = RandomBitMap(16, 16, 10);
    vlMask *m = RandomMask(16, 16, 11);
    vlAlphaChannel *a = RandomAlpha(16, 16, 12);
    // The turned picture needs something to mark its empty corners. A source alpha makes the
    // result carry alpha, even if a mask is given too; without one a mask is made, even if the
    // source has none.
    struct Case { bool mask, alpha; bool wantMask; } cases[] = {
        {false, false, true}, {true, false, true}, {false, true, false}, {true, true, false}};
    for (const Case &c : cases) {
        vlBitMap *ob = nullptr;
        vlMask *om = nullptr;
        vlAlphaChannel *oa = nullptr;
        int32_t w = 0, h = 0;
        ASSERT_EQ(TransformBitMap(b, c.mask ? m : nullptr, c.alpha ? a : nullptr, 0, 0, 16, 16, rot, 0,
                                  &ob, &om, &oa, &w, &h), 0);
        EXPECT_EQ(om != nullptr, c.wantMask);
        EXPECT_EQ(oa != nullptr, !c.wantMask);
        EXPECT_EQ(w, 23);  // ceil(16 sqrt 2 - 0.5)
        if (om) {
            EXPECT_FALSE(MaskAt(om, 0, 0));  // the rotated corners leave the box's corners empty
            EXPECT_FALSE(MaskAt(om, w - 1, h - 1));
            // The random source mask may have a hole in the middle, so the centre is checked just
            // for the case without one.
            if (!c.mask) {
                EXPECT_TRUE(MaskAt(om, w / 2, h / 2));
            }
        }
        if (oa) {
            EXPECT_EQ(AlphaAt(oa, 0, 0), 0);
        }
        FreeBitMap(ob);
        if (om) FreeMask(om);
        if (oa) FreeAlphaChannel(oa);
    }
    // The identity copies the region exactly.
    vlBitMap *ob = nullptr;
    vlMask *om = nullptr;
    int32_t w, h;
    ASSERT_EQ(TransformBitMap(b, nullptr, nullptr, 3, 4, 7, 5, id, 0, &ob, &om, nullptr, &w, &h), 0);
    ASSERT_EQ(w, 7);
    ASSERT_EQ(h, 5);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 7; x++) {
            EXPECT_EQ(*PixelAt(ob, x, y), *PixelAt(b, x + 3, y + 4));
            // The identity leaves no empty corners, so the mask that is made must be set
            // everywhere.
            EXPECT_TRUE(MaskAt(om, x, y));
        }
    FreeBitMap(ob);
    FreeMask(om);
    FreeBitMap(b);
    FreeMask(m);
    FreeAlphaChannel(a);
}

TEST_F(OpsGeometry, FlipBitMapMirrorsAllPlanes) {
    for (int horizontal : {1, 0}) {
        vlBitMap *b = RandomBitMap(5, 3, 13);
        vlMask *m = RandomMask(5, 3, 14);
        vlAlphaChannel *a = RandomAlpha(5, 3, 15);
        // The flip works in place, so a second set from the same seeds keeps the original to
        // compare with.
        vlBitMap *b0 = RandomBitMap(5, 3, 13);
        vlMask *m0 = RandomMask(5, 3, 14);
        vlAlphaChannel *a0 = RandomAlpha(5, 3, 15);
        ASSERT_EQ(FlipBitMap(b, m, a, 5, 3, horizontal), 0);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) {
                // Of 5 columns, 0 swaps with 4 and 2 stays; of 3 rows, 0 swaps with 2.
                const int sx = horizontal ? 4 - x : x, sy = horizontal ? y : 2 - y;
                EXPECT_EQ(*PixelAt(b, x, y), *PixelAt(b0, sx, sy));
                EXPECT_EQ(MaskAt(m, x, y), MaskAt(m0, sx, sy));
                EXPECT_EQ(AlphaAt(a, x, y), AlphaAt(a0, sx, sy));
            }
        for (auto *p : {b, b0}) FreeBitMap(p);
        for (auto *p : {m, m0}) FreeMask(p);
        for (auto *p : {a, a0}) FreeAlphaChannel(p);
    }
    // Unlike the convolution, which accepts a null picture, the flip reports it as a failed lock.
    EXPECT_EQ(FlipBitMap(nullptr, nullptr, nullptr, 1, 1, 1), ERR_LOCKBMAP);
}

}  // namespace
