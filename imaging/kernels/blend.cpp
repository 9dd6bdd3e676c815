// Alpha blend through an 8-bit plane and the copy where a plane is set.
//
// Scalar rule, per pixel with plane byte a: a = 0 keeps the target t; a = 255
// stores the source s unchanged; otherwise s and t are read as 0xRRGGBB, each
// channel becomes t + (((s - t) * a) >> 8) with an arithmetic shift, and the
// colour is stored back in the pixel format (its spare byte 0).
//
// The SSE2 and AVX2 paths use t + floor((s - t) * a / 256) = (t * (256 - a)
// + s * a) >> 8, whose sum stays below 65536 and so fits 16-bit lanes
// exactly. The channels only change places between the 32-bit formats, so
// they blend the three colour bytes where they are stored and clear the
// spare byte.
#include "imaging/kernels/blend.h"

#include <cstdlib>
#include <cstring>

#include "imaging/kernels/pixel_utils.h"
#include "imaging/kernels/simd_choice.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

inline uint32_t BlendScalarPixel(uint32_t s, uint32_t t, int32_t a, int32_t format) {
    const uint32_t sc = PixelToColor32(format, s);
    const uint32_t tc = PixelToColor32(format, t);
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t sv = static_cast<int32_t>((sc >> shift) & 0xFFu);
        const int32_t tv = static_cast<int32_t>((tc >> shift) & 0xFFu);
        const int32_t v = tv + (((sv - tv) * a) >> 8);
        out |= (static_cast<uint32_t>(v) & 0xFFu) << shift;
    }
    return ColorToPixel32(format, out);
}

// Mask of the three colour bytes of a stored 32-bit pixel.
inline uint32_t ColourBytesMask(int32_t format) {
    return (format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32) ? 0xFFFFFF00u : 0x00FFFFFFu;
}

void BlendRowScalar(const uint32_t *src, uint32_t *dst, const uint8_t *plane, int32_t width,
                    int32_t format) {
    for (int32_t x = 0; x < width; ++x) {
        const int32_t a = plane[x];
        if (a == 0) continue;
        dst[x] = (a == 255) ? src[x] : BlendScalarPixel(src[x], dst[x], a, format);
    }
}

#if defined(__SSE2__)

// Blends four pixels. aBytes holds each pixel's plane byte in all four of
// its bytes. In 16-bit lanes, (t << 8) + (s - t) * a is the exact value
// t * (256 - a) + s * a (below 65536), so the low half of the signed
// product is all that is needed.
inline __m128i Blend4(__m128i s, __m128i t, __m128i aBytes, __m128i colourMask) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i aLo = _mm_unpacklo_epi8(aBytes, zero);
    const __m128i aHi = _mm_unpackhi_epi8(aBytes, zero);
    const __m128i tLo = _mm_unpacklo_epi8(t, zero);
    const __m128i tHi = _mm_unpackhi_epi8(t, zero);
    const __m128i dLo = _mm_sub_epi16(_mm_unpacklo_epi8(s, zero), tLo);
    const __m128i dHi = _mm_sub_epi16(_mm_unpackhi_epi8(s, zero), tHi);
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(tLo, 8), _mm_mullo_epi16(dLo, aLo)), 8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(tHi, 8), _mm_mullo_epi16(dHi, aHi)), 8);
    const __m128i blended = _mm_and_si128(_mm_packus_epi16(lo, hi), colourMask);

    // Plane byte 255 takes the source as it is, 0 keeps the target.
    const __m128i full = _mm_cmpeq_epi8(aBytes, _mm_set1_epi8(static_cast<char>(0xFF)));
    const __m128i none = _mm_cmpeq_epi8(aBytes, zero);
    const __m128i keep = _mm_or_si128(full, none);
    return _mm_or_si128(_mm_andnot_si128(keep, blended),
                        _mm_or_si128(_mm_and_si128(full, s), _mm_and_si128(none, t)));
}

void BlendRowSse2(const uint32_t *src, uint32_t *dst, const uint8_t *plane, int32_t width,
                  int32_t format) {
    const __m128i colourMask = _mm_set1_epi32(static_cast<int>(ColourBytesMask(format)));
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        uint64_t alphas8;
        std::memcpy(&alphas8, plane + x, 8);
        if (alphas8 == 0) continue;
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x));
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x + 4));
        if (alphas8 == ~0ull) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), s0);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x + 4), s1);
            continue;
        }
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + x));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + x + 4));
        // Plane bytes spread over the four bytes of each pixel.
        const __m128i a8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(plane + x));
        const __m128i a16 = _mm_unpacklo_epi8(a8, a8);
        const __m128i aBytes0 = _mm_unpacklo_epi16(a16, a16);
        const __m128i aBytes1 = _mm_unpackhi_epi16(a16, a16);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), Blend4(s0, t0, aBytes0, colourMask));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x + 4), Blend4(s1, t1, aBytes1, colourMask));
    }
    BlendRowScalar(src + x, dst + x, plane + x, width - x, format);
}

#endif

#if defined(__x86_64__)

