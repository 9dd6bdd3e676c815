// Copying and deleting: trees against diff -r and stat(1) (contents,
// modes, dates), callbacks with their fields and answers, aborts by answer
// and by the stop flag, filters, links (followed by copies without loops,
// removed as links by deletes), sources that are their own destination,
// protected entries, and directories that are not what was examined.
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <map>

#include "base/run_globals.h"
#include "libs/dos/commands/dos_walk.h"
#include "libs/tests/command_table.h"
#include "libs/tests/dos_test_support.h"
#include "runtime/vm/vm_api.h"

namespace {

using dostest::ReadWhole;
using dostest::RunCapture;
using dostest::WriteWhole;
using libtest::Call;
using libtest::CommandCase;
using libtest::Value;

// One callback message as the callback saw it: its fields, sorted.
using Message = std::map<std::string, std::string>;
std::vector<Message> gMessages;
// The answers the callback gives, by action, in turn; 0 when none is left.
std::map<int, std::vector<double>> gAnswers;
bool gStopInCallback = false;

int32_t Recorder(vlVmState *state) {
    Message m;
    VmPushNil(state);
    while (VmNext(state, 1)) {
        m[VmToString(state, -2)] = VmType(state, -1) == VM_TNUMBER ? std::to_string(static_cast<int64_t>(VmToNumber(state, -1)))
                                                                    : std::string(VmToString(state, -1));
        VmSetTop(state, -2);
    }
    gMessages.push_back(m);
    if (gStopInCallback) gStopFlag = 1;
    const int action = std::stoi(m["action"]);
    std::vector<double> &answers = gAnswers[action];
    VmPushNumber(state, answers.empty() ? 0 : answers.front());
    if (!answers.empty()) answers.erase(answers.begin());
    return 1;
}

class DosCopyDelete : public dostest::TempDirTest {
protected:
    void SetUp() override {
        dostest::TempDirTest::SetUp();
        gMessages.clear();
        gAnswers.clear();
        gStopInCallback = false;
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    }
    void TearDown() override {
        // Every walk returns to where it started.
        char now[PATH_MAX];
        ASSERT_NE(getcwd(now, sizeof now), nullptr);
        EXPECT_STREQ(now, cwd_);
        dostest::TempDirTest::TearDown();
    }

    void Make(const std::string &name, const std::string &data, mode_t mode = 0644, time_t when = 1400000000) {
        const std::string path = Path(name);
        const size_t slash = path.rfind('/');
        ASSERT_EQ(system(("mkdir -p '" + path.substr(0, slash) + "'").c_str()), 0);
        ASSERT_TRUE(WriteWhole(path, data));
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        struct timeval times[2] = {{when - 1000, 0}, {when, 0}};
        ASSERT_EQ(utimes(path.c_str(), times), 0);
    }

    // Calls CopyFile or DeleteFile with the arguments, the recorder as the
    // callback when `callback` (and "ud" as userdata), and the rest.
    int32_t Walk(const char *command, const std::vector<Value> &paths, bool callback,
                 const std::vector<Value> &rest = {}, bool userdata = true) {
        return dostest::CallPushed(command, [&](vlVmState *s) {
                   for (const Value &v : paths) libtest::PushValue(s, v);
                   // CopyFile's third argument is the new name.
                   if (std::string(command) == "CopyFile" && paths.size() == 2) VmPushNil(s);
                   if (callback) VmPushNativeClosure(s, Recorder, 0);
                   else if (userdata || !rest.empty()) VmPushNil(s);
                   if (userdata || !rest.empty()) VmPushString(s, "ud");
                   for (const Value &v : rest) libtest::PushValue(s, v);
               }).error;
    }

    std::string Shell(const std::string &command) {
        int status = 0;
        std::string out = RunCapture("export LC_ALL=C; " + command, &status);
        EXPECT_EQ(status, 0) << command;
        return out;
    }

    bool Exists(const std::string &name) {
        struct stat s;
        return lstat(Path(name).c_str(), &s) == 0;
    }

