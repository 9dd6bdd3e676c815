// Window manager hints, checked with xprop against a server of the test's
// own: Motif decorations and functions, size limits, the full-screen state,
// drag-and-drop awareness, the icon, the backdrop as transient parent, and
// the map waits.
#include <chrono>
#include <regex>

#include "display/x11/tests/support/window_fixture.h"

namespace {

class WindowHints : public WindowTest {};

TEST_F(WindowHints, MotifHintsFollowTheStyle) {
    StartX("1920x1080x24");
    struct Case {
        const char *what;
        uint32_t flags;
        int32_t width, height;
        const char *motif;
        bool fullscreen;
    } cases[] = {
        {"plain", 0, 320, 240, "1, 19, 0, 0, 0", false},
        {"sizeable, fixed, noclose", DISPF_SIZEABLE | DISPF_FIXED | DISPF_NOCLOSE, 320, 240, "1, 37, 0, 0, 0", false},
        {"nohide", DISPF_NOHIDE, 320, 240, "1, 27, 0, 0, 0", false},
        {"borderless", DISPF_BORDERLESS, 320, 240, "3, 19, 0, 0, 0", false},
        {"borderless screen-sized", DISPF_BORDERLESS, 1920, 1080, "3, 19, 0, 0, 0", true},
        {"borderless one row short", DISPF_BORDERLESS, 1920, 1079, "3, 19, 0, 0, 0", false},
    };
    for (const Case &c : cases) {
        vlDisplay *d = MakeDisplay(c.width, c.height, c.flags);
        ASSERT_EQ(Open(d), 0) << c.what;
        Window w = d->window->window;
        EXPECT_EQ(Prop(w, "_MOTIF_WM_HINTS", "32c"), std::string("_MOTIF_WM_HINTS = ") + c.motif + "\n") << c.what;
        std::string state = Prop(w, "_NET_WM_STATE");
        EXPECT_EQ(state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos, c.fullscreen) << c.what << state;
        CloseDisplayWindow(d);
    }
}

TEST_F(WindowHints, SizeLimitsTitleProtocolsDropAwarenessAndIcon) {
    StartX();
    vlDisplay *fixed = MakeDisplay(320, 240, 0, 30, 40);
    strcpy(fixed->title, "Hints test");
    ASSERT_EQ(Open(fixed), 0);
    Window w = fixed->window->window;
    std::string hints = Prop(w, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("program specified minimum size: 320 by 240"), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified maximum size: 320 by 240"), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified location: 30, 40"), std::string::npos) << hints;
    EXPECT_EQ(Prop(w, "WM_NAME"), "WM_NAME = \"Hints test\"\n");
    EXPECT_EQ(Prop(w, "XdndAware", "32c"), "XdndAware = 5\n");
    std::string icon = Prop(w, "_NET_WM_ICON", "32c");
    ASSERT_EQ(icon.rfind("_NET_WM_ICON = 16, 16, ", 0), 0u) << icon.substr(0, 80);
    EXPECT_EQ(std::count(icon.begin(), icon.end(), ','), VL_WINDOW_ICON_VALUES - 1);
    // A sizeable display gives only its position.
    vlDisplay *sizeable = MakeDisplay(200, 100, DISPF_SIZEABLE);
    ASSERT_EQ(Open(sizeable), 0);
    hints = Prop(sizeable->window->window, "WM_NORMAL_HINTS");
    EXPECT_EQ(hints.find("minimum size"), std::string::npos) << hints;
    // ResizeDisplayWindow sets the new limits of a fixed-size display.
    fixed->width = 400;
    fixed->height = 300;
    ResizeDisplayWindow(fixed);
    hints = Prop(w, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("program specified maximum size: 400 by 300"), std::string::npos) << hints;
}

TEST_F(WindowHints, TheBackdropIsTheTransientParent) {
    StartX();
    vlDisplay *backdrop = MakeDisplay(1024, 768, DISPF_BORDERLESS);
    backdrop->private1 = 1;
    ASSERT_EQ(Open(backdrop), 0);
    vlDisplay *shown = MakeDisplay(320, 240);
    ASSERT_EQ(Open(shown), 0);
    char expected[64];
    snprintf(expected, sizeof expected, "WM_TRANSIENT_FOR: window id # 0x%lx\n", backdrop->window->window);
    EXPECT_EQ(Prop(shown->window->window, "WM_TRANSIENT_FOR"), expected);
    EXPECT_EQ(Prop(backdrop->window->window, "WM_TRANSIENT_FOR").find("window id"), std::string::npos);
}

