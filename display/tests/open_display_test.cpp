// Opening, closing, moving and resizing display windows on a virtual X
// server, read back with xwininfo and the server itself: positions of the
// position constants, default regions, letterboxing, ChangeDisplaySize and
// a window that the user resizes.
#include "display/tests/support/display_harness.h"

#include "display/display_hooks.h"
#include "imaging/bitmap.h"
#include "imaging/positions.h"

namespace {

using namespace displaytest;

// Opens real windows and compares three views of them: the fields of the vlDisplay record, the
// geometry reported by Geometry, and pixels fetched from the X server. Each test creates its
// displays with Call under ids from 2 up, opens them where a window is needed and looks the record
// up with DisplayOf. Expected positions assume a 1920 x 1080 screen. The current display is shared
// global state, so commands that take no display id, such as MoveDisplay and ChangeDisplaySize,
// act on the one opened or selected last.
class OpenDisplay : public DisplayTest {
protected:
    // The pixel of the window at (x, y), as the server holds it.
    static uint32_t WindowPixel(const vlDisplay *d, int32_t x, int32_t y) {
        // Xlib buffers requests, so drawing may not have reached the server yet. The sync sends it
        // and waits until it is done; without it the pixel read could be an old one.
        XSync(gXDisplay, False);
        XImage *image = XGetImage(gXDisplay, d->window->window, x, y, 1, 1, AllPlanes, ZPixmap);
        // A real result is masked to 24 bits below, so this value cannot be mistaken for a colour
        // and makes the comparison fail.
        if (!image) return 0xDEADBEEF;
        // Keeps the 24 colour bits; a 32 bit pixel may carry anything in its top byte.
        uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }
};

// Pairs a position constant with the coordinate it must give. The same type serves both axes, so
// in the ys table the field x holds a y coordinate.
struct vlPositionCase {
    int32_t constant;
    int32_t x;  // for a 200 x 100 display on 1920 x 1080 (y: the same constant of the other axis)
};

// Goes through five constants on each axis with an offset to either side, first when the window
// opens and then with a move to other constants of the tables.
TEST_F(OpenDisplay, PositionConstantsWithOffsetsPlaceTheWindow) {
    // Centre is (1920 - 200) / 2 = 860 and right is 1920 - 200 = 1720. The two outer constants put
    // the window just beyond the edge, at -200 and at 1920.
    const vlPositionCase xs[] = {{VL_POS_CENTER, 860}, {VL_POS_LEFT, 0}, {VL_POS_RIGHT, 1720},
                                 {VL_POS_LEFTOUT, -200}, {VL_POS_RIGHTOUT, 1920}};
    // The same sums for the height: (1080 - 100) / 2 = 490, 1080 - 100 = 980, and -100 or 1080
    // outside.
    const vlPositionCase ys[] = {{VL_POS_CENTER, 490}, {VL_POS_TOP, 0}, {VL_POS_BOTTOM, 980},
                                 {VL_POS_TOPOUT, -100}, {VL_POS_BOTTOMOUT, 1080}};
    for (int32_t i = 0; i < 5; i++) {
        // The offset is added to the constant itself, so values a little above and a little below
        // a constant must still be recognised as that constant.
        for (int32_t offset : {20, -20}) {
            SCOPED_TRACE(testing::Message() << "case " << i << " offset " << offset);
            ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"borderless", 1}, {"width", 200}, {"height", 100},
                                                             {"x", xs[i].constant + offset},
                                                             {"y", ys[i].constant + offset}})})
                          .error,
                      0);
            ASSERT_EQ(Call("OpenDisplay", {2}).error, 0);
            vlDisplay *d = DisplayOf(2);
            WindowGeometry g = Geometry(d);
            EXPECT_EQ(g.x, xs[i].x + offset);
            EXPECT_EQ(g.y, ys[i].x + offset);
            EXPECT_EQ(g.width, 200);
            EXPECT_EQ(g.height, 100);
            // MoveDisplay moves the current display by the same rules.
            ASSERT_EQ(Call("MoveDisplay", {xs[(i + 1) % 5].constant - offset, ys[(i + 2) % 5].constant}).error, 0);
            g = Geometry(d);
            // Case 0 with offset 20 moves from the centre to the left constant minus 20, so x is
            // -20, and to the bottom, so y is 980. The different steps of 1 and 2 keep the axes
            // from sharing an index.
            EXPECT_EQ(g.x, xs[(i + 1) % 5].x - offset);
            EXPECT_EQ(g.y, ys[(i + 2) % 5].x);
            // The display is no longer current when it is freed, and freeing it lets the next
            // round create id 2 again.
            gCurrentDisplay = nullptr;
            ASSERT_EQ(Call("FreeDisplay", {2}).error, 0);
        }
    }
}

