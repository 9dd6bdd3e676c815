// Planar YCbCr 4:2:0 to RGB pixels of any vlPixelFormat, with the ITU-R
// BT.601 studio-range equations in integer arithmetic: at the same size,
// or scaled to another size by nearest neighbour.
//
// ConvertYuv and ConvertYuvScaled write the 32-bit formats eight pixels at
// a time with AVX2, and ConvertYuv splits large frames into bands of rows
// on helper threads (VL_SCALE_THREADS, as for the scaler); the ...Reference
// twins are the plain scalar rule on one thread and both give the same
// bits (VL_NO_SIMD=1 keeps the scalar rule). They keep no state and may
// run on any thread.
#pragma once

#include <cstdint>

struct vlYuvJob {
    const uint8_t *const *planes;  // Y, Cb, Cr
    const int32_t *pitches;        // bytes per row of the three planes
    void *output;                  // first pixel of the target
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t dstWidth;
    int32_t dstHeight;
    int32_t outputRowLength;       // in pixels
    int32_t pixelFormat;           // 0 to 13
    int32_t bytesPerPixel;         // 2, 3 or 4: selects ConvertYuv's output family
};

// The colour of one luma and chroma triple as 0xRRGGBB.
uint32_t YuvToRgb(int32_t y, int32_t u, int32_t v);

// srcWidth x srcHeight pixels; the family of formats comes from the bytes
// per pixel (4: 10-13, 3: 8-9, 2: 0-7); any other pairing writes nothing.
void ConvertYuv(const vlYuvJob *job);
void ConvertYuvReference(const vlYuvJob *job);
// dstWidth x dstHeight pixels, nearest neighbour; the pixel format alone
// selects the layout. Sizes below 1 do nothing.
void ConvertYuvScaled(const vlYuvJob *job);
void ConvertYuvScaledReference(const vlYuvJob *job);
// True when the AVX2 rows are used in this run.
bool YuvUsesSimd();
