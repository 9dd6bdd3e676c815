// AVX2 row kernel of the affine transform. It evaluates the same double
// expressions in the same order as the scalar rule in transform.cpp (no
// fused multiply-add: the functions are built for AVX2 only), four pixels
// at a time, and limits coordinates with the same bounds, so its bits equal
// the rule's; the tests compare both. It takes the rows of jobs whose
// source has pixels and no mask (opaque pictures, and pictures with an
// alpha channel, whose smooth target alpha it computes from the same
// neighbours and weights, the nearest one the scalar rule fills beside it);
// rows of masked sources go to the scalar rule. VL_NO_SIMD keeps the scalar
// rule.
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
        const __m256d vone = _mm256_set1_pd(1.0), vround = _mm256_set1_pd(0.5);
        const __m128i byte = _mm_set1_epi32(0xFF);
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
            const __m128i tl = _mm_i32gather_epi32(src, _mm_add_epi32(ya, xa), 4);
            const __m128i tr = _mm_i32gather_epi32(src, _mm_add_epi32(ya, xb), 4);
            const __m128i bl = _mm_i32gather_epi32(src, _mm_add_epi32(yb, xa), 4);
            const __m128i br = _mm_i32gather_epi32(src, _mm_add_epi32(yb, xb), 4);
            const __m256d fx = _mm256_sub_pd(sx, _mm256_floor_pd(sx));
            const __m256d fy = _mm256_sub_pd(sy, _mm256_floor_pd(sy));
            const __m256d gx = _mm256_sub_pd(vone, fx), gy = _mm256_sub_pd(vone, fy);
            __m128i out = _mm_setzero_si128();
            for (int k = 0; k < 3; k++) {
                const __m128i sh = _mm_cvtsi32_si128(s.firstShift + 8 * k);
                const __m256d TL = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srl_epi32(tl, sh), byte));
                const __m256d TR = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srl_epi32(tr, sh), byte));
                const __m256d BL = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srl_epi32(bl, sh), byte));
                const __m256d BR = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srl_epi32(br, sh), byte));
                const __m256d lower = _mm256_add_pd(_mm256_mul_pd(fx, BR), _mm256_mul_pd(gx, BL));
                const __m256d upper = _mm256_add_pd(_mm256_mul_pd(fx, TR), _mm256_mul_pd(gx, TL));
                const __m256d v = _mm256_add_pd(
                    _mm256_add_pd(_mm256_mul_pd(lower, fy), _mm256_mul_pd(upper, gy)), vround);
                const __m128i c = _mm_and_si128(_mm256_cvttpd_epi32(v), byte);
                out = _mm_or_si128(out, _mm_sll_epi32(c, sh));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + X), out);
            if (dstAlpha != nullptr) {
                // The alpha plane: the four neighbours of each lane read one
                // by one, weighed as the colour channels are (and as the
                // scalar rule weighs them).
                alignas(16) int32_t ixa[4], ixb[4], iya[4], iyb[4];
                _mm_store_si128(reinterpret_cast<__m128i *>(ixa), xa);
                _mm_store_si128(reinterpret_cast<__m128i *>(ixb), xb);
                _mm_store_si128(reinterpret_cast<__m128i *>(iya), rowA);
                _mm_store_si128(reinterpret_cast<__m128i *>(iyb), rowB);
                alignas(16) int32_t t[4][4];
                for (int k = 0; k < 4; k++) {
                    const uint8_t *r0 = srcAlpha + iya[k] * alphaRow, *r1 = srcAlpha + iyb[k] * alphaRow;
                    t[0][k] = r0[ixa[k]];
                    t[1][k] = r0[ixb[k]];
                    t[2][k] = r1[ixa[k]];
                    t[3][k] = r1[ixb[k]];
                }
                const __m256d TL = _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i *>(t[0])));
                const __m256d TR = _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i *>(t[1])));
                const __m256d BL = _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i *>(t[2])));
                const __m256d BR = _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i *>(t[3])));
                const __m256d lower = _mm256_add_pd(_mm256_mul_pd(fx, BR), _mm256_mul_pd(gx, BL));
                const __m256d upper = _mm256_add_pd(_mm256_mul_pd(fx, TR), _mm256_mul_pd(gx, TL));
                const __m256d v =
                    _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(upper, gy), _mm256_mul_pd(lower, fy)), vround);
                alignas(16) int32_t a[4];
                _mm_store_si128(reinterpret_cast<__m128i *>(a), _mm_and_si128(_mm256_cvttpd_epi32(v), byte));
                for (int k = 0; k < 4; k++) dstAlpha[X + k] = static_cast<uint8_t>(a[k]);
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
