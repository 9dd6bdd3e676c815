// Objects that layers show. A layer names its object by type and id pair;
// two rules keep what it shows stable while the script goes on using the
// object: before a command changes an object in place, the layers that
// show it are re-pointed to a private copy (UnshareLinkedObject); an
// object freed while layers show it becomes a released record (id 0, its
// own address as handle) that a purge frees once no layer names it. The
// walks visit every layer of every background picture of gBGPicList.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlLayer;

// Makes a copy of the object under an automatic handle and writes it to
// *copy: 0 or an error.
typedef int32_t (*vlUnshareCopy)(vlVmState *state, void *object, void **copy);

// 1 when a layer of that type shows the id pair: its type is the type, or
// BRUSHPART for BRUSH, or NOOBJECT for any type but BRUSH.
int32_t LayerShows(const vlLayer *layer, int32_t type, const vlObjectRef *ref);
// When a layer shows the object and a callback is given, the callback
// makes one copy, every layer that shows the object is re-pointed to it
// and the copy is written to *copyOut (else *copyOut is NULL); the caller
// marks the copy released. 0 or the copy's error (no layer changed then).
int32_t UnshareLinkedObject(vlVmState *state, int32_t type, const vlObjectRef *ref, vlUnshareCopy copy,
                            void *object, void **copyOut);
// Every layer that shows the id pair of oldRecord (whose first field is a
// vlObjectHeader) is re-pointed to {0, newRecord}; the number of such
// layers.
int32_t ReleaseLayerLinks(int32_t type, void *oldRecord, void *newRecord);
// 1 when a layer other than exceptLayer shows the id pair.
int32_t IsShownByLayer(int32_t type, const vlObjectRef *ref, const vlLayer *exceptLayer);
// Bits of PurgeReleasedObjects.
enum : int32_t { PURGE_BRUSHES = 1, PURGE_ANIMS = 2, PURGE_TEXTOBJECTS = 4, PURGE_BGPICS = 8, PURGE_CLIPREGIONS = 16 };
// Frees the released records of the kinds that no layer shows any more.
void PurgeReleasedObjects(vlVmState *state, int32_t kinds);