TEST_F(WindowHints, FrameSizesComeFromTheWindowManager) {
    StartX("1024x768x24", true);
    EXPECT_EQ(gFrameExtents[1], 20);
    vlDisplay *d = MakeDisplay(320, 240);
    ASSERT_EQ(Open(d), 0);
    EXPECT_EQ(d->borderLeft, 1);
    EXPECT_EQ(d->borderTop, 20);
    EXPECT_EQ(d->borderWidth, 2);
    EXPECT_EQ(d->borderHeight, 21);  // a fixed-size window has no resize handle
    // The window manager made WM_DELETE_WINDOW: it is the close protocol.
    EXPECT_EQ(Prop(d->window->window, "WM_PROTOCOLS"), "WM_PROTOCOLS: protocols  WM_DELETE_WINDOW\n");
    GetWindowBorders(d);
    EXPECT_EQ(d->borderTop, 20);
    d->flags |= DISPF_BORDERLESS;
    GetWindowBorders(d);
    EXPECT_EQ(d->borderLeft + d->borderTop + d->borderWidth + d->borderHeight, 0);
}

TEST_F(WindowHints, MappedWindowsAreNotWaitedForAgain) {
    StartX();
    vlDisplay *d = MakeDisplay(100, 100);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Open(d), 0);
    // Without a window manager the map is immediate; a mapped window gets
    // no second MapNotify, so showing it again must not wait.
    EXPECT_EQ(IconifyWindow(d, 0), 0);
    EXPECT_EQ(IconifyWindow(d, 0), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 500);
    // The MapNotify stays queued for the pump.
    XEvent event;
    EXPECT_TRUE(XCheckTypedWindowEvent(gXDisplay, d->window->window, MapNotify, &event));
    // In a switched screen mode nothing happens.
    gScreenModeSwitched = 1;
    EXPECT_EQ(IconifyWindow(d, 1), 0);
    XWindowAttributes attributes;
    XGetWindowAttributes(gXDisplay, d->window->window, &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);
}

TEST_F(WindowHints, ASwitchedScreenModeGrabsForTheOnlyDisplay) {
    StartX();
    gScreenModeSwitched = 1;
    vlDisplay *backdrop = MakeDisplay(1024, 768, DISPF_BORDERLESS);
    backdrop->private1 = 1;
    ASSERT_EQ(Open(backdrop), 0);
    EXPECT_EQ(backdrop->window->pointerGrabbed, 0);  // private displays never grab
    vlDisplay *first = MakeDisplay(320, 240);
    ASSERT_EQ(Open(first), 0);
    EXPECT_EQ(first->window->pointerGrabbed, 1);
    // A second display releases the first one's grab and grabs nothing.
    vlDisplay *second = MakeDisplay(100, 100);
    ASSERT_EQ(Open(second), 0);
    EXPECT_EQ(first->window->pointerGrabbed, 0);
    EXPECT_EQ(second->window->pointerGrabbed, 0);
    CloseDisplayWindow(second);
    CloseDisplayWindow(first);
    second->windowState = first->windowState = DISPSTATE_CLOSED;
    // Another client holds the pointer: the refused grab is not counted.
    Display *other = XOpenDisplay(server_.Name().c_str());
    ASSERT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                           None, None, CurrentTime),
              GrabSuccess);
    XSync(other, False);
    ASSERT_EQ(Open(first), 0);
    EXPECT_EQ(first->window->pointerGrabbed, 0);
    XCloseDisplay(other);
}

TEST_F(WindowHints, WithoutAConnectionNothingOpens) {
    vlDisplay *d = MakeDisplay(100, 100);
    EXPECT_EQ(OpenDisplayWindow(d, 0, nullptr, nullptr), ERR_XDISPLAY);
    EXPECT_EQ(d->window->xDisplay, nullptr);
    CloseDisplayWindow(d);
    SetWindowTitle(d);
    ActivateWindow(d);
    EXPECT_EQ(IconifyWindow(d, 0), 0);
    EXPECT_EQ(QueryAttr(d, 6), 0);
}

}  // namespace
