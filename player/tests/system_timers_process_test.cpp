// Whole-process test of the system library's waits, stopwatch timers and
// debug output: the built ValloriumPlayer runs an applet (assembled by
// vlasm) that prints with DebugPrint, waits with Wait and WaitTimer and
// measures with StartTimer and GetTimer; its standard output is checked.
#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"

namespace {

// Compiled code names commands in lower case; a call overwrites the
// registers from its function's register up. Units: 1 MILLISECONDS, 0
// SECONDS; Wait's default unit is ticks of 20 ms.
const char kTimersListing[] =
    ".source \"timers\"\n"
    ".line 1\n"
    "  GETGLOBAL 0 \"debugprint\"\n"
    "  LOADK 1 \"start at 100%\"\n"
    "  CALL 0 2 1\n"
    ".line 2\n"
    "  GETGLOBAL 0 \"starttimer\"\n"
    "  LOADK 1 #1\n"
    "  CALL 0 2 1\n"
    ".line 3\n"
    "  GETGLOBAL 0 \"wait\"\n"
    "  LOADK 1 #60\n"
    "  LOADK 2 #1\n"
    "  CALL 0 3 1\n"
    ".line 4\n"
    "  GETGLOBAL 0 \"wait\"\n"
    "  LOADK 1 #2\n"
    "  CALL 0 2 1\n"
    ".line 5\n"
    "  GETGLOBAL 0 \"gettimer\"\n"
    "  LOADK 1 #1\n"
    "  CALL 0 2 2\n"
    "  GETGLOBAL 1 \"debugprint\"\n"
    "  LOADK 2 \"elapsed\"\n"
    "  MOVE 3 0\n"
    "  CALL 1 3 1\n"
    ".line 6\n"
    "  GETGLOBAL 0 \"starttimer\"\n"
    "  LOADK 1 #2\n"
    "  CALL 0 2 1\n"
    "  LOADK 0 #0\n"  // the pass count, below the calls' registers
    "pace:\n"
    ".line 7\n"
    "  LT 0 0 #3\n"
    "  JMP @paced\n"
    "  GETGLOBAL 1 \"waittimer\"\n"
    "  LOADK 2 #2\n"
    "  LOADK 3 #50\n"
    "  CALL 1 3 1\n"
    "  ADD 0 0 #1\n"
    "  JMP @pace\n"
    "paced:\n"
    ".line 8\n"
    "  GETGLOBAL 1 \"gettimer\"\n"
    "  LOADK 2 #1\n"
    "  CALL 1 2 2\n"
    "  GETGLOBAL 2 \"debugprint\"\n"
    "  LOADK 3 \"total\"\n"
    "  MOVE 4 1\n"
    "  LOADK 5 \"passes\"\n"
    "  MOVE 6 0\n"
    "  CALL 2 5 1\n"
    "  RETURN 0 1\n";

class SystemTimersProcess : public AppletProcessTest {
protected:
    SystemTimersProcess() : AppletProcessTest("vl_timers") {}
};

TEST_F(SystemTimersProcess, AppletPrintsWaitsAndMeasures) {
    std::string why;
    ASSERT_TRUE(WriteApplet(kTimersListing, "timers", &why)) << why;

    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "timers.vla"});
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, std::regex("start at 100%\nelapsed (\\d+)\ntotal (\\d+) passes 3\n")))
        << r.out;
    // 60 ms and two ticks of 20 ms, then three passes paced to 50 ms each.
    const long elapsed = std::stol(m[1]), total = std::stol(m[2]);
    EXPECT_GE(elapsed, 98);
    EXPECT_LT(elapsed, 2000);
    EXPECT_GE(total, elapsed + 148);
    EXPECT_LT(total, elapsed + 2000);
    EXPECT_GE(ms, 245);
}

}  // namespace
