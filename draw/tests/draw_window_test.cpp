// Plot, Box, Line and Cls on an open display of a virtual X server: the
// window read back with xwd against the same drawing made by ImageMagick's
// -draw (anti-aliasing off).
#include <unistd.h>

#include "display/tests/support/display_harness.h"
#include "display/tests/support/ppm_files.h"
#include "draw/draw_library.h"

namespace {

using namespace displaytest;

class DrawWindow : public DisplayTest {
protected:
    void SetUp() override {
        static const int32_t registered = RegisterDrawLibrary(Machine());
        ASSERT_EQ(registered, 0);
    }
};

TEST_F(DrawWindow, ShapesAndPixelsReachTheWindow) {
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 120}, {"height", 80},
                                                     {"color", 0x000000}})})
                  .error,
              0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    ASSERT_EQ(Call("SetFillStyle", {1}).error, 0);
    ASSERT_EQ(Call("Box", {10, 10, 30, 20, 0x00FF00}).error, 0);
    ASSERT_EQ(Call("Plot", {50, 50, 0xFF0000}).error, 0);
    ASSERT_EQ(Call("Line", {5, 70, 100, 70, 0x0000FF}).error, 0);
    ASSERT_EQ(Call("Box", {90, 5, 40, 20, 0xFFFF00}).error, 0);  // clipped at the right
    int32_t w, h, ew, eh;
    const std::vector<uint32_t> shown = WindowPixels(DisplayOf(1), &w, &h);
    const std::vector<uint32_t> expected =
        Magick({"-size", "120x80", "xc:black", "+antialias", "-fill", "#00ff00", "-draw", "rectangle 10,10 39,29",
                "-fill", "#ffff00", "-draw", "rectangle 90,5 119,24", "-fill", "#ff0000", "-draw", "point 50,50",
                "-stroke", "#0000ff", "-strokewidth", "1", "-draw", "line 5,70 100,70"},
               &ew, &eh);
    ASSERT_EQ(w, 120);
    ASSERT_EQ(ew, 120);
    ASSERT_EQ(shown.size(), expected.size());
    int64_t differences = 0;
    for (size_t i = 0; i < shown.size(); i++) differences += (shown[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF);
    EXPECT_EQ(differences, 0);
    Result pixel = Call("ReadPixel", {50, 50});
    ASSERT_EQ(pixel.error, 0);
    EXPECT_EQ(pixel.results.at(0).number, 0xFF0000);

    // Cls shows the background picture again.
    ASSERT_EQ(Call("Cls", {0xFFFFFF}).error, 0);
    const std::vector<uint32_t> cleared = WindowPixels(DisplayOf(1), &w, &h);
    for (uint32_t p : cleared) ASSERT_EQ(p & 0xFFFFFF, 0u);
}

}  // namespace
