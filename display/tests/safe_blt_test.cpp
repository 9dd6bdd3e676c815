// The blit core: SafeBlt's clipping (to the target and to clip regions,
// with their masks), the selected planes of mask, brush and alpha outputs,
// the fallback display, and the clipping of the plane-blit entry points and
// of RefreshDisplayArea.
#include "display/tests/support/display_harness.h"

#include "display/graphics/blit_core.h"
#include "display/graphics/graphics_objects.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/draw_state.h"
#include "imaging/plane_ops.h"

namespace {

using namespace displaytest;

// Every test starts with display 1 selected but not opened, so drawing reaches its canvas until a
// test opens the window. Tests redirect output by writing the display's fields and the drawing
// globals directly, which is why TearDown has to put these back.
class SafeBltTest : public DisplayTest {
protected:
    void SetUp() override {
        ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 200}, {"height", 150}})}).error,
                  0);
        ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
        d_ = DisplayOf(1);
    }
    // A test may free the bitmap, mask or alpha channel it selected while the display still points
    // at it. The pointers are therefore dropped before the base class tears down.
    void TearDown() override {
        d_->outputKind = OUTPUT_DISPLAY;
        d_->selectedPicture = nullptr;
        d_->selectedMask = nullptr;
        d_->selectedAlpha = nullptr;
        gMaskMode = MASKVISIBLE;
        gAlphaIntensity = 128;
        DisplayTest::TearDown();
    }
    // A bitmap whose pixel (x, y) is x + 256 y.
    static vlBitMap *Numbered(int32_t w, int32_t h) {
        vlBitMap *b = AllocBitMap(w, h);
        // The value names its pixel uniquely up to a width of 256; in a wider bitmap (256, 0) and
        // (0, 1) both hold 256.
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) WriteBitMapPixel(b, x, y, uint32_t(x + 256 * y), 0);
        return b;
    }
    static vlBitMap *Filled(int32_t w, int32_t h, uint32_t colour) {
        vlBitMap *b = AllocBitMap(w, h);
        RectFillBitMap(b, 0, 0, w, h, colour);
        return b;
    }
    // The source size comes from s, so s must not be null. The target may be: its size then has to
    // come from tw and th, or falls back to the display's 200 x 150.
    void Blt(const vlBitMap *s, int32_t sx, int32_t sy, vlBitMap *t, int32_t tx, int32_t ty, int32_t w, int32_t h,
             int32_t flags = 0, const vlMask *mask = nullptr, const vlAlphaChannel *alpha = nullptr,
             const vlClipRegion *clip = nullptr, int32_t tw = -1, int32_t th = -1) {
        SafeBlt(Machine(), s, sx, sy, t, tx, ty, w, h, s->width, s->height, tw >= 0 ? tw : t ? t->width : 200,
                th >= 0 ? th : t ? t->height : 150, flags, mask, alpha, clip);
    }
    vlDisplay *d_ = nullptr;
};

TEST_F(SafeBltTest, ANegativeTargetPositionMovesTheSource) {
    vlBitMap *s = Numbered(40, 10), *t = Filled(50, 10, 0xABCDEF);
    // Ten columns fall off the left edge, so the width drops from 30 to 20 and reading starts at
    // source column 10. Target x 19 gets source column 29, and x 20 keeps its fill.
    Blt(s, 0, 0, t, -10, 0, 30, 10);
    for (int32_t x = 0; x < 20; x++) EXPECT_EQ(ReadBitMapPixel(t, x, 3, 0), uint32_t(x + 10 + 3 * 256)) << x;
    EXPECT_EQ(ReadBitMapPixel(t, 20, 3, 0), 0xABCDEFu);
    // A negative source position changes nothing.
    vlBitMap *u = Filled(50, 10, 0xABCDEF);
    // Unlike a negative target position, this is not cut to the part that exists: the sampled
    // pixel lies well inside the rectangle and still keeps its fill.
    Blt(s, -1, 0, u, 0, 0, 30, 10);
    EXPECT_EQ(ReadBitMapPixel(u, 5, 5, 0), 0xABCDEFu);
    FreeBitMap(s);
    FreeBitMap(t);
    FreeBitMap(u);
}

TEST_F(SafeBltTest, AClipRegionBoundsTheAreaAndSoDoesTheTarget) {
    vlBitMap *s = Numbered(200, 150), *t = Filled(200, 150, 0);
    vlClipRegion clip{};
    clip.x = clip.y = 100;
    clip.width = clip.height = 50;
    // The blit covers 90 to 119 and the region 100 to 149, leaving 100 to 119. The source moves
    // along with the cut, so target (100, 100) shows source (10, 10).
    Blt(s, 0, 0, t, 90, 90, 30, 30, 0, nullptr, nullptr, &clip);
    EXPECT_EQ(ReadBitMapPixel(t, 99, 105, 0), 0u);
    EXPECT_EQ(ReadBitMapPixel(t, 100, 100, 0), uint32_t(10 + 256 * 10));
    EXPECT_EQ(ReadBitMapPixel(t, 119, 119, 0), uint32_t(29 + 256 * 29));
    EXPECT_EQ(ReadBitMapPixel(t, 120, 110, 0), 0u);
    // A region made for a larger output does not reach past a smaller one.
    vlClipRegion big{};
    big.width = 640;
    big.height = 480;
    vlBitMap *wide = Numbered(640, 480), *small = Filled(320, 240, 0);
    // Source and region both allow 640 x 480, so the 320 x 240 passed as target size is what
    // bounds the write. Checking the last pixel shows the area is not cut too short either.
    SafeBlt(Machine(), wide, 0, 0, small, 0, 0, 640, 480, 640, 480, 320, 240, 0, nullptr, nullptr, &big);
    EXPECT_EQ(ReadBitMapPixel(small, 319, 239, 0), uint32_t(319 + 256 * 239) & 0xFFFFFF);
    FreeBitMap(s);
    FreeBitMap(t);
    FreeBitMap(wide);
    FreeBitMap(small);
}

