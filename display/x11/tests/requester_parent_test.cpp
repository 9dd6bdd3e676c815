// The requesters' parent window and the full-screen grab stepping aside for
// a dialog: another client can grab the pointer only while ours is released,
// and after the dialog the window holds the grab again.
#include "display/x11/tests/support/window_fixture.h"

namespace {

class RequesterParent : public WindowTest {
protected:
    // What a second client gets when it tries to grab the pointer.
    int OtherClientGrab() {
        XSync(gXDisplay, False);
        Display *own = XOpenDisplay(server_.Name().c_str());
        const int result = XGrabPointer(own, DefaultRootWindow(own), False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        XUngrabPointer(own, CurrentTime);
        XCloseDisplay(own);
        return result;
    }
};

TEST_F(RequesterParent, FirstActiveWindowAndItsGrab) {
    StartX();
    int32_t grabbed = 7;
    EXPECT_EQ(FindRequesterParent(&grabbed), 0u);
    EXPECT_EQ(grabbed, 0);
    vlDisplay *first = MakeDisplay(60, 40);
    vlDisplay *second = MakeDisplay(60, 40, 0, 100, 0);
    ASSERT_EQ(Open(first), 0);
    ASSERT_EQ(Open(second), 0);
    EXPECT_EQ(FindRequesterParent(&grabbed), 0u) << "no display is active";
    second->active = 1;
    EXPECT_EQ(FindRequesterParent(&grabbed), second->window->window);
    EXPECT_EQ(grabbed, 0);
    first->active = 1;
    EXPECT_EQ(FindRequesterParent(&grabbed), first->window->window);

    // The full-screen grab of the first window.
    first->window->pointerGrabbed = GrabWindowInput(first->window);
    ASSERT_EQ(first->window->pointerGrabbed, 1);
    EXPECT_EQ(FindRequesterParent(&grabbed), first->window->window);
    EXPECT_EQ(grabbed, 1);
    EXPECT_EQ(OtherClientGrab(), AlreadyGrabbed);
    ReleaseRequesterGrabs(first->window->window);
    EXPECT_EQ(OtherClientGrab(), GrabSuccess) << "the dialog must get the pointer";
    RestoreRequesterGrabs(first->window->window);
    EXPECT_EQ(first->window->pointerGrabbed, 1);
    EXPECT_EQ(OtherClientGrab(), AlreadyGrabbed);

    // A window without the grab is left alone, and so is an unknown window.
    ReleaseRequesterGrabs(second->window->window);
    ReleaseRequesterGrabs(12345);
    EXPECT_EQ(OtherClientGrab(), AlreadyGrabbed);
    RestoreRequesterGrabs(second->window->window);
    EXPECT_EQ(second->window->pointerGrabbed, 0);
}

}  // namespace
