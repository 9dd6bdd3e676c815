// The pixel scaler: resizes a rectangle of 32-bit pixels with its one-bit
// mask or its 8-bit alpha channel into a target of another size, by nearest
// neighbour or bilinear ("smooth"). It allocates nothing: the caller owns
// the target planes and the four coordinate tables of the smooth path.
//
// ScalePixels keeps no state of its own: several threads may scale at once
// as long as each passes its own target planes and tables. Targets of 256K
// pixels or more are split into bands of rows run on helper threads (at
// most 4, or the number that the environment variable VL_SCALE_THREADS
// gives; 1 runs everything on the calling thread), and the bilinear path
// uses AVX2 where the processor has it (VL_NO_SIMD=1 keeps the scalar
// kernels). Every variant gives exactly the bits of ScalePixelsReference.
#pragma once

#include <cstdint>

// Filled by the caller (zero-initialised first).
struct vlScaleJob {
    const uint32_t *srcPixels;  // first pixel of the source rectangle; NULL: mask only
    uint32_t *dstPixels;        // first pixel of the target
    const uint8_t *srcMask;     // one-bit source mask at the rectangle's first row (NULL: none)
    uint8_t *dstMask;           // one-bit target mask, row 0
    const uint8_t *srcAlpha;    // 8-bit source alpha at the rectangle's first pixel (NULL: none)
    uint8_t *dstAlpha;          // 8-bit target alpha, row 0
    int32_t srcX;               // column of the rectangle: bit offset into the source mask rows
    int32_t srcY;               // row of the rectangle (informational)
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t dstWidth;
    int32_t dstHeight;
    int32_t srcPixelsPerRow;
    int32_t dstPixelsPerRow;
    int32_t srcMaskBytesPerRow;
    int32_t dstMaskBytesPerRow;
    int32_t srcAlphaBytesPerRow;
    int32_t dstAlphaBytesPerRow;
    int32_t smooth;         // non-zero: bilinear; 0: nearest neighbour
    int32_t pixelFormat;    // 10 to 13, of source and target
    int32_t bytesPerPixel;  // 4
    int32_t *colFractions;  // dstWidth + 1 entries (smooth only)
    int32_t *rowFractions;  // dstHeight + 1 entries (smooth only)
    int32_t *colSteps;      // dstWidth + 1 entries (smooth only)
    int32_t *rowSteps;      // dstHeight + 1 entries (smooth only)
};

// Scales the job's planes. Without source pixels only the mask is scaled
// (ScaleMaskPixels). Nearest: pixel words are copied unchanged. Smooth:
// red, green and blue are interpolated in 16.16 fixed point and the spare
// byte of each written pixel is 0. Source and target must not overlap.
// Nothing is done for sizes below 1, bytes per pixel other than 4, or a
// smooth job without its tables. A source one pixel wide or high is never
// read beyond its one column or row.
void ScalePixels(const vlScaleJob *job);

// Nearest-neighbour scaling of the job's mask alone, with the ratios
// source size / target size. Bits beyond the target width are left alone;
// source positions beyond the rectangle take its last column or row.
// Ratios that are not positive and finite (or above 2^24) do nothing.
void ScaleMaskPixels(const vlScaleJob *job, float xRatio, float yRatio);

// The single-threaded scalar rule; ScalePixels gives the same bits.
void ScalePixelsReference(const vlScaleJob *job);

// The shutdown's release of the coordinate tables that ScaleBitMap shares
// between calls (imaging/ops/geometry.cpp). A job's tables belong to its
// caller; the kernel itself keeps none.
void FreeScaleTables();
