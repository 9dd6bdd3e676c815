// Interned strings, full userdata blocks and growable byte buffers.
//
// For any byte sequence there is at most one vlVmString, found through the
// global state's string table, so string equality is object identity. Full
// userdata carry a caller payload and a metatable and live in their own
// collector list. Main thread only; allocation failures raise ERR_MEM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vm/vm_value.h"

// One allocation: the fields, then length bytes and a NUL.
struct vlVmString {
    vlVmGcHeader header;  // type VM_TSTRING; next chains the string's bucket
    uint32_t hash;        // VmHashBytes of the bytes
    uint32_t length;      // byte count without the terminating NUL
    char bytes[1];        // length bytes (NULs allowed), then a NUL
};

// Size of the allocation holding a string of `length` bytes.
inline uint64_t VmStringBlockSize(uint64_t length) { return offsetof(vlVmString, bytes) + length + 1; }
inline const char *VmStringText(const vlVmString *s) { return s->bytes; }

// One allocation: the fields, then the payload (16-byte aligned).
struct vlVmUserdata {
    vlVmGcHeader header;    // type VM_TUSERDATA; marks start as VM_MARK_FINALISE
    vlVmTable *metatable;   // the default metatable at creation, never NULL
    uint32_t length;        // payload bytes
    uint32_t reserved;
};

inline uint64_t VmUserdataBlockSize(uint64_t length) { return sizeof(vlVmUserdata) + length; }
inline void *VmUserdataPayload(vlVmUserdata *u) { return u + 1; }

// A growable byte block (the concat buffer, a chunk load's string buffer).
struct vlVmByteBuffer {
    char *data;
    uint32_t size;
};

// The string hash: seeded with the length; at most 32 bytes, sampled from
// the end at step (length >> 5) + 1, take part.
uint32_t VmHashBytes(const char *bytes, size_t length);

// The interned string of exactly these bytes (created when missing). Doubles
// the string table when the count passes the bucket count.
vlVmString *VmInternString(vlVmState *state, const char *bytes, size_t length);
// The interned string of exactly these bytes, or NULL when none exists.
// Allocates nothing and never raises an error.
vlVmString *VmFindString(const vlVmState *state, const char *bytes, size_t length);
// VmInternString of a NUL-terminated text.
vlVmString *VmInternText(vlVmState *state, const char *text);
// VmInternString of the bytes of `count` strings laid end to end (each
// pieces[i] holds a string; their lengths add up to `length`). The hash and
// the look-up read the pieces in place, so a new string is allocated and
// filled once, without an intermediate copy.
vlVmString *VmInternConcat(vlVmState *state, const vlVmValue *pieces, int32_t count, size_t length);

// Rehashes every string into a new array of `bucketCount` buckets (a power
// of two) and frees the old array.
void VmResizeStringTable(vlVmState *state, int32_t bucketCount);

// A new full userdata with `length` payload bytes (not cleared), linked into
// the userdata list; its metatable is the default metatable.
vlVmUserdata *VmNewUserdataBlock(vlVmState *state, size_t length);

// Releases one string or userdata block (the collector and VmClose do this;
// unlinking is the caller's job).
void VmFreeString(vlVmState *state, vlVmString *s);
void VmFreeUserdata(vlVmState *state, vlVmUserdata *u);

// The buffer's block, at least n bytes: kept when already large enough,
// otherwise reallocated to max(n, 32) bytes.
char *VmBufferReserve(vlVmState *state, vlVmByteBuffer *buffer, size_t n);
// Resizes the buffer's block to exactly n bytes (0 frees it).
void VmBufferResize(vlVmState *state, vlVmByteBuffer *buffer, size_t n);
