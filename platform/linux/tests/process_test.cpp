/*
 * Checks how an argument text is split into words and a redirection, and how programs, documents
 * and addresses are then started. The splitting tests compare the vector directly with a table.
 * The others run a small recorder script, installed under several names in a temporary directory
 * at the front of PATH, and read back the name and arguments it received. Each record is deleted
 * once read, so a later check cannot be satisfied by an earlier run.
 */
#include "platform/linux/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "base/error_codes.h"
#include "base/run_globals.h"
#include "platform/linux/tests/file_test_support.h"

namespace {

// ---------------------------------------------------------------------------
// Word splitting
// ---------------------------------------------------------------------------

struct SplitCase {
    const char *args;
    // For a nonzero error the two fields below are not looked at.
    int32_t error;
    std::vector<std::string> argv;  // after the program
    std::string redirect;
};

// Every word is followed by a space, so Words(2) gives "w0 w1 " and a redirection can be appended
// directly as a word of its own.
std::string Words(int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += "w" + std::to_string(i) + " ";
    return text;
}

std::vector<std::string> WordList(int n)
{
    std::vector<std::string> list;
    for (int i = 0; i < n; i++)
        list.push_back("w" + std::to_string(i));
    return list;
}

const std::string kName255(255, 'n');

// The rows fix the splitting rules. A quote or ">" is special only at the start of a word, so a"b
// c" becomes a"b and c", and a>b stays whole. A closing quote ends its word, so "b c"d gives two.
// The last of several redirections wins, and shell characters are ordinary text. An unclosed quote
// or a redirection without a name is an error.
const SplitCase kSplitCases[] = {
    {nullptr, 0, {}, ""},
    {"", 0, {}, ""},
    {"   a   b  ", 0, {"a", "b"}, ""},
    {"-a \"b c\" >log.txt", 0, {"-a", "b c"}, "log.txt"},
    {"-a \"b c\" > log.txt", 0, {"-a", "b c"}, "log.txt"},
    {"\"\"", 0, {""}, ""},
    {"x \"\" y", 0, {"x", "", "y"}, ""},
    {"\"b c\"d", 0, {"b c", "d"}, ""},
    {"a\"b c\"", 0, {"a\"b", "c\""}, ""},
    {"a>b", 0, {"a>b"}, ""},
    {"\">x\"", 0, {">x"}, ""},
    {"> \"my log\"", 0, {}, "my log"},
    {">a >b c", 0, {"c"}, "b"},
    {"a; rm -rf x", 0, {"a;", "rm", "-rf", "x"}, ""},
    {"$(id) `id` * $HOME | &", 0, {"$(id)", "`id`", "*", "$HOME", "|", "&"}, ""},
    {"\"unclosed", ERR_WRONGUSAGE, {}, ""},
    {"a \"b", ERR_WRONGUSAGE, {}, ""},
    {"a >", ERR_WRONGUSAGE, {}, ""},
    {"a >   ", ERR_WRONGUSAGE, {}, ""},
    {"> \"\"", ERR_WRONGUSAGE, {}, ""},
};

void CheckSplit(const char *args, int32_t error, const std::vector<std::string> &argv,
                const std::string &redirect)
{
    vlProgramArgs out;
    ASSERT_EQ(error, SplitProgramArgs("prog", args, &out));
    if (error != 0)
        return;
    // The count includes the program in entry 0 but not the closing null, which is checked
    // separately below.
    ASSERT_EQ(static_cast<int32_t>(argv.size() + 1), out.count);
    EXPECT_STREQ("prog", out.argv[0]);
    for (size_t i = 0; i < argv.size(); i++)
        EXPECT_EQ(argv[i], out.argv[i + 1]) << "word " << i;
    EXPECT_EQ(nullptr, out.argv[out.count]);
    EXPECT_EQ(redirect, out.redirect);
    FreeProgramArgs(&out);
}

TEST(SplitProgramArgs, Table)
{
    for (const SplitCase &c : kSplitCases) {
        SCOPED_TRACE(c.args != nullptr ? c.args : "(null)");
        CheckSplit(c.args, c.error, c.argv, c.redirect);
    }
}

TEST(SplitProgramArgs, LimitsOfTheVectorAndTheFileName)
{
    // 128 entries hold the program, 126 words and the closing NULL.
    CheckSplit(Words(126).c_str(), 0, WordList(126), "");
    // 127 words would need 1 + 127 + 1 = 129 entries, one too many. A redirection takes no entry,
    // so 126 words with ">out" still fit.
    CheckSplit(Words(127).c_str(), ERR_WRONGUSAGE, {}, "");
    CheckSplit((Words(126) + ">out").c_str(), 0, WordList(126), "out");
    CheckSplit((">" + kName255).c_str(), 0, {}, kName255);
    // A redirection name of 255 characters is accepted and one of 256 is refused.
    CheckSplit((">" + kName255 + "n").c_str(), ERR_WRONGUSAGE, {}, "");
}

// ---------------------------------------------------------------------------
// Starting programs, checked with a recorder script that writes its own
// name and its arguments (NUL-separated) to $VL_RECORD_FILE and prints one
// line on standard output and one on standard error.
// ---------------------------------------------------------------------------

const char kRecorder[] =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$(basename \"$0\")\" \"$@\" > \"$VL_RECORD_FILE.part\"\n"
    "mv \"$VL_RECORD_FILE.part\" \"$VL_RECORD_FILE\"\n"
    "echo out\n"
    "echo err >&2\n";

// Gives each test its own directory of recorder scripts and points PATH and VL_RECORD_FILE at it.
// Both variables are inherited by the started programs, which is how the script is found and
// learns where to write.
class RunProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        record_ = dir_ / "record";
        setenv("VL_RECORD_FILE", record_.c_str(), 1);
        ASSERT_EQ(0, mkdir((dir_ / "bin").c_str(), 0755));
        // The script also stands in for xdg-open, so a document or address is recorded instead of
        // being opened on the desktop.
        for (const char *name : {"bin/recorder", "bin/xdg-open", "bin/tool.exe", "bin/a.exe"})
            Install(name);
        const char *path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        // The test directory comes first to win over an installed xdg-open; the old entries stay
        // because the script itself needs basename and mv.
        setenv("PATH", ((dir_ / "bin") + ":" + savedPath_).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath_.c_str(), 1);
        unsetenv("VL_RECORD_FILE");
    }
    void Install(const std::string &name)
    {
        ASSERT_TRUE(WriteWholeFile(dir_ / name, kRecorder));
        ASSERT_EQ(0, chmod((dir_ / name).c_str(), 0755));
    }
    // The recorded words, waiting up to 10 s for an asynchronous child.
    std::vector<std::string> Recorded(bool wait)
    {
        // The script writes a .part file and renames it when done, so a record that exists is
        // complete. With wait false the record must already be there, which is how the tests show
        // that a call waited for its program.
        for (int i = 0; wait && i < 1000 && !FileExists(record_); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string data = ReadWholeFile(record_);
        unlink(record_.c_str());
        std::vector<std::string> words;
        size_t start = 0;
        for (size_t i = 0; i < data.size(); i++) {
            // Every argument ends with a NUL, so empty arguments and those with spaces or line
            // breaks come back unchanged.
            if (data[i] == '\0') {
                words.push_back(data.substr(start, i - start));
                start = i + 1;
            }
        }
        return words;
    }

    vlTestDir dir_;
    std::string record_;
    std::string savedPath_;
};

using Recording = std::vector<std::string>;

TEST_F(RunProgramTest, AsynchronousRunWithArgumentsAndRedirection)
{
    // The relative log.txt must land in the current directory, so the test moves into its own.
    vlScopedCwd cwd(dir_.path());
    ASSERT_TRUE(cwd.ok());
    for (const char *args : {"-a \"b c\" >log.txt", "-a \"b c\" > log.txt"}) {
        SCOPED_TRACE(args);
        ASSERT_EQ(0, RunProgram("recorder", args, 1));
        EXPECT_EQ((Recording{"recorder", "-a", "b c"}), Recorded(true));
        // The recorder prints after recording; wait for both lines.
        std::string log;
        for (int i = 0; i < 1000 && log != "out\nerr\n"; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            log = ReadWholeFile(dir_ / "log.txt");
        }
        EXPECT_EQ("out\nerr\n", log);
        // Without this the second round could pass on the log of the first.
        unlink((dir_ / "log.txt").c_str());
    }
    // The started programs are not this process's children: none is left
    // for it to reap.
    errno = 0;
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
}

TEST_F(RunProgramTest, SynchronousRunPassesShellTextLiterally)
{
    std::string program = dir_ / "bin/recorder";
    // Single quotes do not group words, so 'y z' arrives as two. Nothing is expanded, and >out.txt
    // is taken as the redirection and does not reach the program.
    ASSERT_EQ(0, RunProgram(program.c_str(), "x 'y z' $HOME ;ls >out.txt", 0));
    // The call waited: the record is already there.
    EXPECT_EQ((Recording{"recorder", "x", "'y", "z'", "$HOME", ";ls"}), Recorded(false));
    ASSERT_EQ(0, RunProgram(program.c_str(), nullptr, 0));
    EXPECT_EQ((Recording{"recorder"}), Recorded(false));
    // The text is rejected before anything starts, in both modes, so no record may appear.
    EXPECT_EQ(ERR_WRONGUSAGE, RunProgram(program.c_str(), "\"open", 0));
    EXPECT_EQ(ERR_WRONGUSAGE, RunProgram(program.c_str(), "\"open", 1));
    EXPECT_FALSE(FileExists(record_));
}

TEST_F(RunProgramTest, BackslashesInTheProgramName)
{
    // The whole path after the directory uses backslashes, which must be turned into slashes for
    // the program to be found.
    std::string program = dir_.path() + "\\bin\\recorder";
    ASSERT_EQ(0, RunProgram(program.c_str(), "q", 0));
    EXPECT_EQ((Recording{"recorder", "q"}), Recorded(false));
}

TEST_F(RunProgramTest, FailuresToStartAreReported)
{
    // A failed start must reach the caller in asynchronous mode as well, with the same error code
    // as in the waiting mode.
    for (int32_t async : {0, 1}) {
        SCOPED_TRACE(async);
        // Cleared so that the name found afterwards must come from this call.
        gErrorArgString[0] = '\0';
        EXPECT_EQ(ERR_READFILE, RunProgram("/no/such/program", "a", async));
        EXPECT_STREQ("/no/such/program", gErrorArgString);
        EXPECT_EQ(ERR_READFILE, RunProgram("vl-no-such-program-on-path", nullptr, async));
        // A file that is not executable cannot be started either.
        WriteWholeFile(dir_ / "plain", "not a program");
        EXPECT_EQ(ERR_READFILE, RunProgram((dir_ / "plain").c_str(), nullptr, async));
        std::string args = ">" + (dir_ / "missing/dir/log");
        // The program exists but the folder of its output file does not, so the error concerns
        // writing and names the redirection target, not the program.
        EXPECT_EQ(ERR_WRITEFILE, RunProgram("recorder", args.c_str(), async));
        EXPECT_EQ(dir_ / "missing/dir/log", gErrorArgString);
        EXPECT_FALSE(FileExists(record_));
    }
}

TEST_F(RunProgramTest, DocumentsGoToXdgOpenAsOneArgument)
{
    // A name with an extension other than .exe goes to xdg-open and its arguments are dropped, as
    // "-x ignored" shows. A longer name ending in .exe, in any case, is run directly with its
    // arguments.
    struct Case {
        const char *program;
        const char *args;
        Recording expected;
    } cases[] = {
        {"photo.jpg", "-x ignored", {"xdg-open", "photo.jpg"}},
        {"my photo.JPG", nullptr, {"xdg-open", "my photo.JPG"}},
        {"a.exe", "z", {"xdg-open", "a.exe"}},        // five characters: a document
        {"tool.exe", "1 \"2 3\"", {"tool.exe", "1", "2 3"}},
        {"TOOL.EXE", nullptr, {"TOOL.EXE"}},          // ".exe" in any case
    };
    // File names are case-sensitive, so the upper-case program needs a file of its own.
    Install("bin/TOOL.EXE");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_EQ(0, RunProgram(c.program, c.args, 0));
        EXPECT_EQ(c.expected, Recorded(false));
    }
    // A dot in a folder name does not make a document.
    ASSERT_EQ(0, mkdir((dir_ / "v1.2").c_str(), 0755));
    Install("v1.2/run");
    ASSERT_EQ(0, RunProgram((dir_ / "v1.2/run").c_str(), "k", 0));
    EXPECT_EQ((Recording{"run", "k"}), Recorded(false));
}

TEST_F(RunProgramTest, LaunchUrlHandsTheAddressOverWhole)
{
    // The address holds spaces, quotes, ">" and ";", which splitting would break up; it must
    // arrive as one unchanged argument.
    const char *address = "https://example.org/a b?x=\"1\"&y=>2 ;id";
    ASSERT_EQ(0, LaunchUrl(address));
    EXPECT_EQ((Recording{"xdg-open", address}), Recorded(false));
    // With no xdg-open to be found the start must fail; TearDown restores PATH afterwards.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(ERR_READFILE, LaunchUrl("https://example.org/"));
}

} // namespace
