// Whole-process test: the built ValloriumPlayer runs an applet (its code
// assembled from a listing by vlasm) that uses the string, math and system
// libraries and prints its results with DebugPrint; the output is checked.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/applet/src/applet_writer.h"

namespace {

struct RunResult {
    int status = -1;  // exit status, -1 when killed or not exited
    std::string out, err;
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Runs a program in `dir` with standard input from /dev/null, killed after
// 30 seconds so that a hang fails the test.
RunResult RunProgram(const std::string &dir, const std::vector<std::string> &args) {
    RunResult r;
    int out[2], err[2];
    if (pipe(out) || pipe(err)) return r;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        alarm(30);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    r.out = ReadAll(out[0]);
    r.err = ReadAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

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

class LibsProcess : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vl_libs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }

    std::string dir_;
};

TEST_F(LibsProcess, AppletUsesEachLibrary) {
    FILE *f = fopen((dir_ + "/code.vls").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(kLibsListing, f);
    fclose(f);
    RunResult assembled = RunProgram(dir_, {VL_VLASM_PATH, dir_ + "/code.vls", "-o", dir_ + "/code.vlb"});
    ASSERT_EQ(assembled.status, 0) << assembled.err;
    vlapplet::Bytes code;
    ASSERT_TRUE(vlapplet::ReadFile(dir_ + "/code.vlb", &code));
    vlapplet::AppletWriter w;
    w.Version(5, 3);
    w.LineMap({vlapplet::LineMapItem{1, 100, 0, "libs.hws", "libs"}}, true);
    w.Code(code);
    ASSERT_TRUE(vlapplet::WriteFile(dir_ + "/libs.vla", w.Finish()));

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

}  // namespace
