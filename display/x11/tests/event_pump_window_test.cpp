// The event pump under a window manager (openbox on a virtual X server of
// the suite's own): moves and sizes the manager makes, hiding and showing,
// and close requests.
#include "display/x11/tests/support/pump_fixture.h"

namespace {

using namespace pumptest;

class PumpWindow : public PumpTest {
protected:
    static void SetUpTestSuite() { StartPumping("1024x768x24", true); }

    // A decorated display, mapped and settled in its frame.
    static vlDisplay *OpenFramed() {
        vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}, {"x", 100}, {"y", 100}}));
        if (!d) return nullptr;
        PumpUntil([] { return false; }, 200);
        Take();
        return d;
    }
    // The frame the manager put around the window: its root position and
    // size.
    static WindowGeometry Frame(const vlDisplay *d) {
        Window w = d->window->window, root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        for (;;) {
            if (!XQueryTree(gXDisplay, w, &root, &parent, &children, &count)) break;
            if (children) XFree(children);
            if (parent == root) break;
            w = parent;
        }
        XWindowAttributes a{};
        XGetWindowAttributes(gXDisplay, w, &a);
        return WindowGeometry{a.x, a.y, a.width, a.height};
    }
};

TEST_F(PumpWindow, AManagersMoveIsAMoveAtOnceAtTheFramesOrigin) {
    vlDisplay *d = OpenFramed();
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->borderTop, 0);
    Xdo({"windowmove", Id(d), "300", "200"});
    ASSERT_TRUE(PumpUntil([] { return Has(EVT_MOVEWINDOW); }));
    const WindowGeometry frame = Frame(d);
    EXPECT_EQ(d->x, frame.x);
    EXPECT_EQ(d->y, frame.y);
    const WindowGeometry inner = Geometry(d);
    EXPECT_EQ(d->x + d->borderLeft, inner.x);
    EXPECT_EQ(d->y + d->borderTop, inner.y);
    EXPECT_TRUE(OfType(Take(), EVT_SIZEWINDOW).empty());
}

TEST_F(PumpWindow, AManagersResizeComesAfterTheButtonIsReleased) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}, {"x", 100}, {"y", 100}, {"sizeable", 1}}));
    ASSERT_NE(d, nullptr);
    PumpUntil([] { return false; }, 200);
    Take();
    // Button 1 held at the frame's bottom-right corner, the manager asked to
    // size the window from there (as a grip does).
    const WindowGeometry frame = Frame(d);
    const int32_t cornerX = frame.x + frame.width - 1, cornerY = frame.y + frame.height - 1;
    Xdo({"mousemove", std::to_string(cornerX), std::to_string(cornerY), "mousedown", "1"});
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = d->window->window;
    message.xclient.message_type = XInternAtom(gXDisplay, "_NET_WM_MOVERESIZE", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = cornerX;
    message.xclient.data.l[1] = cornerY;
    message.xclient.data.l[2] = 4;  // bottom-right
    message.xclient.data.l[3] = 1;  // button 1
    message.xclient.data.l[4] = 1;  // an ordinary program
    XSendEvent(gXDisplay, gRootWindow, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XSync(gXDisplay, False);
    PumpUntil([] { return false; }, 100);
    Xdo({"mousemove_relative", "--", "60", "40"});
    PumpUntil([d] { return Geometry(d).width > 200; }, 2000);
    Pump();
    EXPECT_GT(Geometry(d).width, 200);
    EXPECT_TRUE(OfType(Events(), EVT_SIZEWINDOW).empty());
    EXPECT_EQ(d->width, 200);
    Xdo({"mouseup", "1"});
    ASSERT_TRUE(PumpUntil([] { return Has(EVT_SIZEWINDOW); }));
    const WindowGeometry inner = Geometry(d);
    EXPECT_EQ(d->width, inner.width);
    EXPECT_EQ(d->height, inner.height);
    EXPECT_GT(d->width, 240);
    EXPECT_TRUE(OfType(Take(), EVT_LEFTMOUSE).empty());
}

TEST_F(PumpWindow, HidingAndShowingTheWindowPostTheirEvents) {
    vlDisplay *d = OpenFramed();
    ASSERT_NE(d, nullptr);
    Xdo({"windowminimize", "--sync", Id(d)});
    ASSERT_TRUE(PumpUntil([] { return Has(EVT_HIDEWINDOW); }));
    EXPECT_EQ(d->windowState, DISPSTATE_MINIMIZED);
    Take();
    Xdo({"windowactivate", "--sync", Id(d)});
    ASSERT_TRUE(PumpUntil([] { return Has(EVT_SHOWWINDOW); }));
    EXPECT_EQ(d->windowState, DISPSTATE_OPEN);
}

TEST_F(PumpWindow, ACloseRequestEndsTheScriptUnlessTheScriptHandlesIt) {
    for (int32_t handled : {1, 0}) {
        SCOPED_TRACE(handled);
        vlDisplay *d = OpenFramed();
        ASSERT_NE(d, nullptr);
        d->closeWindowFlag = handled;
        gStopFlag = 0;
        Xdo({"windowactivate", "--sync", Id(d)});
        Pump();
        Take();
        // openbox closes the focused window on Alt+F4.
        Xdo({"key", "alt+F4"});
        ASSERT_TRUE(PumpUntil([] { return Has(EVT_CLOSEWINDOW); }));
        // The pump that saw the request ended the script (the stop flag).
        EXPECT_EQ(gStopFlag.load(), 1 - handled);
        // The window stays: closing is the script's business.
        EXPECT_EQ(d->windowState, DISPSTATE_OPEN);
        Take();
        gCurrentDisplay = nullptr;
        ASSERT_EQ(Call("FreeDisplay", {1}).error, 0);
    }
}

}  // namespace
