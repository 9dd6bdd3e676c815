// Image distortion: maps a picture backwards through a perspective (four
// point pairs), an arc, a polar wrap or a radial barrel into new planes,
// sampling the nearest pixel or, in smooth mode, an elliptical weighted
// average that follows the local stretching (bilinear where the ellipse is
// no bigger than a pixel). Points outside the source, or beyond a
// perspective's horizon, give transparent pixels.
//
// Results 0, ERR_WRONGUSAGE (arguments the method cannot use, also
// non-finite ones, an unsolvable perspective or a band of zero height),
// ERR_MEM (also for an output box too large for 32-bit sizes) or
// ERR_LOCKBMAP. The result has exactly one visibility plane: a mask when
// the source has one, else an alpha channel when the source has one, else
// a mask in nearest mode and an alpha channel in smooth mode. Large results
// are drawn in bands of rows on helper threads (the bits do not depend on
// how many).
#pragma once

#include <cstdint>

#include "imaging/bitmap.h"

enum : int32_t {
    DISTORT_PERSPECTIVE = 4,
    DISTORT_ARC = 9,
    DISTORT_POLAR = 10,
    DISTORT_BARREL = 12
};

struct vlDistortSampler {
    int32_t width;
    int32_t height;
    int32_t xOffset;  // destination coordinates of pixel (0, 0)
    int32_t yOffset;
    uint32_t *pixels;
    int32_t pixelsPerRow;
};

struct vlDistortJob {
    int32_t method;
    int32_t argCount;
    const double *args;
    vlDistortSampler *source;
    vlDistortSampler *target;
    double *coefficients;  // made by the coefficient step, freed by the pixel step
    int32_t outWidth;
    int32_t outHeight;
    int32_t outXOffset;
    int32_t outYOffset;
    int32_t smooth;
    int32_t error;
    const uint8_t *srcMask;
    uint8_t *dstMask;
    const uint8_t *srcAlpha;
    uint8_t *dstAlpha;
    int32_t srcMaskBytesPerRow;
    int32_t dstMaskBytesPerRow;
    int32_t srcAlphaBytesPerRow;
    int32_t dstAlphaBytesPerRow;
    int32_t bytesPerPixel;
    int32_t pixelFormat;
};

// The coefficient step: fills coefficients, output size and offset, or
// sets job->error (nothing left allocated then).
void DistortCoefficients(vlDistortJob *job);
// The pixel step: fills the target planes and frees the coefficients.
// Large results are drawn in bands of rows on helper threads, and nearest
// perspectives four pixels at a time with AVX2 (VL_NO_SIMD=1 keeps the
// scalar walk); DistortPixelsReference is the scalar walk on one thread,
// and both give the same bits.
void DistortPixels(vlDistortJob *job);
void DistortPixelsReference(vlDistortJob *job);

int32_t DistortBitMap(const vlBitMap *src, const vlMask *srcMask, const vlAlphaChannel *srcAlpha,
                      int32_t width, int32_t height, int32_t method, int32_t argCount,
                      const double *args, int32_t smooth, vlBitMap **outBitMap, vlMask **outMask,
                      vlAlphaChannel **outAlpha, int32_t *outWidth, int32_t *outHeight);
