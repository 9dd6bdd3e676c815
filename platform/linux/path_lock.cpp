/*
 * Wraps the POSIX file calls behind names whose separators are converted first, and translates
 * modes, times and dates to the program's own types. A lock starts in LockPath, which resolves the
 * name once and keeps an open directory stream or file descriptor; the query functions then work
 * from that lock until UnlockPath releases it. The remaining operations keep no state of their own
 * and take a name on each call, though ChangeCurrentDir alters the working directory of the whole
 * process, which relative names depend on.
 */
#include "platform/linux/path_lock.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/error_codes.h"
#include "base/path_strings.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/log.h"
#include "platform/linux/memory.h"

namespace {

struct vlModeBit {
    int32_t attr;
    uint32_t mode;
};

// One row per permission, used in both directions. A shift would not do: the user bits are 0x1,
// 0x2 and 0x8, with the delete bit in between.
const vlModeBit kModeBits[] = {
    {FILEATTR_READ_USR, S_IRUSR},    {FILEATTR_WRITE_USR, S_IWUSR}, {FILEATTR_EXECUTE_USR, S_IXUSR},
    {FILEATTR_READ_GRP, S_IRGRP},    {FILEATTR_WRITE_GRP, S_IWGRP}, {FILEATTR_EXECUTE_GRP, S_IXGRP},
    {FILEATTR_READ_OTH, S_IROTH},    {FILEATTR_WRITE_OTH, S_IWOTH}, {FILEATTR_EXECUTE_OTH, S_IXOTH},
};

// An allocated copy of `length` characters of `text`, or NULL.
char *CopyText(const char *text, size_t length, size_t extra)
{
    // Sizes are checked before the narrowing cast, because AllocMemory is given a 32-bit count.
    if (length + extra + 1 > static_cast<size_t>(INT32_MAX))
        return nullptr;
    char *copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + extra + 1), 1));
    // No terminator is written, so the copy relies on AllocMemory with 1 returning zeroed bytes.
    if (copy != nullptr)
        std::memcpy(copy, text, length);
    return copy;
}

} // namespace

// Mode 0644 gives 0x1 | 0x2 | 0x200 | 0x1000 = 0x1203. File type, set-id and sticky bits have no
// row and drop out, so st_mode can be passed whole.
int32_t ModeToFileAttr(uint32_t mode)
{
    int32_t attr = 0;
    for (const vlModeBit &bit : kModeBits) {
        if (mode & bit.mode)
            attr |= bit.attr;
    }
    return attr;
}

uint32_t FileAttrToMode(int32_t attr)
{
    uint32_t mode = 0;
    for (const vlModeBit &bit : kModeBits) {
        if (attr & bit.attr)
            mode |= bit.mode;
    }
    return mode;
}

// The change time is that of the inode (mode, owner, links or content), not a creation time. The
// comment field is left as the caller had it.
void StatToFileInfo(const struct stat *status, vlFileInfo *info)
{
    info->isDirectory = S_ISDIR(status->st_mode) ? 1 : 0;
    info->size = static_cast<int64_t>(status->st_size);
    info->protection = ModeToFileAttr(status->st_mode);
    info->accessTime = status->st_atime;
    info->modificationTime = status->st_mtime;
    info->changeTime = status->st_ctime;
}