// Follows two displays through opening, selecting, closing and opening again, with the refusals
// for calls made in the wrong state.
TEST_F(OpenDisplay, OpeningClosingAndSelecting) {
    ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"borderless", 1}})}).error, 0);
    ASSERT_EQ(Call("CreateDisplay", {3, Arg::Fields({{"borderless", 1}})}).error, 0);
    vlDisplay *two = DisplayOf(2), *three = DisplayOf(3);
    // With the flag set the display opens without becoming current.
    ASSERT_EQ(Call("OpenDisplay", {2, 1}).error, 0);
    EXPECT_EQ(gCurrentDisplay, nullptr);
    EXPECT_EQ(two->windowState, DISPSTATE_OPEN);
    // A display that is already open cannot be opened a second time.
    EXPECT_EQ(Call("OpenDisplay", {2}).error, ERR_WRONGUSAGE);
    // The default regions of a 640 x 480 display.
    EXPECT_EQ(two->dragRegionCount, 1);
    // The drag region is a strip across the full width, 15 high. The size region is 10 wide and
    // sits in the lower right corner: 640 - 10 = 630 and 480 - 10 = 470.
    EXPECT_EQ(two->dragRegions[0].width, 640);
    EXPECT_EQ(two->dragRegions[0].height, 15);
    EXPECT_EQ(two->sizeRegions[0].x, 630);
    EXPECT_EQ(two->sizeRegions[0].y, 470);
    EXPECT_EQ(two->sizeRegions[0].width, 10);
    ASSERT_EQ(Call("OpenDisplay", {3}).error, 0);
    EXPECT_EQ(gCurrentDisplay, three);
    // Drawing follows the current display: the output target is now its background picture.
    EXPECT_EQ(gCurrentOutputTarget, three->bgpic);
    ASSERT_EQ(Call("SelectDisplay", {2}).error, 0);
    EXPECT_EQ(gCurrentDisplay, two);
    EXPECT_EQ(Call("SelectDisplay", {9}).error, ERR_FINDDISPLAY);
    // A display with a video on it stays open.
    gDisplayHooks.IsVideoOnDisplay = [](vlDisplay *, void **) { return 1; };
    EXPECT_EQ(Call("CloseDisplay", {3}).error, ERR_VIDATTACHED);
    // The hook has to go before the next close, which would be refused as well, and it is global,
    // so it would also outlive this test.
    gDisplayHooks.IsVideoOnDisplay = nullptr;
    ASSERT_EQ(Call("CloseDisplay", {3}).error, 0);
    EXPECT_EQ(three->windowState, DISPSTATE_CLOSED);
    // The window record survives the close; its null xDisplay marks that no X window is behind it.
    EXPECT_EQ(three->window->xDisplay, nullptr);
    EXPECT_EQ(Call("CloseDisplay", {3}).error, ERR_WRONGUSAGE);
    // Opened again, the window comes back where it was.
    ASSERT_EQ(Call("OpenDisplay", {3, 1}).error, 0);
    // (1920 - 640) / 2 = 640, the centred position.
    EXPECT_EQ(Geometry(three).x, 640);
}

// X sends window sizes as 16 bit numbers, so 65535 is the limit. Creating the display still
// succeeds with 70000, as no window exists yet; the refusal comes from opening it.
TEST_F(OpenDisplay, AWindowBeyondTheSixteenBitSizesOfXIsRefused) {
    ASSERT_EQ(Call("CreateDisplay", {3, Arg::Fields({{"borderless", 1}, {"width", 70000}, {"height", 2}})}).error, 0);
    Result r = Call("OpenDisplay", {3});
    EXPECT_EQ(r.error, ERR_DISPLAYSIZE);
    EXPECT_EQ(Message(r.error), "Unable to change display size to 70000x2 !");
    EXPECT_EQ(DisplayOf(3)->windowState, DISPSTATE_CLOSED);
    // The failed opening leaves the record as if it had never been tried.
    EXPECT_EQ(DisplayOf(3)->window->xDisplay, nullptr);
}

