// Whole-process test: the built player loads a brush from its applet's
// preload list (before any window exists), opens display 1 and displays
// the brush, which the test reads back from the window with xwd while the
// applet waits; then the applet saves the brush and ends.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "display/tests/process/window_reader.h"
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

class BrushProcess : public AppletProcessTest {
protected:
    BrushProcess() : AppletProcessTest("vl_brushproc") {}
};

}  // namespace

TEST_F(BrushProcess, APreloadedBrushIsShownInTheFirstWindow) {
    ASSERT_EQ(processtest::Capture({"convert", "-size", "20x10", "xc:#FF8000", "PNG24:" + Path("pic.png")}), "");
    vlapplet::Bytes chunk;
    std::string why;
    ASSERT_TRUE(Assemble(kListing, &chunk, &why)) << why;
    ASSERT_TRUE(vlapplet::WriteFile(Path("brushes.vla"),
                                    processtest::DisplayAndBrushApplet("Brushes", Path("pic.png"), chunk, "brushes")));

    RunResult result;
    std::thread player([&] { result = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "brushes.vla"}); });
    const std::string shown = processtest::ReadWindow(
        "Brushes", Path("window.xwd"), "%[pixel:p{9,19}] %[pixel:p{10,20}] %[pixel:p{29,29}] %[pixel:p{30,30}]", 100);
    player.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "shown\n");
    EXPECT_EQ(shown, "srgb(0,0,0) srgb(255,128,0) srgb(255,128,0) srgb(0,0,0)");
    // What the applet saved is the brush: 20 x 10 of the colour.
    EXPECT_EQ(processtest::Capture({"identify", "-format", "%m %w %h %[pixel:p{19,9}]", Path("saved.bmp")}),
              "BMP3 20 10 srgb(255,128,0)");
}
