// What both font engines use to put a glyph into a target: the clip box
// cut to a plane, a glyph rectangle clipped to it, and the blits of a
// glyph's 8-bit coverage (into an alpha channel, or as a colour into a
// bitmap). Main thread only.
#pragma once

#include <cstdint>

#include "text/font_ops.h"

struct vlAlphaChannel;
struct vlBitMap;

// The clip box (NULL: none) cut to a plane of width x height.
vlClipBox CutClipBox(const vlClipBox *clip, int32_t width, int32_t height);
// Clips a glyph drawn at (*x, *y) from source (*sx, *sy) of *w x *h to the
// box: 1 with the visible part, 0 when nothing shows.
int32_t ClipGlyphRect(const vlClipBox &box, int32_t *x, int32_t *y, int32_t *sx, int32_t *sy, int32_t *w,
                      int32_t *h);
int32_t ClampToInt32(int64_t value);

// Non-zero coverage bytes overwrite the target's (rectangles inside both).
void CopyNonZeroCoverage(const vlAlphaChannel *coverage, int32_t sx, int32_t sy, vlAlphaChannel *target,
                         int32_t tx, int32_t ty, int32_t width, int32_t height);
// Blends the colour (low 24 bits) onto the bitmap by the coverage, which
// replaces the pixel where it is 255 (rectangles inside both).
void DrawColourThroughCoverage(const vlAlphaChannel *coverage, int32_t sx, int32_t sy, vlBitMap *target,
                               int32_t tx, int32_t ty, int32_t width, int32_t height, uint32_t colour);
