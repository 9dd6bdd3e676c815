/*
 * Checks one handle interface over three kinds of data: a plain file, a slice of a larger file,
 * and memory registered under a number. Slices and memory are reached through ":::chunk" names
 * that carry their location and size, so much of the code builds such names, good and malformed.
 * The parameterised tests run the same seeks and reads over all three kinds, and the later ones
 * cover writing, path conversion, release of memory names and large offsets. Registrations and the
 * program path are shared by the process and have to be undone by the test that made them.
 */
#include "platform/linux/file_handle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/linux/environment.h"
#include "platform/linux/tests/file_test_support.h"

namespace {

// 100 distinct bytes: the data every kind of handle serves.
std::string Payload()
{
    std::string data;
    // The factor 7 is odd, so values modulo 256 do not repeat within 100 steps. Index 36 gives 36
    // * 7 + 3 = 255, a byte that a sign-extending read would confuse with the end result -1.
    for (int i = 0; i < 100; i++)
        data.push_back(static_cast<char>(i * 7 + 3));
    return data;
}

enum class Kind { Ordinary, Slice, Memory };

// Sets up one kind of data and the name that opens it. It must outlive the handles opened from
// that name, as its destructor drops the registration and its directory member deletes the files.
struct Source {
    vlTestDir dir;
    std::string payload = Payload();
    std::string name;
    int32_t reference = 4242;

    explicit Source(Kind kind)
    {
        switch (kind) {
        case Kind::Ordinary:
            name = dir / "plain.bin";
            WriteWholeFile(name, payload);
            break;
        case Kind::Slice: {
            std::string holder = dir / "applet.bin";
            WriteWholeFile(holder, std::string(500, 'x') + payload + std::string(300, 'y'));
            // The numbers are offset and size: 100 bytes from byte 500 of the holder, whose full
            // path follows the slash after the display name. The filler on both sides shows up in
            // a read that starts too early or runs too far.
            name = ":::chunk500:100*data.bin/" + holder;
            break;
        }
        case Kind::Memory: {
            EXPECT_EQ(0, RegisterMemoryFile(reference, payload.data(), payload.size()));
            char text[128];
            // A memory name repeats the registered reference, the size in decimal and the address
            // of the data in hexadecimal. The payload member must therefore stay unchanged between
            // registration and the building of the name.
            std::snprintf(text, sizeof text, ":::chunkS%d:%zu*text.txt/%lx", reference,
                          payload.size(), reinterpret_cast<unsigned long>(payload.data()));
            name = text;
            break;
        }
        }
    }
    // Runs for all kinds, so for a plain file or a slice it passes a reference this object did not
    // register.
    ~Source() { UnregisterMemoryFile(reference); }
};

struct SeekCase {
    int64_t start;
    int32_t mode;
    int64_t offset;
    int64_t ordinary;  // expected position of a plain file; -1: the seek fails
    int64_t linked;    // expected position of a slice or memory data (clamped)
};

// Where the columns differ, the target lies outside 0 to 100. From 40, an offset of -50 gives -10:
// a plain file refuses it and stays at 40, linked data stops at 0. An offset of 100 gives 140,
// which a plain file accepts and linked data cuts to 100.
const SeekCase kSeekCases[] = {
    {40, SEEKMODE_CURRENT, 0, 40, 40},
    {40, SEEKMODE_CURRENT, 20, 60, 60},
    {40, SEEKMODE_CURRENT, -50, -1, 0},
    {40, SEEKMODE_CURRENT, 100, 140, 100},
    {10, SEEKMODE_START, 0, 0, 0},
    {10, SEEKMODE_START, 99, 99, 99},
    {10, SEEKMODE_START, 150, 150, 100},
    {10, SEEKMODE_START, -10, -1, 0},
    {10, SEEKMODE_END, 0, 100, 100},
    {10, SEEKMODE_END, -30, 70, 70},
    {10, SEEKMODE_END, 5, 105, 100},
    {10, SEEKMODE_END, -200, -1, 0},
    {10, 7, 0, -1, -1},  // unknown mode
};

// The parameter is the kind of data, so each TEST_P body below runs once per kind.
class SeekTable : public ::testing::TestWithParam<Kind> {};

TEST_P(SeekTable, PositionAndResultFollowTheTable)
{
    Source source(GetParam());
    for (const SeekCase &c : kSeekCases) {
        SCOPED_TRACE("start " + std::to_string(c.start) + " mode " + std::to_string(c.mode) +
                     " offset " + std::to_string(c.offset));
        vlFileHandle *h = OpenFileHandle(source.name.c_str(), FILEMODE_READ);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(100, h->size);
        // A successful seek returns the position before the move, which is 0 on a fresh handle.
        ASSERT_EQ(0, SeekFile(h, c.start, SEEKMODE_START));
        int64_t expected = GetParam() == Kind::Ordinary ? c.ordinary : c.linked;
        int64_t result = SeekFile(h, c.offset, c.mode);
        if (expected < 0) {
            EXPECT_EQ(-1, result);
            EXPECT_EQ(c.start, h->position);
            // After a refused seek the byte read below must be the one at the old position, so
            // that becomes the expected place.
            expected = c.start;
        } else {
            EXPECT_EQ(c.start, result);
            EXPECT_EQ(expected, h->position);
        }
        // The stream, the slice and the memory agree with the position.
        int32_t byte = GetFileChar(h);
        if (expected < 100)
            EXPECT_EQ(static_cast<unsigned char>(source.payload[expected]), byte);
        else
            EXPECT_EQ(-1, byte);
        EXPECT_EQ(1, CloseFileHandle(h));
    }
}

TEST_P(SeekTable, ReadsStopAtTheEndWithoutMovingPastIt)
{
    Source source(GetParam());
    vlFileHandle *h = OpenFileHandle(source.name.c_str(), FILEMODE_READ);
    ASSERT_NE(h, nullptr);
    SeekFile(h, 90, SEEKMODE_START);
    char buffer[64];
    // 64 bytes are asked for from position 90 and the 10 that remain are delivered; the shortfall
    // is not an error.
    EXPECT_EQ(10u, ReadFileData(h, buffer, sizeof buffer));
    EXPECT_EQ(0, std::memcmp(buffer, source.payload.data() + 90, 10));
    EXPECT_EQ(100, h->position);
    EXPECT_EQ(1, IsEndOfFile(h));
    EXPECT_EQ(-1, GetFileChar(h));
    EXPECT_EQ(-1, GetFileChar(h));
    EXPECT_EQ(100, h->position);
    EXPECT_EQ(0u, ReadFileBytes(h, buffer, sizeof buffer));
    // Seeking back must also clear the end state left by the failed reads, or the loop below would
    // stop at once.
    SeekFile(h, 0, SEEKMODE_START);
    EXPECT_EQ(0, IsEndOfFile(h));
    std::string all;
    // Wider than a char so that byte 255, at index 36 of the payload, stays distinct from the end
    // result -1.
    int32_t c;
    while ((c = GetFileChar(h)) != -1)
        all.push_back(static_cast<char>(c));
    EXPECT_EQ(source.payload, all);
    CloseFileHandle(h);
}

// The lambda supplies readable suffixes for the test names; GoogleTest requires them to be unique
// and made of plain identifier characters.
INSTANTIATE_TEST_SUITE_P(Kinds, SeekTable,
                         ::testing::Values(Kind::Ordinary, Kind::Slice, Kind::Memory),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             switch (info.param) {
                             case Kind::Ordinary: return std::string("Ordinary");
                             case Kind::Slice: return std::string("Slice");
                             default: return std::string("Memory");
                             }
                         });

