// Bitmap copies, masked copies, template draws and fills, with sources and
// targets of different row lengths, odd mask offsets and the NULL-target
// log lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/blit.h"

namespace {

// A bitmap over test-owned memory, rows padded like the allocator's.
struct Pic {
    std::vector<uint32_t> px;
    // The record points into px, so the bm of a copied Pic still refers to the words of the
    // original. A copy is good for reading through At; before it is drawn on, its pixels pointer
    // has to be set again.
    vlBitMap bm;
    Pic(int32_t w, int32_t h, int32_t format = PIXFMT_ARGB32, uint32_t seed = 0) : bm{} {
        // Leaves 1 to 4 spare pixels a row: 50 gives 52 and 61 gives 64.
        const int32_t ppr = w - w % 4 + 4;
        px.resize(size_t(ppr) * h);
        std::mt19937 rng(seed);
        for (auto &p : px) p = rng();
        bm.width = w;
        bm.height = h;
        bm.pixels = reinterpret_cast<uint8_t *>(px.data());
        bm.bytesPerRow = ppr * 4;
        bm.bytesPerPixel = 4;
        bm.pixelFormat = format;
    }
    int32_t Ppr() const { return bm.bytesPerRow / 4; }
    uint32_t At(int x, int y) const { return px[size_t(y) * Ppr() + x]; }
};

struct Mask {
    std::vector<uint8_t> data;
    vlMask m;
    Mask(int32_t w, int32_t h, uint32_t seed) : data(size_t(h) * (w / 8 + 1)), m{} {
        std::mt19937 rng(seed);
        for (auto &b : data) b = uint8_t(rng());
        m.data = data.data();
        m.width = w;
        m.height = h;
        m.bytesPerRow = w / 8 + 1;
    }
    // The leftmost pixel is the top bit: x = 9 reads byte 1 at shift 7 - 1 = 6.
    bool Get(int x, int y) const { return (data[size_t(y) * m.bytesPerRow + x / 8] >> (7 - x % 8)) & 1; }
};

struct Rect {
    int sx, sy, tx, ty, w, h;
};

// Source rectangles must fit 50 x 30 and targets 61 x 33, since At and Get check no bounds.
// Offsets such as 3 and 7 start in the middle of a mask byte, and the last two entries, with width
// 0 and height -1, must change nothing.
const Rect kRects[] = {{0, 0, 0, 0, 50, 30}, {3, 2, 5, 1, 13, 7}, {7, 9, 0, 3, 33, 11},
                       {1, 1, 17, 20, 9, 1}, {0, 0, 2, 2, 0, 5},  {0, 0, 2, 2, 5, -1}};

TEST(BltBitMap, CopiesTheRectangleWordForWord) {
    for (const Rect &r : kRects) {
        Pic src(50, 30, PIXFMT_ARGB32, 1), dst(61, 33, PIXFMT_ARGB32, 2);
        const Pic before = dst;
        EXPECT_EQ(BltBitMap(&src.bm, r.sx, r.sy, &dst.bm, r.tx, r.ty, r.w, r.h, 12345), 0);
        // Runs over the padded row length, so the spare pixels 61 to 63 have to stay untouched
        // too.
        for (int y = 0; y < 33; y++)
            for (int x = 0; x < dst.Ppr(); x++) {
                const bool in = x >= r.tx && x < r.tx + r.w && y >= r.ty && y < r.ty + r.h;
                ASSERT_EQ(dst.At(x, y), in ? src.At(x - r.tx + r.sx, y - r.ty + r.sy) : before.At(x, y));
            }
    }
}

// The mask is addressed by source position, not by target position. With the rectangle {3, 2, 5,
// 1, 13, 7}, target pixel (5, 1) depends on mask bit (3, 2), which is byte 2 * 7 + 0 = 14 at shift
// 4.
TEST(BltMask, CopiesWhereTheMaskBitAtTheSourcePositionIsSet) {
    for (const Rect &r : kRects) {
        for (uint32_t seed = 1; seed <= 4; seed++) {
            Pic src(50, 30, PIXFMT_ARGB32, seed), dst(61, 33, PIXFMT_ARGB32, seed + 100);
            Mask mask(50, 30, seed + 200);
            const Pic before = dst;
            BltMask(&src.bm, r.sx, r.sy, &dst.bm, r.tx, r.ty, r.w, r.h, &mask.m);
            for (int y = 0; y < 33; y++)
                for (int x = 0; x < dst.Ppr(); x++) {
                    const bool in = x >= r.tx && x < r.tx + r.w && y >= r.ty && y < r.ty + r.h;
                    const int mx = x - r.tx + r.sx, my = y - r.ty + r.sy;
                    // The test of in has to come first: outside the rectangle mx and my can be
                    // negative, and Get would read out of bounds.
                    const uint32_t want = in && mask.Get(mx, my) ? src.At(mx, my) : before.At(x, y);
                    ASSERT_EQ(dst.At(x, y), want) << x << "," << y << " seed " << seed;
                }
        }
    }
}

TEST(BltMask, AllClearLeavesTheTargetAllSetEqualsBltBitMap) {
    Pic src(40, 10, PIXFMT_ARGB32, 5), a(40, 10, PIXFMT_ARGB32, 6);
    Pic b = a;
    // Without this line b.bm would still draw into a.px, and the final comparison would see an
    // unchanged b.
    b.bm.pixels = reinterpret_cast<uint8_t *>(b.px.data());
    Mask clear(40, 10, 0), set(40, 10, 0);
    // Keeps the size of the vector, because the mask record holds a pointer into it that a larger
    // buffer would leave stale.
    clear.data.assign(clear.data.size(), 0);
    set.data.assign(set.data.size(), 0xFF);
    const Pic before = a;
    BltMask(&src.bm, 1, 1, &a.bm, 2, 2, 30, 7, &clear.m);
    EXPECT_EQ(a.px, before.px);
    BltMask(&src.bm, 1, 1, &a.bm, 2, 2, 30, 7, &set.m);
    BltBitMap(&src.bm, 1, 1, &b.bm, 2, 2, 30, 7, 0);
    EXPECT_EQ(a.px, b.px);
}

// The colour is converted to the layout of the target and its top byte 0xAA is dropped. The
// template supplies bits alone and, like a mask, is read at the source position.
TEST(BltTemplate, WritesTheConvertedColourWhereTheTemplateIsSet) {
    const struct { int32_t format; uint32_t pixel; } formats[] = {
        {PIXFMT_ARGB32, 0x00FF8040u}, {PIXFMT_BGRA32, 0x4080FF00u},
        {PIXFMT_RGBA32, 0xFF804000u}, {PIXFMT_ABGR32, 0x004080FFu}};
    for (const auto &f : formats) {
        for (const Rect &r : kRects) {
            Pic dst(61, 33, f.format, 9);
            Mask tmpl(50, 30, 77);
            const Pic before = dst;
            BltTemplate(&tmpl.m, r.sx, r.sy, &dst.bm, r.tx, r.ty, r.w, r.h, 0xAAFF8040u);
            for (int y = 0; y < 33; y++)
                for (int x = 0; x < dst.Ppr(); x++) {
                    const bool in = x >= r.tx && x < r.tx + r.w && y >= r.ty && y < r.ty + r.h;
                    const bool set = in && tmpl.Get(x - r.tx + r.sx, y - r.ty + r.sy);
                    ASSERT_EQ(dst.At(x, y), set ? f.pixel : before.At(x, y)) << f.format;
                }
        }
    }
}

// The widths lie on and around multiples of 4 and 16, where a fill working in groups of pixels has
// to handle a remainder. In RGBA32 the colour moves up one byte: 0x123456 is stored as 0x12345600.
TEST(RectFillBitMap, FillsWithTheConvertedColour) {
    for (int32_t width : {1, 3, 4, 15, 16, 17, 45}) {
        Pic dst(50, 8, PIXFMT_RGBA32, 3);
        const Pic before = dst;
        EXPECT_EQ(RectFillBitMap(&dst.bm, 2, 1, width, 5, 0x123456u), 0);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < dst.Ppr(); x++) {
                const bool in = x >= 2 && x < 2 + width && y >= 1 && y < 6;
                ASSERT_EQ(dst.At(x, y), in ? 0x12345600u : before.At(x, y)) << width;
            }
    }
    EXPECT_EQ(RectFillBitMap(nullptr, 0, 0, 5, 5, 0), 0);
}

