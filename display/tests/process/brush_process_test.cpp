// Whole-process tests: the built player loads a brush or a background
// picture from its applet's preload list (before any window exists), opens
// display 1 and displays the brush (or shows the picture with DisplayBGPic,
// and the window takes its size), which the test reads back from the
// window with xwininfo and xwd while the applet waits; the brush is then
// saved.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"

namespace {

const char kListing[] = R"vls(.source "brushes"
.line 1
  GETGLOBAL 0 "displaybrush"
  LOADK 1 #1
  LOADK 2 #10
  LOADK 3 #20
  CALL 0 4 1
.line 2
  GETGLOBAL 0 "wait"
  LOADK 1 #50
  CALL 0 2 1
.line 3
  GETGLOBAL 0 "savebrush"
  LOADK 1 #1
  LOADK 2 "saved.bmp"
  CALL 0 3 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "shown"
  CALL 0 2 1
  RETURN 0 1
)vls";

const char kPictureListing[] = R"vls(.source "pictures"
.line 1
  GETGLOBAL 0 "displaybgpic"
  LOADK 1 #2
  CALL 0 2 1
.line 2
  GETGLOBAL 0 "wait"
  LOADK 1 #50
  CALL 0 2 1
.line 3
  GETGLOBAL 0 "debugprint"
  LOADK 1 "shown"
  CALL 0 2 1
  RETURN 0 1
)vls";

class BrushProcess : public AppletProcessTest {
protected:
    BrushProcess() : AppletProcessTest("vl_brushproc") {}

    static std::string Capture(const std::vector<std::string> &args) {
        std::string command;
        for (const std::string &a : args) command += " '" + a + "'";
        command += " 2>/dev/null";
        std::string text;
        if (FILE *p = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
            pclose(p);
        }
        return text;
    }

    // Writes the applet (display 1 of 120 x 80 titled `title` and one
    // preload entry), runs the player, and once xwininfo of the window
    // shows `ready` reads the window with xwd and formats it with
    // ImageMagick's `format`.
    std::string RunAndReadWindow(const char *listing, const vlapplet::PreloadItem &entry, const char *title,
                                 const std::string &ready, const std::string &format, RunResult *result) {
        vlapplet::PreloadItem display(PRELOAD_DISPLAY, 1, "");
        std::snprintf(display.display.title, sizeof display.display.title, "%s", title);
        display.display.width = 120;
        display.display.height = 80;
        display.display.flags |= 0x1;  // borderless
        display.display.flagMask = 0x1;
        vlapplet::Bytes chunk;
        std::string why;
        EXPECT_TRUE(Assemble(listing, &chunk, &why)) << why;
        vlapplet::AppletWriter w;
        w.Version(5, 3);
        w.Preload({display, entry});
        w.LineMap({vlapplet::LineMapItem{1, 100, 0, "applet.hws", "applet"}}, true);
        w.Code(chunk);
        EXPECT_TRUE(vlapplet::WriteFile(Path("applet.vla"), w.Finish()));
        std::thread player([&] { *result = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "applet.vla"}); });
        std::string shown;
        for (int32_t attempt = 0; attempt < 200 && shown.empty(); attempt++) {
            const std::string info = Capture({"xwininfo", "-name", title});
            if (info.find(ready) != std::string::npos) {
                const size_t at = info.find("Window id: ") + 11;
                const std::string id = info.substr(at, info.find(' ', at) - at);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                Capture({"xwd", "-silent", "-id", id, "-out", Path("window.xwd")});
                shown = Capture({"convert", "xwd:" + Path("window.xwd"), "-format", format, "info:"});
            }
            if (shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        player.join();
        return shown;
    }
};

}  // namespace

TEST_F(BrushProcess, APreloadedBrushIsShownInTheFirstWindow) {
    ASSERT_EQ(Capture({"convert", "-size", "20x10", "xc:#FF8000", "PNG24:" + Path("pic.png")}), "");
    RunResult result;
    const std::string shown =
        RunAndReadWindow(kListing, vlapplet::PreloadItem(PRELOAD_BRUSH, 1, Path("pic.png")), "Brushes", "Window id:",
                         "%[pixel:p{9,19}] %[pixel:p{10,20}] %[pixel:p{29,29}] %[pixel:p{30,30}]", &result);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "shown\n");
    EXPECT_EQ(shown, "srgb(0,0,0) srgb(255,128,0) srgb(255,128,0) srgb(0,0,0)");
    // What the applet saved is the brush: 20 x 10 of the colour.
    EXPECT_EQ(Capture({"identify", "-format", "%m %w %h %[pixel:p{19,9}]", Path("saved.bmp")}),
              "BMP3 20 10 srgb(255,128,0)");
}

TEST_F(BrushProcess, APreloadedPictureIsShownAndTheWindowTakesItsSize) {
    ASSERT_EQ(Capture({"convert", "-size", "60x40", "xc:#FF8000", "-fill", "#0040C0", "-draw", "rectangle 30,20 59,39",
                       "PNG24:" + Path("pic.png")}),
              "");
    RunResult result;
    const std::string shown = RunAndReadWindow(
        kPictureListing, vlapplet::PreloadItem(PRELOAD_BGPIC, 2, Path("pic.png")), "Pictures", "Width: 60",
        "%w %h %[pixel:p{0,0}] %[pixel:p{29,19}] %[pixel:p{30,20}] %[pixel:p{59,39}]", &result);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "shown\n");
    EXPECT_EQ(shown, "60 40 srgb(255,128,0) srgb(255,128,0) srgb(0,64,192) srgb(0,64,192)");
}
