// Directory objects, directory listings, and file attributes and dates.
#include "libs/dos/commands/dos_directories.h"

#include <cstring>

#include "libs/dos/dos_dates.h"
#include "base/path_strings.h"
#include "libs/dos/dos_paths.h"
#include "libs/library_objects.h"
#include "libs/system/commands/system_lists.h"
#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/linked_files.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"

// Gives scripts open directory objects, one-shot listings, and tables of file attributes that can
// be read and changed. An open directory is an object on the list below that owns a lock and a
// scan word; reading entries advances that lock until the end is noted in the object. Closing,
// reopening under the same id and shutdown all release it through ReleaseDirectory. The one-shot
// listing uses the same LockDirectory helper but keeps its lock only for the call. Attribute
// tables share AddFileInfoFields, so a directory entry and a single queried file carry the same
// fields.
vlObjectHeader *gDirectoryObjectList = nullptr;

namespace {

constexpr int32_t DOSTYPE_FILE = 0;
constexpr int32_t DOSTYPE_DIRECTORY = 1;

// The object's own memory goes last, because the lock, the scan word and the attached data are all
// reached through it.
void FreeDirectory(vlVmState *state, vlDirectory *directory)
{
    FreeLock(directory->lock);
    EndDirScan(&directory->scan);
    FreeObjectDataList(state, &directory->header.objectData);
    FreeMemory(directory);
}

// Matches the release callback that the object list functions take. The cast holds because the
// header is the first member of vlDirectory, so both pointers have the same address; keep it
// first.
void ReleaseDirectory(vlVmState *state, vlObjectHeader *object)
{
    FreeDirectory(state, reinterpret_cast<vlDirectory *>(object));
}

// Looks the object up by its reference and sets *out only on success; otherwise the caller gets
// the lookup's error code, with ERR_FINDDIR passed in for the case of a missing object.
vlErrorCode DirectoryArgument(vlVmState *state, int32_t index, vlDirectory **out)
{
    const vlObjectRef ref = GetArgObjectRef(state, index);
    vlObjectHeader *object = nullptr;
    vlErrorCode e = FindObjectOrError(OBJ_DIRECTORY, &ref, ERR_FINDDIR, &object);
    if (e != 0) return e;
    *out = reinterpret_cast<vlDirectory *>(object);
    return 0;
}

// A lock on a directory: 0 with *out set (the caller frees it); ERR_LOCK2
// (the path as the error argument) or the code of RequireDirLock.
vlErrorCode LockDirectory(const char *path, vlLock **out, int32_t *scan)
{
    SetErrorArgString(path);
    vlLock *lock = OpenLock(path, 0);
    if (lock == nullptr) return ERR_LOCK2;
    vlErrorCode e = RequireDirLock(lock, scan);
    if (e != 0) {
        FreeLock(lock);
        return e;
    }
    *out = lock;
    return 0;
}

// The date is formatted into a local buffer, which must stay alive until SetFieldString has run.
void SetFieldDate(vlVmState *state, const char *name, time_t when)
{
    char date[VL_DOS_DATE_BUFFER];
    FormatDosDate(when, date);
    SetFieldString(state, name, date);
}

}  // namespace

void AddFileInfoFields(vlVmState *state, const vlFileInfo *info)
{
    SetFieldNumber(state, "type", info->isDirectory ? DOSTYPE_DIRECTORY : DOSTYPE_FILE);
    // A directory gets no "size" field at all, so scripts must look at "type" first. The size goes
    // out as a double, which is exact for whole numbers up to 2^53.
    if (!info->isDirectory) SetFieldFloat(state, "size", static_cast<double>(info->size));
    SetFieldNumber(state, "flags", info->protection);
    SetFieldDate(state, "time", info->modificationTime);
    SetFieldDate(state, "lastaccesstime", info->accessTime);
}

void FreeDirectoryObjects(vlVmState *state) { FreeLibraryObjects(state, &gDirectoryObjectList, ReleaseDirectory); }

// With nil as the first argument the new object gets an id of the library's choosing, which
// ReturnNewObject hands back; otherwise the caller's id is used.
int32_t CmdOpenDirectory(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const char *path = GetArgString(state, 2, nullptr);
    // An object already held under this id is released before the path is tried, so a failed open
    // leaves the id unused.
    if (!isNil) FreeObjectById(state, &gDirectoryObjectList, OBJ_DIRECTORY, id, ReleaseDirectory);
    vlLock *lock = nullptr;
    int32_t scan = 0;
    vlErrorCode e = LockDirectory(path, &lock, &scan);
    if (e != 0) return e;
    auto *directory = static_cast<vlDirectory *>(
        NewLibraryObject(&gDirectoryObjectList, sizeof(vlDirectory), OBJ_DIRECTORY, id, isNil));
    // The lock has no owner until it is stored in the object, so this path has to free it by hand.
    if (directory == nullptr) {
        FreeLock(lock);
        return ERR_MEM;
    }
    directory->lock = lock;
    directory->scan = scan;
    return ReturnNewObject(state, directory, isNil);
}

int32_t CmdNextDirectoryEntry(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlDirectory *directory = nullptr;
    vlErrorCode e = DirectoryArgument(state, 1, &directory);
    if (e != 0) return e;
    // Once the end was seen, later calls return no values without touching the lock again.
    if (directory->endReached) return 0;
    const char *name = nullptr;
    vlFileInfo info;
    if (!NextDirEntry(directory->lock, &name, nullptr, &info)) {
        directory->endReached = 1;
        return 0;
    }
    VmNewTable(state);
    SetFieldString(state, "name", name);
    AddFileInfoFields(state, &info);
    return 1;
}

