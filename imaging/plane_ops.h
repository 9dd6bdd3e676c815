// Plane operations: one-bit masks combined in the six mask modes, byte
// planes (alpha channels) filled, scaled, stamped through a template,
// combined in nine modes, turned into mask bits and limited by a clip
// mask, and the scan-line flood fill of a pixel region.
//
// Contract of every kernel here: none clips. The caller passes rectangles
// inside every plane named (usually after ClipBltRect); a width or height
// of 0 or less changes nothing. A checked build (VL_CHECKED_BUILD) aborts
// on a rectangle outside a plane (as far as the record tells the plane's
// extent) instead of writing out of bounds. Main thread only.
#pragma once

#include <cstdint>

#include "imaging/bitmap.h"

// ---- Mask rectangles ----------------------------------------------------

// Combines source bits S (mask row sy + i, bit sx + j) into target bits D
// (row ty + i, bit tx + j) by the mode: MASKVISIBLE sets D where S is set,
// MASKINVISIBLE clears D where S is set, MASKVANILLACOPY copies, MASKXOR,
// MASKAND and MASKOR combine. Any other mode does nothing.
void BltMaskToMask(const vlMask *src, int32_t sx, int32_t sy, vlMask *dst, int32_t tx,
                   int32_t ty, int32_t width, int32_t height, int32_t mode);
// Combines an all-set source: modes 0, 2 and 5 set the bits, 1 clears
// them, 3 inverts them, 4 and others leave them.
void FillMaskRect(vlMask *mask, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t mode);

// Where AlphaToMask reads and writes.
struct vlAlphaMaskRect {
    int32_t alphaX;
    int32_t alphaY;
    int32_t maskX;
    int32_t maskY;
    int32_t width;
    int32_t height;
};
// Turns alpha bytes into mask bits; alpha 255 is a set source pixel, any
// other value a clear one. MASKVISIBLE and MASKVANILLACOPY: 255 sets, else
// clears; MASKINVISIBLE: 255 clears, else sets; MASKXOR: 255 inverts;
// MASKAND: leaves every bit; MASKOR and any other mode: 255 sets.
void AlphaToMask(const uint8_t *alphaData, uint8_t *maskData, int32_t alphaBytesPerRow,
                 int32_t maskBytesPerRow, int32_t mode, const vlAlphaMaskRect *rect);

// ---- Byte planes ---------------------------------------------------------

// Sets every byte of the rectangle to the value.
void FillPlaneRect(uint8_t *data, int32_t x, int32_t y, int32_t width, int32_t height,
                   int32_t bytesPerRow, uint8_t value);
// target[i] = level * source[i] / 255 for the width x height bytes taken as
// one run (source and target may be the same).
void ScaleAlphaLevels(const uint8_t *src, uint8_t *dst, int32_t level, int32_t width,
                      int32_t height);

// Record of SetAlphaThroughTemplate.
struct vlTemplateAlphaJob {
    const uint8_t *templateData;
    int32_t templateX;
    int32_t templateY;
    int32_t templateBytesPerRow;
    uint8_t *planeData;
    int32_t planeX;
    int32_t planeY;
    int32_t planeBytesPerRow;
    int32_t width;
    int32_t height;
    uint8_t value;
};
// Writes the value into the plane wherever the template bit is set.
void SetAlphaThroughTemplate(const vlTemplateAlphaJob *job);

// Modes of BltAlphaPlane (S the source byte, D the target byte).
enum : int32_t {
    VL_APLANE_COPY = 0,         // D = S (also any mode not listed)
    VL_APLANE_COPYSET = 1,      // S != 0: D = S
    VL_APLANE_INVERT = 2,       // S != 0: D = 255 - S
    VL_APLANE_OPAQUE = 3,       // S != 0: D = 255
    VL_APLANE_SCALE = 4,        // S != 0: D = level * S / 255
    VL_APLANE_INVERTBOTH = 5,   // S != 0 and D != 0: D = 255 - S
    VL_APLANE_LEVEL = 6,        // S != 0: D = level
    VL_APLANE_INTERSECT = 7,    // D = S where S and D are both != 0, else 0
    VL_APLANE_FULL = 8          // S == 255: D = 255
};

// Plane record of BltAlphaPlane.
struct vlAlphaPlaneJob {
    const uint8_t *srcData;
    int32_t srcX;
    int32_t srcY;
    uint8_t *dstData;
    int32_t dstX;
    int32_t dstY;
    int32_t width;
    int32_t height;
    int32_t srcBytesPerRow;
    int32_t dstBytesPerRow;
    int32_t mode;
    int32_t level;
};
// Combines source bytes into target bytes by the mode.
void BltAlphaPlane(const vlAlphaPlaneJob *job);

// Clip record of ApplyClipMask.
struct vlClipMaskJob {
    const uint8_t *clipData;      // clip mask, lying at (clipX, clipY) in target coordinates
    uint8_t *targetData;          // the plane written (mask bits or alpha bytes)
    const uint8_t *srcMaskData;   // source mask, or NULL
    int32_t clipX;
    int32_t clipY;
    int32_t srcX;
    int32_t srcY;
    int32_t dstX;
    int32_t dstY;
    int32_t width;
    int32_t height;
    const uint8_t *srcAlphaData;  // source alpha, or NULL
    int32_t targetAlphaBytesPerRow;
    int32_t maskBytesPerRow;      // of the source mask and of a mask target
    int32_t clipBytesPerRow;
    int32_t srcAlphaBytesPerRow;
};
// For output row i and column j the clip bit is bit (dstX + j - clipX) of
// clip row (dstY + i - clipY). With source alpha the target byte at
// (srcX + j, srcY + i) becomes the source byte where the clip bit is set and
// 0 elsewhere; without it the target mask bit there is set where the clip
// bit and the source mask bit (or no source mask) are set, else cleared.
void ApplyClipMask(const vlClipMaskJob *job);

// ---- Flood fill ------------------------------------------------------------

// Flood-fill record: the region is columns left .. left + width - 1 and rows
// top .. top + height - 1 of the pixels.
struct vlFloodFillJob {
    uint32_t *pixels;
    int32_t width;
    int32_t height;
    int32_t pixelsPerRow;
    uint32_t borderPixel;
    uint32_t fillPixel;
    int32_t left;
    int32_t top;
};
// Scan-line fill from (x, y): pixels compare after AND with compareMask.
// Fills the span through (x, y) bounded by border pixels, then from the
// first pixel of every run in the row above that is neither border nor fill
// (depth first), then the row below, in the order of the recursive fill,
// with an explicit stack of pending spans instead of recursion. A seed on a
// border pixel or outside the region fills nothing. Returns 0, or ERR_MEM
// when the stack cannot grow (the fill then stops where it is).
int32_t FloodFillSpan(const vlFloodFillJob *job, int32_t x, int32_t y, uint32_t compareMask);
