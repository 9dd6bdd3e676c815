// Filter operations: each pixel from a neighbourhood or by a displacement.
// Convolution by kernel letter ('b' Gaussian blur, 'e' emboss, 'g' edge,
// 's' sharpen), oil paint, charcoal, pixelate, water ripple, swirl and the
// reduction to black and white. Results 0, ERR_MEM or ERR_LOCKBMAP; the
// caller's planes are unchanged on failure.
#pragma once

#include <cstdint>

#include "imaging/bitmap.h"

// Filters the bitmap (NULL: only the alpha channel) and the alpha channel
// with the kernel. A radius below 0 (or NaN) becomes 0; radius 0 forces
// sigma to 1. `lock` is NULL or the caller's lock of the same bitmap.
int32_t ConvolveBitMap(int32_t letter, vlBitMap *bitmap, vlAlphaChannel *alpha, int32_t width,
                       int32_t height, double radius, double sigma, const vlBitMapLock *lock);
// The most frequent luminance of a window wins (radius below 0 becomes 0).
int32_t OilPaintBitMap(vlBitMap *bitmap, int32_t width, int32_t height, double radius);
// Grey, edge, blur, normalize, invert and grey again under one lock.
int32_t CharcoalBitMap(vlBitMap *bitmap, vlAlphaChannel *alpha, int32_t width, int32_t height,
                       double radius, double sigma);
// Blocks of block size x block size filled from their top-left pixel, in
// mask and alpha channel too; a block size below 2 does nothing.
int32_t PixelateBitMap(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, int32_t width,
                       int32_t height, int32_t blockSize);
// One still frame of ripples around the centre (fractions of the size).
int32_t WaterRippleBitMap(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, int32_t width,
                          int32_t height, int32_t wavelength, int32_t amplitude, int32_t phase,
                          double centreX, double centreY);
// Twists the image around its centre; the angle is limited to -359..359.
int32_t SwirlBitMap(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, int32_t width,
                    int32_t height, int32_t angle);
// Black and white: by the luminance threshold 128, or with dithering
// through the two-colour quantiser.
int32_t MonochromeBitMap(vlBitMap *bitmap, int32_t width, int32_t height, int32_t dither);