    char cwd_[PATH_MAX];
};

// The modes and dates of every entry below the directory, relative names.
const char kListing[] = "export LC_ALL=C; cd '%s' && find . -mindepth 1 | sort | xargs stat -c '%%n %%a %%Y'";
std::string Listing(const std::string &dir) {
    char command[2048];
    snprintf(command, sizeof command, kListing, dir.c_str());
    int status = 0;
    return RunCapture(command, &status);
}

TEST_F(DosCopyDelete, CopiesTreesWithTheirModesAndDates) {
    Make("src/a.txt", "alpha");
    Make("src/b.bin", std::string(40000, 'b'), 0640, 1300000000);
    Make("src/sub/c.txt", "gamma", 0600);
    Make("src/sub/deeper/d.txt", "", 0755);
    ASSERT_EQ(chmod(Path("src/sub").c_str(), 0750), 0);
    ASSERT_EQ(system(("touch -d @1200000000 '" + Path("src/sub/deeper") + "' '" + Path("src/sub") + "'").c_str()), 0);
    ASSERT_EQ(Walk("CopyFile", {Path("src"), Path("dest/new/levels")}, false, {}, false), 0);
    EXPECT_EQ(Shell("diff -r '" + Path("src") + "' '" + Path("dest/new/levels") + "' && echo same"), "same\n");
    EXPECT_EQ(Listing(Path("dest/new/levels")), Listing(Path("src")));
    EXPECT_FALSE(Exists("dest/new/levels/src"));
    // A new name renames a copied file; a directory takes none.
    libtest::RunTable({{"CopyFile", {Path("src/a.txt"), Path("dest"), "renamed.txt"}, {}, 0},
                       {"CopyFile", {Path("src"), Path("dest"), "renamed"}, {}, ERR_WRONGUSAGE},
                       {"CopyFile", {Path("src/a.txt"), Path("dest"), ""}, {}, 0}});
    EXPECT_EQ(ReadWhole(Path("dest/renamed.txt")), "alpha");
    EXPECT_EQ(ReadWhole(Path("dest/a.txt")), "alpha");
    // A file linked into an applet is copied under its own name.
    Make("applet", "....linked data....");
    libtest::RunTable({{"CopyFile", {":::chunk4:11*inner.txt/" + Path("applet"), Path("dest")}, {}, 0}});
    EXPECT_EQ(ReadWhole(Path("dest/inner.txt")), "linked data");
}

TEST_F(DosCopyDelete, CopyCallbacksAndAborts) {
    Make("src/big", std::string(40000, 'x'));
    ASSERT_EQ(Walk("CopyFile", {Path("src/big"), Path("dest")}, true), 0);
    ASSERT_EQ(gMessages.size(), 3u);
    const char *copied[] = {"16384", "32768", "40000"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(gMessages[i], (Message{{"action", "0"},
                                         {"copied", copied[i]},
                                         {"destination", Path("dest/big")},
                                         {"filesize", "40000"},
                                         {"source", Path("src/big")},
                                         {"userdata", "ud"}}));
    }
    // Nothing returned: not a number; no destination is left.
    gMessages.clear();
    gAnswers[0] = {};
    struct Nothing {
        static int32_t Callback(vlVmState *) { return 0; }
    };
    EXPECT_EQ(dostest::CallPushed("CopyFile", [&](vlVmState *s) {
                  VmPushString(s, Path("src/big").c_str());
                  VmPushString(s, Path("other").c_str());
                  VmPushNil(s);
                  VmPushNativeClosure(s, Nothing::Callback, 0);
              }).error,
              ERR_NUMCALLBACK);
    EXPECT_FALSE(Exists("other/big"));
    // An existing destination: abort, skip, go on.
    Make("dest/big", "old");
    gAnswers[1] = {-1};
    EXPECT_EQ(Walk("CopyFile", {Path("src/big"), Path("dest")}, true), 0);
    EXPECT_EQ(ReadWhole(Path("dest/big")), "old");
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0], (Message{{"action", "1"},
                                     {"destination", Path("dest/big")},
                                     {"source", Path("src/big")},
                                     {"userdata", "ud"}}));
    gAnswers[1] = {0};
    EXPECT_EQ(Walk("CopyFile", {Path("src/big"), Path("dest")}, true), 0);
    EXPECT_EQ(ReadWhole(Path("dest/big")), "old");
    gAnswers[1] = {2};
    gAnswers[0] = {0, 0, 1};  // the third block aborts: the partial copy goes
    EXPECT_EQ(Walk("CopyFile", {Path("src/big"), Path("dest")}, true), 0);
    EXPECT_FALSE(Exists("dest/big"));
    // A write-protected destination: skipped without a callback; with one
    // the answer decides.
    Make("dest/big", "old", 0444);
    EXPECT_EQ(Walk("CopyFile", {Path("src/big"), Path("dest")}, false, {}, false), 0);
    EXPECT_EQ(ReadWhole(Path("dest/big")), "old");
    gMessages.clear();
    gAnswers[1] = {1};
    gAnswers[2] = {0};
    EXPECT_EQ(Walk("CopyFile", {Path("src/big"), Path("dest")}, true, {}, false), 0);
    EXPECT_EQ(ReadWhole(Path("dest/big")), "old");
    ASSERT_EQ(gMessages.size(), 2u);
    EXPECT_EQ(gMessages[1], (Message{{"action", "2"}, {"destination", Path("dest/big")}}));
    gAnswers[1] = {1};
    gAnswers[2] = {1};
    EXPECT_EQ(Walk("CopyFile", {Path("src/big"), Path("dest")}, true, {}, false), 0);
    EXPECT_EQ(ReadWhole(Path("dest/big")), std::string(40000, 'x'));
    // The stop flag set by the callback aborts too.
    Make("src/tree/one", std::string(20000, '1'));
    Make("src/tree/two", std::string(20000, '2'));
    gStopInCallback = true;
    gMessages.clear();
    EXPECT_EQ(Walk("CopyFile", {Path("src/tree"), Path("stopped")}, true), 0);
    EXPECT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(Shell("ls -A '" + Path("stopped") + "'"), "");
    gStopFlag = 0;
}

