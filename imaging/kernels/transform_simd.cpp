// AVX2 row kernel of the affine transform. It walks the same fixed-point
// source positions as the scalar rule in transform.cpp (the row start of
// StartRow plus whole steps, in wrapping 64-bit lanes), eight pixels at a
// time, limits the neighbours with the same bounds and mixes them with the
// same fixed-point weights in integers (BilinearMix), so its bits equal
// the rule's; the tests compare both. It takes the rows of jobs whose
// source has pixels and no mask (opaque pictures, and pictures with an
// alpha channel, whose smooth target alpha it mixes in the spare byte of
// the pixels, the nearest one the scalar rule fills beside it); rows of
// masked sources go to the scalar rule. VL_NO_SIMD keeps the scalar rule.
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

// Eight source positions of a row as two vectors of 64-bit lanes, the
// columns in the order (0, 1, 4, 5) and (2, 3, 6, 7), so that their upper
// and lower halves gather into columns 0 to 7.
struct PositionLanes {
    __m256i a, b;
};

__attribute__((target("avx2"))) inline PositionLanes FirstLanes(uint64_t p, uint64_t step) {
    const auto at = [p, step](uint64_t k) { return static_cast<long long>(p + k * step); };
    return {_mm256_setr_epi64x(at(0), at(1), at(4), at(5)), _mm256_setr_epi64x(at(2), at(3), at(6), at(7))};
}

// floor of the eight positions (as FixedFloor), columns 0 to 7.
__attribute__((target("avx2"))) inline __m256i FloorLanes(const PositionLanes &p) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(p.a), _mm256_castsi256_ps(p.b), _MM_SHUFFLE(3, 1, 3, 1)));
}

// The weights of the eight positions (as FixedWeight), columns 0 to 7.
__attribute__((target("avx2"))) inline __m256i WeightLanes(const PositionLanes &p) {
    const __m256i fraction = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(p.a), _mm256_castsi256_ps(p.b), _MM_SHUFFLE(2, 0, 2, 0)));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(fraction, 23), _mm256_set1_epi32(1)), 1);
}

// Whether a block of eight columns starts at *X: while eight columns are
// left; then, when the row has eight or more, once more for the last
// eight (which recomputes some columns, to the same bits), after which *X
// passes x1.
__attribute__((target("avx2"))) inline bool NextBlock(const vlRowWalk &w, const vlTransformSetup &s, int32_t x1,
                                                      int32_t *X, PositionLanes *px, PositionLanes *py) {
    if (static_cast<int64_t>(*X) + 7 <= x1) return true;
    if (*X > x1 || *X <= w.x0 || x1 - w.x0 < 7) return false;
    const uint64_t k = static_cast<uint64_t>(static_cast<int64_t>(x1) - 7 - w.x0);
    *X = x1 - 7;
    *px = FirstLanes(w.px + k * s.stepX, s.stepX);
    *py = FirstLanes(w.py + k * s.stepY, s.stepY);
    return true;
}

__attribute__((target("avx2"))) inline void Advance(PositionLanes *p, __m256i step8) {
    p->a = _mm256_add_epi64(p->a, step8);
    p->b = _mm256_add_epi64(p->b, step8);
}

// t limited to 0 .. last, and t + 1 limited the same way without
// overflow (as NeighbourIndices).
__attribute__((target("avx2"))) inline void NeighbourLanes(__m256i t, __m256i last, __m256i *i0,
                                                           __m256i *i1) {
    const __m256i zero = _mm256_setzero_si256();
    *i0 = _mm256_min_epi32(_mm256_max_epi32(t, zero), last);
    const __m256i belowLast = _mm256_sub_epi32(last, _mm256_set1_epi32(1));
    *i1 = _mm256_max_epi32(_mm256_add_epi32(_mm256_min_epi32(t, belowLast), _mm256_set1_epi32(1)), zero);
}

// Four (left, right) pixel pairs, pairs k0..k3 of the offsets, as one
// vector (the right pixel `d` further on).
__attribute__((target("avx2"))) inline __m256i LoadPairs(const uint32_t *px, const int32_t *off,
                                                         const int32_t *d, int k0, int k1, int k2,
                                                         int k3) {
    const auto pair = [px, off, d](int k) {
        if (d == nullptr) {
            long long v;
            std::memcpy(&v, px + off[k], 8);
            return v;
        }
        return static_cast<long long>(px[off[k]] | static_cast<uint64_t>(px[off[k] + d[k]]) << 32);
    };
    return _mm256_setr_epi64x(pair(k0), pair(k1), pair(k2), pair(k3));
}

