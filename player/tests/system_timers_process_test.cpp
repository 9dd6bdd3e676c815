// Whole-process test of the system library's waits, stopwatch timers and
// debug output: the built ValloriumPlayer runs an applet (assembled by
// vlasm) that prints with DebugPrint, waits with Wait and WaitTimer and
// measures with StartTimer and GetTimer; its standard output is checked.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/tests/support/process_run.h"
#include "tools/applet/src/applet_writer.h"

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

class SystemTimersProcess : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vl_timers_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }

    std::string dir_;
};

TEST_F(SystemTimersProcess, AppletPrintsWaitsAndMeasures) {
    FILE *f = fopen((dir_ + "/code.vls").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(kTimersListing, f);
    fclose(f);
    RunResult assembled = RunProgram(dir_, {VL_VLASM_PATH, dir_ + "/code.vls", "-o", dir_ + "/code.vlb"});
    ASSERT_EQ(assembled.status, 0) << assembled.err;
    vlapplet::Bytes code;
    ASSERT_TRUE(vlapplet::ReadFile(dir_ + "/code.vlb", &code));
    vlapplet::AppletWriter w;
    w.Version(5, 3);
    w.LineMap({vlapplet::LineMapItem{1, 100, 0, "timers.hws", "timers"}}, true);
    w.Code(code);
    ASSERT_TRUE(vlapplet::WriteFile(dir_ + "/timers.vla", w.Finish()));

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
