// AVX2 row kernel of the affine transform. It evaluates the same double
// expressions for the source positions in the same order as the scalar
// rule in transform.cpp (no fused multiply-add: the functions are built
// for AVX2 only), four pixels at a time, limits coordinates with the same
// bounds, and mixes the four neighbours with the same fixed-point weights
// in integers (BilinearMix), so its bits equal the rule's; the tests
// compare both. It takes the rows of jobs whose source has pixels and no
// mask (opaque pictures, and pictures with an alpha channel, whose smooth
// target alpha it mixes in the spare byte of the pixels, the nearest one
// the scalar rule fills beside it); rows of masked sources go to the
// scalar rule. VL_NO_SIMD keeps the scalar rule.
#include <immintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imaging/kernels/transform_rows.h"

namespace {

bool SimdDisabled() {
    const char *env = std::getenv("VL_NO_SIMD");
    return env != nullptr && *env != '\0' && std::strcmp(env, "0") != 0;
}

void SetMaskBits(uint8_t *row, int32_t x0, int32_t x1) {
    for (int32_t x = x0; x <= x1; x++) {
        if ((x & 7) == 0 && x + 7 <= x1) {
            row[x >> 3] = 0xFF;
            x += 7;
            continue;
        }
        row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
}

// trunc(s) limited to 0 .. n - 1, NaN giving 0 (as NearestIndex).
__attribute__((target("avx2"))) inline __m128i NearestLanes(__m256d s, __m256d top) {
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(s, _mm256_setzero_pd()), top));
}

// The four pixels with their spare bytes replaced by the four bytes of
// `bytes`, lowest first.
__attribute__((target("avx2"))) inline __m128i WithSpareBytes(__m128i pixels, uint32_t bytes,
                                                              __m128i keep, __m128i spare) {
    const __m128i lanes = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(bytes)));
    return _mm_or_si128(_mm_and_si128(pixels, keep), _mm_sll_epi32(lanes, spare));
}

