// The text library's side of text layers (TEXTOUT, PRINT, TEXTOBJECT):
// the text drawn again at a layer's transform and the display's layer
// scale, the border drawn around the text's shape, the text a layer keeps,
// and the hooks through which the layer engine reaches them.
// Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;
struct vlLayer;
struct vlLayerContent;
struct vlDrawTransform;
struct vlTextBlock;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

// The layer's text (its own block, or its text object's) rendered under
// the transform into the content: its picture, drawn position and size.
// The origin is the current content's anchored point (scaled by the
// display's layer scale when `displayPass`). 0 or RenderText's error.
int32_t RenderTextLayerContent(vlVmState *state, vlLayer *layer, vlLayerContent *target,
                               const vlDrawTransform *transform, int32_t displayPass);
// The border of the content's text picture grown by `size` on each side
// plus one pixel: an alpha channel spread from the text's coverage, or a
// mask stamped at every offset of the (2 size + 1) square, in the colour.
// *left, *top = size. 0, GetLayerPicture's error or ERR_MEM.
int32_t RenderTextBorder(vlVmState *state, vlLayer *layer, vlLayerContent *content, int32_t colour, int32_t size,
                         int32_t *left, int32_t *top, int32_t *width, int32_t *height, vlBitMap **bitmap,
                         vlMask **mask, vlAlphaChannel **alpha);
// Frees a block that a text layer kept, with its text and lists.
void FreeTextLayerBlock(vlTextBlock *block);
// SetLayerStyle's text keys of a TEXTOUT or PRINT layer (the hook of the
// same name, display/display_hooks.h).
int32_t ApplyTextLayerStyle(vlVmState *state, vlLayer *layer, int32_t table, vlLayer *style, int32_t *found);
// GetLayerStyle's fields of a TEXTOUT or PRINT layer (the hook of the
// same name).
void SetTextLayerStyleFields(vlVmState *state, const vlLayer *layer);
// Fills the display library's text hooks (objects, layers, borders).
void InstallTextLayerHooks();
