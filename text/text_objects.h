// Text objects (type TEXTOBJECT, 8): pictures of rendered text that live
// on as script objects, with the text block they were rendered from and
// their own transform; the copy and release of blocks.
// Main thread only.
#pragma once

#include <cstdint>

#include "display/display_hooks.h"
#include "display/graphics/draw_tags.h"
#include "runtime/core/object_registry.h"
#include "text/text_layout.h"
#include "text/text_picture.h"

struct vlVmState;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

struct vlTextObject {
    vlObjectHeader header;
    vlBitMap *bitmap;
    vlMask *mask;
    vlAlphaChannel *alpha;
    int32_t width, height;                  // the picture held now
    int32_t unscaledWidth, unscaledHeight;  // as first rendered
    int32_t leftOffset, topOffset;          // the picture's corner from the text origin
    int32_t lockCount;
    int32_t replaced;                       // freed while layers still showed it
    vlTextBlock block;                      // kept for re-rendering
    vlDrawTransform transform;              // its own scale and rotation
};

// A copy of the block with its own text and lists (`width` and `height`
// record a picture's size): 0 or ERR_MEM (nothing left).
int32_t CopyTextDrawRecord(const vlTextBlock *source, vlTextBlock *copy);
void FreeTextDrawRecord(vlTextBlock *block);
// A copy of the object (picture, block, object data, sizes, transform)
// appended under the id, or under its own address for isNil: 0 or ERR_MEM.
int32_t CopyTextObjectRecord(vlVmState *state, const vlTextObject *source, int32_t id, int32_t isNil,
                             vlTextObject **out);

// The object of the reference: replaced objects only with flag 2; flag 1
// (for a change) refuses a locked one with ERR_LOCKEDOBJ and, without
// flag 4, re-points the layers that show it to a private copy first. Not
// found: ERR_FINDARRAY (a handle) or ERR_FINDTEXTOBJECT with the id.
int32_t FindTextObject(vlVmState *state, const vlObjectRef *ref, vlTextObject **out, int32_t flags);
// Frees the object of the reference: ERR_LOCKEDOBJ for a locked one; a
// missing one is an error only with reportMissing.
int32_t FreeTextObjectById(vlVmState *state, const vlObjectRef *ref, int32_t reportMissing);
void FreeTextObjectContents(vlVmState *state, vlTextObject *object);
// Every text object (at shutdown).
void FreeTextObjects(vlVmState *state);

// Puts the object's picture on the current output at the position (the
// options table of argument 4 read as draw tags): 0 or an error.
int32_t DisplayTextObjectAt(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y);

// The picture of the text object of the reference (for ConvertToBrush):
// 0, ERR_FINDARRAY or ERR_FINDTEXTOBJECT.
int32_t TextObjectPicture(vlVmState *state, const vlObjectRef *ref, vlObjectPicture *out);

// The same for layers: objects freed while layers show them are found too.
int32_t ShownTextObjectPicture(vlVmState *state, const vlObjectRef *ref, vlObjectPicture *out);
// Frees the freed objects that no layer shows any more: 0.
int32_t PurgeReplacedTextObjects(vlVmState *state);
// A TEXTOBJECT layer showing the object: the anchor point x, y and the
// size the text was rendered at kept in its content, the picture drawn at
// drawnX, drawnY in width x height, with the transform, the draw tags, the
// insert position and the flags of NewLayer. 0 or NewLayer's error.
struct vlDrawTransform;
struct vlDrawTags;
int32_t AddTextObjectLayer(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y, int32_t renderedWidth,
                           int32_t renderedHeight, int32_t drawnX, int32_t drawnY, int32_t width, int32_t height,
                           const vlDrawTransform *transform, vlDrawTags *tags, int32_t position, int32_t flags);

// The same for the layer code (InsertLayer, DoMove, the style engine's
// "id"): the object found by the reference, x, y resolved against its
// size, its own transform or the given one refreshed for its size.
int32_t InsertTextObjectLayer(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y,
                              const vlDrawTransform *transform, int32_t position, int32_t flags);

// The commands of text objects.
int32_t CmdCreateTextObject(vlVmState *state);
int32_t CmdFreeTextObject(vlVmState *state);
int32_t CmdCopyTextObject(vlVmState *state);
int32_t CmdDisplayTextObject(vlVmState *state);
int32_t CmdScaleTextObject(vlVmState *state);
int32_t CmdRotateTextObject(vlVmState *state);
