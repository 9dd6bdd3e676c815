// YUV 4:2:0 conversion.
//
// R = (1904000 Y + 2609823 V - 363703744) / 1635200, G = (3827562 Y -
// 1287801 U - 2672387 V + 447306710) / 3287200, B = (952000 Y + 1649289 U
// - 225932192) / 817600, in 32-bit integers, division truncating toward
// zero, clamped to 0..255. Every numerator fits 32 bits. A negative
// numerator gives 0 after clamping, so the AVX2 rows divide max(n, 0) with
// an exact multiply-and-shift: for n < 2^31, floor(n / d) = (n x M) >> s
// with s = 31 + ceil(log2 d) and M = ceil(2^s / d) < 2^32.
#include "imaging/kernels/yuv.h"

#include <immintrin.h>

#include <cstring>
#include <memory>
#include <new>

#include "imaging/kernels/row_bands.h"
#include "imaging/kernels/simd_choice.h"
#include "imaging/pixel_format.h"

namespace {

// Turns planar luma and half-resolution chroma into packed 16, 24 or 32-bit pixels, at the same
// size or resampled. A job is checked once and its rows are then walked: same-size rows read the
// planes directly, two at a time where they share chroma, while scaled rows are first gathered to
// one byte per target pixel. The scalar rule defines the result, and the vector rows must match it
// bit for bit because they hand their last n % 8 pixels to it. Only the cached SIMD choice
// outlives a call.
inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The stored value of a colour in a format, written at `at`.
inline void StorePixel(uint8_t *at, int32_t format, int32_t r, int32_t g, int32_t b) {
    // The channels must already be 0..255, since nothing is masked here. Narrowing drops low bits
    // without rounding: 200 becomes 25 in five bits and 50 in six.
    const uint32_t r5 = static_cast<uint32_t>(r) >> 3, g5 = static_cast<uint32_t>(g) >> 3,
                   g6 = static_cast<uint32_t>(g) >> 2, b5 = static_cast<uint32_t>(b) >> 3;
    uint16_t h = 0;
    uint32_t w = 0;
    switch (format) {
    case 0: h = static_cast<uint16_t>(r5 << 10 | g5 << 5 | b5); break;
    case 1: h = static_cast<uint16_t>(b5 << 10 | g5 << 5 | r5); break;
    // The swap puts the high byte first in memory. Pure red is 31 << 10 = 0x7C00, stored as the
    // bytes 7C 00 instead of 00 7C.
    case 2: h = __builtin_bswap16(static_cast<uint16_t>(r5 << 10 | g5 << 5 | b5)); break;
    case 3: h = __builtin_bswap16(static_cast<uint16_t>(b5 << 10 | g5 << 5 | r5)); break;
    case 4: h = static_cast<uint16_t>(r5 << 11 | g6 << 5 | b5); break;
    case 5: h = static_cast<uint16_t>(b5 << 11 | g6 << 5 | r5); break;
    case 6: h = __builtin_bswap16(static_cast<uint16_t>(r5 << 11 | g6 << 5 | b5)); break;
    case 7: h = __builtin_bswap16(static_cast<uint16_t>(b5 << 11 | g6 << 5 | r5)); break;
    // The three-byte formats return here, because the shared four-byte store below would spill
    // into the next pixel or past the end of the row.
    case 8: at[0] = static_cast<uint8_t>(r); at[1] = static_cast<uint8_t>(g); at[2] = static_cast<uint8_t>(b); return;
    case 9: at[0] = static_cast<uint8_t>(b); at[1] = static_cast<uint8_t>(g); at[2] = static_cast<uint8_t>(r); return;
    // The 32-bit words leave their unused byte 0: the top byte in formats 10 and 13, the lowest in
    // 11 and 12. PixelsFromTerms builds the same four words and has to change together with these.
    case 10: w = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b); break;
    case 11: w = static_cast<uint32_t>(b) << 24 | static_cast<uint32_t>(g) << 16 | static_cast<uint32_t>(r) << 8; break;
    case 12: w = static_cast<uint32_t>(r) << 24 | static_cast<uint32_t>(g) << 16 | static_cast<uint32_t>(b) << 8; break;
    case 13: w = static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r); break;
    default: return;
    }
    // The copy goes through memcpy because `at` carries no alignment guarantee for 2 or 4-byte
    // stores.
    if (format <= 7) std::memcpy(at, &h, 2);
    else std::memcpy(at, &w, 4);
}

