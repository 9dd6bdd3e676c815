// Bitmap rectangles: plain copies, copies through a one-bit mask, a colour
// drawn through a one-bit template, and fills.
//
// Contract of every kernel here: none clips. The caller passes rectangles
// that lie inside both planes (usually after ClipBltRect); a width or
// height of 0 or less changes nothing. A checked build (VL_CHECKED_BUILD)
// aborts on a rectangle outside a plane instead of writing out of bounds.
// Main thread only.
#pragma once

#include <cstdint>

#include "imaging/bitmap.h"

// The copy record the entry points fill for the copy kernels. Pixel
// (x, y) of a pixel plane is word y * rowLength + x; bit x of row y of a
// template or mask is bit 7 - (x & 7) of byte y * rowLength + (x >> 3).
struct vlCopyJob {
    const void *src;          // source pixels (uint32), or the template's bits
    uint32_t *dst;            // target pixels
    const uint8_t *maskData;  // mask of a masked copy (read at source coordinates)
    int32_t srcX;
    int32_t srcY;
    int32_t dstX;
    int32_t dstY;
    int32_t width;
    int32_t height;
    int32_t srcRowLength;     // pixels per row, or bytes per row of a template
    int32_t dstRowLength;     // pixels per row
    int32_t maskBytesPerRow;  // of the mask of a masked copy
    int32_t convert;          // plain copy only: reorder colour bytes between formats
    int32_t srcFormat;        // 10 to 13, when converting
    int32_t dstFormat;
};

// Copy kernels. Source and target must not overlap inside one bitmap.
// CopyPixelRect copies word for word (or, with `convert`, reorders the
// colour bytes from srcFormat to dstFormat; the fourth byte becomes 0).
void CopyPixelRect(const vlCopyJob *job);
// Copies the pixels whose mask bit is set; leaves the others.
void CopyPixelRectMasked(const vlCopyJob *job);
// Stores `pixel` wherever the template bit is set; clear bits leave the target.
void DrawTemplateRect(const vlCopyJob *job, uint32_t pixel);
// Stores `pixel` into every word of the rectangle of `pixels`.
void FillPixelRect(uint32_t *pixels, int32_t pixelsPerRow, int32_t x, int32_t y, int32_t width,
                   int32_t height, uint32_t pixel);

// Entry points. Each returns 0. BltBitMap, BltMask and BltTemplate write
// "ERROR! <NAME>() CALLED WITH DST=NULL!\n" to standard output and return
// when the target is NULL; they do nothing for a NULL source or a source
// (for BltTemplate: a target) without 4 bytes per pixel.

// Copies the rectangle word for word. The last argument is ignored.
int32_t BltBitMap(const vlBitMap *src, int32_t sx, int32_t sy, vlBitMap *dst, int32_t tx,
                  int32_t ty, int32_t width, int32_t height, int32_t ignored);
// Copies the pixels whose bit (sx + j) of mask row (sy + i) is set. A NULL
// mask copies nothing.
int32_t BltMask(const vlBitMap *src, int32_t sx, int32_t sy, vlBitMap *dst, int32_t tx,
                int32_t ty, int32_t width, int32_t height, const vlMask *mask);
// Writes the colour 0xRRGGBB (converted to the target's format) wherever
// template bit (templateX + j) of row (templateY + i) is set.
int32_t BltTemplate(const vlMask *tmpl, int32_t templateX, int32_t templateY, vlBitMap *dst,
                    int32_t tx, int32_t ty, int32_t width, int32_t height, uint32_t colour);
// Fills the rectangle with the colour 0xRRGGBB converted to the bitmap's
// format (4-byte pixels only; NULL does nothing).
int32_t RectFillBitMap(vlBitMap *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t colour);
