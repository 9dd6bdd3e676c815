// What the windows show, read back with xwd and compared with pictures that
// ImageMagick makes: a plain backfill, an auto-scaled picture (nearest, as
// "-filter point -resize"), letterbox strips at the window's edges, and the
// picture drawn again after the window was unmapped and mapped.
#include <unistd.h>

#include <random>

#include "display/tests/support/display_harness.h"
#include "display/tests/support/ppm_files.h"

#include "imaging/bitmap.h"

namespace {

using namespace displaytest;

// Each test builds display 1, opens it, captures its window and counts the pixels that differ from
// a picture made independently. The base fixture frees displays and pictures after each test, so
// id 1 can be used again by the next one.
class WindowContent : public DisplayTest {
protected:
    // Pictures of unequal size give -1, so an empty capture cannot pass as a match against a real
    // picture. Two empty vectors would give 0; the width assertions in the tests rule out that
    // case.
    static int64_t Differences(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
        if (a.size() != b.size()) return -1;
        int64_t n = 0;
        for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
        return n;
    }
};

TEST_F(WindowContent, ABackfillColourFillsTheWindow) {
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 120}, {"height", 80},
                                                     {"color", 0x336699}})})
                  .error,
              0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    int32_t w, h, ew, eh;
    std::vector<uint32_t> shown = WindowPixels(DisplayOf(1), &w, &h);
    std::vector<uint32_t> expected = Magick({"-size", "120x80", "xc:#336699"}, &ew, &eh);
    ASSERT_EQ(w, 120);
    ASSERT_EQ(h, 80);
    EXPECT_EQ(Differences(shown, expected), 0);
}

TEST_F(WindowContent, AnAutoScaledPictureIsShownAsPointFilteredResizing) {
    const std::string picture = Temp("noise.ppm");
    // The same noise goes into the display's picture and into the PPM that ImageMagick reads.
    // Scaling 60x40 to 120x80 is exactly 2 in both directions, so every source pixel becomes a 2x2
    // block and no rounding of sample positions can make the two sides disagree.
    vlBGPic *p = NoisePicture(60, 40, picture, 24);
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"bgpic", static_cast<void *>(p)},
                                                     {"scalemode", 1}, {"scalewidth", 120}, {"scaleheight", 80}})})
                  .error,
              0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    int32_t w, h, ew, eh;
    std::vector<uint32_t> shown = WindowPixels(DisplayOf(1), &w, &h);
    std::vector<uint32_t> expected = Magick({picture, "-filter", "point", "-resize", "200%"}, &ew, &eh);
    ASSERT_EQ(w, 120);
    ASSERT_EQ(ew, 120);
    EXPECT_EQ(Differences(shown, expected), 0);

    // Unmapped and mapped again, the window gets its picture again from
    // the redraw that its exposure asks for.
    const std::string id = std::to_string(DisplayOf(1)->window->window);
    Tool({"xdotool", "windowunmap", "--sync", id});
    Tool({"xdotool", "windowmap", "--sync", id});
    // The refresh is called directly, standing in for the handling of an expose event. It has to
    // follow the synchronous map, since X discards drawing into an unmapped window.
    RefreshDisplay(Machine(), DisplayOf(1), 0);
    shown = WindowPixels(DisplayOf(1), &w, &h);
    EXPECT_EQ(Differences(shown, expected), 0);
    unlink(picture.c_str());
}

TEST_F(WindowContent, LetterboxStripsAreBlackAtTheWindowsEdges) {
    const std::string picture = Temp("noise.ppm");
    vlBGPic *p = NoisePicture(60, 40, picture, 24);
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"bgpic", static_cast<void *>(p)},
                                                     {"scalemode", 1}, {"scalewidth", 160}, {"scaleheight", 80},
                                                     {"keepproportions", 1}})})
                  .error,
              0);
    vlDisplay *d = DisplayOf(1);
    // Fitting 60x40 into 160x80 allows a factor of 2.67 across but only 2 down, so the picture
    // becomes 120x80. The remaining 160 - 120 = 40 columns split into 20 on each side.
    ASSERT_EQ(d->letterboxLeft, 20);
    ASSERT_EQ(d->letterboxRight, 20);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    int32_t w, h, ew, eh;
    std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
    // The border comes after the resize; put before it, the strips would be doubled to 40 columns
    // each.
    std::vector<uint32_t> expected = Magick(
        {picture, "-filter", "point", "-resize", "200%", "-bordercolor", "black", "-border", "20x0"}, &ew, &eh);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(ew, 160);
    EXPECT_EQ(Differences(shown, expected), 0);
    unlink(picture.c_str());
}

}  // namespace
