// Background pictures in windows of a virtual X server, read back with xwd
// and xwininfo: DisplayBGPic resizes the window to the picture and shows
// it, a shown picture freed by the script stays on screen, and a position
// table with x alone keeps y when the size stays.
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/tests/support/display_harness.h"

namespace {

using namespace displaytest;

class BgpicWindows : public DisplayTest {
protected:
    void TearDown() override {
        FreeAllBrushes(Machine());
        DisplayTest::TearDown();
    }
};

std::vector<uint32_t> PicturePixels(int32_t id) {
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) {
        if (p->header.id != id || p->header.handle || p->freedButShown) continue;
        std::vector<uint32_t> v;
        for (int32_t y = 0; y < p->height; y++)
            for (int32_t x = 0; x < p->width; x++) v.push_back(ReadBitMapPixel(p->scaledBitMap, x, y, 0));
        return v;
    }
    return {};
}

}  // namespace

TEST_F(BgpicWindows, DisplayBGPicResizesAndShows) {
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 120}, {"height", 80}})}).error, 0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    vlDisplay *d = DisplayOf(1);
    ASSERT_EQ(Call("CreateGradientBGPic", {2, 2, 0xFF0000, 0x0000FF, 90, 60, 30}).error, 0);
    const std::vector<uint32_t> picture = PicturePixels(2);
    ASSERT_EQ(Call("DisplayBGPic", {2}).error, 0);
    const WindowGeometry g = Geometry(d);
    EXPECT_EQ(g.width, 90);
    EXPECT_EQ(g.height, 60);
    int32_t w = 0, h = 0;
    EXPECT_EQ(WindowPixels(d, &w, &h), picture);
    EXPECT_EQ(w, 90);
    // Freed while shown: the window stays as it is.
    ASSERT_EQ(Call("FreeBGPic", {2}).error, 0);
    EXPECT_EQ(WindowPixels(d, &w, &h), picture);
    // x alone: y stays where it is while the size stays.
    ASSERT_EQ(Call("CreateBGPic", {3, 90, 60, 0x00FF00}).error, 0);
    const WindowGeometry before = Geometry(d);
    ASSERT_EQ(Call("DisplayBGPic", {3, Arg::Fields({{"x", 10}})}).error, 0);
    const WindowGeometry after = Geometry(d);
    EXPECT_EQ(after.x, 10);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(WindowPixels(d, &w, &h), std::vector<uint32_t>(90 * 60, 0x00FF00u));
    EXPECT_EQ(CountBGPics(), 2);  // display 1's own picture and 3; 2 was purged
}
