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
// A colour drawn into one bitmap glyph after glyph: the bitmap locked and
// the colour converted once.
struct vlColourPainter {
    uint32_t *pixels;
    int32_t pixelsPerRow;
    int32_t pixelFormat;
    uint32_t pixel;  // the colour (low 24 bits) in the bitmap's format
};
// 1 with the painter ready, 0 when the bitmap cannot be locked.
int32_t BeginColourPainter(vlBitMap *target, uint32_t colour, vlColourPainter *painter);
// Blends the colour by 8-bit coverage (255 replaces the pixel), or stores
// it where a one-bit template is set; rectangles inside both planes.
void PaintCoverage(const vlColourPainter &painter, const uint8_t *coverage, int32_t bytesPerRow, int32_t sx,
                   int32_t sy, int32_t tx, int32_t ty, int32_t width, int32_t height);
void PaintTemplate(const vlColourPainter &painter, const uint8_t *bits, int32_t bytesPerRow, int32_t sx, int32_t sy,
                   int32_t tx, int32_t ty, int32_t width, int32_t height);
