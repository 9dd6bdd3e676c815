/*
 * Paints one colour or a texture onto 32-bit pixels through a plane of coverage values, one row at
 * a time. ScalarRow handles every mode and sets the result; the SSE2 and AVX2 rows cover only
 * VL_COVER_BLEND, must give the same bits, and pass their last few columns to ScalarRow.
 * BlendColorThroughCoverage uses the path that CoveragePath settles once per process, and
 * BlendColorThroughCoverageWith lets a caller name one. PlotCoveragePlane stands apart from these
 * and feeds a pen pixel by pixel.
 */
#include "imaging/kernels/coverage.h"

#include <cstdlib>
#include <cstring>

#include "imaging/blit_contract.h"
#include "imaging/kernels/pixel_utils.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The AVX2 functions carry their own target attribute, which GCC and Clang support, so the file
// builds without an AVX2 flag. Whether the processor has AVX2 is asked at run time in RowKernelOf.
#define VL_COVERAGE_HAVE_AVX2 1
#else
#define VL_COVERAGE_HAVE_AVX2 0
#endif

// Plots every non-zero plane byte with the pen. With solid set the pen's level is left alone;
// otherwise it is rewritten before each plotted pixel and not put back here at the end.
void PlotCoveragePlane(const uint8_t *plane, int32_t x, int32_t y, vlPen *pen, int32_t width,
                       int32_t height, int32_t planeBytesPerRow, int32_t solid) {
    const int32_t base = pen->baseLevel;
    for (int32_t row = 0; row < height; row++) {
        const uint8_t *line = plane + int64_t(row) * planeBytesPerRow;
        for (int32_t column = 0; column < width; column++) {
            const int32_t b = line[column];
            if (b == 0) continue;
            // Scales the byte by the pen's base level: 128 with base 100 gives 12800 / 255 = 50.
            // Base 255 would give b itself, so the division is skipped.
            if (!solid) pen->level = base != 255 ? b * base / 255 : b;
            PlotPenPixel(pen, int32_t(int64_t(x) + column), int32_t(int64_t(y) + row));
        }
    }
}

