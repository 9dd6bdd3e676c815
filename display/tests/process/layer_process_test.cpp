// Whole-process test: the built player opens display 1 of its applet, the
// applet switches layers on, draws a preloaded brush twice as layers, gives
// the first a border and moves the second; the test reads the window back
// with xwd while the applet waits.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "display/tests/process/window_reader.h"
#include "player/tests/support/applet_process_test.h"

namespace {

const char kListing[] = R"vls(.source "layers"
.line 1
  GETGLOBAL 0 "enablelayers"
  CALL 0 1 1
  GETGLOBAL 0 "displaybrush"
  LOADK 1 #1
  LOADK 2 #10
  LOADK 3 #20
  CALL 0 4 1
  GETGLOBAL 0 "displaybrush"
  LOADK 1 #1
  LOADK 2 #25
  LOADK 3 #25
  CALL 0 4 1
  GETGLOBAL 0 "setlayerborder"
  LOADK 1 #1
  LOADK 2 #1
  LOADK 3 #65280
  LOADK 4 #2
  CALL 0 5 1
  GETGLOBAL 0 "translatelayer"
  LOADK 1 #2
  LOADK 2 #20
  LOADK 3 #0
  CALL 0 4 1
.line 2
  GETGLOBAL 0 "wait"
  LOADK 1 #150
  CALL 0 2 1
.line 3
  GETGLOBAL 0 "debugprint"
  LOADK 1 "shown"
  CALL 0 2 1
  RETURN 0 1
)vls";

class LayerProcess : public AppletProcessTest {
protected:
    LayerProcess() : AppletProcessTest("vl_layerproc") {}
};

}  // namespace

TEST_F(LayerProcess, LayersAreComposedIntoTheWindow) {
    ASSERT_EQ(processtest::Capture({"convert", "-size", "20x10", "xc:#FF8000", "PNG24:" + Path("pic.png")}), "");
    vlapplet::Bytes chunk;
    std::string why;
    ASSERT_TRUE(Assemble(kListing, &chunk, &why)) << why;
    ASSERT_TRUE(vlapplet::WriteFile(Path("layers.vla"),
                                    processtest::DisplayAndBrushApplet("Layers", Path("pic.png"), chunk, "layers")));

    RunResult result;
    std::thread player([&] { result = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "layers.vla"}); });
    const std::string shown = processtest::ReadWindow("Layers", Path("window.xwd"),
                                                      "%[pixel:p{8,18}] %[pixel:p{10,20}] %[pixel:p{31,31}] "
                                                      "%[pixel:p{32,32}] %[pixel:p{44,25}] %[pixel:p{45,25}] "
                                                      "%[pixel:p{64,34}]",
                                                      200);
    player.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "shown\n");
    // Layer 1 with its green border, layer 2 moved 20 to the right of 25, 25.
    EXPECT_EQ(shown, "srgb(0,255,0) srgb(255,128,0) srgb(0,255,0) srgb(0,0,0) srgb(0,0,0) srgb(255,128,0) "
                     "srgb(255,128,0)");
}