// Writing is refused twice over: opening in either writing mode fails, and on a handle opened for
// reading the write calls report nothing written and leave the position at 0.
TEST(FileHandle, LinkedDataIsReadOnly)
{
    for (Kind kind : {Kind::Slice, Kind::Memory}) {
        Source source(kind);
        SCOPED_TRACE(source.name);
        EXPECT_EQ(nullptr, OpenFileHandle(source.name.c_str(), FILEMODE_WRITE));
        EXPECT_EQ(nullptr, OpenFileHandle(source.name.c_str(), FILEMODE_READWRITE));
        vlFileHandle *h = OpenFileHandle(source.name.c_str(), FILEMODE_READ);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(1, h->linked);
        EXPECT_EQ(0u, WriteFileData(h, "abc", 3));
        EXPECT_EQ(0u, WriteFileBytes(h, "abc", 3));
        EXPECT_EQ(-1, PutFileChar(h, 'a'));
        EXPECT_EQ(0, h->position);
        CloseFileHandle(h);
    }
}

TEST(FileHandle, ReadWriteReadOnOneHandle)
{
    vlTestDir dir;
    std::string name = dir / "rw.bin";
    vlFileHandle *h = OpenFileHandle(name.c_str(), FILEMODE_READWRITE);
    ASSERT_NE(h, nullptr);  // created although missing
    // A handle opened for reading and writing reports -1, an unknown size, since writes can change
    // the length.
    EXPECT_EQ(-1, h->size);
    EXPECT_EQ(1, IsEndOfFile(h));
    EXPECT_EQ(5u, WriteFileData(h, "hello", 5));
    // The result 5 is the position left by the write, not the new one.
    EXPECT_EQ(5, SeekFile(h, 0, SEEKMODE_START));
    char buffer[16] = {};
    EXPECT_EQ(3u, ReadFileData(h, buffer, 3));
    EXPECT_STREQ("hel", buffer);
    // A write right after a read lands at the position reached.
    EXPECT_EQ('X', PutFileChar(h, 'X'));
    EXPECT_EQ(4, h->position);
    EXPECT_EQ('o', GetFileChar(h));
    EXPECT_EQ(6u, WriteFileData(h, " world", 6));
    EXPECT_EQ(11, h->position);
    // Seeking from the end of a handle of unknown size uses the stream's end.
    EXPECT_EQ(11, SeekFile(h, -5, SEEKMODE_END));
    EXPECT_EQ(6, h->position);
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(5u, ReadFileData(h, buffer, 10));
    EXPECT_STREQ("world", buffer);
    EXPECT_EQ(1, FlushFileHandle(h));
    EXPECT_EQ(1, CloseFileHandle(h));
    EXPECT_EQ("helXo world", ReadWholeFile(name));
}