// The (left, right) alpha bytes of pairs k0..k3, in the order of the pixels
// of LoadPairs.
inline uint64_t LoadAlphaPairs(const uint8_t *alpha, const int32_t *off, const int32_t *d, int k0,
                               int k1, int k2, int k3) {
    const auto pair = [alpha, off, d](int k) {
        if (d == nullptr) {
            uint16_t v;
            std::memcpy(&v, alpha + off[k], 2);
            return static_cast<uint64_t>(v);
        }
        return static_cast<uint64_t>(alpha[off[k]] | alpha[off[k] + d[k]] << 8);
    };
    return pair(k0) | pair(k1) << 16 | pair(k2) << 32 | pair(k3) << 48;
}

// The pixels of four pairs with their spare bytes replaced by the eight
// bytes of `bytes`, lowest first.
__attribute__((target("avx2"))) inline __m256i WithSpareBytes(__m256i pairs, uint64_t bytes, __m256i keep,
                                                              __m128i spare) {
    const __m256i lanes = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(bytes)));
    return _mm256_or_si256(_mm256_and_si256(pairs, keep), _mm256_sll_epi32(lanes, spare));
}

// Horizontal mix of four pairs (pixels k, k + 4 of the vector's halves):
// each channel's (left, right) against (256 - wx, wx), as dwords.
__attribute__((target("avx2"))) inline void MixPairs(__m256i pairs, __m256i hwLo, __m256i hwHi, __m256i *lo,
                                                     __m256i *hi) {
    const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1,
                                                5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i bytes = _mm256_shuffle_epi8(pairs, interleave);
    const __m256i zero = _mm256_setzero_si256();
    *lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(bytes, zero), hwLo);
    *hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(bytes, zero), hwHi);
}

// (top (256 - wy) + bottom wy + 2^15) >> 16, as top 256 + (bottom - top) wy.
__attribute__((target("avx2"))) inline __m256i MixRows(__m256i top, __m256i bottom, __m256i wy) {
    const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(top, 8),
                                         _mm256_mullo_epi32(_mm256_sub_epi32(bottom, top), wy));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(32768)), 16);
}

