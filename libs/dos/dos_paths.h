// Path helpers of the dos library: the directory part of a name, the
// target of a rename, and the creation of every missing directory of a
// path. Main thread (CreatePath sets the error argument).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"

struct vlFileInfo;

// Longest full path that FullPath and the current-directory query give.
constexpr size_t VL_FULL_PATH_MAX = 1024;
// Longest name a rename goes to.
constexpr size_t VL_RENAME_TARGET_MAX = 512;

// The length of the directory part of `path`: everything up to and
// including its last "/", "\" or ":" (0 when it has none).
size_t DirectoryPartLength(const char *path);

// The name `oldName` is renamed to: the directory part of the old name
// followed by the file part of the new one (a rename never moves an entry
// to another directory). 0, or ERR_NAMETOOLONG when it exceeds
// VL_RENAME_TARGET_MAX characters; `out` holds VL_RENAME_TARGET_MAX + 1 bytes.
vlErrorCode RenameTarget(const char *oldName, const char *newName, char *out);

// Creates every missing directory of the path (mode rwxr-xr-x), level by
// level: 0, or ERR_CREATEDIR (the path as the error argument) when a level
// exists but is not a directory or cannot be created. Levels made before a
// failure stay. ERR_MEM when out of memory.
vlErrorCode CreatePath(const char *path);

// The information of the named file or directory (a virtual name: of the
// linked data): true with *info filled, false when no lock can be taken.
bool ExaminePath(const char *name, vlFileInfo *info);

// The current directory's full path into `buffer` (`size` bytes); an empty
// string when it cannot be found or does not fit.
void GetCurrentDirPath(char *buffer, int32_t size);
