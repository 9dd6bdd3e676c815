// The affine transform kernel: maps a rectangle of 32-bit pixels, with its
// one-bit mask or its 8-bit alpha channel, through a 2 x 3 matrix into a
// target, by inverse mapping of every target pixel inside the transformed
// outline, sampling by nearest neighbour or bilinearly.
//
// TransformPixels keeps no state: several threads may transform at once
// into distinct targets. Large jobs are split into bands of rows run on
// helper threads (VL_SCALE_THREADS, as for the scaler) and use AVX2 rows
// where the processor has them (VL_NO_SIMD=1 keeps the scalar rule); the
// result is always the bits of TransformPixelsReference.
#pragma once

#include <cstdint>

struct vlTransformJob {
    const uint32_t *srcPixels;  // first pixel of the source rectangle (NULL: no pixels)
    uint32_t *dstPixels;        // first pixel of the target
    const uint8_t *srcMask;     // one-bit source mask, rows of the rectangle (NULL: none)
    uint8_t *dstMask;           // one-bit target mask; needed when the source has no alpha
    const uint8_t *srcAlpha;    // 8-bit source alpha (NULL: none)
    uint8_t *dstAlpha;          // 8-bit target alpha
    int32_t srcX;               // bit offset of the rectangle in the source mask rows
    int32_t srcY;               // row of the rectangle (not used here)
    int32_t srcWidth;           // W
    int32_t srcHeight;          // H
    int32_t srcPixelsPerRow;
    int32_t dstWidth;
    int32_t dstHeight;
    int32_t dstPixelsPerRow;
    int32_t srcMaskBytesPerRow;
    int32_t dstMaskBytesPerRow;
    int32_t srcAlphaBytesPerRow;
    int32_t dstAlphaBytesPerRow;
    const double *matrix;   // m0..m5: target = (m0 x + m2 y + m4, m1 x + m3 y + m5)
    int32_t smooth;         // non-zero: bilinear
    int32_t pixelFormat;    // 10 to 13
    int32_t bytesPerPixel;  // 4
};

// Fills the target pixels (and the target mask or alpha) inside the
// transformed outline. Target pixel (X, Y) samples the source at the
// inverse image of its centre (X + 0.5, Y + 0.5): nearest takes the source
// pixel holding that point, bilinear the four whose centres surround it
// (weighed in 1/256; at the edges the edge pixels stand in for the missing
// ones). The source positions are fixed point with 32 fraction bits, stepped
// along each row, so turns by multiples of 90 degrees and the identity move
// pixels exactly. Only pixels whose centre maps inside the source are
// drawn. A row whose centre maps
// outside the source draws nothing. A singular matrix (m0 * m3 - m2 * m1 == 0, or not finite) draws
// nothing, as do sizes below 1 and bytes per pixel other than 4. Pixels whose four bilinear
// neighbours are all masked out get no colour and a cleared target mask bit.
void TransformPixels(const vlTransformJob *job);

// The single-threaded scalar rule; TransformPixels gives the same bits.
void TransformPixelsReference(const vlTransformJob *job);
