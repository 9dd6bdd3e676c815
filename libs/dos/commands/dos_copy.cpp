// CopyFile: a file, or the contents of a directory tree, into a destination
// directory, with a name filter, a callback that watches the bytes and
// decides about existing and write-protected files, and an abort that
// counts as success. Links are followed; a directory already on the walk's
// path is not entered again.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/path_strings.h"
#include "libs/dos/commands/dos_commands.h"
#include "libs/dos/commands/dos_walk.h"
#include "libs/dos/dos_paths.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/linked_files.h"
#include "runtime/vm/vm_aux.h"

namespace {

constexpr uint32_t kCopyBlock = 16384;
constexpr uint32_t kDirectBlock = 1u << 30;

// Appends "/" and the part to the destination: ERR_NAMETOOLONG beyond the
// limit. *cut receives the length to cut back to.
vlErrorCode PushDestination(vlWalk *walk, const char *part, size_t *cut)
{
    *cut = walk->destinationLength;
    if (!AppendPathPart(walk->destination, part, static_cast<int32_t>(VL_WALK_FULL_PATH_MAX + 1)))
        return ERR_NAMETOOLONG;
    walk->destinationLength = std::strlen(walk->destination);
    return 0;
}

void CutDestination(vlWalk *walk, size_t length)
{
    walk->destinationLength = length;
    walk->destination[length] = '\0';
}

// The full path of a copy's source: a linked file shows its own name in
// the current directory.
vlErrorCode SourceFullPath(const char *source, char *out)
{
    if (!IsVirtualName(source)) return WalkFullPath(source, out);
    const char *own = GetFilePart(source);
    return WalkFullPath(own[0] != '\0' ? own : "unknown", out);
}

bool OnWalkPath(const vlWalk *walk, const struct stat *status)
{
    for (int32_t i = 0; i < walk->pathCount; i++) {
        if (walk->pathDevices[i] == status->st_dev && walk->pathInodes[i] == status->st_ino) return true;
    }
    return false;
}

// Sends a message about the source and the destination; *go false when
// the answer skips the file (0), ERR_USERABORT for an abort (-1).
vlErrorCode AskAboutFile(vlWalk *walk, int32_t action, const char *sourceFull, bool *go)
{
    double answer = 0;
    vlErrorCode e;
    if (action == COPYFILE_UNPROTECT) {
        const vlWalkField fields[] = {{"action", nullptr, static_cast<double>(action)},
                                      {"destination", walk->destination, 0}};
        e = AskCallback(walk, fields, 2, 0, &answer);
    } else {
        const vlWalkField fields[] = {{"action", nullptr, static_cast<double>(action)},
                                      {"source", sourceFull, 0},
                                      {"destination", walk->destination, 0}};
        e = AskCallback(walk, fields, 3, 0, &answer);
    }
    if (e != 0) return e;
    if (answer == -1) return ERR_USERABORT;
    *go = answer != 0;
    return 0;
}

// The information of a copy's source: a linked file's from its name, a
// file's from its status (links followed). False when it cannot be read.
bool ExamineSource(const char *source, vlFileInfo *info)
{
    std::memset(info, 0, sizeof *info);
    if (IsVirtualName(source)) return ExaminePath(source, info);
    struct stat status;
    if (stat(source, &status) != 0) return false;
    StatToFileInfo(&status, info);
    return true;
}

// Moves one block of up to `count` bytes: inside the system between two
// plain files (at the streams' own positions, whatever they hold
// buffered), else through `block`. The bytes moved, 0 at the end, -1 when
// reading or writing failed (*readFailed tells which).
int64_t MoveBlock(vlFileHandle *in, vlFileHandle *out, uint8_t *block, uint32_t count, bool *direct, bool *readFailed)
{
    if (*direct) {
        loff_t from = in->base + in->position;
        loff_t to = out->position;
        const ssize_t n = copy_file_range(fileno(in->file), &from, fileno(out->file), &to, count, 0);
        if (n >= 0) {
            in->position += n;
            out->position += n;
            return n;
        }
        // The system cannot copy between these files: the bytes go through
        // memory from here, the streams moved to where the copy stands.
        *direct = false;
        if (SeekFile(in, in->position, SEEKMODE_START) < 0 || SeekFile(out, out->position, SEEKMODE_START) < 0) {
            *readFailed = true;
            return -1;
        }
    }
    // `block` holds one copy block.
    const uint32_t got = ReadFileBytes(in, block, count < kCopyBlock ? count : kCopyBlock);
    if (got == 0) {
        *readFailed = in->file != nullptr && std::ferror(in->file);
        return *readFailed ? -1 : 0;
    }
    if (WriteFileBytes(out, block, got) != got) return -1;
    return got;
}

// Moves the bytes; every block is reported to the callback.
vlErrorCode CopyBytes(vlWalk *walk, vlFileHandle *in, vlFileHandle *out, const char *sourceFull, int64_t size)
{
    auto *block = static_cast<uint8_t *>(AllocMemory(kCopyBlock, 0));
    if (block == nullptr) return ERR_MEM;
    vlErrorCode e = 0;
    double copied = 0;
    // Plain files are copied inside the system.
    bool direct = !in->linked && in->file != nullptr && out->file != nullptr;
    for (;;) {
        bool readFailed = false;
        // Only a callback sees the blocks: without one the system moves as
        // much at a time as it likes.
        const uint32_t count = walk->callback == 0 && direct ? kDirectBlock : kCopyBlock;
        const int64_t got = MoveBlock(in, out, block, count, &direct, &readFailed);
        if (got <= 0) {
            if (got < 0) e = readFailed ? ERR_READ : ERR_WRITE;
            break;
        }
        copied += static_cast<double>(got);
        if (walk->callback != 0) {
            const vlWalkField fields[] = {{"action", nullptr, COPYFILE_STATUS},
                                          {"source", sourceFull, 0},
                                          {"destination", walk->destination, 0},
                                          {"copied", nullptr, copied},
                                          {"filesize", nullptr, static_cast<double>(size)}};
            double answer = 0;
            e = AskCallback(walk, fields, 5, 1, &answer);
            if (e == 0 && answer == 1) e = ERR_USERABORT;
            if (e != 0) break;
        }
    }
    FreeMemory(block);
    return e;
}

// Copies one file into the destination directory under the new name or its
// own; the copy keeps the source's dates and protection, and goes again
// when anything fails.
vlErrorCode CopyOneFile(vlWalk *walk, const char *source, const char *newName)
{
    const char *own = GetFilePart(source);
    if (!FilePasses(walk, own)) return 0;
    size_t cut = 0;
    vlErrorCode e = PushDestination(walk, newName != nullptr ? newName : own, &cut);
    if (e != 0) return e;
    char sourceFull[VL_WALK_FULL_PATH_MAX + 1] = "";
    struct stat existing;
    if (stat(walk->destination, &existing) == 0) {
        vlFileInfo info;
        StatToFileInfo(&existing, &info);
        bool go = true;
        if (walk->callback != 0) {
            if ((e = SourceFullPath(source, sourceFull)) != 0) return CutDestination(walk, cut), e;
            if ((e = AskAboutFile(walk, COPYFILE_OVERWRITE, sourceFull, &go)) != 0 || !go)
                return CutDestination(walk, cut), e;
        }
        if ((info.protection & FILEATTR_WRITE_USR) == 0) {
            if (walk->callback == 0) return CutDestination(walk, cut), 0;
            if ((e = AskAboutFile(walk, COPYFILE_UNPROTECT, sourceFull, &go)) != 0 || !go)
                return CutDestination(walk, cut), e;
            SetFileProtection(walk->destination, FILEATTR_NORMAL);
        }
    }
    vlFileInfo info;
    if (!ExamineSource(source, &info)) return CutDestination(walk, cut), (SetErrorArgString(source), ERR_LOCK2);
    if (sourceFull[0] == '\0' && walk->callback != 0 && (e = SourceFullPath(source, sourceFull)) != 0)
        return CutDestination(walk, cut), e;
    vlFileHandle *in = OpenFileHandle(source, FILEMODE_READ);
    if (in == nullptr) return CutDestination(walk, cut), (SetErrorArgString(source), ERR_READFILE);
    // Opening measured the size (a stream of unknown size reports -1).
    const int64_t size = in->size;
    vlFileHandle *out = OpenFileHandle(walk->destination, FILEMODE_WRITE);
    if (out == nullptr) {
        CloseFileHandle(in);
        SetErrorArgString(walk->destination);
        return CutDestination(walk, cut), ERR_WRITEFILE;
    }
    e = CopyBytes(walk, in, out, sourceFull, size);
    if (!CloseFileHandle(out) && e == 0) e = ERR_WRITE;
    CloseFileHandle(in);
    if (e == 0) {
        const time_t times[2] = {info.accessTime, info.modificationTime};
        SetFileDate(walk->destination, times);
        SetFileProtection(walk->destination, info.protection);
        SetFileComment(walk->destination, info.comment);
    } else {
        DeletePath(walk->destination);
    }
    CutDestination(walk, cut);
    return e;
}

// Copies what the directory holds into the destination (below the top
// level into a directory of the source's name).
vlErrorCode CopyDirectoryTree(vlWalk *walk, const char *source, const struct stat *status, bool top)
{
    size_t cut = walk->destinationLength;
    vlErrorCode e = 0;
    if (!top && (e = PushDestination(walk, GetFilePart(source), &cut)) != 0) return e;
    e = CreatePath(walk->destination);
    char *previous = nullptr;
    if (e == 0) e = EnterDirectory(walk, source, status, &previous);
    if (e != 0) return CutDestination(walk, cut), e;
    walk->pathDevices[walk->pathCount] = status->st_dev;
    walk->pathInodes[walk->pathCount] = status->st_ino;
    walk->pathCount++;
    vlWalkScan scan;
    if (!OpenWalkScan(&scan)) {
        e = (SetErrorArgString(source), ERR_EXAMINE);
    } else {
        const char *entry = nullptr;
        struct stat entryStatus;
        while (e == 0 && NextWalkEntry(&scan, &entry, &entryStatus)) {
            // Links are followed; one that leads nowhere is passed over.
            if (S_ISLNK(entryStatus.st_mode) && stat(entry, &entryStatus) != 0) continue;
            if (S_ISDIR(entryStatus.st_mode)) {
                if (DirectoryPasses(walk, entry) && !OnWalkPath(walk, &entryStatus))
                    e = CopyDirectoryTree(walk, entry, &entryStatus, false);
            } else {
                e = CopyOneFile(walk, entry, nullptr);
            }
        }
        CloseWalkScan(&scan);
    }
    walk->pathCount--;
    const time_t times[2] = {status->st_atime, status->st_mtime};
    SetFileDate(walk->destination, times);
    SetFileProtection(walk->destination, ModeToFileAttr(status->st_mode));
    LeaveDirectory(walk, previous);
    CutDestination(walk, cut);
    return e;
}

// The absolute path `path` names, also when it does not exist yet: the
// longest part of it that exists resolved (links followed), the rest as
// written with "." and ".." applied. False when it does not fit.
bool WouldBePath(const char *path, char *out)
{
    char work[PATH_MAX];
    if (path[0] == '/') {
        if (std::strlen(path) >= sizeof work) return false;
        std::strcpy(work, path);
    } else if (getcwd(work, sizeof work) == nullptr || std::strlen(work) + 1 + std::strlen(path) >= sizeof work) {
        return false;
    } else {
        std::strcat(work, "/");
        std::strcat(work, path);
    }
    // Cut components off the end until what is left exists.
    size_t keep = std::strlen(work);
    char resolved[PATH_MAX];
    for (;;) {
        const char saved = work[keep];
        work[keep] = '\0';
        const bool exists = realpath(keep > 0 ? work : "/", resolved) != nullptr;
        work[keep] = saved;
        if (exists) break;
        while (keep > 0 && work[keep - 1] != '/') keep--;
        if (keep > 0) keep--;
    }
    size_t at = std::strlen(resolved);
    if (at > VL_WALK_FULL_PATH_MAX) return false;
    std::memcpy(out, resolved, at + 1);
    if (at == 1) at = 0;  // the root: components follow its "/"
    for (const char *p = work + keep; *p != '\0';) {
        while (*p == '/') p++;
        const char *end = std::strchr(p, '/');
        const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n == 0) break;
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            while (at > 0 && out[at - 1] != '/') at--;
            if (at > 0) at--;
        } else if (!(n == 1 && p[0] == '.')) {
            if (at + 1 + n > VL_WALK_FULL_PATH_MAX) return false;
            out[at++] = '/';
            std::memcpy(out + at, p, n);
            at += n;
        }
        out[at] = '\0';
        p += n;
    }
    if (at == 0) std::strcpy(out, "/");
    return true;
}

