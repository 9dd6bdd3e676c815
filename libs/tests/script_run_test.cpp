// Assembled programs that use each library run through the interpreter:
// nested command calls, results stored in globals, a command error that the
// script survives with exit-on-error off (GetLastError reports it), one that
// ends the run with it on, and a script RaiseOnError handler that takes it.
#if __has_include("runtime/vm/vm_aux.h") && __has_include("runtime/core/arg_accessors.h") && \
    __has_include("tools/vlasm/src/vlasm_run.h")
#include <gtest/gtest.h>

#include <string>

#include "base/run_globals.h"
#include "libs/tests/command_harness.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

vlErrorCode RunListing(const std::string &listing) {
    vlVmState *state = libtest::Machine();
    gStopFlag = 0;
    std::string error;
    const vlErrorCode code = VlasmRunText(state, listing, &error);
    EXPECT_NE(code, ERR_SYNTAXERROR) << error;
    return code;
}

std::string Global(const char *name) { return VlasmGlobalText(libtest::Machine(), name); }

TEST(ScriptRun, StringLibrary) {
    ASSERT_EQ(RunListing(R"vls(
  GETGLOBAL 0 "formatstr"
  LOADK 1 "%d-%s"
  LOADK 2 #42
  GETGLOBAL 3 "upperstr"
  LOADK 4 "abc"
  CALL 3 2 2
  CALL 0 4 2
  SETGLOBAL 0 "s"
  GETGLOBAL 0 "strlen"
  GETGLOBAL 1 "s"
  CALL 0 2 2
  SETGLOBAL 0 "n"
  GETGLOBAL 0 "patternreplacestr"
  LOADK 1 "hello world"
  LOADK 2 "(%w+)"
  LOADK 3 "<%1>"
  CALL 0 4 3
  SETGLOBAL 0 "p"
  SETGLOBAL 1 "pc"
  GETGLOBAL 0 "eval"
  LOADK 1 "2^3^2 - 12"
  CALL 0 2 2
  SETGLOBAL 0 "e"
  GETGLOBAL 0 "crc32str"
  LOADK 1 "123456789"
  CALL 0 2 2
  SETGLOBAL 0 "c"
  RETURN 0 1
)vls"),
              0);
    EXPECT_EQ(Global("s"), "\"42-ABC\"");
    EXPECT_EQ(Global("n"), "6");
    EXPECT_EQ(Global("p"), "\"<hello> <world>\"");
    EXPECT_EQ(Global("pc"), "2");
    EXPECT_EQ(Global("e"), "500");
    EXPECT_EQ(Global("c"), "3421780262");
}

TEST(ScriptRun, MathLibrary) {
    ASSERT_EQ(RunListing(R"vls(
  GETGLOBAL 0 "rol"
  LOADK 1 #128
  LOADK 2 #1
  LOADK 3 #7
  CALL 0 4 2
  SETGLOBAL 0 "r"
  GETGLOBAL 0 "bitcomplement"
  LOADK 1 #0
  CALL 0 2 2
  SETGLOBAL 0 "b"
  GETGLOBAL 0 "max"
  LOADK 1 #3
  GETGLOBAL 2 "round"
  LOADK 3 #8.5
  CALL 2 2 2
  LOADK 3 #-1
  CALL 0 4 2
  SETGLOBAL 0 "m"
  RETURN 0 1
)vls"),
              0);
    EXPECT_EQ(Global("r"), "1");
    EXPECT_EQ(Global("b"), "4294967295");
    EXPECT_EQ(Global("m"), "8");
}

TEST(ScriptRun, CommandErrors) {
    gExitOnErrorFlag = 1;
    // With exit-on-error off the script goes on and GetLastError reports.
    ASSERT_EQ(RunListing(R"vls(
  GETGLOBAL 0 "exitonerror"
  LOADK 1 #0
  CALL 0 2 1
  GETGLOBAL 0 "chr"
  LOADK 1 #300
  CALL 0 2 2
  GETGLOBAL 0 "getlasterror"
  CALL 0 1 2
  SETGLOBAL 0 "last"
  GETGLOBAL 0 "exitonerror"
  LOADK 1 #1
  CALL 0 2 1
  RETURN 0 1
)vls"),
              0);
    EXPECT_EQ(Global("last"), "1055");
    // With it on the run ends with the command's code.
    EXPECT_EQ(RunListing(R"vls(
  GETGLOBAL 0 "error"
  LOADK 1 "stop here"
  CALL 0 2 1
  LOADK 0 "not reached"
  SETGLOBAL 0 "after"
  RETURN 0 1
)vls"),
              ERR_ERRORCALLED);
    EXPECT_EQ(Global("after"), "nil");
}

TEST(ScriptRun, RaiseOnErrorHandler) {
    gExitOnErrorFlag = 1;
    ASSERT_EQ(RunListing(R"vls(
  GETGLOBAL 0 "raiseonerror"
  CLOSURE 1 0
  CALL 0 2 1
  GETGLOBAL 0 "assert"
  LOADK 1 #0
  CALL 0 2 1
  LOADK 0 "yes"
  SETGLOBAL 0 "continued"
  GETGLOBAL 0 "raiseonerror"
  LOADNIL 1 1
  CALL 0 2 1
  RETURN 0 1
  .function handler
    .params 4
    SETGLOBAL 0 "caught"
    SETGLOBAL 1 "message"
    RETURN 0 1
  .end
)vls"),
              0);
    EXPECT_EQ(Global("caught"), "1493");
    EXPECT_EQ(Global("continued"), "\"yes\"");
    EXPECT_NE(Global("message").find("ssert"), std::string::npos) << Global("message");
}

}  // namespace
#endif
