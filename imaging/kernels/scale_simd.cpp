// AVX2 kernels of the two bilinear passes. Each gives exactly the bits of
// its scalar twin in scale.cpp: the same products and arithmetic shifts in
// 16-bit lanes, eight pixels at a time (the tests compare both over random
// rows). The
// choice is made once; VL_NO_SIMD keeps the scalar kernels.
#include <immintrin.h>

#include <cstdlib>
#include <cstring>

#include "imaging/kernels/scale_rows.h"

namespace {

bool SimdDisabled() {
    const char *env = std::getenv("VL_NO_SIMD");
    return env != nullptr && *env != '\0' && std::strcmp(env, "0") != 0;
}

// floor((d * w) / 65536) for 16-bit lanes d (-255..255) and w (0..65535)
// added to a: mulhi takes w as signed, which is w - 65536 for w >= 32768,
// so d is added back in those lanes; the result is exact.
__attribute__((target("avx2"))) inline __m256i Lerp16x16(__m256i a, __m256i b, __m256i w) {
    const __m256i d = _mm256_sub_epi16(b, a);
    const __m256i back = _mm256_and_si256(d, _mm256_srai_epi16(w, 15));
    return _mm256_add_epi16(_mm256_add_epi16(a, _mm256_mulhi_epi16(d, w)), back);
}

// Eight words from two halves of 16-bit lanes (four pixels each).
__attribute__((target("avx2"))) inline __m256i Pack8(__m256i lo, __m256i hi) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

__attribute__((target("avx2"))) void HorizontalAvx2(const uint32_t *srcRow, uint32_t *out,
                                                    const int32_t *cols, const uint16_t *weights,
                                                    int32_t count, int32_t srcWidth) {
    const int *row = reinterpret_cast<const int *>(srcRow);
    const __m256i next = _mm256_set1_epi32(srcWidth == 1 ? 0 : 1);
    int32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256i ix = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cols + j));
        const int32_t first = cols[j];
        __m256i tl, tr;
        if (cols[j + 7] - first <= 7 && first + 8 < srcWidth) {
            // The eight columns lie within nine source pixels: two loads
            // and a shuffle instead of gathers.
            const __m256i rel = _mm256_sub_epi32(ix, _mm256_set1_epi32(first));
            tl = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + first)), rel);
            tr = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + first + 1)), rel);
        } else {
            tl = _mm256_i32gather_epi32(row, ix, 4);
            tr = _mm256_i32gather_epi32(row, _mm256_add_epi32(ix, next), 4);
        }
        const __m256i u0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weights + 4 * j));
        const __m256i u1 =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weights + 4 * j + 16));
        const __m256i lo = Lerp16x16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(tl)),
                                     _mm256_cvtepu8_epi16(_mm256_castsi256_si128(tr)), u0);
        const __m256i hi = Lerp16x16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(tl, 1)),
                                     _mm256_cvtepu8_epi16(_mm256_extracti128_si256(tr, 1)), u1);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), Pack8(lo, hi));
    }
    if (j < count)
        HorizontalScalar(srcRow, out + j, cols + j, weights + 4 * j, count - j, srcWidth);
}

__attribute__((target("avx2"))) void VerticalAvx2(const uint32_t *upper, const uint32_t *lower,
                                                  uint32_t *dst, int32_t count, int32_t v,
                                                  uint32_t colourMask) {
    const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(v)));
    const __m256i keep = _mm256_set1_epi32(static_cast<int32_t>(colourMask));
    int32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(upper + j));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lower + j));
        const __m256i lo = Lerp16x16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)),
                                     _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)), w);
        const __m256i hi = Lerp16x16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)),
                                     _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)), w);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + j),
                            _mm256_and_si256(Pack8(lo, hi), keep));
    }
    if (j < count) VerticalScalar(upper + j, lower + j, dst + j, count - j, v, colourMask);
}

vlScaleRowKernels Choose() {
    vlScaleRowKernels k = {NearestRowScalar, HorizontalScalar, VerticalScalar};
    if (SimdDisabled()) return k;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        k.horizontal = HorizontalAvx2;
        k.vertical = VerticalAvx2;
    }
    return k;
}

}  // namespace

const vlScaleRowKernels &ScaleRowKernels() {
    static const vlScaleRowKernels kernels = Choose();
    return kernels;
}

bool ScaleUsesSimd() {
    return ScaleRowKernels().nearest != NearestRowScalar ||
           ScaleRowKernels().horizontal != HorizontalScalar ||
           ScaleRowKernels().vertical != VerticalScalar;
}