// A null target prints one line for each call and still returns 0, so the return value does not
// reveal the mistake. A null source or a pixel size other than 4 bytes is skipped silently.
TEST(Blits, NullTargetLogsNullSourceOrOddPixelSizeDoesNothing) {
    Pic src(8, 8, PIXFMT_ARGB32, 1), dst(8, 8, PIXFMT_ARGB32, 2);
    Mask mask(8, 8, 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(BltBitMap(&src.bm, 0, 0, nullptr, 0, 0, 4, 4, 0), 0);
    EXPECT_EQ(BltMask(&src.bm, 0, 0, nullptr, 0, 0, 4, 4, &mask.m), 0);
    EXPECT_EQ(BltTemplate(&mask.m, 0, 0, nullptr, 0, 0, 4, 4, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR! BLTBITMAP() CALLED WITH DST=NULL!\n"
              "ERROR! BLTMASK() CALLED WITH DST=NULL!\n"
              "ERROR! BLTTEMPLATE() CALLED WITH DST=NULL!\n");
    const Pic before = dst;
    // The first capture was ended by GetCapturedStdout above; gtest allows one stdout capture at a
    // time.
    testing::internal::CaptureStdout();
    BltBitMap(nullptr, 0, 0, &dst.bm, 0, 0, 4, 4, 0);
    BltMask(nullptr, 0, 0, &dst.bm, 0, 0, 4, 4, &mask.m);
    BltTemplate(nullptr, 0, 0, &dst.bm, 0, 0, 4, 4, 0);
    // The copies are stopped by the pixel size of the source while the target still has 4; the
    // template and the fill have no source bitmap, so the target is changed for them.
    src.bm.bytesPerPixel = 2;
    BltBitMap(&src.bm, 0, 0, &dst.bm, 0, 0, 4, 4, 0);
    BltMask(&src.bm, 0, 0, &dst.bm, 0, 0, 4, 4, &mask.m);
    dst.bm.bytesPerPixel = 2;
    BltTemplate(&mask.m, 0, 0, &dst.bm, 0, 0, 4, 4, 0);
    RectFillBitMap(&dst.bm, 0, 0, 4, 4, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(dst.px, before.px);
}

// Runs the 16 pairs of layouts, including equal ones, where the fourth byte still has to be
// cleared. From format 11 to 12, 0x563412EE becomes 0x12345600.
TEST(CopyPixelRect, ConvertsBetweenTheThirtyTwoBitLayouts) {
    // The colour 0x123456 in formats 10 to 13, each with a fourth byte set.
    const uint32_t stored[4] = {0xEE123456u, 0x563412EEu, 0x123456EEu, 0xEE563412u};
    const uint32_t clean[4] = {0x00123456u, 0x56341200u, 0x12345600u, 0x00563412u};
    for (int s = 0; s < 4; s++)
        for (int d = 0; d < 4; d++) {
            uint32_t src[3] = {stored[s], stored[s], stored[s]}, dst[3] = {1, 2, 3};
            vlCopyJob job = {};
            job.src = src; job.dst = dst;
            // Two of the three words are copied, so dst[2] must keep its 3.
            job.srcX = 1; job.dstX = 0; job.width = 2; job.height = 1;
            job.srcRowLength = 3; job.dstRowLength = 3;
            job.convert = 1; job.srcFormat = 10 + s; job.dstFormat = 10 + d;
            CopyPixelRect(&job);
            EXPECT_EQ(dst[0], clean[d]);
            EXPECT_EQ(dst[1], clean[d]);
            EXPECT_EQ(dst[2], 3u);
        }
}

}  // namespace