TEST_F(OpenDisplay, AutoScalingWithLetterboxBorders) {
    ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"borderless", 1}, {"scalemode", 1}, {"scalewidth", 1024},
                                                     {"scaleheight", 600}, {"keepproportions", 1}})})
                  .error,
              0);
    vlDisplay *d = DisplayOf(2);
    EXPECT_EQ(d->width, 1024);
    EXPECT_EQ(d->height, 600);
    // The 640 x 480 picture has to fit into 1024 x 600. The height is the limit, 600 x 640 / 480 =
    // 800, which leaves (1024 - 800) / 2 = 112 columns on either side.
    EXPECT_EQ(d->scaleWidth, 800);
    EXPECT_EQ(d->scaleHeight, 600);
    EXPECT_EQ(d->letterboxLeft, 112);
    EXPECT_EQ(d->letterboxTop, 0);
    EXPECT_EQ(d->letterboxRight, 112);
    EXPECT_EQ(d->letterboxBottom, 0);
    // 800 / 640 = 1.25. The picture itself keeps its 640 columns; scaling applies to what the
    // window shows.
    EXPECT_DOUBLE_EQ(d->scaleX, 1.25);
    EXPECT_EQ(d->bgpic->width, 640);
    // The strips are cleared at the window's edges, not beside them.
    ASSERT_EQ(Call("OpenDisplay", {2}).error, 0);
    XSetForeground(gXDisplay, d->window->gc, 0xFFFFFF);
    // Paints the whole window white first, so that a strip that was not cleared, or a picture
    // column that was, shows up below.
    XFillRectangle(gXDisplay, d->window->window, d->window->gc, 0, 0, 1024, 600);
    ClearLetterboxBorders(d);
    // The checks sit on both sides of each border: columns 0 to 111 and 912 to 1023 are cleared,
    // 112 to 911 belong to the picture.
    EXPECT_EQ(WindowPixel(d, 0, 300), 0u);
    EXPECT_EQ(WindowPixel(d, 111, 300), 0u);
    EXPECT_EQ(WindowPixel(d, 112, 300), 0xFFFFFFu);
    EXPECT_EQ(WindowPixel(d, 911, 300), 0xFFFFFFu);
    EXPECT_EQ(WindowPixel(d, 912, 300), 0u);
    EXPECT_EQ(WindowPixel(d, 1023, 599), 0u);

    // Without "keepproportions" the picture fills the window.
    ASSERT_EQ(Call("CreateDisplay", {3, Arg::Fields({{"scalemode", 1}, {"scalewidth", 1024}, {"scaleheight", 600}})})
                  .error,
              0);
    d = DisplayOf(3);
    // Each axis now scales by itself: 1024 / 640 = 1.6 and 600 / 480 = 1.25, so the proportions
    // change.
    EXPECT_EQ(d->scaleWidth, 1024);
    EXPECT_DOUBLE_EQ(d->scaleX, 1.6);
    EXPECT_DOUBLE_EQ(d->scaleY, 1.25);
    EXPECT_EQ(d->letterboxLeft + d->letterboxRight + d->letterboxTop + d->letterboxBottom, 0);

    // A picture with a mask is never letterboxed; its mask at the scale
    // size shapes the window.
    vlBitMap *bitmap = AllocBitMap(640, 480);
    vlMask *mask = AllocMask(bitmap, 640, 480, 1);
    vlObjectRef ref = AutomaticBGPicRef();
    vlBGPic *p = nullptr;
    ASSERT_EQ(NewBGPicRecord(&ref, BGPICKIND_BITMAP, 640, 480, 640, nullptr, bitmap, nullptr, -1, mask, nullptr,
                             nullptr, &p),
              0);
    // The picture is handed over as a pointer to its record rather than by a number. It asks for
    // keepproportions, which the mask must override.
    ASSERT_EQ(Call("CreateDisplay", {4, Arg::Fields({{"bgpic", static_cast<void *>(p)}, {"scalemode", 1},
                                                     {"scalewidth", 1024}, {"scaleheight", 600},
                                                     {"keepproportions", 1}})})
                  .error,
              0);
    d = DisplayOf(4);
    EXPECT_EQ(d->scaleWidth, 1024);
    EXPECT_EQ(d->letterboxLeft, 0);
    ASSERT_NE(d->shapeMask, nullptr);
    EXPECT_EQ(d->shapeMask->width, 1024);
    EXPECT_EQ(d->shapeMask->height, 600);
}

