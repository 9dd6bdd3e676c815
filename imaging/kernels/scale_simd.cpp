// AVX2 row kernels of the pixel scaler. Each gives exactly the bits of its
// scalar twin in scale.cpp: the same 32-bit products and arithmetic shifts,
// eight pixels at a time (the tests compare both over random rows). The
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

// a + (((b - a) * w) >> 16) in eight 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i Lerp16(__m256i a, __m256i b, __m256i w) {
    return _mm256_add_epi32(a, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(b, a), w), 16));
}

__attribute__((target("avx2"))) void SmoothRowAvx2(const uint32_t *top, const uint32_t *bottom,
                                                   uint32_t *dst, const int32_t *colSteps,
                                                   const int32_t *colFractions, int32_t width,
                                                   int32_t v, bool singleColumn,
                                                   int32_t firstShift) {
    if (singleColumn) {
        SmoothRowScalar(top, bottom, dst, colSteps, colFractions, width, v, singleColumn, firstShift);
        return;
    }
    const __m256i vv = _mm256_set1_epi32(v);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const int *t = reinterpret_cast<const int *>(top);
    const int *b = reinterpret_cast<const int *>(bottom);
    int64_t x = 0;
    int32_t j = 0;
    for (; j + 8 <= width; j += 8) {
        // Column indices: the running sum of the steps, in lanes.
        const __m256i steps = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(colSteps + j));
        __m256i sum = _mm256_add_epi32(steps, _mm256_slli_si256(steps, 4));
        sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
        // Carry the low half's total into the high half.
        const __m256i low = _mm256_permute2x128_si256(sum, sum, 0x08);
        sum = _mm256_add_epi32(sum, _mm256_shuffle_epi32(low, 0xFF));
        const __m256i ix = _mm256_add_epi32(sum, _mm256_set1_epi32(static_cast<int32_t>(x)));
        x += _mm256_extract_epi32(sum, 7);
        const __m256i ix1 = _mm256_add_epi32(ix, _mm256_set1_epi32(1));
        const __m256i tl = _mm256_i32gather_epi32(t, ix, 4);
        const __m256i tr = _mm256_i32gather_epi32(t, ix1, 4);
        const __m256i bl = _mm256_i32gather_epi32(b, ix, 4);
        const __m256i br = _mm256_i32gather_epi32(b, ix1, 4);
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(colFractions + j));
        __m256i out = _mm256_setzero_si256();
        for (int k = 0; k < 3; k++) {
            const __m128i sh = _mm_cvtsi32_si128(firstShift + 8 * k);
            const __m256i a0 = _mm256_and_si256(_mm256_srl_epi32(tl, sh), byte);
            const __m256i a1 = _mm256_and_si256(_mm256_srl_epi32(tr, sh), byte);
            const __m256i c0 = _mm256_and_si256(_mm256_srl_epi32(bl, sh), byte);
            const __m256i c1 = _mm256_and_si256(_mm256_srl_epi32(br, sh), byte);
            const __m256i upper = Lerp16(a0, a1, u);
            const __m256i lower = Lerp16(c0, c1, u);
            const __m256i value = _mm256_and_si256(Lerp16(upper, lower, vv), byte);
            out = _mm256_or_si256(out, _mm256_sll_epi32(value, sh));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + j), out);
    }
    if (j < width) {
        // The tail: the scalar kernel continues from the column reached.
        SmoothRowScalar(top + x, bottom + x, dst + j, colSteps + j, colFractions + j, width - j, v,
                        false, firstShift);
    }
}

vlScaleRowKernels Choose() {
    vlScaleRowKernels k = {NearestRowScalar, SmoothRowScalar};
    if (SimdDisabled()) return k;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) k.smooth = SmoothRowAvx2;
    return k;
}

}  // namespace

const vlScaleRowKernels &ScaleRowKernels() {
    static const vlScaleRowKernels kernels = Choose();
    return kernels;
}

bool ScaleUsesSimd() {
    return ScaleRowKernels().smooth != SmoothRowScalar ||
           ScaleRowKernels().nearest != NearestRowScalar;
}