namespace {

// The bytes of a pixel that carry colour in its format (the fourth byte of
// a blended pixel comes back 0).
uint32_t ColourBytes(int32_t format) {
    return (format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32) ? 0xFFFFFF00u : 0x00FFFFFFu;
}

// Checks the rectangles of the planes that the job's mode uses, in checked builds only. Wide mode
// has a source plane of its own and takes no texture, so neither the byte coverage nor the texture
// is looked at there.
void CheckJob(const vlCoverageJob *job) {
#ifdef VL_CHECKED_BUILD
    const char *k = "BlendColorThroughCoverage";
    CheckKernelRect(k, "target", job->dstX, job->dstY, job->width, job->height,
                    job->dstPixelsPerRow, VL_EXTENT_UNKNOWN);
    if (job->mode == VL_COVER_WIDE) {
        CheckKernelRect(k, "wide coverage", job->srcX, job->srcY, job->width, job->height,
                        job->wideCoverageRowLength, VL_EXTENT_UNKNOWN);
    } else {
        CheckKernelRect(k, "coverage", job->srcX, job->srcY, job->width, job->height,
                        job->coverageBytesPerRow, VL_EXTENT_UNKNOWN);
        if (job->texture)
            CheckKernelRect(k, "texture", job->srcX, job->srcY, job->width, job->height,
                            job->texturePixelsPerRow, VL_EXTENT_UNKNOWN);
    }
    if (job->mode == VL_COVER_ALPHA || job->mode == VL_COVER_WIDE)
        CheckKernelRect(k, "target alpha", job->dstX, job->dstY, job->width, job->height,
                        job->dstAlphaBytesPerRow, VL_EXTENT_UNKNOWN);
#else
    (void)job;
#endif
}

// One row of the scalar kernel, columns [from, to).
void ScalarRow(const vlCoverageJob *job, int32_t r, int32_t from, int32_t to) {
    const int32_t format = job->pixelFormat;
    const uint32_t colour = PixelToColor32(format, job->colourPixel);
    // The row numbers are 64-bit so that the products with the row lengths cannot overflow: row
    // 50000 of a plane 50000 wide starts at 2,500,000,000, beyond int32_t.
    const int64_t sy = int64_t(job->srcY) + r, ty = int64_t(job->dstY) + r;
    uint32_t *target = job->dstPixels + ty * job->dstPixelsPerRow + job->dstX;
    const uint8_t *cover =
        job->mode == VL_COVER_WIDE ? nullptr : job->coverage + sy * job->coverageBytesPerRow + job->srcX;
    const uint32_t *texture =
        job->texture ? job->texture + sy * job->texturePixelsPerRow + job->srcX : nullptr;
    // The alpha pointer is formed only for the two modes that use it, so a job in another mode
    // need not set dstAlpha.
    uint8_t *alpha = (job->mode == VL_COVER_ALPHA || job->mode == VL_COVER_WIDE)
                         ? job->dstAlpha + ty * job->dstAlphaBytesPerRow + job->dstX
                         : nullptr;
    for (int32_t c = from; c < to; c++) {
        // paint is the pixel as stored and paintColour its colour value for blending. Storing
        // paint directly keeps its fourth byte.
        const uint32_t paint = texture ? texture[c] : job->colourPixel;
        const uint32_t paintColour = texture ? PixelToColor32(format, paint) : colour;
        switch (job->mode) {
        case VL_COVER_BLEND: {
            const int32_t w = cover[c];
            if (w == 0) break;
            // Full coverage needs its own case because the blend divides by 256: from 0 towards
            // 255 it would reach only 255 * 255 >> 8 = 254.
            target[c] = w == 255 ? paint : BlendCoveragePixel(format, target[c], paintColour, w);
            break;
        }
        case VL_COVER_BLEND64: {
            int32_t w = cover[c];
            // This mode counts coverage up to 64. Full coverage is taken first because 64 * 4 =
            // 256 would become 0 under the mask and the pixel would be skipped; 32 becomes 128,
            // about half.
            if (w == 64) { target[c] = paint; break; }
            w = (w * 4) & 0xFF;
            if (w == 0) break;
            target[c] = w == 255 ? paint : BlendCoveragePixel(format, target[c], paintColour, w);
            break;
        }
        case VL_COVER_ALPHA: {
            const int32_t w = cover[c];
            if (w == 0) break;
            const int32_t a = alpha[c];
            // Where the target alpha is still 0 there is nothing to mix with, so the paint is
            // stored whole and the coverage goes into the alpha alone: level 200 and w 128 give
            // 25600 / 255 = 100.
            if (a == 0) {
                target[c] = paint;
                alpha[c] = uint8_t(job->level * w / 255);
            } else {
                target[c] = BlendCoveragePixel(format, target[c], paintColour, w);
                // The alpha moves towards the coverage by w / 256 of their difference and is then
                // scaled by the level. At level 255, a 100 and w 200 give 100 + (20000 >> 8) =
                // 178. Thin coverage can lower it: a 200 and w 50 give 200 - 30 = 170, as the
                // shift rounds down.
                alpha[c] = uint8_t(job->level * (a + ((w * (w - a)) >> 8)) / 255);
            }
            break;
        }
        case VL_COVER_WIDE: {
            // Wide coverage has its own row length and is read through the source position
            // directly, since cover is null in this mode.
            const int32_t v = job->wideCoverage[sy * job->wideCoverageRowLength + job->srcX + c];
            if (v == 0) break;
            const int32_t a = alpha[c];
            if (a == 0) {
                target[c] = job->colourPixel;
                alpha[c] = uint8_t(job->level * v / 255);
            } else {
                // The weight is the low byte of the wide value, so 300 weighs 44.
                const int32_t w = v & 0xFF;
                target[c] = BlendCoveragePixel(format, target[c], colour, w);
                alpha[c] = uint8_t(job->level * (a + (((w - a) * w) >> 8)) / 255);
            }
            break;
        }
        // Any other mode draws without blending: each non-zero coverage byte stores the paint.
        default:
            if (cover[c] != 0) target[c] = paint;
            break;
        }
    }
}

// Mode 1 with vectors. Each channel becomes t + floor(w (p - t) / 256),
// computed as mulhi((p - t) * 128, 2 w), which is exact: both factors fit
// 16 bits and mulhi floors. The channels are worked on as 16-bit words, the
// even bytes of the pixels (masked) and the odd ones (shifted down), so no
// byte shuffles are needed; each result lies between t and p, so it fits
// its byte again. Coverage 0 keeps the target word (the blend gives t back
// exactly; its fourth byte is kept too), 255 stores the paint, other
// coverage keeps only the colour bytes of the blend.

#ifdef __SSE2__
// Four pixels: target t, paint p split into words pe and po, w the coverage
// byte of each pixel in its four bytes.
inline __m128i MixSse2(__m128i t, __m128i p, __m128i pe, __m128i po, __m128i w,
                       __m128i colourMask) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    // All four bytes of a pixel's w are equal, so these doubled words serve the even and the odd
    // channels alike. Doubling gives at most 510.
    const __m128i w2 = _mm_slli_epi16(_mm_and_si128(w, low), 1);
    const __m128i te = _mm_and_si128(t, low), to = _mm_srli_epi16(t, 8);
    // With t 100, p 200 and w 128 this is (100 * 128 * 256) >> 16 = 50, so the channel becomes
    // 150. The largest difference, 255 * 128 = 32640, still fits a signed word.
    const __m128i de = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(pe, te), 7), w2);
    const __m128i dodd = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(po, to), 7), w2);
    const __m128i blended =
        _mm_or_si128(_mm_add_epi16(te, de), _mm_slli_epi16(_mm_add_epi16(to, dodd), 8));
    const __m128i keep = _mm_cmpeq_epi8(w, _mm_setzero_si128());
    const __m128i full = _mm_cmpeq_epi8(w, _mm_set1_epi8(-1));
    // Clears the fourth byte of blended pixels, as the scalar blend does, but lets it through
    // where the coverage is 0 and the pixel must stay whole.
    const __m128i mixed = _mm_and_si128(blended, _mm_or_si128(colourMask, keep));
    return _mm_or_si128(_mm_andnot_si128(full, mixed), _mm_and_si128(full, p));
}