// Resizes one open window again and again and checks that window, picture, canvas and margins
// agree after each call.
TEST_F(OpenDisplay, ChangeDisplaySizePlacesAndSizesTheWindow) {
    ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"borderless", 1}, {"x", 100}, {"y", 50}})}).error, 0);
    ASSERT_EQ(Call("OpenDisplay", {2}).error, 0);
    vlDisplay *d = DisplayOf(2);
    // The rows depend on their order. KEEPASPRAT takes the ratio left by the third row, 240 x 640
    // / 480 = 320, and the percentages then apply to 320 x 240, giving 160 x 60. Centring uses the
    // new size: (1920 - 160) / 2 = 880.
    struct {
        std::vector<Arg> args;
        int32_t x, y, width, height;
    } cases[] = {
        {{800, 600, Arg::Fields({{"x", 100000}})}, 100, 240, 800, 600},  // KEEPPOSITION keeps x, y is centred
        {{400, 300, Arg::Fields({{"y", 10}})}, 760, 10, 400, 300},       // an absent x is centred
        {{640, 480}, 640, 300, 640, 480},                                // no table centres both
        {{100000, 240, 1}, 800, 420, 320, 240},                          // KEEPASPRAT, smooth
        {{"50%", "25%"}, 880, 510, 160, 60},                             // percentages of the picture
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Call("ChangeDisplaySize", c.args).error, 0);
        WindowGeometry g = Geometry(d);
        EXPECT_EQ(g.x, c.x);
        EXPECT_EQ(g.y, c.y);
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        EXPECT_EQ(d->bgpic->width, c.width);
        EXPECT_EQ(d->canvas->width, c.width);
        EXPECT_EQ(d->canvas->height, c.height);
        // The margin is the last column that may be used, so it is one less than the width.
        EXPECT_EQ(d->marginRight, c.width - 1);
    }
    EXPECT_EQ(Call("ChangeDisplaySize", {0, 100}).error, ERR_BADDIMENSIONS);
    // One side has to be given: with both left to the aspect ratio there is nothing to derive a
    // size from.
    EXPECT_EQ(Call("ChangeDisplaySize", {100000, 100000}).error, ERR_WRONGUSAGE);
    // A window X cannot make is refused before anything changes.
    Result r = Call("ChangeDisplaySize", {70000, 60});
    EXPECT_EQ(r.error, ERR_DISPLAYSIZE);
    EXPECT_EQ(Message(r.error), "Unable to change display size to 70000x60 !");
    // Still the 160 of the last row, in the record and on the server, so the size is checked
    // before anything is modified.
    EXPECT_EQ(d->width, 160);
    EXPECT_EQ(Geometry(d).width, 160);
    EXPECT_EQ(Call("ChangeDisplaySize", {1}).error, ERR_MISSINGPARAMTR);
}

TEST_F(OpenDisplay, AWindowTheUserResizesGetsItsPictureScaled) {
    ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"sizeable", 1}, {"color", 0x00FF00}})}).error, 0);
    ASSERT_EQ(Call("OpenDisplay", {2}).error, 0);
    vlDisplay *d = DisplayOf(2);
    // Acts as a separate X client, so the window changes size without the display record knowing
    // about it.
    Tool({"xdotool", "windowsize", std::to_string(d->window->window), "500", "400"});
    XSync(gXDisplay, False);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(gXDisplay, d->window->window, &attributes));
    // Makes sure that the outside resize really happened; otherwise the call below would be tested
    // against the old window.
    ASSERT_EQ(attributes.width, 500);
    ASSERT_EQ(attributes.height, 400);
    // What the event pump does when the user lets go of the frame.
    ASSERT_EQ(ResizeDisplay(Machine(), d, KEEPPOSITION, KEEPPOSITION, attributes.width, attributes.height, 0, 0, 0, 0),
              0);
    EXPECT_EQ(d->width, 500);
    EXPECT_EQ(d->bgpic->width, 500);
    EXPECT_EQ(d->bgpic->height, 400);
    ASSERT_NE(d->canvas, nullptr);
    EXPECT_EQ(d->canvas->width, 500);
    // The far corner has the background colour, so the canvas was filled over the whole new size
    // and not just the old area.
    EXPECT_EQ(ReadBitMapPixel(d->canvas, 499, 399, 0), 0x00FF00u);
    // The size region follows the corner: 500 - 10 = 490.
    EXPECT_EQ(d->sizeRegions[0].x, 490);
}

}  // namespace
