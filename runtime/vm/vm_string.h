// Strings, full userdata blocks and growable byte buffers.
//
// A string is one of two kinds; both have the type VM_TSTRING and begin
// with the same fields (header, hash, length):
//
// - A listed string (vlVmString) holds its bytes and a NUL in its own block
//   and is entered in the global state's string table. VmInternString makes
//   only listed strings, and every string shorter than
//   VM_BUFFERED_STRING_LENGTH bytes is listed.
// - A buffered string (vlVmBufferString, marks bit VM_MARK_BUFFERED) is what
//   a concatenation of at least VM_BUFFERED_STRING_LENGTH bytes gives. Its
//   bytes are the first `length` bytes of a vlVmStringBuffer that it may
//   share with other buffered strings; it sits in the object list, not in
//   the string table, and is hashed only when a table look-up needs it. A
//   concatenation whose left operand ends where its buffer's bytes end
//   appends into the buffer's spare room, so `s = s .. piece` costs the
//   piece, not the whole string.
//
// The invariant that holds instead of "one object per byte sequence":
// 1. For any byte sequence there is at most one listed string. A listed
//    string never changes or moves, and a NUL follows its bytes.
// 2. Two strings are equal exactly when they are one object, or when at
//    least one of them is buffered and both have the same length and bytes
//    (VmStringsEqual). A string shorter than the threshold is therefore
//    equal only to itself, as before.
// 3. Every table key is a listed string: a buffered key is replaced by the
//    listed string of its bytes when it is stored (VmListedString), and a
//    look-up with a buffered key compares bytes. A buffered string's
//    `canonical`, once known, is that listed string. The collector keeps a
//    listed string alive while a buffered string of the same bytes lives,
//    so strings live and die as if every byte sequence had one object.
// 4. In a buffer, the bytes below `used` never change while a string uses
//    them, and data[used] is NUL. Only the string whose length is `used`
//    may append, writing at `used`, and only while the buffer is not pinned;
//    a full data block is then reallocated to twice its size (it may move).
//    A pinned buffer, whose text was handed out as a C string, never moves
//    or changes again.
//
// Full userdata carry a caller payload and a metatable and live in their own
// collector list. Main thread only; allocation failures raise ERR_MEM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vm/vm_value.h"

// Concatenations at least this long give buffered strings.
constexpr uint32_t VM_BUFFERED_STRING_LENGTH = 256;

// A listed string, in one allocation: the fields, then length bytes and a NUL.
struct vlVmGlobalState;

struct vlVmString {
    vlVmGcHeader header;  // type VM_TSTRING; next chains the string's bucket
    uint32_t hash;        // VmHashBytes of the bytes
    uint32_t length;      // byte count without the terminating NUL
    char bytes[1];        // length bytes (NULs allowed), then a NUL
};

// The shared bytes of buffered strings: this record, and the data block it
// points to (the block moves when it grows; the strings reach it through
// the record).
struct vlVmStringBuffer {
    char *data;         // `capacity` bytes: `used` bytes, a NUL, spare room
    uint32_t capacity;  // bytes of the data block
    uint32_t used;      // bytes in use: the length of the longest string that appended here
    uint32_t refs;      // buffered strings whose bytes are here
    uint32_t pinned;    // 1 once a C text of it was handed out
};

struct vlVmRecordSlab;

// A buffered string: the first fields of vlVmString, then where its bytes
// are. The records live in slabs of the global state (an append loop makes
// one per append, and a collection frees them in bulk).
struct vlVmBufferString {
    vlVmGcHeader header;         // type VM_TSTRING; marks VM_MARK_BUFFERED; next chains the object list
    uint32_t hash;               // VmHashBytes of the bytes once VM_MARK_HASHED is set
    uint32_t length;             // at least VM_BUFFERED_STRING_LENGTH
    vlVmStringBuffer *buffer;    // the bytes are buffer->data[0 .. length)
    vlVmString *canonical;       // the listed string of the same bytes, NULL until known
    vlVmRecordSlab *slab;        // the slab holding this record
};

inline bool VmIsBufferedString(const vlVmString *s) { return (s->header.marks & VM_MARK_BUFFERED) != 0; }
inline const vlVmBufferString *VmBufferedOf(const vlVmString *s) {
    return reinterpret_cast<const vlVmBufferString *>(s);
}

