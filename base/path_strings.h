// Path strings: the file part and the directory end of a path, joining a
// part to a path, and the virtual names of linked data (":::chunk...",
// see runtime/core/linked_files.h), which are read as the linked file's own
// name. Pure string work; any thread (GetFilePart's result is per thread).
#pragma once

#include <cstdint>

// 1 when the name is a virtual name of linked data (begins with ":::chunk").
int32_t IsVirtualName(const char *name);
// For a virtual name, the linked file's own name (in a buffer that the next
// call overwrites); otherwise the part after the last "/" or "\", else after
// the first ":", else the whole path.
const char *GetFilePart(const char *path);
// Where the directory part of `path` ends: writing a NUL there leaves the
// directory ("/x" leaves "/", "x" the empty string).
char *FindPathEnd(char *path);
// Appends "/" (unless the path is empty or ends in "/" or "\") and `part`.
// 1, or 0 when the result would not fit in `size` bytes (path unchanged).
int32_t AppendPathPart(char *path, const char *part, int32_t size);
