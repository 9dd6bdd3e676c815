// File management: existence and sizes, creating and renaming, the current
// directory, volumes, path names and pattern matching.
#include <cstring>

#include "libs/dos/commands/dos_directories.h"
#include "base/path_strings.h"
#include "libs/dos/dos_paths.h"
#include "libs/dos/wildcard_match.h"
#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/linked_files.h"
#include "runtime/vm/vm_aux.h"

namespace {


}  // namespace

// Answers questions about paths and volumes, and creates, renames and changes directories, for
// scripts. The commands keep no state between calls: each one checks its arguments, hands the work
// to a path or platform helper, and either pushes a result or returns an error code. The exception
// to plain arguments is the process's current directory, which one command sets and another reads.
int32_t CmdMatchPattern(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    size_t length = 0;
    size_t listLength = 0;
    const char *text = GetArgString(state, 1, &length);
    const char *list = GetArgString(state, 2, &listLength);
    if (listLength > VL_PATTERN_LIST_MAX) return ERR_NAMETOOLONG;
    VmPushNumber(state, MatchPatternList(list, listLength, text, length));
    return 1;
}

// An empty name answers 0 without trying a lock. Any failure to get the lock also counts as not
// existing, so this command reports no error for the path.
int32_t CmdExists(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *name = GetArgFileName(state, 1, 0, nullptr);
    int32_t exists = 0;
    if (name[0] != '\0') {
        vlLock *lock = OpenLock(name, 0);
        exists = lock != nullptr ? 1 : 0;
        FreeLock(lock);
    }
    VmPushNumber(state, exists);
    return 1;
}

// A path that can't be examined is an error here, not a 0, so 0 means that something is there and
// it is no directory.
int32_t CmdIsDirectory(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *name = GetArgString(state, 1, nullptr);
    SetErrorArgString(name);
    vlFileInfo info;
    if (!ExaminePath(name, &info)) return ERR_LOCK2;
    VmPushNumber(state, info.isDirectory ? 1 : 0);
    return 1;
}

int32_t CmdFileSize(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *name = GetArgString(state, 1, nullptr);
    vlFileInfo info;
    // The size is read only when the examination succeeded, since info is otherwise unset. A
    // missing file or an empty name gives -1, which keeps it apart from an empty file's 0.
    const bool found = name[0] != '\0' && ExaminePath(name, &info);
    VmPushNumber(state, found ? static_cast<double>(info.size) : -1);
    return 1;
}

int32_t CmdMakeDirectory(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *path = GetArgString(state, 1, nullptr);
    if (path[0] == '\0') return ERR_WRONGUSAGE;
    return CreatePath(path);
}

int32_t CmdRename(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const char *oldName = GetArgString(state, 1, nullptr);
    const char *newName = GetArgString(state, 2, nullptr);
    if (oldName[0] == '\0' || newName[0] == '\0' || IsVirtualName(oldName) || IsVirtualName(newName))
        return ERR_WRONGUSAGE;
    char target[VL_RENAME_TARGET_MAX + 1];
    // RenameTarget works out the final name from both arguments and is told no buffer size, so the
    // array must stay as large as that function expects.
    vlErrorCode e = RenameTarget(oldName, newName, target);
    if (e != 0) return e;
    return RenameFile(oldName, target) ? 0 : ERR_RENAME;
}

int32_t CmdChangeDirectory(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *path = GetArgString(state, 1, nullptr);
    char *previous = ChangeCurrentDir(path);
    // A successful change returns the former directory as an allocated string, which is unneeded
    // here and must be freed; null means the change failed.
    if (previous == nullptr) return SetErrorArgString(path), ERR_DIRLOCK;
    FreeMemory(previous);
    return 0;
}

int32_t CmdGetCurrentDirectory(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    char path[VL_FULL_PATH_MAX + 1];
    GetCurrentDirPath(path, static_cast<int32_t>(sizeof path));
    VmPushString(state, path);
    return 1;
}

int32_t CmdGetVolumeName(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *volume = GetArgString(state, 1, nullptr);
    if (volume[0] == '\0') return ERR_WRONGUSAGE;
    // GetVolumeLabel gets no size either, so don't shrink this buffer without looking at what it
    // writes.
    char label[256] = "";
    vlErrorCode e = GetVolumeLabel(volume, label);
    if (e != 0) return e;
    VmPushString(state, label);
    return 1;
}

int32_t CmdGetVolumeInfo(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const char *volume = GetArgString(state, 1, nullptr);
    const int32_t which = GetArgInteger(state, 2);
    if (volume[0] == '\0') return ERR_WRONGUSAGE;
    int64_t freeBytes = 0;
    int64_t usedBytes = 0;
    vlErrorCode e = GetVolumeSpace(volume, &freeBytes, &usedBytes);
    if (e != 0) return e;
    // Any nonzero second argument selects the free bytes and 0 the used ones: with 30 free and 70
    // used, 1 gives 30 and 0 gives 70.
    VmPushNumber(state, static_cast<double>(which != 0 ? freeBytes : usedBytes));
    return 1;
}

int32_t CmdFullPath(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    size_t length = 0;
    const char *directory = GetArgString(state, 1, &length);
    const char *file = GetArgString(state, 2, nullptr);
    char path[VL_FULL_PATH_MAX + 1];
    // The check must precede the copy, which takes length + 1 bytes to include the terminator. A
    // directory of exactly VL_FULL_PATH_MAX bytes just fills the buffer; AppendPathPart then
    // decides whether the file part still fits.
    if (length > VL_FULL_PATH_MAX) return ERR_NAMETOOLONG;
    std::memcpy(path, directory, length + 1);
    if (!AppendPathPart(path, file, static_cast<int32_t>(sizeof path))) return ERR_NAMETOOLONG;
    VmPushString(state, path);
    return 1;
}

int32_t CmdPathPart(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *path = GetArgString(state, 1, nullptr);
    if (IsVirtualName(path)) return ERR_WRONGUSAGE;
    // The directory part is a prefix of the argument with no terminator of its own, so it is
    // pushed by length.
    VmPushBytes(state, path, DirectoryPartLength(path));
    return 1;
}

int32_t CmdFilePart(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    VmPushString(state, GetFilePart(GetArgString(state, 1, nullptr)));
    return 1;
}