__attribute__((target("avx2"))) bool TransformRowAvx2(const vlTransformJob *job,
                                                      const vlTransformSetup &s, int32_t y,
                                                      int32_t x0, int32_t x1) {
    // With an alpha channel the source mask is not consulted.
    if (job->srcPixels == nullptr || (job->srcMask != nullptr && job->srcAlpha == nullptr))
        return false;
    // Offsets are 32-bit lanes: a source that holds more pixels (or alpha
    // bytes) than they reach is left to the scalar rule.
    if (static_cast<int64_t>(job->srcHeight) * job->srcPixelsPerRow > INT32_MAX) return false;
    if (job->srcAlpha != nullptr &&
        static_cast<int64_t>(job->srcHeight) * job->srcAlphaBytesPerRow > INT32_MAX)
        return false;
    const int32_t W = job->srcWidth, H = job->srcHeight;
    uint32_t *dst = job->dstPixels + static_cast<int64_t>(y) * job->dstPixelsPerRow;
    const vlRowWalk walk = StartRow(job, s, y, x0);
    PositionLanes px = FirstLanes(walk.px, s.stepX), py = FirstLanes(walk.py, s.stepY);
    const __m256i stepX8 = _mm256_set1_epi64x(static_cast<long long>(s.stepX * 8));
    const __m256i stepY8 = _mm256_set1_epi64x(static_cast<long long>(s.stepY * 8));
    const __m256i ppr = _mm256_set1_epi32(job->srcPixelsPerRow);
    const __m256i wLast = _mm256_set1_epi32(W - 1), hLast = _mm256_set1_epi32(H - 1);

    int32_t X = x0;
    bool alphaDone = false;
    if (!job->smooth) {
        const int *src = reinterpret_cast<const int *>(job->srcPixels);
        const __m256i zero = _mm256_setzero_si256();
        for (; NextBlock(walk, s, x1, &X, &px, &py); X += 8, Advance(&px, stepX8), Advance(&py, stepY8)) {
            const __m256i ix = _mm256_min_epi32(_mm256_max_epi32(FloorLanes(px), zero), wLast);
            const __m256i iy = _mm256_min_epi32(_mm256_max_epi32(FloorLanes(py), zero), hLast);
            const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(iy, ppr), ix);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + X), _mm256_i32gather_epi32(src, at, 4));
        }
    } else {
        const __m256i c256 = _mm256_set1_epi32(256), wBelowLast = _mm256_set1_epi32(W - 2);
        // The spare byte of the format: lowest after a shift of 8, else highest.
        const int32_t spareShift = s.firstShift == 8 ? 0 : 24;
        const __m128i spare = _mm_cvtsi32_si128(spareShift);
        const __m256i keep = _mm256_set1_epi32(static_cast<int32_t>(~(0xFFu << spareShift)));
        // The spare bytes of eight pixels into the low bytes of each half.
        const __m256i spareBytes = spareShift == 0
                                       ? _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                          0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)
                                       : _mm256_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                          -1, 3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                          -1, -1);
        const uint8_t *srcAlpha = job->srcAlpha;
        uint8_t *dstAlpha = job->dstAlpha != nullptr && srcAlpha != nullptr
                                ? job->dstAlpha + static_cast<int64_t>(y) * job->dstAlphaBytesPerRow
                                : nullptr;
        // The merged plane already carries the alpha in the spare bytes.
        const bool merged = dstAlpha != nullptr && s.withAlpha != nullptr;
        const uint32_t *pixels = merged ? s.withAlpha : job->srcPixels;
        const __m256i pixelRow = merged ? _mm256_set1_epi32(W) : ppr;
        const __m256i apr = _mm256_set1_epi32(job->srcAlphaBytesPerRow);
        alphaDone = dstAlpha != nullptr;
        for (; NextBlock(walk, s, x1, &X, &px, &py); X += 8, Advance(&px, stepX8), Advance(&py, stepY8)) {
            __m256i xa = FloorLanes(px), ya, yb;
            NeighbourLanes(FloorLanes(py), hLast, &ya, &yb);
            const __m256i wx = WeightLanes(px), wy = WeightLanes(py);
            // Inside the picture (0 <= floor <= W - 2, unsigned) the right
            // neighbour follows the left one in memory, and a pair is one
            // load; elsewhere the neighbours are limited to the edges.
            const bool adjacent =
                W >= 2 &&
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_min_epu32(xa, wBelowLast), xa))) ==
                    0xFF;
            __m256i xb = xa;
            if (!adjacent) NeighbourLanes(xa, wLast, &xa, &xb);
            const __m256i dx = _mm256_sub_epi32(xb, xa);
            alignas(32) int32_t offA[8], offB[8], d[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(offA), _mm256_add_epi32(_mm256_mullo_epi32(ya, pixelRow), xa));
            _mm256_store_si256(reinterpret_cast<__m256i *>(offB), _mm256_add_epi32(_mm256_mullo_epi32(yb, pixelRow), xa));
            const int32_t *step = nullptr;
            if (!adjacent) {
                _mm256_store_si256(reinterpret_cast<__m256i *>(d), dx);
                step = d;
            }
            // Pairs of columns 0, 1, 4, 5 and 2, 3, 6, 7, so that the mixed
            // pixels pack back in order.
            __m256i top0 = LoadPairs(pixels, offA, step, 0, 1, 4, 5);
            __m256i top1 = LoadPairs(pixels, offA, step, 2, 3, 6, 7);
            __m256i bot0 = LoadPairs(pixels, offB, step, 0, 1, 4, 5);
            __m256i bot1 = LoadPairs(pixels, offB, step, 2, 3, 6, 7);
            if (dstAlpha != nullptr && !merged) {
                // The alpha plane rides in the spare byte of each pixel and
                // is mixed with the colour channels by the same rule.
                alignas(32) int32_t alA[8], alB[8];
                _mm256_store_si256(reinterpret_cast<__m256i *>(alA), _mm256_add_epi32(_mm256_mullo_epi32(ya, apr), xa));
                _mm256_store_si256(reinterpret_cast<__m256i *>(alB), _mm256_add_epi32(_mm256_mullo_epi32(yb, apr), xa));
                top0 = WithSpareBytes(top0, LoadAlphaPairs(srcAlpha, alA, step, 0, 1, 4, 5), keep, spare);
                top1 = WithSpareBytes(top1, LoadAlphaPairs(srcAlpha, alA, step, 2, 3, 6, 7), keep, spare);
                bot0 = WithSpareBytes(bot0, LoadAlphaPairs(srcAlpha, alB, step, 0, 1, 4, 5), keep, spare);
                bot1 = WithSpareBytes(bot1, LoadAlphaPairs(srcAlpha, alB, step, 2, 3, 6, 7), keep, spare);
            }
            // Each 32-bit lane of a horizontal weight holds (256 - wx, wx) as
            // 16-bit halves; madd pairs them with the (left, right) channels.
            // The weights hold columns 0 to 3 in the low half and 4 to 7 in
            // the high one: columns k and k + 4 spread in place.
            const __m256i hw = _mm256_or_si256(_mm256_sub_epi32(c256, wx), _mm256_slli_epi32(wx, 16));
            __m256i tLo, tHi, bLo, bHi;
            MixPairs(top0, _mm256_shuffle_epi32(hw, 0x00), _mm256_shuffle_epi32(hw, 0x55), &tLo, &tHi);
            MixPairs(bot0, _mm256_shuffle_epi32(hw, 0x00), _mm256_shuffle_epi32(hw, 0x55), &bLo, &bHi);
            const __m256i mixed0 = MixRows(tLo, bLo, _mm256_shuffle_epi32(wy, 0x00));
            const __m256i mixed1 = MixRows(tHi, bHi, _mm256_shuffle_epi32(wy, 0x55));
            MixPairs(top1, _mm256_shuffle_epi32(hw, 0xAA), _mm256_shuffle_epi32(hw, 0xFF), &tLo, &tHi);
            MixPairs(bot1, _mm256_shuffle_epi32(hw, 0xAA), _mm256_shuffle_epi32(hw, 0xFF), &bLo, &bHi);
            const __m256i mixed2 = MixRows(tLo, bLo, _mm256_shuffle_epi32(wy, 0xAA));
            const __m256i mixed3 = MixRows(tHi, bHi, _mm256_shuffle_epi32(wy, 0xFF));
            // Words: columns 0, 1 | 4, 5 and 2, 3 | 6, 7; then bytes, in order.
            const __m256i out =
                _mm256_packus_epi16(_mm256_packus_epi32(mixed0, mixed1), _mm256_packus_epi32(mixed2, mixed3));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + X), _mm256_and_si256(out, keep));
            if (dstAlpha != nullptr) {
                const __m256i a = _mm256_shuffle_epi8(out, spareBytes);
                const uint64_t eight = static_cast<uint32_t>(_mm256_cvtsi256_si32(a)) |
                                       static_cast<uint64_t>(static_cast<uint32_t>(
                                           _mm_cvtsi128_si32(_mm256_extracti128_si256(a, 1))))
                                           << 32;
                std::memcpy(dstAlpha + X, &eight, 8);
            }
        }
    }
    if (X > x0) {
        if (job->srcAlpha != nullptr) {
            if (!alphaDone) TransformRowAlpha(job, s, y, walk, x0, X - 1);
        } else if (job->dstMask != nullptr) {
            SetMaskBits(job->dstMask + static_cast<int64_t>(y) * job->dstMaskBytesPerRow, x0,
                        X - 1);
        }
    }
    if (X <= x1) TransformRowScalar(job, s, y, walk, X, x1);
    return true;
}