bool Inside(const char *path, const char *directory)
{
    const size_t n = std::strlen(directory);
    if (std::strcmp(directory, "/") == 0) return true;
    return std::strncmp(path, directory, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

}  // namespace

int32_t CmdCopyFile(vlVmState *state) {
    CheckArgCount(state, 2, 7);
    size_t sourceLength = 0;
    size_t destinationLength = 0;
    const char *givenSource = GetArgString(state, 1, &sourceLength);
    const char *givenDestination = GetArgString(state, 2, &destinationLength);
    size_t newNameLength = 0;
    const char *newName = VmGetTop(state) >= 3 && VmType(state, 3) != VM_TNIL ? GetArgString(state, 3, &newNameLength) : nullptr;
    if (newName != nullptr && newNameLength == 0) newName = nullptr;
    vlWalk walk;
    vlErrorCode e = ReadWalkArguments(state, 4, &walk);
    if (e != 0) return e;
    if (sourceLength == 0) return ERR_WRONGUSAGE;
    if (sourceLength > VL_WALK_PATH_MAX || destinationLength > VL_WALK_PATH_MAX) return ERR_NAMETOOLONG;
    char source[VL_WALK_PATH_MAX + 1];
    char destination[VL_WALK_PATH_MAX + 1];
    std::memcpy(source, givenSource, sourceLength + 1);
    std::memcpy(destination, givenDestination, destinationLength + 1);
    if (walk.patterns != nullptr && sourceLength > 1 && (source[sourceLength - 1] == '/' || source[sourceLength - 1] == '\\'))
        source[--sourceLength] = '\0';
    // The source as it is (a link followed), looked at before anything is made.
    struct stat status;
    const bool linked = IsVirtualName(source);
    const bool found = linked || stat(source, &status) == 0;
    const bool directory = found && !linked && S_ISDIR(status.st_mode);
    if (found && !linked) {
        // A directory is never copied into itself, nor a file onto itself.
        char from[VL_WALK_FULL_PATH_MAX + 1];
        char into[VL_WALK_FULL_PATH_MAX + 1];
        if (!WouldBePath(source, from) || !WouldBePath(destination, into)) return ERR_NAMETOOLONG;
        if (directory && Inside(into, from)) return ERR_WRONGUSAGE;
        if (!directory) {
            char target[VL_WALK_FULL_PATH_MAX + 1];
            std::strcpy(target, into);
            if (!AppendPathPart(target, newName != nullptr ? GetFilePart(newName) : GetFilePart(source),
                                static_cast<int32_t>(sizeof target)))
                return ERR_NAMETOOLONG;
            struct stat existing;
            if (stat(target, &existing) == 0 && existing.st_dev == status.st_dev && existing.st_ino == status.st_ino)
                return ERR_WRONGUSAGE;
        }
    }
    vlLock *lock = OpenLock(destination, 0);
    if (lock == nullptr) {
        if ((e = CreatePath(destination)) != 0) return e;
        lock = OpenLock(destination, 0);
    }
    if (!found) {
        FreeLock(lock);
        return SetErrorArgString(source), ERR_LOCK2;
    }
    if (directory && newName != nullptr) e = ERR_WRONGUSAGE;
    else if (!directory && walk.patterns != nullptr) e = ERR_NODIRPATTERN;
    else if (lock == nullptr || !GetLockName(lock, walk.destination, static_cast<int32_t>(sizeof walk.destination)))
        e = (SetErrorArgString(destination), ERR_LOCK2);
    FreeLock(lock);
    if (e != 0) return e;
    walk.destinationLength = std::strlen(walk.destination);
    if (directory) {
        // The destination is never walked as a source.
        struct stat target;
        if (stat(walk.destination, &target) == 0) {
            walk.pathDevices[walk.pathCount] = target.st_dev;
            walk.pathInodes[walk.pathCount] = target.st_ino;
            walk.pathCount++;
        }
        e = CopyDirectoryTree(&walk, source, &status, true);
    } else {
        e = CopyOneFile(&walk, source, newName);
    }
    return e == ERR_USERABORT ? 0 : e;
}
