// Directories and file management: directory objects and listings (against
// python3's os.listdir and a Latin-1 upper-case sort), attributes and dates
// (against stat(1) and date(1) in two time zones), creating, renaming, the
// current directory, volumes and path names.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "libs/dos/dos_dates.h"
#include "libs/tests/command_table.h"
#include "libs/tests/dos_test_support.h"
#include "runtime/vm/vm_api.h"

namespace {

using dostest::RunCapture;
using dostest::WriteWhole;
using libtest::Call;
using libtest::CommandCase;
using libtest::Outcome;
using libtest::Value;

// With this bit added to 1, SetFileAttributesChecks expects mode 644, so bit 1 does not decide the
// mode on its own there.
constexpr int FILEATTR_NORMAL = 65536;

// The tests share id 1 for their open directory, and closing it here covers a DirectoryObjects run
// that an assertion ended early.
class DosDirectories : public dostest::TempDirTest {
protected:
    void TearDown() override {
        // The outcome is ignored on purpose: with no directory open under id 1 the command reports
        // ERR_FINDDIR, which is the normal case for the tests that never open one.
        Call("CloseDirectory", {1});
        dostest::TempDirTest::TearDown();
    }
};

// Sets the time zone for the dates of this process.
void UseZone(const char *zone) {
    // The zone stays set for the whole process, also after the test, so each test that compares
    // dates has to choose its own first.
    setenv("TZ", zone, 1);
    // Without tzset the C library may go on using the zone it read earlier.
    tzset();
}

// Runs ReadDirectory with two new tables and reads both back as lists.
struct Listing {
    int32_t error = 0;
    // Both lists keep the empty string that closes a table, so they are one longer than the
    // counts.
    std::vector<std::string> files, dirs;
    // No real count is -1, so a call that failed cannot pass for one that found an empty
    // directory.
    double fileCount = -1, dirCount = -1;
};

// The stack holds the file table at base + 1 and the directory table at base + 2 for the whole
// call. The command and its four arguments go above them, and the two counts replace those.
Listing ReadDirectory(const std::string &path, int sort) {
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    VmNewTable(state);
    VmNewTable(state);
    libtest::PushCommand(state, "readdirectory");
    VmPushString(state, path.c_str());
    // The call uses up its arguments. Copies are passed so that the originals stay below, where
    // the filled tables can still be reached.
    VmPushCopy(state, base + 1);
    VmPushCopy(state, base + 2);
    VmPushNumber(state, sort);
    Listing l;
    l.error = VmPCall(state, 4, 2, 0);
    if (l.error == 0) {
        // The results lie in the order they were returned: files at -2, directories at -1.
        l.fileCount = VmToNumber(state, -2);
        l.dirCount = VmToNumber(state, -1);
        for (int t = 0; t < 2; t++) {
            // The tables count from 0 and have no length to ask for, so reading goes on until an
            // entry is no string. The closing empty string is one, and is therefore collected too.
            for (int32_t i = 0;; i++) {
                VmRawGetIndex(state, base + 1 + t, i);
                if (VmType(state, -1) != VM_TSTRING) {
                    // The value that ended the list is dropped as well, so that the second table
                    // starts from the same stack height.
                    VmSetTop(state, -2);
                    break;
                }
                (t == 0 ? l.files : l.dirs).emplace_back(VmToString(state, -1), VmStringLength(state, -1));
                VmSetTop(state, -2);
            }
        }
    }
    // Cuts off the results or the error value along with both tables, so every path leaves the
    // stack as it found it.
    VmSetTop(state, base);
    return l;
}

// The string and number fields of a table result, "name=value" sorted.
std::string Fields(vlVmState *state, int32_t table) {
    // The table index has to be absolute: the key and value pushed during the loop would shift
    // what a negative one means.
    std::vector<std::string> fields;
    VmPushNil(state);
    while (VmNext(state, table)) {
        std::string value = VmType(state, -1) == VM_TSTRING ? std::string(VmToString(state, -1))
                                                             : std::to_string(static_cast<int64_t>(VmToNumber(state, -1)));
        fields.push_back(std::string(VmToString(state, -2)) + "=" + value);
        // Removes the value but leaves the key, which VmNext needs to find the following entry.
        VmSetTop(state, -2);
    }
    // The order in which a table is walked is not fixed. Sorting makes the text comparable, and
    // puts flags first in the results tested here.
    std::sort(fields.begin(), fields.end());
    std::string out;
    for (const std::string &f : fields) out += f + ";";
    return out;
}

// Calls a command whose one result is a table and gives its fields.
std::string TableResult(const char *command, const std::vector<Value> &arguments, int32_t *error) {
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    std::string lower(command);
    // The cast matters because tolower is undefined for negative char values.
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    libtest::PushCommand(state, lower.c_str());
    for (const Value &v : arguments) libtest::PushValue(state, v);
    *error = VmPCall(state, static_cast<int32_t>(arguments.size()), 1, 0);
    std::string out;
    // The result is on top, so the current height is its absolute index, as Fields needs.
    if (*error == 0 && VmType(state, -1) == VM_TTABLE) out = Fields(state, VmGetTop(state));
    else if (*error == 0) out = "<none>";
    VmSetTop(state, base);
    return out;
}

std::string Shell(const std::string &command) {
    int status = 0;
    std::string out = RunCapture(command, &status);
    // An EXPECT rather than an ASSERT, since an ASSERT returns without a value and so cannot stand
    // in a function that gives a string.
    EXPECT_EQ(status, 0) << command;
    // Takes off one newline only, so "644\n" compares equal to "644".
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST_F(DosDirectories, ReadDirectorySortsWithoutCase) {
    WriteWhole(Path("b"), "");
    WriteWhole(Path("A"), "");
    Listing l = ReadDirectory(dir_, 1);
    ASSERT_EQ(l.error, 0);
    // The closing empty string is not counted: two files give three strings, and no directories
    // still give one.
    EXPECT_EQ(l.files, (std::vector<std::string>{"A", "b", ""}));
    EXPECT_EQ(l.dirs, (std::vector<std::string>{""}));
    EXPECT_EQ(l.fileCount, 2);
    EXPECT_EQ(l.dirCount, 0);
    EXPECT_EQ(ReadDirectory(Path("missing"), 1).error, ERR_LOCK2);
    EXPECT_EQ(ReadDirectory(Path("b"), 1).error, ERR_NOTADIR);
    // Numbers in place of the two tables are refused.
    EXPECT_EQ(Call("ReadDirectory", {dir_, 1, 2}).error, ERR_TABEXPECTED);
}

TEST_F(DosDirectories, ReadDirectoryAgreesWithPython) {
    // The names are Latin-1 bytes, not UTF-8. The one starting with \xFF is written as two
    // literals because the escape would otherwise take the e of "end" as a further hex digit.
    const char *names[] = {"zeta", "Alpha", "beta", "\xE9t\xE9", "\xC9LAN", "_under", "1digit", "Zz", "ab", "abc",
                           "\xFF" "end", "caf\xE9", "Mixed.Case", "tilde~"};
    int i = 0;
    for (const char *n : names) {
        // Every third name, counted from zeta, becomes a directory: five directories and nine
        // files in all.
        if (i++ % 3 == 0) ASSERT_EQ(mkdir(Path(n).c_str(), 0755), 0);
        else WriteWhole(Path(n), "x");
    }
    int status = 0;
    const std::string listing = RunCapture(dostest::FormatsScript() + " listdir " + dir_, &status);
    ASSERT_EQ(status, 0);
    // Index 0 takes the files and 1 the directories, in the order the script prints the two
    // groups.
    std::vector<std::string> expected[2];
    size_t at = 0, group = 0;
    while (at < listing.size() && group < 2) {
        const size_t end = listing.find('\n', at);
        const std::string line = listing.substr(at, end - at);
        at = end + 1;
        if (line == "-") {
            // A line with only "-" ends a group. The empty string added here matches the one that
            // closes the library's table.
            expected[group++].push_back("");
            continue;
        }
        std::string name;
        // Each name arrives as pairs of hex digits, so 6162 becomes "ab" and bytes above 127 come
        // through unchanged.
        for (size_t k = 0; k + 1 < line.size(); k += 2) name += static_cast<char>(std::stoi(line.substr(k, 2), nullptr, 16));
        expected[group].push_back(name);
    }
    Listing l = ReadDirectory(dir_, 1);
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(l.files, expected[0]);
    EXPECT_EQ(l.dirs, expected[1]);
    // Unsorted: the same names in the order of the scan.
    Listing raw = ReadDirectory(dir_, 0);
    // Both sides are put into plain byte order, which moves the closing empty string to the front
    // of each.
    std::sort(raw.files.begin(), raw.files.end());
    std::sort(expected[0].begin(), expected[0].end());
    EXPECT_EQ(raw.files, expected[0]);
}

TEST_F(DosDirectories, DirectoryObjects) {
    WriteWhole(Path("f"), "12345");
    ASSERT_EQ(chmod(Path("f").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(Path("d").c_str(), 0755), 0);
    // The order counts: the failing calls come first, and the last row opens the directory that
    // the loop below reads.
    const std::vector<CommandCase> cases = {
        {"OpenDirectory", {1, Path("missing")}, {}, ERR_LOCK2},
        {"OpenDirectory", {1, Path("f")}, {}, ERR_NOTADIR},
        {"NextDirectoryEntry", {9}, {}, ERR_FINDDIR},
        {"CloseDirectory", {9}, {}, ERR_FINDDIR},
        {"OpenDirectory", {1, dir_}, {}, 0},
    };
    libtest::RunTable(cases);
    UseZone("UTC");
    // Modification and access time get different values, so that a mix-up of the two fields would
    // show.
    ASSERT_EQ(system(("touch -m -d @1373018400 " + Path("f") + " && touch -a -d @1000000000 " + Path("f")).c_str()), 0);
    std::vector<std::string> entries;
    for (;;) {
        int32_t e = 0;
        const std::string fields = TableResult("NextDirectoryEntry", {1}, &e);
        ASSERT_EQ(e, 0);
        if (fields == "<none>") break;
        entries.push_back(fields);
    }
    // The scan order is not fixed. The strings begin with the flags, so it is their text that puts
    // d at 0 and f, with 4611, at 1.
    std::sort(entries.begin(), entries.end());
    ASSERT_EQ(entries.size(), 2u);
    // Mode 0644 as flags: 1 and 2 are read and write for the owner, 512 is read for the group and
    // 4096 read for others.
    EXPECT_EQ(entries[1], "flags=" + std::to_string(1 + 2 + 512 + 4096) +
                              ";lastaccesstime=09-Sep-2001 01:46:40;name=f;size=5;time=05-Jul-2013 10:00:00;type=0;");
    EXPECT_EQ(entries[0].find("name=d;"), entries[0].find("name="));
    // A directory's entry has no size field at all, not a size of 0.
    EXPECT_EQ(entries[0].find("size="), std::string::npos);
    EXPECT_NE(entries[0].find("type=1;"), std::string::npos);
    // After the end every call gives nothing.
    int32_t e = 0;
    EXPECT_EQ(TableResult("NextDirectoryEntry", {1}, &e), "<none>");
    // A new open with the same id closes the old directory first.
    libtest::RunTable({{"OpenDirectory", {1, Path("d")}, {}, 0}});
    EXPECT_EQ(TableResult("NextDirectoryEntry", {1}, &e), "<none>");
    // The second close fails, so opening the id twice left just one directory under it.
    libtest::RunTable({{"CloseDirectory", {1}, {}, 0}, {"CloseDirectory", {1}, {}, ERR_FINDDIR}});
}

TEST_F(DosDirectories, AttributesAndDatesAgreeWithStatInTwoZones) {
    // The dates written fall in July and December, when Berlin is two hours and one hour ahead of
    // UTC. The offset must therefore come from the date itself, not from today.
    for (const char *zone : {"UTC", "Europe/Berlin"}) {
        UseZone(zone);
        const std::string f = Path(std::string("file_") + (zone[0] == 'U' ? "u" : "b"));
        WriteWhole(f, "abc");
        ASSERT_EQ(chmod(f.c_str(), 0755), 0);
        // The shell commands get the zone explicitly, and the C locale keeps the month names
        // English.
        const std::string z = std::string("TZ=") + zone + " LC_ALL=C ";
        // Dates written by the library land where date(1) reads them.
        libtest::RunTable({{"SetFileAttributes", {f, 0}, {}, ERR_TABEXPECTED}});
        // The month is written in lower case here to show that its case does not matter. The flags
        // must also take away rights, as the file starts with mode 0755.
        Outcome o = dostest::CallPushed("SetFileAttributes", [&](vlVmState *s) {
            VmPushString(s, f.c_str());
            VmNewTable(s);
            VmPushString(s, "time");
            VmPushString(s, "05-jul-2013 10:00:00");
            VmRawSet(s, -3);
            VmPushString(s, "lastaccesstime");
            VmPushString(s, "24-Dec-1999 23:59:59");
            VmRawSet(s, -3);
            VmPushString(s, "flags");
            VmPushNumber(s, 1 + 2 + 512);
            VmRawSet(s, -3);
        });
        ASSERT_EQ(o.error, 0) << zone;
        // The order follows stat's format: mode, access time, modification time. Flags 1 + 2 + 512
        // have no bit for others, hence 640 and not 644.
        const std::string expectedStat = "640 " + Shell(z + "date -d '1999-12-24 23:59:59' +%s") + " " +
                                         Shell(z + "date -d '2013-07-05 10:00:00' +%s");
        EXPECT_EQ(Shell("stat -c '%a %X %Y' " + f), expectedStat) << zone;
        // And read back in the same form.
        ASSERT_EQ(system(("touch -m -d @1500000000 " + f).c_str()), 0);
        int32_t e = 0;
        const std::string fields = TableResult("GetFileAttributes", {f}, &e);
        ASSERT_EQ(e, 0);
        const std::string when = Shell(z + "date -d @1500000000 +'%d-%b-%Y %H:%M:%S'");
        // The touch above changed only the modification time, so the access time is asked from
        // stat, which does not alter it.
        const std::string accessed = Shell(z + "date -d @$(stat -c %X " + f + ") +'%d-%b-%Y %H:%M:%S'");
        EXPECT_EQ(fields, "flags=" + std::to_string(1 + 2 + 512) + ";lastaccesstime=" + accessed + ";path=" + f +
                              ";size=3;time=" + when + ";type=0;virtual=0;")
            << zone;
        time_t parsed = 0;
        // Closes the circle: text in local time must parse back to the same second in either zone.
        EXPECT_EQ(ParseDateString(when.data(), when.size(), &parsed), 0);
        EXPECT_EQ(parsed, 1500000000);
    }
    UseZone("UTC");
}

TEST_F(DosDirectories, SetFileAttributesChecks) {
    UseZone("UTC");
    const std::string f = Path("f");
    WriteWhole(f, "");
    // Sets a single field on the same file and gives only the error code, so later checks see what
    // earlier calls left behind.
    auto set = [&](const char *field, const Value &value) {
        return dostest::CallPushed("SetFileAttributes", [&](vlVmState *s) {
            VmPushString(s, f.c_str());
            VmNewTable(s);
            VmPushString(s, field);
            libtest::PushValue(s, value);
            VmRawSet(s, -3);
        }).error;
    };
    // Each of these strings breaks one rule: a two-digit day, a known month, values in range,
    // seconds present, and seconds with two digits.
    EXPECT_EQ(set("time", "5-Jul-2013 10:00:00"), ERR_INVALIDDATE);
    EXPECT_EQ(set("time", "05-Jux-2013 10:00:00"), ERR_INVALIDDATE);
    EXPECT_EQ(set("time", "05-Jul-2013 24:00:00"), ERR_INVALIDDATE);
    EXPECT_EQ(set("time", "05-Jul-2013 10:60:00"), ERR_INVALIDDATE);
    EXPECT_EQ(set("time", "32-Jul-2013 10:00:00"), ERR_INVALIDDATE);
    EXPECT_EQ(set("time", "05-Jul-2013 10:00"), ERR_INVALIDDATE);
    EXPECT_EQ(set("time", "05-Jul-2013 10:00:0"), ERR_INVALIDDATE);
    EXPECT_EQ(set("lastaccesstime", 5), ERR_INVALIDDATE);
    EXPECT_EQ(set("time", Value()), 0);  // nil counts as absent
    EXPECT_EQ(set("flags", "x"), ERR_NUMTABLEARG);
    EXPECT_EQ(set("flags", FILEATTR_NORMAL | 1), 0);
    EXPECT_EQ(Shell("stat -c %a " + f), "644");
    // One second before the epoch is the time -1, which mktime also returns on failure. A valid
    // date must not be taken for an error because of it.
    EXPECT_EQ(set("time", "31-Dec-1969 23:59:59"), 0);
    EXPECT_EQ(Shell("stat -c %Y " + f), "-1");
    // Flags apply before a bad date stops the command.
    Outcome o = dostest::CallPushed("SetFileAttributes", [&](vlVmState *s) {
        VmPushString(s, f.c_str());
        VmNewTable(s);
        VmPushString(s, "flags");
        // Bit 8 is execute for the owner, so 1 + 2 + 8 gives 700 and clears the rights of group
        // and others.
        VmPushNumber(s, 1 + 2 + 8);
        VmRawSet(s, -3);
        VmPushString(s, "time");
        VmPushString(s, "bad");
        VmRawSet(s, -3);
    });
    EXPECT_EQ(o.error, ERR_INVALIDDATE);
    EXPECT_EQ(Shell("stat -c %a " + f), "700");
    // The type of the second argument is checked before the name: a number gives ERR_TABEXPECTED
    // even for a linked file, and only a table gets as far as ERR_WRONGUSAGE.
    libtest::RunTable({{"SetFileAttributes", {":::chunk0:5*x/" + f, 0}, {}, ERR_TABEXPECTED}});
    o = dostest::CallPushed("SetFileAttributes", [&](vlVmState *s) {
        VmPushString(s, (":::chunk0:5*x/" + f).c_str());
        VmNewTable(s);
    });
    EXPECT_EQ(o.error, ERR_WRONGUSAGE);
    o = dostest::CallPushed("SetFileAttributes", [&](vlVmState *s) {
        VmPushString(s, Path("missing").c_str());
        VmNewTable(s);
    });
    EXPECT_EQ(o.error, ERR_LOCK2);
    // Dates of every length of text and of years the system cannot hold.
    const char *bad[] = {"", "0", "05-Jul-2013 10:00:0", "05-Jul-99999999999 10:00:00", "05-Jul-2013",
                         "05-Jul-x013 10:00:00"};
    // None of these may be accepted, from the empty text to a year far out of range.
    for (const char *text : bad) {
        time_t when = 0;
        EXPECT_EQ(ParseDateString(text, std::strlen(text), &when), ERR_INVALIDDATE) << text;
    }
}

TEST_F(DosDirectories, LinkedFilesHaveFixedAttributes) {
    // A zone other than UTC shows that the fixed date is not shifted: it still reads midnight.
    UseZone("Europe/Berlin");
    WriteWhole(Path("applet"), std::string(2000, 'a'));
    // The name asks for 100 bytes from offset 10 of the applet, and the size reported must be that
    // 100, not the 2000 of the whole file.
    const std::string name = ":::chunk10:100*data.txt/" + Path("applet");
    int32_t e = 0;
    EXPECT_EQ(TableResult("GetFileAttributes", {name}, &e),
              "flags=15;lastaccesstime=16-Sep-1982 00:00:00;path=" + name +
                  ";size=100;time=16-Sep-1982 00:00:00;type=0;virtual=1;");
    EXPECT_EQ(e, 0);
    UseZone("UTC");
    libtest::RunTable({
        {"Exists", {name}, {1}, 0},
        {"FilePart", {name}, {"data.txt"}, 0},
        {"PathPart", {name}, {}, ERR_WRONGUSAGE},
        {"Rename", {name, "x"}, {}, ERR_WRONGUSAGE},
    });
}

TEST_F(DosDirectories, FileManagement) {
    WriteWhole(Path("f"), "12345");
    ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
    WriteWhole(Path("dir/a.txt"), "a");
    // Far beyond what a single file name may have on common file systems, while the whole path is
    // still below the 1024 characters that FullPath allows.
    const std::string longName(600, 'n');
    const std::string tooLong(1025, 'p');
    // The rows build on each other: a.txt becomes dir/b.txt, as Rename uses only the last part of
    // "other/b.txt", and later rows need it there. The FullPath rows mark the limit: 1019 + 1 + 4
    // makes 1024 and passes, one more character fails.
    const std::vector<CommandCase> cases = {
        {"Exists", {Path("f")}, {1}, 0},
        {"Exists", {Path("missing")}, {0}, 0},
        {"Exists", {""}, {0}, 0},
        {"IsDirectory", {Path("f")}, {0}, 0},
        {"IsDirectory", {Path("dir")}, {1}, 0},
        {"IsDirectory", {Path("missing")}, {}, ERR_LOCK2},
        {"FileSize", {Path("f")}, {5}, 0},
        {"FileSize", {Path("missing")}, {-1}, 0},
        {"FileSize", {""}, {-1}, 0},
        {"MakeDirectory", {""}, {}, ERR_WRONGUSAGE},
        {"MakeDirectory", {Path("m/n/o/")}, {}, 0},
        {"IsDirectory", {Path("m/n/o")}, {1}, 0},
        {"MakeDirectory", {Path("m/n/o")}, {}, 0},
        {"MakeDirectory", {Path("f/sub")}, {}, ERR_CREATEDIR},
        {"Rename", {Path("dir/a.txt"), "other/b.txt"}, {}, 0},
        {"Exists", {Path("dir/b.txt")}, {1}, 0},
        {"Rename", {Path("dir/b.txt"), longName}, {}, ERR_NAMETOOLONG},
        {"Rename", {Path("dir/missing"), "c"}, {}, ERR_RENAME},
        {"Rename", {"", "c"}, {}, ERR_WRONGUSAGE},
        {"Rename", {Path("f"), ""}, {}, ERR_WRONGUSAGE},
        {"PathPart", {"dir/sub/file"}, {"dir/sub/"}, 0},
        {"PathPart", {"vol:file"}, {"vol:"}, 0},
        {"PathPart", {"file"}, {""}, 0},
        {"PathPart", {"/file"}, {"/"}, 0},
        {"PathPart", {"a\\b"}, {"a\\"}, 0},
        {"FilePart", {"dir/sub/file"}, {"file"}, 0},
        {"FilePart", {"vol:file"}, {"file"}, 0},
        {"FullPath", {"dir", "file"}, {"dir/file"}, 0},
        {"FullPath", {"dir/", "file"}, {"dir/file"}, 0},
        {"FullPath", {"", "file"}, {"file"}, 0},
        {"FullPath", {std::string(1019, 'd'), "file"}, {std::string(1019, 'd') + "/file"}, 0},
        {"FullPath", {std::string(1020, 'd'), "file"}, {}, ERR_NAMETOOLONG},
        {"FullPath", {tooLong, ""}, {}, ERR_NAMETOOLONG},
        {"GetVolumeName", {""}, {}, ERR_WRONGUSAGE},
        {"GetVolumeName", {"/"}, {"unimplemented"}, 0},
        {"GetVolumeInfo", {"", 1}, {}, ERR_WRONGUSAGE},
        {"GetVolumeInfo", {"/", 1}, {0}, 0},
        {"ChangeDirectory", {Path("missing")}, {}, ERR_DIRLOCK},
    };
    libtest::RunTable(cases);
    // The last row of the table failed on this path, and the error argument still holds it. Any
    // command run in between could change that.
    EXPECT_EQ(std::string(gErrorArgString), Path("missing"));
    char here[4096];
    // ChangeDirectory moves the whole process, so the starting place is kept for the return at the
    // end.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    char resolved[4096];
    // The current directory is reported without symbolic links, so the expected path has to be
    // resolved too, in case the temporary directory lies behind one.
    ASSERT_NE(realpath(Path("dir").c_str(), resolved), nullptr);
    // The relative name b.txt in the last row is found only if the process really moved into dir.
    libtest::RunTable({{"ChangeDirectory", {Path("dir")}, {}, 0},
                       {"GetCurrentDirectory", {}, {std::string(resolved)}, 0},
                       {"Exists", {"b.txt"}, {1}, 0}});
    ASSERT_EQ(chdir(here), 0);
}

}  // namespace