// The texture choice is a template argument, so it costs nothing inside the loop, and a single
// colour is split into its even and odd bytes just once per row.
template <bool kTexture>
void BlendRowSse2(const vlCoverageJob *job, int32_t r) {
    const int64_t sy = int64_t(job->srcY) + r, ty = int64_t(job->dstY) + r;
    uint32_t *target = job->dstPixels + ty * job->dstPixelsPerRow + job->dstX;
    const uint8_t *cover = job->coverage + sy * job->coverageBytesPerRow + job->srcX;
    const uint32_t *texture = kTexture ? job->texture + sy * job->texturePixelsPerRow + job->srcX : nullptr;
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i colourMask = _mm_set1_epi32(int32_t(ColourBytes(job->pixelFormat)));
    const __m128i solid = _mm_set1_epi32(int32_t(job->colourPixel));
    const __m128i solidEven = _mm_and_si128(solid, low), solidOdd = _mm_srli_epi16(solid, 8);
    const int32_t width = job->width;
    int32_t c = 0;
    // Eight pixels from their eight coverage bytes.
    const auto group = [&](int32_t at) __attribute__((always_inline)) {
        uint64_t cov8;
        // memcpy reads eight bytes at any alignment without breaking the aliasing rules.
        std::memcpy(&cov8, cover + at, 8);
        // Leaves the target unwritten, as the scalar kernel does for zero coverage.
        if (cov8 == 0) return;
        __m128i *dst = reinterpret_cast<__m128i *>(target + at);
        __m128i p0 = solid, p1 = solid;
        if (kTexture) {
            p0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(texture + at));
            p1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(texture + at + 4));
        }
        if (cov8 == ~uint64_t(0)) {
            _mm_storeu_si128(dst, p0);
            _mm_storeu_si128(dst + 1, p1);
            return;
        }
        __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cover + at));
        // Two rounds of doubling turn bytes a b c d into aaaa bbbb cccc dddd, one coverage byte
        // for each byte of a pixel. w0 serves pixels 0 to 3 and w1 pixels 4 to 7.
        w = _mm_unpacklo_epi8(w, w);
        const __m128i w0 = _mm_unpacklo_epi16(w, w), w1 = _mm_unpackhi_epi16(w, w);
        __m128i pe0 = solidEven, po0 = solidOdd, pe1 = solidEven, po1 = solidOdd;
        if (kTexture) {
            pe0 = _mm_and_si128(p0, low);
            po0 = _mm_srli_epi16(p0, 8);
            pe1 = _mm_and_si128(p1, low);
            po1 = _mm_srli_epi16(p1, 8);
        }
        _mm_storeu_si128(dst, MixSse2(_mm_loadu_si128(dst), p0, pe0, po0, w0, colourMask));
        _mm_storeu_si128(dst + 1, MixSse2(_mm_loadu_si128(dst + 1), p1, pe1, po1, w1, colourMask));
    };
    // Sixteen pixels a step: clear runs are skipped and, with one colour,
    // full runs stored without looking at each group.
    for (; c + 16 <= width; c += 16) {
        const __m128i cov16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cover + c));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(cov16, zero)) == 0xFFFF) continue;
        // A texture has no single value to store, so its full runs go on to the groups, which copy
        // the texture pixels.
        if (!kTexture && _mm_movemask_epi8(_mm_cmpeq_epi8(cov16, _mm_set1_epi8(-1))) == 0xFFFF) {
            __m128i *dst = reinterpret_cast<__m128i *>(target + c);
            for (int k = 0; k < 4; k++) _mm_storeu_si128(dst + k, solid);
            continue;
        }
        group(c);
        group(c + 8);
    }
    for (; c + 8 <= width; c += 8) group(c);
    // The scalar kernel takes the last columns, at most seven, so no load or store passes the end
    // of the row. Width 29 runs as 16, 8 and 5.
    if (c < width) ScalarRow(job, r, c, width);
}