// Size of the allocation holding a string of `length` bytes.
inline uint64_t VmStringBlockSize(uint64_t length) { return offsetof(vlVmString, bytes) + length + 1; }

// The string's `length` bytes, to be read at once: a buffered string's bytes
// need not be followed by a NUL, and they move when the string appends.
inline const char *VmStringBytes(const vlVmString *s) {
    return VmIsBufferedString(s) ? VmBufferedOf(s)->buffer->data : s->bytes;
}

// The string's bytes followed by a NUL, valid as long as the string lives.
// A buffered string pins its buffer when it ends where the buffer's bytes
// end, and otherwise gives the text of its listed string (made when
// missing, which may raise ERR_MEM).
const char *VmStringText(vlVmState *state, const vlVmString *s);
// VmStringText when it needs no allocation (a listed string, a known
// canonical, or a buffered string that ends its buffer); otherwise NULL.
const char *VmStringTextInPlace(const vlVmString *s);

// The listed string of the same bytes: s itself when listed; for a buffered
// string its canonical, looked up or made (ERR_MEM) and remembered.
vlVmString *VmListedString(vlVmState *state, vlVmString *s);

// VmHashBytes of the string's bytes (a buffered string computes it once).
uint32_t VmBufferedStringHash(const vlVmString *s);
inline uint32_t VmStringHash(const vlVmString *s) {
    return VmIsBufferedString(s) ? VmBufferedStringHash(s) : s->hash;
}

// Equality of two strings (invariant 2 above).
int32_t VmBufferedStringsEqual(const vlVmString *a, const vlVmString *b);
inline bool VmStringsEqual(const vlVmString *a, const vlVmString *b) {
    return a == b || (((a->header.marks | b->header.marks) & VM_MARK_BUFFERED) != 0 && VmBufferedStringsEqual(a, b));
}

// Remembers that `listed` (a listed string) has the bytes of the buffered
// string s; a look-up that found it by its bytes calls this.
void VmSetCanonical(const vlVmString *s, vlVmString *listed);

// VmStringToNumber of the string's bytes.
int32_t VmStringNumber(const vlVmString *s, double *out);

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

// The listed string of exactly these bytes (`hash` is their VmHashBytes),
// or NULL. Allocates nothing.
vlVmString *VmFindListedString(const vlVmGlobalState *g, const char *bytes, size_t length, uint32_t hash);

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
// The concatenation as the interpreter makes it: below
// VM_BUFFERED_STRING_LENGTH bytes VmInternConcat; otherwise the left piece
// itself when the others are empty, or a new buffered string, appended in
// place when pieces[0] is a buffered string that may append (invariant 4).
// A full buffer grows to twice its capacity, so a string built by n appends
// costs O(n) bytes copied in all.
vlVmString *VmConcatStrings(vlVmState *state, const vlVmValue *pieces, int32_t count, size_t length);

// Rehashes every string into a new array of `bucketCount` buckets (a power
// of two) and frees the old array.
void VmResizeStringTable(vlVmState *state, int32_t bucketCount);

// A new full userdata with `length` payload bytes (not cleared), linked into
// the userdata list; its metatable is the default metatable.
vlVmUserdata *VmNewUserdataBlock(vlVmState *state, size_t length);

// Releases one string (a buffered one also gives up its share of the
// buffer) or userdata block (the collector and VmClose do this; unlinking is
// the caller's job).
void VmFreeString(vlVmState *state, vlVmString *s);
void VmFreeBufferedString(vlVmState *state, vlVmString *s);

// After a sweep: frees the record slabs left empty (but the one records are
// taken from) and lists those with free records for reuse. VmClose frees
// them all with VmFreeRecordSlabs, once every string is freed.
void VmReleaseRecordSlabs(vlVmState *state);
void VmFreeRecordSlabs(vlVmState *state);
void VmFreeUserdata(vlVmState *state, vlVmUserdata *u);

// The buffer's block, at least n bytes: kept when already large enough,
// otherwise reallocated to max(n, 32) bytes.
char *VmBufferReserve(vlVmState *state, vlVmByteBuffer *buffer, size_t n);
// Resizes the buffer's block to exactly n bytes (0 frees it).
void VmBufferResize(vlVmState *state, vlVmByteBuffer *buffer, size_t n);
