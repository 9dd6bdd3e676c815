// Geometric image operations: scaling a region with its mask and alpha
// channel, the affine transform of a region by a 2 x 2 matrix and the size
// it produces, and mirroring in place. They prepare the planes and the
// kernel records; the pixels are moved by ScalePixels, TransformPixels and
// FlipPixels.
//
// Results: 0, ERR_MEM or ERR_LOCKBMAP. On failure the caller's planes are
// unchanged and nothing the operation made is left allocated. New records
// belong to the caller (FreeBitMap, FreeMask, FreeAlphaChannel).
//
// ScaleBitMap shares one set of coordinate tables between calls and is
// therefore not reentrant: main thread only. The others keep no state.
#pragma once

#include <cstdint>

#include "imaging/bitmap.h"

// Scales the region at (x, y) of srcWidth x srcHeight to dstWidth x
// dstHeight, bilinearly when `smooth` is set. Without `existing` new planes
// are made for each plane given (the pixels are not cleared) and handed
// out through the out arguments that are not NULL (NULL for a plane that
// was not given); with `existing` only the pixels are drawn into it from
// its top-left corner and no out argument is written. A target size below 1
// returns 0 and makes nothing (the out arguments are not written).
int32_t ScaleBitMap(const vlBitMap *src, const vlMask *srcMask, const vlAlphaChannel *srcAlpha,
                    int32_t x, int32_t y, vlBitMap *existing, int32_t srcWidth, int32_t srcHeight,
                    int32_t dstWidth, int32_t dstHeight, int32_t smooth, vlBitMap **outBitMap,
                    vlMask **outMask, vlAlphaChannel **outAlpha);

// Makes the four coordinate tables (x tables a and b, y tables a and b)
// hold at least width + 1 and height + 1 entries. A direction whose
// capacity is below the size is freed and allocated again; its capacity is
// set only when both its tables exist, and is 0 while they do not. 0 or
// ERR_MEM (also for sizes whose tables would not fit the allocator).
int32_t GrowScaleTables(int32_t width, int32_t height, int32_t *xCapacity, int32_t *yCapacity,
                        int32_t **xTableA, int32_t **xTableB, int32_t **yTableA,
                        int32_t **yTableB);

// Bounding box of the width x height rectangle mapped by (m0 x + m2 y,
// m1 x + m3 y): its size, ceil(extent - 0.5) saturated to 32 bits (NaN
// gives 0), and on request its top-left corner.
void GetTransformedSize(const double *matrix, int32_t width, int32_t height, int32_t *outWidth,
                        int32_t *outHeight, double *outMinX, double *outMinY);

// A new image of the region at (x, y) of width x height mapped by the
// matrix (m0, m1, m2, m3), the bounding box moved to (0, 0). The result has
// a bitmap when the source has one, and exactly one visibility plane: a
// cleared alpha channel when the source has one, otherwise a cleared mask.
int32_t TransformBitMap(const vlBitMap *src, const vlMask *srcMask, const vlAlphaChannel *srcAlpha,
                        int32_t x, int32_t y, int32_t width, int32_t height, const double *matrix,
                        int32_t smooth, vlBitMap **outBitMap, vlMask **outMask,
                        vlAlphaChannel **outAlpha, int32_t *outWidth, int32_t *outHeight);

// Mirrors bitmap, mask and alpha channel in place: left to right when
// `horizontal` is set, top to bottom otherwise.
int32_t FlipBitMap(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, int32_t width,
                   int32_t height, int32_t horizontal);
