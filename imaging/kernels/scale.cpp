// The pixel scaler. ScalePixelsReference is the plain rule with the scalar
// kernels on one thread. ScalePixels walks the same rows with the fastest
// kernels (the bilinear pixels in two passes, across and then between
// rows), on bands of rows in parallel for large jobs. Every band starts from
// the exact row state that the sequential walk reaches, so both give the
// same bits.
#include "imaging/kernels/scale.h"

#include <cstring>

#include "imaging/kernels/mask_bits.h"
#include "imaging/kernels/row_bands.h"
#include "imaging/kernels/scale_rows.h"

namespace {

inline float Ratio(int32_t src, int32_t dst) {
    return static_cast<float>(src) / static_cast<float>(dst);
}

// The nearest rule's running row sum before target row i: it grows by
// yRatio after each row, in extended precision. A band replays the sums of
// the rows before it so that it sees the same values.
long double RowSumBefore(float yRatio, int32_t i) {
    long double sum = 0;
    for (int32_t k = 0; k < i; k++) sum += yRatio;
    return sum;
}

inline int64_t SourceRow(long double sum, int32_t height) {
    const int64_t r = static_cast<int64_t>(sum);
    return r >= height ? height - 1 : r;
}

// The nearest columns stay below the width for any size that a float ratio
// can describe; wider targets take the clamped loop.
inline bool ColumnsInside(int64_t step, int32_t dstWidth, int32_t srcWidth) {
    return ((static_cast<int64_t>(dstWidth) - 1) * step >> 16) < srcWidth;
}

inline int64_t SourceCol(int64_t acc, int32_t srcWidth) {
    const int64_t x = acc >> 16;
    return x >= srcWidth ? srcWidth - 1 : x;
}

void MaskRows(const vlScaleJob *job, float xRatio, float yRatio, int32_t rowBegin, int32_t rowEnd) {
    const int64_t step = static_cast<int64_t>(xRatio * 65536.0f);
    long double sum = RowSumBefore(yRatio, rowBegin);
    for (int32_t i = rowBegin; i < rowEnd; i++, sum += yRatio) {
        const uint8_t *src =
            job->srcMask + SourceRow(sum, job->srcHeight) * job->srcMaskBytesPerRow;
        uint8_t *dst = job->dstMask + static_cast<int64_t>(i) * job->dstMaskBytesPerRow;
        int64_t acc = 0;
        for (int32_t j = 0; j < job->dstWidth; j++, acc += step)
            SetMaskBit(dst, j, MaskBit(src, job->srcX + SourceCol(acc, job->srcWidth)));
    }
}

// Nearest path over target rows [rowBegin, rowEnd): mask, alpha, pixels.
void NearestRows(const vlScaleJob *job, int32_t rowBegin, int32_t rowEnd,
                 const vlScaleRowKernels &kernels) {
    const float xRatio = Ratio(job->srcWidth, job->dstWidth);
    const float yRatio = Ratio(job->srcHeight, job->dstHeight);
    const int64_t step = static_cast<int64_t>(xRatio * 65536.0f);
    const int32_t dw = job->dstWidth;
    const bool inside = ColumnsInside(step, dw, job->srcWidth);

    if (job->srcMask != nullptr && job->dstMask != nullptr)
        MaskRows(job, xRatio, yRatio, rowBegin, rowEnd);

    if (job->srcAlpha != nullptr && job->dstAlpha != nullptr) {
        long double sum = RowSumBefore(yRatio, rowBegin);
        for (int32_t i = rowBegin; i < rowEnd; i++, sum += yRatio) {
            const uint8_t *src =
                job->srcAlpha + SourceRow(sum, job->srcHeight) * job->srcAlphaBytesPerRow;
            uint8_t *dst = job->dstAlpha + static_cast<int64_t>(i) * job->dstAlphaBytesPerRow;
            int64_t acc = 0;
            for (int32_t j = 0; j < dw; j++, acc += step)
                dst[j] = src[SourceCol(acc, job->srcWidth)];
        }
    }

    long double sum = RowSumBefore(yRatio, rowBegin);
    int64_t previous = -1;
    const uint32_t *previousRow = nullptr;
    for (int32_t i = rowBegin; i < rowEnd; i++, sum += yRatio) {
        const int64_t r = SourceRow(sum, job->srcHeight);
        uint32_t *dst = job->dstPixels + static_cast<int64_t>(i) * job->dstPixelsPerRow;
        if (r == previous) {
            // The same source row gives the same target row.
            std::memcpy(dst, previousRow, static_cast<size_t>(dw) * 4);
        } else {
            const uint32_t *src = job->srcPixels + r * job->srcPixelsPerRow;
            if (inside) {
                kernels.nearest(src, dst, dw, step);
            } else {
                int64_t acc = 0;
                for (int32_t j = 0; j < dw; j++, acc += step)
                    dst[j] = src[SourceCol(acc, job->srcWidth)];
            }
        }
        previous = r;
        previousRow = dst;
    }
}

inline int32_t Lerp16(int32_t a, int32_t b, int32_t w) {
    return a + (((b - a) * w) >> 16);
}

void FillTable(int32_t *steps, int32_t *fractions, int32_t count, int64_t stepSize) {
    int64_t m = 0;
    for (int32_t i = 0; i <= count; i++) {
        steps[i] = static_cast<int32_t>(m >> 16);
        fractions[i] = static_cast<int32_t>(m & 0xFFFF);
        m = (m & 0xFFFF) + stepSize;
    }
}

// The coordinate tables of the smooth path. Using width - 1 keeps the right
// and lower neighbours inside the source.
void FillSmoothTables(const vlScaleJob *job) {
    const int64_t xstep = (static_cast<int64_t>(job->srcWidth) - 1) * 65536 / job->dstWidth;
    const int64_t ystep = (static_cast<int64_t>(job->srcHeight) - 1) * 65536 / job->dstHeight;
    FillTable(job->colSteps, job->colFractions, job->dstWidth, xstep);
    FillTable(job->rowSteps, job->rowFractions, job->dstHeight, ystep);
}

// Columns per strip of the two-pass smooth path: its two horizontal rows
// live on the stack (40 KB). Strips as wide as a full-HD row walk the
// target row by row, which streams through memory better than narrow
// strips that each run down the whole target.
constexpr int32_t kStrip = 2048;

// One strip's columns (source column and fraction of each target column,
// taken from the tables once) and two horizontal rows, each tagged with the
// source row it holds.
struct StripCache {
    int32_t cols[kStrip];
    uint16_t weights[kStrip * 4];
    uint32_t rows[2][kStrip];
    int64_t holds[2];
};

// The horizontal row of source row r, computed unless cached; the slot
// holding `keep` is not reused.
const uint32_t *HorizontalRow(StripCache *cache, int64_t r, int64_t keep, const vlScaleJob *job,
                              int32_t count, const vlScaleRowKernels &kernels) {
    for (int k = 0; k < 2; k++)
        if (cache->holds[k] == r) return cache->rows[k];
    const int k = cache->holds[0] == keep ? 1 : 0;
    kernels.horizontal(job->srcPixels + r * job->srcPixelsPerRow, cache->rows[k], cache->cols,
                       cache->weights, count, job->srcWidth);
    cache->holds[k] = r;
    return cache->rows[k];
}

// The pixels of target rows [rowBegin, rowEnd) in two passes, strip by
// strip of columns.
void SmoothPixelsTwoPass(const vlScaleJob *job, int32_t rowBegin, int32_t rowEnd,
                         const vlScaleRowKernels &kernels) {
    const int32_t dw = job->dstWidth;
    const bool singleRow = job->srcHeight == 1;
    const uint32_t colourMask =
        (job->pixelFormat == 11 || job->pixelFormat == 12) ? 0xFFFFFF00u : 0x00FFFFFFu;
    int64_t yFirst = 0;
    for (int32_t k = 0; k <= rowBegin; k++) yFirst += job->rowSteps[k];
    StripCache cache;
    int64_t x = 0;
    for (int32_t j0 = 0; j0 < dw; j0 += kStrip) {
        const int32_t count = dw - j0 < kStrip ? dw - j0 : kStrip;
        for (int32_t j = 0; j < count; j++) {
            x += job->colSteps[j0 + j];
            cache.cols[j] = static_cast<int32_t>(x);
            const uint16_t u = static_cast<uint16_t>(job->colFractions[j0 + j]);
            for (int32_t b = 0; b < 4; b++) cache.weights[4 * j + b] = u;
        }
        cache.holds[0] = cache.holds[1] = -1;
        int64_t y = yFirst;
        for (int32_t i = rowBegin; i < rowEnd; i++) {
            const int64_t y1 = singleRow ? y : y + 1;
            const uint32_t *upper = HorizontalRow(&cache, y, y1, job, count, kernels);
            const uint32_t *lower = HorizontalRow(&cache, y1, y, job, count, kernels);
            kernels.vertical(upper, lower,
                             job->dstPixels + static_cast<int64_t>(i) * job->dstPixelsPerRow + j0,
                             count, job->rowFractions[i], colourMask);
            y += job->rowSteps[i + 1];
        }
    }
}

// Smooth path over target rows [rowBegin, rowEnd); the tables are filled.
// With twoPass the pixels take the two-pass kernels, else the rule itself.
void SmoothRows(const vlScaleJob *job, int32_t rowBegin, int32_t rowEnd,
                const vlScaleRowKernels &kernels, bool twoPass) {
    const int32_t dw = job->dstWidth;
    const bool singleColumn = job->srcWidth == 1;
    const bool singleRow = job->srcHeight == 1;
    const int32_t firstShift = (job->pixelFormat == 11 || job->pixelFormat == 12) ? 8 : 0;
    const bool withMask = job->srcMask != nullptr && job->dstMask != nullptr;
    const bool withAlpha =
        job->srcMask == nullptr && job->srcAlpha != nullptr && job->dstAlpha != nullptr;

    if (twoPass) SmoothPixelsTwoPass(job, rowBegin, rowEnd, kernels);
    int64_t y = 0;
    for (int32_t k = 0; k <= rowBegin; k++) y += job->rowSteps[k];
    for (int32_t i = rowBegin; i < rowEnd; i++) {
        const int64_t y1 = singleRow ? y : y + 1;
        const int32_t v = job->rowFractions[i];
        if (!twoPass) {
            uint32_t *dst = job->dstPixels + static_cast<int64_t>(i) * job->dstPixelsPerRow;
            SmoothRowScalar(job->srcPixels + y * job->srcPixelsPerRow,
                            job->srcPixels + y1 * job->srcPixelsPerRow, dst, job->colSteps,
                            job->colFractions, dw, v, singleColumn, firstShift);
        }

        if (withMask) {
            const uint8_t *src = job->srcMask + y * job->srcMaskBytesPerRow;
            uint8_t *out = job->dstMask + static_cast<int64_t>(i) * job->dstMaskBytesPerRow;
            int64_t x = 0;
            for (int32_t j = 0; j < dw; j++) {
                x += job->colSteps[j];
                SetMaskBit(out, j, MaskBit(src, job->srcX + x));
            }
        } else if (withAlpha) {
            const uint8_t *a0 = job->srcAlpha + y * job->srcAlphaBytesPerRow;
            const uint8_t *a1 = job->srcAlpha + y1 * job->srcAlphaBytesPerRow;
            uint8_t *out = job->dstAlpha + static_cast<int64_t>(i) * job->dstAlphaBytesPerRow;
            int64_t x = 0;
            for (int32_t j = 0; j < dw; j++) {
                x += job->colSteps[j];
                const int64_t x1 = singleColumn ? x : x + 1;
                const int32_t u = job->colFractions[j];
                const int32_t top = Lerp16(a0[x], a0[x1], u) & 0xFF;
                const int32_t bottom = Lerp16(a1[x], a1[x1], u) & 0xFF;
                out[j] = static_cast<uint8_t>(Lerp16(top, bottom, v));
            }
        }
        y += job->rowSteps[i + 1];
    }
}

enum class Path { kNone, kMaskOnly, kNearest, kSmooth };

Path ChoosePath(const vlScaleJob *job) {
    if (job == nullptr) return Path::kNone;
    if (job->srcWidth < 1 || job->srcHeight < 1 || job->dstWidth < 1 || job->dstHeight < 1)
        return Path::kNone;
    if (job->srcPixels == nullptr)
        return job->srcMask != nullptr && job->dstMask != nullptr ? Path::kMaskOnly : Path::kNone;
    if (job->bytesPerPixel != 4 || job->dstPixels == nullptr) return Path::kNone;
    if (!job->smooth) return Path::kNearest;
    if (job->colSteps == nullptr || job->colFractions == nullptr || job->rowSteps == nullptr ||
        job->rowFractions == nullptr)
        return Path::kNone;
    return Path::kSmooth;
}

int32_t Bands(const vlScaleJob *job) {
    return BandCount(static_cast<int64_t>(job->dstWidth) * job->dstHeight, job->dstHeight);
}

}  // namespace

