// The coefficient step, the reverse mappings, the samplers and the frame
// of DistortBitMap.
#include "imaging/ops/distort.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "base/error_codes.h"
#include "imaging/kernels/mask_bits.h"
#include "imaging/kernels/pixel_utils.h"
#include "imaging/kernels/row_bands.h"
#include "imaging/ops/op_common.h"
#include "imaging/plane_blits.h"
#include "platform/linux/memory.h"

namespace {

// DistortBitMap fills one vlDistortJob and passes it through two steps. DistortCoefficients turns
// the method's arguments into numbers for the reverse mapping and works out the output box. The
// result planes are then allocated at that size, both bitmaps are locked, and DistortPixels draws
// from the same job. The order is fixed: the output size is unknown before the coefficients exist,
// and the coefficient block belongs to DistortBitMap until DistortPixels takes it over and frees
// it.
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kCoefficients = 16;

// Bounds of the points that make an output box.
struct BoxBounds {
    // The box starts inside out, so the first point sets all four bounds. With no points they stay
    // infinite, which SetOutputBox rejects.
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    void Add(double x, double y) {
        minX = std::fmin(minX, x);
        maxX = std::fmax(maxX, x);
        minY = std::fmin(minY, y);
        maxY = std::fmax(maxY, y);
    }
};

// Output offset and size of the box; ERR_MEM when it does not fit 32 bits,
// ERR_WRONGUSAGE when it is not finite.
int32_t SetOutputBox(vlDistortJob *job, const BoxBounds &b) {
    if (!std::isfinite(b.minX) || !std::isfinite(b.maxX) || !std::isfinite(b.minY) ||
        !std::isfinite(b.maxY))
        return ERR_WRONGUSAGE;
    // The half pixel on each side leaves a margin for edge pixels. Bounds 0 and 100 give xo =
    // floor(-0.5) = -1 and w = ceil(100 + 1 + 0.5) = 102.
    const double xo = std::floor(b.minX - 0.5), yo = std::floor(b.minY - 0.5);
    const double w = std::ceil(b.maxX - xo + 0.5), h = std::ceil(b.maxY - yo + 0.5);
    // Checked while still double, since casting a value outside the int32_t range is undefined.
    if (xo < INT32_MIN || yo < INT32_MIN || xo > INT32_MAX || yo > INT32_MAX) return ERR_MEM;
    if (!(w >= 1 && h >= 1) || w > INT32_MAX || h > INT32_MAX) return ERR_MEM;
    job->outXOffset = static_cast<int32_t>(xo);
    job->outYOffset = static_cast<int32_t>(yo);
    job->outWidth = static_cast<int32_t>(w);
    job->outHeight = static_cast<int32_t>(h);
    return 0;
}

// Solves a x = b (8 x 8) by Gauss-Jordan elimination with full pivoting;
// false when a pivot is 0 or a pivot column comes twice.
bool SolveGaussJordan(double a[8][8], double b[8]) {
    // ipiv marks the columns already used as pivots. The work is done in place: b becomes the
    // solution and a its own inverse.
    int32_t ipiv[8] = {}, indxr[8], indxc[8];
    for (int32_t i = 0; i < 8; i++) {
        double big = 0;
        int32_t irow = -1, icol = -1;
        for (int32_t j = 0; j < 8; j++) {
            if (ipiv[j] == 1) continue;
            for (int32_t k = 0; k < 8; k++) {
                if (ipiv[k] == 0) {
                    if (irow < 0 || std::fabs(a[j][k]) > big) {
                        big = std::fabs(a[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    return false;
                }
            }
        }
        if (icol < 0 || ++ipiv[icol] > 1) return false;
        // Moving the pivot row to row icol puts the pivot on the diagonal, so b ends up in the
        // order of the unknowns.
        if (irow != icol) {
            for (int32_t l = 0; l < 8; l++) std::swap(a[irow][l], a[icol][l]);
            std::swap(b[irow], b[icol]);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        if (a[icol][icol] == 0 || !std::isfinite(a[icol][icol])) return false;
        const double inv = 1.0 / a[icol][icol];
        // Writing 1 before scaling leaves 1 / pivot here, the inverse's own entry; the 0 written
        // into the other rows below works the same way.
        a[icol][icol] = 1;
        for (int32_t l = 0; l < 8; l++) a[icol][l] *= inv;
        b[icol] *= inv;
        for (int32_t ll = 0; ll < 8; ll++) {
            if (ll == icol) continue;
            const double dum = a[ll][icol];
            a[ll][icol] = 0;
            for (int32_t l = 0; l < 8; l++) a[ll][l] -= a[icol][l] * dum;
            b[ll] -= b[icol] * dum;
        }
    }
    for (int32_t l = 7; l >= 0; l--)
        if (indxr[l] != indxc[l])
            for (int32_t k = 0; k < 8; k++) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    return true;
}

int32_t Perspective(vlDistortJob *job, double *c) {
    const int32_t pairs = job->argCount / 4;
    if (pairs < 4) return ERR_WRONGUSAGE;
    double a[8][8] = {}, b[8] = {};
    const double *p = job->args;
    // Each pair is u, v in the source and x, y in the result. u = (c0 x + c1 y + c2) / (c6 x + c7
    // y + 1), multiplied out, is linear in the eight unknowns and gives r1; v gives r2. Their
    // summed products are the normal equations, so more than four pairs give a least-squares fit.
    // Arguments after the last full four are ignored.
    for (int32_t n = 0; n < pairs; n++, p += 4) {
        const double u = p[0], v = p[1], x = p[2], y = p[3];
        const double r1[8] = {x, y, 1, 0, 0, 0, -x * u, -y * u};
        const double r2[8] = {0, 0, 0, x, y, 1, -x * v, -y * v};
        for (int32_t i = 0; i < 8; i++) {
            for (int32_t j = 0; j < 8; j++) a[i][j] += r1[i] * r1[j] + r2[i] * r2[j];
            b[i] += r1[i] * u + r2[i] * v;
        }
    }
    if (!SolveGaussJordan(a, b)) return ERR_WRONGUSAGE;
    // The normal equations leave rounding noise of about 1e-15 on exact
    // fits; a coefficient that close to a whole number is that number, so
    // that unchanged corners map pixel centres exactly onto pixel centres.
    for (int32_t i = 0; i < 8; i++) {
        const double r = std::round(b[i]);
        c[i] = std::fabs(b[i] - r) <= 1e-12 * std::fmax(1.0, std::fabs(r)) ? r : b[i];
    }
    // Remembers the sign of the denominator at the first result point. Map keeps points with that
    // sign, the side of the horizon the picture lies on.
    c[8] = (c[6] * job->args[2] + c[7] * job->args[3] + 1 >= 0) ? 1 : -1;
    // The forward mapping, source to result, is the 3 x 3 inverse scaled so that its last element
    // is 1. det is that element before scaling, so 0 leaves nothing to divide by.
    const double det = c[0] * c[4] - c[3] * c[1];
    if (det == 0 || !std::isfinite(det)) return ERR_WRONGUSAGE;
    const double d = 1 / det;
    const double i0 = (c[4] - c[7] * c[5]) * d, i1 = (c[7] * c[2] - c[1]) * d,
                 i2 = (c[1] * c[5] - c[4] * c[2]) * d, i3 = (c[6] * c[5] - c[3]) * d,
                 i4 = (c[0] - c[6] * c[2]) * d, i5 = (c[3] * c[2] - c[0] * c[5]) * d,
                 i6 = (c[3] * c[7] - c[6] * c[4]) * d, i7 = (c[6] * c[1] - c[0] * c[7]) * d;
    const double w = job->source->width, h = job->source->height;
    const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    BoxBounds box;
    for (const auto &q : corners) {
        double D = i6 * q[0] + i7 * q[1] + 1;
        // A corner this close to the horizon would blow up the box, so its numerators are used
        // undivided.
        if (std::fabs(D) <= 1e-6) D = 1;
        box.Add((i0 * q[0] + i1 * q[1] + i2) / D, (i3 * q[0] + i4 * q[1] + i5) / D);
    }
    return SetOutputBox(job, box);
}

int32_t Arc(vlDistortJob *job, double *c) {
    const int32_t n = job->argCount;
    const double *a = job->args;
    if (n > 4) return ERR_WRONGUSAGE;
    // a[0] is the arc's angle and a[1] its rotation, both in degrees; a[2] and a[3] are the outer
    // and inner radius. The angle is a divisor below, hence the lower limit.
    if (n >= 1 && a[0] < 1e-6) return ERR_WRONGUSAGE;
    if (n >= 3 && a[2] < 1e-6) return ERR_WRONGUSAGE;
    const double w = job->source->width, h = job->source->height;
    c[0] = -kPi / 2 + (n >= 2 ? a[1] * kPi / 180 : 0);
    c[1] = n >= 1 ? a[0] * kPi / 180 : kPi / 2;
    c[0] = 2 * kPi * (c[0] / (2 * kPi) - std::round(c[0] / (2 * kPi)));
    c[3] = h - 1;
    // The middle of the band gets an arc length of w. For w = 100, h = 11 and the default quarter
    // turn the outer radius is 63.7 + 5 = 68.7.
    c[2] = w / c[1] + c[3] / 2;
    if (n == 3) {
        // Scales the band with the requested radius, so it must come before the old radius in c[2]
        // is overwritten.
        c[3] = c[3] * a[2] / c[2];
        c[2] = a[2];
    } else if (n == 4) {
        c[3] = a[2] - a[3];
        c[2] = a[2];
    }
    // A band of zero height (a one-pixel-high source, or equal radii) has
    // no rows to map.
    if (c[3] == 0 || !std::isfinite(c[3])) return ERR_WRONGUSAGE;
    c[4] = (w - 1) / 2;
    BoxBounds box;
    const double a0 = c[0] - c[1] / 2, a1 = c[0] + c[1] / 2;
    for (const double r : {c[2], c[2] - c[3]})
        for (const double t : {a0, a1}) box.Add(r * std::cos(t), r * std::sin(t));
    // The quarter turns inside the arc; four of them cover every extreme.
    double q = std::ceil(a0 / (kPi / 2)) * (kPi / 2);
    // The default arc runs from -135 to -45 degrees, so q starts at -90 and adds the point (0,
    // -c[2]), which no end point reaches.
    for (int32_t i = 0; i < 4 && q < a1; i++, q += kPi / 2)
        box.Add(c[2] * std::cos(q), c[2] * std::sin(q));
    // From here c[1] is source columns per full turn and c[3] source rows per unit of radius, as
    // Map expects; the box above needed the old meanings. A quarter turn of 100 columns gives 400.
    c[1] = 2 * kPi * w / c[1];
    c[3] = h / c[3];
    return SetOutputBox(job, box);
}

int32_t Polar(vlDistortJob *job, double *c) {
    const int32_t n = job->argCount;
    const double *a = job->args;
    // The arguments are outer and inner radius, centre, then start and end angle in degrees. Three
    // are refused because the centre needs both coordinates.
    if (n == 3 || n > 6) return ERR_WRONGUSAGE;
    const double w = job->source->width, h = job->source->height;
    c[0] = n >= 1 ? a[0] : 0;
    c[1] = n >= 2 ? a[1] : 0;
    if (n >= 4) {
        c[2] = a[2];
        c[3] = a[3];
    } else {
        c[2] = w / 2;
        c[3] = h / 2;
    }
    c[4] = n >= 5 ? a[4] * kPi / 180 : -kPi;
    c[5] = n >= 6 ? a[5] * kPi / 180 : c[4];
    if (std::fabs(c[4] - c[5]) < 1e-6) c[5] += 2 * kPi;
    // 0 picks the distance to the nearest edge line, -1 the distance to the farthest corner. Other
    // negative values stay and are refused below.
    if (c[0] < 1e-6) {
        if (std::fabs(c[0]) < 1e-6) {
            c[0] = std::fmin(std::fmin(std::fabs(c[2]), std::fabs(c[3])),
                             std::fmin(std::fabs(c[2] - w), std::fabs(c[3] - h)));
        } else if (std::fabs(c[0] + 1) < 1e-6) {
            double far = 0;
            for (const double cx : {0.0, w})
                for (const double cy : {0.0, h}) far = std::fmax(far, std::hypot(c[2] - cx, c[3] - cy));
            c[0] = far;
        }
    }
    if (c[0] < 1e-6 || c[1] < -1e-6 || c[0] - c[1] < 1e-6) return ERR_WRONGUSAGE;
    c[6] = w / (c[5] - c[4]);
    c[7] = h / (c[0] - c[1]);
    if (!std::isfinite(c[6]) || !std::isfinite(c[7])) return ERR_WRONGUSAGE;
    // With no inner radius argument the result is centred on the origin. This must follow the
    // radius step, which measures from the source's centre: a 100 x 80 source with no arguments
    // gets radius 40 and bounds -40 to 40.
    if (n < 2) c[2] = c[3] = 0;
    BoxBounds box;
    box.Add(c[2] - c[0], c[3] - c[0]);
    box.Add(c[2] + c[0], c[3] + c[0]);
    return SetOutputBox(job, box);
}

int32_t Barrel(vlDistortJob *job, double *c) {
    const int32_t n = job->argCount;
    const double *a = job->args;
    if (n != 4 && n != 6 && n != 8 && n != 10) return ERR_WRONGUSAGE;
    const double w = job->source->width, h = job->source->height;
    // The arguments count half the shorter side as 1, while Map works in pixels. In a 200 x 100
    // source s is 0.02, so a cubic argument of 1 becomes 8e-6 and again contributes 1 at distance
    // 50.
    const double s = 2 / std::fmin(w, h);
    c[0] = a[0] * s * s * s;
    c[1] = a[1] * s * s;
    c[2] = a[2] * s;
    c[3] = a[3];
    // With 8 or 10 arguments y has its own polynomial; otherwise both axes share the first four. A
    // centre, when given, is the last two.
    const double *ya = n >= 8 ? a + 4 : a;
    c[4] = ya[0] * s * s * s;
    c[5] = ya[1] * s * s;
    c[6] = ya[2] * s;
    c[7] = ya[3];
    if (n == 6 || n == 10) {
        c[8] = a[n - 2];
        c[9] = a[n - 1];
    } else {
        c[8] = (w - 1) / 2;
        c[9] = (h - 1) / 2;
    }
    job->outXOffset = 0;
    job->outYOffset = 0;
    job->outWidth = job->source->width;
    job->outHeight = job->source->height;
    return 0;
}

}  // namespace

void DistortCoefficients(vlDistortJob *job) {
    job->error = 0;
    job->coefficients = nullptr;
    for (int32_t i = 0; i < job->argCount; i++)
        if (!std::isfinite(job->args[i])) {
            job->error = ERR_WRONGUSAGE;
            return;
        }
    // A negative count skips the loop above and is refused here, before a method can index args.
    if (job->argCount < 0 || job->source->width < 1 || job->source->height < 1) {
        job->error = ERR_WRONGUSAGE;
        return;
    }
    double *c = static_cast<double *>(AllocMemory(kCoefficients * sizeof(double), 1));
    if (!c) {
        job->error = ERR_MEM;
        return;
    }
    int32_t r;
    switch (job->method) {
    case DISTORT_PERSPECTIVE: r = Perspective(job, c); break;
    case DISTORT_ARC: r = Arc(job, c); break;
    case DISTORT_POLAR: r = Polar(job, c); break;
    case DISTORT_BARREL: r = Barrel(job, c); break;
    default: r = ERR_WRONGUSAGE; break;
    }
    if (r != 0) {
        FreeMemory(c);
        job->error = r;
        return;
    }
    job->coefficients = c;
}

int32_t DistortBitMap(const vlBitMap *src, const vlMask *srcMask, const vlAlphaChannel *srcAlpha,
                      int32_t width, int32_t height, int32_t method, int32_t argCount,
                      const double *args, int32_t smooth, vlBitMap **outBitMap, vlMask **outMask,
                      vlAlphaChannel **outAlpha, int32_t *outWidth, int32_t *outHeight) {
    vlDistortSampler source{}, target{};
    vlDistortJob job;
    std::memset(&job, 0, sizeof job);
    job.method = method;
    job.argCount = argCount;
    job.args = args;
    job.smooth = smooth;
    source.width = width;
    source.height = height;
    job.source = &source;
    job.target = &target;
    DistortCoefficients(&job);
    if (job.error) return job.error;
    NewPlanes made;
    made.bitmap = AllocBitMap(job.outWidth, job.outHeight);
    if (made.bitmap) {
        if (srcMask || (!srcAlpha && !smooth))
            made.mask = AllocMask(made.bitmap, job.outWidth, job.outHeight, 1);
        else
            made.alpha = AllocAlphaChannel(job.outWidth, job.outHeight, 1);
    }
    // From here until DistortPixels, each early exit has to free the coefficients itself.
    if (!made.bitmap || (!made.mask && !made.alpha)) {
        made.Free();
        FreeMemory(job.coefficients);
        return ERR_MEM;
    }
    vlBitMapLock s, d;
    if (!LockBoth(src, &s, made.bitmap, &d)) {
        made.Free();
        FreeMemory(job.coefficients);
        return ERR_LOCKBMAP;
    }
    source.pixels = s.pixels;
    source.pixelsPerRow = s.pixelsPerRow;
    target.width = job.outWidth;
    target.height = job.outHeight;
    target.xOffset = job.outXOffset;
    target.yOffset = job.outYOffset;
    target.pixels = d.pixels;
    target.pixelsPerRow = d.pixelsPerRow;
    job.srcMask = MaskDataOf(srcMask);
    job.srcMaskBytesPerRow = MaskRowOf(srcMask);
    job.srcAlpha = AlphaDataOf(srcAlpha);
    job.srcAlphaBytesPerRow = AlphaRowOf(srcAlpha);
    job.dstMask = MaskDataOf(made.mask);
    job.dstMaskBytesPerRow = MaskRowOf(made.mask);
    job.dstAlpha = AlphaDataOf(made.alpha);
    job.dstAlphaBytesPerRow = AlphaRowOf(made.alpha);
    job.bytesPerPixel = s.bytesPerPixel;
    job.pixelFormat = s.pixelFormat;
    // Frees the coefficients even when it draws nothing, so the exits after it deal with the
    // planes alone.
    DistortPixels(&job);
    UnlockBitMap(&d);
    UnlockBitMap(&s);
    if (job.error) {
        made.Free();
        return job.error;
    }
    made.HandOut(outBitMap, outMask, outAlpha);
    if (outWidth) *outWidth = job.outWidth;
    if (outHeight) *outHeight = job.outHeight;
    return 0;
}
