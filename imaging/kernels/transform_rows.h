// Internal parts of the affine transform kernel shared by the scalar rule
// (transform.cpp) and the AVX2 row kernels (transform_simd.cpp).
#pragma once

#include <cmath>
#include <cstdint>

#include "imaging/kernels/transform.h"

// The inverse mapping and the outline of one job.
struct vlTransformSetup {
    double a, b, c, d, e, f;        // target (X, Y) samples (a X + c Y + e, b X + d Y + f)
    double minx, maxx, miny, maxy;  // bounding box of the mapped source corners
    int32_t firstRow, lastRow;      // rows to walk, inclusive (empty when last < first)
    int32_t firstShift;             // 8: spare byte lowest (formats 11, 12); 0: highest
    uint64_t stepX, stepY;          // a and b as fixed-point positions (see FixedPosition)
    // NULL, or the source pixels with the alpha plane in their spare byte,
    // srcWidth per row: one plane to read for the rows that take it (the
    // same values as the two planes, so the same bits).
    const uint32_t *withAlpha;
};

// Source positions along a target row are fixed point: 32 fraction bits in
// a 64-bit word whose arithmetic wraps (unsigned), so the position of
// column X is the row start plus (X - start) steps, exactly, however a
// path walks the row (one column at a time or eight lanes at once). The
// integer part is the neighbour at or left of the position (floor), the
// fraction gives the weight. A value beyond +-(2^31 - 1), or NaN (the
// low end), is limited first: such positions lie outside every source
// and clamp like its edge pixels.
inline uint64_t FixedPosition(double v) {
    constexpr double kLimit = 2147483647.0;
    if (!(v >= -kLimit)) v = -kLimit;
    if (v > kLimit) v = kLimit;
    return static_cast<uint64_t>(static_cast<int64_t>(std::floor(v * 4294967296.0 + 0.5)));
}

// floor of a fixed-point position (wrapping into 32 bits).
inline int32_t FixedFloor(uint64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p >> 32)); }

// Source positions of one target row: the centre of column x0 (less half
// a pixel for bilinear sampling, whose neighbours have their centres on
// both sides) maps to (px, py); each further column adds the setup's steps.
struct vlRowWalk {
    int32_t x0;
    uint64_t px, py;
};

inline vlRowWalk StartRow(const vlTransformJob *job, const vlTransformSetup &s, int32_t y,
                          int32_t x0) {
    const double yc = y + 0.5, xc = x0 + 0.5;
    const double half = job->smooth ? 0.5 : 0.0;
    return {x0, FixedPosition(s.a * xc + s.c * yc + s.e - half),
            FixedPosition(s.b * xc + s.d * yc + s.f - half)};
}

// Bilinear sampling in fixed point: the fraction of the source position
// becomes a weight in 1/256 (rounded, 0 to 256), and each channel of the
// four neighbours is mixed as
//   ((TL (256 - wx) + TR wx) (256 - wy) + (BL (256 - wx) + BR wx) wy + 2^15) >> 16
// in integers, which the scalar rule and the AVX2 rows share exactly. A
// fraction of 0 (identity, quarter turns) gives the neighbour itself.
inline int32_t FixedWeight(uint64_t p) {
    return static_cast<int32_t>(((static_cast<uint32_t>(p) >> 23) + 1) >> 1);
}

inline int32_t BilinearMix(int32_t wx, int32_t wy, int32_t tl, int32_t tr, int32_t bl,
                           int32_t br) {
    const int32_t top = tl * (256 - wx) + tr * wx, bottom = bl * (256 - wx) + br * wx;
    return (top * (256 - wy) + bottom * wy + 32768) >> 16;
}

// The neighbours t and t + 1 of a source position, each limited to
// 0 .. n - 1 (the second without overflow for any t).
inline void NeighbourIndices(int32_t t, int32_t n, int32_t *i0, int32_t *i1) {
    *i0 = t < 0 ? 0 : (t > n - 1 ? n - 1 : t);
    const int32_t up = (t < n - 2 ? t : n - 2) + 1;
    *i1 = up < 0 ? 0 : up;
}

// floor of the position limited to 0 .. n - 1 (nearest sampling).
inline int32_t NearestIndex(uint64_t p, int32_t n) {
    const int32_t t = FixedFloor(p);
    return t < 0 ? 0 : (t > n - 1 ? n - 1 : t);
}

// Fills the setup; false when the job draws nothing.
bool PrepareTransform(const vlTransformJob *job, vlTransformSetup *s);

// Columns [*x0, *x1] of target row y whose centres map inside the source;
// false when the row draws nothing.
bool TransformRowSpan(const vlTransformJob *job, const vlTransformSetup &s, int32_t y, int32_t *x0,
                      int32_t *x1);

// Pixels from..to of row y (a row walked from w.x0) by the scalar rule
// (pixels, mask and alpha).
void TransformRowScalar(const vlTransformJob *job, const vlTransformSetup &s, int32_t y,
                        const vlRowWalk &w, int32_t from, int32_t to);

// Only the target alpha of pixels from..to of row y by the scalar rule (for
// jobs whose source has an alpha channel; nothing otherwise).
void TransformRowAlpha(const vlTransformJob *job, const vlTransformSetup &s, int32_t y,
                       const vlRowWalk &w, int32_t from, int32_t to);

// A row kernel that handles pixels x0..x1 of the row completely, or returns
// false to leave it to TransformRowScalar (it must then not have written
// anything).
typedef bool (*vlTransformRowFn)(const vlTransformJob *job, const vlTransformSetup &s, int32_t y,
                                 int32_t x0, int32_t x1);

// Rows [first, last) of the source (pixels and alpha plane) into the merged
// plane of vlTransformSetup::withAlpha. Only where TransformSimdRow gives
// a kernel (the processor has AVX2).
void MergeAlphaRowsAvx2(const vlTransformJob *job, const vlTransformSetup &s, uint32_t *merged, int32_t first,
                        int32_t last);

// The AVX2 row kernel when the processor has it and VL_NO_SIMD is not set;
// NULL otherwise. Chosen once.
vlTransformRowFn TransformSimdRow();
