// The runtime's lock on a path: a platform lock (path_lock.h), or, for a
// virtual name of linked data (":::chunk..."), the name alone, which reads
// as a plain file of the size written in it. Main thread only.
#pragma once

#include <cstdint>

#include "platform/linux/file_handle.h"
#include "platform/linux/path_lock.h"

// The runtime's lock: a platform lock, or a virtual name (platform NULL).
struct vlLock {
    vlPathLock *platform;
    char name[1024];
};

// A new lock on `path` (mode 0 only); a ":::chunk" name is stored and
// nothing is opened. NULL when out of memory or the platform lock fails.
vlLock *OpenLock(const char *path, int32_t mode);
// Frees the platform lock, if any, and the record. NULL does nothing.
void FreeLock(vlLock *lock);
// Fills `info`: a virtual name is a plain file of the size in its name,
// protection 15, dated 16 September 1982 00:00 local time. Returns 0.
int32_t ExamineLock(const vlLock *lock, vlFileInfo *info);
// The next entry of a directory lock, skipping "." and ".." and entries
// that cannot be examined: 1 with the outs filled (each may be NULL; the
// name stays valid until the next call), or 0 at the end.
int32_t NextDirEntry(vlLock *lock, const char **nameOut, int32_t *isDirectoryOut, vlFileInfo *infoOut);
// The lock's full path into `buffer` (`size` bytes): for a virtual name the
// current directory, "/" and the linked file's own name ("unknown" when
// empty). 1, or 0 when the current directory cannot be locked or the
// result does not fit.
int32_t GetLockName(const vlLock *lock, char *buffer, int32_t size);
// 0 with `*isDirectory` = 1 for a lock on a directory; otherwise the error
// argument becomes the lock's path and the result is ERR_NOTADIR.
int32_t RequireDirLock(const vlLock *lock, int32_t *isDirectory);