// Whether ConvertYuv writes anything for this pairing.
bool FamilyMatches(int32_t bytesPerPixel, int32_t format) {
    // PlainRows steps by bytesPerPixel while StorePixel writes by format, so the two must agree.
    // Format 10 with a step of 2 would write four bytes every two and run past the row.
    switch (bytesPerPixel) {
    case 4: return format >= 10 && format <= 13;
    case 3: return format == 8 || format == 9;
    case 2: return format >= 0 && format <= 7;
    default: return false;
    }
}

// Indices restart at 0 for the pointers given. A caller that begins inside a row with halfChroma
// set must therefore begin at an even pixel, or the chroma pairs shift by one.
void ScalarRow(const uint8_t *y, const uint8_t *u, const uint8_t *v, bool halfChroma, int32_t n,
               uint8_t *out, int32_t format, int32_t bpp) {
    for (int32_t x = 0; x < n; x++) {
        // Pixels 0 and 1 take chroma sample 0, pixels 2 and 3 take sample 1.
        const int32_t c = halfChroma ? x >> 1 : x;
        const uint32_t rgb = YuvToRgb(y[x], u[c], v[c]);
        StorePixel(out + static_cast<int64_t>(x) * bpp, format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF,
                   rgb & 0xFF);
    }
}

// floor(n / d) for 0 <= n < 2^31 in the eight 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i DivConst(__m256i n, uint32_t m, int s) {
    // The 32 x 32 to 64-bit multiply reads only the low half of each 64-bit lane. Even lanes are
    // multiplied in place and odd lanes after being moved down. With n < 2^31 and m < 2^32 the
    // product stays below 2^63, so no bit is lost before the shift.
    const __m256i mv = _mm256_set1_epi64x(m);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, mv), s);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), mv), s);
    // Each quotient fits the low half of its 64-bit lane, so moving the odd ones back up and
    // joining them with OR cannot disturb the even ones.
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// Adding d - 1 before the division rounds up. The cast is lossless only while 2^s / d stays below
// 2^32, so a changed divisor needs its shift worked out again.
constexpr uint32_t Magic(uint64_t d, int s) { return static_cast<uint32_t>(((1ull << s) + d - 1) / d); }
// Each shift is 31 plus the bits of its divisor: 1635200 lies between 2^20 and 2^21, giving 52.
// 817600 is exactly half of that with a shift one less, so red and blue end up with the same
// multiplier.
constexpr int kShiftR = 52, kShiftG = 53, kShiftB = 51;
constexpr uint32_t kMagicR = Magic(1635200, kShiftR), kMagicG = Magic(3287200, kShiftG),
                   kMagicB = Magic(817600, kShiftB);

// Eight pixels from their luma terms and the chroma terms (numerators
// split as luma part + chroma part; integer sums, so the same values).
template <int32_t format>
__attribute__((target("avx2"), always_inline)) inline __m256i PixelsFromTerms(__m256i Y, __m256i cr, __m256i cg,
                                                                             __m256i cb) {
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
    // The luma product is kept because 952000 is half of 1904000. The blue term below gets it by a
    // one-bit shift, which is exact as the product is even, and saves a multiply.
    const __m256i yr = _mm256_mullo_epi32(Y, _mm256_set1_epi32(1904000));
    const __m256i nr = _mm256_add_epi32(yr, cr);
    const __m256i ng = _mm256_add_epi32(_mm256_mullo_epi32(Y, _mm256_set1_epi32(3827562)), cg);
    const __m256i nb = _mm256_add_epi32(_mm256_srli_epi32(yr, 1), cb);  // 952000 Y
    // The clamp to 0 must come before DivConst, which reads its lanes as unsigned and would take a
    // negative numerator for a huge one. The clamp to 255 comes after, as bright saturated input
    // gives larger quotients: blue reaches 534 for Y = U = 255.
    const __m256i r = _mm256_min_epi32(DivConst(_mm256_max_epi32(nr, zero), kMagicR, kShiftR), top);
    const __m256i g = _mm256_min_epi32(DivConst(_mm256_max_epi32(ng, zero), kMagicG, kShiftG), top);
    const __m256i b = _mm256_min_epi32(DivConst(_mm256_max_epi32(nb, zero), kMagicB, kShiftB), top);
    const __m256i g8 = _mm256_slli_epi32(g, 8);
    // The format is a template argument, so the choice is settled at compile time and costs
    // nothing per group of pixels. The default here is format 13.
    switch (format) {
    case 10: return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 16), g8), b);
    case 11:
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(b, 24), _mm256_slli_epi32(g, 16)),
                               _mm256_slli_epi32(r, 8));
    case 12:
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 24), _mm256_slli_epi32(g, 16)),
                               _mm256_slli_epi32(b, 8));
    default: return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(b, 16), g8), r);
    }
}

