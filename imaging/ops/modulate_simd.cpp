// The HSL modulation four pixels at a time with AVX2: every operation of
// ModulateColor in the same order in double lanes, branches turned into
// blends, so that each pixel gets exactly the scalar rule's bits.
#include <immintrin.h>

#include <cstdint>

#include "imaging/kernels/pixel_utils.h"
#include "imaging/ops/modulate_rows.h"

namespace {

// Picks per lane: yes where the mask is set, else no. Both sides are already computed, so a NaN on
// the side not picked has no effect.
__attribute__((target("avx2"), always_inline)) inline __m256d Sel(__m256d mask, __m256d yes, __m256d no) {
    return _mm256_blendv_pd(no, yes, mask);
}

// The scalar HueChannel without branches. The products keep the scalar grouping, (d * 6) * x and
// (d * (2/3 - x)) * 6, because another grouping could round differently.
__attribute__((target("avx2"), always_inline)) inline __m256d HueChannel(__m256d m1, __m256d m2, __m256d x) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    x = Sel(_mm256_cmp_pd(x, zero, _CMP_LT_OQ), _mm256_add_pd(x, one),
            Sel(_mm256_cmp_pd(x, one, _CMP_GT_OQ), _mm256_sub_pd(x, one), x));
    const __m256d d = _mm256_sub_pd(m2, m1);
    const __m256d six = _mm256_set1_pd(6.0);
    const __m256d r1 = _mm256_add_pd(m1, _mm256_mul_pd(_mm256_mul_pd(d, six), x));
    const __m256d r3 =
        _mm256_add_pd(m1, _mm256_mul_pd(_mm256_mul_pd(d, _mm256_sub_pd(_mm256_set1_pd(2.0 / 3.0), x)), six));
    // The tests run from the last branch to the first, so that the earliest true one wins: for x =
    // 0.1 all three hold, and the blend with r1, done last, decides.
    __m256d v = Sel(_mm256_cmp_pd(_mm256_mul_pd(_mm256_set1_pd(3.0), x), _mm256_set1_pd(2.0), _CMP_LT_OQ), r3, m1);
    v = Sel(_mm256_cmp_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), x), one, _CMP_LT_OQ), m2, v);
    return Sel(_mm256_cmp_pd(_mm256_mul_pd(six, x), one, _CMP_LT_OQ), r1, v);
}

// The maximum returns its second operand when v is NaN, so NaN ends as 0, as in ChannelOf. The
// clamp has to come before the conversion, which can only represent 32-bit results.
__attribute__((target("avx2"), always_inline)) inline __m128i Channel(__m256d v) {
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0)));
}

// Exact tables of the rule's first divisions: c / 255 for a channel c, and
// (m / 255 - c / 255) / 6 for the channel maximum m and a channel c. Both
// hold the very doubles the scalar rule computes.
struct ModulateTables {
    double div255[256];
    double sixth[256 * 256];
    // div255 must be filled first, as the second table is built from it.
    ModulateTables() {
        for (int32_t i = 0; i < 256; i++) div255[i] = i / 255.0;
        for (int32_t m = 0; m < 256; m++)
            for (int32_t c = 0; c < 256; c++) sixth[m * 256 + c] = (div255[m] - div255[c]) / 6;
    }
};

// Built once on first use; the initialisation of a local static is thread-safe, which matters when
// bands of rows arrive here together. The object stays on the heap for the rest of the run: sixth
// alone takes 512 KB.
const ModulateTables &Tables() {
    static const ModulateTables *t = new ModulateTables();
    return *t;
}

