// The one engine behind Print, NPrint, TextOut and text objects: a text
// block laid out into runs, rendered into one picture at the transform's
// scale (TrueType fonts are set to the scale, bitmap fonts are rendered at
// scale 1 and the picture transformed) and then handed back (text objects)
// or put on the current output target. Plain one-style text on a display
// without layers or on a plain brush is drawn glyph by glyph straight into
// the target. Main thread only.
#pragma once

#include <cstdint>

#include "text/text_layout.h"
#include "text/text_picture.h"

struct vlVmState;
struct vlDrawTransform;
struct vlDrawTags;

// Flags of RenderText.
enum : int32_t {
    RENDERTEXT_LAYERREDRAW = 8,   // re-render of an existing layer: nothing is placed
    RENDERTEXT_RERENDER = 16,     // re-render at the transform's final scale
    RENDERTEXT_NOREPOSITION = 32, // with RERENDER: the layer keeps its position
    RENDERTEXT_SCALECURSOR = 64,  // scaling also scales the cursor fields
    RENDERTEXT_NOMEASURE = 128    // RenderScaledText: the caller places the picture from a size
                                  // of its own, so the size at scale 1 is not measured
};

// Renders the block of the kind (TEXTKIND_...) with tags unless noTags.
// transform NULL: the identity; tags NULL: none. Text objects (and
// re-renders) receive the picture in *out; TextOut and Print put it on the
// current output, and Print moves the display's text cursor. 0,
// ERR_ANTIALIAS, the tag errors, ERR_MEM, the transformer's errors. With
// layers on the text becomes a PRINT or TEXTOUT layer that keeps the
// block and is drawn again at its transform by the layer engine.
int32_t RenderText(vlVmState *state, vlTextBlock *block, int32_t kind, int32_t noTags,
                   const vlDrawTransform *transform, const vlDrawTags *tags, int32_t flags, vlTextPicture *out);

// A block rendered at a transform's scale: the picture (a TrueType font
// set to the scale; a bitmap font at scale 1), the pen after the text, the
// picture's size at scale 1 (the rendered size with RENDERTEXT_NOMEASURE), and what of the matrix is still to be
// applied to the picture (`turned`: turn, at unit scale for a scaled font).
struct vlScaledText {
    vlTextPicture pic;
    int32_t endX, endY;
    int32_t unscaledWidth, unscaledHeight;
    double turn[4];
    bool turned;
};
// Lays the block out and renders it at the transform's scale (NULL: the
// identity); with RENDERTEXT_RERENDER the line breaks found are kept in
// the block. 0, ERR_ANTIALIAS, the tag errors or ERR_MEM.
int32_t RenderScaledText(vlVmState *state, vlTextBlock *block, int32_t kind, int32_t noTags,
                         const vlDrawTransform *transform, int32_t flags, vlScaledText *out);
// The rendered picture moved into place under the transform: *x, *y the
// corner of the picture at scale 1 before, of the placed picture after
// (turned pictures are turned about the transform's anchor within the
// unscaled size). 0 or the transformer's error (the picture freed then).
int32_t PlaceScaledText(vlVmState *state, vlScaledText *text, int32_t *x, int32_t *y, int32_t unscaledWidth,
                        int32_t unscaledHeight, const vlDrawTransform *transform);

// Print's block from the current display's cursor, margins and tab stops,
// rendered with the identity transform: 0, ERR_FINDDISPLAY without a
// display, or RenderText's error.
int32_t PrintText(vlVmState *state, const char *text, int32_t length, int32_t noTags);
