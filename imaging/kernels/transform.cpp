// The affine transform kernel. TransformPixelsReference is the plain rule
// on one thread; TransformPixels walks the same rows with the AVX2 row
// kernel where it applies, on bands of rows for large targets.
//
// Every target pixel samples the source at the inverse image of its centre
// (X + 0.5, Y + 0.5): nearest takes the source pixel that holds that
// point, bilinear weighs the four source pixels whose centres surround it
// (weights in 1/256 and integer mixing, BilinearMix in transform_rows.h).
// So a rotation by a multiple of 90 degrees moves every pixel exactly, and
// the identity copies. Rows whose centre maps outside the source draw
// nothing. The outline is cut in double precision; the source positions of
// the pixels are fixed point, stepped along each row (FixedPosition in
// transform_rows.h), and are limited before they become indices, so
// coordinates far outside the source (or NaN) clamp like the edge pixels
// instead of overflowing.
#include "imaging/kernels/transform.h"

#include <climits>
#include <cmath>
#include <memory>
#include <new>

#include "imaging/kernels/mask_bits.h"
#include "imaging/kernels/row_bands.h"
#include "imaging/kernels/transform_rows.h"
#include "imaging/kernels/trunc_to_int.h"

namespace {

constexpr double kEps = 1e-10;

inline int32_t Channel(int32_t wx, int32_t wy, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br,
                       int32_t shift) {
    return BilinearMix(wx, wy, (tl >> shift) & 0xFF, (tr >> shift) & 0xFF, (bl >> shift) & 0xFF,
                       (br >> shift) & 0xFF);
}

inline uint8_t SmoothAlpha(const vlTransformJob *job, int32_t wx, int32_t wy, int32_t xa,
                           int32_t xb, int32_t ya, int32_t yb) {
    const uint8_t *r0 = job->srcAlpha + static_cast<int64_t>(ya) * job->srcAlphaBytesPerRow;
    const uint8_t *r1 = job->srcAlpha + static_cast<int64_t>(yb) * job->srcAlphaBytesPerRow;
    return static_cast<uint8_t>(BilinearMix(wx, wy, r0[xa], r0[xb], r1[xa], r1[xb]));
}

// Cuts [lo, hi] to the columns X whose centre maps into 0 <= s < size
// along one source axis, s = k * (X + 0.5) + s0. False when no column does.
inline bool CutSpan(double k, double s0, double size, double *lo, double *hi) {
    if (k > kEps) {
        *lo = std::fmax(*lo, std::ceil(-s0 / k + kEps - 0.5));
        *hi = std::fmin(*hi, std::ceil((size - s0) / k - kEps - 0.5) - 1);
    } else if (k < -kEps) {
        *lo = std::fmax(*lo, std::ceil((size - s0) / k + kEps - 0.5));
        *hi = std::fmin(*hi, std::floor(-s0 / k + kEps - 0.5));
    } else if (!(s0 >= 0 && s0 < size)) {
        return false;  // the whole row lies outside the source along this axis
    }
    return true;
}

void TransformRows(const vlTransformJob *job, const vlTransformSetup &s, int32_t first,
                   int32_t last, vlTransformRowFn simd) {
    for (int32_t y = first; y < last; y++) {
        int32_t x0, x1;
        if (!TransformRowSpan(job, s, y, &x0, &x1)) continue;
        if (simd != nullptr && simd(job, s, y, x0, x1)) continue;
        TransformRowScalar(job, s, y, StartRow(job, s, y, x0), x0, x1);
    }
}

// Rows per chunk when the rows are dealt out to bands: enough that two
// bands rarely write the same cache line of a mask or alpha row.
constexpr int32_t kChunkRows = 32;

// A smooth job whose source has an alpha channel is read faster from one
// plane that carries the alpha in the pixels' spare byte: worth the copy
// when the target takes at least an eighth of the source's pixels, and
// made for sources of up to 4M pixels (16 MB) only.
constexpr int64_t kMergeMaxPixels = 4 << 20;

bool MergeWorthwhile(const vlTransformJob *job) {
    if (job->srcPixels == nullptr || job->srcAlpha == nullptr || job->dstAlpha == nullptr || !job->smooth)
        return false;
    const int64_t source = static_cast<int64_t>(job->srcWidth) * job->srcHeight;
    if (source > kMergeMaxPixels) return false;
    const double *m = job->matrix;
    const double covered = std::fmin(std::fabs(m[0] * m[3] - m[2] * m[1]) * static_cast<double>(source),
                                     static_cast<double>(job->dstWidth) * job->dstHeight);
    return covered * 8 >= static_cast<double>(source);
}

}  // namespace

