// Brushes in windows of a virtual X server, read back with xwd: a brush
// displayed on an open display, the double buffer that shows nothing before
// Flip and everything after it, and GrabDesktop of a root window coloured
// with xsetroot.
#include <unistd.h>

#include "display/brush/brush_record.h"
#include "display/tests/support/display_harness.h"
#include "display/tests/support/ppm_files.h"

namespace {

using namespace displaytest;

class BrushWindows : public DisplayTest {
protected:
    void TearDown() override {
        FreeAllBrushes(Machine());
        DisplayTest::TearDown();
    }
    vlDisplay *OpenBlackDisplay() {
        EXPECT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 120}, {"height", 80}})}).error,
                  0);
        EXPECT_EQ(Call("OpenDisplay", {1}).error, 0);
        EXPECT_EQ(Call("SelectDisplay", {1}).error, 0);
        return DisplayOf(1);
    }
};

// The colour expected at (x, y): the rectangle's inside or the background.
uint32_t Expected(int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw, int32_t rh, uint32_t inside) {
    return x >= rx && x < rx + rw && y >= ry && y < ry + rh ? inside : 0;
}

}  // namespace

TEST_F(BrushWindows, ADisplayedBrushReachesTheWindow) {
    vlDisplay *d = OpenBlackDisplay();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("CreateBrush", {1, 20, 10, 0xFF0000}).error, 0);
    ASSERT_EQ(Call("DisplayBrush", {1, 30, 40}).error, 0);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
    ASSERT_EQ(w, 120);
    ASSERT_EQ(h, 80);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            ASSERT_EQ(shown[y * w + x], Expected(x, y, 30, 40, 20, 10, 0xFF0000)) << x << "," << y;
}

TEST_F(BrushWindows, TheDoubleBufferShowsAtFlip) {
    vlDisplay *d = OpenBlackDisplay();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("CreateBrush", {1, 16, 16, 0x00FF00}).error, 0);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> before = WindowPixels(d, &w, &h);
    ASSERT_EQ(Call("BeginDoubleBuffer", {}).error, 0);
    ASSERT_EQ(Call("DisplayBrush", {1, 50, 20}).error, 0);
    EXPECT_EQ(WindowPixels(d, &w, &h), before);
    ASSERT_EQ(Call("Flip", {0}).error, 0);
    const std::vector<uint32_t> after = WindowPixels(d, &w, &h);
    ASSERT_EQ(after.size(), size_t(120 * 80));
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            ASSERT_EQ(after[y * w + x], Expected(x, y, 50, 20, 16, 16, 0x00FF00)) << x << "," << y;
    // The next frame: drawn, not shown until the next flip.
    ASSERT_EQ(Call("DisplayBrush", {1, 0, 0}).error, 0);
    EXPECT_EQ(WindowPixels(d, &w, &h), after);
    ASSERT_EQ(Call("EndDoubleBuffer", {}).error, 0);
    EXPECT_EQ(WindowPixels(d, &w, &h), after);  // the window keeps the last flipped frame
}

TEST_F(BrushWindows, GrabDesktopReadsTheScreen) {
    Tool({"xsetroot", "-solid", "#123456"});
    ASSERT_EQ(Call("GrabDesktop", {2, Arg::Fields({{"x", 100}, {"y", 100}, {"width", 8}, {"height", 4}})}).error, 0);
    const Result pixel = Call("ReadBrushPixel", {2, 7, 3});
    ASSERT_EQ(pixel.error, 0);
    EXPECT_EQ(pixel.results[0].number, 0x123456);
    const Result whole = Call("GrabDesktop", {Arg()});
    ASSERT_EQ(whole.error, 0);
    vlObjectRef ref{0, whole.results[0].pointer};
    vlBitMap *bitmap = nullptr;
    int32_t width = 0, height = 0;
    ASSERT_EQ(GetBrushBitMaps(nullptr, &ref, &bitmap, nullptr, nullptr, &width, &height), 1);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(Call("GrabDesktop", {3, Arg::Fields({{"x", -1}})}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GrabDesktop", {3, Arg::Fields({{"x", 1920}})}).error, ERR_WRONGUSAGE);
}
