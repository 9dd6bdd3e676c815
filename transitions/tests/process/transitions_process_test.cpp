// Whole-process test: the built player opens display 1, brings a brush on
// through horizontal stripes and then a new blue background through
// PUSHLEFT, paced by the display's frame rate; the test reads the window
// back with xwd while the applet waits, and the applet ends normally.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "display/tests/process/window_reader.h"
#include "player/tests/support/applet_process_test.h"

namespace {

const char kListing[] = R"vls(.source "fx"
.line 1
  GETGLOBAL 0 "createbrush"
  LOADK 1 #1
  LOADK 2 #40
  LOADK 3 #20
  LOADK 4 #16744448
  CALL 0 5 1
.line 2
  GETGLOBAL 0 "displaybrushfx"
  LOADK 1 #1
  LOADK 2 #10
  LOADK 3 #30
  LOADK 4 #4
  LOADK 5 #8
  CALL 0 6 1
.line 3
  GETGLOBAL 0 "createbgpic"
  LOADK 1 #2
  LOADK 2 #120
  LOADK 3 #80
  LOADK 4 #255
  CALL 0 5 1
.line 4
  GETGLOBAL 0 "displaytransitionfx"
  LOADK 1 #2
  LOADK 2 #78
  LOADK 3 #10
  CALL 0 4 1
.line 5
  GETGLOBAL 0 "debugprint"
  LOADK 1 "pushed"
  CALL 0 2 1
  GETGLOBAL 0 "wait"
  LOADK 1 #100
  CALL 0 2 1
  RETURN 0 1
)vls";

class TransitionProcess : public AppletProcessTest {
protected:
    TransitionProcess() : AppletProcessTest("vl_fxproc") {}

    static std::string Capture(const std::vector<std::string> &args) { return processtest::Capture(args); }
};

}  // namespace

TEST_F(TransitionProcess, ABrushAndABackgroundComeInThroughEffects) {
    vlapplet::PreloadItem display(PRELOAD_DISPLAY, 1, "");
    std::snprintf(display.display.title, sizeof display.display.title, "%s", "Transitions");
    display.display.width = 120;
    display.display.height = 80;
    display.display.flags |= 0x1;  // borderless
    display.display.flagMask = 0x1;
    vlapplet::Bytes chunk;
    std::string why;
    ASSERT_TRUE(Assemble(kListing, &chunk, &why)) << why;
    vlapplet::AppletWriter w;
    w.Version(5, 3);
    w.Preload({display});
    w.LineMap({vlapplet::LineMapItem{1, 100, 0, "fx.hws", "fx"}}, true);
    w.Code(chunk);
    ASSERT_TRUE(vlapplet::WriteFile(Path("fx.vla"), w.Finish()));

    RunResult result;
    std::thread player([&] { result = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "fx.vla"}); });
    // The window ends wholly blue once the push is over.
    const std::string blue = "srgb(0,0,255) srgb(0,0,255) srgb(0,0,255) srgb(0,0,255)";
    std::string shown;
    for (int32_t attempt = 0; attempt < 300 && shown != blue; attempt++) {
        const std::string info = Capture({"xwininfo", "-name", "Transitions"});
        if (info.find("Window id:") != std::string::npos) {
            const size_t at = info.find("Window id: ") + 11;
            const std::string id = info.substr(at, info.find(' ', at) - at);
            Capture({"xwd", "-silent", "-id", id, "-out", Path("window.xwd")});
            shown = Capture({"convert", "xwd:" + Path("window.xwd"), "-format",
                             "%[pixel:p{0,0}] %[pixel:p{119,0}] %[pixel:p{20,40}] %[pixel:p{119,79}]", "info:"});
        }
        if (shown != blue) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    player.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "pushed\n");
    EXPECT_EQ(shown, blue);
}