void BlendRowSse2Any(const vlCoverageJob *job, int32_t r) {
    if (job->texture) BlendRowSse2<true>(job, r);
    else BlendRowSse2<false>(job, r);
}
#endif

#if VL_COVERAGE_HAVE_AVX2
// Eight pixels in AVX2, as MixSse2.
__attribute__((target("avx2"))) inline __m256i MixAvx2(__m256i t, __m256i p, __m256i pe,
                                                       __m256i po, __m256i w,
                                                       __m256i colourMask) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    const __m256i w2 = _mm256_slli_epi16(_mm256_and_si256(w, low), 1);
    const __m256i te = _mm256_and_si256(t, low), to = _mm256_srli_epi16(t, 8);
    const __m256i de = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(pe, te), 7), w2);
    const __m256i dodd = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(po, to), 7), w2);
    const __m256i blended = _mm256_or_si256(_mm256_add_epi16(te, de),
                                            _mm256_slli_epi16(_mm256_add_epi16(to, dodd), 8));
    const __m256i keep = _mm256_cmpeq_epi8(w, _mm256_setzero_si256());
    const __m256i full = _mm256_cmpeq_epi8(w, _mm256_set1_epi8(-1));
    const __m256i mixed = _mm256_and_si256(blended, _mm256_or_si256(colourMask, keep));
    // Takes p in the bytes where full is set, in one step instead of the and-or of the SSE2
    // version.
    return _mm256_blendv_epi8(mixed, p, full);
}

