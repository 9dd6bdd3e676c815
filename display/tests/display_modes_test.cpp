// Screen modes: GetDisplayModes and ChangeDisplayMode on Xvfb (no
// XF86VidMode) and on Xorg with the dummy driver (a test-tree xorg.conf
// with mode lines; Xorg runs as root, as in CI).
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "display/tests/support/display_harness.h"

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
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"width", 800}, {"height", 600}})}).error, 0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    Result r = Call("ChangeDisplayMode", {2, 800, 600});
    // The black backdrop is made by the bgpic library's CreateBGPic.
    EXPECT_EQ(r.error, ERR_UNKNOWNCMD);
    EXPECT_EQ(Message(r.error), "Unknown command CreateBGPic !");
    EXPECT_EQ(gScreenModeSwitched, 1);
    EXPECT_EQ(QueryAttr(nullptr, 14), 800);
    EXPECT_EQ(QueryAttr(nullptr, 15), 600);
    ASSERT_EQ(Call("ChangeDisplayMode", {1}).error, 0);
    EXPECT_EQ(gScreenModeSwitched, 0);
    EXPECT_EQ(QueryAttr(nullptr, 14), 1024);
    EXPECT_EQ(QueryAttr(nullptr, 15), 768);
}

}  // namespace