bool PrepareTransform(const vlTransformJob *job, vlTransformSetup *s) {
    if (job == nullptr || job->matrix == nullptr) return false;
    if (job->srcWidth < 1 || job->srcHeight < 1 || job->dstWidth < 1 || job->dstHeight < 1)
        return false;
    if (job->srcPixels != nullptr && (job->bytesPerPixel != 4 || job->dstPixels == nullptr))
        return false;
    const double *m = job->matrix;
    const double W = job->srcWidth, H = job->srcHeight;

    const double cx[4] = {0, W, W, 0}, cy[4] = {0, 0, H, H};
    s->minx = s->maxx = m[0] * cx[0] + m[2] * cy[0] + m[4];
    s->miny = s->maxy = m[1] * cx[0] + m[3] * cy[0] + m[5];
    for (int k = 1; k < 4; k++) {
        const double X = m[0] * cx[k] + m[2] * cy[k] + m[4];
        const double Y = m[1] * cx[k] + m[3] * cy[k] + m[5];
        s->minx = std::fmin(s->minx, X);
        s->maxx = std::fmax(s->maxx, X);
        s->miny = std::fmin(s->miny, Y);
        s->maxy = std::fmax(s->maxy, Y);
    }

    const double det = m[0] * m[3] - m[2] * m[1];
    if (det == 0 || !std::isfinite(det)) return false;
    const double i = 1 / det;
    s->a = m[3] * i;
    s->b = -m[1] * i;
    s->c = -m[2] * i;
    s->d = m[0] * i;
    s->e = -(s->a * m[4]) - s->c * m[5];
    s->f = -(m[4] * s->b) - m[5] * s->d;
    const double all[10] = {s->a, s->b, s->c, s->d, s->e, s->f, s->minx, s->maxx, s->miny, s->maxy};
    for (double v : all)
        if (!std::isfinite(v)) return false;

    s->firstRow = s->miny >= 0 ? TruncToInt(std::ceil(s->miny - 0.5)) : 0;
    int32_t lastRow = TruncToInt(std::floor(std::fmin(s->maxy, job->dstHeight - 1.0) + 0.5));
    s->lastRow = lastRow > job->dstHeight - 1 ? job->dstHeight - 1 : lastRow;
    s->firstShift = (job->pixelFormat == 11 || job->pixelFormat == 12) ? 8 : 0;
    s->withAlpha = nullptr;
    s->stepX = FixedPosition(s->a);
    s->stepY = FixedPosition(s->b);
    return s->lastRow >= s->firstRow;
}

bool TransformRowSpan(const vlTransformJob *job, const vlTransformSetup &s, int32_t y, int32_t *x0,
                      int32_t *x1) {
    const double yc = y + 0.5;
    double lo = s.minx, hi = s.maxx;
    if (!CutSpan(s.a, s.c * yc + s.e, job->srcWidth, &lo, &hi)) return false;
    if (!CutSpan(s.b, s.d * yc + s.f, job->srcHeight, &lo, &hi)) return false;
    if (lo > hi) return false;
    const int32_t first = lo < 0 ? 0 : TruncToInt(std::ceil(lo - 0.5));
    int32_t last = TruncToInt(std::floor(std::fmin(hi, job->dstWidth - 1.0) + 0.5));
    if (last > job->dstWidth - 1) last = job->dstWidth - 1;
    if (last < first) return false;
    *x0 = first;
    *x1 = last;
    return true;
}

void TransformRowScalar(const vlTransformJob *job, const vlTransformSetup &s, int32_t y,
                        const vlRowWalk &w, int32_t from, int32_t to) {
    const int32_t W = job->srcWidth, H = job->srcHeight;
    const bool withAlpha = job->srcAlpha != nullptr;
    const bool withMask = !withAlpha && job->srcMask != nullptr;
    const uint32_t *src = job->srcPixels;
    uint32_t *dst = job->dstPixels == nullptr
                        ? nullptr
                        : job->dstPixels + static_cast<int64_t>(y) * job->dstPixelsPerRow;
    uint8_t *dstMask = job->dstMask == nullptr
                           ? nullptr
                           : job->dstMask + static_cast<int64_t>(y) * job->dstMaskBytesPerRow;
    uint8_t *dstAlpha = job->dstAlpha == nullptr
                            ? nullptr
                            : job->dstAlpha + static_cast<int64_t>(y) * job->dstAlphaBytesPerRow;
    const int32_t shift = s.firstShift;
    const uint64_t steps = static_cast<uint64_t>(static_cast<int64_t>(from) - w.x0);
    uint64_t px = w.px + steps * s.stepX, py = w.py + steps * s.stepY;

    for (int32_t X = from; X <= to; X++, px += s.stepX, py += s.stepY) {
        if (!job->smooth) {
            const int32_t ix = NearestIndex(px, W), iy = NearestIndex(py, H);
            if (src != nullptr) dst[X] = src[static_cast<int64_t>(iy) * job->srcPixelsPerRow + ix];
            if (withAlpha) {
                if (dstAlpha != nullptr)
                    dstAlpha[X] =
                        job->srcAlpha[static_cast<int64_t>(iy) * job->srcAlphaBytesPerRow + ix];
            } else if (dstMask != nullptr) {
                const bool on = !withMask || MaskBit(job->srcMask + static_cast<int64_t>(iy) *
                                                                        job->srcMaskBytesPerRow,
                                                     static_cast<int64_t>(job->srcX) + ix);
                SetMaskBit(dstMask, X, on);
            }
            continue;
        }

        int32_t xa, xb, ya, yb;
        NeighbourIndices(FixedFloor(px), W, &xa, &xb);
        NeighbourIndices(FixedFloor(py), H, &ya, &yb);
        const int32_t cols[4] = {xa, xb, xa, xb};
        const int32_t rows[4] = {ya, ya, yb, yb};
        bool opaque[4] = {true, true, true, true};
        bool any = true;
        if (withMask) {
            any = false;
            for (int k = 0; k < 4; k++) {
                opaque[k] =
                    MaskBit(job->srcMask + static_cast<int64_t>(rows[k]) * job->srcMaskBytesPerRow,
                            static_cast<int64_t>(job->srcX) + cols[k]);
                any = any || opaque[k];
            }
        }
        if (!any) {
            if (dstMask != nullptr) SetMaskBit(dstMask, X, false);
            continue;
        }
        const int32_t wx = FixedWeight(px), wy = FixedWeight(py);
        if (src != nullptr) {
            uint32_t p[4];
            for (int k = 0; k < 4; k++)
                p[k] = src[static_cast<int64_t>(rows[k]) * job->srcPixelsPerRow + cols[k]];
            if (withMask) {
                int firstOpaque = 0;
                while (!opaque[firstOpaque]) firstOpaque++;
                for (int k = 0; k < 4; k++)
                    if (!opaque[k]) p[k] = p[firstOpaque];
            }
            uint32_t out = 0;
            for (int k = 0; k < 3; k++) {
                const int32_t sh = shift + 8 * k;
                out |= static_cast<uint32_t>(Channel(wx, wy, p[0], p[1], p[2], p[3], sh)) << sh;
            }
            dst[X] = out;
        }
        if (withAlpha) {
            if (dstAlpha != nullptr) dstAlpha[X] = SmoothAlpha(job, wx, wy, xa, xb, ya, yb);
        } else if (dstMask != nullptr) {
            SetMaskBit(dstMask, X, !withMask || opaque[0]);
        }
    }
}

