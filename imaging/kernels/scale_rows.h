// Row kernels of the pixel scaler, shared by the scalar rule (scale.cpp) and
// the SIMD versions (scale_simd.cpp). Internal to the scaler.
//
// SmoothRowScalar is the bilinear rule itself, one target row at a time;
// the horizontal and vertical passes below give the same bits faster.
#pragma once

#include <cstdint>

// Nearest: dst[j] = src[(j * step) >> 16] for j < width.
typedef void (*vlNearestRowFn)(const uint32_t *src, uint32_t *dst, int32_t width, int64_t step);

// Bilinear over two source rows: for target column j the source column x
// is colSteps[0] + ... + colSteps[j] and its fraction colFractions[j]; v is
// the row fraction. The three colour bytes are interpolated where the
// format keeps them (firstShift 8: spare byte lowest, 0: spare byte
// highest); the spare byte of the result is 0. singleColumn: the source is
// one pixel wide and its right neighbour is the pixel itself.
void SmoothRowScalar(const uint32_t *top, const uint32_t *bottom, uint32_t *dst,
                     const int32_t *colSteps, const int32_t *colFractions, int32_t width, int32_t v,
                     bool singleColumn, int32_t firstShift);

// The bilinear rule in two passes, which give the same bits: the
// horizontal pass turns source row y into one word per target column
// holding top = TL + (((TR - TL) * u) >> 16) in each byte (all four bytes);
// the vertical pass mixes two such rows, value = top + (((bottom - top) *
// v) >> 16) per byte, and keeps the bytes of colourMask. A horizontal row
// serves every target row that reads its source row.
//
// Horizontal over `count` target columns: cols[j] is the source column of
// target column j and weights[4 j] .. weights[4 j + 3] its fraction u, once
// per byte of the word. The source row holds srcWidth pixels and nothing
// beyond them is read (one pixel: its right neighbour is the pixel itself).
typedef void (*vlHorizontalFn)(const uint32_t *srcRow, uint32_t *out, const int32_t *cols,
                               const uint16_t *weights, int32_t count, int32_t srcWidth);
typedef void (*vlVerticalFn)(const uint32_t *upper, const uint32_t *lower, uint32_t *dst,
                             int32_t count, int32_t v, uint32_t colourMask);

struct vlScaleRowKernels {
    vlNearestRowFn nearest;
    vlHorizontalFn horizontal;
    vlVerticalFn vertical;
};

void NearestRowScalar(const uint32_t *src, uint32_t *dst, int32_t width, int64_t step);

void HorizontalScalar(const uint32_t *srcRow, uint32_t *out, const int32_t *cols,
                      const uint16_t *weights, int32_t count, int32_t srcWidth);
void VerticalScalar(const uint32_t *upper, const uint32_t *lower, uint32_t *dst, int32_t count,
                    int32_t v, uint32_t colourMask);

// The fastest row kernels this processor runs (AVX2 when present), or the
// scalar ones when VL_NO_SIMD is set to anything but "" or "0". Chosen once.
const vlScaleRowKernels &ScaleRowKernels();
// True when ScaleRowKernels() are not the scalar ones.
bool ScaleUsesSimd();
