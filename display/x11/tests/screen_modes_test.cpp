// Screen modes, platform queries and the frame-rate limit. XF86VidMode is
// tested on Xorg with the dummy video driver (a test-tree xorg.conf with
// five modes; Xorg runs as root, as in CI); Xvfb has no XF86VidMode.
#include <unistd.h>

#include <chrono>

#include "display/x11/tests/support/window_fixture.h"
#include "platform/linux/user_messages.h"

#include <X11/extensions/xf86vmode.h>

namespace {

class ScreenModes : public WindowTest {
protected:
    void StartDummyXorg() {
        if (geteuid() != 0) GTEST_SKIP() << "Xorg with the dummy driver needs root";
        std::string config = std::string(getenv("VL_SOURCE_DIR")) + "/display/x11/tests/data/xorg-dummy.conf";
        std::string log = std::string("/tmp/vl_xorg_") + std::to_string(getpid()) + ".log";
        ASSERT_TRUE(server_.StartXorg(config, log));
        unlink(log.c_str());
        SetOptionalLibrarySonames(SonamesWithoutGtk());
        memset(gXServerName, 0, sizeof gXServerName);
        strncpy(gXServerName, server_.Name().c_str(), sizeof gXServerName - 1);
        ASSERT_EQ(InitPlatform(), 0);
    }
    void TearDown() override {
        RestoreVideoMode();
        WindowTest::TearDown();
    }
};

TEST_F(ScreenModes, ModesAreListedSwitchedAndRestored) {
    StartDummyXorg();
    EXPECT_EQ(gScreenWidth, 1024);
    EXPECT_EQ(gScreenHeight, 768);
    // 1024x768 has two mode lines (60 and 75 Hz; the server adds more of
    // its built-in modes): each size is listed once, the current mode first.
    int32_t lines = ListVideoModes(nullptr, 0);
    vlVideoMode modes[64];
    int32_t listed = ListVideoModes(modes, 64);
    EXPECT_GE(lines, 5);
    EXPECT_LT(listed, lines);
    ASSERT_GE(listed, 4);
    EXPECT_EQ(modes[0].width, 1024);
    EXPECT_EQ(modes[0].height, 768);
    for (int32_t i = 0; i < listed; i++)
        for (int32_t j = i + 1; j < listed; j++)
            EXPECT_FALSE(modes[i].width == modes[j].width && modes[i].height == modes[j].height) << i << " " << j;
    // The list holds what it can hold.
    vlVideoMode two[3] = {{0, 0}, {0, 0}, {-7, -7}};
    EXPECT_EQ(ListVideoModes(two, 2), 2);
    EXPECT_EQ(two[2].width, -7);
    // The smallest mode that holds the size.
    vlDisplay *d = MakeDisplay(320, 240);
    ASSERT_EQ(SwitchVideoMode(640, 480, d), 0);
    EXPECT_EQ(gScreenWidth, 640);
    EXPECT_EQ(gScreenHeight, 480);
    ASSERT_EQ(SwitchVideoMode(790, 590, d), 0);
    EXPECT_EQ(gScreenWidth, 800);
    EXPECT_EQ(gScreenHeight, 600);
    EXPECT_EQ(SwitchVideoMode(2000, 100, d), ERR_SCREEN);
    // Back to the desktop's mode, not the first switched one.
    EXPECT_EQ(RestoreVideoMode(), 0);
    EXPECT_EQ(gScreenWidth, 1024);
    EXPECT_EQ(gScreenHeight, 768);
    XF86VidModeModeLine line;
    int dotclock = 0;
    ASSERT_TRUE(XF86VidModeGetModeLine(gXDisplay, gXScreen, &dotclock, &line));
    EXPECT_EQ(line.hdisplay, 1024);
    EXPECT_EQ(line.vdisplay, 768);
    if (line.privsize) XFree(line.c_private);
}

TEST_F(ScreenModes, OpeningAWindowReadsTheRefreshRate) {
    StartDummyXorg();
    gDefaultRefreshRate = 1;
    vlDisplay *d = MakeDisplay(320, 240);
    ASSERT_EQ(Open(d), 0);
    // 65 MHz over 1344 x 806.
    EXPECT_EQ(gDefaultRefreshRate, 60);
    EXPECT_EQ(gFrameRateLimit, 60);
    EXPECT_EQ(QueryAttr(nullptr, 16), 60);
}

TEST(RefreshRate, ComesFromTheModeLineOrStays) {
    EXPECT_EQ(RefreshRateOf(65000, 1344, 806, 1), 60);
    EXPECT_EQ(RefreshRateOf(78750, 1312, 800, 1), 75);
    EXPECT_EQ(RefreshRateOf(0, 1344, 806, 60), 60);
    EXPECT_EQ(RefreshRateOf(65000, 0, 806, 60), 60);
    EXPECT_EQ(RefreshRateOf(65000, 1344, 0, 55), 55);
}

TEST_F(ScreenModes, XvfbHasNoModeSwitching) {
    StartX();
    EXPECT_EQ(ListVideoModes(nullptr, 0), 0);
    vlDisplay *d = MakeDisplay(320, 240);
    EXPECT_EQ(SwitchVideoMode(640, 480, d), ERR_XF86VIDMODEEXT);
    EXPECT_EQ(RestoreVideoMode(), 0);
    EXPECT_EQ(gScreenWidth, 1024);
}

TEST_F(ScreenModes, PlatformQueriesAndDisplayOptions) {
    StartX("800x600x24");
    int32_t rect[4] = {-1, -1, -1, -1};
    EXPECT_EQ(QueryAttr(rect, 23), 0);
    EXPECT_EQ(rect[2], 800);
    EXPECT_EQ(rect[3], 600);
    EXPECT_EQ(QueryAttr(nullptr, 23), 0);  // nothing to write into
    EXPECT_EQ(QueryAttr(nullptr, 5), 32);
    EXPECT_EQ(QueryAttr(nullptr, 12), 16);
    EXPECT_EQ(QueryAttr(nullptr, 14), 800);
    EXPECT_EQ(QueryAttr(nullptr, 15), 600);
    EXPECT_EQ(QueryAttr(nullptr, 20), 1);
    EXPECT_EQ(QueryAttr(nullptr, 22), 0);
    EXPECT_EQ(QueryAttr(nullptr, 18), 0);  // a bitmap attribute without a bitmap
    vlBitMap *bitmap = AllocBitMap(33, 7);
    EXPECT_EQ(QueryAttr(bitmap, 18), 7);
    FreeBitMap(bitmap);
    // The pointer in a window; 0 without one.
    vlDisplay *d = MakeDisplay(200, 100, 0, 100, 50);
    EXPECT_EQ(QueryAttr(d, 6), 0);
    ASSERT_EQ(Open(d), 0);
    XWarpPointer(gXDisplay, None, gRootWindow, 0, 0, 0, 0, 130, 70);
    XSync(gXDisplay, False);
    EXPECT_EQ(QueryAttr(d, 6), 30);
    EXPECT_EQ(QueryAttr(d, 7), 20);
    // The frame-rate limit follows the refresh rate unless one is set.
    gDefaultRefreshRate = 60;
    SetDisplayOption(nullptr, 16, 30);
    EXPECT_EQ(QueryAttr(nullptr, 16), 30);
    vlDisplay *second = MakeDisplay(50, 50);
    ASSERT_EQ(Open(second), 0);
    EXPECT_EQ(gFrameRateLimit, 30);
    SetDisplayOption(nullptr, 16, 0);
    EXPECT_EQ(gFrameRateLimit, 60);
    EXPECT_EQ(gFrameRateExplicit, 0);
    SetDisplayOption(nullptr, 8, 0);
    SetDisplayOption(nullptr, 9, 1);
    SetDisplayOption(nullptr, 10, 1);
    EXPECT_EQ(gCtrlCBreak, 0);
    EXPECT_EQ(gLeftMouseQuit, 1);
    EXPECT_EQ(gEscapeQuit, 1);
    gCtrlCBreak = 1;
    gLeftMouseQuit = gEscapeQuit = 0;
    EXPECT_EQ(CreateUserPort("x"), ERR_CREATEPORT);
    EXPECT_EQ(SendUserMessage("port", "hi"), ERR_FINDPORT);
    EXPECT_EQ(GetUserMessage(nullptr, nullptr), nullptr);
}

TEST_F(ScreenModes, FrameRateLimitSleepsOnlyWhatIsLeft) {
    StartX();
    vlDisplay *d = MakeDisplay(50, 50);
    ASSERT_EQ(Open(d), 0);
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a) {
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - a).count() / 1000.0;
    };
    SetDisplayOption(nullptr, 16, 50);
    LimitFrameRate(nullptr, d);
    Clock::time_point start = Clock::now();
    LimitFrameRate(nullptr, d);
    EXPECT_GE(ms(start), 19.0);
    EXPECT_LT(ms(start), 35.0);
    // After a pause of more than a second: no sleep.
    d->window->lastFrameTime.seconds -= 2;
    start = Clock::now();
    LimitFrameRate(nullptr, d);
    EXPECT_LT(ms(start), 5.0);
    // A limit of 0 or less never sleeps (and never divides).
    for (int32_t limit : {0, -5}) {
        gFrameRateExplicit = 1;
        gFrameRateLimit = limit;
        start = Clock::now();
        LimitFrameRate(nullptr, d);
        LimitFrameRate(nullptr, d);
        EXPECT_LT(ms(start), 5.0);
    }
    SetDisplayOption(nullptr, 16, 0);
}

}  // namespace