// Opening for writing cuts the file to nothing, so the three new bytes are all that remains of it.
// The end test gives 1 both before and after the write.
TEST(FileHandle, WriteModeEmptiesAndAlwaysReportsEnd)
{
    vlTestDir dir;
    std::string name = dir / "w.bin";
    WriteWholeFile(name, "old contents");
    vlFileHandle *h = OpenFileHandle(name.c_str(), FILEMODE_WRITE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(1, IsEndOfFile(h));
    EXPECT_EQ(3u, WriteFileBytes(h, "new", 3));
    EXPECT_EQ(1, IsEndOfFile(h));
    EXPECT_EQ(1, CloseFileHandle(h));
    EXPECT_EQ("new", ReadWholeFile(name));
}

TEST(FileHandle, GetFileCharStopsAtTheEndOfAPlainFile)
{
    vlTestDir dir;
    std::string name = dir / "ab.bin";
    WriteWholeFile(name, "ab");
    vlFileHandle *h = OpenFileHandle(name.c_str(), FILEMODE_READ);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ('a', GetFileChar(h));
    EXPECT_EQ('b', GetFileChar(h));
    EXPECT_EQ(-1, GetFileChar(h));
    EXPECT_EQ(-1, GetFileChar(h));
    // The two reads past the end did not advance the position beyond the two bytes that exist.
    EXPECT_EQ(2, h->position);
    EXPECT_EQ(1, IsEndOfFile(h));
    CloseFileHandle(h);
}

TEST(FileHandle, FailedOpensGiveNull)
{
    vlTestDir dir;
    EXPECT_EQ(nullptr, OpenFileHandle((dir / "missing").c_str(), FILEMODE_READ));
    EXPECT_EQ(nullptr, OpenFileHandle((dir / "no/such/dir").c_str(), FILEMODE_WRITE));
    EXPECT_EQ(nullptr, OpenFileHandle(dir.path().c_str(), FILEMODE_READ));  // a directory
    // 3 is not an accepted mode, and the open fails instead of falling back to another one.
    EXPECT_EQ(nullptr, OpenFileHandle((dir / "x").c_str(), 3));
    EXPECT_EQ(nullptr, OpenFileHandle(nullptr, FILEMODE_READ));
    // Closing null gives the same 1 as a successful close, so a caller need not test the handle
    // first.
    EXPECT_EQ(1, CloseFileHandle(nullptr));
}

TEST(FileHandle, BackslashesAndProgDirNames)
{
    vlTestDir dir;
    ASSERT_EQ(0, mkdir((dir / "data").c_str(), 0755));
    WriteWholeFile(dir / "data/x.bin", "xyz");
    {
        // Lives in its own block so that the old directory is current again before the rest of the
        // test runs and the temporary directory is deleted.
        vlScopedCwd cwd(dir.path());
        ASSERT_TRUE(cwd.ok());
        vlFileHandle *h = OpenFileHandle("data\\x.bin", FILEMODE_READ);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(3, h->size);
        CloseFileHandle(h);
    }
    char saved[1024];
    GetProgramPath(saved);
    // Just the directory part matters for the lookup: no file called player is created here.
    SetProgramPath((dir / "player").c_str());
    vlFileHandle *h = OpenFileHandle("PROGDIR:data/x.bin", FILEMODE_READ);
    // Restored before the assertion, because a failing ASSERT leaves the test at once and would
    // let the changed path reach later tests.
    SetProgramPath(saved);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ('x', GetFileChar(h));
    CloseFileHandle(h);
}

TEST(FileHandle, ConvertPathSeparators)
{
    char buffer[VL_PATH_BUFFER];
    EXPECT_STREQ("a/b/c", ConvertPathSeparators("a\\b/c", buffer));
    // Names that start with ":::chunk" come back unchanged, backslashes included.
    EXPECT_STREQ(":::chunk1:2*a\\b/c", ConvertPathSeparators(":::chunk1:2*a\\b/c", buffer));
    std::string longName(1024, '\\');
    // Compares pointers, not text: a name of 1024 characters is too long to convert, so the caller
    // gets its own string back with the backslashes still in it.
    EXPECT_EQ(longName.c_str(), ConvertPathSeparators(longName.c_str(), buffer));
}

TEST(MemoryFiles, OnlyRegisteredNamesOpen)
{
    static const char data[] = "memory file data";
    // Leaves out the terminator and gives 16, the size written literally in the malformed names
    // below.
    const uint64_t size = sizeof data - 1;
    ASSERT_EQ(0, RegisterMemoryFile(77, data, size));
    auto name = [&](int ref, uint64_t n, const void *address) {
        char text[128];
        std::snprintf(text, sizeof text, ":::chunkS%d:%llu*m.txt/%lx", ref,
                      static_cast<unsigned long long>(n), reinterpret_cast<unsigned long>(address));
        return std::string(text);
    };
    vlFileHandle *h = OpenFileHandle(name(77, size, data).c_str(), FILEMODE_READ);
    ASSERT_NE(h, nullptr);
    char buffer[64] = {};
    EXPECT_EQ(size, ReadFileData(h, buffer, sizeof buffer));
    EXPECT_STREQ(data, buffer);
    CloseFileHandle(h);
    // A shorter view of the same data is fine; anything else is refused.
    h = OpenFileHandle(name(77, 6, data).c_str(), FILEMODE_READ);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(6, h->size);
    CloseFileHandle(h);
    // The first three are well formed but do not match the registration; the others break the
    // syntax of the name or the range of its numbers.
    const std::vector<std::string> refused = {
        name(77, size + 1, data),      // larger than the data
        name(77, size, data + 1),      // another address
        name(78, size, data),          // another reference
        ":::chunkS77:16*m.txt/",       // no address
        ":::chunkS77:16*m.txt/zz",     // not hexadecimal
        ":::chunkS77:16m.txt/0",       // no "*"
        ":::chunkS:16*m.txt/0",        // no reference
        ":::chunkS77*m.txt/0",         // no size
        ":::chunkS99999999999:1*m/0",  // reference beyond 32 bits
    };
    for (const std::string &n : refused)
        EXPECT_EQ(nullptr, OpenFileHandle(n.c_str(), FILEMODE_READ)) << n;
    // The name that opened at the start of the test must fail once its reference is released.
    UnregisterMemoryFile(77);
    EXPECT_EQ(nullptr, OpenFileHandle(name(77, size, data).c_str(), FILEMODE_READ));
}

// The registry reads its own copy: the creator's data may go at once, and
// handles open when a name is released read on until they close.
TEST(MemoryFiles, ReleasedNamesReadOnUntilTheLastClose)
{
    std::vector<char> *data = new std::vector<char>(5000, 'm');
    (*data)[4999] = 'z';
    // Kept as a number for building the name; the memory behind it is gone after the delete below
    // and is not read through this pointer.
    const void *address = data->data();
    char name[128];
    std::snprintf(name, sizeof name, ":::chunkS91:5000*m.bin/%lx", reinterpret_cast<unsigned long>(address));
    ASSERT_EQ(0, RegisterMemoryFile(91, data->data(), data->size()));
    delete data;
    vlFileHandle *first = OpenFileHandle(name, FILEMODE_READ);
    vlFileHandle *second = OpenFileHandle(name, FILEMODE_READ);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    UnregisterMemoryFile(91);
    EXPECT_EQ(nullptr, OpenFileHandle(name, FILEMODE_READ));
    char buffer[5000];
    EXPECT_EQ(5000u, ReadFileData(first, buffer, sizeof buffer));
    EXPECT_EQ('z', buffer[4999]);
    CloseFileHandle(first);
    // The second handle still stands at 0 although the first has read all 5000 bytes and closed:
    // positions are separate, and closing one handle does not take the data from the other.
    EXPECT_EQ(SeekFile(second, 4999, SEEKMODE_START), 0);
    EXPECT_EQ('z', GetFileChar(second));
    // A new registration under the same number is another file.
    static const char other[] = "other";
    ASSERT_EQ(0, RegisterMemoryFile(91, other, 5));
    // The old name asks for 5000 bytes at the old address, which the new 5-byte registration does
    // not match, even while a handle on the old data is still open.
    EXPECT_EQ(nullptr, OpenFileHandle(name, FILEMODE_READ));
    CloseFileHandle(second);
    std::snprintf(name, sizeof name, ":::chunkS91:5*o/%lx", reinterpret_cast<unsigned long>(other));
    vlFileHandle *third = OpenFileHandle(name, FILEMODE_READ);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ('o', GetFileChar(third));
    // Releasing the name before closing the handle is allowed, as above; the close then comes
    // last.
    UnregisterMemoryFile(91);
    CloseFileHandle(third);
    // An empty memory file opens and ends at once.
    static const char empty[1] = "";
    ASSERT_EQ(0, RegisterMemoryFile(92, empty, 0));
    std::snprintf(name, sizeof name, ":::chunkS92:0*e/%lx", reinterpret_cast<unsigned long>(empty));
    vlFileHandle *none = OpenFileHandle(name, FILEMODE_READ);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(-1, GetFileChar(none));
    EXPECT_EQ(0u, ReadFileData(none, buffer, sizeof buffer));
    CloseFileHandle(none);
    UnregisterMemoryFile(92);
}

TEST(Slices, MalformedNamesAreRefused)
{
    vlTestDir dir;
    std::string holder = dir / "holder.bin";
    WriteWholeFile(holder, "0123456789");
    // Each name breaks a different rule. In the overflow cases, the 20-digit offset does not fit
    // 64 bits, while 9223372036854775807 fits a signed 64-bit integer but adding the size 10 does
    // not.
    const std::vector<std::string> refused = {
        ":::chunk",
        ":::chunk2:3*a.bin",                                   // no path
        ":::chunkx:3*a.bin/" + holder,                         // no offset
        ":::chunk2:*a.bin/" + holder,                          // no size
        ":::chunk99999999999999999999:3*a.bin/" + holder,      // offset overflows
        ":::chunk9223372036854775807:10*a.bin/" + holder,      // end overflows
        ":::chunk2:3*a.bin/" + (dir / "missing.bin"),
    };
    for (const std::string &n : refused)
        EXPECT_EQ(nullptr, OpenFileHandle(n.c_str(), FILEMODE_READ)) << n;
    vlFileHandle *h = OpenFileHandle((":::chunk2:3*a.bin/" + holder).c_str(), FILEMODE_READ);
    ASSERT_NE(h, nullptr);
    char buffer[8] = {};
    // Offset 2 and size 3 select "234"; the request for 8 bytes must not run on into the holder's
    // "567".
    EXPECT_EQ(3u, ReadFileData(h, buffer, sizeof buffer));
    EXPECT_STREQ("234", buffer);
    CloseFileHandle(h);
}

TEST(Slices, DataBeyondTwoGigabytes)
{
    vlTestDir dir;
    std::string holder = dir / "big.bin";
    // Above 2147483647, the largest signed 32-bit value, so an offset narrowed to 32 bits anywhere
    // on the way would miss the marker.
    const int64_t offset = 2684354560LL;  // 2.5 GiB
    int fd = open(holder.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const char marker[] = "far away";
    // Extending with ftruncate leaves a hole, so on a file system with sparse files little more
    // than the marker takes up disk space. Where this fails the test is skipped, not failed.
    bool sparse = ftruncate(fd, offset + 4096) == 0 &&
                  pwrite(fd, marker, sizeof marker - 1, offset) == static_cast<ssize_t>(sizeof marker - 1);
    close(fd);
    if (!sparse)
        GTEST_SKIP() << "the temporary file system cannot hold a sparse 2.5 GiB file";
    std::string name = ":::chunk" + std::to_string(offset) + ":8*far.bin/" + holder;
    vlFileHandle *h = OpenFileHandle(name.c_str(), FILEMODE_READ);
    ASSERT_NE(h, nullptr);
    // The base is the slice's start within the holder, while positions count from the slice
    // itself: seeking to 3 reaches the space in "far away".
    EXPECT_EQ(offset, h->base);
    char buffer[16] = {};
    EXPECT_EQ(8u, ReadFileData(h, buffer, sizeof buffer));
    EXPECT_STREQ(marker, buffer);
    EXPECT_EQ(8, SeekFile(h, 3, SEEKMODE_START));
    EXPECT_EQ(' ', GetFileChar(h));
    CloseFileHandle(h);
}

} // namespace
