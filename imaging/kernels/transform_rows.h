// Internal parts of the affine transform kernel shared by the scalar rule
// (transform.cpp) and the AVX2 row kernels (transform_simd.cpp).
#pragma once

#include <cstdint>

#include "imaging/kernels/transform.h"

// The inverse mapping and the outline of one job.
struct vlTransformSetup {
    double a, b, c, d, e, f;        // target (X, Y) samples (a X + c Y + e, b X + d Y + f)
    double minx, maxx, miny, maxy;  // bounding box of the mapped source corners
    int32_t firstRow, lastRow;      // rows to walk, inclusive (empty when last < first)
    int32_t firstShift;             // 8: spare byte lowest (formats 11, 12); 0: highest
};

// Bilinear sampling in fixed point: the fractions of the source position
// become weights in 1/256 (rounded, 0 to 256), and each channel of the
// four neighbours is mixed as
//   ((TL (256 - wx) + TR wx) (256 - wy) + (BL (256 - wx) + BR wx) wy + 2^15) >> 16
// in integers, which the scalar rule and the AVX2 rows share exactly. A
// fraction of 0 (identity, quarter turns) gives the neighbour itself.
// A fraction is in [0, 1], or NaN for a position beyond the range of
// doubles, which weighs as 0.
inline int32_t BilinearWeight(double fraction) {
    return static_cast<int32_t>((fraction >= 0 ? fraction : 0.0) * 256 + 0.5);
}

inline int32_t BilinearMix(int32_t wx, int32_t wy, int32_t tl, int32_t tr, int32_t bl,
                           int32_t br) {
    const int32_t top = tl * (256 - wx) + tr * wx, bottom = bl * (256 - wx) + br * wx;
    return (top * (256 - wy) + bottom * wy + 32768) >> 16;
}

// Fills the setup; false when the job draws nothing.
bool PrepareTransform(const vlTransformJob *job, vlTransformSetup *s);

// Columns [*x0, *x1] of target row y whose centres map inside the source;
// false when the row draws nothing.
bool TransformRowSpan(const vlTransformJob *job, const vlTransformSetup &s, int32_t y, int32_t *x0,
                      int32_t *x1);

// Pixels x0..x1 of row y by the scalar rule (pixels, mask and alpha).
void TransformRowScalar(const vlTransformJob *job, const vlTransformSetup &s, int32_t y, int32_t x0,
                        int32_t x1);

// Only the target alpha of pixels x0..x1 of row y by the scalar rule (for
// jobs whose source has an alpha channel; nothing otherwise).
void TransformRowAlpha(const vlTransformJob *job, const vlTransformSetup &s, int32_t y, int32_t x0,
                       int32_t x1);

// A row kernel that handles the row completely, or returns false to leave
// it to TransformRowScalar (it must then not have written anything).
typedef bool (*vlTransformRowFn)(const vlTransformJob *job, const vlTransformSetup &s, int32_t y,
                                 int32_t x0, int32_t x1);

// The AVX2 row kernel when the processor has it and VL_NO_SIMD is not set;
// NULL otherwise. Chosen once.
vlTransformRowFn TransformSimdRow();
