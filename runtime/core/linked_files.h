// Files linked into an applet and data held in memory are opened through
// virtual names that say where their bytes lie:
//   ":::chunk<offset>:<size>*<name>/<path>"    a slice of the file at path
//   ":::chunkS<ref>:<size>*<name>/<hex address>" a block of memory
// <name> is the linked file's own name, which messages show instead of the
// virtual name. This module keeps the applet's linked files, builds and maps
// those names, and offers the byte-order readers and writers. Its users also
// get the path strings (base/path_strings.h) and the runtime's lock, which
// treats virtual names as plain files (platform/linux/file_lock.h).
#pragma once

#include <cstdint>

#include "base/path_strings.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/file_lock.h"
#include "platform/linux/path_lock.h"

struct vlVmState;

// One file linked into the applet (filled by the applet loader, in file order).
struct vlLinkedFile {
    vlLinkedFile *next;
    char name[1024];        // fonts as "::font:" followed by the font's name
    char appletPath[1024];  // the file that holds the data
    uint32_t offset;        // of the data, from the start of the applet
    uint32_t size;          // of the data
};

// Builds a virtual name into `out` (`outSize` bytes; paths up to 1024
// characters plus the prefix need 1100). With offset -1 the memory form,
// with `base` as the reference number and `holder` as the data's address;
// the data is registered as a memory file under that number (see
// RegisterMemoryFile), so the name opens until UnregisterMemoryFile(base).
// Otherwise the file form with offset + base as the offset and `holder` as
// the path of the file. Only the file part of `name` is used.
// 1, or 0 (with an empty `out`) when the name does not fit or the memory
// file cannot be registered.
int32_t MakeChunkName(const char *name, char *out, int32_t outSize, int64_t offset, uint64_t size,
                      int64_t base, const void *holder);

// The name to open for `name`: the virtual name of the applet's linked file
// of that name (compared without case, "\" read as "/"), or `name` itself.
// In font mode a name ending in ".ttf"/".otf" is a plain file, one ending
// in ".font" is looked up without that ending, any other as it is, among
// the "::font:" entries; `fontOut` receives the font mode of a match (0
// otherwise). The result may be a buffer that the next call overwrites.
const char *MapLinkedFileName(vlVmState *state, const char *name, int32_t fontMode, int32_t *fontOut);

// MapLinkedFileName over a given list of linked files: `linkOffset` is the
// appended applet's offset (0 for an applet file), `scriptPath` the path of
// entries whose own applet path is empty.
const char *MapLinkedFileNameIn(const vlLinkedFile *files, uint64_t linkOffset,
                                const char *scriptPath, const char *name, int32_t fontMode,
                                int32_t *fontOut);

// Byte-order helpers, one byte at a time through GetFileChar/PutFileChar.
// A byte past the end reads as -1 and spoils the value: callers check the
// position or the size themselves.
void WriteUInt16LE(vlFileHandle *handle, uint32_t value);
void WriteUInt16BE(vlFileHandle *handle, uint32_t value);
void WriteUInt32LE(vlFileHandle *handle, uint32_t value);
void WriteUInt32BE(vlFileHandle *handle, uint32_t value);
int32_t ReadUInt16LE(vlFileHandle *handle);
int32_t ReadUInt16BE(vlFileHandle *handle);
uint32_t ReadUInt32LE(vlFileHandle *handle);
uint32_t ReadUInt32BE(vlFileHandle *handle);
void WriteCString(vlFileHandle *handle, const char *text);
