/*
 * Checks path locks and the file operations around them against real files in temporary
 * directories. Results are compared with what stat, realpath and getcwd report, so the tests cover
 * both the return values and the effect on disk. The expected return values differ between calls:
 * many give 1 for success and 0 for failure, while creating a directory gives 0 or an error code.
 * Some tests change the current directory or the time zone, which belong to the whole process, and
 * put them back or clear them before they end.
 */
#include "platform/linux/path_lock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/error_codes.h"
#include "platform/linux/memory.h"
#include "platform/linux/tests/file_test_support.h"

namespace {

// Pairs one attribute flag with the single permission bit it must convert to and from.
struct AttrBit {
    int32_t attr;
    uint32_t mode;
};

const AttrBit kAttrBits[] = {
    {FILEATTR_READ_USR, 0400}, {FILEATTR_WRITE_USR, 0200}, {FILEATTR_EXECUTE_USR, 0100},
    {FILEATTR_READ_GRP, 0040}, {FILEATTR_WRITE_GRP, 0020}, {FILEATTR_EXECUTE_GRP, 0010},
    {FILEATTR_READ_OTH, 0004}, {FILEATTR_WRITE_OTH, 0002}, {FILEATTR_EXECUTE_OTH, 0001},
};

// Keeps the permission, set-ID and sticky bits and drops the file type, so the result compares
// directly with an octal mode.
uint32_t ModeOf(const std::string &path)
{
    struct stat status;
    EXPECT_EQ(0, stat(path.c_str(), &status));
    return status.st_mode & 07777;
}

TEST(FileAttr, EachBitMapsToItsModeBitAndBack)
{
    for (const AttrBit &bit : kAttrBits) {
        EXPECT_EQ(bit.mode, FileAttrToMode(bit.attr)) << std::hex << bit.attr;
        EXPECT_EQ(bit.attr, ModeToFileAttr(bit.mode)) << std::oct << bit.mode;
    }
    // 01000 is octal for 512, so the loop takes every combination of the nine permission bits
    // through both conversions.
    for (uint32_t mode = 0; mode < 01000; mode++)
        ASSERT_EQ(mode, FileAttrToMode(ModeToFileAttr(mode))) << std::oct << mode;
    // Bits without a meaning here are neither applied nor reported.
    EXPECT_EQ(0u, FileAttrToMode(FILEATTR_DELETE_USR | FILEATTR_PURE | FILEATTR_ARCHIVE |
                                 FILEATTR_SCRIPT | FILEATTR_HIDDEN | FILEATTR_SYSTEM |
                                 FILEATTR_READONLY));
    EXPECT_EQ(0, ModeToFileAttr(S_ISUID | S_ISGID | S_ISVTX | S_IFREG));
}

TEST(FileAttr, SetFileProtectionAndStatToFileInfo)
{
    vlTestDir dir;
    std::string name = dir / "p.bin";
    WriteWholeFile(name, "12345");
    // The first case expects plain 0644 although an execute flag is given beside FILEATTR_NORMAL.
    // The last one expects 0750, which shows that FILEATTR_HIDDEN leaves no trace in the mode.
    struct Case {
        int32_t attr;
        uint32_t mode;
    } cases[] = {
        {FILEATTR_NORMAL | FILEATTR_EXECUTE_USR, 0644},
        {FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_READ_OTH, 0604},
        {FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_EXECUTE_USR | FILEATTR_READ_GRP |
             FILEATTR_EXECUTE_GRP | FILEATTR_HIDDEN,
         0750},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(1, SetFileProtection(name.c_str(), c.attr));
        EXPECT_EQ(c.mode, ModeOf(name));
    }
    struct stat status;
    // The file still has mode 0750 from the last case, so the protection checked below depends on
    // the order of the table.
    ASSERT_EQ(0, stat(name.c_str(), &status));
    vlFileInfo info = {};
    StatToFileInfo(&status, &info);
    EXPECT_EQ(0, info.isDirectory);
    EXPECT_EQ(5, info.size);
    EXPECT_EQ(FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_EXECUTE_USR | FILEATTR_READ_GRP |
                  FILEATTR_EXECUTE_GRP,
              info.protection);
    EXPECT_EQ(status.st_mtime, info.modificationTime);
    EXPECT_EQ(0, SetFileProtection((dir / "missing").c_str(), FILEATTR_NORMAL));
}

TEST(PathLock, LocksDirectoriesAndRegularFilesOnly)
{
    vlTestDir dir;
    std::string file = dir / "f.txt";
    WriteWholeFile(file, "abc");
    vlPathLock *d = LockPath(dir.path().c_str(), 0);
    ASSERT_NE(d, nullptr);
    // A locked directory has a directory handle and a descriptor of -1; for a regular file,
    // checked further down, the directory handle is null and the descriptor is valid.
    EXPECT_NE(nullptr, d->directory);
    EXPECT_EQ(-1, d->descriptor);
    EXPECT_EQ(static_cast<int32_t>(std::strlen(d->path)), d->pathLength);
    EXPECT_STREQ(d->path, d->scanBuffer);
    vlFileInfo info = {};
    EXPECT_EQ(1, ExaminePathLock(d, &info));
    EXPECT_EQ(1, info.isDirectory);
    UnlockPath(d);

    // The "/./" must be gone from the stored path, which has to equal the plain name of the file.
    vlPathLock *f = LockPath((dir.path() + "/./f.txt").c_str(), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(nullptr, f->directory);
    EXPECT_GE(f->descriptor, 0);
    EXPECT_EQ(file, std::string(f->path));
    EXPECT_EQ(1, ExaminePathLock(f, &info));
    EXPECT_EQ(0, info.isDirectory);
    EXPECT_EQ(3, info.size);
    UnlockPath(f);

    // The FIFO exists but is neither a directory nor a regular file, so it is refused just like a
    // missing name.
    ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
    EXPECT_EQ(nullptr, LockPath((dir / "fifo").c_str(), 0));
    EXPECT_EQ(nullptr, LockPath((dir / "missing").c_str(), 0));
    EXPECT_EQ(nullptr, LockPath(nullptr, 0));
    UnlockPath(nullptr);
}

TEST(PathLock, EmptyNameIsTheCurrentDirectoryAndWriteLocksAreRefused)
{
    vlTestDir dir;
    vlScopedCwd cwd(dir.path());
    ASSERT_TRUE(cwd.ok());
    vlPathLock *lock = LockPath("", 0);
    ASSERT_NE(lock, nullptr);
    char real[PATH_MAX];
    // The lock stores the resolved path, so the expected text comes from realpath in case the
    // temporary directory is reached through a symbolic link.
    ASSERT_NE(nullptr, realpath(dir.path().c_str(), real));
    EXPECT_STREQ(real, lock->path);
    UnlockPath(lock);
    // A refused write lock also prints a message, which is captured here so that its exact text
    // can be compared.
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, LockPath("", 1));
    EXPECT_EQ("VLOS_LOCK_WRITE unsupported.\n", testing::internal::GetCapturedStdout());
}

TEST(PathLock, GetPathLockNameHonoursTheBufferSize)
{
    vlTestDir dir;
    vlPathLock *lock = LockPath(dir.path().c_str(), 0);
    ASSERT_NE(lock, nullptr);
    std::string path = lock->path;
    // The '?' filling makes bytes that the call did not write recognisable.
    std::string buffer(path.size() + 1, '?');
    EXPECT_EQ(1, GetPathLockName(lock, &buffer[0], static_cast<int32_t>(path.size() + 1)));
    EXPECT_STREQ(path.c_str(), buffer.c_str());
    buffer.assign(path.size() + 1, '?');
    // A path of n characters needs n + 1 bytes. With only n the call fails and leaves an empty
    // string, and the byte at index n, just past the stated size, must stay untouched.
    EXPECT_EQ(0, GetPathLockName(lock, &buffer[0], static_cast<int32_t>(path.size())));
    EXPECT_EQ('\0', buffer[0]);
    EXPECT_EQ('?', buffer[path.size()]);
    UnlockPath(lock);
}

TEST(PathOps, RenameDeleteAndCreateDirectory)
{
    vlTestDir dir;
    std::string a = dir / "a.txt";
    WriteWholeFile(a, "1");
    EXPECT_EQ(1, RenameFile(a.c_str(), (dir / "b.txt").c_str()));
    EXPECT_FALSE(FileExists(a));
    // The first rename has already moved a.txt away, so the source no longer exists.
    EXPECT_EQ(0, RenameFile(a.c_str(), (dir / "c.txt").c_str()));
    EXPECT_EQ(0, CreateDirectoryPath((dir / "sub").c_str()));
    // Only the bits of 0755 are compared, so a directory created with 0775 would pass as well.
    EXPECT_EQ(0755u, ModeOf(dir / "sub") & 0755u);
    EXPECT_EQ(ERR_CREATEDIR, CreateDirectoryPath((dir / "sub").c_str()));
    // The parent x does not exist, and missing parents are not created along the way.
    EXPECT_EQ(ERR_CREATEDIR, CreateDirectoryPath((dir / "x/y").c_str()));
    WriteWholeFile(dir / "sub/inner", "");
    EXPECT_EQ(0, DeletePath((dir / "sub").c_str()));  // not empty
    // A backslash counts as a path separator here. Once inner is gone, the same call can remove
    // the now empty directory.
    EXPECT_EQ(1, DeletePath((dir / "sub\\inner").c_str()));
    EXPECT_EQ(1, DeletePath((dir / "sub").c_str()));
    EXPECT_EQ(1, DeletePath((dir / "b.txt").c_str()));
    EXPECT_EQ(0, DeletePath((dir / "b.txt").c_str()));
    EXPECT_EQ(0, SetFileComment((dir / "x").c_str(), "comment"));
}

TEST(PathOps, SetFileDate)
{
    vlTestDir dir;
    std::string name = dir / "d.txt";
    WriteWholeFile(name, "");
    // Entry 0 is the access time and entry 1 the modification time; the values differ so that a
    // swap would be noticed.
    const time_t times[2] = {1000000000, 1200000000};
    EXPECT_EQ(1, SetFileDate(name.c_str(), times));
    struct stat status;
    ASSERT_EQ(0, stat(name.c_str(), &status));
    EXPECT_EQ(times[0], status.st_atime);
    EXPECT_EQ(times[1], status.st_mtime);
    EXPECT_EQ(0, SetFileDate((dir / "missing").c_str(), times));
}

TEST(PathOps, GetFullPath)
{
    vlTestDir dir;
    char real[PATH_MAX];
    ASSERT_NE(nullptr, realpath(dir.path().c_str(), real));
    std::string root = real;
    WriteWholeFile(dir / "here.txt", "");
    vlScopedCwd cwd(dir.path());
    ASSERT_TRUE(cwd.ok());
    char buffer[1024];
    EXPECT_EQ(1, GetFullPath("here.txt", buffer, sizeof buffer));
    EXPECT_EQ(root + "/here.txt", buffer);
    // The target need not exist: a relative name is still joined to the current directory, and an
    // absolute one below comes back unchanged.
    EXPECT_EQ(1, GetFullPath("not/there.txt", buffer, sizeof buffer));
    EXPECT_EQ(root + "/not/there.txt", buffer);
    EXPECT_EQ(1, GetFullPath("not\\there.txt", buffer, sizeof buffer));
    EXPECT_EQ(root + "/not/there.txt", buffer);
    EXPECT_EQ(1, GetFullPath("/no/such/place", buffer, sizeof buffer));
    EXPECT_STREQ("/no/such/place", buffer);
    // Four bytes cannot hold the full path, so the call reports 0 and leaves an empty string
    // instead of a cut-off path.
    EXPECT_EQ(0, GetFullPath("here.txt", buffer, 4));
    EXPECT_STREQ("", buffer);
}

TEST(PathOps, ChangeCurrentDirReportsFailure)
{
    vlTestDir dir;
    char before[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(before, sizeof before));
    // On success the call returns the directory that was current before, as a string the caller
    // must free. On failure it returns null and the current directory stays as it was.
    char *previous = ChangeCurrentDir(dir.path().c_str());
    ASSERT_NE(nullptr, previous);
    EXPECT_STREQ(before, previous);
    char now[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(now, sizeof now));
    char real[PATH_MAX];
    ASSERT_NE(nullptr, realpath(dir.path().c_str(), real));
    EXPECT_STREQ(real, now);
    EXPECT_EQ(nullptr, ChangeCurrentDir("no-such-directory"));
    ASSERT_NE(nullptr, getcwd(now, sizeof now));
    EXPECT_STREQ(real, now);
    // Leaves the temporary directory before dir goes out of scope; this call returns a string of
    // its own, which is freed too.
    char *back = ChangeCurrentDir(previous);
    FreeMemory(back);
    FreeMemory(previous);
}

TEST(PathOps, VolumesHaveNoInformation)
{
    // The starting values are not zero, so the checks show that the call itself writes zeros.
    int64_t freeBytes = 5;
    int64_t usedBytes = 6;
    EXPECT_EQ(0, GetVolumeSpace("/", &freeBytes, &usedBytes));
    EXPECT_EQ(0, freeBytes);
    EXPECT_EQ(0, usedBytes);
    char label[32];
    EXPECT_EQ(0, GetVolumeLabel("/", label));
    EXPECT_STREQ("unimplemented", label);
}

TEST(PathOps, DatesConvertBothWays)
{
    // The expected hour holds only in UTC, and tzset makes the C library take up the changed
    // variable.
    setenv("TZ", "UTC", 1);
    tzset();
    const time_t times[1] = {1709802303};  // 2024-03-07 09:05:03 UTC
    vlDateTime date = {};
    TimeToDate(times, 0, &date);
    EXPECT_EQ(3, date.seconds);
    EXPECT_EQ(5, date.minutes);
    EXPECT_EQ(9, date.hours);
    EXPECT_EQ(7, date.day);
    // Months count from 0, so March is 2, while days count from 1 and the year is given in full.
    EXPECT_EQ(2, date.month);
    EXPECT_EQ(2024, date.year);
    time_t back[2] = {0, 0};
    // The last argument selects the array entry to write, here back[1].
    EXPECT_EQ(1, DateToTime(&date, back, 1));
    EXPECT_EQ(times[0], back[1]);
    vlDateTime bad = date;
    // No time value can stand for this year, so the conversion must report 0.
    bad.year = INT_MIN;
    EXPECT_EQ(0, DateToTime(&bad, back, 0));
    unsetenv("TZ");
    tzset();
}

} // namespace
