/*
 * Blends a row of source pixels into a destination row in place, byte by byte, with weight w on
 * the destination and 256 - w on the source. The three walks form a chain: the AVX2 one takes
 * blocks of eight pixels and passes the rest to the SSE2 one, which takes blocks of four and
 * passes its rest to the scalar loop. They need w in 0..255 and share no state.
 */
#include <immintrin.h>

#include "imaging/ops/mix_rows.h"

void MixRowScalar(const uint32_t *src, uint32_t *dst, int32_t width, int32_t w, uint32_t keep) {
    const uint32_t v = 256 - uint32_t(w);
    for (int32_t x = 0; x < width; x++) {
        const uint32_t s = src[x], t = dst[x];
        uint32_t out = 0;
        // With t = 200, s = 100 and w = 64 the byte is (12800 + 19200) >> 8 = 125.
        for (int32_t k = 0; k < 32; k += 8)
            out |= ((((t >> k) & 0xFF) * uint32_t(w) + ((s >> k) & 0xFF) * v) >> 8) << k;
        dst[x] = out & keep;
    }
}

void MixRowSse2(const uint32_t *src, uint32_t *dst, int32_t width, int32_t w, uint32_t keep) {
    // For w = 0 the source weight is 256, which still fits the 16-bit lanes; the low half of a
    // product is the same for signed and unsigned factors.
    const __m128i zero = _mm_setzero_si128(), tw = _mm_set1_epi16(int16_t(w)), sw = _mm_set1_epi16(int16_t(256 - w));
    const __m128i k = _mm_set1_epi32(int32_t(keep));
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x));
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + x));
        // The sums stay below 65536: unsigned 16-bit lanes are exact.
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), tw),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), sw)),
                                          8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), tw),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), sw)),
                                          8);
        // The shifted sums are at most 255, so the pack never saturates.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_and_si128(_mm_packus_epi16(lo, hi), k));
    }
    MixRowScalar(src + x, dst + x, width - x, w, keep);
}

__attribute__((target("avx2"))) void MixRowAvx2(const uint32_t *src, uint32_t *dst, int32_t width, int32_t w,
                                                uint32_t keep) {
    const __m256i zero = _mm256_setzero_si256(), tw = _mm256_set1_epi16(int16_t(w));
    const __m256i sw = _mm256_set1_epi16(int16_t(256 - w)), k = _mm256_set1_epi32(int32_t(keep));
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + x));
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst + x));
        const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(t, zero), tw),
                                                              _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), sw)),
                                             8);
        const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(t, zero), tw),
                                                              _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), sw)),
                                             8);
        // Unpack and pack work within each 128-bit half: the order is kept.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), _mm256_and_si256(_mm256_packus_epi16(lo, hi), k));
    }
    // A width of 15 runs as 8 pixels here, 4 in the SSE2 walk and 3 in the scalar loop.
    MixRowSse2(src + x, dst + x, width - x, w, keep);
}