void TransformRowAlpha(const vlTransformJob *job, const vlTransformSetup &s, int32_t y,
                       const vlRowWalk &w, int32_t from, int32_t to) {
    if (job->srcAlpha == nullptr || job->dstAlpha == nullptr) return;
    const int32_t W = job->srcWidth, H = job->srcHeight;
    uint8_t *dstAlpha = job->dstAlpha + static_cast<int64_t>(y) * job->dstAlphaBytesPerRow;
    const uint64_t steps = static_cast<uint64_t>(static_cast<int64_t>(from) - w.x0);
    uint64_t px = w.px + steps * s.stepX, py = w.py + steps * s.stepY;
    for (int32_t X = from; X <= to; X++, px += s.stepX, py += s.stepY) {
        if (!job->smooth) {
            const int32_t ix = NearestIndex(px, W), iy = NearestIndex(py, H);
            dstAlpha[X] = job->srcAlpha[static_cast<int64_t>(iy) * job->srcAlphaBytesPerRow + ix];
            continue;
        }
        int32_t xa, xb, ya, yb;
        NeighbourIndices(FixedFloor(px), W, &xa, &xb);
        NeighbourIndices(FixedFloor(py), H, &ya, &yb);
        dstAlpha[X] = SmoothAlpha(job, FixedWeight(px), FixedWeight(py), xa, xb, ya, yb);
    }
}

void TransformPixelsReference(const vlTransformJob *job) {
    vlTransformSetup s;
    if (!PrepareTransform(job, &s)) return;
    TransformRows(job, s, s.firstRow, s.lastRow + 1, nullptr);
}

void TransformPixels(const vlTransformJob *job) {
    vlTransformSetup s;
    if (!PrepareTransform(job, &s)) return;
    const vlTransformRowFn simd = TransformSimdRow();
    const int32_t rows = s.lastRow - s.firstRow + 1;
    const int32_t bands = BandCount(static_cast<int64_t>(job->dstWidth) * rows, rows);
    std::unique_ptr<uint32_t[]> merged;
    if (simd != nullptr && MergeWorthwhile(job)) {
        merged.reset(new (std::nothrow) uint32_t[static_cast<size_t>(job->srcWidth) * job->srcHeight]);
        if (merged) {
            uint32_t *plane = merged.get();
            RunRowBands(0, job->srcHeight, bands, [job, &s, plane](int32_t begin, int32_t end) {
                MergeAlphaRowsAvx2(job, s, plane, begin, end);
            });
            s.withAlpha = plane;
        }
    }
    // Rows are independent here: chunks of rows are dealt out to the bands
    // in turn, which shares the work evenly however the outline runs.
    const int32_t first = s.firstRow, last = s.lastRow + 1;
    RunRowBands(0, bands, bands, [job, &s, simd, first, last, bands](int32_t b, int32_t) {
        for (int64_t y = first + static_cast<int64_t>(b) * kChunkRows; y < last;
             y += static_cast<int64_t>(bands) * kChunkRows) {
            const int64_t end = y + kChunkRows < last ? y + kChunkRows : last;
            TransformRows(job, s, static_cast<int32_t>(y), static_cast<int32_t>(end), simd);
        }
    });
}
