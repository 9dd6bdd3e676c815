/*
 * Splits and joins path text, and asks the file system about names through short-lived locks.
 * CreatePath walks a path from its first level down, taking a lock on each prefix to see whether
 * it exists and creating it if not. Each lock taken here is freed before its function returns.
 */
#include "libs/dos/dos_paths.h"

#include <cstring>

#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"
#include "runtime/core/errors.h"
#include "runtime/core/linked_files.h"

size_t DirectoryPartLength(const char *path)
{
    size_t end = 0;
    for (size_t i = 0; path[i] != '\0'; i++) {
        // The separator counts as part of the directory: "a/b/c.txt" gives 4, "C:x" gives 2.
        if (path[i] == '/' || path[i] == '\\' || path[i] == ':')
            end = i + 1;
    }
    return end;
}

vlErrorCode RenameTarget(const char *oldName, const char *newName, char *out)
{
    const size_t directory = DirectoryPartLength(oldName);
    const char *file = GetFilePart(newName);
    const size_t fileLength = std::strlen(file);
    if (directory + fileLength > VL_RENAME_TARGET_MAX)
        return ERR_NAMETOOLONG;
    std::memcpy(out, oldName, directory);
    // The extra byte is the terminator, for which the length check above leaves room in `out`.
    std::memcpy(out + directory, file, fileLength + 1);
    return 0;
}

vlErrorCode CreatePath(const char *path)
{
    SetErrorArgString(path);
    const size_t length = std::strlen(path);
    if (length + 1 > static_cast<size_t>(INT32_MAX))
        return ERR_CREATEDIR;
    char *prefix = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
    if (prefix == nullptr)
        return ERR_MEM;
    std::memcpy(prefix, path, length + 1);
    vlErrorCode e = 0;
    // i runs up to and including the terminator, so the last level is handled without a trailing
    // separator: "a/b" is cut at 1 and 3, giving "a" and then "a/b".
    for (size_t i = 0; i <= length && e == 0; i++) {
        if (i < length && path[i] != '/' && path[i] != '\\')
            continue;
        // A leading separator has no level before it.
        if (i == 0)
            continue;
        const char kept = prefix[i];
        prefix[i] = '\0';
        vlLock *lock = OpenLock(prefix, 0);
        if (lock != nullptr) {
            vlFileInfo info;
            ExamineLock(lock, &info);
            FreeLock(lock);
            if (!info.isDirectory)
                e = ERR_CREATEDIR;
        } else if (CreateDirectoryPath(prefix) != 0) {
            e = ERR_CREATEDIR;
        }
        // Put the separator back, or the next, longer prefix would still end here.
        prefix[i] = kept;
    }
    FreeMemory(prefix);
    return e;
}

bool ExaminePath(const char *name, vlFileInfo *info)
{
    vlLock *lock = OpenLock(name, 0);
    if (lock == nullptr)
        return false;
    ExamineLock(lock, info);
    FreeLock(lock);
    return true;
}

void GetCurrentDirPath(char *buffer, int32_t size)
{
    if (!GetFullPath("", buffer, size) && size > 0)
        buffer[0] = '\0';
}
