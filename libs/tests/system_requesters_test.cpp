// The system library's requesters through the console dialogues (no GTK),
// answered on standard input; DebugPrompt; OpenURL with a recording
// xdg-open first on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "libs/system/commands/system_requesters.h"
#include "libs/tests/event_harness.h"

namespace {

using libtest::Call;
using libtest::Value;

// Replays typed answers to the requesters: Answer writes them to a file in a directory made by
// TempDir and reopens standard input on it, so it has to run before the call that reads them.
// Successive calls go on reading where the previous one stopped, and an empty file stands for a
// user who gives no answer. The fixture puts a fake display in scope and clears the remembered
// paths. Tests that need table arguments or table results run assembly text on the machine and
// pass values through globals. The OpenURL test does without the fixture and records its arguments
// through a script.
std::string TempDir() {
    // A static initialised by a lambda, so the directory is made on the first call and shared by
    // the later ones.
    static std::string dir = [] {
        const char *base = std::getenv("VL_TEST_TMP");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/requestersXXXXXX";
        // mkdtemp overwrites the X characters in place and returns a pointer into `pattern`, hence
        // the writable buffer and the copy made before it goes out of scope.
        char *made = mkdtemp(&pattern[0]);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

// Standard input becomes a file holding `answers`.
void Answer(const std::string &answers) {
    const std::string path = TempDir() + "/stdin.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before freopen opens it for reading.
    std::ofstream(path, std::ios::binary) << answers;
    ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
}

class Requesters : public ::testing::Test {
protected:
    void SetUp() override {
        evtest::ResetEvents();
        gLastFileRequestPath[0] = gLastPathRequestPath[0] = '\0';
    }
    // Declared before `scope`, which holds its address: members are destroyed in reverse order, so
    // the display outlives the scope.
    evtest::FakeDisplay display{1};
    evtest::DisplayScope scope{{&display}};
};

TEST_F(Requesters, SystemRequestAsksForAButtonAndResetsTheInput) {
    Answer("2\n");
    libtest::Outcome o = Call("SystemRequest", {"Title", "Save?", "Yes|No|Cancel"});
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0], Value(2));
    // The dialogue must reset the display's input once and have requesterOpen back at 0 when it
    // returns.
    EXPECT_EQ(display.inputResets, 1);
    EXPECT_EQ(display.requesterOpen, 0);
    Answer("");
    o = Call("SystemRequest", {"Title", "Save?", "Yes|No"});
    EXPECT_EQ(o.results[0], Value(0));
}

TEST_F(Requesters, StringRequestChecksItsArguments) {
    struct Case {
        std::vector<Value> arguments;
        int32_t error;
    };
    // The third argument is the default text and must suit the fourth: with 3, "12a" is refused
    // here while "12" is accepted further down. As fifth argument both 1025 and -1 are out of
    // range.
    const Case cases[] = {
        {{"t", "x", "12a", 3}, ERR_WRONGUSAGE},  {{"t", "x", "", 1}, ERR_WRONGUSAGE},
        {{"t", "x", "", 0, 1025}, ERR_WRONGUSAGE}, {{"t", "x", "abc", 0, -1}, ERR_WRONGUSAGE},
    };
    for (const Case &c : cases) EXPECT_EQ(Call("StringRequest", c.arguments).error, c.error);
    Answer("hello\n42\n");
    libtest::Outcome o = Call("StringRequest", {"t", "Name", std::string(2000, 'd')});
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0], Value("hello"));
    // The second result tells an answer from none. At the end of the input it is 0, and the text
    // is then empty rather than the default.
    EXPECT_EQ(o.results[1], Value(1));
    o = Call("StringRequest", {"t", "Number", "12", 3, 3});
    EXPECT_EQ(o.results[0], Value("42"));
    Answer("");
    o = Call("StringRequest", {"t", "Name", "abcdef", 0, 3});
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0], Value(""));
    EXPECT_EQ(o.results[1], Value(0));
}

