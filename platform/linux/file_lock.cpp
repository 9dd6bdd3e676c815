/*
 * Gives one vlLock interface over two kinds of path: real ones, which go to the path-lock
 * functions, and virtual names, for which the record keeps only the text. The query functions
 * branch on the platform pointer and answer from the platform lock or from the name. OpenLock
 * makes the record, and FreeLock ends it together with its platform lock. A directory is walked by
 * repeated NextDirEntry calls, which share the platform lock's directory stream and scan buffer.
 */
#include "platform/linux/file_lock.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/error_codes.h"
#include "base/path_strings.h"
#include "base/run_globals.h"
#include "platform/linux/memory.h"

namespace {

// The size written in a virtual name: the number after the first ":"
// behind the ":::" of the prefix.
uint64_t VirtualNameSize(const char *name)
{
    // The search starts behind the three prefix colons, so none of them is taken for the
    // separator. In ":::a:120" it finds the colon before 120, and the loop goes through 1 and 12
    // to 120.
    const char *colon = std::strchr(name + 3, ':');
    uint64_t size = 0;
    if (colon == nullptr)
        return 0;
    for (const char *p = colon + 1; *p >= '0' && *p <= '9'; p++) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently.
        if (size > (UINT64_MAX - digit) / 10)
            return UINT64_MAX;
        size = size * 10 + digit;
    }
    return size;
}

// Copies `text` into `buffer` of `size` bytes; false (empty buffer) when it does not fit.
bool CopyFitting(char *buffer, int32_t size, const char *text)
{
    size_t length = std::strlen(text);
    if (size <= 0)
        return false;
    // Equal length is refused too, since the terminating zero needs a byte: 7 characters fit in 8
    // bytes, 8 do not.
    if (length >= static_cast<size_t>(size)) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text, length + 1);
    return true;
}

} // namespace

vlLock *OpenLock(const char *path, int32_t mode)
{
    if (path == nullptr)
        return nullptr;
    vlLock *lock = static_cast<vlLock *>(AllocMemory(sizeof(vlLock), 1));
    if (lock == nullptr)
        return nullptr;
    if (IsVirtualName(path)) {
        std::snprintf(lock->name, sizeof lock->name, "%s", path);
        return lock;
    }
    lock->platform = LockPath(path, mode);
    if (lock->platform == nullptr) {
        FreeMemory(lock);
        return nullptr;
    }
    return lock;
}

void FreeLock(vlLock *lock)
{
    if (lock == nullptr)
        return;
    UnlockPath(lock->platform);
    FreeMemory(lock);
}

int32_t ExamineLock(const vlLock *lock, vlFileInfo *info)
{
    std::memset(info, 0, sizeof *info);
    if (lock->platform != nullptr) {
        ExaminePathLock(lock->platform, info);
        return 0;
    }
    uint64_t size = VirtualNameSize(lock->name);
    info->isDirectory = 0;
    // The parsed size may lie above INT64_MAX; the clamp keeps the signed field from turning
    // negative.
    info->size = size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(size);
    info->protection = 15;
    struct tm date;
    std::memset(&date, 0, sizeof date);
    date.tm_mday = 16;
    date.tm_mon = 8;
    date.tm_year = 82;
    // Lets mktime decide whether daylight saving applied on that date.
    date.tm_isdst = -1;
    time_t when = mktime(&date);
    info->accessTime = when;
    info->modificationTime = when;
    info->changeTime = when;
    return 0;
}

int32_t NextDirEntry(vlLock *lock, const char **nameOut, int32_t *isDirectoryOut, vlFileInfo *infoOut)
{
    if (lock->platform == nullptr || lock->platform->directory == nullptr)
        return 0;
    vlPathLock *dir = lock->platform;
    // Each call starts again at the directory path's length, so a new name overwrites the previous
    // one. For "/tmp" the slash goes to index 4 and the name to 5.
    size_t at = static_cast<size_t>(dir->pathLength);
    if (at == 0 || dir->scanBuffer[at - 1] != '/')
        dir->scanBuffer[at++] = '/';
    for (;;) {
        struct dirent *entry = readdir(dir->directory);
        if (entry == nullptr)
            return 0;
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        size_t length = std::strlen(name);
        if (at + length + 1 > static_cast<size_t>(dir->scanSize))
            continue;
        std::memcpy(dir->scanBuffer + at, name, length + 1);
        struct stat status;
        // stat follows symbolic links: a link to a directory counts as a directory, and a dangling
        // link is skipped.
        if (stat(dir->scanBuffer, &status) != 0)
            continue;
        if (nameOut != nullptr)
            *nameOut = dir->scanBuffer + at;
        if (isDirectoryOut != nullptr)
            *isDirectoryOut = S_ISDIR(status.st_mode) ? 1 : 0;
        if (infoOut != nullptr) {
            std::memset(infoOut, 0, sizeof *infoOut);
            StatToFileInfo(&status, infoOut);
        }
        return 1;
    }
}

int32_t GetLockName(const vlLock *lock, char *buffer, int32_t size)
{
    if (lock->platform != nullptr)
        return GetPathLockName(lock->platform, buffer, size);
    vlPathLock *current = LockPath("", 0);
    if (current == nullptr)
        return 0;
    // The path belongs to the temporary lock, so it is copied before the unlock.
    bool ok = CopyFitting(buffer, size, current->path);
    UnlockPath(current);
    const char *part = GetFilePart(lock->name);
    if (part[0] == '\0')
        part = "unknown";
    if (ok && !AppendPathPart(buffer, part, size)) {
        buffer[0] = '\0';
        ok = false;
    }
    return ok ? 1 : 0;
}

int32_t RequireDirLock(const vlLock *lock, int32_t *isDirectory)
{
    if (lock->platform != nullptr && lock->platform->directory != nullptr) {
        *isDirectory = 1;
        return 0;
    }
    *isDirectory = 0;
    const char *path = lock->platform != nullptr ? lock->platform->path : lock->name;
    std::snprintf(gErrorArgString, sizeof gErrorArgString, "%s", path);
    return ERR_NOTADIR;
}
