// Plot, Box, Line and Cls on an open display of a virtual X server: the
// window read back with xwd against the same drawing made by ImageMagick's
// -draw (anti-aliasing off); shapes and lines drawn as layers against the
// same window without layers.
#include <unistd.h>

#include "display/tests/support/display_harness.h"
#include "display/tests/support/ppm_files.h"
#include "display/bgpic/bgpic_library.h"
#include "display/layers/layers_library.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"

namespace {

using namespace displaytest;

// Drives the commands on open windows of 120 by 80 pixels, reads each window back and counts the
// pixels whose colour differs from a reference, which has to be none. The reference is either
// ImageMagick's drawing of the same shapes or a second window drawn without layers. Every display
// has its own id, but fill and form style are global, so a style set for one display still holds
// for the next within a test.
class DrawWindow : public DisplayTest {
protected:
    void SetUp() override {
        // The && stops at the first library that fails to register, and the static keeps the
        // result, so registration is tried once per process.
        static const bool registered = RegisterDrawLibrary(Machine()) == 0 &&
                                       RegisterBgpicLibrary(Machine()) == 0 &&
                                       RegisterLayersLibrary(Machine()) == 0;
        ASSERT_TRUE(registered);
        InitDrawStyle(&gDrawStyle);
    }
};

// Covers direct drawing without layers: filled boxes, a single pixel, a line, clipping at the
// window's edge and clearing.
TEST_F(DrawWindow, ShapesAndPixelsReachTheWindow) {
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 120}, {"height", 80},
                                                     {"color", 0x000000}})})
                  .error,
              0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    ASSERT_EQ(Call("SetFillStyle", {1}).error, 0);
    // Box takes a position and a size, while the reference takes inclusive corners: 10 + 30 - 1 =
    // 39 and 10 + 20 - 1 = 29.
    ASSERT_EQ(Call("Box", {10, 10, 30, 20, 0x00FF00}).error, 0);
    ASSERT_EQ(Call("Plot", {50, 50, 0xFF0000}).error, 0);
    ASSERT_EQ(Call("Line", {5, 70, 100, 70, 0x0000FF}).error, 0);
    // This box would reach x = 129, so the reference stops at 119, the last column.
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
    // The loop below indexes both pictures with one counter, so unequal sizes have to end the test
    // here.
    ASSERT_EQ(shown.size(), expected.size());
    int64_t differences = 0;
    // The top byte is no part of the colour and is masked off on both sides.
    for (size_t i = 0; i < shown.size(); i++) differences += (shown[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF);
    EXPECT_EQ(differences, 0);
    Result pixel = Call("ReadPixel", {50, 50});
    ASSERT_EQ(pixel.error, 0);
    EXPECT_EQ(pixel.results.at(0).number, 0xFF0000);

    // Cls shows the background picture again.
    ASSERT_EQ(Call("Cls", {0xFFFFFF}).error, 0);
    // The white passed to Cls must not show: the background is black, so every pixel has to be 0.
    const std::vector<uint32_t> cleared = WindowPixels(DisplayOf(1), &w, &h);
    for (uint32_t p : cleared) ASSERT_EQ(p & 0xFFFFFF, 0u);
}