TEST_F(Requesters, ListRequestOffersTheEntriesFromIndexZero) {
    evtest::Run(R"vls(
  NEWTABLE 0 0 0
  SETGLOBAL 0 "empty"
  NEWTABLE 0 0 0
  SETTABLE 0 #0 "first"
  SETTABLE 0 #1 ""
  SETTABLE 0 #2 "third"
  SETGLOBAL 0 "list"
  RETURN 0 1
)vls");
    std::string error;
    EXPECT_EQ(VlasmRunText(evtest::Machine(), R"vls(
  GETGLOBAL 0 "listrequest"
  LOADK 1 "t"
  LOADK 2 "Pick"
  GETGLOBAL 3 "empty"
  CALL 0 4 1
  RETURN 0 1
)vls", &error), ERR_WRONGUSAGE);
    // The third entry offered has index 2, the value expected below. The empty string at index 1
    // is an entry too and does not end the list.
    Answer("3\n");
    gStopFlag = 0;
    ASSERT_EQ(VlasmRunText(evtest::Machine(), R"vls(
  GETGLOBAL 0 "listrequest"
  LOADK 1 "t"
  LOADK 2 "Pick"
  GETGLOBAL 3 "list"
  LOADK 4 #7
  CALL 0 5 2
  SETGLOBAL 0 "chosen"
  RETURN 0 1
)vls", &error), 0);
    EXPECT_EQ(evtest::Global("chosen"), "2");
}

TEST_F(Requesters, FileAndPathRequestsRememberWhereTheyEnded) {
    const std::string dir = TempDir();
    const std::string file = dir + "/picture.png";
    std::ofstream(file) << "x";
    EXPECT_EQ(Call("FileRequest", {"t", "*.png", 3}).error, ERR_WRONGUSAGE);
    Answer(file + "\n");
    libtest::Outcome o = Call("FileRequest", {"t", "*.png"});
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0], Value(file));
    EXPECT_STREQ(gLastFileRequestPath, file.c_str());
    // Without an answer the result is empty, but the path remembered from the last successful
    // request must stay.
    Answer("");
    o = Call("FileRequest", {"t", "*.png"});
    EXPECT_EQ(o.results[0], Value(""));
    EXPECT_STREQ(gLastFileRequestPath, file.c_str());

    EXPECT_EQ(Call("PathRequest", {"t", 1}).error, ERR_WRONGUSAGE);
    Answer(dir + "\n");
    o = Call("PathRequest", {"t"});
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0], Value(dir));
    EXPECT_STREQ(gLastPathRequestPath, dir.c_str());
}

TEST_F(Requesters, FontAndColourRequests) {
    // The font request takes the first two lines and leaves the third for the colour request.
    Answer("DejaVu Sans\n12\n#ff8000\n");
    libtest::Outcome o = Call("FontRequest", {"Font"});
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(Call("ColorRequest", {"Colour"}).results[0], Value(0xff8000));
    Answer("Serif\n20\n");
    std::string error;
    gStopFlag = 0;
    ASSERT_EQ(VlasmRunText(evtest::Machine(), R"vls(
  GETGLOBAL 0 "fontrequest"
  LOADK 1 "Font"
  CALL 0 2 2
  GETTABLE 1 0 "name"
  SETGLOBAL 1 "name"
  GETTABLE 1 0 "size"
  SETGLOBAL 1 "size"
  GETTABLE 1 0 "weight"
  SETGLOBAL 1 "weight"
  RETURN 0 1
)vls", &error), 0);
    // Global shows a string with its quotes and a number without, so these checks cover the type
    // as well. The weight comes back although no answer was typed for it.
    EXPECT_EQ(evtest::Global("name"), "\"Serif\"");
    EXPECT_EQ(evtest::Global("size"), "20");
    EXPECT_EQ(evtest::Global("weight"), "80");
}

TEST_F(Requesters, DebugPromptReadsOneLine) {
    const std::string longLine(16384 + 100, 'x');
    // The first line ends in CR and LF, and both must go. The second is 100 characters over the
    // limit of 16384; the surplus has to be discarded with its line, or the third prompt would
    // return it instead of "next".
    Answer("hello\r\n" + longLine + "\nnext\n");
    EXPECT_EQ(Call("DebugPrompt", {"> "}).results[0], Value("hello"));
    EXPECT_EQ(Call("DebugPrompt", {""}).results[0], Value(longLine.substr(0, 16384)));
    EXPECT_EQ(Call("DebugPrompt", {""}).results[0], Value("next"));
    EXPECT_EQ(Call("DebugPrompt", {""}).results[0], Value(""));  // end of input
    EXPECT_EQ(Call("DebugPrompt", {""}).results[0], Value(""));
}

TEST(OpenURL, HandsTheAddressToXdgOpenAsOneArgument) {
    evtest::Machine();
    const std::string dir = TempDir() + "/bin";
    mkdir(dir.c_str(), 0755);
    const std::string log = TempDir() + "/xdg-open.log";
    {
        // The block closes the stream before the script is run; Linux refuses to execute a file
        // that is still open for writing.
        std::ofstream script(dir + "/xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log << "'\n";
    }
    chmod((dir + "/xdg-open").c_str(), 0755);
    const char *path = std::getenv("PATH");
    const std::string oldPath = path ? path : "";
    // The old directories stay behind the new one, so the recording script is found first and
    // other programs are still found.
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    const std::string victim = TempDir() + "/victim";
    // Space, quotes and > would split or redirect the address if a shell parsed it. The log would
    // then differ from the address, or the file named at its end would appear.
    const std::string url = "http://example.invalid/a b?q=\"1\" >" + victim;
    EXPECT_EQ(Call("OpenURL", {url}).error, 0);
    setenv("PATH", oldPath.c_str(), 1);
    // The log is read straight after the call, so this check depends on the script having finished
    // when OpenURL returns.
    std::ifstream in(log);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), url + "\n");
    EXPECT_NE(access(victim.c_str(), F_OK), 0);
}

}  // namespace
