// Convolution over edge-extended copies, and the oil paint.
//
// Every pass computes out(x, y) = sum over rows v and columns u of
// M[v][u] x channel(copy(x + u + ox, y + v + oy)), v outer, u inner, each
// channel summed in double precision from 0, then clamped to 0..255 and
// truncated. The blur is a 1 x k pass (ox = 0, oy = k / 2) followed, on a
// fresh copy of its result, by a k x 1 pass (ox = k / 2, oy = 0); the
// matrices are one k x k pass. The fast path keeps the same sums in the
// same order and only changes how the values reach the registers.
#include "imaging/ops/convolve.h"

#include <cmath>
#include <cstring>

#include "imaging/kernels/pixel_utils.h"
#include "imaging/kernels/row_bands.h"
#include "imaging/kernels/simd_choice.h"
#include "imaging/ops/convolve_pass.h"
#include "imaging/ops/op_common.h"
#include "platform/linux/memory.h"

namespace {

// Filters a picture and its alpha plane in place with a blur or a square matrix, and repaints
// pictures with the commonest brightness around each pixel. Each operation settles an odd kernel
// width, copies the plane with widened edges, then writes the result over the original while
// reading only the copy. The copy is what makes in-place output possible, so a second pass needs a
// new one. Kernels and copies belong to the function that obtained them and are freed there. If
// one cannot be made, that step is skipped.
constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt2Pi = 2.50662827463100050242;

int64_t WidthFromRadius(double radius, int64_t limit) {
    // A radius of 1.2 gives 2 * 2 + 1 = 5. The negated comparison also sends infinity and NaN to
    // the limit, before the cast to an integer, where they would be undefined.
    const double w = 2 * std::ceil(radius) + 1;
    if (!(w < static_cast<double>(limit))) return limit;
    return static_cast<int64_t>(w);
}

// Colour words of one source row into a copy row, by the format (the
// stored words themselves when `raw` is set).
void ConvertColours(const uint32_t *src, uint32_t *dst, int64_t n, int32_t format, bool raw) {
    if (raw) {
        std::memcpy(dst, src, static_cast<size_t>(n) * 4);
        return;
    }
    // Brings red to bits 16 to 23, green to 8 to 15 and blue to 0 to 7, so one set of sums serves
    // each format. The colour 0x112233 is stored as 0x33221100 in the first case, 0x11223300 in
    // the second and 0x332211 in the third.
    switch (format) {
    case PIXFMT_BGRA32:
        for (int64_t i = 0; i < n; i++) dst[i] = __builtin_bswap32(src[i]);
        break;
    case PIXFMT_RGBA32:
        for (int64_t i = 0; i < n; i++) dst[i] = src[i] >> 8;
        break;
    case PIXFMT_ABGR32:
        for (int64_t i = 0; i < n; i++)
            dst[i] = (src[i] & 0xFF00u) | ((src[i] >> 16) & 0xFFu) | ((src[i] & 0xFFu) << 16);
        break;
    default:
        for (int64_t i = 0; i < n; i++) dst[i] = src[i] & 0xFFFFFFu;
        break;
    }
}

// An edge-extended copy: `border` pixels on every side repeat the nearest
// edge pixel. Colour copies hold 0x00RRGGBB words (the stored pixel words
// when `raw` is set), alpha copies bytes. Large copies are made in bands
// of rows when `fast` is set.
bool MakeCopy(const vlConvolveJob *job, bool alpha, int64_t k, ConvolveCopy *copy,
              bool raw = false, bool fast = false) {
    // On true the caller owns copy->data and must release it with FreeMemory; on false there is
    // nothing to release.
    const int64_t w = job->width, h = job->height, border = k / 2;
    const int64_t n = w + k;
    copy->elem = alpha ? 1 : 4;
    // The stride counts elements, not bytes, and is a multiple of 4. Alpha rounds up, so 12 stays
    // 12, while colour moves to the next multiple even from an exact one, so 12 becomes 16.
    copy->stride = alpha ? (n + 3) / 4 * 4 : n - n % 4 + 4;
    copy->rows = h + 2 * border;
    const int64_t bytes = copy->stride * copy->rows * copy->elem;
    // The allocator takes a 32-bit size, so a copy beyond that range is refused here, before the
    // cast could cut it short.
    if (bytes <= 0 || bytes > INT32_MAX) return false;
    copy->data = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    if (!copy->data) return false;
    const int32_t rows = static_cast<int32_t>(copy->rows);
    auto fill = [job, copy, w, h, border, alpha, raw](int32_t begin, int32_t end) {
        for (int64_t r = begin; r < end; r++) {
            // Rows above the picture repeat row 0 and rows below repeat the last. With h = 4 and a
            // border of 2, the copy's rows come from 0, 0, 0, 1, 2, 3, 3, 3.
            const int64_t sy = r < border ? 0 : (r - border >= h ? h - 1 : r - border);
            if (alpha) {
                const uint8_t *src = job->alphaData + sy * job->alphaBytesPerRow;
                uint8_t *dst = copy->data + r * copy->stride;
                std::memset(dst, src[0], static_cast<size_t>(border));
                std::memcpy(dst + border, src, static_cast<size_t>(w));
                std::memset(dst + border + w, src[w - 1], static_cast<size_t>(border));
            } else {
                const uint32_t *src = job->pixels + sy * job->pixelsPerRow;
                uint32_t *dst = reinterpret_cast<uint32_t *>(copy->data) + r * copy->stride;
                ConvertColours(src, dst + border, w, job->pixelFormat, raw);
                // The side borders repeat pixels already converted in dst, so this has to follow
                // ConvertColours.
                for (int64_t c = 0; c < border; c++) {
                    dst[c] = dst[border];
                    dst[border + w + c] = dst[border + w - 1];
                }
            }
        }
    };
    const int32_t bands = fast ? BandCount(copy->stride * copy->rows, rows) : 1;
    RunRowBands(0, rows, bands, fill);
    return true;
}

// One pass over the whole picture (bitmap or alpha) into the job's planes.
void RunPass(const vlConvolveJob *job, bool alpha, const ConvolveCopy &copy, const double *m,
             int64_t kv, int64_t ku, int64_t ox, int64_t oy, bool fast) {
    // Source and target are described separately: the pass reads the copy and writes the job's own
    // plane. ox and oy shift the window inside the copy, which is how a one-row or one-column
    // kernel still lands on the centre.
    ConvolvePass pass;
    pass.copy = &copy;
    pass.m = m;
    pass.kv = kv;
    pass.ku = ku;
    pass.ox = ox;
    pass.oy = oy;
    pass.width = job->width;
    pass.channels = alpha ? 1 : 3;
    pass.pixels = alpha ? nullptr : job->pixels;
    pass.pixelsPerRow = job->pixelsPerRow;
    pass.pixelFormat = job->pixelFormat;
    pass.alpha = alpha ? job->alphaData : nullptr;
    pass.alphaBytesPerRow = job->alphaBytesPerRow;
    if (!fast) {
        ConvolveRowsScalar(pass, 0, job->height);
        return;
    }
    const bool simd = ConvolveUsesSimd();
    // The work estimate counts one unit per pixel of a 3 x 3 kernel, so larger kernels earn more
    // bands: a 9 x 9 kernel weighs nine times as much.
    const int32_t bands = BandCount(static_cast<int64_t>(job->width) * job->height * kv * ku / 9,
                                    job->height);
    ConvolveFloatPlan plan;
    const bool single = simd && PlanFloatPass(pass, &plan);
    // Each band tries the float path, then the AVX2 path, then the scalar one. A path that returns
    // false is followed by another over the same rows, which is harmless because the input is the
    // untouched copy.
    RunRowBands(0, job->height, bands, [&pass, &plan, simd, single](int32_t begin, int32_t end) {
        if (single && ConvolveRowsFloatAvx2(pass, plan, begin, end)) return;
        if (!simd || !ConvolveRowsAvx2(pass, begin, end)) ConvolveRowsScalar(pass, begin, end);
    });
}

// The two blur passes over one plane.
void BlurPlane(const vlConvolveJob *job, bool alpha, const double *taps, int64_t k, bool fast) {
    ConvolveCopy copy;
    if (!MakeCopy(job, alpha, k, &copy, false, fast)) return;
    // One row of k taps. The offset k / 2 skips the top border, so the pass reads the pixel's own
    // row, from k / 2 columns left of it to k / 2 right.
    RunPass(job, alpha, copy, taps, 1, k, 0, k / 2, fast);
    FreeMemory(copy.data);
    // The column pass must see the row pass's output, including in its borders, so the plane is
    // copied again.
    if (!MakeCopy(job, alpha, k, &copy, false, fast)) return;
    RunPass(job, alpha, copy, taps, k, 1, k / 2, 0, fast);
    FreeMemory(copy.data);
}

void MatrixPlane(const vlConvolveJob *job, bool alpha, const double *m, int64_t k, bool fast) {
    ConvolveCopy copy;
    if (!MakeCopy(job, alpha, k, &copy, false, fast)) return;
    // No offset is needed: the copy's border already places the matrix centre, u = v = k / 2, on
    // the pixel being written.
    RunPass(job, alpha, copy, m, k, k, 0, 0, fast);
    FreeMemory(copy.data);
}

double *AllocDoubles(int64_t n) {
    // Returns null for a count below 1 or a size beyond 32 bits; otherwise the caller frees the
    // block. For a square matrix the largest odd width that passes is 16383.
    const int64_t bytes = n * static_cast<int64_t>(sizeof(double));
    if (n <= 0 || bytes > INT32_MAX) return nullptr;
    return static_cast<double *>(AllocMemory(static_cast<int32_t>(bytes), 1));
}

void Blur(const vlConvolveJob *job, int64_t limit, bool fast) {
    const double sigma = job->sigma;
    // A zero or NaN sigma leaves the picture unchanged. A negative one works like its positive
    // value, because dividing by the equally negative sum cancels the sign.
    if (std::fabs(sigma) <= 1e-10 || !(sigma == sigma)) return;
    const int64_t k = KernelWidth1D(job->radius, sigma, limit);
    double *taps = AllocDoubles(k);
    if (!taps) return;
    // Each tap adds three samples a third of a pixel apart, hence 18 sigma^2, which is 2 (3
    // sigma)^2. For k = 3, b is 4 and u = -4 .. 4 fills taps 0, 0, 0, 1, 1, 1, 2, 2, 2. The sums
    // use +=, so the block must start zeroed.
    const int64_t b = 3 * k / 2;
    for (int64_t u = -b; u <= b; u++)
        taps[(u + b) / 3] +=
            std::exp(-static_cast<double>(u * u) / (18 * sigma * sigma)) / (kSqrt2Pi * sigma);
    double sum = 0;
    for (int64_t i = 0; i < k; i++) sum += taps[i];
    // Taps that add up to 1 keep flat areas at their brightness.
    for (int64_t i = 0; i < k; i++) taps[i] /= sum;
    // Colour and alpha are filtered independently with the same taps, and either may be absent.
    // Colour needs four-byte pixels, as the copy reads whole 32-bit words.
    if (job->pixels && job->bytesPerPixel == 4) BlurPlane(job, false, taps, k, fast);
    if (job->alphaData) BlurPlane(job, true, taps, k, fast);
    FreeMemory(taps);
}

void Matrix(const vlConvolveJob *job, bool fast) {
    int64_t k = 0;
    double *m = MakeConvolveMatrix(job->letter, job->radius, job->sigma, job->width, job->height, &k);
    if (!m) return;
    if (job->pixels && job->bytesPerPixel == 4) MatrixPlane(job, false, m, k, fast);
    if (job->alphaData) MatrixPlane(job, true, m, k, fast);
    FreeMemory(m);
}

int64_t WidthLimit(int32_t width, int32_t height) {
    // The cap is odd, so a width cut down to it still has a centre. A 640 x 480 picture gives
    // 1281.
    return 2 * static_cast<int64_t>(width > height ? width : height) + 1;
}

void Convolve(const vlConvolveJob *job, bool fast) {
    // The edge copy reads the first and last pixel of each row, so an empty picture must stop
    // here.
    if (job->width < 1 || job->height < 1) return;
    switch (job->letter) {
    case 'b': Blur(job, WidthLimit(job->width, job->height), fast); break;
    case 'e':
    case 'g':
    case 's': Matrix(job, fast); break;
    default: break;  // no other kernel
    }
}

}  // namespace

