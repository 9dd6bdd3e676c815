/*
 * Writes displaced pictures: each target pixel is fetched from a source position worked out
 * beforehand. A step first calls MakeDisplaceCopies, so that no sample is read from a target row
 * already overwritten. For each row, positions then go into a DisplaceRowBuffers pair and
 * ApplyDisplacedRow reads the planes through them. FreeDisplaceCopies ends the step, and the
 * planes must not be used after it because they may point into the copies. SwirlSamplesAvx2
 * produces swirl positions four columns at a time and leaves the remaining columns to
 * SwirlSamples.
 */
#include "imaging/kernels/displace.h"

#include <immintrin.h>

#include <cstring>

#include "imaging/kernels/effects.h"
#include "imaging/kernels/mask_bits.h"
#include "imaging/kernels/pixel_utils.h"
#include "imaging/kernels/simd_choice.h"
#include "imaging/kernels/trunc_to_int.h"
#include "imaging/pixel_format.h"
#include "platform/linux/memory.h"

namespace {

// The row length is the plane's stride, so padding is copied too and the copy is addressed exactly
// like the original. The caller owns the block.
template <typename T>
T *CopyRows(const T *from, int64_t rowElems, int64_t rows) {
    const int64_t bytes = rowElems * rows * static_cast<int64_t>(sizeof(T));
    // Checked in 64 bits before the size is narrowed for AllocMemory. An empty plane therefore
    // gives null, just as a failed allocation does.
    if (bytes <= 0 || bytes > INT32_MAX) return nullptr;
    T *copy = static_cast<T *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    if (copy) std::memcpy(copy, from, static_cast<size_t>(bytes));
    return copy;
}

}  // namespace

// After a false return the planes may still hold pointers to freed copies, so the caller must drop
// them.
bool MakeDisplaceCopies(DisplacePlanes *p, DisplaceCopies *c) {
    *c = DisplaceCopies();
    if (!p->src) {
        c->pixels = CopyRows(p->dst, p->dstPixelsPerRow, p->height);
        if (!c->pixels) return false;
        p->src = c->pixels;
        p->srcPixelsPerRow = p->dstPixelsPerRow;
    }
    if (!p->srcAlpha) {
        // A source that brings its own mask is used as it is. A target without a mask needs no
        // copy, since no mask row will be written.
        if (p->dstMask && !p->srcMask) {
            c->mask = CopyRows(p->dstMask, p->dstMaskBytesPerRow, p->height);
            if (!c->mask) {
                FreeDisplaceCopies(c);
                return false;
            }
            p->srcMask = c->mask;
            p->srcMaskBytesPerRow = p->dstMaskBytesPerRow;
        }
        // Made even when there is a separate source picture, because the plain mode moves the
        // target's own alpha values along with the pixels.
        if (p->dstAlpha) {
            c->alpha = CopyRows(p->dstAlpha, p->dstAlphaBytesPerRow, p->height);
            if (!c->alpha) {
                FreeDisplaceCopies(c);
                return false;
            }
            p->alphaCopy = c->alpha;
        }
    }
    return true;
}

// Resetting the record afterwards means a second call only passes nulls on.
void FreeDisplaceCopies(DisplaceCopies *c) {
    FreeMemory(c->pixels);
    FreeMemory(c->mask);
    FreeMemory(c->alpha);
    *c = DisplaceCopies();
}

// Source alpha takes precedence over a blend picture, and the plain copy comes last. Positions are
// used unchecked, so they must already be clamped to the source planes.
void ApplyDisplacedRow(const DisplacePlanes &p, int32_t y, const int32_t *sxs, const int32_t *sys) {
    uint32_t *dst = p.dst + static_cast<int64_t>(y) * p.dstPixelsPerRow;
    if (p.srcAlpha) {
        uint8_t *da = p.dstAlpha ? p.dstAlpha + static_cast<int64_t>(y) * p.dstAlphaBytesPerRow : nullptr;
        for (int32_t x = 0; x < p.width; x++) {
            const int64_t sx = sxs[x], sy = sys[x];
            const int32_t e = p.srcAlpha[sy * p.srcAlphaBytesPerRow + sx];
            if (e) {
                dst[x] = p.src[sy * p.srcPixelsPerRow + sx];
                // With e = 200 and level = 64 the alpha becomes 200 * 64 / 255 = 50, or 200 * 191
                // / 255 = 149 when fadeDirection is set.
                if (da)
                    da[x] = static_cast<uint8_t>(p.fadeDirection ? e * (255 - p.level) / 255
                                                                 : e * p.level / 255);
            } else if (da) {
                da[x] = 0;
            }
        }
        return;
    }
    if (p.blend) {
        for (int32_t x = 0; x < p.width; x++) {
            const int64_t sx = sxs[x], sy = sys[x];
            const uint32_t a = PixelToColor32(p.pixelFormat, p.src[sy * p.srcPixelsPerRow + sx]);
            const uint32_t b = PixelToColor32(p.pixelFormat, p.blend[sy * p.blendPixelsPerRow + sx]);
            // Both pictures are sampled at the same displaced position, so they move together
            // while they mix. This mode leaves the target's mask and alpha as they were.
            dst[x] = ColorToPixel32(p.pixelFormat, BlendRGB(b, a, p.level));
        }
        return;
    }
    uint8_t *dm = p.dstMask ? p.dstMask + static_cast<int64_t>(y) * p.dstMaskBytesPerRow : nullptr;
    uint8_t *da = p.dstAlpha ? p.dstAlpha + static_cast<int64_t>(y) * p.dstAlphaBytesPerRow : nullptr;
    for (int32_t x = 0; x < p.width; x++) {
        const int64_t sx = sxs[x], sy = sys[x];
        dst[x] = p.src[sy * p.srcPixelsPerRow + sx];
        // The colour above is copied even where the mask bit is clear; the bit alone carries the
        // visibility.
        if (dm && p.srcMask) SetMaskBit(dm, x, MaskBit(p.srcMask + sy * p.srcMaskBytesPerRow, sx));
        if (da && p.alphaCopy) da[x] = p.alphaCopy[sy * p.dstAlphaBytesPerRow + sx];
    }
}