// The chroma parts of the three numerators, lane by lane.
__attribute__((target("avx2"), always_inline)) inline void ChromaTerms(__m256i U, __m256i V, __m256i *cr,
                                                                      __m256i *cg, __m256i *cb) {
    *cr = _mm256_add_epi32(_mm256_mullo_epi32(V, _mm256_set1_epi32(2609823)), _mm256_set1_epi32(-363703744));
    *cg = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_setzero_si256(),
                                                             _mm256_mullo_epi32(U, _mm256_set1_epi32(1287801))),
                                            _mm256_mullo_epi32(V, _mm256_set1_epi32(2672387))),
                           _mm256_set1_epi32(447306710));
    *cb = _mm256_add_epi32(_mm256_mullo_epi32(U, _mm256_set1_epi32(1649289)), _mm256_set1_epi32(-225932192));
}

// Eight pixels from eight Y, U and V values (32-bit lanes) in a 32-bit format.
__attribute__((target("avx2"), always_inline)) inline __m256i Pixels8(__m256i Y, __m256i U, __m256i V,
                                                                     int32_t format) {
    // Maps the run-time format to the matching instantiation. Anything but 11, 12 and 13 is
    // written as format 10, so callers must have narrowed the format to 10..13 before.
    __m256i cr, cg, cb;
    ChromaTerms(U, V, &cr, &cg, &cb);
    switch (format) {
    case 11: return PixelsFromTerms<11>(Y, cr, cg, cb);
    case 12: return PixelsFromTerms<12>(Y, cr, cg, cb);
    case 13: return PixelsFromTerms<13>(Y, cr, cg, cb);
    default: return PixelsFromTerms<10>(Y, cr, cg, cb);
    }
}

// Two rows (y1 may be NULL) that share one chroma row, in a 32-bit format:
// the chroma terms are computed once for both.
template <int32_t format>
__attribute__((target("avx2"))) void RowPair(const uint8_t *y0, const uint8_t *y1, const uint8_t *u,
                                             const uint8_t *v, int32_t n, uint8_t *out0, uint8_t *out1) {
    // Repeats each of four chroma samples for two neighbouring pixels: a b c d becomes a a b b c c
    // d d.
    const __m256i dup = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        // Exactly four chroma bytes serve eight pixels. Loading no more keeps the read inside the
        // row even at its last full group, and memcpy allows any alignment.
        int32_t uq, vq;
        std::memcpy(&uq, u + x / 2, 4);
        std::memcpy(&vq, v + x / 2, 4);
        const __m256i U = _mm256_permutevar8x32_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi32_si128(uq)), dup);
        const __m256i V = _mm256_permutevar8x32_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi32_si128(vq)), dup);
        __m256i cr, cg, cb;
        ChromaTerms(U, V, &cr, &cg, &cb);
        int64_t yq;
        std::memcpy(&yq, y0 + x, 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out0 + static_cast<int64_t>(x) * 4),
                            PixelsFromTerms<format>(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(yq)), cr, cg, cb));
        if (y1) {
            std::memcpy(&yq, y1 + x, 8);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out1 + static_cast<int64_t>(x) * 4),
                                PixelsFromTerms<format>(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(yq)), cr, cg, cb));
        }
    }
    // The vector loop stops at a multiple of 8, so x / 2 is exact and ScalarRow's own pairing
    // stays in step. For n = 21 the tail is pixels 16 to 20, which use chroma samples 8, 8, 9, 9
    // and 10.
    if (x < n) {
        ScalarRow(y0 + x, u + x / 2, v + x / 2, true, n - x, out0 + static_cast<int64_t>(x) * 4, format, 4);
        if (y1) ScalarRow(y1 + x, u + x / 2, v + x / 2, true, n - x, out1 + static_cast<int64_t>(x) * 4, format, 4);
    }
}

// Picks the instantiation once per row pair instead of once per group. It is reached only for
// four-byte pixels, where FamilyMatches has admitted just 10..13, so the default stands for format
// 10.
void Avx2RowPair(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v, int32_t n,
                 uint8_t *out0, uint8_t *out1, int32_t format) {
    switch (format) {
    case 11: RowPair<11>(y0, y1, u, v, n, out0, out1); break;
    case 12: RowPair<12>(y0, y1, u, v, n, out0, out1); break;
    case 13: RowPair<13>(y0, y1, u, v, n, out0, out1); break;
    default: RowPair<10>(y0, y1, u, v, n, out0, out1); break;
    }
}

