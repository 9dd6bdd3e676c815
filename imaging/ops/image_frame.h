// What every image operation shares, and four small operations that the
// others and many callers use.
//
// Image operations are plain functions over the three planes of a picture
// (a vlBitMap, an optional vlMask and an optional vlAlphaChannel) and the
// width and height to work on, which the caller takes from its own record
// (the planes are at least that large; no operation checks its rectangle).
// Each locks every bitmap it reads or writes, runs its kernel only at 4
// bytes per pixel and unlocks again, also on failure. Results are 0,
// ERR_MEM (an allocation failed) or ERR_LOCKBMAP (a bitmap could not be
// locked); a failing operation leaves the caller's planes unchanged and
// frees what it made. Records that an operation hands out belong to the
// caller. Kernels read each pixel as 0xRRGGBB through the bitmap's pixel
// format and write it back in that format with the spare byte 0. Real
// numbers become channel values by clamping to 0..255 and truncating
// (NaN gives 0), and every real-to-integer conversion saturates.
//
// All image operations run on the main thread.
#pragma once

#include <cstdint>

#include "imaging/bitmap.h"

// With `spareOnly` 0 clears all pixels per row x height words of the
// bitmap; otherwise only the spare pixels at the end of each row. Nothing
// happens when the lock fails.
void ClearBitMap(vlBitMap *bitmap, int32_t spareOnly);

// Copies the rectangle at (x, y) of each given plane into new records of
// width x height (a hardware bitmap is tried first when `hardware` is set;
// on this platform that is an ordinary one). Each out argument that is not
// NULL receives its copy, or NULL for a plane not given. 0 or ERR_MEM.
int32_t CopyBitMapRegion(const vlBitMap *src, const vlMask *srcMask,
                         const vlAlphaChannel *srcAlpha, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t hardware, vlBitMap **outBitMap,
                         vlMask **outMask, vlAlphaChannel **outAlpha);

// A new width x height mask, clear where the pixel has the colour 0xRRGGBB
// (the spare byte never compares) and set elsewhere; NULL when the lock or
// the allocation fails.
vlMask *MakeMaskFromColor(const vlBitMap *bitmap, int32_t width, int32_t height, uint32_t colour);

// A new alpha channel, larger than the region by trunc(radius) on every
// side (a negative radius counts as 0), holding the blurred silhouette of the region at (x, y): the level
// wherever the source alpha byte is not 0, else where the mask bit is set,
// else over the whole region. With `harden` every non-zero byte then
// becomes 255, and with `secondBlur` and an alpha source it is blurred once
// more with half the radius. NULL when out of memory (also when the
// enlarged size does not fit 32 bits).
vlAlphaChannel *MakeShadowAlpha(const vlAlphaChannel *srcAlpha, const vlMask *srcMask, int32_t x,
                                int32_t y, int32_t width, int32_t height, double radius,
                                double sigma, int32_t level, int32_t harden, int32_t secondBlur);
