// What reaches the screen: window shapes from masks and alpha channels, and
// bitmaps put into windows plainly, scaled and premultiplied. Pixels are
// read back with xwd and compared by ImageMagick with pictures it made.
#include <chrono>
#include <cstdlib>
#include <random>

#include "display/display_hooks.h"
#include "display/x11/tests/support/window_fixture.h"
#include "platform/linux/tests/file_test_support.h"

namespace {

// Draws through the window code on an X server private to the test and checks what comes out,
// mostly against pictures ImageMagick makes from the same input. The usual path is Picture to PNG
// bytes, FromPng to a bitmap, PutBitMapToWindow onto the window, then xwd, Crop and
// DifferingPixels, where 0 means an exact match. Other tests read single pixels, the premultiplied
// buffer or a clip region directly. The server must be started before a display is opened. The
// base class closes and frees the displays afterwards, while bitmaps, masks and alpha channels are
// freed by the test that made them.
class WindowPixels : public WindowTest {
protected:
    // DifferingPixels writes a.png and b.png under dir_; with an empty path they would land in the
    // root directory, so the test stops here.
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    // RunCapture ignores the exit status, so a failed conversion shows up only as missing or
    // broken bytes in a later check.
    std::string Magick(const std::vector<std::string> &args, const std::string &input = "") {
        std::vector<std::string> all{"/usr/bin/convert"};
        all.insert(all.end(), args.begin(), args.end());
        return RunCapture(all, server_.Name(), input);
    }
    // A picture ImageMagick draws, as PNG bytes.
    std::string Picture(int w, int h) {
        // The gradient alone changes only from row to row. The swirl makes columns differ too, so
        // a sideways shift is also noticed.
        return Magick({"-size", std::to_string(w) + "x" + std::to_string(h), "gradient:#ff2000-#0040ff", "-swirl",
                       "90", "-depth", "8", "png:-"});
    }
    std::string Crop(const std::string &png, int w, int h, int x, int y) {
        // +repage drops the offset that -crop leaves in the picture; without it the result would
        // still carry its old canvas position into the comparison.
        return Magick({"png:-", "-crop", std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                                             std::to_string(y),
                       "+repage", "png:-"},
                      png);
    }
    // BitMapFromPpm accepts only a maxval of 255, which -depth 8 ensures. The result is NULL when
    // the conversion gave no such picture, and the caller frees it.
    vlBitMap *FromPng(const std::string &png) { return BitMapFromPpm(Magick({"png:-", "-depth", "8", "ppm:-"}, png)); }
    vlTestDir scratch_;
    // Must stay declared after scratch_: members are initialised in declaration order, and this
    // one reads scratch_.
    const std::string dir_ = scratch_.path();
};

// Builds a mask with one bit per pixel, the highest bit leftmost: x = 10 sets 0x80 >> 2 = 0x20 in
// byte 1 of its row. Bits are only ever set, so the mask has to start out clear. The predicate is
// a plain function pointer, so a lambda given here cannot capture. The caller frees the mask.
vlMask *MaskFromRows(int w, int h, bool (*visible)(int x, int y)) {
    vlMask *m = AllocMask(nullptr, w, h, 1);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (visible(x, y)) m->data[y * m->bytesPerRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return m;
}

TEST(ShapeRectangles, RunsOfEqualColumnsMergeDownTheRows) {
    // Rows 3 and 4 show columns 2-5, row 5 columns 2-7, row 6 two runs.
    vlMask *mask = MaskFromRows(16, 8, [](int x, int y) {
        return (y == 3 || y == 4) ? (x >= 2 && x <= 5) : y == 5 ? (x >= 2 && x <= 7) : y == 6 ? (x == 0 || x == 15) : false;
    });
    XRectangle *rects = nullptr;
    ASSERT_EQ(BuildShapeRectangles(mask, nullptr, 16, 8, &rects), 4);
    // Rows 3 and 4 have the same run and become one rectangle of height 2; row 5 is wider and
    // starts a new one. The order counts, as the check goes by index: by x first, then by y, which
    // puts the left pixel of row 6 ahead of row 3.
    struct {
        short x, y;
        unsigned short w, h;
    } expected[] = {{0, 6, 1, 1}, {2, 3, 4, 2}, {2, 5, 6, 1}, {15, 6, 1, 1}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rects[i].x, expected[i].x) << i;
        EXPECT_EQ(rects[i].y, expected[i].y) << i;
        EXPECT_EQ(rects[i].width, expected[i].w) << i;
        EXPECT_EQ(rects[i].height, expected[i].h) << i;
    }
    FreeMemory(rects);
    FreeMask(mask);
    // An alpha channel: every non-zero byte is visible.
    vlAlphaChannel *alpha = AllocAlphaChannel(4, 3, 1);
    alpha->data[0 * alpha->bytesPerRow + 1] = 1;
    alpha->data[1 * alpha->bytesPerRow + 1] = 255;
    alpha->data[2 * alpha->bytesPerRow + 3] = 7;
    // Column 1 is one rectangle over rows 0 and 1 although its values are 1 and 255: only zero or
    // non-zero matters. Column 3 of row 2 is the second.
    ASSERT_EQ(BuildShapeRectangles(nullptr, alpha, 4, 3, &rects), 2);
    EXPECT_EQ(rects[0].x, 1);
    EXPECT_EQ(rects[0].height, 2);
    EXPECT_EQ(rects[1].x, 3);
    FreeMemory(rects);
    // Nothing visible: no rectangle.
    memset(alpha->data, 0, static_cast<size_t>(alpha->bytesPerRow) * 3);
    EXPECT_EQ(BuildShapeRectangles(nullptr, alpha, 4, 3, &rects), 0);
    // rects still held the pointer freed above, so this also shows that the call clears it when
    // there is nothing to return.
    EXPECT_EQ(rects, nullptr);
    FreeAlphaChannel(alpha);
}

TEST_F(WindowPixels, AShapedWindowShowsThePictureOnlyThroughItsMask) {
    StartX();
    // A white window beneath.
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(gXDisplay, gXScreen);
    attributes.override_redirect = True;
    Window white = XCreateWindow(gXDisplay, gRootWindow, 0, 0, 200, 150, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    // Created before the display's window, so it lies below it. Its white shows wherever the mask
    // hides the picture, matching the white canvas of the expected image.
    XMapWindow(gXDisplay, white);
    const int w = 64, h = 48;
    // A checkerboard of 8 by 6 cells plus the diagonal. The diagonal adds lone pixels within
    // hidden cells, such as (6, 6), so the shape does not consist of whole mask bytes only.
    auto visible = [](int x, int y) { return ((x / 8 + y / 6) % 2 == 0) || x == y; };
    vlMask *mask = MaskFromRows(w, h, visible);
    vlDisplay *d = MakeDisplay(w, h, DISPF_BORDERLESS, 20, 30);
    ASSERT_EQ(Open(d, mask), 0);
    EXPECT_NE(d->window->shapeRegion, 0u);
    std::string picture = Picture(w, h);
    vlBitMap *bitmap = FromPng(picture);
    ASSERT_NE(bitmap, nullptr);
    PutBitMapToWindow(bitmap, 0, 0, d, 0, 0, w, h, 0, 0, 0);
    // The mask as a picture: white where visible.
    std::string pgm = "P5 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pgm += visible(x, y) ? '\xff' : '\0';
    ASSERT_TRUE(WriteFileBytes(dir_ + "/mask.pgm", pgm));
    ASSERT_TRUE(WriteFileBytes(dir_ + "/picture.png", picture));
    // With three images, -composite takes the canvas, the picture laid over it and the mask that
    // says where it shows.
    std::string expected = Magick({"-size", "64x48", "xc:white", dir_ + "/picture.png", dir_ + "/mask.pgm",
                                   "-composite", "png:-"});
    // Taken from the root window because the white part belongs to another window. The display is
    // borderless and no window manager runs, so its pixels start right at 20, 30.
    std::string shown = Crop(RootPng(), w, h, 20, 30);
    EXPECT_EQ(DifferingPixels(dir_, shown, expected), 0);
    FreeBitMap(bitmap);
    FreeMask(mask);
}

TEST_F(WindowPixels, ShapesNeedXFixesAndAlphaWindowsAnArgbVisual) {
    // The second entry is libXfixes in SonamesWithoutGtk; NULL there runs the platform without it.
    static const char *const noXfixes[VL_LIB_COUNT] = {nullptr, nullptr, "libXcursor.so.1", nullptr,
                                                        nullptr, nullptr, nullptr,           nullptr};
    // The server's 32-bit ARGB visual comes with the Composite extension, so turning that off
    // leaves none to find.
    StartX("640x480x24", false, {"-extension", "Composite"}, noXfixes);
    vlMask *mask = AllocMask(nullptr, 32, 32, 1);
    vlDisplay *d = MakeDisplay(32, 32);
    EXPECT_EQ(Open(d, mask), ERR_XFIXES);
    // A failed open leaves no window and no connection in the record, which is why the same
    // display can be tried again below.
    EXPECT_EQ(d->window->window, 0u);
    EXPECT_EQ(d->window->xDisplay, nullptr);
    vlAlphaChannel *alpha = AllocAlphaChannel(32, 32, 1);
    EXPECT_EQ(Open(d, nullptr, alpha), ERR_NOARGBVISUAL);
    EXPECT_EQ(d->window->window, 0u);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
}

TEST_F(WindowPixels, BlitsPlainAndScaled) {
    StartX();
    vlDisplay *d = MakeDisplay(120, 90);
    ASSERT_EQ(Open(d), 0);
    FillWindowRect(d, 0, 0, 120, 90, 0x000000);
    std::string picture = Picture(40, 30);
    vlBitMap *bitmap = FromPng(picture);
    ASSERT_NE(bitmap, nullptr);
    // A target size of 0, 0 means unscaled: the 40 by 30 source covers columns 10 to 49 and rows
    // 10 to 39.
    PutBitMapToWindow(bitmap, 0, 0, d, 10, 10, 40, 30, 0, 0, 0);
    EXPECT_EQ(DifferingPixels(dir_, Crop(WindowPng(d->window->window), 40, 30, 10, 10), picture), 0);
    // Twice the size, nearest neighbour: ImageMagick's -scale.
    PutBitMapToWindow(bitmap, 0, 0, d, 0, 0, 40, 30, 80, 60, 0);
    std::string doubled = Magick({"png:-", "-scale", "200%", "png:-"}, picture);
    EXPECT_EQ(DifferingPixels(dir_, Crop(WindowPng(d->window->window), 80, 60, 0, 0), doubled), 0);
    // The scaling buffer is kept for the same size and made anew for another.
    vlBitMap *buffer = gWindowScaleBuffer;
    PutBitMapToWindow(bitmap, 0, 0, d, 0, 0, 40, 30, 80, 60, 0);
    EXPECT_EQ(gWindowScaleBuffer, buffer);
    PutBitMapToWindow(bitmap, 0, 0, d, 0, 0, 40, 30, 100, 75, 0);
    ASSERT_NE(gWindowScaleBuffer, nullptr);
    EXPECT_EQ(gWindowScaleBuffer->width, 100);
    EXPECT_EQ(gWindowScaleBuffer->height, 75);
    // Scaled past the window, smooth, and letterboxed: cut at the window.
    d->smoothScale = 1;
    d->letterboxLeft = 50;
    d->letterboxTop = 40;
    // No pixels are compared for these two calls; they only have to cope with targets beyond the
    // window. 400 by 300 exceeds its 120 by 90, and 40 by 30 at 100, 80 would end at 140, 110 even
    // without the letterbox offset.
    PutBitMapToWindow(bitmap, 0, 0, d, 0, 0, 40, 30, 400, 300, 0);
    PutBitMapToWindow(bitmap, 0, 0, d, 100, 80, 40, 30, 0, 0, 0);
    // Nothing is drawn while the window is not shown.
    d->letterboxLeft = d->letterboxTop = 0;
    FillWindowRect(d, 0, 0, 120, 90, 0x000000);
    // Only the record's state changes. The X window stays mapped, so xwd can still read it and the
    // white fill would be seen if it were drawn.
    d->windowState = DISPSTATE_MINIMIZED;
    PutBitMapToWindow(bitmap, 0, 0, d, 0, 0, 40, 30, 0, 0, 0);
    FillWindowRect(d, 0, 0, 10, 10, 0xFFFFFF);
    d->windowState = DISPSTATE_OPEN;
    std::string black = Magick({"-size", "120x90", "xc:black", "png:-"});
    EXPECT_EQ(DifferingPixels(dir_, WindowPng(d->window->window), black), 0);
    FreeBitMap(bitmap);
}

TEST_F(WindowPixels, FillsLinesAndPointsUseTheColourWord) {
    StartX();
    vlDisplay *d = MakeDisplay(60, 40);
    ASSERT_EQ(Open(d), 0);
    FillWindowRect(d, 0, 0, 60, 40, 0x000000);
    FillWindowRect(d, 10, 10, 20, 10, 0xFF8000);
    // The line runs along the last row and the point sits in the last column, so an end left out
    // at the window's edge would be counted as a difference.
    DrawWindowLine(d, 0, 39, 59, 39, 0x00FF00);
    PlotWindowPixel(d, 59, 0, 0x0000FF);
    // ImageMagick's rectangle includes both corners: 20 by 10 pixels at 10, 10 end at 29, 19.
    std::string expected = Magick({"-size", "60x40", "xc:black", "-fill", "#ff8000", "-draw", "rectangle 10,10 29,19",
                                   "-fill", "#00ff00", "-draw", "rectangle 0,39 59,39", "-fill", "#0000ff", "-draw",
                                   "point 59,0", "png:-"});
    EXPECT_EQ(DifferingPixels(dir_, WindowPng(d->window->window), expected), 0);
}

TEST_F(WindowPixels, AlphaWindowsGetPremultipliedPixels) {
    StartX();
    const int w = 64, h = 48;
    vlAlphaChannel *alpha = AllocAlphaChannel(w, h, 1);
    memset(alpha->data, 128, static_cast<size_t>(alpha->bytesPerRow) * h);
    vlDisplay *d = MakeDisplay(w, h);
    ASSERT_EQ(Open(d, nullptr, alpha), 0);
    EXPECT_EQ(d->window->depth, 32);
    ASSERT_NE(d->window->argbBitMap, nullptr);
    vlBitMap *orange = AllocBitMap(w, h);
    vlBitMapLock lock;
    LockBitMap(orange, &lock);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) lock.pixels[y * lock.pixelsPerRow + x] = 0xFF8000;
    UnlockBitMap(&lock);
    PutBitMapToWindow(orange, 0, 0, d, 0, 0, w, h, 0, 0, 0);
    const uint8_t *p = d->window->argbBitMap->pixels;
    // The bytes are blue, green, red, alpha. With alpha 128, blue 0 stays 0, green 128 * 128 / 255
    // = 64.25 becomes 0x40, and red 255 * 128 / 255 = 128 is 0x80.
    EXPECT_EQ(p[0], 0x00);
    EXPECT_EQ(p[1], 0x40);
    EXPECT_EQ(p[2], 0x80);
    EXPECT_EQ(p[3], 0x80);
    // The window's own pixels read back the same.
    XImage *image = XGetImage(gXDisplay, d->window->window, 5, 5, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 0, 0), 0x80804000u);
    XDestroyImage(image);
    // Random pixels and alpha, odd widths and offsets: each byte is exactly
    // colour x alpha / 255, truncated.
    unsigned seed = 20261226;
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) alpha->data[y * alpha->bytesPerRow + x] = static_cast<uint8_t>(rng());
    // Opened anew so that the window takes up the changed alpha values; the check below reads them
    // from the window's alphaCopy.
    CloseDisplayWindow(d);
    ASSERT_EQ(Open(d, nullptr, alpha), 0);
    LockBitMap(orange, &lock);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) lock.pixels[y * lock.pixelsPerRow + x] = rng();
    UnlockBitMap(&lock);
    // Source and target offsets differ in both directions, so using one in place of the other
    // gives wrong bytes.
    PutBitMapToWindow(orange, 3, 2, d, 5, 1, 37, 29, 0, 0, 0);
    for (int y = 0; y < 29; y++)
        for (int x = 0; x < 37; x++) {
            const uint8_t *in = orange->pixels + (2 + y) * orange->bytesPerRow + (3 + x) * 4;
            const uint8_t *out = d->window->argbBitMap->pixels + (1 + y) * d->window->argbBitMap->bytesPerRow + (5 + x) * 4;
            // Colour is looked up at the source position, alpha at the target position: the
            // transparency belongs to the window, not to the bitmap. Pixel 0, 0 of the blit takes
            // its colour from 3, 2 and its alpha from 5, 1.
            unsigned a = d->window->alphaCopy->data[(1 + y) * d->window->alphaCopy->bytesPerRow + 5 + x];
            for (int b = 0; b < 3; b++) ASSERT_EQ(out[b], in[b] * a / 255) << "seed " << seed << " at " << x << "," << y;
            // The bitmap's fourth byte is random as well, so this fails if it is passed on instead
            // of the window's alpha.
            ASSERT_EQ(out[3], a) << "seed " << seed;
        }
    // Letterboxed and scaled blits stay inside the window's buffers.
    d->letterboxLeft = 30;
    d->letterboxTop = 20;
    // Nothing is compared from here on; the calls exercise the clipping. The offsets 30, 20 push a
    // full-size blit past the right and bottom edges, the next is three times the window's size,
    // and -10 starts left of the first column.
    PutBitMapToWindow(orange, 0, 0, d, 0, 0, w, h, 0, 0, 0);
    PutBitMapToWindow(orange, 0, 0, d, 0, 0, w, h, 3 * w, 3 * h, 0);
    d->letterboxLeft = -10;
    PutBitMapToWindow(orange, 0, 0, d, 0, 0, w, h, 0, 0, 0);
    FreeBitMap(orange);
    FreeAlphaChannel(alpha);
}