// The constants of one AVX2 row.
struct Avx2Row {
    // The three pointers already include the job's row and column offsets, so they are indexed by
    // the column within the rectangle. texture is null in a one-colour row, which never reads it.
    uint32_t *target;
    const uint8_t *cover;
    const uint32_t *texture;
    __m256i low, colourMask, solid, solidEven, solidOdd, spread;
};

// Eight pixels from their eight coverage bytes.
template <bool kTexture>
__attribute__((target("avx2"), always_inline)) inline void GroupAvx2(const Avx2Row &k, int32_t at) {
    uint64_t cov8;
    std::memcpy(&cov8, k.cover + at, 8);
    if (cov8 == 0) return;
    __m256i *dst = reinterpret_cast<__m256i *>(k.target + at);
    const __m256i p =
        kTexture ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(k.texture + at)) : k.solid;
    if (cov8 == ~uint64_t(0)) {
        _mm256_storeu_si256(dst, p);
        return;
    }
    // The shuffle works within each 128-bit lane, so the eight coverage bytes are first repeated
    // across the whole register; the high lane then finds bytes 4 to 7 in its own half.
    const __m256i w = _mm256_shuffle_epi8(_mm256_set1_epi64x(int64_t(cov8)), k.spread);
    const __m256i pe = kTexture ? _mm256_and_si256(p, k.low) : k.solidEven;
    const __m256i po = kTexture ? _mm256_srli_epi16(p, 8) : k.solidOdd;
    _mm256_storeu_si256(dst, MixAvx2(_mm256_loadu_si256(dst), p, pe, po, w, k.colourMask));
}

template <bool kTexture>
__attribute__((target("avx2"))) void BlendRowAvx2(const vlCoverageJob *job, int32_t r) {
    const int64_t sy = int64_t(job->srcY) + r, ty = int64_t(job->dstY) + r;
    Avx2Row k;
    k.target = job->dstPixels + ty * job->dstPixelsPerRow + job->dstX;
    k.cover = job->coverage + sy * job->coverageBytesPerRow + job->srcX;
    k.texture = kTexture ? job->texture + sy * job->texturePixelsPerRow + job->srcX : nullptr;
    k.low = _mm256_set1_epi16(0x00FF);
    k.colourMask = _mm256_set1_epi32(int32_t(ColourBytes(job->pixelFormat)));
    k.solid = _mm256_set1_epi32(int32_t(job->colourPixel));
    k.solidEven = _mm256_and_si256(k.solid, k.low);
    k.solidOdd = _mm256_srli_epi16(k.solid, 8);
    // Coverage bytes 0..3 to the four bytes of their pixels in the low lane,
    // 4..7 in the high lane.
    k.spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,  //
                                4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
    const int32_t width = job->width;
    int32_t c = 0;
    // Thirty-two pixels a step: clear runs are skipped and, with one colour,
    // full runs stored without looking at each group.
    for (; c + 32 <= width; c += 32) {
        const __m256i cov32 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(k.cover + c));
        if (_mm256_testz_si256(cov32, cov32)) continue;
        // The 32 sign bits come back as an int, so a full run reads as -1.
        if (!kTexture && _mm256_movemask_epi8(_mm256_cmpeq_epi8(cov32, _mm256_set1_epi8(-1))) == -1) {
            __m256i *dst = reinterpret_cast<__m256i *>(k.target + c);
            for (int i = 0; i < 4; i++) _mm256_storeu_si256(dst + i, k.solid);
            continue;
        }
        GroupAvx2<kTexture>(k, c);
        GroupAvx2<kTexture>(k, c + 8);
        GroupAvx2<kTexture>(k, c + 16);
        GroupAvx2<kTexture>(k, c + 24);
    }
    // Up to three groups of eight remain here, then at most seven scalar columns: width 61 runs as
    // 32, 24 and 5.
    for (; c + 8 <= width; c += 8) GroupAvx2<kTexture>(k, c);
    if (c < width) ScalarRow(job, r, c, width);
}

