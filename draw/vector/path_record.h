// Vector paths: the path object (type VECTORPATH 49) whose content is a
// command buffer for a vector-graphics plug-in, the list of paths, the path
// style and the appending of commands. Main thread only.
//
// Command buffer: each command is an int32 opcode followed by its
// arguments (int32: 4 bytes; double: 8 bytes, no padding; string: its
// bytes, a zero and 4 - ((length + 1) mod 4) padding bytes), native byte
// order; an int32 0 follows the last command and is not counted as used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"
#include "base/object_header.h"

struct vlVmState;

// Opcodes of the command buffer.
enum : int32_t {
    PATH_MOVE = 1,
    PATH_LINE = 2,
    PATH_CURVE = 3,
    PATH_NEWSUBPATH = 5,
    PATH_CLOSE = 6,
    PATH_ARC = 7,
    PATH_BOX = 8,
    PATH_TEXT = 9
};

struct vlPath {
    vlObjectHeader header;  // type OBJ_VECTORPATH
    uint8_t *buffer;        // NULL for an empty path
    int64_t capacity;       // bytes allocated
    int64_t used;           // bytes before the terminating zero
};

struct vlPathStyle {
    int32_t lineJoin;    // JOINMITER 0, JOINROUND 1, JOINBEVEL 2
    int32_t lineCap;     // CAPBUTT 0, CAPROUND 1, CAPSQUARE 2
    double dashOffset;
    int32_t dashCount;
    double *dashes;      // dashCount values, owned
    int32_t fillRule;    // FILLRULEWINDING 0, FILLRULEEVENODD 1
};

extern vlPath *gPathList;
extern vlPathStyle gPathStyle;

// One argument of a command.
struct vlPathArg {
    enum Kind { Int, Real, Text, Pointer } kind;
    int32_t i;
    double d;
    const char *text;  // Text; Pointer: the pointer-sized value (a font handle)
    size_t length;
};
inline vlPathArg PathInt(int32_t v) { return {vlPathArg::Int, v, 0, nullptr, 0}; }
inline vlPathArg PathReal(double v) { return {vlPathArg::Real, 0, v, nullptr, 0}; }

// Largest command buffer: offsets stay within 32 bits for the plug-in.
constexpr int64_t VL_PATH_MAX_BYTES = 0x7FFFFFFF;

// The path of the reference: 0, ERR_FINDARRAY for a handle, else
// ERR_FINDPATH with the identifier.
vlErrorCode FindPath(const vlObjectRef *ref, vlPath **out);
// Unlinks and frees the path of that identifier (none: nothing).
void FreePathById(vlVmState *state, const vlObjectRef *ref);
// Unlinks and frees the path.
void FreePath(vlVmState *state, vlPath *path);
// A new empty path at the end of the list: the reference's identifier, or
// for a set handle its own address (written back). 0 or ERR_MEM.
vlErrorCode NewPath(vlObjectRef *ref, vlPath **out);
// Makes room for `bytes` more bytes and the terminating zero: the buffer
// grows at least to twice its capacity (the first block 1024 bytes).
// 0 or ERR_MEM with the path unchanged.
vlErrorCode ReservePath(vlPath *path, int64_t bytes);
// Appends the command to the path of the reference. 0, the lookup's error
// or ERR_MEM (the path keeps its content).
vlErrorCode PathAppend(const vlObjectRef *ref, int32_t opcode, const vlPathArg *args, int32_t count);
vlErrorCode PathAppendTo(vlPath *path, int32_t opcode, const vlPathArg *args, int32_t count);
// The source's used bytes appended to the destination.
vlErrorCode AppendPathBytes(vlPath *destination, const vlPath *source);
// Shutdown: every path and the dash array.
void FreeVectorGraphics(vlVmState *state);
