// The text library's side of text layers (TEXTOUT, PRINT, TEXTOBJECT): the
// record a text layer's current content keeps (the layer engine's payload:
// the text drawn again at the layer's transform and the display's layer
// scale, the border around the text's shape, SetLayerStyle's text keys),
// and the hooks through which the layer engine reaches the text library.
// Main thread only.
#pragma once

#include <cstdint>

#include "display/layers/layer_record.h"
#include "text/text_layout.h"

struct vlVmState;
struct vlDrawTransform;

struct vlTextLayerPayload {
    vlLayerPayload payload;  // first: the layer engine's record
    int32_t kind;            // TEXTKIND_...
    vlTextBlock block;       // TEXTOUT and PRINT: the text (a text object's layer draws the object's)
    // What a restyle's style bits do to the layer's shadow and border (1
    // on, 0 off, -1 nothing), taken by the next drawing.
    int32_t shadowSwitch, edgeSwitch;
    // The transparency a retype takes from the text colour's top byte (-1
    // none), taken by the next drawing.
    int32_t transparencySwitch;
};

// A record for a layer of the kind with a copy of the block (NULL: none,
// for a text object's layer). NULL when out of memory.
vlTextLayerPayload *NewTextLayerPayload(const vlTextBlock *block, int32_t kind);
void FreeTextLayerPayload(vlLayerPayload *payload);
// The block a TEXTOUT or PRINT layer keeps, or NULL.
const vlTextBlock *TextLayerBlock(const vlLayer *layer);
// The layer's text (its own block, or its text object's) rendered under
// the transform into the content, the text origin at the anchored point
// of (x, y): its picture, drawn position and size (and, without a
// transform, its size at scale 1). 0 or RenderText's error.
int32_t RenderTextLayerContent(vlVmState *state, vlLayer *layer, vlLayerContent *target,
                               const vlDrawTransform *transform, int32_t x, int32_t y, int32_t displayPass);
// The coverage of the content's text grown by `size` on each side plus one
// pixel, in an alpha channel: the mask stamped at every offset of the
// (2 size + 1) square (borders up to 7 pixels), else the coverage spread.
// 0, GetLayerPicture's error or ERR_MEM.
int32_t RenderTextBorder(vlVmState *state, vlLayer *layer, const vlLayerContent *content, int32_t colour,
                         int32_t size, vlLayerContent *out);
// SetLayerStyle's text keys of a TEXTOUT or PRINT layer: *out a new record
// when any is given (else NULL). 0 or the key's error.
int32_t RestyleTextLayer(vlVmState *state, const vlLayer *layer, int32_t table, vlLayerPayload **out);
// SetLayerStyle's "type" turning a layer into a TEXTOUT or PRINT layer: a
// text layer keeps its text and style, any other starts from the current
// text style and needs "text" (else ERR_MISSINGPARAMTR); TEXTOUT's text
// starts at the layer's place, PRINT's at the display's cursor within its
// margins. The table's text keys are read over it.
int32_t RetypeTextLayer(vlVmState *state, const vlLayer *layer, int32_t type, int32_t table, vlLayerPayload **out);
// GetLayerStyle's fields of a TEXTOUT or PRINT layer, set in the table on
// the top of the stack.
void SetTextLayerStyleFields(vlVmState *state, const vlLayer *layer);
// Fills the display library's text hooks (objects, layers, attributes).
void InstallTextLayerHooks();