void NearestRowScalar(const uint32_t *src, uint32_t *dst, int32_t width, int64_t step) {
    int64_t acc = 0;
    int32_t j = 0;
    for (; j + 8 <= width; j += 8) {
        dst[j] = src[acc >> 16];
        acc += step;
        dst[j + 1] = src[acc >> 16];
        acc += step;
        dst[j + 2] = src[acc >> 16];
        acc += step;
        dst[j + 3] = src[acc >> 16];
        acc += step;
        dst[j + 4] = src[acc >> 16];
        acc += step;
        dst[j + 5] = src[acc >> 16];
        acc += step;
        dst[j + 6] = src[acc >> 16];
        acc += step;
        dst[j + 7] = src[acc >> 16];
        acc += step;
    }
    for (; j < width; j++, acc += step) dst[j] = src[acc >> 16];
}

void SmoothRowScalar(const uint32_t *top, const uint32_t *bottom, uint32_t *dst,
                     const int32_t *colSteps, const int32_t *colFractions, int32_t width, int32_t v,
                     bool singleColumn, int32_t firstShift) {
    int64_t x = 0;
    for (int32_t j = 0; j < width; j++) {
        x += colSteps[j];
        const int64_t x1 = singleColumn ? x : x + 1;
        const int32_t u = colFractions[j];
        uint32_t out = 0;
        for (int32_t k = 0; k < 3; k++) {
            const int32_t sh = firstShift + 8 * k;
            const int32_t t = Lerp16((top[x] >> sh) & 0xFF, (top[x1] >> sh) & 0xFF, u);
            const int32_t b = Lerp16((bottom[x] >> sh) & 0xFF, (bottom[x1] >> sh) & 0xFF, u);
            out |= static_cast<uint32_t>(Lerp16(t, b, v) & 0xFF) << sh;
        }
        dst[j] = out;
    }
}