TEST_F(WindowPixels, VideosAreCutOutOfTheClipRegion) {
    StartX();
    vlDisplay *d = MakeDisplay(200, 100);
    ASSERT_EQ(Open(d), 0);
    // Without videos there is no region at all, rather than one covering the whole window.
    EXPECT_EQ(BuildWindowClipRegion(d), nullptr);
    gDisplayHooks.DisplayVideoRects = [](const vlDisplay *, vlVideoRect *out, int32_t) {
        out[0] = {10, 10, 50, 50};
        out[1] = {40, 40, 50, 50};  // overlaps the first
        return 2;
    };
    Region region = BuildWindowClipRegion(d);
    ASSERT_NE(region, nullptr);
    // This spot lies in both videos. Combining them by exclusive or would bring it back into the
    // region; each has to be subtracted.
    EXPECT_EQ(XRectInRegion(region, 45, 45, 5, 5), RectangleOut);  // the overlap stays out
    EXPECT_EQ(XRectInRegion(region, 15, 15, 5, 5), RectangleOut);
    // RectangleIn requires the whole rectangle to be inside the region, not just a part of it.
    EXPECT_EQ(XRectInRegion(region, 150, 10, 20, 20), RectangleIn);
    XDestroyRegion(region);
    // A blit goes around the videos.
    FillWindowRect(d, 0, 0, 200, 100, 0x000000);
    vlBitMap *white = AllocBitMap(200, 100);
    memset(white->pixels, 0xFF, static_cast<size_t>(white->bytesPerRow) * 100);
    PutBitMapToWindow(white, 0, 0, d, 0, 0, 200, 100, 0, 0, 0);
    XImage *image = XGetImage(gXDisplay, d->window->window, 0, 0, 200, 100, AllPlanes, ZPixmap);
    // The mask drops the top byte, which carries no colour in a 24-bit window.
    EXPECT_EQ(XGetPixel(image, 45, 45) & 0xFFFFFF, 0u);
    EXPECT_EQ(XGetPixel(image, 150, 50) & 0xFFFFFF, 0xFFFFFFu);
    XDestroyImage(image);
    // Flag 0x20 skips the clipping.
    PutBitMapToWindow(white, 0, 0, d, 0, 0, 200, 100, 0, 0, 0x20);
    image = XGetImage(gXDisplay, d->window->window, 45, 45, 1, 1, AllPlanes, ZPixmap);
    // The same pixel was black after the clipped blit, so the white can only come from this one.
    EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0xFFFFFFu);
    XDestroyImage(image);
    // The hook is global and would otherwise report videos to tests that run later in this
    // process.
    gDisplayHooks.DisplayVideoRects = nullptr;
    FreeBitMap(white);
}