TEST_F(SafeBltTest, AClipMaskLetsOnlyItsSetPixelsThrough) {
    vlBitMap *s = Filled(64, 16, 0xFF0000), *t = Filled(64, 16, 0);
    vlClipRegion clip{};
    clip.x = 8;
    clip.y = 0;
    clip.width = 32;
    clip.height = 16;
    // The loop below writes just the squares with an even x + y, so the mask must start out clear
    // for the others to block.
    clip.shape = AllocMask(nullptr, 32, 16, 1);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 32; x++)
            if ((x + y) % 2 == 0) WriteBitMapPixel(clip.shape, x, y, 0, 1);
    clip.shapeBytesPerRow = clip.shape->bytesPerRow;
    // Mask bits count from the region's corner, not the target's: target (9, 1) tests bit (1, 1),
    // which is set as 1 + 1 is even.
    Blt(s, 0, 0, t, 0, 0, 64, 16, 0, nullptr, nullptr, &clip);
    EXPECT_EQ(ReadBitMapPixel(t, 7, 0, 0), 0u);          // left of the region
    EXPECT_EQ(ReadBitMapPixel(t, 8, 0, 0), 0xFF0000u);   // clip bit (0, 0) set
    EXPECT_EQ(ReadBitMapPixel(t, 9, 0, 0), 0u);          // clip bit (1, 0) clear
    EXPECT_EQ(ReadBitMapPixel(t, 9, 1, 0), 0xFF0000u);
    EXPECT_EQ(ReadBitMapPixel(t, 40, 0, 0), 0u);         // right of the region
    FreeMask(clip.shape);
    FreeBitMap(s);
    FreeBitMap(t);
}

TEST_F(SafeBltTest, TheSelectedPlanesOfTheOutputFollowTheBlit) {
    vlBitMap *s = Filled(20, 20, 0x00FF00);
    // A mask selected as output: MASKINVISIBLE clears the bits under a
    // plain blit.
    vlMask *mask = AllocMask(nullptr, 20, 20, 0);
    // The mask starts fully set so that cleared bits stand out. The blit at 5, 5 of 4 x 4 clears
    // up to (8, 8) and leaves (9, 9) set.
    FillMaskRect(mask, 0, 0, 20, 20, MASKVISIBLE);
    d_->outputKind = OUTPUT_MASK;
    d_->selectedMask = mask;
    gMaskMode = MASKINVISIBLE;
    // With no target bitmap the blit goes to the selected mask, whose 20 x 20 size has to be
    // passed explicitly.
    Blt(s, 0, 0, nullptr, 5, 5, 4, 4, 0, nullptr, nullptr, nullptr, 20, 20);
    EXPECT_EQ(ReadBitMapPixel(mask, 5, 5, 1), 0u);
    EXPECT_EQ(ReadBitMapPixel(mask, 8, 8, 1), 0u);
    EXPECT_EQ(ReadBitMapPixel(mask, 9, 9, 1), 1u);
    // A brush with a mask: the blit into it sets the bits (a plain source
    // copies as all set).
    vlBitMap *brush = Filled(20, 20, 0);
    vlMask *brushMask = AllocMask(nullptr, 20, 20, 1);
    d_->outputKind = OUTPUT_BRUSH;
    d_->selectedPicture = brush;
    d_->selectedMask = brushMask;
    // gMaskMode is still MASKINVISIBLE from the step above, yet the bits under this blit end up
    // set: a brush's mask follows the source's transparency, not the mask mode.
    Blt(s, 0, 0, brush, 2, 2, 3, 3);
    EXPECT_EQ(ReadBitMapPixel(brushMask, 2, 2, 1), 1u);
    EXPECT_EQ(ReadBitMapPixel(brushMask, 5, 5, 1), 0u);
    EXPECT_EQ(ReadBitMapPixel(brush, 4, 4, 0), 0x00FF00u);
    // An alpha channel selected as output takes the alpha intensity, or 255.
    vlAlphaChannel *alpha = AllocAlphaChannel(20, 20, 1);
    d_->outputKind = OUTPUT_ALPHACHANNEL;
    d_->selectedPicture = nullptr;
    d_->selectedMask = nullptr;
    d_->selectedAlpha = alpha;
    gAlphaIntensity = 128;
    Blt(s, 0, 0, nullptr, 0, 0, 5, 5, 0, nullptr, nullptr, nullptr, 20, 20);
    EXPECT_EQ(alpha->data[4 * alpha->bytesPerRow + 4], 128);
    // VANILLACOPY stands in the intensity's place and makes a source without alpha write 255.
    // Column 9 lies just left of the blit at 10 and stays 0.
    gAlphaIntensity = VANILLACOPY;
    Blt(s, 0, 0, nullptr, 10, 10, 5, 5, 0, nullptr, nullptr, nullptr, 20, 20);
    EXPECT_EQ(alpha->data[12 * alpha->bytesPerRow + 12], 255);
    EXPECT_EQ(alpha->data[12 * alpha->bytesPerRow + 9], 0);
    FreeAlphaChannel(alpha);
    FreeMask(mask);
    FreeMask(brushMask);
    FreeBitMap(brush);
    FreeBitMap(s);
}