vlPathLock *LockPath(const char *name, int32_t write)
{
    if (write) {
        LogPrintf("VLOS_LOCK_WRITE unsupported.\n");
        return nullptr;
    }
    if (name == nullptr)
        return nullptr;
    vlPathLock *lock = static_cast<vlPathLock *>(AllocMemory(sizeof(vlPathLock), 1));
    if (lock == nullptr)
        return nullptr;
    // Set before any failure path can reach UnlockPath: 0 is a valid descriptor, so a zeroed field
    // would make it close standard input.
    lock->descriptor = -1;
    char converted[VL_PATH_BUFFER];
    const char *path = ConvertPathSeparators(name, converted);
    if (path[0] == '\0')
        path = ".";
    char resolved[PATH_MAX];
    // Resolving fails for a name that does not exist, so a lock is only made on something present.
    // The absolute result also keeps the lock's path independent of later directory changes.
    if (realpath(path, resolved) == nullptr) {
        FreeMemory(lock);
        return nullptr;
    }
    size_t length = std::strlen(resolved);
    lock->path = CopyText(resolved, length, 0);
    // Room for the path, "/", an entry name of up to 255 bytes and its NUL.
    lock->scanBuffer = CopyText(resolved, length, 1 + 255 + 1);
    lock->pathLength = static_cast<int32_t>(length);
    // Must equal what CopyText allocated: length + 257 + 1. For "/home" (5 characters) both come
    // to 263.
    lock->scanSize = static_cast<int32_t>(length + 1 + 255 + 1 + 1);
    struct stat status;
    bool ok = lock->path != nullptr && lock->scanBuffer != nullptr && stat(resolved, &status) == 0;
    // The type is tested before opening, so devices, sockets and FIFOs are refused; opening a FIFO
    // for reading could block until a writer appears.
    if (ok && S_ISDIR(status.st_mode)) {
        lock->directory = opendir(resolved);
        ok = lock->directory != nullptr;
    } else if (ok && S_ISREG(status.st_mode)) {
        lock->descriptor = open(resolved, O_RDONLY | O_CLOEXEC);
        ok = lock->descriptor >= 0;
    } else {
        ok = false;
    }
    if (!ok) {
        // Handles a half-built lock: it closes only what was opened.
        UnlockPath(lock);
        return nullptr;
    }
    return lock;
}

void UnlockPath(vlPathLock *lock)
{
    if (lock == nullptr)
        return;
    if (lock->directory != nullptr)
        closedir(lock->directory);
    if (lock->descriptor >= 0)
        close(lock->descriptor);
    FreeMemory(lock->path);
    FreeMemory(lock->scanBuffer);
    FreeMemory(lock);
}

int32_t ExaminePathLock(const vlPathLock *lock, vlFileInfo *info)
{
    struct stat status;
    int result;
    // A descriptor keeps following the opened file after a rename or deletion. A directory is
    // looked up by path again, so the result describes whatever has that path now, or is 0 if
    // nothing does.
    if (lock->descriptor >= 0)
        result = fstat(lock->descriptor, &status);
    else
        result = stat(lock->path, &status);
    if (result != 0)
        return 0;
    StatToFileInfo(&status, info);
    return 1;
}

int32_t GetPathLockName(const vlPathLock *lock, char *buffer, int32_t size)
{
    if (size <= 0)
        return 0;
    // Equality fails too, because the terminator needs a byte: 5 characters need a size of 6.
    if (lock->pathLength >= size) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, lock->path, static_cast<size_t>(lock->pathLength) + 1);
    return 1;
}

// The directory stream belongs to the lock and is closed by UnlockPath.
void EndDirScan(void *)
{
}

// Each name has its own buffer because both must be valid at once. An existing target file is
// replaced, and a move to another file system fails.
int32_t RenameFile(const char *oldName, const char *newName)
{
    char a[VL_PATH_BUFFER];
    char b[VL_PATH_BUFFER];
    return rename(ConvertPathSeparators(oldName, a), ConvertPathSeparators(newName, b)) == 0 ? 1 : 0;
}

int32_t DeletePath(const char *name)
{
    char converted[VL_PATH_BUFFER];
    return remove(ConvertPathSeparators(name, converted)) == 0 ? 1 : 0;
}

// The process umask can remove bits from 0755. Parents are not created, and an existing directory
// counts as an error. Success is 0 here, unlike the neighbouring functions.
int32_t CreateDirectoryPath(const char *name)
{
    char converted[VL_PATH_BUFFER];
    return mkdir(ConvertPathSeparators(name, converted), 0755) == 0 ? 0 : ERR_CREATEDIR;
}

int32_t SetFileProtection(const char *name, int32_t attr)
{
    char converted[VL_PATH_BUFFER];
    // FILEATTR_NORMAL overrides the other bits. Without it, attributes that have no rwx bit, such
    // as FILEATTR_ARCHIVE alone, give mode 0.
    mode_t mode = (attr & FILEATTR_NORMAL) ? 0644 : static_cast<mode_t>(FileAttrToMode(attr));
    return chmod(ConvertPathSeparators(name, converted), mode) == 0 ? 1 : 0;
}

