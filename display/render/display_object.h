// The render core: every command that puts a picture on the output
// (DisplayBrush, DisplayBrushPart, the picture parts of background
// pictures, anim frames) ends in DisplayObject. It resolves the object to
// its picture, reads the draw tags, and with layers off transforms,
// filters and fades a private copy and blits it through SafeBlt onto the
// current output target; the copies it makes are freed before it returns.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlLayer;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlDrawTransform;
struct vlDrawTags;

// A rectangle {x, y, width, height}.
struct vlAreaRect {
    int32_t x, y, width, height;
};

// Flags of a request (handed on to the layer builders with 2 added).
enum : int32_t {
    DISPLAYOBJ_HIDDEN = 1,      // the new layer starts hidden
    DISPLAYOBJ_NOOLDAREA = 4,   // the layer has no earlier area on the output
    DISPLAYOBJ_REPLACE = 8,     // released objects too; the new layer replaces `layer`
    DISPLAYOBJ_RERENDER = 0x10  // draw `layer`'s own picture with new geometry
};

struct vlDisplayObjectRequest {
    vlVmState *state;
    vlLayer *layer;
    vlAreaRect *oldBounds;
    int32_t type;             // BRUSH, ANIM, BRUSHPART or BGPICPART
    const vlObjectRef *ref;   // BGPICPART: id -1 = the current display's picture
    int32_t frame;            // ANIM, 0-based
    int32_t srcX, srcY;       // part origin (BRUSHPART, BGPICPART); position constants allowed
    int32_t x, y;             // where the anchor goes (BGPICPART: -1 = the source position)
    int32_t width, height;    // part size; BRUSH and ANIM take the object's size
    int32_t withLayers;       // BGPICPART: the area composited with the picture's layers
    int32_t tagIndex;         // stack index of the options table, 0 = none
    vlDrawTransform *transform;  // already read tags (with `tags`), or NULL
    vlDrawTags *tags;
    vlBitMap **outPicture;    // BGPICPART: receive the picture instead of drawing it
    int32_t *outOwned;        // 1 when *outPicture is a copy the caller frees
    int32_t flags;
};

vlErrorCode DisplayObject(vlDisplayObjectRequest request);
// Frees the scratch plane that fading pictures keep between calls.
void FreeRenderScratch();
// DisplayBrush's request with the options table at tagIndex.
vlErrorCode DisplayBrushTagged(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y, int32_t tagIndex);
// Fades a picture to the level (0..255): an alpha channel is scaled in
// place; else a new one is made from the mask (which is freed) or filled
// with the level. 0 or ERR_MEM.
vlErrorCode MakeTransparencyAlpha(vlAlphaChannel **alpha, vlMask **mask, int32_t width, int32_t height,
                                  int32_t level);
// With layers off: the tags' filters and transparency applied to a
// finished picture (text, shapes, paths). 0 or ERR_MEM.
vlErrorCode ApplyTagEffects(const vlDrawTags *tags, vlBitMap *bitmap, vlMask **mask, vlAlphaChannel **alpha,
                            int32_t width, int32_t height);