TEST_F(DosCopyDelete, FiltersLinksAndSelfCopies) {
    Make("src/a.txt", "a");
    Make("src/b.bin", "b");
    Make("src/sub.txt/c.txt", "c");
    Make("src/sub.txt/d.bin", "d");
    Make("src/other/e.txt", "e");
    ASSERT_EQ(Walk("CopyFile", {Path("src"), Path("f1")}, false, {"*.txt"}), 0);
    EXPECT_EQ(Shell("cd '" + Path("f1") + "' && find . -type f | sort"), "./a.txt\n./sub.txt/c.txt\n");
    ASSERT_EQ(Walk("CopyFile", {Path("src/"), Path("f2")}, false, {"*.txt", 0}), 0);
    EXPECT_EQ(Shell("cd '" + Path("f2") + "' && find . -type f | sort"), "./a.txt\n./other/e.txt\n./sub.txt/c.txt\n");
    ASSERT_EQ(Walk("CopyFile", {Path("src"), Path("f3")}, false, {""}), 0);
    EXPECT_EQ(Shell("cd '" + Path("f3") + "' && find . -type f | sort"), "");
    EXPECT_EQ(Walk("CopyFile", {Path("src/a.txt"), Path("f4")}, false, {"*"}), ERR_NODIRPATTERN);
    // Links are followed; a link back up the walk's path is not entered.
    ASSERT_EQ(symlink("a.txt", Path("src/link.txt").c_str()), 0);
    ASSERT_EQ(symlink("other", Path("src/linkdir").c_str()), 0);
    ASSERT_EQ(symlink("..", Path("src/other/up").c_str()), 0);
    ASSERT_EQ(symlink("missing", Path("src/dangling").c_str()), 0);
    ASSERT_EQ(Walk("CopyFile", {Path("src"), Path("f5")}, false, {}, false), 0);
    EXPECT_EQ(Shell("cd '" + Path("f5") + "' && find . | sort"),
              ".\n./a.txt\n./b.bin\n./link.txt\n./linkdir\n./linkdir/e.txt\n./other\n./other/e.txt\n"
              "./sub.txt\n./sub.txt/c.txt\n./sub.txt/d.bin\n");
    EXPECT_EQ(Shell("find '" + Path("f5") + "' -type l"), "");
    // A directory into itself or below itself, a file onto itself: refused
    // before anything is made.
    ASSERT_EQ(symlink(Path("src").c_str(), Path("alias").c_str()), 0);
    const std::vector<CommandCase> cases = {
        {"CopyFile", {Path("src"), Path("src")}, {}, ERR_WRONGUSAGE},
        {"CopyFile", {Path("src"), Path("src/other/new")}, {}, ERR_WRONGUSAGE},
        {"CopyFile", {Path("src"), Path("alias/new")}, {}, ERR_WRONGUSAGE},
        {"CopyFile", {Path("src"), Path("src/../src/x/..")}, {}, ERR_WRONGUSAGE},
        {"CopyFile", {Path("src/a.txt"), Path("src")}, {}, ERR_WRONGUSAGE},
        {"CopyFile", {Path("src/a.txt"), Path("alias"), "a.txt"}, {}, ERR_WRONGUSAGE},
        {"CopyFile", {"", Path("x")}, {}, ERR_WRONGUSAGE},
        {"CopyFile", {Path("missing"), Path("made")}, {}, ERR_LOCK2},
        {"CopyFile", {std::string(1024, 'p'), Path("x")}, {}, ERR_NAMETOOLONG},
        {"CopyFile", {Path("src"), Path("x"), Value(), Value(), Value(), std::string(1035, '*')}, {}, ERR_NAMETOOLONG},
    };
    libtest::RunTable(cases);
    EXPECT_FALSE(Exists("src/other/new"));
    EXPECT_EQ(ReadWhole(Path("src/a.txt")), "a");
    EXPECT_TRUE(Exists("made"));
    // A source that fails to read leaves no copy.
    if (access("/proc/self/mem", R_OK) == 0) {
        libtest::RunTable({{"CopyFile", {"/proc/self/mem", Path("g")}, {}, ERR_READ}});
        EXPECT_FALSE(Exists("g/mem"));
    }
}

