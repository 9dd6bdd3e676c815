// DeleteFile: a file, a link (as a link, never its target) or a directory
// tree, with a name filter, a callback that watches and decides about
// write-protected entries, and an abort that counts as success.
#include <cerrno>
#include <cstring>

#include "base/path_strings.h"
#include "libs/dos/commands/dos_commands.h"
#include "libs/dos/commands/dos_walk.h"
#include "platform/linux/path_lock.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Removes one entry of the current directory (or a path): its name must
// pass the filter; a write-protected one stays unless the callback lets
// it go; the callback may stop the walk.
vlErrorCode DeleteOneFile(vlWalk *walk, const char *name, const struct stat *status)
{
    if (!FilePasses(walk, GetFilePart(name))) return 0;
    char full[VL_WALK_FULL_PATH_MAX + 1] = "";
    if (walk->callback != 0) {
        vlErrorCode e = WalkFullPath(name, full);
        if (e != 0) return e;
    }
    double answer = 0;
    if ((status->st_mode & S_IWUSR) == 0 && !S_ISLNK(status->st_mode)) {
        if (walk->callback == 0) return 0;
        const vlWalkField fields[] = {{"action", nullptr, DELETEFILE_UNPROTECT}, {"file", full, 0}};
        vlErrorCode e = AskCallback(walk, fields, 2, 0, &answer);
        if (e != 0) return e;
        if (answer == -1) return ERR_USERABORT;
        if (answer == 0) return 0;
        SetFileProtection(name, FILEATTR_NORMAL);
    }
    if (walk->callback != 0) {
        const vlWalkField fields[] = {{"action", nullptr, DELETEFILE_STATUS}, {"file", full, 0}};
        vlErrorCode e = AskCallback(walk, fields, 2, 0, &answer);
        if (e != 0) return e;
        if (answer == 1) return ERR_USERABORT;
    }
    return DeletePath(name) ? 0 : ERR_DELETEFILE;
}

// Deletes what the directory holds (walked as the current directory) and,
// unless it stays, the directory itself once it is empty.
vlErrorCode DeleteDirectoryTree(vlWalk *walk, const char *name, const struct stat *status, bool stay)
{
    char *previous = nullptr;
    vlErrorCode e = EnterDirectory(walk, name, status, &previous);
    if (e != 0) return e;
    vlWalkScan scan;
    if (!OpenWalkScan(&scan)) {
        e = (SetErrorArgString(name), ERR_LOCK2);
    } else {
        const char *entry = nullptr;
        struct stat entryStatus;
        while (e == 0 && NextWalkEntry(&scan, &entry, &entryStatus)) {
            if (S_ISDIR(entryStatus.st_mode)) {
                if (DirectoryPasses(walk, entry)) e = DeleteDirectoryTree(walk, entry, &entryStatus, false);
            } else {
                e = DeleteOneFile(walk, entry, &entryStatus);
            }
        }
        CloseWalkScan(&scan);
    }
    LeaveDirectory(walk, previous);
    // The directory goes only when it is empty, also after an error or an
    // abort; that result is not reported.
    if (!stay) {
        struct stat now;
        if (lstat(name, &now) == 0) DeleteOneFile(walk, name, &now);
    }
    return e;
}

}  // namespace

int32_t CmdDeleteFile(vlVmState *state) {
    CheckArgCount(state, 1, 5);
    size_t length = 0;
    const char *given = GetArgString(state, 1, &length);
    if (length == 0 || IsVirtualName(given)) return ERR_WRONGUSAGE;
    if (length > VL_WALK_PATH_MAX) return ERR_NAMETOOLONG;
    vlWalk walk;
    vlErrorCode e = ReadWalkArguments(state, 2, &walk);
    if (e != 0) return e;
    char path[VL_WALK_PATH_MAX + 1];
    std::memcpy(path, given, length + 1);
    const bool separator = path[length - 1] == '/' || path[length - 1] == '\\';
    // A trailing separator goes (a lone "/" stays the root).
    if (separator && length > 1) path[--length] = '\0';
    const bool stay = walk.patterns != nullptr || separator;
    struct stat status;
    if (lstat(path, &status) != 0) {
        // Only what does not exist is deleted already.
        if (errno == ENOENT || errno == ENOTDIR) return 0;
        return SetErrorArgString(path), ERR_LOCK2;
    }
    if (S_ISDIR(status.st_mode)) {
        e = DeleteDirectoryTree(&walk, path, &status, stay);
    } else if (walk.patterns != nullptr) {
        e = ERR_NODIRPATTERN;
    } else {
        e = DeleteOneFile(&walk, path, &status);
    }
    return e == ERR_USERABORT ? 0 : e;
}
