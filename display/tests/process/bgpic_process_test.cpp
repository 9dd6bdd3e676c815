// Whole-process test: the built player loads a background picture from its
// applet's preload list (before any window exists), opens display 1 and
// shows the picture with DisplayBGPic; the test reads the window's size
// with xwininfo and its pixels with xwd while the applet waits.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"

namespace {

// The operand of displaybgpic, 2, is the id the test gives its preloaded picture. The wait keeps
// the window up while the test polls, and "shown" is printed only once it is over.
const char kListing[] = R"vls(.source "pictures"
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

class BgpicProcess : public AppletProcessTest {
protected:
    BgpicProcess() : AppletProcessTest("vl_bgpicproc") {}

    // Runs the arguments through the shell, each in single quotes so that '#', '%' and spaces pass
    // unchanged; an argument must not hold a single quote itself. Error output and exit status are
    // dropped, so a failed command usually looks like one that printed nothing.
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
};

}  // namespace

TEST_F(BgpicProcess, APreloadedPictureIsShownAndTheWindowTakesItsSize) {
    // The rectangle's corners are inclusive: 30,20 to 59,39 fills the lower right quarter, 30 x 20
    // pixels.
    ASSERT_EQ(Capture({"convert", "-size", "60x40", "xc:#FF8000", "-fill", "#0040C0", "-draw", "rectangle 30,20 59,39",
                       "PNG24:" + Path("pic.png")}),
              "");
    vlapplet::PreloadItem display(PRELOAD_DISPLAY, 1, "");
    std::snprintf(display.display.title, sizeof display.display.title, "%s", "Pictures");
    // Unlike the picture's 60 x 40, so a width of 60 shows that the window has taken the picture's
    // size.
    display.display.width = 120;
    display.display.height = 80;
    display.display.flags |= 0x1;  // borderless
    display.display.flagMask = 0x1;
    vlapplet::PreloadItem picture(PRELOAD_BGPIC, 2, Path("pic.png"));
    vlapplet::Bytes chunk;
    std::string why;
    ASSERT_TRUE(Assemble(kListing, &chunk, &why)) << why;
    vlapplet::AppletWriter w;
    w.Version(5, 3);
    w.Preload({display, picture});
    w.LineMap({vlapplet::LineMapItem{1, 100, 0, "pictures.hws", "pictures"}}, true);
    w.Code(chunk);
    ASSERT_TRUE(vlapplet::WriteFile(Path("pictures.vla"), w.Finish()));

    RunResult result;
    // RunProgram fills result on this thread, so result is read only after the join. An ASSERT
    // before the join would return with the thread still joinable and end the test process.
    std::thread player([&] { result = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "pictures.vla"}); });
    std::string shown;
    for (int32_t attempt = 0; attempt < 200 && shown.empty(); attempt++) {
        const std::string info = Capture({"xwininfo", "-name", "Pictures"});
        if (info.find("Width: 60") != std::string::npos) {
            // 11 is the length of "Window id: "; the id runs to the next space.
            const size_t at = info.find("Window id: ") + 11;
            const std::string id = info.substr(at, info.find(' ', at) - at);
            // The new size can be visible before the pixels are drawn.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Capture({"xwd", "-silent", "-id", id, "-out", Path("window.xwd")});
            // Pixels 29,19 and 30,20 touch diagonally across the colour edge, so a shift by one
            // pixel towards either corner shows. Empty output leads to another attempt.
            shown = Capture({"convert", "xwd:" + Path("window.xwd"), "-format",
                             "%w %h %[pixel:p{0,0}] %[pixel:p{29,19}] %[pixel:p{30,20}] %[pixel:p{59,39}]", "info:"});
        }
        if (shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    player.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "shown\n");
    EXPECT_EQ(shown, "60 40 srgb(255,128,0) srgb(255,128,0) srgb(0,64,192) srgb(0,64,192)");
}
