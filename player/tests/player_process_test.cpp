// Whole-process tests: the built ValloriumPlayer runs applets that the test
// writes (code sections assembled from listings by vlasm), with standard
// input closed so that no requester can wait, and its output and files are
// checked.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"

namespace {

using vlapplet::AppletWriter;
using vlapplet::Bytes;

std::string ReadText(const std::string &path) {
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    return text;
}

// The listings of the test applets. The code names its source "hello", which
// the applet's line map ties to the file "hello.hws".
const char kMissingCommandListing[] =
    ".source \"hello\"\n"
    ".line 1\n"
    "  LOADK 0 #1\n"
    ".line 3\n"
    "  GETGLOBAL 0 \"NoSuchCommand\"\n"
    "  CALL 0 1 1\n"
    ".line 4\n"
    "  RETURN 0 1\n";
const char kEmptyListing[] =
    ".source \"hello\"\n"
    ".line 1\n"
    "  RETURN 0 1\n";

// Calls without end, each reaching one of the machine's depth limits: script
// calls (the call records), calls through a native command (ForEach calls
// its function), and Gosub jumps (the Gosub stack). And an error of another
// kind raised 4000 script calls deep.
const char kEndlessRecursionListing[] =
    ".source \"hello\"\n"
    ".line 1\n"
    "  CLOSURE 0 0\n"
    "  SETGLOBAL 0 \"f\"\n"
    ".line 2\n"
    "  GETGLOBAL 0 \"f\"\n"
    "  CALL 0 1 1\n"
    "  RETURN 0 1\n"
    "  .function f\n"
    ".line 5\n"
    "    GETGLOBAL 0 \"f\"\n"
    "    CALL 0 1 1\n"
    "    RETURN 0 1\n"
    "  .end\n";
const char kEndlessNativeRecursionListing[] =
    ".source \"hello\"\n"
    ".line 1\n"
    "  CLOSURE 0 0\n"
    "  SETGLOBAL 0 \"g\"\n"
    "  NEWTABLE 0 1 0\n"
    "  SETTABLE 0 #1 #1\n"
    "  SETGLOBAL 0 \"t\"\n"
    ".line 2\n"
    "  GETGLOBAL 0 \"g\"\n"
    "  CALL 0 1 1\n"
    "  RETURN 0 1\n"
    "  .function g\n"
    ".line 7\n"
    "    GETGLOBAL 2 \"foreach\"\n"
    "    GETGLOBAL 3 \"t\"\n"
    "    GETGLOBAL 4 \"g\"\n"
    "    CALL 2 3 1\n"
    "    RETURN 0 1\n"
    "  .end\n";
const char kEndlessGosubListing[] =
    ".source \"hello\"\n"
    ".line 1\n"
    "  LOADK 0 #1\n"
    ".line 3\n"
    "sub:\n"
    "  JMP @sub gosub\n"
    "  RETURN 0 1\n";
const char kErrorDeepInRecursionListing[] =
    ".source \"hello\"\n"
    ".line 1\n"
    "  CLOSURE 0 0\n"
    "  SETGLOBAL 0 \"f\"\n"
    "  GETGLOBAL 0 \"f\"\n"
    "  LOADK 1 #4000\n"
    "  CALL 0 2 1\n"
    "  RETURN 0 1\n"
    "  .function f\n"
    "  .params 1\n"
    ".line 5\n"
    "    EQ 0 0 #0\n"
    "    JMP @down\n"
    ".line 6\n"
    "    GETGLOBAL 1 \"NoSuchCommand\"\n"
    "    CALL 1 1 1\n"
    "  down:\n"
    ".line 7\n"
    "    GETGLOBAL 1 \"f\"\n"
    "    SUB 2 0 #1\n"
    "    CALL 1 2 1\n"
    "    RETURN 0 1\n"
    "  .end\n";

class PlayerProcess : public AppletProcessTest {
protected:
    PlayerProcess() : AppletProcessTest("vl_player") {}
};

// One run of the player: what the test writes, the arguments after the
// program name, and what the run must show.
struct ProcessCase {
    const char *name;
    const char *listing;  // assembled into the applet "hello.vla"; NULL: none
    std::function<void(PlayerProcess *, const std::string &dir)> extra;
    std::vector<std::string> args;
    const char *outPattern;  // regular expression searched in standard output
    bool exactEmpty;         // standard output and error must be empty
    bool appended;           // run a copy of the player with hello.vla appended, no arguments
};

std::string CaseName(const ::testing::TestParamInfo<ProcessCase> &info) { return info.param.name; }

class PlayerRun : public PlayerProcess, public ::testing::WithParamInterface<ProcessCase> {};

TEST_P(PlayerRun, Case) {
    const ProcessCase &c = GetParam();
    if (c.listing) {
        std::string why;
        ASSERT_TRUE(WriteApplet(c.listing, "hello", &why)) << why;
    }
    if (c.extra) c.extra(this, dir_);
    std::vector<std::string> args{VL_PLAYER_PATH};
    if (c.appended) {
        Bytes applet;
        ASSERT_TRUE(vlapplet::ReadFile(Path("hello.vla"), &applet));
        std::string copy = Path("hello_player");
        ASSERT_EQ(vlapplet::AppendToProgram(VL_PLAYER_PATH, applet, copy), "");
        ASSERT_EQ(chmod(copy.c_str(), 0700), 0);
        args = {copy};
    }
    // "$DISPLAY" stands for the test program's own X server.
    for (const std::string &a : c.args) args.push_back(a == "$DISPLAY" ? getenv("DISPLAY") : a);
    RunResult r = RunProgram(dir_, args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (c.exactEmpty) {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    if (c.outPattern) {
        EXPECT_TRUE(std::regex_search(r.out, std::regex(c.outPattern))) << r.out << r.err;
    }
    if (std::string(c.name) == "ExportCommands") {
        std::string list = ReadText(Path("out.txt"));
        ASSERT_GE(list.size(), 6u) << "no command list written";
        EXPECT_EQ(list.substr(list.size() - 6), "::end\n");
        EXPECT_EQ(r.out.find("Opening script"), std::string::npos) << "the script must not be loaded";
    }
}

void WriteDamaged(PlayerProcess *, const std::string &dir) {
    WriteText(dir + "/broken.vla", "VLB!not an applet at all");
}

// An applet whose code section ends early.
void WriteFolder(PlayerProcess *, const std::string &dir) {
    ASSERT_EQ(mkdir((dir + "/folder.vla").c_str(), 0755), 0);
}

void WriteCut(PlayerProcess *, const std::string &dir) {
    AppletWriter w;
    w.Version(5, 3);
    w.Code(Bytes(64, 0x55));
    Bytes applet = w.Finish();
    applet.resize(applet.size() - 20);
    vlapplet::WriteFile(dir + "/cut.vla", applet);
}

const ProcessCase kCases[] = {
    {"NoArguments", nullptr, nullptr, {}, nullptr, true, false},
    {"MissingCommandDebugDevice", kMissingCommandListing, nullptr, {"-debugdevice", "stdout", "hello.vla"},
     "hello\\.hws:3: Function NoSuchCommand\\(\\) not found!\n", false, false},
    {"MissingCommandRequester", kMissingCommandListing, nullptr, {"hello.vla"},
     "Function NoSuchCommand\\(\\) not found!\nFile: hello\\.hws \\(current line: 3\\)\n", false, false},
    {"EmptyMainEndsSilently", kEmptyListing, nullptr, {"-quiet", "hello.vla"}, nullptr, true, false},
    {"XServerValueIsNoScriptName", kEmptyListing, nullptr, {"-quiet", "-XServer", "$DISPLAY", "hello.vla"}, nullptr, true,
     false},
    {"CompileRefused", kEmptyListing, nullptr, {"-compile", "x", "hello.vla"},
     "Compilation is not possible with ValloriumPlayer!\n", false, false},
    {"DamagedApplet", nullptr, WriteDamaged, {"broken.vla"}, "broken\\.vla is no Vallorium applet!\n", false,
     false},
    {"CutApplet", nullptr, WriteCut, {"cut.vla"}, "Unexpected end of file!\n", false, false},
    {"MissingApplet", nullptr, nullptr, {"none.vla"}, "File .*none\\.vla does not exist!\n", false, false},
    {"DirectoryApplet", nullptr, WriteFolder, {"folder.vla"}, "Cannot read file folder\\.vla !\n", false, false},
    {"AppendedApplet", kMissingCommandListing, nullptr, {},
     "^Function NoSuchCommand\\(\\) not found!\nFile: hello\\.hws \\(current line: 3\\)\n$", false, true},
    // Every depth limit ends in the normal final report, with exit status 0.
    {"EndlessRecursionDebugDevice", kEndlessRecursionListing, nullptr, {"-quiet", "-debugdevice", "stdout", "hello.vla"},
     "^hello\\.hws:5: Stack overflow!\n$", false, false},
    {"EndlessRecursionRequester", kEndlessRecursionListing, nullptr, {"-quiet", "hello.vla"},
     "^Stack overflow!\nFile: hello\\.hws \\(current line: 5 - In function: f\\)\n$", false, false},
    {"EndlessNativeRecursion", kEndlessNativeRecursionListing, nullptr,
     {"-quiet", "-debugdevice", "stdout", "hello.vla"}, "^hello\\.hws:7: Stack overflow!\n$", false, false},
    {"EndlessGosub", kEndlessGosubListing, nullptr, {"-quiet", "-debugdevice", "stdout", "hello.vla"},
     "^hello\\.hws:3: Internal limit encountered! Contact the author\\.\\.\\.\n$", false, false},
    {"ErrorDeepInRecursion", kErrorDeepInRecursionListing, nullptr, {"-quiet", "-debugdevice", "stdout", "hello.vla"},
     "^hello\\.hws:6: Function NoSuchCommand\\(\\) not found!\n$", false, false},
    {"ExportCommands", nullptr, nullptr, {"-exportcommands", "out.txt", "x"}, nullptr, false, false},
};

INSTANTIATE_TEST_SUITE_P(Player, PlayerRun, ::testing::ValuesIn(kCases), CaseName);

#ifdef VL_VALGRIND_PATH
// The whole player under valgrind: no memory error, and nothing left in use
// at exit but what the system libraries bound at run time keep for
// themselves (tests/data/valgrind_libraries.supp), on the demo and on
// applets that fail in different ways. Any other block still reachable,
// lost or not, is an error. (Not in the sanitizer builds, where valgrind
// cannot run.)
struct ValgrindCase {
    const char *name;
    const char *listing;  // assembled into "hello.vla"; NULL: none
    std::function<void(PlayerProcess *, const std::string &dir)> extra;
    std::vector<std::string> args;
    const char *outPattern;
};

std::string ValgrindCaseName(const ::testing::TestParamInfo<ValgrindCase> &info) { return info.param.name; }

class PlayerUnderValgrind : public PlayerProcess, public ::testing::WithParamInterface<ValgrindCase> {};

TEST_P(PlayerUnderValgrind, FreesEverything) {
    const ValgrindCase &c = GetParam();
    ASSERT_STRNE(VL_VALGRIND_PATH, "") << "valgrind is not installed (scripts/setup.sh installs it)";
    if (c.listing) {
        std::string why;
        ASSERT_TRUE(WriteApplet(c.listing, "hello", &why)) << why;
    }
    if (c.extra) c.extra(this, dir_);
    // The report goes to a file: it is long, and a full pipe would stall it.
    const std::string log = Path("valgrind.log");
    std::vector<std::string> args{VL_VALGRIND_PATH,
                                  "--leak-check=full",
                                  "--show-leak-kinds=all",
                                  "--errors-for-leak-kinds=all",
                                  "--error-exitcode=99",
                                  std::string("--suppressions=") + VL_VALGRIND_SUPPRESSIONS,
                                  "--log-file=" + log,
                                  VL_PLAYER_PATH};
    for (const std::string &a : c.args) args.push_back(a);
    RunResult r = RunProgram(dir_, args);
    const std::string report = ReadText(log);
    EXPECT_EQ(r.status, 0) << r.out << r.err << report;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(c.outPattern))) << r.out;
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
}

const ValgrindCase kValgrindCases[] = {
    {"Demo", nullptr, nullptr, {VL_DEMO_APPLET_PATH}, "That makes 12 numbers\\.\n"},
    {"DamagedApplet", nullptr, WriteDamaged, {"broken.vla"}, "broken\\.vla is no Vallorium applet!\n"},
    {"CutApplet", nullptr, WriteCut, {"cut.vla"}, "Unexpected end of file!\n"},
    {"EndlessRecursion", kEndlessRecursionListing, nullptr, {"-quiet", "-debugdevice", "stdout", "hello.vla"},
     "Stack overflow!\n"},
};

INSTANTIATE_TEST_SUITE_P(Player, PlayerUnderValgrind, ::testing::ValuesIn(kValgrindCases), ValgrindCaseName);
#endif

// An appended applet runs without arguments and without a banner (quiet is
// forced): a newer version than the player's is refused with its message.
TEST_F(PlayerProcess, AppendedAppletIsReadWithoutArguments) {
    AppletWriter w;
    w.Version(9, 1);
    w.Code(Bytes{1, 2, 3});
    std::string copy = Path("future_player");
    ASSERT_EQ(vlapplet::AppendToProgram(VL_PLAYER_PATH, w.Finish(), copy), "");
    ASSERT_EQ(chmod(copy.c_str(), 0700), 0);
    RunResult r = RunProgram(dir_, {copy});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "This applet requires at least Vallorium 9.1!\n");
    EXPECT_EQ(r.err, "");
}

// The end of standard input never blocks the final report, and the report
// of a failed start shows the message alone (no line numbers are valid yet).
TEST_F(PlayerProcess, StartupErrorIsReportedOnce) {
    RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "-nosuchoption", "-window", "a.vla", "b.vla"});
    EXPECT_EQ(r.status, 0);
    std::regex message("^Wrong arguments specified!\n$");
    EXPECT_TRUE(std::regex_search(r.out, message)) << r.out;
    EXPECT_EQ(r.out.find("File:"), std::string::npos);
}

}  // namespace
