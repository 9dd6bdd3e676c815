// File handles with 64-bit positions over three kinds of data, read through
// one set of operations:
//   - ordinary files, named by a path ("PROGDIR:" names the program's
//     directory; backslashes count as slashes);
//   - slices of another file, named ":::chunk<offset>:<size>*<name>/<path>"
//     (files linked into an applet), read-only;
//   - blocks of memory, named ":::chunkS<ref>:<size>*<name>/<hex address>",
//     read-only. Such a name opens only while the block is registered
//     (RegisterMemoryFile) and not yet released; any other name of that
//     shape is refused like a missing file.
// A handle is used by one thread at a time. Open failures return NULL and
// report nothing; callers turn them into their error codes.
#pragma once

#include <cstdint>
#include <cstdio>

struct vlFileHandle {
    FILE *file;            // the stream; NULL for memory data
    int32_t linked;        // 1 for a slice or memory data (":::chunk" names)
    int64_t base;          // offset of the data's first byte in `file`
    int64_t size;          // size of the data; -1 when unknown (opened for writing)
    int64_t position;      // position relative to `base`
    int32_t lastWasWrite;  // 1 when the last access was a write
    const uint8_t *memory; // data of a memory file, else NULL
    void *memoryFile;      // the registry's entry of a memory file, else NULL
};

// Open modes.
constexpr int32_t FILEMODE_READ = 0;
constexpr int32_t FILEMODE_WRITE = 1;      // created or emptied
constexpr int32_t FILEMODE_READWRITE = 2;  // created when missing

// Seek modes.
constexpr int32_t SEEKMODE_CURRENT = 0;
constexpr int32_t SEEKMODE_START = 1;
constexpr int32_t SEEKMODE_END = 2;

// Size of the buffer that ConvertPathSeparators writes into.
constexpr int32_t VL_PATH_BUFFER = 1024;

// The path to hand to the system: a name of 1024 characters or more is
// returned as given; otherwise it is copied into `buffer` (1024 bytes) with
// every backslash turned into a slash (not in ":::chunk" names).
const char *ConvertPathSeparators(const char *name, char *buffer);

// A new handle, or NULL. Mode 0 reads, 1 writes, 2 reads and writes.
// ":::chunk" names open for reading only.
vlFileHandle *OpenFileHandle(const char *name, int32_t mode);

// Reads up to `count` bytes; returns how many were read. Slices and memory
// data stop at their size.
uint32_t ReadFileData(vlFileHandle *handle, void *buffer, uint32_t count);
// Writes `count` bytes; returns how many were written. Slices and memory
// data are read-only: nothing is written and 0 is returned.
uint32_t WriteFileData(vlFileHandle *handle, const void *data, uint32_t count);
// The names the dos library's file objects use for the same operations.
uint32_t ReadFileBytes(vlFileHandle *handle, void *buffer, uint32_t count);
uint32_t WriteFileBytes(vlFileHandle *handle, const void *data, uint32_t count);

// The next byte (0-255), or -1 at the end (the position then stays where it is).
int32_t GetFileChar(vlFileHandle *handle);
// Writes one byte; the byte, or -1 when it was not written.
int32_t PutFileChar(vlFileHandle *handle, int32_t byte);

// Moves the position (mode 0 from the current position, 1 from the start,
// 2 from the end) and returns the previous position, or -1 when the system
// refused the seek (the position is then unchanged). Slices and memory data
// clamp the new position to their range.
int64_t SeekFile(vlFileHandle *handle, int64_t offset, int32_t mode);

// 1 when the position has reached the size; a handle of unknown size
// (opened for writing) always reports 1.
int32_t IsEndOfFile(const vlFileHandle *handle);
// Flushes the stream, if any; returns 1.
int32_t FlushFileHandle(vlFileHandle *handle);
// Closes the stream (if any) and frees the handle: 1 when there was no
// stream or it closed without error, else 0. NULL gives 1.
int32_t CloseFileHandle(vlFileHandle *handle);

// Memory files. The creator of a ":::chunkS" name registers its data before
// handing the name out; the registry keeps a copy of its own, so the
// creator's data may go at once. Unregistering releases the name: later
// opens fail, while handles already open read on; the copy is freed when
// the last of them closes. Both are thread-safe.
// Registers a copy of `size` bytes of `data` under reference number
// `reference`; names show `data` as the address. A registration under a
// number in use releases the older one. 0, or ERR_MEM.
int32_t RegisterMemoryFile(int32_t reference, const void *data, uint64_t size);
// Releases the memory file of that reference; later opens of its name fail.
void UnregisterMemoryFile(int32_t reference);