// A row in a 32-bit format: chroma at x >> 1 (halfChroma) or at x.
__attribute__((target("avx2"))) void Avx2Row(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                             bool halfChroma, int32_t n, uint8_t *out, int32_t format) {
    int32_t x = 0;
    const __m256i dup = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    for (; x + 8 <= n; x += 8) {
        int64_t yq;
        std::memcpy(&yq, y + x, 8);
        const __m256i Y = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(yq));
        __m256i U, V;
        // Half-resolution chroma is widened by doubling each sample, as in RowPair. Otherwise the
        // chroma rows hold one byte per pixel and are loaded just like luma.
        if (halfChroma) {
            int32_t uq, vq;
            std::memcpy(&uq, u + x / 2, 4);
            std::memcpy(&vq, v + x / 2, 4);
            U = _mm256_permutevar8x32_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi32_si128(uq)), dup);
            V = _mm256_permutevar8x32_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi32_si128(vq)), dup);
        } else {
            int64_t uq, vq;
            std::memcpy(&uq, u + x, 8);
            std::memcpy(&vq, v + x, 8);
            U = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(uq));
            V = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(vq));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + static_cast<int64_t>(x) * 4),
                            Pixels8(Y, U, V, format));
    }
    // The scalar tail needs chroma pointers in the same unit as the loop above: x / 2 for shared
    // samples, x for one per pixel.
    if (x < n) {
        const int32_t c = halfChroma ? x / 2 : x;
        ScalarRow(y + x, u + c, v + c, halfChroma, n - x, out + static_cast<int64_t>(x) * 4, format, 4);
    }
}

// Handles rows begin to end - 1 and touches no output outside them. A band may start on an odd
// row: 3 to 7 inclusive is done as row 3 alone, then 4 with 5 and 6 with 7.
void PlainRows(const vlYuvJob *job, int32_t begin, int32_t end, bool simd) {
    const int32_t bpp = job->bytesPerPixel, format = job->pixelFormat;
    for (int32_t row = begin; row < end; row++) {
        // Offsets are widened to 64 bits before multiplying, so large pictures do not overflow.
        // With an odd height the last luma row has a chroma row of its own, so the chroma planes
        // need (height + 1) / 2 rows.
        const uint8_t *y = job->planes[0] + static_cast<int64_t>(row) * job->pitches[0];
        const uint8_t *u = job->planes[1] + static_cast<int64_t>(row >> 1) * job->pitches[1];
        const uint8_t *v = job->planes[2] + static_cast<int64_t>(row >> 1) * job->pitches[2];
        uint8_t *out = static_cast<uint8_t *>(job->output) +
                       static_cast<int64_t>(row) * job->outputRowLength * bpp;
        if (simd && bpp == 4) {
            // An even row and the next one share their chroma row.
            const bool pair = (row & 1) == 0 && row + 1 < end;
            Avx2RowPair(y, pair ? y + job->pitches[0] : nullptr, u, v, job->srcWidth, out,
                        pair ? out + static_cast<int64_t>(job->outputRowLength) * bpp : nullptr, format);
            // The second row of the pair is already written, so it is skipped on top of the loop's
            // own step.
            if (pair) row++;
        } else {
            ScalarRow(y, u, v, true, job->srcWidth, out, format, bpp);
        }
    }
}

// Only the source size counts here; the target size in the job is not read. The reference call
// passes fast = false, which gives one band and the scalar rows.
void Plain(const vlYuvJob *job, bool fast) {
    if (job->srcWidth < 1 || job->srcHeight < 1) return;
    if (!FamilyMatches(job->bytesPerPixel, job->pixelFormat)) return;
    const bool simd = fast && YuvUsesSimd();
    const int32_t bands =
        fast ? BandCount(static_cast<int64_t>(job->srcWidth) * job->srcHeight, job->srcHeight) : 1;
    // Bands write separate output rows and only read the planes, so they need no locking among
    // themselves.
    RunRowBands(0, job->srcHeight, bands, [job, simd](int32_t b, int32_t e) { PlainRows(job, b, e, simd); });
}

// The source row of every target row and the source column of every
// target column, as the nearest rule steps through them.
struct ScaledSteps {
    // Source columns per target column in 16.16 fixed point: 100 columns stretched to 200 give
    // 32768, half a column.
    int64_t xstep;
    // Source rows per target row, added up row by row.
    long double yRatio;
};

