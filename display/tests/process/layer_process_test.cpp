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
  LOADK 1 #50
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

TEST_F(LayerProcess, LayersAreComposedIntoTheWindow) {
    ASSERT_EQ(Capture({"convert", "-size", "20x10", "xc:#FF8000", "PNG24:" + Path("pic.png")}), "");
    vlapplet::PreloadItem display(PRELOAD_DISPLAY, 1, "");
    std::snprintf(display.display.title, sizeof display.display.title, "%s", "Layers");
    display.display.width = 120;
    display.display.height = 80;
    display.display.flags |= 0x1;  // borderless
    display.display.flagMask = 0x1;
    vlapplet::PreloadItem brush(PRELOAD_BRUSH, 1, Path("pic.png"));
    vlapplet::Bytes chunk;
    std::string why;
    ASSERT_TRUE(Assemble(kListing, &chunk, &why)) << why;
    vlapplet::AppletWriter w;
    w.Version(5, 3);
    w.Preload({display, brush});
    w.LineMap({vlapplet::LineMapItem{1, 100, 0, "layers.hws", "layers"}}, true);
    w.Code(chunk);
    ASSERT_TRUE(vlapplet::WriteFile(Path("layers.vla"), w.Finish()));

    RunResult result;
    std::thread player([&] { result = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "layers.vla"}); });
    std::string shown;
    for (int32_t attempt = 0; attempt < 200 && shown.empty(); attempt++) {
        const std::string info = Capture({"xwininfo", "-name", "Layers"});
        if (info.find("Window id:") != std::string::npos) {
            const size_t at = info.find("Window id: ") + 11;
            const std::string id = info.substr(at, info.find(' ', at) - at);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Capture({"xwd", "-silent", "-id", id, "-out", Path("window.xwd")});
            shown = Capture({"convert", "xwd:" + Path("window.xwd"), "-format",
                             "%[pixel:p{8,18}] %[pixel:p{10,20}] %[pixel:p{31,31}] %[pixel:p{32,32}] "
                             "%[pixel:p{44,25}] %[pixel:p{45,25}] %[pixel:p{64,34}]",
                             "info:"});
        }
        if (shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    player.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "shown\n");
    // Layer 1 with its green border, layer 2 moved 20 to the right of 25, 25.
    EXPECT_EQ(shown, "srgb(0,255,0) srgb(255,128,0) srgb(0,255,0) srgb(0,0,0) srgb(0,0,0) srgb(255,128,0) "
                     "srgb(255,128,0)");
}
