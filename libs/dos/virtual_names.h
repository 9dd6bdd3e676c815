// The virtual names the dos library makes and takes: slices of files
// (":::chunk<offset>:<size>*<name>/<path>") and strings held in memory
// (":::chunkS<ref>:<size>*<name>/<hex address>"). Pure text work except
// where noted; main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"

// Room for a virtual name that DefineVirtualFile or
// DefineVirtualFileFromString makes, its terminator included.
constexpr size_t VL_VIRTUAL_NAME_BUFFER = 1036;

// What a memory name says.
struct vlMemoryName {
    int32_t reference;
    uint64_t size;
    uintptr_t address;
};

// Reads a whole ":::chunkS" name: true with *out filled, false for any
// other text.
bool ParseMemoryName(const char *name, vlMemoryName *out);

// The name of `size` bytes from `offset` of `file` (a plain path, or a
// slice name, in which the new slice must lie), shown as the file part of
// `name`, into `out` (VL_VIRTUAL_NAME_BUFFER bytes); both numbers are
// truncated toward zero. 0; ERR_WRONGUSAGE for a negative offset or size
// (or one beyond 2^53), a size of 0, an empty file, a memory name, a
// malformed slice name or a slice that does not hold the range;
// ERR_NAMETOOLONG when the name does not fit.
vlErrorCode MakeSliceName(const char *file, double offset, double size, const char *name, char *out);

// Whether the memory name of `size` bytes at `data`, shown as the file
// part of `name`, fits VL_VIRTUAL_NAME_BUFFER whatever its reference.
bool MemoryNameFits(uint64_t size, const char *name, const void *data);