int32_t SetFileDate(const char *name, const time_t times[2])
{
    char converted[VL_PATH_BUFFER];
    struct timeval tv[2];
    tv[0].tv_sec = times[0];
    tv[0].tv_usec = 0;
    tv[1].tv_sec = times[1];
    tv[1].tv_usec = 0;
    return utimes(ConvertPathSeparators(name, converted), tv) == 0 ? 1 : 0;
}

int32_t SetFileComment(const char *, const char *)
{
    return 0;
}

int32_t GetFullPath(const char *name, char *buffer, int32_t size)
{
    if (size <= 0)
        return 0;
    char converted[VL_PATH_BUFFER];
    const char *path = ConvertPathSeparators(name, converted);
    char resolved[PATH_MAX];
    const char *result = nullptr;
    // realpath rejects an empty string, hence the dot.
    if (realpath(path[0] == '\0' ? "." : path, resolved) != nullptr) {
        result = resolved;
    } else if (path[0] == '/') {
        result = path;
    } else {
        // The buffer is reused for the current directory, as its content after a failed realpath
        // is of no use. From /home/u, a missing new.txt becomes /home/u/new.txt; dots and links in
        // the name stay unresolved.
        if (getcwd(resolved, sizeof resolved) == nullptr ||
            !AppendPathPart(resolved, path, static_cast<int32_t>(sizeof resolved))) {
            buffer[0] = '\0';
            return 0;
        }
        result = resolved;
    }
    size_t length = std::strlen(result);
    if (length >= static_cast<size_t>(size)) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, result, length + 1);
    return 1;
}

char *ChangeCurrentDir(const char *name)
{
    char *previous = static_cast<char *>(AllocMemory(PATH_MAX + 1, 1));
    if (previous == nullptr)
        return nullptr;
    // Read before chdir, which would lose it. An unreadable directory gives an empty string, since
    // NULL would tell the caller that the change failed.
    if (getcwd(previous, PATH_MAX + 1) == nullptr)
        previous[0] = '\0';
    char converted[VL_PATH_BUFFER];
    if (chdir(ConvertPathSeparators(name, converted)) != 0) {
        FreeMemory(previous);
        return nullptr;
    }
    return previous;
}

int32_t GetVolumeSpace(const char *, int64_t *freeBytes, int64_t *usedBytes)
{
    *freeBytes = 0;
    *usedBytes = 0;
    return 0;
}

int32_t GetVolumeLabel(const char *, char *buffer)
{
    std::memcpy(buffer, "unimplemented", sizeof "unimplemented");
    return 0;
}

void TimeToDate(const time_t *times, int32_t index, vlDateTime *date)
{
    struct tm local;
    // A time whose year does not fit gives a zeroed date: day 0, month 0, year 1900.
    if (localtime_r(&times[index], &local) == nullptr)
        std::memset(&local, 0, sizeof local);
    date->seconds = local.tm_sec;
    date->minutes = local.tm_min;
    date->hours = local.tm_hour;
    date->day = local.tm_mday;
    date->month = local.tm_mon;
    date->year = local.tm_year + 1900;
}

int32_t DateToTime(const vlDateTime *date, time_t *times, int32_t index)
{
    // The year is kept in an int relative to 1900; refuse what does not fit.
    if (date->year < INT_MIN + 1900)
        return 0;
    struct tm local;
    std::memset(&local, 0, sizeof local);
    local.tm_sec = date->seconds;
    local.tm_min = date->minutes;
    local.tm_hour = date->hours;
    local.tm_mday = date->day;
    local.tm_mon = date->month;
    local.tm_year = date->year - 1900;
    // Lets mktime decide whether daylight saving applies. It also normalises fields out of range,
    // so day 32 of month 0 becomes 1 February.
    local.tm_isdst = -1;
    // A result of -1 is also the valid second before the epoch, so errno, cleared first, tells it
    // from a failure. On failure times[index] is left untouched.
    errno = 0;
    time_t result = mktime(&local);
    if (result == static_cast<time_t>(-1) && errno != 0)
        return 0;
    times[index] = result;
    return 1;
}