int64_t KernelWidth1D(double radius, double sigma, int64_t limit) {
    if (radius > 0) return WidthFromRadius(radius, limit);
    // The negated test catches NaN as well as a sigma near zero; both give a single tap.
    if (!(std::fabs(sigma) > 1e-10)) return 1 < limit ? 1 : limit;
    const double s2 = 2 * sigma * sigma, norm = kSqrt2Pi * sigma;
    double sum = 1 / norm + 2 * std::exp(-1 / s2) / norm;  // u = -1 .. 1
    // Tries growing widths until the outermost tap, as a share of the whole sum, is worth less
    // than one level of 255, then returns the width before it. For sigma = 1 the edge is worth
    // about 13.9 at width 5, 1.13 at 7 and 0.03 at 9, so the result is 7.
    for (int64_t w = 5;; w += 2) {
        // The cap is tested before the next width is tried, which also bounds the loop when a
        // large sigma makes the weights fall off slowly.
        if (w - 2 >= limit) return limit;
        const int64_t j = w / 2;
        const double edge = std::exp(-static_cast<double>(j * j) / s2) / norm;
        sum += 2 * edge;
        const double q = edge / sum * 255;
        if (q < 1) return w - 2;
    }
}

int64_t KernelWidth2D(double radius, double sigma, int64_t limit) {
    if (radius > 0) return WidthFromRadius(radius, limit);
    // With a sigma of 0 the edge below becomes NaN and no width passes the test, so the cap is
    // returned; MakeConvolveMatrix then rejects it as wider than the picture.
    const double s2 = 2 * sigma * sigma;
    // The 2-D sum is the square of the 1-D sum over -j .. j, divided by 2 pi sigma^2.
    double line = 1 + 2 * std::exp(-1 / s2);
    for (int64_t w = 5;; w += 2) {
        if (w - 2 >= limit) return limit;
        const int64_t j = w / 2;
        const double g = std::exp(-static_cast<double>(j * j) / s2);
        line += 2 * g;
        const double sum = line * line / (2 * kPi * sigma * sigma);
        const double edge = g / (sigma * kSqrt2Pi) / sum;
        if (edge < 1.0 / 255) return w - 2;
    }
}