TEST_F(WindowPixels, ScreenGrabsAreClippedToTheScreen) {
    StartX("320x200x24");
    vlBitMap *grab = GrabScreenArea(300, 190, 50, 50);
    ASSERT_NE(grab, nullptr);
    // On a 320 by 200 screen, 300 + 50 is cut at 320 and leaves 20 columns; 190 + 50 is cut at 200
    // and leaves 10 rows.
    EXPECT_EQ(grab->width, 20);
    EXPECT_EQ(grab->height, 10);
    FreeBitMap(grab);
    grab = GrabScreenArea(-10, -10, 20, 30);
    ASSERT_NE(grab, nullptr);
    // A negative origin shortens the area instead of moving it: columns -10 to 9 leave 10, rows
    // -10 to 19 leave 20.
    EXPECT_EQ(grab->width, 10);
    EXPECT_EQ(grab->height, 20);
    FreeBitMap(grab);
    // An area wholly off the screen, or one without width, gives NULL and not an empty bitmap.
    EXPECT_EQ(GrabScreenArea(400, 0, 10, 10), nullptr);
    EXPECT_EQ(GrabScreenArea(0, 0, 0, 10), nullptr);
}

TEST_F(WindowPixels, ScreenGrabsNeedThirtyTwoBitPixels) {
    // Started by hand because StartX asserts that InitPlatform succeeds, and here it has to fail.
    ASSERT_TRUE(server_.Start("320x200x16"));
    SetOptionalLibrarySonames(SonamesWithoutGtk());
    strncpy(gXServerName, server_.Name().c_str(), sizeof gXServerName - 1);
    ASSERT_EQ(InitPlatform(), ERR_PIXELFORMAT);  // the connection stays open
    ASSERT_NE(gXDisplay, nullptr);
    // The area lies well inside the screen, so the refusal is due to the 16-bit pixels and not to
    // clipping.
    EXPECT_EQ(GrabScreenArea(0, 0, 10, 10), nullptr);
}

}  // namespace