__attribute__((target("avx2"))) bool TransformRowAvx2(const vlTransformJob *job,
                                                      const vlTransformSetup &s, int32_t y,
                                                      int32_t x0, int32_t x1) {
    // With an alpha channel the source mask is not consulted.
    if (job->srcPixels == nullptr || (job->srcMask != nullptr && job->srcAlpha == nullptr))
        return false;
    // The gathers take 32-bit pixel offsets: a source that holds more
    // pixels than they reach is left to the scalar rule.
    if (static_cast<int64_t>(job->srcHeight) * job->srcPixelsPerRow > INT32_MAX) return false;
    const int32_t W = job->srcWidth, H = job->srcHeight;
    const int *src = reinterpret_cast<const int *>(job->srcPixels);
    uint32_t *dst = job->dstPixels + static_cast<int64_t>(y) * job->dstPixelsPerRow;
    const double yc = y + 0.5;
    const double cy = s.c * yc, dy = s.d * yc;
    const double half = job->smooth ? 0.5 : 0.0;
    const __m256d va = _mm256_set1_pd(s.a), vb = _mm256_set1_pd(s.b);
    const __m256d vcy = _mm256_set1_pd(cy), vdy = _mm256_set1_pd(dy);
    const __m256d ve = _mm256_set1_pd(s.e), vf = _mm256_set1_pd(s.f);
    const __m256d vhalf = _mm256_set1_pd(half);
    const __m128i ppr = _mm_set1_epi32(job->srcPixelsPerRow);
    const __m256d four = _mm256_set1_pd(4.0);
    __m256d xc = _mm256_add_pd(_mm256_set1_pd(x0), _mm256_setr_pd(0.5, 1.5, 2.5, 3.5));

    int32_t X = x0;
    bool alphaDone = false;
    if (!job->smooth) {
        const __m256d wTop = _mm256_set1_pd(W - 1), hTop = _mm256_set1_pd(H - 1);
        for (; X + 3 <= x1; X += 4, xc = _mm256_add_pd(xc, four)) {
            const __m256d sx =
                _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(va, xc), vcy), ve), vhalf);
            const __m256d sy =
                _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(vb, xc), vdy), vf), vhalf);
            const __m128i ix = NearestLanes(sx, wTop), iy = NearestLanes(sy, hTop);
            const __m128i at = _mm_add_epi32(_mm_mullo_epi32(iy, ppr), ix);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + X), _mm_i32gather_epi32(src, at, 4));
        }
    } else {
        const __m256d lowBound = _mm256_set1_pd(-2.0);
        const __m256d wBound = _mm256_set1_pd(W + 1.0), hBound = _mm256_set1_pd(H + 1.0);
        const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
        const __m128i wLast = _mm_set1_epi32(W - 1), hLast = _mm_set1_epi32(H - 1);
        const __m256d v256 = _mm256_set1_pd(256.0), vround = _mm256_set1_pd(0.5);
        const __m256d zeroD = _mm256_setzero_pd();
        const __m128i byte = _mm_set1_epi32(0xFF), c256 = _mm_set1_epi32(256);
        const __m256i iround = _mm256_set1_epi32(32768);
        const __m256i lanes01 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
        const __m256i lanes23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
        // The spare byte of the format: lowest after a shift of 8, else highest.
        const int32_t spareShift = s.firstShift == 8 ? 0 : 24;
        const __m128i spare = _mm_cvtsi32_si128(spareShift);
        const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(~(0xFFu << spareShift)));
        // (left, right) pixel pairs to their channels side by side.
        const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
        const uint32_t *px = job->srcPixels;
        const uint8_t *srcAlpha = job->srcAlpha;
        uint8_t *dstAlpha = job->dstAlpha != nullptr && srcAlpha != nullptr
                                ? job->dstAlpha + static_cast<int64_t>(y) * job->dstAlphaBytesPerRow
                                : nullptr;
        const int64_t alphaRow = job->srcAlphaBytesPerRow;
        alphaDone = dstAlpha != nullptr;
        for (; X + 3 <= x1; X += 4, xc = _mm256_add_pd(xc, four)) {
            const __m256d sx =
                _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(va, xc), vcy), ve), vhalf);
            const __m256d sy =
                _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(vb, xc), vdy), vf), vhalf);
            // Neighbour indices as NeighbourIndices computes them.
            const __m128i tx =
                _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(sx, lowBound), wBound));
            const __m128i ty =
                _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(sy, lowBound), hBound));
            const __m128i xa = _mm_min_epi32(_mm_max_epi32(tx, zero), wLast);
            const __m128i xb = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(tx, one), zero), wLast);
            const __m128i rowA = _mm_min_epi32(_mm_max_epi32(ty, zero), hLast);
            const __m128i rowB = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(ty, one), zero), hLast);
            const __m128i ya = _mm_mullo_epi32(rowA, ppr);
            const __m128i yb = _mm_mullo_epi32(rowB, ppr);
            const __m256d fx = _mm256_sub_pd(sx, _mm256_floor_pd(sx));
            const __m256d fy = _mm256_sub_pd(sy, _mm256_floor_pd(sy));
            // The weights as BilinearWeight gives them (max answers its
            // second operand, 0, for a NaN fraction).
            const __m128i wx = _mm256_cvttpd_epi32(
                _mm256_add_pd(_mm256_mul_pd(_mm256_max_pd(fx, zeroD), v256), vround));
            const __m128i wy = _mm256_cvttpd_epi32(
                _mm256_add_pd(_mm256_mul_pd(_mm256_max_pd(fy, zeroD), v256), vround));
            // Each neighbour pair (left, right) of a row is read as two
            // pixels side by side: the loads of one lane cost less than
            // gathers, and the pairs are what the horizontal mix takes.
            alignas(16) int32_t offA[4], offB[4], dx[4];
            _mm_store_si128(reinterpret_cast<__m128i *>(offA), _mm_add_epi32(ya, xa));
            _mm_store_si128(reinterpret_cast<__m128i *>(offB), _mm_add_epi32(yb, xa));
            _mm_store_si128(reinterpret_cast<__m128i *>(dx), _mm_sub_epi32(xb, xa));
            const auto pair = [px](int32_t at, int32_t d) {
                return static_cast<int64_t>(px[at] | static_cast<uint64_t>(px[at + d]) << 32);
            };
            // Inside the picture the right neighbour follows the left one
            // in memory, and a pair is one load.
            const bool adjacent =
                _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_sub_epi32(xb, xa), one))) == 0xF;
            const auto adjacentPair = [px](int32_t at) {
                int64_t v;
                std::memcpy(&v, px + at, 8);
                return v;
            };
            __m128i top0, top1, bot0, bot1;
            if (adjacent) {
                top0 = _mm_set_epi64x(adjacentPair(offA[1]), adjacentPair(offA[0]));
                top1 = _mm_set_epi64x(adjacentPair(offA[3]), adjacentPair(offA[2]));
                bot0 = _mm_set_epi64x(adjacentPair(offB[1]), adjacentPair(offB[0]));
                bot1 = _mm_set_epi64x(adjacentPair(offB[3]), adjacentPair(offB[2]));
            } else {
                top0 = _mm_set_epi64x(pair(offA[1], dx[1]), pair(offA[0], dx[0]));
                top1 = _mm_set_epi64x(pair(offA[3], dx[3]), pair(offA[2], dx[2]));
                bot0 = _mm_set_epi64x(pair(offB[1], dx[1]), pair(offB[0], dx[0]));
                bot1 = _mm_set_epi64x(pair(offB[3], dx[3]), pair(offB[2], dx[2]));
            }
            if (dstAlpha != nullptr) {
                // The alpha plane rides in the spare byte of each pixel and
                // is mixed with the colour channels by the same rule.
                alignas(16) int32_t ixa[4], iya[4], iyb[4];
                _mm_store_si128(reinterpret_cast<__m128i *>(ixa), xa);
                _mm_store_si128(reinterpret_cast<__m128i *>(iya), rowA);
                _mm_store_si128(reinterpret_cast<__m128i *>(iyb), rowB);
                uint32_t upper[2] = {0, 0}, lower[2] = {0, 0};
                if (adjacent) {
                    const auto two = [srcAlpha, alphaRow](int32_t row, int32_t x) {
                        uint16_t v;
                        std::memcpy(&v, srcAlpha + row * alphaRow + x, 2);
                        return static_cast<uint32_t>(v);
                    };
                    upper[0] = two(iya[0], ixa[0]) | two(iya[1], ixa[1]) << 16;
                    upper[1] = two(iya[2], ixa[2]) | two(iya[3], ixa[3]) << 16;
                    lower[0] = two(iyb[0], ixa[0]) | two(iyb[1], ixa[1]) << 16;
                    lower[1] = two(iyb[2], ixa[2]) | two(iyb[3], ixa[3]) << 16;
                } else {
                    for (int k = 0; k < 4; k++) {
                        const uint8_t *r0 = srcAlpha + iya[k] * alphaRow + ixa[k];
                        const uint8_t *r1 = srcAlpha + iyb[k] * alphaRow + ixa[k];
                        const int32_t sh = (k & 1) * 16;
                        upper[k >> 1] |= (r0[0] | static_cast<uint32_t>(r0[dx[k]]) << 8) << sh;
                        lower[k >> 1] |= (r1[0] | static_cast<uint32_t>(r1[dx[k]]) << 8) << sh;
                    }
                }
                top0 = WithSpareBytes(top0, upper[0], keep, spare);
                top1 = WithSpareBytes(top1, upper[1], keep, spare);
                bot0 = WithSpareBytes(bot0, lower[0], keep, spare);
                bot1 = WithSpareBytes(bot1, lower[1], keep, spare);
            }
            // Each 32-bit lane of a horizontal weight holds (256 - wx, wx) as
            // 16-bit halves; madd pairs them with the (left, right) channels.
            const __m256i hw = _mm256_castsi128_si256(_mm_or_si128(_mm_sub_epi32(c256, wx), _mm_slli_epi32(wx, 16)));
            const __m256i hw01 = _mm256_permutevar8x32_epi32(hw, lanes01);
            const __m256i hw23 = _mm256_permutevar8x32_epi32(hw, lanes23);
            const __m256i vgy = _mm256_castsi128_si256(_mm_sub_epi32(c256, wy));
            const __m256i vwy = _mm256_castsi128_si256(wy);
            const __m256i top01 = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_shuffle_epi8(top0, interleave)), hw01);
            const __m256i top23 = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_shuffle_epi8(top1, interleave)), hw23);
            const __m256i bot01 = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_shuffle_epi8(bot0, interleave)), hw01);
            const __m256i bot23 = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_shuffle_epi8(bot1, interleave)), hw23);
            const __m256i v01 = _mm256_srli_epi32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(top01, _mm256_permutevar8x32_epi32(vgy, lanes01)),
                                                  _mm256_mullo_epi32(bot01, _mm256_permutevar8x32_epi32(vwy, lanes01))),
                                 iround),
                16);
            const __m256i v23 = _mm256_srli_epi32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(top23, _mm256_permutevar8x32_epi32(vgy, lanes23)),
                                                  _mm256_mullo_epi32(bot23, _mm256_permutevar8x32_epi32(vwy, lanes23))),
                                 iround),
                16);
            // Words: pixels 0 and 2 in the low half, 1 and 3 in the high one;
            // then bytes, and the pixels back in order.
            const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(v01, v23), _mm256_setzero_si256());
            const __m128i out = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + X), _mm_and_si128(out, keep));
            if (dstAlpha != nullptr) {
                const __m128i a = _mm_and_si128(_mm_srl_epi32(out, spare), byte);
                const __m128i a16 = _mm_packus_epi32(a, a);
                const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(a16, a16));
                std::memcpy(dstAlpha + X, &four, 4);
            }
        }
    }
    if (X > x0) {
        if (job->srcAlpha != nullptr) {
            if (!alphaDone) TransformRowAlpha(job, s, y, x0, X - 1);
        } else if (job->dstMask != nullptr) {
            SetMaskBits(job->dstMask + static_cast<int64_t>(y) * job->dstMaskBytesPerRow, x0,
                        X - 1);
        }
    }
    if (X <= x1) TransformRowScalar(job, s, y, X, x1);
    return true;
}

vlTransformRowFn Choose() {
    if (SimdDisabled()) return nullptr;
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return nullptr;
    return TransformRowAvx2;
}

}  // namespace

vlTransformRowFn TransformSimdRow() {
    static const vlTransformRowFn fn = Choose();
    return fn;
}