double *MakeConvolveMatrix(int32_t letter, double radius, double sigma, int32_t width,
                           int32_t height, int64_t *kOut) {
    const int64_t limit = WidthLimit(width, height);
    // Kernel 'g' has no Gaussian weights, so its default width comes from a fixed 0.5, which gives
    // 3, and the caller's sigma is ignored.
    const int64_t k = letter == 'g' ? KernelWidth1D(radius, 0.5, limit)
                                    : KernelWidth2D(radius, sigma, limit);
    *kOut = k;
    // A capped width exceeds both sides of the picture and is refused here. *kOut is set even
    // then, so callers must test the pointer and not the width.
    if (k % 2 == 0 || k > width || k > height) return nullptr;
    double *m = AllocDoubles(k * k);
    if (!m) return nullptr;
    const int64_t j = k / 2;
    // This fallback affects only the weights; the width was already chosen from the sigma passed
    // in.
    const double s = std::fabs(sigma) > 1e-10 ? sigma : 1.0;
    auto gauss = [s](int64_t u, int64_t v) {
        return std::exp(-static_cast<double>(u * u + v * v) / (2 * s * s)) / (2 * kPi * s * s);
    };
    for (int64_t v = -j; v <= j; v++) {
        for (int64_t u = -j; u <= j; u++) {
            double &e = m[(v + j) * k + (u + j)];
            if (letter == 'g') e = -1;
            else if (letter == 's') e = -gauss(u, v);
            else e = (u == -v) ? gauss(u, v) * ((u < 0 || v < 0) ? -8 : 8) : 0;
        }
    }
    if (letter == 'g') {
        // The centre balances the k * k - 1 entries of -1, so the matrix sums to 0 and flat areas
        // turn black.
        m[j * k + j] = static_cast<double>(k * k - 1);
    } else if (letter == 's') {
        // The total must be taken while the centre still holds its negative weight. Setting the
        // centre to minus twice that total makes the overall sum positive, ready for scaling to 1.
        double before = 0;
        for (int64_t i = 0; i < k * k; i++) before += m[i];
        m[j * k + j] = -2 * before;
    }
    double sum = 0;
    for (int64_t i = 0; i < k * k; i++) sum += m[i];
    // A zero-sum matrix, as for 'g', cannot be scaled and stays as built.
    if (std::fabs(sum) > 1e-10)
        for (int64_t i = 0; i < k * k; i++) m[i] /= sum;
    return m;
}