DisplaceRowBuffers::DisplaceRowBuffers(int32_t width) {
    // Both pointers stay null, so ok() reports false for an empty row as well.
    if (width < 1) return;
    sx = static_cast<int32_t *>(AllocMemory(width * 4, 0));
    sy = static_cast<int32_t *>(AllocMemory(width * 4, 0));
}

DisplaceRowBuffers::~DisplaceRowBuffers() {
    FreeMemory(sx);
    FreeMemory(sy);
}

bool SwirlUsesSimd() {
    static const bool simd = Avx2PathAllowed();
    return simd;
}

// The attribute lets this one function use AVX2 in a build for older processors, so callers must
// ask SwirlUsesSimd first.
__attribute__((target("avx2"))) void SwirlSamplesAvx2(const SwirlGeometry &g, int32_t y,
                                                      int32_t *sxs, int32_t *sys) {
    const double dyS = g.yscale * (y - g.cy);
    const __m256d dy = _mm256_set1_pd(dyS), dy2 = _mm256_set1_pd(dyS * dyS);
    const __m256d r2 = _mm256_set1_pd(g.r * g.r), r = _mm256_set1_pd(g.r);
    const __m256d one = _mm256_set1_pd(1.0), rad = _mm256_set1_pd(g.rad);
    const __m256d milli = _mm256_set1_pd(0.001), cx = _mm256_set1_pd(g.cx), cy = _mm256_set1_pd(g.cy);
    const __m256d xs = _mm256_set1_pd(g.xscale), ys = _mm256_set1_pd(g.yscale);
    const __m128i zero = _mm_setzero_si128(), last = _mm_set1_epi32(kEffectTableSize - 1);
    const __m128i wmax = _mm_set1_epi32(g.width - 1), hmax = _mm_set1_epi32(g.height - 1);
    const __m128i yv = _mm_set1_epi32(y);
    int32_t x = 0;
    for (; x + 4 <= g.width; x += 4) {
        const __m128i xi = _mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3));
        const __m256d dx = _mm256_mul_pd(xs, _mm256_sub_pd(_mm256_cvtepi32_pd(xi), cx));
        const __m256d d2 = _mm256_add_pd(_mm256_mul_pd(dx, dx), dy2);
        const __m256d inside = _mm256_cmp_pd(d2, r2, _CMP_LT_OQ);
        const int insideBits = _mm256_movemask_pd(inside);
        // Four columns outside the circle keep their own positions, which saves the root and the
        // table reads.
        if (insideBits == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(sxs + x), xi);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(sys + x), yv);
            continue;
        }
        // floor(sqrt(trunc(d2))) is exact below 2^50.
        const __m256d root = _mm256_floor_pd(
            _mm256_sqrt_pd(_mm256_round_pd(d2, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)));
        const __m256d f = _mm256_sub_pd(one, _mm256_div_pd(root, r));
        // Grouped as in SwirlSamples; another order of the multiplications could round differently
        // and break the match.
        const __m256d t = _mm256_mul_pd(f, _mm256_mul_pd(f, rad));
        __m128i k = _mm256_cvttpd_epi32(_mm256_div_pd(t, milli));
        // Lanes outside the circle pass through here too and can have a large t. The clamp keeps
        // their table reads in range until the blend below discards them.
        k = _mm_min_epi32(_mm_max_epi32(k, zero), last);
        const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        const __m256d s = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), g.sine, k, all, 8);
        const __m256d c = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), g.cosine, k, all, 8);
        const __m256d u = _mm256_add_pd(cx, _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(c, dx), _mm256_mul_pd(s, dy)), xs));
        const __m256d v = _mm256_add_pd(cy, _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(s, dx), _mm256_mul_pd(c, dy)), ys));
        __m128i su = _mm_min_epi32(_mm_max_epi32(_mm256_cvttpd_epi32(u), zero), wmax);
        __m128i sv = _mm_min_epi32(_mm_max_epi32(_mm256_cvttpd_epi32(v), zero), hmax);
        // Keep (x, y) outside the circle.
        const __m128i inMask = _mm_setr_epi32(-(insideBits & 1), -((insideBits >> 1) & 1),
                                              -((insideBits >> 2) & 1), -((insideBits >> 3) & 1));
        su = _mm_blendv_epi8(xi, su, inMask);
        sv = _mm_blendv_epi8(yv, sv, inMask);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sxs + x), su);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sys + x), sv);
    }
    // A width of 10 leaves columns 8 and 9 for the scalar code.
    if (x < g.width) SwirlSamples(g, y, x, sxs, sys);
}
