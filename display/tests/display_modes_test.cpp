// Screen modes: GetDisplayModes and ChangeDisplayMode on Xvfb (no
// XF86VidMode) and on Xorg with the dummy driver (a test-tree xorg.conf
// with mode lines; Xorg runs as root, as in CI).
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "display/tests/support/display_harness.h"

#include "imaging/bitmap.h"
#include "runtime/core/applet.h"
#include "runtime/core/settings.h"

namespace {

using namespace displaytest;

class DisplayModesOnXvfb : public DisplayTest {};

TEST_F(DisplayModesOnXvfb, WithoutTheExtensionThereAreNoModesToSwitchTo) {
    Result r = Call("GetDisplayModes", {});
    EXPECT_EQ(r.error, ERR_NODISPMODES);
    EXPECT_EQ(Message(r.error), "No display modes found!");
    EXPECT_EQ(Call("GetDisplayModes", {1}).error, ERR_TOOMANYARGS);

    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}})}).error, 0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    vlDisplay *d = DisplayOf(1);
    // Windowed while windowed: nothing happens, the window stays open.
    ASSERT_EQ(Call("ChangeDisplayMode", {1}).error, 0);
    EXPECT_EQ(d->windowState, DISPSTATE_OPEN);
    EXPECT_EQ(Call("ChangeDisplayMode", {3}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ChangeDisplayMode", {2, 0, 600}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ChangeDisplayMode", {2}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(d->windowState, DISPSTATE_OPEN);
    // The switch fails after every window was closed.
    r = Call("ChangeDisplayMode", {2, 800, 600});
    EXPECT_EQ(r.error, ERR_XF86VIDMODEEXT);
    EXPECT_EQ(Message(r.error), "Screen mode switching requires the XFree86-VidModeExtension!");
    EXPECT_EQ(d->windowState, DISPSTATE_CLOSED);
    EXPECT_EQ(d->reopenAfterModeChange, 1);
    EXPECT_EQ(gScreenModeSwitched, 0);
}

TEST_F(DisplayModesOnXvfb, TheFullScreenSizeIsTheConfiguredOneWhereTheDisplayFits) {
    vlAppletRecord record{};
    SetDisplaySettingDefaults(&record.display);
    SetRunRecords(&record, nullptr);
    ASSERT_EQ(Call("CreateDisplay", {1}).error, 0);
    vlDisplay *d = DisplayOf(1);
    const int32_t frame[4] = {gFrameExtents[0], gFrameExtents[1], gFrameExtents[2], gFrameExtents[3]};
    gFrameExtents[0] = 4;
    gFrameExtents[1] = 20;
    gFrameExtents[2] = 8;
    gFrameExtents[3] = 24;
    struct {
        int32_t screenWidth, screenHeight;
        int32_t width, height;
        bool borderless;
    } cases[] = {
        {-1, -1, 648, 504, false},   // not configured: the outer size
        {0, 0, 1920, 1080, false},   // the desktop's size
        {800, 600, 800, 600, false}, // holds the frame too
        {640, 480, 640, 480, true},  // holds the display without its frame
        {320, 200, 648, 504, false}, // holds neither
    };
    for (const auto &c : cases) {
        d->flags &= ~DISPF_BORDERLESS;
        record.display.screenWidth = c.screenWidth;
        record.display.screenHeight = c.screenHeight;
        record.display.depth = -1;
        int32_t w = 0, h = 0;
        ASSERT_EQ(GetFullScreenSize(Machine(), d, &w, &h), 0);
        EXPECT_EQ(w, c.width) << c.screenWidth;
        EXPECT_EQ(h, c.height) << c.screenWidth;
        EXPECT_EQ((d->flags & DISPF_BORDERLESS) != 0, c.borderless) << c.screenWidth;
        EXPECT_EQ(record.display.depth, 32);
    }
    EXPECT_EQ(record.display.screenWidth, 320);
    for (int32_t i = 0; i < 4; i++) gFrameExtents[i] = frame[i];
    SetRunRecords(nullptr, nullptr);
}

class DisplayModesOnXorg : public DisplayTest {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) GTEST_SKIP() << "Xorg with the dummy driver needs root";
        server_.reset(new TestXServer());
        const std::string config = std::string(getenv("VL_SOURCE_DIR")) + "/display/x11/tests/data/xorg-dummy.conf";
        const std::string log = "/tmp/vl_display_xorg_" + std::to_string(getpid()) + ".log";
        ASSERT_TRUE(server_->StartXorg(config, log));
        unlink(log.c_str());
        SetOptionalLibrarySonames(SonamesWithoutGtk());
        std::memset(gXServerName, 0, sizeof gXServerName);
        std::strncpy(gXServerName, server_->Name().c_str(), sizeof gXServerName - 1);
        ASSERT_EQ(InitPlatform(), 0);
        Machine();
    }
    static void TearDownTestSuite() {
        if (server_) StopServer();
    }
};

