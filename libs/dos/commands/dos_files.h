// Script file objects of the dos library (object type FILE, 44) and the
// byte-level readers and writers that every binary format of the dos and
// memblock libraries goes through. Binary values are big-endian. Main
// thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlFileHandle;
struct vlVmState;

// The modes a script opens a file with (the dos constants of these names).
enum : int32_t { MODE_READWRITE = 1004, MODE_READ = 1005, MODE_WRITE = 1006 };
// Open kinds: what the file was opened for.
enum : int32_t { FILEKIND_READ = 0, FILEKIND_WRITE = 1, FILEKIND_READWRITE = 2 };
// SetIOMode's modes.
enum : int32_t { IO_BUFFERED = 0, IO_UNBUFFERED = 1 };

struct vlFile {
    vlObjectHeader header;
    int32_t scriptMode;    // MODE_READ, MODE_WRITE or MODE_READWRITE
    int32_t kind;          // FILEKIND_...
    int64_t position;      // advanced by every read and write made through the record
    int64_t size;          // the size at opening, raised when a write passes it
    vlFileHandle *stream;  // owned
};

extern vlObjectHeader *gFileObjectList;
extern int32_t gFileIOMode;

// The open file the reference names: 0 with *out set; ERR_FINDARRAY for a
// handle, else ERR_FINDFILE with the id as the error's number.
vlErrorCode FindFileObject(const vlObjectRef *ref, vlFile **out);

// Reads `count` bytes from the stream into `destination`. With a file
// record: ERR_READRANGE (nothing read) when they would pass its recorded
// size; the position then grows by what was read. Raw: the bytes as they
// are; otherwise (count 1, 2, 4 or 8) a big-endian value stored in host
// order. 0, or ERR_READ when fewer bytes came.
vlErrorCode ReadFileObjectBytes(vlFile *file, vlFileHandle *stream, void *destination, int32_t raw, uint32_t count);
// Writes `count` bytes (not raw: a 2-, 4- or 8-byte host value as
// big-endian). With a file record the position grows by what was written
// and the size follows it. 0, or ERR_WRITE when fewer bytes went out.
vlErrorCode WriteFileObjectBytes(vlFile *file, vlFileHandle *stream, const void *source, int32_t raw, uint32_t count);

// The stream operations that the IO mode selects (both sets go through the
// same stream, so the mode changes no result).
uint32_t FileObjectRead(vlFileHandle *stream, void *buffer, uint32_t count);
uint32_t FileObjectWrite(vlFileHandle *stream, const void *data, uint32_t count);

// True when the stream's last read failed (an error, not its end).
bool StreamFailed(const vlFileHandle *stream);

// Moves the record and its stream to `position` (0 to the size): 0 or ERR_SEEK.
vlErrorCode SeekFileObject(vlFile *file, int64_t position);

// Makes the registry's "FILE*" metatable, whose finaliser closes the
// stream of a FileLines iterator that is collected before its end.
void InstallFileLinesMetatable(vlVmState *state);

// Closes and frees every file object (at shutdown).
void FreeFileObjects(vlVmState *state);

int32_t CmdOpenFile(vlVmState *state);
int32_t CmdCloseFile(vlVmState *state);
int32_t CmdEof(vlVmState *state);
int32_t CmdFilePos(vlVmState *state);
int32_t CmdFileLength(vlVmState *state);
int32_t CmdSeek(vlVmState *state);
int32_t CmdFlushFile(vlVmState *state);
int32_t CmdSetIOMode(vlVmState *state);
int32_t CmdReadChr(vlVmState *state);
int32_t CmdReadShort(vlVmState *state);
int32_t CmdReadInt(vlVmState *state);
int32_t CmdReadFloat(vlVmState *state);
int32_t CmdReadString(vlVmState *state);
int32_t CmdReadLine(vlVmState *state);
int32_t CmdWriteChr(vlVmState *state);
int32_t CmdWriteShort(vlVmState *state);
int32_t CmdWriteInt(vlVmState *state);
int32_t CmdWriteFloat(vlVmState *state);
int32_t CmdWriteString(vlVmState *state);
int32_t CmdWriteLine(vlVmState *state);
int32_t CmdFileLines(vlVmState *state);
