// Directory objects (object type DIRECTORY, 45), directory listings and
// the file-information tables of the dos library, with the file-management
// commands (existence, sizes, attributes and dates, creating and renaming,
// the current directory, volumes, path names, patterns). Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/object_registry.h"

struct vlFileInfo;
struct vlLock;
struct vlVmState;

struct vlDirectory {
    vlObjectHeader header;
    int32_t endReached;  // 1 once the scan has returned its last entry
    vlLock *lock;        // owned
    int32_t scan;        // the scan word of RequireDirLock
};

extern vlObjectHeader *gDirectoryObjectList;

// Sets the file-information fields (type, size for files, flags, time,
// lastaccesstime) on the table on the top of the stack.
void AddFileInfoFields(vlVmState *state, const vlFileInfo *info);

// Frees every directory object (at shutdown).
void FreeDirectoryObjects(vlVmState *state);

int32_t CmdOpenDirectory(vlVmState *state);
int32_t CmdNextDirectoryEntry(vlVmState *state);
int32_t CmdCloseDirectory(vlVmState *state);
int32_t CmdReadDirectory(vlVmState *state);
int32_t CmdGetFileAttributes(vlVmState *state);
int32_t CmdSetFileAttributes(vlVmState *state);

int32_t CmdMatchPattern(vlVmState *state);
int32_t CmdExists(vlVmState *state);
int32_t CmdIsDirectory(vlVmState *state);
int32_t CmdFileSize(vlVmState *state);
int32_t CmdMakeDirectory(vlVmState *state);
int32_t CmdRename(vlVmState *state);
int32_t CmdChangeDirectory(vlVmState *state);
int32_t CmdGetCurrentDirectory(vlVmState *state);
int32_t CmdGetVolumeName(vlVmState *state);
int32_t CmdGetVolumeInfo(vlVmState *state);
int32_t CmdFullPath(vlVmState *state);
int32_t CmdPathPart(vlVmState *state);
int32_t CmdFilePart(vlVmState *state);
