// Flip on a display without a window, with a spy on BltToWindow (the
// program is linked with the window blit wrapped): what was drawn since the
// last flip, and only that, is copied to the window buffer and put out.
#include <gtest/gtest.h>

#include <vector>

#include "display/tests/support/brush_harness.h"
#include "imaging/blit.h"

using namespace brushtest;

namespace {

struct vlPut {
    const vlBitMap *bitmap;
    int32_t x, y, width, height;
};
std::vector<vlPut> gPuts;

}  // namespace

extern "C" void __real__Z11BltToWindowPK8vlBitMapiiP9vlDisplayiiiii(const vlBitMap *, int32_t, int32_t, vlDisplay *,
                                                                    int32_t, int32_t, int32_t, int32_t, int32_t);
extern "C" void __wrap__Z11BltToWindowPK8vlBitMapiiP9vlDisplayiiiii(const vlBitMap *bitmap, int32_t sx, int32_t sy,
                                                                    vlDisplay *display, int32_t tx, int32_t ty,
                                                                    int32_t width, int32_t height, int32_t flags) {
    gPuts.push_back({bitmap, tx, ty, width, height});
    __real__Z11BltToWindowPK8vlBitMapiiP9vlDisplayiiiii(bitmap, sx, sy, display, tx, ty, width, height, flags);
}

namespace {

class Flip : public BrushTest {};

int32_t FlipNow() {
    gPuts.clear();
    return Error("Flip", {0});
}

}  // namespace

TEST_F(Flip, ShowsWhatWasDrawnSinceTheLastFlip) {
    OffscreenDisplay screen(100, 80);
    vlDisplay *d = screen.display;
    ASSERT_EQ(Error("CreateBrush", {1, 10, 10, 0xFF0000}), 0);
    ASSERT_EQ(Error("CreateBrush", {2, 100, 80, 0x00FF00}), 0);
    ASSERT_EQ(Error("BeginDoubleBuffer", {}), 0);
    // Nothing drawn: nothing copied or shown.
    ASSERT_EQ(FlipNow(), 0);
    EXPECT_TRUE(gPuts.empty());
    // One brush: its rectangle, in the draw buffer only until the flip.
    ASSERT_EQ(Error("DisplayBrush", {1, 20, 30}), 0);
    EXPECT_EQ(ReadBitMapPixel(d->backBuffer, 25, 35, 0), 0xFF0000u);
    EXPECT_EQ(ReadBitMapPixel(d->frontBuffer, 25, 35, 0), 0u);
    ASSERT_EQ(FlipNow(), 0);
    ASSERT_EQ(gPuts.size(), 1u);
    EXPECT_EQ(gPuts[0].bitmap, d->frontBuffer);
    EXPECT_EQ(gPuts[0].x, 20);
    EXPECT_EQ(gPuts[0].y, 30);
    EXPECT_EQ(gPuts[0].width, 10);
    EXPECT_EQ(gPuts[0].height, 10);
    EXPECT_EQ(ReadBitMapPixel(d->frontBuffer, 25, 35, 0), 0xFF0000u);
    EXPECT_EQ(d->pendingRects.count, 0);
    // Partly outside: clipped; wholly outside: skipped.
    ASSERT_EQ(Error("DisplayBrush", {1, -4, 75}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 200, 10}), 0);
    ASSERT_EQ(FlipNow(), 0);
    ASSERT_EQ(gPuts.size(), 1u);
    EXPECT_EQ(gPuts[0].x, 0);
    EXPECT_EQ(gPuts[0].y, 75);
    EXPECT_EQ(gPuts[0].width, 6);
    EXPECT_EQ(gPuts[0].height, 5);
    // A picture over the whole display marks the frame full: one put of it all.
    ASSERT_EQ(Error("DisplayBrush", {2, 0, 0}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 5, 5}), 0);
    ASSERT_EQ(FlipNow(), 0);
    ASSERT_EQ(gPuts.size(), 1u);
    EXPECT_EQ(gPuts[0].width, 100);
    EXPECT_EQ(gPuts[0].height, 80);
    EXPECT_EQ(ReadBitMapPixel(d->frontBuffer, 99, 79, 0), 0x00FF00u);
    EXPECT_EQ(ReadBitMapPixel(d->frontBuffer, 6, 6, 0), 0xFF0000u);
    ASSERT_EQ(Error("EndDoubleBuffer", {}), 0);
    EXPECT_EQ(Error("Flip", {}), ERR_NODOUBLEBUFFER);
    EXPECT_EQ(Error("EndDoubleBuffer", {}), ERR_NODOUBLEBUFFER);
}
