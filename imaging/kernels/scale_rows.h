// Row kernels of the pixel scaler, shared by the scalar rule (scale.cpp) and
// the SIMD versions (scale_simd.cpp). Internal to the scaler.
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
typedef void (*vlSmoothRowFn)(const uint32_t *top, const uint32_t *bottom, uint32_t *dst,
                              const int32_t *colSteps, const int32_t *colFractions,
                              int32_t width, int32_t v, bool singleColumn, int32_t firstShift);

struct vlScaleRowKernels {
    vlNearestRowFn nearest;
    vlSmoothRowFn smooth;
};

void NearestRowScalar(const uint32_t *src, uint32_t *dst, int32_t width, int64_t step);
void SmoothRowScalar(const uint32_t *top, const uint32_t *bottom, uint32_t *dst,
                     const int32_t *colSteps, const int32_t *colFractions, int32_t width,
                     int32_t v, bool singleColumn, int32_t firstShift);

// The fastest row kernels this processor runs (AVX2 when present), or the
// scalar ones when VL_NO_SIMD is set to anything but "" or "0". Chosen once.
const vlScaleRowKernels &ScaleRowKernels();
// True when ScaleRowKernels() are not the scalar ones.
bool ScaleUsesSimd();