// Compares layers with direct drawing first, then moves layers and compares with ImageMagick.
TEST_F(DrawWindow, ShapeLayersShowInTheWindowAsShapesDrawnWithoutLayers) {
    // The same shapes, turned, thick and smooth ones among them, on a
    // display without layers and on one with layers.
    auto draw = [&](int32_t id, int32_t layers) {
        EXPECT_EQ(Call("CreateDisplay", {id, Arg::Fields({{"borderless", 1}, {"width", 120}, {"height", 80},
                                                          {"color", 0x102030}, {"layers", layers}})})
                      .error,
                  0);
        EXPECT_EQ(Call("OpenDisplay", {id}).error, 0);
        EXPECT_EQ(Call("SetFillStyle", {1}).error, 0);
        // Starts from the normal form without effects, so that the turned box and the thick line
        // have hard edges.
        EXPECT_EQ(Call("SetFormStyle", {1}).error, 0);
        EXPECT_EQ(Call("Box", {10, 10, 30, 20, 0x00FF00, Arg::Fields({{"rotate", 30}})}).error, 0);
        EXPECT_EQ(Call("Line", {5, 70, 100, 40, 0x0000FF, Arg::Fields({{"thickness", 4}})}).error, 0);
        EXPECT_EQ(Call("SetFormStyle", {16}).error, 0);
        EXPECT_EQ(Call("Ellipse", {60, 10, 20, 10, 0xFF8000, Arg::Fields({{"rotate", 70}})}).error, 0);
        // Takes the smoothing off again; the style is global and would carry over into the boxes
        // and lines drawn after this.
        EXPECT_EQ(Call("SetFormStyle", {1}).error, 0);
    };
    draw(1, 0);
    int32_t w, h, lw, lh;
    const std::vector<uint32_t> plain = WindowPixels(DisplayOf(1), &w, &h);
    draw(2, 1);
    const std::vector<uint32_t> layered = WindowPixels(DisplayOf(2), &lw, &lh);
    // Equal widths together with the equal pixel counts checked next also mean equal heights.
    ASSERT_EQ(w, lw);
    ASSERT_EQ(plain.size(), layered.size());
    int64_t differences = 0;
    for (size_t i = 0; i < plain.size(); i++) differences += (plain[i] & 0xFFFFFF) != (layered[i] & 0xFFFFFF);
    EXPECT_EQ(differences, 0);

    // A box and a line layer moved: the window as ImageMagick draws them
    // at their new places.
    ASSERT_EQ(Call("CreateDisplay", {3, Arg::Fields({{"borderless", 1}, {"width", 120}, {"height", 80},
                                                     {"color", 0x000000}, {"layers", 1}})})
                  .error,
              0);
    ASSERT_EQ(Call("OpenDisplay", {3}).error, 0);
    // The fill style is still the 1 that draw() set, since a new display does not reset it.
    ASSERT_EQ(Call("Box", {10, 10, 30, 20, 0x00FF00}).error, 0);
    ASSERT_EQ(Call("Line", {5, 70, 100, 70, 0x0000FF}).error, 0);
    // Layers are numbered in drawing order, so 1 is the box. Moved to (50, 30) it covers 50..79 by
    // 30..49.
    ASSERT_EQ(Call("SetLayerStyle", {1, Arg::Fields({{"x", 50}, {"y", 30}})}).error, 0);
    // Only y is given, so the line keeps its x and runs from 5 to 100 in row 5.
    ASSERT_EQ(Call("SetLayerStyle", {2, Arg::Fields({{"y", 5}})}).error, 0);
    int32_t ew, eh;
    const std::vector<uint32_t> shown = WindowPixels(DisplayOf(3), &w, &h);
    const std::vector<uint32_t> expected =
        Magick({"-size", "120x80", "xc:black", "+antialias", "-fill", "#00ff00", "-draw", "rectangle 50,30 79,49",
                "-stroke", "#0000ff", "-strokewidth", "1", "-draw", "line 5,5 100,5"},
               &ew, &eh);
    ASSERT_EQ(shown.size(), expected.size());
    // The counter still belongs to the first comparison and has to start at zero again.
    differences = 0;
    for (size_t i = 0; i < shown.size(); i++) differences += (shown[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF);
    EXPECT_EQ(differences, 0);
}

// While a layer is selected, drawing goes into its picture and not onto the display, and the
// window has to show the result after EndSelect.
TEST_F(DrawWindow, SelectedShapeLayersShowWhatIsDrawnIntoThem) {
    // A box and a line layer selected and drawn into: the window as
    // ImageMagick draws the box with the smaller box inside it, and the
    // line in the colour it was filled with.
    ASSERT_EQ(Call("CreateDisplay", {4, Arg::Fields({{"borderless", 1}, {"width", 120}, {"height", 80},
                                                     {"color", 0x000000}, {"layers", 1}})})
                  .error,
              0);
    ASSERT_EQ(Call("OpenDisplay", {4}).error, 0);
    ASSERT_EQ(Call("SetFillStyle", {1}).error, 0);
    ASSERT_EQ(Call("Box", {10, 10, 30, 20, 0x00FF00}).error, 0);
    ASSERT_EQ(Call("Line", {5, 70, 100, 70, 0x0000FF}).error, 0);
    ASSERT_EQ(Call("SelectLayer", {1}).error, 0);
    // Coordinates now count from the layer's corner at (10, 10), so the red box starts at 15 and
    // ends at 15 + 10 - 1 = 24 across and 15 + 8 - 1 = 22 down.
    ASSERT_EQ(Call("Box", {5, 5, 10, 8, 0xFF0000}).error, 0);
    ASSERT_EQ(Call("EndSelect", {}).error, 0);
    ASSERT_EQ(Call("SelectLayer", {2}).error, 0);
    // The box is much larger than the line's picture, yet only the line's own pixels may turn
    // white: row 70 from x = 5 to 100, with nothing spilling around it.
    ASSERT_EQ(Call("Box", {0, 0, 200, 10, 0xFFFFFF}).error, 0);
    ASSERT_EQ(Call("EndSelect", {}).error, 0);
    int32_t w, h, ew, eh;
    const std::vector<uint32_t> shown = WindowPixels(DisplayOf(4), &w, &h);
    const std::vector<uint32_t> expected =
        Magick({"-size", "120x80", "xc:black", "+antialias", "-fill", "#00ff00", "-draw", "rectangle 10,10 39,29",
                "-fill", "#ff0000", "-draw", "rectangle 15,15 24,22", "-stroke", "#ffffff", "-strokewidth", "1",
                "-draw", "line 5,70 100,70"},
               &ew, &eh);
    ASSERT_EQ(shown.size(), expected.size());
    int64_t differences = 0;
    // One count covers both layers, so a stray pixel anywhere in the window fails the test.
    for (size_t i = 0; i < shown.size(); i++) differences += (shown[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF);
    EXPECT_EQ(differences, 0);
}

}  // namespace