void HorizontalScalar(const uint32_t *srcRow, uint32_t *out, const int32_t *cols,
                      const uint16_t *weights, int32_t count, int32_t srcWidth) {
    const int32_t next = srcWidth == 1 ? 0 : 1;
    for (int32_t j = 0; j < count; j++) {
        const uint32_t a = srcRow[cols[j]], b = srcRow[cols[j] + next];
        const int32_t u = weights[4 * j];
        uint32_t word = 0;
        for (int32_t sh = 0; sh < 32; sh += 8)
            word |= static_cast<uint32_t>(Lerp16((a >> sh) & 0xFF, (b >> sh) & 0xFF, u) & 0xFF)
                    << sh;
        out[j] = word;
    }
}

void VerticalScalar(const uint32_t *upper, const uint32_t *lower, uint32_t *dst, int32_t count,
                    int32_t v, uint32_t colourMask) {
    for (int32_t j = 0; j < count; j++) {
        uint32_t word = 0;
        for (int32_t sh = 0; sh < 32; sh += 8)
            word |= static_cast<uint32_t>(
                        Lerp16((upper[j] >> sh) & 0xFF, (lower[j] >> sh) & 0xFF, v) & 0xFF)
                    << sh;
        dst[j] = word & colourMask;
    }
}

void ScaleMaskPixels(const vlScaleJob *job, float xRatio, float yRatio) {
    if (job == nullptr || job->srcMask == nullptr || job->dstMask == nullptr) return;
    if (job->srcWidth < 1 || job->srcHeight < 1 || job->dstWidth < 1 || job->dstHeight < 1) return;
    // Ratios from other callers: only positive finite ones up to 2^24 have
    // source positions (NaN fails both tests).
    if (!(xRatio > 0 && xRatio <= 16777216.0f) || !(yRatio > 0 && yRatio <= 16777216.0f)) return;
    MaskRows(job, xRatio, yRatio, 0, job->dstHeight);
}