// Blend4's steps on eight pixels (the unpacks and the pack work within each
// 128-bit half, so the pixels keep their places).
__attribute__((target("avx2"), always_inline)) inline __m256i Blend8(__m256i s, __m256i t, __m256i aBytes,
                                                                      __m256i colourMask) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i aLo = _mm256_unpacklo_epi8(aBytes, zero);
    const __m256i aHi = _mm256_unpackhi_epi8(aBytes, zero);
    const __m256i tLo = _mm256_unpacklo_epi8(t, zero);
    const __m256i tHi = _mm256_unpackhi_epi8(t, zero);
    const __m256i dLo = _mm256_sub_epi16(_mm256_unpacklo_epi8(s, zero), tLo);
    const __m256i dHi = _mm256_sub_epi16(_mm256_unpackhi_epi8(s, zero), tHi);
    const __m256i lo =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(tLo, 8), _mm256_mullo_epi16(dLo, aLo)), 8);
    const __m256i hi =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(tHi, 8), _mm256_mullo_epi16(dHi, aHi)), 8);
    const __m256i blended = _mm256_and_si256(_mm256_packus_epi16(lo, hi), colourMask);
    const __m256i full = _mm256_cmpeq_epi8(aBytes, _mm256_set1_epi8(static_cast<char>(0xFF)));
    const __m256i none = _mm256_cmpeq_epi8(aBytes, zero);
    const __m256i keep = _mm256_or_si256(full, none);
    return _mm256_or_si256(_mm256_andnot_si256(keep, blended),
                           _mm256_or_si256(_mm256_and_si256(full, s), _mm256_and_si256(none, t)));
}

__attribute__((target("avx2"))) void BlendRowAvx2(const uint32_t *src, uint32_t *dst, const uint8_t *plane,
                                                  int32_t width, int32_t format) {
    const __m256i colourMask = _mm256_set1_epi32(static_cast<int>(ColourBytesMask(format)));
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        uint64_t alphas8;
        std::memcpy(&alphas8, plane + x, 8);
        if (alphas8 == 0) continue;
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + x));
        if (alphas8 == ~0ull) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), s);
            continue;
        }
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst + x));
        // Each plane byte spread over the four bytes of its pixel.
        __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(plane + x)));
        a = _mm256_or_si256(a, _mm256_slli_epi32(a, 8));
        a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), Blend8(s, t, a, colourMask));
    }
    BlendRowScalar(src + x, dst + x, plane + x, width - x, format);
}

#endif

typedef void (*BlendRowFn)(const uint32_t *, uint32_t *, const uint8_t *, int32_t, int32_t);

bool SimdDisabledByEnvironment() {
    const char *v = std::getenv("VL_NO_SIMD");
    return v && v[0] != '\0' && !(v[0] == '0' && v[1] == '\0');
}

// Chosen once, on first use.
BlendRowFn ChosenBlendRow() {
    static const BlendRowFn chosen = []() -> BlendRowFn {
#if defined(__x86_64__)
        if (Avx2PathAllowed()) return BlendRowAvx2;
#endif
#if defined(__SSE2__)
        if (!SimdDisabledByEnvironment()) return BlendRowSse2;
#endif
        return BlendRowScalar;
    }();
    return chosen;
}

// The source, target and plane of row r of the job's rectangle.
struct BlendRowPointers {
    const uint32_t *src;
    uint32_t *dst;
    const uint8_t *plane;
};

inline BlendRowPointers RowPointers(const vlAlphaBlendJob *job, int32_t r) {
    return {job->srcPixels + static_cast<intptr_t>(job->srcY + r) * job->srcPixelsPerRow + job->srcX,
            job->dstPixels + static_cast<intptr_t>(job->dstY + r) * job->dstPixelsPerRow + job->dstX,
            job->planeData + static_cast<intptr_t>(job->planeY + r) * job->planeBytesPerRow + job->planeX};
}

void RunRows(const vlAlphaBlendJob *job, BlendRowFn row) {
    if (job->width <= 0 || job->height <= 0) return;
    for (int32_t r = 0; r < job->height; ++r) {
        const BlendRowPointers p = RowPointers(job, r);
        row(p.src, p.dst, p.plane, job->width, job->pixelFormat);
    }
}

}  // namespace

void BlendPixelsThroughAlpha(const vlAlphaBlendJob *job) { RunRows(job, ChosenBlendRow()); }

void BlendPixelsThroughAlphaScalar(const vlAlphaBlendJob *job) { RunRows(job, BlendRowScalar); }

bool BlendUsesSimd() { return ChosenBlendRow() != BlendRowScalar; }

void BltPixelsWhereAlpha(const vlAlphaBlendJob *job) {
    if (job->width <= 0 || job->height <= 0) return;
    const int32_t w = job->width;
    for (int32_t r = 0; r < job->height; ++r) {
        const BlendRowPointers p = RowPointers(job, r);
        const uint32_t *src = p.src;
        uint32_t *dst = p.dst;
        const uint8_t *plane = p.plane;
        int32_t x = 0;
        // Whole runs of four set or clear plane bytes at a time.
        for (; x + 4 <= w; x += 4) {
            uint32_t four;
            std::memcpy(&four, plane + x, 4);
            if (four == 0) continue;
            for (int i = 0; i < 4; ++i)
                if (plane[x + i]) dst[x + i] = src[x + i];
        }
        for (; x < w; ++x)
            if (plane[x]) dst[x] = src[x];
    }
}
