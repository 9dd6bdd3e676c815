// Gradient rendering: fills a rectangle of 32-bit pixels with a linear,
// radial or conical gradient (two colours or up to 64 stops). The renderer
// writes every pixel of the rectangle, opaque, and never reads the target.
// It keeps no state: thread-safe on distinct targets. Radial, conical and
// multi-stop gradients of 256K pixels or more are drawn in bands of rows on
// helper threads (VL_SCALE_THREADS, as for the scaler), with the same
// result.
#pragma once

#include <cstdint>

#include "imaging/gradient_record.h"

// Filled on the caller's stack after locking the bitmap.
struct vlGradientJob {
    uint32_t *pixels;       // first pixel of the locked bitmap
    int32_t bytesPerPixel;  // nothing is drawn unless 4
    int32_t pixelFormat;    // 10 to 13 (others are written like 10)
    int32_t x;              // top-left corner of the rectangle in the bitmap
    int32_t y;
    int32_t width;  // size of the rectangle
    int32_t height;
    int32_t pixelsPerRow;        // row length of the bitmap
    const vlGradient *gradient;  // read only
};

// Fills the rectangle. Types other than RADIAL and CONICAL draw as LINEAR;
// a stop count outside 0..64 is limited to it. Stops are used in the order
// stored and are meant to ascend by position.
void RenderGradient(const vlGradientJob *job);

// The same on the calling thread only; RenderGradient gives the same bits.
void RenderGradientReference(const vlGradientJob *job);