void ScalePixelsReference(const vlScaleJob *job) {
    static const vlScaleRowKernels scalar = {NearestRowScalar, HorizontalScalar, VerticalScalar};
    switch (ChoosePath(job)) {
        case Path::kNone:
            return;
        case Path::kMaskOnly:
            ScaleMaskPixels(job, Ratio(job->srcWidth, job->dstWidth),
                            Ratio(job->srcHeight, job->dstHeight));
            return;
        case Path::kNearest:
            NearestRows(job, 0, job->dstHeight, scalar);
            return;
        case Path::kSmooth:
            FillSmoothTables(job);
            SmoothRows(job, 0, job->dstHeight, scalar, false);
            return;
    }
}

void ScalePixels(const vlScaleJob *job) {
    const vlScaleRowKernels &kernels = ScaleRowKernels();
    switch (ChoosePath(job)) {
        case Path::kNone:
            return;
        case Path::kMaskOnly:
            ScaleMaskPixels(job, Ratio(job->srcWidth, job->dstWidth),
                            Ratio(job->srcHeight, job->dstHeight));
            return;
        case Path::kNearest:
            RunRowBands(0, job->dstHeight, Bands(job),
                        [job, &kernels](int32_t b, int32_t e) { NearestRows(job, b, e, kernels); });
            return;
        case Path::kSmooth:
            FillSmoothTables(job);
            RunRowBands(0, job->dstHeight, Bands(job), [job, &kernels](int32_t b, int32_t e) {
                SmoothRows(job, b, e, kernels, true);
            });
            return;
    }
}
