// The redraw of a picture's rectangle (without the layer engine: the
// background) and the rectangle lists that wait for the window.
#include "display/tests/support/display_harness.h"

#include "display/layers/redraw.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "platform/linux/memory.h"

namespace {

using namespace displaytest;

class RedrawTest : public DisplayTest {};

TEST_F(RedrawTest, TheBackgroundIsComposedIntoTheTarget) {
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"width", 40}, {"height", 30}, {"color", 0x00AA00}})}).error, 0);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    vlDisplay *d = DisplayOf(1);
    vlBitMap *target = AllocBitMap(40, 30);
    RectFillBitMap(target, 0, 0, 40, 30, 0);
    // Drawing goes to the canvas: the redraw takes it from there.
    RectFillBitMap(d->canvas, 10, 10, 5, 5, 0xFF0000);
    Redraw(Machine(), d, d->bgpic, target, 8, 8, 100, 100, 0);
    EXPECT_EQ(ReadBitMapPixel(target, 7, 7, 0), 0u);
    EXPECT_EQ(ReadBitMapPixel(target, 8, 8, 0), 0x00AA00u);
    EXPECT_EQ(ReadBitMapPixel(target, 12, 12, 0), 0xFF0000u);
    EXPECT_EQ(ReadBitMapPixel(target, 39, 29, 0), 0x00AA00u);
    // The picture's current bitmap with flag 8, without the canvas's drawing.
    Redraw(Machine(), d, d->bgpic, target, 0, 0, 40, 30, REDRAW_CURRENT);
    EXPECT_EQ(ReadBitMapPixel(target, 12, 12, 0), 0x00AA00u);
    // Empty, negative or targetless rectangles draw nothing and say so.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RectFillBitMap(target, 0, 0, 40, 30, 0);
    Redraw(Machine(), d, d->bgpic, target, 0, 0, 0, 10, 0);
    Redraw(Machine(), d, d->bgpic, target, -1, 0, 10, 10, 0);
    Redraw(Machine(), d, d->bgpic, nullptr, 0, 0, 10, 10, 0);
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("ERROR! REDRAW CALLED WITH WIDTH/HEIGHT <= 0\n"), std::string::npos);
    EXPECT_NE(said.find("ERROR! REDRAW CALLED WITH NEGATIVE X/Y COORDINATES\n"), std::string::npos);
    EXPECT_NE(said.find("ERROR! REDRAW CALLED WITHOUT DSTBM\n"), std::string::npos);
    EXPECT_EQ(ReadBitMapPixel(target, 5, 5, 0), 0u);
    FreeBitMap(target);
}

TEST_F(RedrawTest, RectangleLists) {
    vlRectVector v{};
    RectVectorPush(&v, 0, 0, 10, 10, 0);
    EXPECT_EQ(v.count, 0);  // a list at capacity takes nothing without growing
    RectVectorPush(&v, 0, 0, 10, 10, 1);
    RectVectorPush(&v, 10, 0, 11, 10, 1);
    RectVectorPush(&v, 40, 0, 10, 10, 1);
    ASSERT_EQ(v.count, 3);
    EXPECT_EQ(v.capacity, 1024);
    EXPECT_EQ(v.items[1].x2, 20);
    MergeRects(&v);
    // Touching rectangles merge; one empty column keeps them apart.
    EXPECT_EQ(v.items[0].x1, 0);
    EXPECT_EQ(v.items[0].x2, 20);
    EXPECT_EQ(v.items[1].x1, VL_RECT_MERGED);
    EXPECT_EQ(v.items[2].x1, 40);
    vlRectVector w{};
    RectVectorPush(&w, 0, 0, 10, 10, 1);
    RectVectorPush(&w, 11, 0, 10, 10, 1);
    MergeRects(&w);
    EXPECT_EQ(w.items[0].x2, 9);
    EXPECT_EQ(w.items[1].x1, 11);
    FreeMemory(v.items);
    FreeMemory(w.items);

    // A display's pending list never grows; a rectangle over the whole
    // output makes it full, and a full list takes nothing more.
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"width", 40}, {"height", 30}})}).error, 0);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    vlDisplay *d = DisplayOf(1);
    AddDirtyRect(1, 1, 5, 5);
    EXPECT_EQ(d->pendingRects.count, 0);  // capacity 0: already full
    d->pendingRects.items = static_cast<vlRect *>(AllocMemory(sizeof(vlRect) * 4, 0));
    d->pendingRects.capacity = 4;
    AddDirtyRect(1, 1, 5, 5);
    ASSERT_EQ(d->pendingRects.count, 1);
    EXPECT_EQ(d->pendingRects.items[0].y2, 5);
    AddDirtyRect(0, -2, 40, 40);
    EXPECT_EQ(d->pendingRects.count, 4);
    AddDirtyRect(3, 3, 2, 2);
    EXPECT_EQ(d->pendingRects.count, 4);
}

}  // namespace
