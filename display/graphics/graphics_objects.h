// The graphics library's objects: clip regions (CLIPREGION 35) and mouse
// pointer images (POINTER 36), each in the library's list in creation
// order. The commands that make and use them come with the pointer and
// clip-region commands; the library frees them at shutdown.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "runtime/core/object_registry.h"

struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

struct vlClipRegion {
    vlObjectHeader header;  // type 35
    int32_t x, y, width, height;  // in output coordinates
    vlMask *shape;                // one bit per pixel of the rectangle (owned), or NULL
    int32_t shapeBytesPerRow;
    int32_t markedForDeletion;  // freed while layers still use it
    int32_t locked;
    int32_t transformed;  // a copy made for a transformed layer
};

struct vlPointer {
    vlObjectHeader header;  // type 36
    int32_t width, height;
    Cursor cursor;  // None for the standard pointers
    int32_t kind;   // STDPTR_SYSTEM 0, STDPTR_BUSY 1, STDPTR_CUSTOM 2
    int32_t markedForDeletion;
    vlBitMap *bitmap;
    vlMask *mask;
    vlAlphaChannel *alpha;
};

struct vlVmState;

// A new record of a create command (whose header comes first) gets its id
// pair (an automatic handle for a Nil id) and is appended to the list; the
// command's result: 1 with the handle pushed for a Nil id, else 0, or
// ERR_MEM when it could not be linked (the caller frees the record).
int32_t LinkCreatedObject(vlVmState *state, vlObjectHeader **head, vlObjectHeader *header, int32_t type, int32_t id,
                          int32_t isNil);

extern vlClipRegion *gClipRegionList;
extern vlPointer *gPointerList;
