// The environment, temporary names and programs: GetEnv, SetEnv and
// UnsetEnv (also as a child sees them), GetTempFileName, Run and Execute
// with the words a recorder program receives, programs linked into an
// applet (copied once, private and runnable, documents handed to the
// first xdg-open on PATH with their extension) and the temporary files
// going at shutdown.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "libs/dos/commands/dos_commands.h"
#include "libs/dos/temp_names.h"
#include "libs/tests/command_table.h"
#include "libs/tests/dos_test_support.h"

namespace {

using dostest::ReadWhole;
using dostest::WriteWhole;
using libtest::Call;
using libtest::CommandCase;
using libtest::Outcome;
using libtest::Value;

class DosPrograms : public dostest::TempDirTest {
protected:
    void SetUp() override {
        dostest::TempDirTest::SetUp();
        // Writes its words, one a line, then $VL_CHILD_VAR, into the file
        // named by $VL_RECORD. (A name with a "." would go to xdg-open.)
        recorder_ = Path("record");
        WriteWhole(recorder_,
                   "#!/bin/sh\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$VL_RECORD.part\"\n"
                   "printf 'var=%s\\n' \"${VL_CHILD_VAR-unset}\" >> \"$VL_RECORD.part\"\n"
                   "mv \"$VL_RECORD.part\" \"$VL_RECORD\"\n");
        chmod(recorder_.c_str(), 0755);
        setenv("VL_RECORD", Path("out").c_str(), 1);
        unsetenv("VL_CHILD_VAR");
    }
    void TearDown() override {
        unsetenv("VL_RECORD");
        dostest::TempDirTest::TearDown();
    }

