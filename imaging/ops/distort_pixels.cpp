// The pixel step of the distortion: the reverse mapping of each method,
// the nearest and elliptical-weighted-average samplers and the bilinear
// fallback. Every result pixel depends only on its own position, so rows
// are drawn in bands in parallel.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "base/error_codes.h"
#include "imaging/kernels/mask_bits.h"
#include "imaging/kernels/pixel_utils.h"
#include "imaging/kernels/row_bands.h"
#include "imaging/kernels/simd_choice.h"
#include "imaging/kernels/trunc_to_int.h"
#include "imaging/ops/distort.h"
#include "imaging/ops/op_common.h"
#include "platform/linux/memory.h"

namespace {

// DistortPixelsImpl splits the result into bands of rows, and Rows draws a band with the AVX2 row
// or pixel by pixel through PixelAt. PixelAt takes a pixel centre back to the source with Map,
// then gives the point to Nearest or to Smooth, which can fall back to Bilinear. In smooth mode
// Map also passes the local stretching to SetScale, which shapes the ellipse Smooth averages over.
// Bands share the job without changing it and write separate rows.
constexpr double kPi = 3.14159265358979323846;
constexpr double kWeightStep = 0.0027076061740622863;  // ln 16 / 1024

// Gaussian weights by squared ellipse distance q, scaled so that the edge is at q = 1024: 1 at the
// centre, 1/4 at 512 and about 1/16 at 1023. A lookup replaces an exp per sample.
struct Weights {
    double w[1024];
    Weights() {
        for (int32_t q = 0; q < 1024; q++) w[q] = std::exp(-q * kWeightStep);
    }
};
const Weights kWeights;

// The sampler state of smooth mode.
struct Ewa {
    bool limit = false, interpolate = true;
    // hv and hu are half the height and width of the ellipse's bounding box and uw half the width
    // of one row, each with a pixel of margin. slope is how far a row's middle moves per source
    // row.
    double A = 0, B = 0, C = 0, hv = 0, hu = 0, uw = 0, slope = 0;
};

void SetScale(Ewa &f, double dudx, double dudy, double dvdx, double dvdy, double area) {
    // The ellipse A*U*U + B*U*V + C*V*V = F is the footprint of a result pixel in the source; the
    // added 1s keep its half extents at 1 or more. An unchanged mapping gives A = C = 2, B = 0 and
    // F = 4; shrinking to half size gives A = C = 5 and F = 25.
    double A = dvdx * dvdx + dvdy * dvdy + 1;
    double B = -2 * (dudx * dvdx + dudy * dvdy);
    double C = dudx * dudx + dudy * dudy + 1;
    const double F = A * C - B * B / 4;
    f.limit = false;
    f.interpolate = false;
    // An unscaled or enlarged picture stays at 4 or below and needs no averaging. The negated form
    // also catches NaN.
    if (!(F > 4)) {
        f.interpolate = true;
        return;
    }
    // F is at least A + C - 1, so this bound also holds the half extents below to about 1001
    // source pixels.
    if (F > 1e6) {
        f.limit = true;
        return;
    }
    f.hv = std::sqrt(A) + 1;
    f.hu = std::sqrt(C) + 1;
    f.uw = std::sqrt(F / A) + 1;
    f.slope = B / (-2 * A);
    // 4 * hv * uw is the area of the sample block Smooth would visit; the cap ties the cost of one
    // result pixel to the size of the source.
    if (4 * f.hv * f.uw > 20 * area) {
        f.limit = true;
        return;
    }
    f.A = A * 1024 / F;
    f.B = B * 1024 / F;
    f.C = C * 1024 / F;
}

struct Sample {
    double r, g, b, a;
};

// Source pixel (i, j) by the sample rule: colour and alpha, or zeros
// outside the source or where the source mask is clear.
inline Sample Read(const vlDistortJob *job, int64_t i, int64_t j) {
    const vlDistortSampler *s = job->source;
    if (i < 0 || j < 0 || i >= s->width || j >= s->height) return Sample{0, 0, 0, 0};
    // An alpha channel takes precedence: with one present the mask is not looked at.
    if (!job->srcAlpha && job->srcMask && !MaskBit(job->srcMask + j * job->srcMaskBytesPerRow, i))
        return Sample{0, 0, 0, 0};
    const uint32_t c = PixelToColor32(job->pixelFormat, s->pixels[j * s->pixelsPerRow + i]);
    const double a = job->srcAlpha ? job->srcAlpha[j * job->srcAlphaBytesPerRow + i] : 255;
    return Sample{static_cast<double>(RedOf(c)), static_cast<double>(GreenOf(c)),
                  static_cast<double>(BlueOf(c)), a};
}

// Writes a computed result pixel (colour channels and alpha 0..255).
inline void Store(const vlDistortJob *job, int32_t col, int32_t row, int32_t r, int32_t g, int32_t b,
                  int32_t a) {
    const vlDistortSampler *t = job->target;
    t->pixels[static_cast<int64_t>(row) * t->pixelsPerRow + col] =
        ColorToPixel32(job->pixelFormat, RgbOf(r, g, b));
    if (job->dstAlpha) job->dstAlpha[static_cast<int64_t>(row) * job->dstAlphaBytesPerRow + col] = static_cast<uint8_t>(a);
    if (job->dstMask) SetMaskBit(job->dstMask + static_cast<int64_t>(row) * job->dstMaskBytesPerRow, col, a > 0);
}

// A transparent result pixel: colour 0 (its mask bit or alpha byte stays 0).
inline void Transparent(const vlDistortJob *job, int32_t col, int32_t row) {
    const vlDistortSampler *t = job->target;
    t->pixels[static_cast<int64_t>(row) * t->pixelsPerRow + col] = 0;
}

void Nearest(const vlDistortJob *job, int32_t col, int32_t row, double u, double v) {
    const vlDistortSampler *s = job->source;
    // Pixel n has its centre at n + 0.5, so u = 3.5 gives index 3.
    const int64_t i = TruncToInt(u - 0.5), j = TruncToInt(v - 0.5);
    if (i < 0 || j < 0 || i >= s->width || j >= s->height) {
        Transparent(job, col, row);
        return;
    }
    const vlDistortSampler *t = job->target;
    t->pixels[static_cast<int64_t>(row) * t->pixelsPerRow + col] = s->pixels[j * s->pixelsPerRow + i];
    if (job->dstMask) {
        const bool on = !job->srcMask || MaskBit(job->srcMask + j * job->srcMaskBytesPerRow, i);
        SetMaskBit(job->dstMask + static_cast<int64_t>(row) * job->dstMaskBytesPerRow, col, on);
    }
    if (job->dstAlpha)
        job->dstAlpha[static_cast<int64_t>(row) * job->dstAlphaBytesPerRow + col] =
            job->srcAlpha ? job->srcAlpha[j * job->srcAlphaBytesPerRow + i] : 255;
}

void Bilinear(const vlDistortJob *job, int32_t col, int32_t row, double up, double vp) {
    // Far outside the source all four samples are (0, 0, 0, 0); such
    // positions also would not fit the integer sample coordinates.
    if (!(up > -2 && vp > -2 && up < job->source->width + 2.0 && vp < job->source->height + 2.0)) {
        Store(job, col, row, 0, 0, 0, 0);
        return;
    }
    // floor, not truncation: up = -0.3 gives i = -1 and fx = 0.7, so pixel 0 counts 0.7 and the
    // empty column outside counts 0.3.
    const double x0 = std::floor(up), y0 = std::floor(vp);
    const double fx = up - x0, fy = vp - y0;
    const int64_t i = static_cast<int64_t>(x0), j = static_cast<int64_t>(y0);
    const Sample s00 = Read(job, i, j), s10 = Read(job, i + 1, j), s01 = Read(job, i, j + 1),
                 s11 = Read(job, i + 1, j + 1);
    const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    auto mix = [&](double Sample::*ch) {
        return s00.*ch * w00 + s10.*ch * w10 + s01.*ch * w01 + s11.*ch * w11;
    };
    Store(job, col, row, ChannelOf(mix(&Sample::r)), ChannelOf(mix(&Sample::g)),
          ChannelOf(mix(&Sample::b)), ChannelOf(mix(&Sample::a)));
}

void Smooth(const vlDistortJob *job, const Ewa &f, int32_t col, int32_t row, double u, double v) {
    const double up = u - 0.5, vp = v - 0.5;
    const double w = job->source->width, h = job->source->height;
    if (f.limit || f.interpolate) {
        Bilinear(job, col, row, up, vp);
        return;
    }
    if (up + f.hu < 0 || up - f.hu > w || vp + f.hv < 0 || vp - f.hv > h) {
        Transparent(job, col, row);
        return;
    }
    double sr = 0, sg = 0, sb = 0, sa = 0, sw = 0;
    int64_t n = 0;
    const int64_t j0 = TruncToInt(vp - f.hv), j1 = TruncToInt(vp + f.hv + 1);
    // Each row visits the same number of columns, enough for the ellipse's widest span, and slides
    // sideways by slope to follow the tilt. uw = 3.24 gives 7 columns.
    const int64_t cols = TruncToInt(2 * f.uw) + 1;
    for (int64_t j = j0; j <= j1; j++) {
        const double V = j - vp;
        const int64_t i0 = TruncToInt(f.slope * V + up - f.uw);
        for (int64_t i = i0; i < i0 + cols; i++) {
            const double U = i - up;
            const double q = f.A * U * U + f.B * U * V + f.C * V * V;
            // The block is larger than the ellipse, so this drops its corners. It also keeps the
            // table index at 1023 or less.
            if (!(q < 1024)) continue;
            const double wt = kWeights.w[q > 0 ? static_cast<int32_t>(q) : 0];
            // Samples outside the source or masked off still add to the weight, so the average
            // fades towards transparent at the edges.
            const Sample s = Read(job, i, j);
            sr += wt * s.r;
            sg += wt * s.g;
            sb += wt * s.b;
            sa += wt * s.a;
            sw += wt;
            n++;
        }
    }
    // With a handful of samples or little total weight the average would hang on how the grid
    // happens to fall, so the point is interpolated instead.
    if (n < 4 || sw < 1.0) {
        Bilinear(job, col, row, up, vp);
        return;
    }
    Store(job, col, row, ChannelOf(sr / sw + 0.5), ChannelOf(sg / sw + 0.5), ChannelOf(sb / sw + 0.5),
          ChannelOf(sa / sw + 0.5));
}

// The reverse mapping of destination point (x, y): false for a point with
// no source (beyond a perspective's horizon). Sets the filter scale in
// smooth mode.
bool Map(const vlDistortJob *job, const double *c, double x, double y, double *u, double *v,
         Ewa *f) {
    const double w = job->source->width, area = w * job->source->height;
    switch (job->method) {
    case DISTORT_PERSPECTIVE: {
        const double D = c[6] * x + c[7] * y + 1, s = c[8] * D;
        // s is negative beyond the horizon. D = 0 passes, but dividing by it gives no finite
        // point, and PixelAt draws that transparent.
        if (!(s >= 0)) return false;
        const double g = std::fabs(c[6]) > std::fabs(c[7]) ? c[6] : c[7];
        if (2 * std::fabs(D) < std::fabs(g) && !(0.5 - s / g > 0)) return false;
        const double U = c[0] * x + c[1] * y + c[2], V = c[3] * x + c[4] * y + c[5];
        *u = U / D;
        *v = V / D;
        if (f) {
            const double D2 = D * D;
            SetScale(*f, (c[0] * D - U * c[6]) / D2, (c[1] * D - U * c[7]) / D2,
                     (c[3] * D - V * c[6]) / D2, (c[4] * D - V * c[7]) / D2, area);
        }
        return true;
    }
    case DISTORT_ARC: {
        // The angle from the arc's middle, in turns. Taking off the nearest whole number puts the
        // seam opposite the middle. With 400 columns per turn, an eighth of a turn lies 50 columns
        // from the middle.
        double a = (std::atan2(y, x) - c[0]) / (2 * kPi);
        a -= std::round(a);
        const double r = std::hypot(x, y);
        *u = a * c[1] + c[4] + 0.5;
        *v = (c[2] - r) * c[3];
        // Derivatives along the arc and the radius can stand in for those in x and y, because
        // SetScale's sums do not change when the axes turn. At the centre a large value replaces
        // the division by 0.
        if (f) SetScale(*f, r > 1e-6 ? c[1] / (2 * kPi * r) : 2.0 * job->outWidth, 0, 0, c[3], area);
        return true;
    }
    case DISTORT_POLAR: {
        // x and y are swapped in atan2, so angle 0 points towards larger y and the default range
        // has its seam on the opposite side.
        double a = (std::atan2(x - c[2], y - c[3]) - (c[4] + c[5]) / 2) / (2 * kPi);
        a -= std::round(a);
        const double r = std::hypot(x - c[2], y - c[3]);
        *u = 2 * kPi * a * c[6] + w / 2;
        *v = (r - c[1]) * c[7];
        if (f) SetScale(*f, r > 1e-6 ? c[6] / (2 * kPi * r) : 2.0 * job->outWidth, 0, 0, c[7], area);
        return true;
    }
    default: {  // barrel
        const double dx = x - c[8], dy = y - c[9];
        const double r = std::sqrt(dx * dx + dy * dy);
        if (r > 1e-6) {
            const double fx = ((c[0] * r + c[1]) * r + c[2]) * r + c[3];
            const double fy = ((c[4] * r + c[5]) * r + c[6]) * r + c[7];
            // gx and gy are the slope of each polynomial divided by r; by the product rule du/dx
            // is then gx * dx * dx + fx.
            const double gx = ((3 * c[0] * r + 2 * c[1]) * r + c[2]) / r;
            const double gy = ((3 * c[4] * r + 2 * c[5]) * r + c[6]) / r;
            *u = dx * fx + c[8];
            *v = dy * fy + c[9];
            if (f) SetScale(*f, gx * dx * dx + fx, gx * dx * dy, gy * dx * dy, gy * dy * dy + fy, area);
        } else {
            *u = c[8];
            *v = c[9];
            // At the centre the derivatives reduce to the constant terms, which avoids dividing by
            // r.
            if (f) SetScale(*f, c[3], 0, 0, c[7], area);
        }
        return true;
    }
    }
}

// The scalar walk of one result pixel.
void PixelAt(const vlDistortJob *job, int32_t col, int32_t row) {
    const vlDistortSampler *t = job->target;
    // The pixel's centre in destination coordinates: with xOffset = -1, column 0 is at -0.5.
    const double x = col + 0.5 + t->xOffset, y = row + 0.5 + t->yOffset;
    // Map sets these when it returns true. The finite tests after it keep infinities and NaN away
    // from the conversions to integers.
    double u, v;
    Ewa f;
    // No source point (beyond the horizon, or not finite): transparent.
    if (!Map(job, job->coefficients, x, y, &u, &v, job->smooth ? &f : nullptr) || !std::isfinite(u) ||
        !std::isfinite(v)) {
        Transparent(job, col, row);
        return;
    }
    if (job->smooth) Smooth(job, f, col, row, u, v);
    else Nearest(job, col, row, u, v);
}

// Nearest perspective rows four pixels at a time: the double operations of
// Map and Nearest in the same order, so the same pixels.
__attribute__((target("avx2"))) void PerspectiveNearestRow(const vlDistortJob *job, int32_t row) {
    const double *c = job->coefficients;
    const vlDistortSampler *s = job->source, *t = job->target;
    const double y = row + 0.5 + t->yOffset;
    const double g = std::fabs(c[6]) > std::fabs(c[7]) ? c[6] : c[7];
    const __m256d c0 = _mm256_set1_pd(c[0]), c3 = _mm256_set1_pd(c[3]), c6 = _mm256_set1_pd(c[6]);
    // Multiply and add stay separate. A fused operation rounds once instead of twice and could
    // move a point across a pixel border that PixelAt does not cross.
    const __m256d c1y = _mm256_set1_pd(c[1] * y), c4y = _mm256_set1_pd(c[4] * y), c7y = _mm256_set1_pd(c[7] * y);
    const __m256d c2 = _mm256_set1_pd(c[2]), c5 = _mm256_set1_pd(c[5]), c8 = _mm256_set1_pd(c[8]);
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd();
    const __m256d gv = _mm256_set1_pd(g), absg = _mm256_set1_pd(std::fabs(g)), two = _mm256_set1_pd(2.0);
    const __m256d xoff = _mm256_set1_pd(static_cast<double>(t->xOffset));
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m128i w = _mm_set1_epi32(s->width), h = _mm_set1_epi32(s->height);
    const __m128i minus1 = _mm_set1_epi32(-1);
    uint32_t *out = t->pixels + static_cast<int64_t>(row) * t->pixelsPerRow;
    int32_t col = 0;
    // A width of 10 leaves columns 8 and 9 to PixelAt after the loop.
    for (; col + 4 <= t->width; col += 4) {
        const __m256d xv = _mm256_add_pd(
            _mm256_add_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(col), _mm_setr_epi32(0, 1, 2, 3))), half), xoff);
        const __m256d D = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c6, xv), c7y), one);
        const __m256d sv = _mm256_mul_pd(c8, D);
        __m256d ok = _mm256_cmp_pd(sv, zero, _CMP_GE_OQ);
        if (g != 0) {
            const __m256d nearHorizon = _mm256_cmp_pd(_mm256_mul_pd(two, _mm256_andnot_pd(sign, D)), absg, _CMP_LT_OQ);
            const __m256d side = _mm256_cmp_pd(_mm256_sub_pd(half, _mm256_div_pd(sv, gv)), zero, _CMP_GT_OQ);
            ok = _mm256_and_pd(ok, _mm256_or_pd(_mm256_andnot_pd(nearHorizon, _mm256_castsi256_pd(_mm256_set1_epi64x(-1))), side));
        }
        const __m256d u = _mm256_div_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c0, xv), c1y), c2), D);
        const __m256d v = _mm256_div_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c3, xv), c4y), c5), D);
        // A finite value minus itself is 0, while infinity and NaN give NaN, so this is isfinite
        // for four lanes.
        ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_sub_pd(u, u), zero, _CMP_EQ_OQ));
        ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_sub_pd(v, v), zero, _CMP_EQ_OQ));
        // Values that do not fit 32 bits convert to INT32_MIN, which the test against -1 below
        // drops.
        const __m128i i = _mm256_cvttpd_epi32(_mm256_sub_pd(u, half));
        const __m128i j = _mm256_cvttpd_epi32(_mm256_sub_pd(v, half));
        // The 64-bit lane masks narrowed to 32 bits.
        const __m128i okLanes = _mm_castps_si128(_mm256_cvtpd_ps(_mm256_and_pd(ok, one)));
        // Each lane holds 1.0 or 0 here, so comparing with 1.0f gives a full 32-bit mask.
        __m128i in = _mm_cmpeq_epi32(okLanes, _mm_castps_si128(_mm_set1_ps(1.0f)));
        in = _mm_and_si128(in, _mm_and_si128(_mm_cmpgt_epi32(i, minus1), _mm_cmpgt_epi32(j, minus1)));
        in = _mm_and_si128(in, _mm_and_si128(_mm_cmpgt_epi32(w, i), _mm_cmpgt_epi32(h, j)));
        alignas(16) int32_t ii[4], jj[4], inside[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(ii), i);
        _mm_store_si128(reinterpret_cast<__m128i *>(jj), j);
        _mm_store_si128(reinterpret_cast<__m128i *>(inside), in);
        // Pixels are fetched one by one because a lane outside the source holds an index that must
        // not be read.
        for (int k = 0; k < 4; k++) {
            if (!inside[k]) {
                out[col + k] = 0;
                continue;
            }
            const int64_t si = ii[k], sj = jj[k];
            out[col + k] = s->pixels[sj * s->pixelsPerRow + si];
            if (job->dstMask) {
                const bool on = !job->srcMask || MaskBit(job->srcMask + sj * job->srcMaskBytesPerRow, si);
                SetMaskBit(job->dstMask + static_cast<int64_t>(row) * job->dstMaskBytesPerRow, col + k, on);
            }
            if (job->dstAlpha)
                job->dstAlpha[static_cast<int64_t>(row) * job->dstAlphaBytesPerRow + col + k] =
                    job->srcAlpha ? job->srcAlpha[sj * job->srcAlphaBytesPerRow + si] : 255;
        }
    }
    for (; col < t->width; col++) PixelAt(job, col, row);
}