TEST_F(DosCopyDelete, DeletesTreesFilesAndLinksAsLinks) {
    Make("d/a.txt", "a");
    Make("d/sub/b.txt", "b");
    Make("d/sub/c.bin", "c");
    Make("outside/keep.txt", "keep");
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("d/link").c_str()), 0);
    ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("d/dangling").c_str()), 0);
    const std::vector<CommandCase> cases = {
        {"DeleteFile", {Path("missing")}, {}, 0},
        {"DeleteFile", {Path("missing/deeper")}, {}, 0},
        {"DeleteFile", {""}, {}, ERR_WRONGUSAGE},
        {"DeleteFile", {":::chunk0:1*x/" + Path("d/a.txt")}, {}, ERR_WRONGUSAGE},
        {"DeleteFile", {std::string(1024, 'p')}, {}, ERR_NAMETOOLONG},
        {"DeleteFile", {Path("d/a.txt"), Value(), Value(), "*"}, {}, ERR_NODIRPATTERN},
        {"DeleteFile", {Path("d"), Value(), Value(), ""}, {}, 0},
    };
    libtest::RunTable(cases);
    EXPECT_TRUE(Exists("d/a.txt"));
    EXPECT_TRUE(Exists("d/sub/b.txt"));
    // Patterns with the directory filter off: only matching files go.
    ASSERT_EQ(Walk("DeleteFile", {Path("d")}, false, {"*.txt", 0}), 0);
    EXPECT_EQ(Shell("cd '" + Path("d") + "' && find . | sort"), ".\n./dangling\n./link\n./sub\n./sub/c.bin\n");
    // A trailing separator keeps the directory itself.
    ASSERT_EQ(Walk("DeleteFile", {Path("d") + "/"}, true), 0);
    EXPECT_TRUE(Exists("d"));
    EXPECT_EQ(Shell("ls -A '" + Path("d") + "'"), "");
    EXPECT_EQ(ReadWhole(Path("outside/keep.txt")), "keep");
    ASSERT_GE(gMessages.size(), 4u);
    for (const Message &m : gMessages) {
        EXPECT_EQ(m.at("action"), "0");
        EXPECT_EQ(m.at("userdata"), "ud");
        EXPECT_EQ(m.at("file").rfind(Path("d") + "/", 0), 0u) << m.at("file");
    }
    ASSERT_EQ(Walk("DeleteFile", {Path("d")}, false, {}, false), 0);
    EXPECT_FALSE(Exists("d"));
    // A link named on its own goes as a link.
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("top").c_str()), 0);
    ASSERT_EQ(Walk("DeleteFile", {Path("top")}, false, {}, false), 0);
    EXPECT_FALSE(Exists("top"));
    EXPECT_EQ(ReadWhole(Path("outside/keep.txt")), "keep");
}