    // What the recorder wrote, once it has written it (Run does not wait).
    std::string Recorded() {
        for (int i = 0; i < 500 && access(Path("out").c_str(), F_OK) != 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string out = ReadWhole(Path("out"));
        unlink(Path("out").c_str());
        return out;
    }

    std::string recorder_;
};

TEST_F(DosPrograms, Environment) {
    unsetenv("VL_CHILD_VAR");
    const std::vector<CommandCase> cases = {
        {"GetEnv", {"VL_CHILD_VAR"}, {"", 0}, 0},
        {"SetEnv", {"VL_CHILD_VAR", ""}, {}, 0},
        {"GetEnv", {"VL_CHILD_VAR"}, {"", 1}, 0},
        {"SetEnv", {"VL_CHILD_VAR", "value one"}, {}, 0},
        {"GetEnv", {"VL_CHILD_VAR"}, {"value one", 1}, 0},
        {"SetEnv", {"", "x"}, {}, ERR_SETENV},
        {"SetEnv", {"A=B", "x"}, {}, ERR_SETENV},
        {"UnsetEnv", {"A=B"}, {}, ERR_UNSETENV},
    };
    libtest::RunTable(cases);
    ASSERT_EQ(Call("Execute", {recorder_}).error, 0);
    EXPECT_EQ(Recorded(), "var=value one\n");
    ASSERT_EQ(Call("UnsetEnv", {"VL_CHILD_VAR"}).error, 0);
    ASSERT_EQ(Call("Execute", {recorder_}).error, 0);
    EXPECT_EQ(Recorded(), "var=unset\n");
    libtest::RunTable({{"GetEnv", {"VL_CHILD_VAR"}, {"", 0}, 0}});
}

TEST_F(DosPrograms, RunAndExecuteHandTheirWordsOver) {
    ASSERT_EQ(Call("Execute", {recorder_ + "   one \"two words\"  three"}).error, 0);
    EXPECT_EQ(Recorded(), "one\ntwo words\nthree\nvar=unset\n");
    // A quoted program name may hold blanks.
    const std::string spaced = Path("rec with blanks");
    ASSERT_EQ(symlink(recorder_.c_str(), spaced.c_str()), 0);
    ASSERT_EQ(Call("Execute", {"\"" + spaced + "\" x", 0}).error, 0);
    EXPECT_EQ(Recorded(), "x\nvar=unset\n");
    ASSERT_EQ(Call("Run", {recorder_ + " ran"}).error, 0);
    EXPECT_EQ(Recorded(), "ran\nvar=unset\n");
    const std::vector<CommandCase> cases = {
        {"Execute", {""}, {}, ERR_WRONGUSAGE},
        {"Execute", {"\"" + recorder_ + " never closed"}, {}, ERR_WRONGUSAGE},
        {"Run", {"\"unclosed"}, {}, ERR_WRONGUSAGE},
        {"Execute", {Path("no-such-program")}, {}, ERR_READFILE},
        {"Execute", {recorder_ + " \"open"}, {}, ERR_WRONGUSAGE},
    };
    libtest::RunTable(cases);
}

TEST_F(DosPrograms, LinkedProgramsRunFromPrivateCopies) {
    // An applet that holds a program without extension and a document.
    const std::string tool = "#!/bin/sh\nexec \"" + recorder_ + "\" linked \"$@\"\n";
    const std::string document = "#!/bin/sh\necho document\n";
    const std::string applet = "HEAD" + tool + document;
    WriteWhole(Path("applet"), applet);
    const std::string toolName =
        ":::chunk4:" + std::to_string(tool.size()) + "*tool/" + Path("applet");
    const std::string documentName =
        ":::chunk" + std::to_string(4 + tool.size()) + ":" + std::to_string(document.size()) + "*tool.sh/" + Path("applet");
    ASSERT_EQ(Call("Execute", {toolName + " a b"}).error, 0);
    EXPECT_EQ(Recorded(), "linked\na\nb\nvar=unset\n");
    // The second run reuses the copy: a change of the applet is not seen.
    WriteWhole(Path("applet"), "HEAD" + std::string(tool.size(), 'X') + document);
    ASSERT_EQ(Call("Execute", {toolName + " again"}).error, 0);
    EXPECT_EQ(Recorded(), "linked\nagain\nvar=unset\n");
    // A document keeps its extension and goes to the first xdg-open on PATH.
    const std::string opener = Path("xdg-open");
    WriteWhole(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + Path("opened") + "\"\n");
    chmod(opener.c_str(), 0755);
    const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", (dir_ + ":" + path).c_str(), 1);
    const Outcome first = Call("Execute", {documentName});
    const Outcome second = Call("Execute", {documentName + " dropped words"});
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(first.error, 0);
    ASSERT_EQ(second.error, 0);
    const std::string opened = ReadWhole(Path("opened"));
    const size_t feed = opened.find('\n');
    ASSERT_NE(feed, std::string::npos);
    const std::string copy = opened.substr(0, feed);
    EXPECT_EQ(opened, copy + "\n" + copy + "\n");
    EXPECT_EQ(copy.substr(copy.size() - 3), ".sh");
    EXPECT_EQ(ReadWhole(copy), document);
    struct stat status;
    ASSERT_EQ(stat(copy.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // The copies go at shutdown; the folder they lie in stays private.
    const std::string folder = copy.substr(0, copy.rfind('/'));
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    FreeTempPrograms();
    EXPECT_NE(access(copy.c_str(), F_OK), 0);
    // A linked program whose data cannot be read leaves nothing behind.
    EXPECT_EQ(Call("Execute", {":::chunk0:10*gone.sh/" + Path("missing")}).error, ERR_READFILE);
}

TEST_F(DosPrograms, TemporaryNames) {
    const Outcome o = Call("GetTempFileName", {});
    ASSERT_EQ(o.error, 0);
    const std::string name = o.results[0].text;
    struct stat status;
    ASSERT_EQ(stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_NE(Call("GetTempFileName", {}).results[0].text, name);
    WriteWhole(name, "written by the script");
    FreeTempPrograms();
    EXPECT_NE(access(name.c_str(), F_OK), 0);
    // The extension of a linked name: from its last "." on, never a lone
    // trailing one; the temporary name is cut at the first "." of its own
    // file part.
    const struct {
        const char *linked;
        const char *ext;
    } extensions[] = {
        {":::chunk0:1*tool.sh/p", ".sh"},       {":::chunk0:1*a.tar.gz/p", ".gz"},
        {":::chunk0:1*noext/p.x", ""},          {":::chunk0:1*trailing./p", ""},
        {":::chunk0:1*.hidden/p", ".hidden"},   {":::chunk0:1*x/p", ""},
        {":::chunkS3:1*doc.pdf/7f", ".pdf"},    {"no star", ""},
    };
    for (const auto &e : extensions) {
        const char *ext = nullptr;
        size_t length = 0;
        LinkedExtension(e.linked, &ext, &length);
        EXPECT_EQ(std::string(ext, length), e.ext) << e.linked;
    }
    char out[64];
    ASSERT_TRUE(WithExtension("/tmp/dir.v1/vl-abc.d", ".sh", 3, out, sizeof out));
    EXPECT_STREQ(out, "/tmp/dir.v1/vl-abc.sh");
    ASSERT_TRUE(WithExtension("vl-abc", ".sh", 3, out, sizeof out));
    EXPECT_STREQ(out, "vl-abc.sh");
    EXPECT_FALSE(WithExtension("vl-abcdef", ".sh", 3, out, 9));
}

}  // namespace
