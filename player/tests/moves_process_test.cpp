// Whole-process test of a synchronous move: the built ValloriumPlayer runs
// an applet that moves a brush slowly across its window; a peer (python3
// with Xlib) asks the window to close with WM_DELETE_WINDOW once the brush
// shows, as a window manager does. The move ends with the program: the
// player exits 0 at once and the applet's next line never runs.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"

namespace {

// CreateBrush(1, 40, 40, $FF0000); MoveBrush(1, 0, 0, 2000, 0, 1): two
// thousand steps of a pixel, one per display frame; then DebugPrint.
const char kMoveListing[] =
    ".source \"move\"\n"
    ".line 1\n"
    "  GETGLOBAL 0 \"createbrush\"\n"
    "  LOADK 1 #1\n"
    "  LOADK 2 #40\n"
    "  LOADK 3 #40\n"
    "  LOADK 4 #16711680\n"
    "  CALL 0 5 1\n"
    ".line 2\n"
    "  GETGLOBAL 0 \"movebrush\"\n"
    "  LOADK 1 #1\n"
    "  LOADK 2 #0\n"
    "  LOADK 3 #0\n"
    "  LOADK 4 #2000\n"
    "  LOADK 5 #0\n"
    "  LOADK 6 #1\n"
    "  CALL 0 7 1\n"
    ".line 3\n"
    "  GETGLOBAL 0 \"debugprint\"\n"
    "  LOADK 1 \"after the move\"\n"
    "  CALL 0 2 1\n"
    "  RETURN 0 1\n";

std::string Peer() {
    const std::string file = __FILE__;
    return file.substr(0, file.rfind('/')) + "/data/close_during_move.py";
}

class MovesProcess : public AppletProcessTest {
protected:
    MovesProcess() : AppletProcessTest("vl_moves") {}
};

TEST_F(MovesProcess, AWindowCloseRequestEndsASynchronousMoveAndTheProgram) {
    std::string why;
    ASSERT_TRUE(WriteApplet(kMoveListing, "move", &why)) << why;
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunProgram(dir_, {"/usr/bin/python3", Peer(), VL_PLAYER_PATH, "-quiet", "move.vla"});
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 9), "status 0\n") << r.out;
    EXPECT_EQ(r.out.find("after the move"), std::string::npos) << r.out;
    // Two thousand frames would take half a minute.
    EXPECT_LT(seconds, 20);
}

}  // namespace