__attribute__((target("avx2"))) void BlendRowAvx2Any(const vlCoverageJob *job, int32_t r) {
    if (job->texture) BlendRowAvx2<true>(job, r);
    else BlendRowAvx2<false>(job, r);
}
#endif

using RowKernel = void (*)(const vlCoverageJob *, int32_t);

// The row kernel of a path, or NULL when this build or machine lacks it.
RowKernel RowKernelOf(int32_t path) {
    switch (path) {
#ifdef __SSE2__
    case VL_COVERAGE_SSE2:
        return BlendRowSse2Any;
#endif
#if VL_COVERAGE_HAVE_AVX2
    case VL_COVERAGE_AVX2: {
        // The processor is asked once and the answer kept; C++ makes the first initialisation of a
        // local static thread-safe.
        static const bool has = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0;
        }();
        return has ? BlendRowAvx2Any : nullptr;
    }
#endif
    // The scalar path also lands here and gives NULL, so callers must deal with VL_COVERAGE_SCALAR
    // before they take NULL to mean unavailable.
    default:
        return nullptr;
    }
}

// The fastest path this machine runs, unless VL_NO_SIMD asks for the
// scalar one.
int32_t ChoosePath() {
    const char *off = std::getenv("VL_NO_SIMD");
    // Unset, empty and exactly "0" leave the vector paths on; any other text turns them off.
    if (off && off[0] && std::strcmp(off, "0") != 0) return VL_COVERAGE_SCALAR;
    if (RowKernelOf(VL_COVERAGE_AVX2)) return VL_COVERAGE_AVX2;
    if (RowKernelOf(VL_COVERAGE_SSE2)) return VL_COVERAGE_SSE2;
    return VL_COVERAGE_SCALAR;
}

}  // namespace

int32_t CoveragePath() {
    // Settled on the first call, so later changes to the environment variable have no effect.
    static const int32_t path = ChoosePath();
    return path;
}

bool CoverageUsesSimd() { return CoveragePath() != VL_COVERAGE_SCALAR; }

bool CoveragePathAvailable(int32_t path) {
    return path == VL_COVERAGE_SCALAR || RowKernelOf(path) != nullptr;
}

void BlendColorThroughCoverageScalar(const vlCoverageJob *job) {
    CheckJob(job);
    // Returns before any row pointers are formed. A height of 0 or less needs no test because the
    // loop then does not run.
    if (job->width <= 0) return;
    for (int32_t r = 0; r < job->height; r++) ScalarRow(job, r, 0, job->width);
}

// Draws by the named path and returns false, with nothing drawn, when that path is not available.
// True means the job was handled, not that vectors were used.
bool BlendColorThroughCoverageWith(int32_t path, const vlCoverageJob *job) {
    if (path == VL_COVERAGE_SCALAR) {
        BlendColorThroughCoverageScalar(job);
        return true;
    }
    const RowKernel row = RowKernelOf(path);
    if (!row) return false;
    // The vector rows know only the plain blend and never look at the mode, so every other mode
    // must be turned away here.
    if (job->mode != VL_COVER_BLEND) {
        BlendColorThroughCoverageScalar(job);
        return true;
    }
    // Comes after the scalar branches, which run their own check, so a job is checked only once.
    CheckJob(job);
    if (job->width <= 0) return true;
    for (int32_t r = 0; r < job->height; r++) row(job, r);
    return true;
}

void BlendColorThroughCoverage(const vlCoverageJob *job) {
    // The result can be ignored because CoveragePath only ever gives a path that this build and
    // machine can run.
    BlendColorThroughCoverageWith(CoveragePath(), job);
}
