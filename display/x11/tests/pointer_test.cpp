// Window pointers, read back with XFixesGetCursorImage while xdotool holds
// the pointer over the window: program-made ARGB pointers with their hot
// spot, the busy and blank pointers, the default pointer, and warping.
#include <vector>

#include "display/x11/tests/support/window_fixture.h"

#include <X11/extensions/Xfixes.h>

namespace {

class Pointers : public WindowTest {
protected:
    // The pointer now shown, from a connection of the test's own.
    std::vector<unsigned long> CursorImage(int *hotX = nullptr, int *hotY = nullptr) {
        XSync(gXDisplay, False);
        Display *own = XOpenDisplay(server_.Name().c_str());
        XFixesCursorImage *image = XFixesGetCursorImage(own);
        std::vector<unsigned long> pixels;
        if (image) {
            // 32-bit ARGB words in C longs (sign-extended here).
            for (int i = 0; i < image->width * image->height; i++) pixels.push_back(image->pixels[i] & 0xFFFFFFFFul);
            pixels.push_back(image->width);
            pixels.push_back(image->height);
            // Which cursor it is: two cursors may look alike (the server's
            // watch glyph can be empty).
            pixels.push_back(image->cursor_serial);
            if (hotX) *hotX = image->xhot;
            if (hotY) *hotY = image->yhot;
            XFree(image);
        }
        XCloseDisplay(own);
        return pixels;
    }
    vlDisplay *WindowUnderThePointer() {
        vlDisplay *d = MakeDisplay(100, 80, 0, 50, 50);
        EXPECT_EQ(Open(d), 0);
        EXPECT_EQ(Tool({"xdotool", "mousemove", "90", "90"}), "");
        return d;
    }
};

TEST_F(Pointers, ProgramMadeBusyBlankAndDefaultPointers) {
    StartX();
    EXPECT_EQ(Tool({"xdotool", "mousemove", "10", "10"}), "");
    std::vector<unsigned long> rootPointer = CursorImage();
    vlDisplay *d = WindowUnderThePointer();
    // An 8 x 4 pointer: a gradient of half-transparent colours.
    std::vector<uint32_t> pixels(32);
    for (int i = 0; i < 32; i++) pixels[i] = 0x80000000u | static_cast<uint32_t>(i * 0x070503);
    Cursor made = 0;
    int32_t w = 8, h = 4;
    ASSERT_EQ(CreateArgbCursor(pixels.data(), 3, 2, &made, &w, &h), 0);
    ASSERT_NE(made, 0u);
    DefineWindowPointer(d, made, 2);
    int hx = -1, hy = -1;
    std::vector<unsigned long> shown = CursorImage(&hx, &hy);
    ASSERT_EQ(shown.size(), 35u);
    for (int i = 0; i < 32; i++) EXPECT_EQ(shown[i], pixels[i]) << i;
    EXPECT_EQ(hx, 3);
    EXPECT_EQ(hy, 2);
    // The busy pointer, blanked and restored.
    DefineWindowPointer(d, made, 1);
    std::vector<unsigned long> busy = CursorImage();
    EXPECT_NE(busy, shown);
    EXPECT_NE(busy, rootPointer);
    BlankWindowPointer(d);
    std::vector<unsigned long> blank = CursorImage();
    for (size_t i = 0; i + 3 < blank.size(); i++) EXPECT_EQ(blank[i] >> 24, 0u) << i;
    EXPECT_NE(blank, busy);
    RestoreWindowPointer(d);
    EXPECT_EQ(CursorImage(), busy);
    // Kind 0: the default pointer, also after restoring.
    DefineWindowPointer(d, made, 0);
    EXPECT_EQ(CursorImage(), rootPointer);
    BlankWindowPointer(d);
    RestoreWindowPointer(d);
    EXPECT_EQ(CursorImage(), rootPointer);
    FreeCursor(made);
}

TEST_F(Pointers, WithoutXcursorOnlyProgramMadePointersFail) {
    static const char *const noXcursor[VL_LIB_COUNT] = {nullptr, "libXfixes.so.3", nullptr, nullptr,
                                                         nullptr, nullptr,          nullptr, nullptr};
    StartX("1024x768x24", false, {}, noXcursor);
    EXPECT_EQ(Tool({"xdotool", "mousemove", "10", "10"}), "");
    std::vector<unsigned long> rootPointer = CursorImage();
    vlDisplay *d = WindowUnderThePointer();
    uint32_t pixel = 0xFFFFFFFF;
    Cursor made = 0;
    int32_t one = 1;
    EXPECT_EQ(CreateArgbCursor(&pixel, 0, 0, &made, &one, &one), ERR_XCURSOR);
    EXPECT_EQ(made, 0u);
    DefineWindowPointer(d, 0, 1);
    std::vector<unsigned long> busy = CursorImage();
    EXPECT_NE(busy, rootPointer);
    BlankWindowPointer(d);
    EXPECT_NE(CursorImage(), busy);
    RestoreWindowPointer(d);
    EXPECT_EQ(CursorImage(), busy);
}

TEST_F(Pointers, WarpMovesThePointerInTheWindow) {
    StartX();
    vlDisplay *d = MakeDisplay(100, 80, 0, 200, 150);
    ASSERT_EQ(Open(d), 0);
    WarpWindowPointer(d, 5, 7);
    EXPECT_EQ(Tool({"xdotool", "getmouselocation", "--shell"}).substr(0, 12), "X=205\nY=157\n");
}

}  // namespace