void ConvolvePixels(const vlConvolveJob *job) { Convolve(job, true); }
void ConvolvePixelsReference(const vlConvolveJob *job) { Convolve(job, false); }

bool ConvolveUsesSimd() {
    static const bool simd = Avx2PathAllowed();
    return simd;
}

void OilPaintPixels(const vlOilPaintJob *job) {
    if (job->width < 1 || job->height < 1) return;
    // The width is not tied to the picture's size. A radius of 0 or less gives 3, and one too
    // large for a copy makes MakeCopy fail, leaving the picture unchanged.
    const int64_t k = KernelWidth2D(job->radius, 0.5, INT32_MAX);
    vlConvolveJob view{};
    view.pixels = job->pixels;
    view.width = job->width;
    view.height = job->height;
    view.pixelsPerRow = job->pixelsPerRow;
    view.pixelFormat = job->pixelFormat;
    ConvolveCopy copy;
    // The raw copy keeps stored words, so the winning pixel goes back exactly as it was, including
    // any bits outside its colour.
    if (!MakeCopy(&view, false, k, &copy, true)) return;
    const uint32_t *c = reinterpret_cast<const uint32_t *>(copy.data);
    const int32_t fmt = job->pixelFormat;
    for (int32_t y = 0; y < job->height; y++) {
        uint32_t *out = job->pixels + static_cast<int64_t>(y) * job->pixelsPerRow;
        for (int32_t x = 0; x < job->width; x++) {
            // The counts start from zero for each pixel, one per brightness level, so the level
            // used as an index must stay in 0..255.
            int32_t counts[256] = {};
            int32_t best = 0;
            uint32_t candidate = 0;
            for (int64_t v = 0; v < k; v++) {
                const uint32_t *row = c + (y + v) * copy.stride + x;
                for (int64_t u = 0; u < k; u++) {
                    const int32_t l = ChannelOf(LuminanceOf(PixelToColor32(fmt, row[u])));
                    // The strict comparison lets the level that first reaches a count keep the
                    // lead. Brightnesses 10, 20, 20, 10 end with two each, but 20 got there first,
                    // so the third pixel is chosen. It is the actual pixel that raised the count,
                    // not an average.
                    if (++counts[l] > best) {
                        best = counts[l];
                        candidate = row[u];
                    }
                }
            }
            out[x] = candidate;
        }
    }
    FreeMemory(copy.data);
}