TEST_F(SafeBltTest, WithoutADisplayOnlyBitmapBlitsBorrowTheFallbackDisplay) {
    vlBitMap *s = Filled(10, 10, 0x123456), *t = Filled(10, 10, 0);
    // d_ keeps its own pointer to the display, so TearDown still works with no current display.
    gCurrentDisplay = nullptr;
    testing::internal::CaptureStdout();
    Blt(s, 0, 0, t, 0, 0, 10, 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\n");
    EXPECT_EQ(ReadBitMapPixel(t, 3, 3, 0), 0u);
    // With SAFEBLT_NOPLANES the same call succeeds, and the current display must be null again
    // afterwards.
    Blt(s, 0, 0, t, 0, 0, 10, 10, SAFEBLT_NOPLANES);
    EXPECT_EQ(ReadBitMapPixel(t, 3, 3, 0), 0x123456u);
    EXPECT_EQ(gCurrentDisplay, nullptr);
    FreeBitMap(s);
    FreeBitMap(t);
}

TEST_F(SafeBltTest, PlaneEntriesAndRefreshesCutNegativeSourcePositions) {
    // ClipBltAlphaToAlpha from -3: the first three columns have no source.
    vlAlphaChannel *src = AllocAlphaChannel(10, 4, 0), *dst = AllocAlphaChannel(10, 4, 1);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 10; x++) src->data[y * src->bytesPerRow + x] = uint8_t(10 * x + y + 1);
    // Target column 3 receives source column 0, value 1, and column 9 receives column 6, value 61
    // in row 0.
    ClipBltAlphaToAlpha(src, -3, 0, dst, 0, 0, 10, 4, 10, 4, 10, 4, 0, 0);
    EXPECT_EQ(dst->data[0], 0);
    EXPECT_EQ(dst->data[2], 0);
    EXPECT_EQ(dst->data[3], 1);
    EXPECT_EQ(dst->data[9], 61);
    // ClipBltAlphaChannel the same way: colour blended through coverage.
    vlBitMap *t = Filled(10, 4, 0);
    vlAlphaChannel *cover = AllocAlphaChannel(10, 4, 0);
    std::memset(cover->data, 255, size_t(cover->bytesPerRow) * 4);
    // Starting at source row -2 leaves target rows 0 and 1 black. Coverage of 255 gives the full
    // colour from row 2 on.
    ClipBltAlphaChannel(cover, 0, -2, t, 0, 0, 10, 4, 10, 4, 10, 4, 0xFFFFFF, 1, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(ReadBitMapPixel(t, 5, 1, 0), 0u);
    EXPECT_EQ(ReadBitMapPixel(t, 5, 2, 0), 0xFFFFFFu);
    // RefreshDisplayArea from a negative canvas position shows the rest.
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    RectFillBitMap(d_->canvas, 0, 0, 200, 150, 0x0000FF);
    // Cutting 5 from each side's start leaves 25 x 25 pixels at 25, 25, so blue runs from 25 to 49
    // and both neighbours on the diagonal stay black.
    RefreshDisplayArea(Machine(), -5, -5, d_, 20, 20, 30, 30);
    XSync(gXDisplay, False);
    // This reads the window rather than the canvas, which is blue all over and would not show the
    // clipping. XGetImage needs the window to be mapped, hence OpenDisplay above.
    XImage *image = XGetImage(gXDisplay, d_->window->window, 0, 0, 200, 150, AllPlanes, ZPixmap);
    EXPECT_EQ(XGetPixel(image, 24, 24) & 0xFFFFFF, 0u);
    EXPECT_EQ(XGetPixel(image, 25, 25) & 0xFFFFFF, 0xFFu);
    EXPECT_EQ(XGetPixel(image, 49, 49) & 0xFFFFFF, 0xFFu);
    EXPECT_EQ(XGetPixel(image, 50, 50) & 0xFFFFFF, 0u);
    XDestroyImage(image);
    FreeAlphaChannel(src);
    FreeAlphaChannel(dst);
    FreeAlphaChannel(cover);
    FreeBitMap(t);
}

}  // namespace
