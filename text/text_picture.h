// Text run rendering: the runs of a layout placed (line base, bounding box
// with the overhangs of shadow and edge, alignment) and drawn into one
// picture: a bitmap with a mask, or with an alpha channel for anti-aliased
// or translucent text; bold, italic and underline, the shadow, the edge
// and the text itself. Main thread only.
#pragma once

#include <cstdint>

#include "text/text_layout.h"

struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

struct vlTextPicture {
    vlBitMap *bitmap;
    vlMask *mask;            // either mask or alpha (or neither when measuring)
    vlAlphaChannel *alpha;
    int32_t left, top;       // the picture's corner relative to the text origin (0 or negative)
    int32_t width, width2, height;
    int32_t startX;          // the first line's x when the text has one line
};

// Lays the runs out and, unless measureOnly, draws them: 0 or ERR_MEM
// (nothing left allocated). The layout's runs are moved by the alignment.
int32_t RenderTextRuns(const vlTextBlock *block, int32_t startX, int32_t wrapWidth, int32_t antialias, int32_t align,
                       int32_t measureOnly, vlTextLayout *layout, vlTextPicture *out);
void FreeTextPicture(vlTextPicture *picture);

// The colour (low 24 bits) through a one-bit coverage at (x, y) of the
// picture, clipped on all sides; then into the picture's alpha channel
// (255 - the colour's top byte) or its mask.
void StampGlyph(const vlMask *coverage, vlBitMap *picture, vlMask *pictureMask, vlAlphaChannel *pictureAlpha,
                int32_t x, int32_t y, uint32_t colour);
// The colour through an 8-bit coverage at every offset of a (2e + 1)
// square from (x, y), the coverages summed (in 32 bits) and divided by
// 2e + 1, clamped to 255 and written into the picture alpha.
int32_t SpreadCoverage(const vlAlphaChannel *coverage, vlBitMap *picture, vlAlphaChannel *pictureAlpha, int32_t e,
                       int32_t x, int32_t y, uint32_t colour);
// The same by the plain loops over every offset (the reference of the
// tests and the benchmark; the results are bit-identical).
int32_t SpreadCoverageScalar(const vlAlphaChannel *coverage, vlBitMap *picture, vlAlphaChannel *pictureAlpha,
                             int32_t e, int32_t x, int32_t y, uint32_t colour);
// Every non-zero value v of the sums becomes (t xor 255) x v / 255 for a
// transparency t other than 0, else v, in the alpha at (x, y); zero
// values leave the alpha.
void WriteCoverageToAlpha(const uint32_t *sums, int32_t width, int32_t height, vlAlphaChannel *alpha, int32_t x,
                          int32_t y, uint32_t transparency);