int32_t CmdCloseDirectory(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return FreeObjectArgument(state, 1, OBJ_DIRECTORY, ERR_FINDDIR, &gDirectoryObjectList, ReleaseDirectory);
}

// Fills the table at argument 2 with file names and the one at argument 3 with directory names,
// both from index 0, and returns the two counts. Sorting is on unless argument 4 is 0.
int32_t CmdReadDirectory(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const char *path = GetArgString(state, 1, nullptr);
    CheckArgTable(state, 2);
    CheckArgTable(state, 3);
    const int32_t sort = GetArgIntegerOpt(state, 4, 1);
    // Drops the optional sort argument, so the tables stay at stack positions 2 and 3 while names
    // are pushed above them.
    VmSetTop(state, 3);
    vlLock *lock = nullptr;
    int32_t scan = 0;
    vlErrorCode e = LockDirectory(path, &lock, &scan);
    if (e != 0) return e;
    // The lock is freed before anything below can raise.
    int32_t counts[2] = {0, 0};
    const char *name = nullptr;
    int32_t isDirectory = 0;
    // Frees the lock on each return below, including the early one when sorting fails.
    struct Holder {
        vlLock *lock;
        ~Holder() { FreeLock(lock); }
    } holder{lock};
    while (NextDirEntry(lock, &name, &isDirectory, nullptr)) {
        const int32_t table = isDirectory ? 3 : 2;
        VmPushString(state, name);
        VmRawSetIndex(state, table, counts[isDirectory ? 1 : 0]++);
    }
    // One closing entry follows the names in each table. With files b and a and directory c, the
    // counts are 2 and 1, so it lands at index 2 of the file table and index 1 of the directory
    // table.
    for (int32_t t = 0; t < 2; t++) {
        VmPushString(state, "");
        VmRawSetIndex(state, 2 + t, counts[t]);
    }
    if (sort != 0) {
        for (int32_t t = 0; t < 2; t++) {
            // The range ends at counts[t] - 1 to keep the closing entry out of the sort; a table
            // with fewer than two names needs none.
            if (counts[t] > 1 && (e = SortTableRangeNoCase(state, 2 + t, 0, counts[t] - 1)) != 0) return e;
        }
    }
    VmPushNumber(state, counts[0]);
    VmPushNumber(state, counts[1]);
    return 2;
}

int32_t CmdGetFileAttributes(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *given = GetArgString(state, 1, nullptr);
    const char *name = GetArgFileName(state, 1, 0, nullptr);
    SetErrorArgString(name);
    vlLock *lock = OpenLock(name, 0);
    if (lock == nullptr) return ERR_LOCK2;
    const bool isVirtual = IsVirtualName(name);
    char path[VL_FULL_PATH_MAX + 1];
    if (isVirtual) {
        // A virtual name is reported as the script gave it, not as the lock names it. strncpy
        // writes no terminator when the text fills the buffer, hence the next line.
        std::strncpy(path, given, sizeof path - 1);
        path[sizeof path - 1] = '\0';
    } else if (!GetLockName(lock, path, static_cast<int32_t>(sizeof path))) {
        // A lock whose name can't be had still yields a table, with an empty path.
        path[0] = '\0';
    }
    vlFileInfo info;
    ExamineLock(lock, &info);
    FreeLock(lock);
    VmNewTable(state);
    SetFieldString(state, "path", path);
    SetFieldNumber(state, "virtual", isVirtual ? 1 : 0);
    AddFileInfoFields(state, &info);
    return 1;
}

// Changes only what the table names: a missing "flags" leaves the protection alone, and a missing
// date keeps its present value. Flags are applied before the dates are parsed, so they stay
// changed when ERR_INVALIDDATE is returned.
int32_t CmdSetFileAttributes(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    CheckArgTable(state, 2);
    const char *name = GetArgString(state, 1, nullptr);
    if (IsVirtualName(name)) return ERR_WRONGUSAGE;
    SetErrorArgString(name);
    vlLock *lock = OpenLock(name, 0);
    if (lock == nullptr) return ERR_LOCK2;
    vlFileInfo info;
    ExamineLock(lock, &info);
    FreeLock(lock);
    VmPushString(state, "flags");
    VmGetTable(state, 2);
    if (VmType(state, -1) != VM_TNIL) {
        const int32_t flags = CheckFieldInteger(state, -1, "flags");
        if (!SetFileProtection(name, flags)) return ERR_SETFILEATTR;
    }
    VmSetTop(state, 2);
    // times[0] is the access time, times[1] the modification time.
    time_t times[2] = {info.accessTime, info.modificationTime};
    bool dated = false;
    const char *const fields[2] = {"lastaccesstime", "time"};
    // Both dates are written together, so each slot starts from the file's current value. A table
    // with only "time" replaces times[1] and passes times[0] on as read above. The text is parsed
    // before VmSetTop takes it off the stack.
    for (int32_t i = 1; i >= 0; i--) {
        VmPushString(state, fields[i]);
        VmGetTable(state, 2);
        if (VmType(state, -1) != VM_TNIL) {
            size_t length = 0;
            const char *text = CheckFieldString(state, -1, &length, fields[i]);
            if (ParseDateString(text, length, &times[i]) != 0) return ERR_INVALIDDATE;
            dated = true;
        }
        VmSetTop(state, 2);
    }
    if (dated && !SetFileDate(name, times)) return ERR_SETFILEDATE;
    return 0;
}
