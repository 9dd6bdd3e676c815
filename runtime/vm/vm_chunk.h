// Compiled chunks: the byte layout in which script functions reach the
// machine (an applet's code section, functions saved by scripts), the input
// stream that pulls a chunk's bytes from a reader callback, the reader that
// rebuilds and verifies the prototypes, and the writer that produces the same
// layout from a script function.
//
// Layout: a 21-byte header (0x1B "VLB", byte order, eight size bytes, the
// test number 31415926.535897933 as a double), then the main function's
// record with its nested records. Integers, instructions and numbers are
// little-endian unless the byte-order byte says otherwise. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_state.h"
#include "runtime/vm/vm_string.h"

// Header bytes.
constexpr int32_t VM_CHUNK_HEADER_SIZE = 21;
constexpr uint8_t VM_CHUNK_SIGNATURE[4] = {0x1B, 'V', 'L', 'B'};
constexpr double VM_CHUNK_TEST_NUMBER = 31415926.535897933;

// Constant types in a function record.
constexpr uint8_t VM_CHUNK_CONST_NIL = 0;
constexpr uint8_t VM_CHUNK_CONST_NUMBER = 3;
constexpr uint8_t VM_CHUNK_CONST_STRING = 4;

// Deepest nesting of function records below the main function (a function
// defined in the main function is at depth 1); a deeper chunk is refused with
// ERR_BADBYTECODE.
constexpr int32_t VM_CHUNK_MAX_NESTING = 200;

// ---- Input streams -----------------------------------------------------------
// One stream per load. The reader callback is asked for a block whenever the
// current one is used up; a NULL block or a size of 0 ends the input.
struct vlVmStream {
    size_t available;          // bytes left in the current block
    const uint8_t *position;   // next byte of the current block
    vlVmChunkReader reader;
    void *readerData;
    const char *name;          // the chunk's source name
    int32_t ended;             // 1 once the reader reported the end
};

void VmStreamInit(vlVmStream *stream, vlVmChunkReader reader, void *data, const char *name);
// The next byte (consumed), or -1 at the end of the input.
int32_t VmStreamFill(vlVmStream *stream);
// Copies n bytes to `destination` across block boundaries; returns the
// number of bytes that could not be read (0 = all read).
size_t VmStreamRead(vlVmStream *stream, void *destination, size_t n);
// The next byte without consuming it, or -1 at the end.
int32_t VmStreamPeek(vlVmStream *stream);

// ---- Reading -------------------------------------------------------------------
// Reads a whole chunk from the stream and returns its main prototype. Every
// function is verified (VmVerifyCode) before the result is returned. Errors
// are raised through RaiseError, so call it inside a protected call:
// ERR_UNEXPECTEDEOF, ERR_VMMISMATCH, ERR_BADINTEGER, ERR_BADUPVALUES,
// ERR_BADCONSTANT, ERR_BADBYTECODE, ERR_BADSIGNATURE, ERR_UNKNUMFMT, ERR_MEM.
// `buffer` is the load's string buffer (start it as {NULL, 0}); the caller
// releases it with VmBufferResize(state, buffer, 0) after the protected call,
// whether the load succeeded or not. Prototypes made by a failed load become
// garbage and are collected later. The main function must declare no
// upvalues (its closure has none).
vlVmPrototype *VmReadChunk(vlVmState *state, vlVmStream *stream, vlVmByteBuffer *buffer);

// ---- Writing -------------------------------------------------------------------
// Receives each piece of the output; its result is not used (a writer that
// cannot write records that itself).
typedef int32_t (*vlVmChunkWriter)(vlVmState *state, const void *bytes, size_t size, void *data);

struct vlVmWriteState {
    vlVmState *state;
    vlVmChunkWriter writer;
    void *data;
};

// The 21 header bytes with byte order 1.
void VmWriteHeader(vlVmWriteState *w);
// One function record with its nested records. A source is written only when
// it differs from the parent's.
void VmWriteFunction(const vlVmPrototype *p, const vlVmString *parentSource, vlVmWriteState *w);
// Writes the header and the record of the script function at the stack
// index (1..n from the frame's base, -1 downwards from the top): 0. A native function, any other value, or a script closure that
// has upvalues (a loaded main function has none, so its chunk could not run
// it) give ERR_NOVLFUNC and write nothing.
int32_t VmDumpFunction(vlVmState *state, int32_t index, vlVmChunkWriter writer, void *data);