bool DistortUsesSimd() {
    // Decided at first use and kept; C++ runs this initialisation once even when several bands
    // arrive together.
    static const bool simd = Avx2PathAllowed();
    return simd;
}

void Rows(const vlDistortJob *job, int32_t begin, int32_t end, bool fast) {
    const bool simd = fast && !job->smooth && job->method == DISTORT_PERSPECTIVE && DistortUsesSimd();
    for (int32_t row = begin; row < end; row++) {
        if (simd) {
            PerspectiveNearestRow(job, row);
            continue;
        }
        for (int32_t col = 0; col < job->target->width; col++) PixelAt(job, col, row);
    }
}

void DistortPixelsImpl(vlDistortJob *job, bool fast) {
    // Pixels are read and written as uint32_t, so other depths draw nothing.
    if (job->bytesPerPixel == 4 && job->coefficients) {
        const vlDistortSampler *t = job->target;
        // The pixel count is taken in 64 bits, since 70000 x 70000 is already 4.9e9.
        const int32_t bands = fast ? BandCount(static_cast<int64_t>(t->width) * t->height, t->height) : 1;
        RunRowBands(0, t->height, bands, [job, fast](int32_t b, int32_t e) { Rows(job, b, e, fast); });
    }
    // The bands read the coefficients, so they must all be finished by now. With the pointer
    // cleared, a second call on the job draws nothing: each pixel step needs its own coefficient
    // step.
    FreeMemory(job->coefficients);
    job->coefficients = nullptr;
}

}  // namespace

void DistortPixels(vlDistortJob *job) { DistortPixelsImpl(job, true); }
void DistortPixelsReference(vlDistortJob *job) { DistortPixelsImpl(job, false); }
