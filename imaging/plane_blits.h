// Plane blits over whole records: the alpha blend of a bitmap through an
// alpha channel, byte-plane copies and fills, mask bits turned into alpha
// bytes, scaled alpha channels and copies of masks and alpha channels.
// Each reads data and bytes per row through the record (GetBitMapAttr ids
// 3/1 for a mask, 4/2 for an alpha channel) and hands the work to the
// plane kernels. Like those kernels, none clips: the caller passes
// rectangles inside every plane. Main thread only.
#pragma once

#include <cstdint>

#include "imaging/bitmap.h"

// Data and bytes per row of a mask or an alpha channel through the
// attribute query (0 / NULL for a NULL record).
inline uint8_t *MaskDataOf(const vlMask *m) {
    return reinterpret_cast<uint8_t *>(GetBitMapAttr(m, BMA_MASKDATA));
}
inline int32_t MaskRowOf(const vlMask *m) {
    return static_cast<int32_t>(GetBitMapAttr(m, BMA_MASKBYTESPERROW));
}
inline uint8_t *AlphaDataOf(const vlAlphaChannel *a) {
    return reinterpret_cast<uint8_t *>(GetBitMapAttr(a, BMA_ALPHADATA));
}
inline int32_t AlphaRowOf(const vlAlphaChannel *a) {
    return static_cast<int32_t>(GetBitMapAttr(a, BMA_ALPHABYTESPERROW));
}

// Blends the source rectangle at (sx, sy) onto the target at (tx, ty)
// through the source alpha channel (read at the source position) with
// BlendPixelsThroughAlpha. A NULL target writes
// "ERROR! BLTALPHABITMAP() CALLED WITH DST=NULL!\n" to standard output.
// Nothing happens unless both bitmaps lock, the source has 4 bytes per
// pixel and an alpha channel is given.
void BltAlphaBitMap(const vlBitMap *src, int32_t sx, int32_t sy, vlBitMap *dst, int32_t tx,
                    int32_t ty, int32_t width, int32_t height, const vlAlphaChannel *alpha);

// Copies the source pixels whose alpha byte (read at the source position)
// is not 0, with BltPixelsWhereAlpha; the others stay. The same conditions
// as BltAlphaBitMap, without a line for a NULL target.
void BltBitMapWhereAlpha(const vlBitMap *src, int32_t sx, int32_t sy, vlBitMap *dst, int32_t tx,
                         int32_t ty, int32_t width, int32_t height, const vlAlphaChannel *alpha);

// Combines the source bytes into the target bytes by a BltAlphaPlane mode
// (VL_APLANE_COPY ... VL_APLANE_FULL) with the level. NULL does nothing.
void BltAlphaToAlpha(const vlAlphaChannel *src, int32_t sx, int32_t sy, vlAlphaChannel *dst,
                     int32_t tx, int32_t ty, int32_t width, int32_t height, int32_t mode,
                     int32_t level);

// Sets every byte of the rectangle to the value. NULL does nothing.
void FillAlphaChannelRect(vlAlphaChannel *alpha, int32_t x, int32_t y, int32_t width,
                          int32_t height, uint8_t value);

// Each byte of the target rectangle at (tx, ty) becomes the value where the
// mask bit at the same offset of the source rectangle at (sx, sy) is set,
// and 0 where it is clear. NULL does nothing.
void MaskToAlphaRect(const vlMask *mask, int32_t sx, int32_t sy, vlAlphaChannel *alpha,
                     int32_t tx, int32_t ty, int32_t width, int32_t height, uint8_t value);

// target byte = level x source byte / 255 over height x the source's bytes
// per row bytes (the target has the same size; it may be the source).
void ScaleAlphaChannel(const vlAlphaChannel *src, vlAlphaChannel *dst, int32_t height,
                       int32_t level);

// A new record of width x height whose rows are copied from the given one,
// as far as it holds them (a record without a height, borrowed, counts as
// holding them all); further rows are cleared. NULL when out of memory. The
// friend bitmap is ignored.
vlMask *CopyMask(const vlBitMap *friendBitMap, const vlMask *mask, int32_t width, int32_t height);
vlAlphaChannel *CopyAlphaChannel(const vlAlphaChannel *alpha, int32_t width, int32_t height);