vlTransformRowFn Choose() {
    if (SimdDisabled()) return nullptr;
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return nullptr;
    return TransformRowAvx2;
}

}  // namespace

__attribute__((target("avx2"))) void MergeAlphaRowsAvx2(const vlTransformJob *job, const vlTransformSetup &s,
                                                        uint32_t *merged, int32_t first, int32_t last) {
    const int32_t W = job->srcWidth;
    const int32_t spareShift = s.firstShift == 8 ? 0 : 24;
    const uint32_t keep = ~(0xFFu << spareShift);
    const __m256i keep8 = _mm256_set1_epi32(static_cast<int32_t>(keep));
    const __m128i spare = _mm_cvtsi32_si128(spareShift);
    for (int32_t y = first; y < last; y++) {
        const uint32_t *p = job->srcPixels + static_cast<int64_t>(y) * job->srcPixelsPerRow;
        const uint8_t *a = job->srcAlpha + static_cast<int64_t>(y) * job->srcAlphaBytesPerRow;
        uint32_t *o = merged + static_cast<int64_t>(y) * W;
        int32_t x = 0;
        for (; x + 7 < W; x += 8) {
            const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + x));
            const __m256i alpha =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a + x)));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + x),
                                _mm256_or_si256(_mm256_and_si256(pixels, keep8), _mm256_sll_epi32(alpha, spare)));
        }
        for (; x < W; x++) o[x] = (p[x] & keep) | static_cast<uint32_t>(a[x]) << spareShift;
    }
}

vlTransformRowFn TransformSimdRow() {
    static const vlTransformRowFn fn = Choose();
    return fn;
}
