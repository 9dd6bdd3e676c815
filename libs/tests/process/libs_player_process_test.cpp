// Whole-process test: the built ValloriumPlayer runs an applet (its code
// assembled from a listing by vlasm) that uses the string, math and system
// libraries and prints its results with DebugPrint; the output is checked.
#include <string>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"

namespace {

// Compiled code names commands in lower case. BYTE is 7.
const char kLibsListing[] = R"vls(.source "libs"
.line 1
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "formatstr"
  LOADK 2 "%05.1f|%-3s|%X"
  LOADK 3 #3.14159
  LOADK 4 "ab"
  LOADK 5 #255
  CALL 1 5 2
  GETGLOBAL 2 "patternreplacestr"
  LOADK 3 "one two"
  LOADK 4 "(%a+)"
  LOADK 5 "[%1]"
  CALL 2 4 2
  CALL 0 3 1
.line 2
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "md5str"
  LOADK 2 "abc"
  CALL 1 2 2
  GETGLOBAL 2 "crc32str"
  LOADK 3 "123456789"
  CALL 2 2 2
  GETGLOBAL 3 "eval"
  LOADK 4 "2+3*4"
  CALL 3 2 2
  GETGLOBAL 4 "midstr"
  LOADK 5 "abcdef"
  LOADK 6 #-2
  LOADK 7 #3
  CALL 4 4 2
  CALL 0 5 1
.line 3
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "rol"
  LOADK 2 #1
  LOADK 3 #9
  LOADK 4 #7
  CALL 1 4 2
  GETGLOBAL 2 "sar"
  LOADK 3 #-8
  LOADK 4 #1
  CALL 2 3 2
  GETGLOBAL 3 "round"
  LOADK 4 #2.5
  CALL 3 2 2
  GETGLOBAL 4 "cast"
  LOADK 5 #255
  LOADK 6 #1
  LOADK 7 #7
  CALL 4 4 2
  CALL 0 5 1
.line 4
  GETGLOBAL 0 "exitonerror"
  LOADK 1 #0
  CALL 0 2 1
  GETGLOBAL 0 "chr"
  LOADK 1 #300
  CALL 0 2 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "last"
  GETGLOBAL 2 "getlasterror"
  CALL 2 1 2
  CALL 0 3 1
  GETGLOBAL 0 "exitonerror"
  LOADK 1 #1
  CALL 0 2 1
.line 5
  GETGLOBAL 0 "raiseonerror"
  CLOSURE 1 0
  CALL 0 2 1
  GETGLOBAL 0 "assert"
  LOADK 1 #0
  CALL 0 2 1
  GETGLOBAL 0 "raiseonerror"
  LOADNIL 1 1
  CALL 0 2 1
.line 6
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "iif"
  LOADK 2 ""
  LOADK 3 "yes"
  LOADK 4 "no"
  CALL 1 4 2
  GETGLOBAL 2 "gettype"
  NEWTABLE 3 0 0
  CALL 2 2 2
  CALL 0 3 1
.line 7
  GETGLOBAL 0 "end"
  CALL 0 1 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "not reached"
  CALL 0 2 1
  RETURN 0 1
  .function handler
    .params 4
    GETGLOBAL 4 "debugprint"
    LOADK 5 "caught"
    MOVE 6 0
    CALL 4 3 1
    RETURN 0 1
  .end
)vls";

class LibsProcess : public AppletProcessTest {
protected:
    LibsProcess() : AppletProcessTest("vl_libs") {}
};

TEST_F(LibsProcess, AppletUsesEachLibrary) {
    std::string why;
    ASSERT_TRUE(WriteApplet(kLibsListing, "libs", &why)) << why;

    RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "libs.vla"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "003.1|ab |FF [one] [two]\n"
              "900150983cd24fb0d6963f7d28e17f72 3421780262 14 abc\n"
              "2 -4 2 -1\n"
              "last 1055\n"
              "caught 1493\n"
              "no 4\n");
}

// Intervals and a timeout through WaitEvent in the player: each handler
// prints the table it gets; the event table of CheckEvent with nothing
// pending closes.
const char kEventsListing[] = R"vls(.source "events"
.line 1
  GETGLOBAL 0 "setinterval"
  LOADK 1 #7
  CLOSURE 2 0
  LOADK 3 #5
  LOADK 4 "data"
  CALL 0 5 1
.line 2
  GETGLOBAL 0 "waitevent"
  CALL 0 1 1
  GETGLOBAL 0 "waitevent"
  CALL 0 1 2
  GETGLOBAL 1 "debugprint"
  GETTABLE 2 0 "action"
  GETTABLE 3 0 "nresults"
  GETTABLE 4 0 "results"
  GETTABLE 4 4 #0
  CALL 1 4 1
  GETGLOBAL 0 "clearinterval"
  LOADK 1 #7
  CALL 0 2 1
.line 3
  GETGLOBAL 0 "settimeout"
  LOADNIL 1 1
  CLOSURE 2 0
  LOADK 3 #5
  CALL 0 4 1
  GETGLOBAL 0 "waitevent"
  CALL 0 1 1
  GETGLOBAL 0 "checkevent"
  CALL 0 1 2
  GETGLOBAL 1 "debugprint"
  GETTABLE 2 0 "triggered"
  GETTABLE 3 0 "action"
  CALL 1 3 1
  RETURN 0 1
  .function handler
    .params 1
    GETGLOBAL 1 "debugprint"
    GETTABLE 2 0 "action"
    GETTABLE 3 0 "id"
    CALL 1 3 1
    LOADK 1 "ok"
    RETURN 1 2
  .end
)vls";

TEST_F(LibsProcess, AppletWaitsForIntervalsAndTimeouts) {
    std::string why;
    ASSERT_TRUE(WriteApplet(kEventsListing, "events", &why)) << why;

    RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "events.vla"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // The timeout was made with Nil: its id is its handle.
    const std::string start = "Interval 7\nInterval 7\nInterval 1 ok\nTimeout UserData: 0x";
    EXPECT_EQ(r.out.substr(0, start.size()), start) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 4), "\n0 \n") << r.out;
}

}  // namespace
