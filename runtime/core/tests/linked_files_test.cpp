/*
 * Exercises how data linked into an applet is addressed as if it were ordinary files.
 * MakeChunkName packs position, size, file name and source into one virtual name, which
 * OpenFileHandle, GetFilePart and OpenLock take apart again. MapLinkedFileName turns a script's
 * file name into such a virtual name when the applet's list has a match. The remaining tests cover
 * path splitting and joining, directory scans through locks, and byte order. Real files are
 * created in temporary directories, and tests that change the run's global records put them back.
 */
#include "runtime/core/linked_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/error_codes.h"
#include "base/run_globals.h"
#include "platform/linux/tests/file_test_support.h"
#include "runtime/core/applet.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"

namespace {

std::string Hex(const void *p)
{
    char text[32];
    // Lower-case digits without a 0x prefix, the form in which an address appears at the end of a
    // memory file's name.
    std::snprintf(text, sizeof text, "%lx", reinterpret_cast<unsigned long>(p));
    return text;
}

TEST(ChunkNames, FileFormOpensTheSlice)
{
    vlTestDir dir;
    // The directory given to MakeChunkName is dropped and only logo.png goes into the name. The
    // position is the sum of both offsets, 4 + 6 = 10, where "abcdef" starts in this content.
    std::string applet = dir / "game.vla";
    WriteWholeFile(applet, "0123456789abcdefghij");
    char out[1100];
    ASSERT_EQ(1, MakeChunkName("Data\\Pics/logo.png", out, sizeof out, 4, 6, 6, applet.c_str()));
    EXPECT_EQ(":::chunk10:6*logo.png/" + applet, out);
    EXPECT_STREQ("logo.png", GetFilePart(out));
    vlFileHandle *h = OpenFileHandle(out, FILEMODE_READ);
    ASSERT_NE(h, nullptr);
    char buffer[16] = {};
    // Sixteen bytes are requested but six arrive: reading stops at the end of the slice, not at
    // the end of the applet file. The zeroed buffer supplies the terminator.
    EXPECT_EQ(6u, ReadFileData(h, buffer, sizeof buffer));
    EXPECT_STREQ("abcdef", buffer);
    CloseFileHandle(h);
    // Offsets beyond 32 bits are written and read back unsigned.
    ASSERT_EQ(1, MakeChunkName("x", out, sizeof out, 3000000000LL, 4000000000ULL, 2000000000LL, "/p"));
    // 3000000000 + 2000000000 gives 5000000000, which a 32-bit sum would wrap.
    EXPECT_STREQ(":::chunk5000000000:4000000000*x//p", out);
}

TEST(ChunkNames, MemoryFormIsRegisteredUntilReleased)
{
    static const char data[] = "string file";
    char out[1100];
    // An offset of -1 selects the memory form. The argument that is added to the offset in the
    // file form is then the registration id, here 17, and the last one is the data address instead
    // of a path.
    ASSERT_EQ(1, MakeChunkName("dir/str.txt", out, sizeof out, -1, sizeof data - 1, 17, data));
    EXPECT_EQ(":::chunkS17:11*str.txt/" + Hex(data), out);
    EXPECT_STREQ("str.txt", GetFilePart(out));
    vlFileHandle *h = OpenFileHandle(out, FILEMODE_READ);
    ASSERT_NE(h, nullptr);
    char buffer[32] = {};
    EXPECT_EQ(11u, ReadFileData(h, buffer, sizeof buffer));
    EXPECT_STREQ(data, buffer);
    CloseFileHandle(h);
    // The name itself has not changed, but it opens only while its id is registered. An owner can
    // therefore release the data without hunting for copies of the name.
    UnregisterMemoryFile(17);
    EXPECT_EQ(nullptr, OpenFileHandle(out, FILEMODE_READ));
    // A name of the same shape that was never issued is refused.
    std::string forged = ":::chunkS18:11*str.txt/" + Hex(data);
    EXPECT_EQ(nullptr, OpenFileHandle(forged.c_str(), FILEMODE_READ));
}

TEST(ChunkNames, ResultsThatDoNotFitAreRefused)
{
    char out[24];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(0, MakeChunkName("name.bin", out, sizeof out, 1, 2, 0, "/a/long/path/to/the/applet"));
    EXPECT_STREQ("", out);
    // Refilled so that the empty string checked next must come from the second call and not from
    // the first.
    std::memset(out, 'x', sizeof out);
    // The part up to the last slash already takes 23 of the 24 bytes, so the address and
    // terminator cannot fit.
    EXPECT_EQ(0, MakeChunkName("name.bin", out, sizeof out, -1, 2, 99, out));
    EXPECT_STREQ("", out);
    // Nothing was registered for the refused memory name.
    std::string name = ":::chunkS99:2*name.bin/" + Hex(out);
    EXPECT_EQ(nullptr, OpenFileHandle(name.c_str(), FILEMODE_READ));
}

TEST(PathHelpers, GetFilePart)
{
    // In a virtual name the file part runs from '*' to the next '/', or to the end if there is
    // none; without a '*' it is empty. Ordinary paths are split at the last '/', '\\' or ':'. A
    // lone "/" is returned as it is, while "dir/" gives an empty name.
    const std::map<std::string, std::string> cases = {
        {":::chunk10:6*logo.png//tmp/x.vla", "logo.png"},
        {":::chunkS3:5*s.txt/7f00aa", "s.txt"},
        {":::chunk10:6*nameonly", "nameonly"},
        {":::chunk10:6*/path", ""},
        {":::chunk10:6", ""},
        {"a/b/c.txt", "c.txt"},
        {"a\\b", "b"},
        {"a/b\\c", "c"},
        {"a\\b/c", "c"},
        {"vol:file", "file"},
        {"vol:dir/file", "file"},
        {"x", "x"},
        {"/", "/"},
        {"", ""},
        {"dir/", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.second, GetFilePart(c.first.c_str())) << c.first;
    // The name taken out of a virtual name is limited to 255 characters; longer ones are cut, not
    // refused.
    std::string longName = ":::chunk1:1*" + std::string(300, 'n') + "/p";
    EXPECT_EQ(std::string(255, 'n'), GetFilePart(longName.c_str()));
}

TEST(PathHelpers, FindPathEnd)
{
    // The expected values are what remains when the path is cut at the returned position. A plain
    // separator is cut off with the name, but a root slash or a colon stays, since "/" and "vol:"
    // would mean something else without it.
    const std::map<std::string, std::string> cases = {
        {"/x", "/"},       {"x", ""},          {"a/b", "a"},     {"/a/b/c", "/a/b"},
        {"vol:x", "vol:"}, {"a:b/c", "a:b"},   {"a/b:c", "a/b:"}, {"//x", "//"},
        {"a\\b", "a"},     {"", ""},           {"/", "/"},        {"a/", "a"},
    };
    for (const auto &c : cases) {
        // Map keys are constant, and the cut writes into the string, so each path is copied first.
        std::string path = c.first;
        *FindPathEnd(&path[0]) = '\0';
        EXPECT_EQ(c.second, path.c_str()) << c.first;
    }
}

TEST(PathHelpers, AppendPathPart)
{
    // A slash is inserted only if the path is not empty and does not already end in '/' or '\\'.
    struct Case {
        const char *path;
        const char *part;
        const char *result;
    } cases[] = {
        {"", "x", "x"}, {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a\\", "b", "a\\b"}, {"/", "b", "/b"},
    };
    for (const Case &c : cases) {
        char buffer[64];
        std::strcpy(buffer, c.path);
        EXPECT_EQ(1, AppendPathPart(buffer, c.part, sizeof buffer));
        EXPECT_STREQ(c.result, buffer);
    }
    char small[8] = "abc";
    EXPECT_EQ(1, AppendPathPart(small, "def", 8));  // "abc/def" and its NUL fill it
    EXPECT_STREQ("abc/def", small);
    std::strcpy(small, "abc");
    // "abc/defg" needs nine bytes with its terminator. On refusal the path is left as it was,
    // without even an added slash.
    EXPECT_EQ(0, AppendPathPart(small, "defg", 8));
    EXPECT_STREQ("abc", small);
}

// ---------------------------------------------------------------------------
// Mapping names to linked files
// ---------------------------------------------------------------------------

class LinkedFileList {
public:
    void Add(const char *name, uint32_t offset, uint32_t size, const char *appletPath)
    {
        files_.push_back(vlLinkedFile{});
        // This reference is valid only until the next push_back, which may move the elements, so
        // the entry is filled in at once.
        vlLinkedFile &f = files_.back();
        std::snprintf(f.name, sizeof f.name, "%s", name);
        std::snprintf(f.appletPath, sizeof f.appletPath, "%s", appletPath);
        f.offset = offset;
        f.size = size;
    }
    // The next pointers are set here and not in Add, because a growing vector would leave them
    // pointing at old storage. Call it after the last Add, and keep the list alive while the chain
    // is in use.
    const vlLinkedFile *Head()
    {
        for (size_t i = 0; i < files_.size(); i++)
            files_[i].next = i + 1 < files_.size() ? &files_[i + 1] : nullptr;
        return files_.empty() ? nullptr : &files_[0];
    }

private:
    std::vector<vlLinkedFile> files_;
};

TEST(MapLinkedFileName, FindsFilesAndFontsByTheirLinkedNames)
{
    LinkedFileList list;
    list.Add("Data\\Pics\\Logo.PNG", 100, 10, "");
    list.Add("::font:MyFont", 200, 20, "/other.vla");
    list.Add("::FONT:Other", 300, 30, "");
    list.Add("fonts/Plain.ttf", 400, 40, "");
    list.Add("sound.wav", 500, 50, "");
    list.Add("\xe9t\xe9.txt", 600, 60, "");
    const vlLinkedFile *head = list.Head();
    // Added to each entry's own offset: 100 becomes 1100 in the expected names. This also applies
    // to entries that name another applet; those with an empty path use the script's path.
    const uint64_t link = 1000;
    const char *script = "/games/run.vla";
    // Names match in full, ignoring case and the kind of slash. In font mode "myfont.font" and
    // "MYFONT" both find "::font:MyFont". fontOut becomes 1 only for such an entry; a linked .ttf
    // found by its plain name in font mode reports 0.
    struct Case {
        const char *name;
        int32_t fontMode;
        const char *expected;  // NULL: the name itself
        int32_t fontOut;
    } cases[] = {
        {"data/pics/logo.png", 0, ":::chunk1100:10*Logo.PNG//games/run.vla", 0},
        {"DATA\\PICS/LOGO.png", 0, ":::chunk1100:10*Logo.PNG//games/run.vla", 0},
        {"myfont.font", 1, ":::chunk1200:20*MyFont//other.vla", 1},
        {"MYFONT", 1, ":::chunk1200:20*MyFont//other.vla", 1},
        {"other.FONT", 1, ":::chunk1300:30*Other//games/run.vla", 1},
        {"fonts\\plain.TTF", 1, ":::chunk1400:40*Plain.ttf//games/run.vla", 0},
        {"\xc9T\xc9.TXT", 0, ":::chunk1600:60*\xe9t\xe9.txt//games/run.vla", 0},
        {"::font:MyFont", 0, nullptr, 0},  // font entries are not plain files
        {"sound.wav", 1, nullptr, 0},      // plain files are not fonts
        {"myfont", 0, nullptr, 0},
        {"logo.png", 0, nullptr, 0},       // the whole linked name counts
        {"data/pics/logo.pn", 0, nullptr, 0},
        {"data/pics/logo.png2", 0, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A value the function never returns, so the check below proves that the output is written
        // even when no name matches.
        int32_t fontOut = 7;
        const char *result = MapLinkedFileNameIn(head, link, script, c.name, c.fontMode, &fontOut);
        // Compares addresses: without a match the caller gets its own pointer back, not a copy of
        // the name.
        if (c.expected == nullptr)
            EXPECT_EQ(c.name, result);
        else
            EXPECT_STREQ(c.expected, result);
        EXPECT_EQ(c.fontOut, fontOut);
    }
}

TEST(MapLinkedFileName, UsesTheRunsAppletRecord)
{
    const char *name = "data/pics/logo.png";
    int32_t fontOut = 7;
    // Without an applet no name is linked.
    EXPECT_EQ(name, MapLinkedFileName(nullptr, name, 0, &fontOut));
    EXPECT_EQ(0, fontOut);

    LinkedFileList list;
    list.Add("Data\\Pics\\Logo.PNG", 100, 10, "");
    list.Add("::font:Sans", 200, 20, "/fonts.vla");
    static vlAppletRecord applet;
    static vlRunSettings settings;
    applet.linkedFiles = const_cast<vlLinkedFile *>(list.Head());
    std::snprintf(settings.scriptPath, sizeof settings.scriptPath, "%s", "/games/run");
    // Saved because the startup options are shared by the whole process. With 5000 set here, the
    // entry at 100 appears as 5100.
    uint32_t savedOffset = gStartupOptions.linkOffset;
    gStartupOptions.linkOffset = 5000;
    SetRunRecords(&applet, &settings);
    EXPECT_STREQ(":::chunk5100:10*Logo.PNG//games/run", MapLinkedFileName(nullptr, name, 0, &fontOut));
    EXPECT_EQ(0, fontOut);
    EXPECT_STREQ(":::chunk5200:20*Sans//fonts.vla", MapLinkedFileName(nullptr, "sans.font", 1, &fontOut));
    EXPECT_EQ(1, fontOut);
    // The records are detached before list goes out of scope; otherwise later lookups would walk
    // entries that no longer exist.
    SetRunRecords(nullptr, nullptr);
    gStartupOptions.linkOffset = savedOffset;
    applet.linkedFiles = nullptr;
}

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

TEST(Locks, VirtualNamesArePlainFilesOf1982)
{
    vlLock *lock = OpenLock(":::chunk10:1234*song.mod//tmp/x.vla", 0);
    ASSERT_NE(lock, nullptr);
    // A virtual name has no platform lock behind it. What the lock reports about itself comes from
    // the name, such as the size 1234 after the colon.
    EXPECT_EQ(nullptr, lock->platform);
    vlFileInfo info;
    EXPECT_EQ(0, ExamineLock(lock, &info));
    EXPECT_EQ(0, info.isDirectory);
    EXPECT_EQ(1234, info.size);
    EXPECT_EQ(15, info.protection);
    struct tm local;
    ASSERT_NE(nullptr, localtime_r(&info.modificationTime, &local));
    // tm_year counts from 1900 and tm_mon from 0, so this is 16 September 1982, at midnight local
    // time.
    EXPECT_EQ(82, local.tm_year);
    EXPECT_EQ(8, local.tm_mon);
    EXPECT_EQ(16, local.tm_mday);
    EXPECT_EQ(0, local.tm_hour);
    EXPECT_EQ(info.modificationTime, info.accessTime);
    EXPECT_EQ(info.modificationTime, info.changeTime);
    int32_t isDirectory = 5;
    EXPECT_EQ(ERR_NOTADIR, RequireDirLock(lock, &isDirectory));
    // The failed check leaves the lock's whole name as the error argument, ready for the "is not a
    // directory" message.
    EXPECT_STREQ(":::chunk10:1234*song.mod//tmp/x.vla", gErrorArgString);
    EXPECT_EQ(0, NextDirEntry(lock, nullptr, nullptr, nullptr));

    vlTestDir dir;
    vlScopedCwd cwd(dir.path());
    ASSERT_TRUE(cwd.ok());
    char real[PATH_MAX];
    // The temporary path may contain symbolic links, while the lock's name is built from the
    // resolved working directory, so the expected path is resolved too.
    ASSERT_NE(nullptr, realpath(dir.path().c_str(), real));
    char buffer[2048];
    EXPECT_EQ(1, GetLockName(lock, buffer, sizeof buffer));
    // A virtual file is reported as if it lay in the current directory. If the name part is empty,
    // as in the second lock below, "unknown" takes its place.
    EXPECT_EQ(std::string(real) + "/song.mod", buffer);
    EXPECT_EQ(0, GetLockName(lock, buffer, 8));
    FreeLock(lock);

    lock = OpenLock(":::chunkS4:1*/abc", 0);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(1, GetLockName(lock, buffer, sizeof buffer));
    EXPECT_EQ(std::string(real) + "/unknown", buffer);
    FreeLock(lock);
    FreeLock(nullptr);
}

TEST(Locks, DirectoryScanListsEntriesWithLongNames)
{
    vlTestDir dir;
    // 255 bytes is the longest file name usual Linux file systems allow, so the scan must hold it
    // together with the directory path.
    const std::string longName(255, 'L');
    WriteWholeFile(dir / "a.txt", "12345");
    WriteWholeFile(dir / longName, "x");
    ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
    // A link without a target cannot be examined, so it must be missing from the listing without
    // ending the scan early.
    ASSERT_EQ(0, symlink("nowhere", (dir / "dangling").c_str()));
    vlLock *lock = OpenLock(dir.path().c_str(), 0);
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(nullptr, lock->platform);
    int32_t isDirectory = 0;
    EXPECT_EQ(0, RequireDirLock(lock, &isDirectory));
    EXPECT_EQ(1, isDirectory);
    // Directories are read in no fixed order; the map sorts the entries and keeps its own copy of
    // each name.
    std::map<std::string, std::pair<int32_t, int64_t>> seen;
    const char *name = nullptr;
    vlFileInfo info;
    while (NextDirEntry(lock, &name, &isDirectory, &info) == 1) {
        EXPECT_EQ(isDirectory, info.isDirectory);
        seen[name] = {isDirectory, info.size};
    }
    // The size of a directory depends on the file system, so the value for "sub" is taken from the
    // scan itself. If "sub" were not listed, the lookup would create {0, 0}, which still differs
    // from the expected {1, 0}.
    std::map<std::string, std::pair<int32_t, int64_t>> expected = {
        {"a.txt", {0, 5}}, {longName, {0, 1}}, {"sub", {1, seen["sub"].second}}};
    EXPECT_EQ(expected, seen);
    // A finished scan keeps returning 0 and does not start over.
    EXPECT_EQ(0, NextDirEntry(lock, &name, nullptr, nullptr));
    char buffer[2048];
    EXPECT_EQ(1, GetLockName(lock, buffer, sizeof buffer));
    EXPECT_STREQ(lock->platform->path, buffer);
    FreeLock(lock);

    // A lock on "/" builds entry paths without a doubled slash and finds "tmp".
    lock = OpenLock("/", 0);
    ASSERT_NE(lock, nullptr);
    bool foundTmp = false;
    while (NextDirEntry(lock, &name, &isDirectory, nullptr) == 1)
        foundTmp = foundTmp || (std::string(name) == "tmp" && isDirectory == 1);
    EXPECT_TRUE(foundTmp);
    FreeLock(lock);
}

TEST(Locks, FilesAreNotDirectoriesAndFailuresGiveNull)
{
    vlTestDir dir;
    WriteWholeFile(dir / "f.bin", "abc");
    vlLock *lock = OpenLock((dir / "f.bin").c_str(), 0);
    ASSERT_NE(lock, nullptr);
    vlFileInfo info;
    EXPECT_EQ(0, ExamineLock(lock, &info));
    EXPECT_EQ(3, info.size);
    int32_t isDirectory = 1;
    EXPECT_EQ(ERR_NOTADIR, RequireDirLock(lock, &isDirectory));
    EXPECT_STREQ(lock->platform->path, gErrorArgString);
    EXPECT_EQ(0, NextDirEntry(lock, nullptr, nullptr, nullptr));
    FreeLock(lock);
    EXPECT_EQ(nullptr, OpenLock((dir / "missing").c_str(), 0));
    EXPECT_EQ(nullptr, OpenLock(nullptr, 0));
    // Anything printed while the directory is refused is captured to keep the test output
    // readable. GetCapturedStdout must follow, since it also restores normal output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, OpenLock(dir.path().c_str(), 1));
    testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------
// Byte order
// ---------------------------------------------------------------------------

TEST(ByteOrder, WritersAndReadersAgreeWithTheLayout)
{
    vlTestDir dir;
    std::string name = dir / "bytes.bin";
    vlFileHandle *h = OpenFileHandle(name.c_str(), FILEMODE_WRITE);
    ASSERT_NE(h, nullptr);
    WriteUInt16LE(h, 0x1234);
    WriteUInt16BE(h, 0x1234);
    WriteUInt32LE(h, 0x89ABCDEFu);
    WriteUInt32BE(h, 0x89ABCDEFu);
    WriteCString(h, "hi");
    CloseFileHandle(h);
    // The length 14 is 2 + 2 + 4 + 4 plus the two letters, so WriteCString adds no terminator to
    // the file.
    EXPECT_EQ(std::string("\x34\x12\x12\x34\xEF\xCD\xAB\x89\x89\xAB\xCD\xEFhi", 14), ReadWholeFile(name));
    h = OpenFileHandle(name.c_str(), FILEMODE_READ);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(0x1234, ReadUInt16LE(h));
    EXPECT_EQ(0x1234, ReadUInt16BE(h));
    EXPECT_EQ(0x89ABCDEFu, ReadUInt32LE(h));
    EXPECT_EQ(0x89ABCDEFu, ReadUInt32BE(h));
    SeekFile(h, 8, SEEKMODE_START);
    // Offset 8 holds the bytes 89 AB. The value has its top bit set and must still come back as a
    // positive 0xAB89.
    EXPECT_EQ(0xAB89, ReadUInt16LE(h));  // no sign extension
    SeekFile(h, 13, SEEKMODE_START);
    // Only the 'i' is left, and a missing byte counts as all ones, so the combined result is -1.
    EXPECT_EQ(-1, ReadUInt16BE(h));  // a byte past the end spoils the value
    SeekFile(h, 12, SEEKMODE_START);
    // The two letters fill the low half as 0x6968 and the missing bytes fill the high half with
    // ones. A caller cannot tell this from real data by the value alone.
    EXPECT_EQ(0xFFFF6968u, ReadUInt32LE(h));  // "hi", then two missing bytes
    CloseFileHandle(h);
}

} // namespace
