// What the event pump and the clipboard read from other programs' X
// properties, as plain functions over the bytes XGetWindowProperty hands
// out: atom lists (a drag source's type list, a clipboard owner's TARGETS),
// the chunks of an incremental transfer, and the file list of a drop.
// Every function is bounded by its input. Format-32 property data comes as
// an array of longs, one per item.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

// Atoms read from a drag source's "XdndTypeList": a peer may list any
// number; the first 1024 are enough for every real source.
constexpr long VL_DROP_TYPE_LIMIT = 1024;

// 1 when the property is of type `atomType` (the atom ATOM), format 32, and
// one of its nitems items is `wanted`; else 0.
int32_t AtomListHas(Atom type, int format, unsigned long nitems, const unsigned char *data, Atom atomType,
                    Atom wanted);

// The clipboard target to fetch after a TARGETS answer of type `atomType`,
// format 32: the first of preferred[0 .. count - 1] that the list holds;
// None when it holds none of them or is no such list.
Atom ChooseClipboardTarget(Atom type, int format, unsigned long nitems, const unsigned char *data, Atom atomType,
                           const Atom *preferred, int32_t count);

// The bytes of an incremental transfer received so far, always followed by
// a 0 byte (they are read as a C string).
struct vlIncomingData {
    uint8_t *bytes;  // AllocMemory; NULL before the first chunk
    size_t length;
    size_t capacity;  // bytes allocated (length + 1 at least)
};
// Largest transfer a clipboard read accepts.
constexpr size_t VL_CLIPBOARD_READ_LIMIT = size_t(256) << 20;
// Appends a chunk, growing the buffer geometrically: 0, ERR_MEM, or
// ERR_CLIPREAD when the data would exceed `limit` bytes. On failure the
// data received so far stays as it was.
int32_t AppendIncoming(vlIncomingData *in, const uint8_t *chunk, size_t n, size_t limit);
void FreeIncoming(vlIncomingData *in);

// The file list of a drop from "text/uri-list" bytes: a new zero-filled
// block (AllocMemory) of n + 2 bytes. At the start of each line a leading
// "file://" is skipped; "%" followed by two hexadecimal digits becomes the
// byte they give; carriage returns are dropped; a line feed ends a name
// with a 0 byte (an empty line adds no name, which would end the list).
// The list ends with an empty name. NULL when out of memory.
char *BuildDropList(const uint8_t *bytes, size_t n);