TEST_F(DosCopyDelete, ProtectedEntriesAndDeleteCallbacks) {
    Make("p/locked.txt", "l", 0444);
    Make("p/free.txt", "f");
    // Without a callback a protected file stays, and so does its directory.
    ASSERT_EQ(Walk("DeleteFile", {Path("p")}, false, {}, false), 0);
    EXPECT_TRUE(Exists("p/locked.txt"));
    EXPECT_FALSE(Exists("p/free.txt"));
    // With one the answer decides: leave it, or unprotect and delete it.
    gAnswers[1] = {0};
    ASSERT_EQ(Walk("DeleteFile", {Path("p/locked.txt")}, true), 0);
    EXPECT_TRUE(Exists("p/locked.txt"));
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0], (Message{{"action", "1"}, {"file", Path("p/locked.txt")}, {"userdata", "ud"}}));
    gAnswers[1] = {-1};
    ASSERT_EQ(Walk("DeleteFile", {Path("p")}, true), 0);
    EXPECT_TRUE(Exists("p/locked.txt"));
    gAnswers[1] = {1};
    ASSERT_EQ(Walk("DeleteFile", {Path("p")}, true), 0);
    EXPECT_FALSE(Exists("p"));
    // A status answer of 1 on the first entry stops and still succeeds.
    Make("q/one", "1");
    Make("q/two", "2");
    gMessages.clear();
    gAnswers[0] = {1};
    ASSERT_EQ(Walk("DeleteFile", {Path("q")}, true), 0);
    EXPECT_EQ(gMessages.size(), 2u);  // the first file, then the directory (not empty: it stays)
    EXPECT_TRUE(Exists("q/one"));
    EXPECT_TRUE(Exists("q/two"));
    // The stop flag set in the callback stops as well.
    gStopInCallback = true;
    gMessages.clear();
    ASSERT_EQ(Walk("DeleteFile", {Path("q")}, true), 0);
    gStopFlag = 0;
    EXPECT_EQ(Shell("ls '" + Path("q") + "' | wc -l"), "2\n");
}

TEST_F(DosCopyDelete, DirectoriesThatAreNotWhatWasExamined) {
    Make("e/inner/x", "x");
    Make("f/y", "y");
    vlWalk walk{};
    walk.state = libtest::Machine();
    struct stat other;
    ASSERT_EQ(stat(Path("f").c_str(), &other), 0);
    char *previous = nullptr;
    EXPECT_EQ(EnterDirectory(&walk, Path("e/inner").c_str(), &other, &previous), ERR_DIRLOCK);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(EnterDirectory(&walk, Path("missing").c_str(), &other, &previous), ERR_DIRLOCK);
    struct stat inner;
    ASSERT_EQ(stat(Path("e/inner").c_str(), &inner), 0);
    ASSERT_EQ(EnterDirectory(&walk, Path("e/inner").c_str(), &inner, &previous), 0);
    EXPECT_EQ(access("x", F_OK), 0);
    LeaveDirectory(&walk, previous);
    // Permissions do not hold for root: run the rest as nobody, in a child.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
        ASSERT_EQ(system(("chown -R 65534:65534 '" + dir_ + "'").c_str()), 0);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        if (chdir(dir_.c_str()) != 0) _exit(11);
        int failed = 0;
        // A directory that cannot be entered ends the walk; nothing is deleted.
        if (chmod(Path("e/inner").c_str(), 0600) != 0) _exit(12);
        if (Call("DeleteFile", {Path("e")}).error != ERR_DIRLOCK) failed |= 1;
        chmod(Path("e/inner").c_str(), 0700);
        if (!Exists("e/inner/x")) failed |= 2;
        // A path that cannot be looked at is no missing path.
        chmod(Path("e").c_str(), 0);
        if (Call("DeleteFile", {Path("e/inner")}).error != ERR_LOCK2) failed |= 4;
        chmod(Path("e").c_str(), 0700);
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): 1 entering, 2 untouched, 4 unlockable";
}

}  // namespace