// The sizes of xdpyinfo's "Available Video Mode Settings", each once,
// sorted by width and then height.
std::vector<std::pair<int32_t, int32_t>> ModesOfXdpyinfo(const std::string &text) {
    std::vector<std::pair<int32_t, int32_t>> modes;
    size_t at = text.find("Available Video Mode Settings:");
    size_t end = text.find("Current Video Mode Setting:");
    if (at == std::string::npos || end == std::string::npos) return modes;
    std::istringstream lines(text.substr(at, end - at));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        double clock;
        int32_t hdisplay, hbegin, hend, htotal, vdisplay;
        if (columns >> clock >> hdisplay >> hbegin >> hend >> htotal >> vdisplay)
            modes.emplace_back(hdisplay, vdisplay);
    }
    std::sort(modes.begin(), modes.end());
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    return modes;
}

TEST_F(DisplayModesOnXorg, TheModesAreTheServersSortedOnceEach) {
    std::vector<std::pair<int32_t, int32_t>> expected =
        ModesOfXdpyinfo(Tool({"xdpyinfo", "-ext", "XFree86-VidModeExtension"}));
    ASSERT_GE(expected.size(), 4u);
    Result r = Call("GetDisplayModes", {});
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.results.size(), 1u);
    const Arg &table = r.results[0];
    ASSERT_EQ(table.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        const Arg *w = table.items[i].Field("width"), *h = table.items[i].Field("height");
        ASSERT_NE(w, nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(w->number, expected[i].first);
        EXPECT_EQ(h->number, expected[i].second);
    }
}

TEST_F(DisplayModesOnXorg, FullScreenSwitchesTheModeAndWindowedModeRestoresIt) {
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"width", 800}, {"height", 600}, {"sizeable", 1}})}).error, 0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    ASSERT_EQ(Call("ChangeDisplayMode", {2, 800, 600}).error, 0);
    EXPECT_EQ(gScreenModeSwitched, 1);
    EXPECT_EQ(QueryAttr(nullptr, 14), 800);
    EXPECT_EQ(QueryAttr(nullptr, 15), 600);
    // A black backdrop stands first and covers the screen; display 1 came
    // back borderless and fixed.
    vlDisplay *backdrop = gDisplayList;
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->private1, 1);
    EXPECT_NE(gBackdropDisplay.handle, nullptr);
    EXPECT_EQ(backdrop->windowState, DISPSTATE_OPEN);
    EXPECT_EQ(backdrop->width, 800);
    EXPECT_EQ(ReadBitMapPixel(backdrop->canvas, 400, 300, 0), 0u);
    vlDisplay *d = DisplayOf(1);
    EXPECT_EQ(d->windowState, DISPSTATE_OPEN);
    EXPECT_EQ(d->flags & (DISPF_BORDERLESS | DISPF_FIXED | DISPF_SIZEABLE), DISPF_BORDERLESS | DISPF_FIXED);
    EXPECT_EQ(Geometry(d).x, 0);
    // Full screen again at the same size does nothing.
    ASSERT_EQ(Call("ChangeDisplayMode", {2, 800, 600}).error, 0);
    EXPECT_EQ(CountDisplays(), 2);
    ASSERT_EQ(Call("ChangeDisplayMode", {1}).error, 0);
    EXPECT_EQ(gScreenModeSwitched, 0);
    EXPECT_EQ(QueryAttr(nullptr, 14), 1024);
    EXPECT_EQ(QueryAttr(nullptr, 15), 768);
    EXPECT_EQ(CountDisplays(), 1);
    EXPECT_EQ(gBackdropDisplay.handle, nullptr);
    EXPECT_EQ(d->flags & (DISPF_BORDERLESS | DISPF_FIXED), 0u);
    EXPECT_EQ(d->windowState, DISPSTATE_OPEN);
}

}  // namespace