template <int32_t format>
__attribute__((target("avx2"))) void ModulateRow(uint32_t *row, int32_t width, int32_t brightness,
                                                 int32_t saturation, int32_t hue) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
    const __m256d c255 = _mm256_set1_pd(255.0), two = _mm256_set1_pd(2.0);
    const __m256d third = _mm256_set1_pd(1.0 / 3.0), twoThirds = _mm256_set1_pd(2.0 / 3.0);
    // A hue of 100 gives no shift, 150 a quarter turn forward, 0 half a turn back.
    const __m256d shift = _mm256_set1_pd((hue * 0.01 - 1) * 0.5);
    const __m256d sat = _mm256_set1_pd(static_cast<double>(saturation)), bri = _mm256_set1_pd(static_cast<double>(brightness));
    const __m256d hundredth = _mm256_set1_pd(0.01);
    const ModulateTables &t = Tables();
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        // Blue itself is not stored: it is the maximum whenever neither red nor green equals mx.
        alignas(32) double r4[4], g4[4], mx4[4], mn4[4], sr[4], sg[4], sb[4];
        for (int i = 0; i < 4; i++) {
            const uint32_t c = PixelToColor32(format, row[x + i]);
            const int32_t R = (c >> 16) & 0xFF, G = (c >> 8) & 0xFF, B = c & 0xFF;
            const int32_t M = R > G ? (R > B ? R : B) : (G > B ? G : B);
            const int32_t N = R < G ? (R < B ? R : B) : (G < B ? G : B);
            r4[i] = t.div255[R];
            g4[i] = t.div255[G];
            mx4[i] = t.div255[M];
            mn4[i] = t.div255[N];
            sr[i] = t.sixth[M * 256 + R];
            sg[i] = t.sixth[M * 256 + G];
            sb[i] = t.sixth[M * 256 + B];
        }
        const __m256d r = _mm256_load_pd(r4), g = _mm256_load_pd(g4);
        const __m256d mx = _mm256_load_pd(mx4), mn = _mm256_load_pd(mn4);
        __m256d L = _mm256_mul_pd(_mm256_add_pd(mx, mn), half);  // / 2, exactly
        const __m256d chroma = _mm256_cmp_pd(mx, mn, _CMP_NEQ_OQ);
        const __m256d d = _mm256_sub_pd(mx, mn);
        // Grey pixels have d = 0, so the divisions by d below give 0 / 0, and for black and white
        // this one does too. The NaNs last until the chroma mask clears them.
        __m256d S = _mm256_div_pd(d, Sel(_mm256_cmp_pd(L, half, _CMP_LT_OQ), _mm256_add_pd(mx, mn),
                                         _mm256_sub_pd(_mm256_sub_pd(two, mx), mn)));
        const __m256d d2 = _mm256_mul_pd(d, half);  // / 2, exactly
        const __m256d dr = _mm256_div_pd(_mm256_add_pd(_mm256_load_pd(sr), d2), d);
        const __m256d dg = _mm256_div_pd(_mm256_add_pd(_mm256_load_pd(sg), d2), d);
        const __m256d db = _mm256_div_pd(_mm256_add_pd(_mm256_load_pd(sb), d2), d);
        __m256d H = Sel(_mm256_cmp_pd(g, mx, _CMP_EQ_OQ), _mm256_sub_pd(_mm256_add_pd(third, dr), db),
                        _mm256_sub_pd(_mm256_add_pd(twoThirds, dg), dr));
        // Red is blended in last and so wins ties with green, as the first test of the scalar rule
        // does.
        H = Sel(_mm256_cmp_pd(r, mx, _CMP_EQ_OQ), _mm256_sub_pd(db, dg), H);
        H = Sel(_mm256_cmp_pd(H, zero, _CMP_LT_OQ), _mm256_add_pd(H, one), H);
        H = Sel(_mm256_cmp_pd(H, one, _CMP_GT_OQ), _mm256_sub_pd(H, one), H);
        // The mask is all ones or all zeros, so the AND turns H and S of a grey lane into 0, NaN
        // included.
        H = _mm256_and_pd(H, chroma);
        S = _mm256_and_pd(S, chroma);
        // The hue into 0..1 as whole turns bring it (WrapHue).
        H = _mm256_add_pd(H, shift);
        const __m256d f = _mm256_sub_pd(H, _mm256_floor_pd(H));
        // A whole number above 1 becomes 1 and not 0: 2.0 gives 1.0, while 1.25 gives 0.25.
        const __m256d above = Sel(_mm256_cmp_pd(f, zero, _CMP_EQ_OQ), one, f);
        H = Sel(_mm256_cmp_pd(H, one, _CMP_GT_OQ), above, Sel(_mm256_cmp_pd(H, zero, _CMP_LT_OQ), f, H));
        S = _mm256_mul_pd(_mm256_mul_pd(S, sat), hundredth);
        L = _mm256_mul_pd(_mm256_mul_pd(L, bri), hundredth);
        const __m256d m2 = Sel(_mm256_cmp_pd(L, half, _CMP_LE_OQ), _mm256_mul_pd(L, _mm256_add_pd(one, S)),
                               _mm256_sub_pd(_mm256_add_pd(L, S), _mm256_mul_pd(L, S)));
        const __m256d m1 = _mm256_sub_pd(_mm256_mul_pd(two, L), m2);
        // S is 0 for grey pixels and for saturation 0; those lanes take the lightness alone.
        const __m256d grey = _mm256_cmp_pd(S, zero, _CMP_EQ_OQ);
        const __m256d lv = _mm256_mul_pd(L, c255);
        const __m128i cr = Channel(Sel(grey, lv, _mm256_mul_pd(HueChannel(m1, m2, _mm256_add_pd(H, third)), c255)));
        const __m128i cg = Channel(Sel(grey, lv, _mm256_mul_pd(HueChannel(m1, m2, H), c255)));
        const __m128i cb = Channel(Sel(grey, lv, _mm256_mul_pd(HueChannel(m1, m2, _mm256_sub_pd(H, third)), c255)));
        const __m128i rgb = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(cr, 16), _mm_slli_epi32(cg, 8)), cb);
        alignas(16) uint32_t out[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(out), rgb);
        for (int i = 0; i < 4; i++) row[x + i] = ColorToPixel32(format, out[i]);
    }
    ModulateRowTail(row + x, width - x, format, brightness, saturation, hue);
}

}  // namespace

// Turns the run-time format into a template argument, so that the pixel conversions in the loop
// work with a constant. Formats without a case run as ARGB32. The CPU must have AVX2;
// ModulatePixels asks for that before it comes here.
void ModulateRowAvx2(uint32_t *row, int32_t width, int32_t format, int32_t brightness,
                     int32_t saturation, int32_t hue) {
    switch (format) {
    case PIXFMT_BGRA32: ModulateRow<PIXFMT_BGRA32>(row, width, brightness, saturation, hue); break;
    case PIXFMT_RGBA32: ModulateRow<PIXFMT_RGBA32>(row, width, brightness, saturation, hue); break;
    case PIXFMT_ABGR32: ModulateRow<PIXFMT_ABGR32>(row, width, brightness, saturation, hue); break;
    default: ModulateRow<PIXFMT_ARGB32>(row, width, brightness, saturation, hue); break;
    }
}