void ScaledRows(const vlYuvJob *job, const ScaledSteps &st, int32_t begin, int32_t end, bool simd,
                uint8_t *gather) {
    // The pixel size is taken from the format, not from the job's bytesPerPixel, so store width
    // and step always agree.
    const int32_t format = job->pixelFormat, bpp = PixelFormatBytes(format);
    const int32_t n = job->dstWidth;
    // The position is rebuilt by repeated addition even when begin is not 0. A single
    // multiplication could round differently and pick another source row near a whole number.
    long double sum = 0;
    for (int32_t i = 0; i < begin; i++) sum += st.yRatio;
    for (int32_t row = begin; row < end; row++, sum += st.yRatio) {
        // Truncation picks the row: 3 rows stretched to 4 step by 0.75 and read rows 0, 0, 1, 2.
        // Rounding in the running sum can drift upward, so the last source row is the ceiling.
        int64_t sy = static_cast<int64_t>(sum);
        if (sy > job->srcHeight - 1) sy = job->srcHeight - 1;
        const uint8_t *y = job->planes[0] + sy * job->pitches[0];
        const uint8_t *u = job->planes[1] + (sy >> 1) * job->pitches[1];
        const uint8_t *v = job->planes[2] + (sy >> 1) * job->pitches[2];
        uint8_t *out = static_cast<uint8_t *>(job->output) +
                       static_cast<int64_t>(row) * job->outputRowLength * bpp;
        if (simd && gather && bpp == 4) {
            // One block holds three runs of n bytes, for Y, U and V. Shifting by 17 instead of 16
            // halves the column for chroma: a step of 1.5 reads luma 0, 1, 3 and chroma 0, 0, 1.
            uint8_t *gy = gather, *gu = gather + n, *gv = gather + 2 * static_cast<int64_t>(n);
            int64_t acc = 0;
            for (int32_t x = 0; x < n; x++, acc += st.xstep) {
                gy[x] = y[acc >> 16];
                gu[x] = u[acc >> 17];
                gv[x] = v[acc >> 17];
            }
            // Chroma was already picked per target pixel, so halfChroma is false.
            Avx2Row(gy, gu, gv, false, n, out, format);
            continue;
        }
        int64_t acc = 0;
        for (int32_t x = 0; x < n; x++, acc += st.xstep) {
            const uint32_t rgb = YuvToRgb(y[acc >> 16], u[acc >> 17], v[acc >> 17]);
            StorePixel(out + static_cast<int64_t>(x) * bpp, format, (rgb >> 16) & 0xFF,
                       (rgb >> 8) & 0xFF, rgb & 0xFF);
        }
    }
}

void Scaled(const vlYuvJob *job, bool fast) {
    if (job->srcWidth < 1 || job->srcHeight < 1 || job->dstWidth < 1 || job->dstHeight < 1) return;
    if (job->pixelFormat < 0 || job->pixelFormat > 13) return;
    ScaledSteps st;
    // Truncating the step keeps every column inside the source, since (dstWidth - 1) steps stay
    // below srcWidth * 65536. That is why columns need no clamp, unlike rows.
    st.xstep = static_cast<int64_t>(static_cast<long double>(job->srcWidth) / job->dstWidth * 65536);
    st.yRatio = static_cast<long double>(job->srcHeight) / job->dstHeight;
    const bool simd = fast && YuvUsesSimd();
    std::unique_ptr<uint8_t[]> gather;
    // A failed allocation leaves the pointer null, and ScaledRows then takes its scalar loop with
    // the same result. All rows reuse this one buffer, so splitting them among threads would need
    // one buffer each.
    if (simd) gather.reset(new (std::nothrow) uint8_t[static_cast<size_t>(job->dstWidth) * 3]);
    ScaledRows(job, st, 0, job->dstHeight, simd, gather.get());
}

}  // namespace

// Arguments are expected in 0..255, the range in which the sums fit 32 bits. Each constant term
// includes half the divisor, so truncation rounds to nearest. For Y = 235, U = V = 128 red is
// 417793600 / 1635200 = 255.5, giving 255; Y = 16 gives 0.5 and thus 0.
uint32_t YuvToRgb(int32_t y, int32_t u, int32_t v) {
    const int32_t r = Clamp255((1904000 * y + 2609823 * v - 363703744) / 1635200);
    const int32_t g = Clamp255((3827562 * y - 1287801 * u - 2672387 * v + 447306710) / 3287200);
    const int32_t b = Clamp255((952000 * y + 1649289 * u - 225932192) / 817600);
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

void ConvertYuv(const vlYuvJob *job) { Plain(job, true); }
void ConvertYuvReference(const vlYuvJob *job) { Plain(job, false); }
void ConvertYuvScaled(const vlYuvJob *job) { Scaled(job, true); }
void ConvertYuvScaledReference(const vlYuvJob *job) { Scaled(job, false); }

bool YuvUsesSimd() {
    // The first call settles the answer for the whole process; C++ makes this initialisation safe
    // when several threads arrive together.
    static const bool simd = Avx2PathAllowed();
    return simd;
}
