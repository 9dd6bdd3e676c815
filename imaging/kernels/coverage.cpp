#include "imaging/kernels/coverage.h"

#include <cstdlib>
#include <cstring>

#include "imaging/blit_contract.h"
#include "imaging/kernels/pixel_utils.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

void PlotCoveragePlane(const uint8_t *plane, int32_t x, int32_t y, vlPen *pen, int32_t width,
                       int32_t height, int32_t planeBytesPerRow, int32_t solid) {
    const int32_t base = pen->baseLevel;
    for (int32_t row = 0; row < height; row++) {
        const uint8_t *line = plane + int64_t(row) * planeBytesPerRow;
        for (int32_t column = 0; column < width; column++) {
            const int32_t b = line[column];
            if (b == 0) continue;
            if (!solid) pen->level = base != 255 ? b * base / 255 : b;
            PlotPenPixel(pen, int32_t(int64_t(x) + column), int32_t(int64_t(y) + row));
        }
    }
}

namespace {

// The bytes of a pixel that carry colour in its format (the fourth byte of
// a blended pixel comes back 0).
uint32_t ColourBytes(int32_t format) {
    return (format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32) ? 0xFFFFFF00u : 0x00FFFFFFu;
}

// t + ((w * (p - t)) >> 8) per channel of the colours t and p (0xRRGGBB),
// converted back to the pixel format.
inline uint32_t BlendPixel(int32_t format, uint32_t targetPixel, uint32_t paintColour, int32_t w) {
    const uint32_t t = PixelToColor32(format, targetPixel);
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t tc = int32_t((t >> shift) & 0xFF), pc = int32_t((paintColour >> shift) & 0xFF);
        out |= (uint32_t(tc + ((w * (pc - tc)) >> 8)) & 0xFF) << shift;
    }
    return ColorToPixel32(format, out);
}

void CheckJob(const vlCoverageJob *job) {
#ifdef VL_CHECKED_BUILD
    const char *k = "BlendColorThroughCoverage";
    CheckKernelRect(k, "target", job->dstX, job->dstY, job->width, job->height,
                    job->dstPixelsPerRow, VL_EXTENT_UNKNOWN);
    if (job->mode == VL_COVER_WIDE) {
        CheckKernelRect(k, "wide coverage", job->srcX, job->srcY, job->width, job->height,
                        job->wideCoverageRowLength, VL_EXTENT_UNKNOWN);
    } else {
        CheckKernelRect(k, "coverage", job->srcX, job->srcY, job->width, job->height,
                        job->coverageBytesPerRow, VL_EXTENT_UNKNOWN);
        if (job->texture)
            CheckKernelRect(k, "texture", job->srcX, job->srcY, job->width, job->height,
                            job->texturePixelsPerRow, VL_EXTENT_UNKNOWN);
    }
    if (job->mode == VL_COVER_ALPHA || job->mode == VL_COVER_WIDE)
        CheckKernelRect(k, "target alpha", job->dstX, job->dstY, job->width, job->height,
                        job->dstAlphaBytesPerRow, VL_EXTENT_UNKNOWN);
#else
    (void)job;
#endif
}

// One row of the scalar kernel, columns [from, to).
void ScalarRow(const vlCoverageJob *job, int32_t r, int32_t from, int32_t to) {
    const int32_t format = job->pixelFormat;
    const uint32_t colour = PixelToColor32(format, job->colourPixel);
    const int64_t sy = int64_t(job->srcY) + r, ty = int64_t(job->dstY) + r;
    uint32_t *target = job->dstPixels + ty * job->dstPixelsPerRow + job->dstX;
    const uint8_t *cover =
        job->mode == VL_COVER_WIDE ? nullptr : job->coverage + sy * job->coverageBytesPerRow + job->srcX;
    const uint32_t *texture =
        job->texture ? job->texture + sy * job->texturePixelsPerRow + job->srcX : nullptr;
    uint8_t *alpha = (job->mode == VL_COVER_ALPHA || job->mode == VL_COVER_WIDE)
                         ? job->dstAlpha + ty * job->dstAlphaBytesPerRow + job->dstX
                         : nullptr;
    for (int32_t c = from; c < to; c++) {
        const uint32_t paint = texture ? texture[c] : job->colourPixel;
        const uint32_t paintColour = texture ? PixelToColor32(format, paint) : colour;
        switch (job->mode) {
        case VL_COVER_BLEND: {
            const int32_t w = cover[c];
            if (w == 0) break;
            target[c] = w == 255 ? paint : BlendPixel(format, target[c], paintColour, w);
            break;
        }
        case VL_COVER_BLEND64: {
            int32_t w = cover[c];
            if (w == 64) { target[c] = paint; break; }
            w = (w * 4) & 0xFF;
            if (w == 0) break;
            target[c] = w == 255 ? paint : BlendPixel(format, target[c], paintColour, w);
            break;
        }
        case VL_COVER_ALPHA: {
            const int32_t w = cover[c];
            if (w == 0) break;
            const int32_t a = alpha[c];
            if (a == 0) {
                target[c] = paint;
                alpha[c] = uint8_t(job->level * w / 255);
            } else {
                target[c] = BlendPixel(format, target[c], paintColour, w);
                alpha[c] = uint8_t(job->level * (a + ((w * (w - a)) >> 8)) / 255);
            }
            break;
        }
        case VL_COVER_WIDE: {
            const int32_t v = job->wideCoverage[sy * job->wideCoverageRowLength + job->srcX + c];
            if (v == 0) break;
            const int32_t a = alpha[c];
            if (a == 0) {
                target[c] = job->colourPixel;
                alpha[c] = uint8_t(job->level * v / 255);
            } else {
                const int32_t w = v & 0xFF;
                target[c] = BlendPixel(format, target[c], colour, w);
                alpha[c] = uint8_t(job->level * (a + (((w - a) * w) >> 8)) / 255);
            }
            break;
        }
        default:
            if (cover[c] != 0) target[c] = paint;
            break;
        }
    }
}

#ifdef __SSE2__
// Mode 1 in SSE2. Each channel becomes t + floor(w (p - t) / 256), computed
// as mulhi((p - t) * 128, 2 w), which is exact: both factors fit 16 bits
// and mulhi floors. Coverage 0 keeps the target word, 255 stores the paint,
// other coverage keeps the colour bytes of the blend only.
struct Sse2Blend {
    __m128i zero, full255, colourMask, paint, paintLo, paintHi;

    // Four pixels: target t, paint p (with its unpacked halves), coverage cov4.
    static inline __m128i Mix(__m128i t, __m128i p, __m128i pl, __m128i ph, uint32_t cov4,
                              __m128i zero, __m128i full255, __m128i colourMask) {
        __m128i w = _mm_cvtsi32_si128(int32_t(cov4));
        w = _mm_unpacklo_epi8(w, w);
        w = _mm_unpacklo_epi16(w, w);  // each coverage byte in the four bytes of its pixel
        const __m128i wl = _mm_slli_epi16(_mm_unpacklo_epi8(w, zero), 1);
        const __m128i wh = _mm_slli_epi16(_mm_unpackhi_epi8(w, zero), 1);
        const __m128i tl = _mm_unpacklo_epi8(t, zero), th = _mm_unpackhi_epi8(t, zero);
        const __m128i dl = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(pl, tl), 7), wl);
        const __m128i dh = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(ph, th), 7), wh);
        const __m128i blended = _mm_packus_epi16(_mm_add_epi16(tl, dl), _mm_add_epi16(th, dh));
        // Coverage 0 lanes already hold t exactly; keep their fourth byte too.
        const __m128i keep = _mm_cmpeq_epi8(w, zero);
        const __m128i full = _mm_cmpeq_epi8(w, full255);
        const __m128i mixed = _mm_and_si128(blended, _mm_or_si128(colourMask, keep));
        return _mm_or_si128(_mm_andnot_si128(full, mixed), _mm_and_si128(full, p));
    }
};

void BlendRowSse2(const vlCoverageJob *job, int32_t r) {
    const int64_t sy = int64_t(job->srcY) + r, ty = int64_t(job->dstY) + r;
    uint32_t *target = job->dstPixels + ty * job->dstPixelsPerRow + job->dstX;
    const uint8_t *cover = job->coverage + sy * job->coverageBytesPerRow + job->srcX;
    const uint32_t *texture =
        job->texture ? job->texture + sy * job->texturePixelsPerRow + job->srcX : nullptr;
    const __m128i zero = _mm_setzero_si128();
    const __m128i full255 = _mm_set1_epi8(-1);
    const __m128i colourMask = _mm_set1_epi32(int32_t(ColourBytes(job->pixelFormat)));
    const __m128i solid = _mm_set1_epi32(int32_t(job->colourPixel));
    const __m128i solidLo = _mm_unpacklo_epi8(solid, zero), solidHi = _mm_unpackhi_epi8(solid, zero);
    const int32_t width = job->width;
    int32_t c = 0;
    for (; c + 8 <= width; c += 8) {
        uint64_t cov8;
        std::memcpy(&cov8, cover + c, 8);
        if (cov8 == 0) continue;
        __m128i *dst = reinterpret_cast<__m128i *>(target + c);
        if (!texture && cov8 == ~uint64_t(0)) {
            _mm_storeu_si128(dst, solid);
            _mm_storeu_si128(dst + 1, solid);
            continue;
        }
        for (int half = 0; half < 2; half++) {
            const uint32_t cov4 = uint32_t(cov8 >> (32 * half));
            if (cov4 == 0) continue;
            __m128i p = solid, pl = solidLo, ph = solidHi;
            if (texture) {
                p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(texture + c + 4 * half));
                pl = _mm_unpacklo_epi8(p, zero);
                ph = _mm_unpackhi_epi8(p, zero);
            }
            if (cov4 == 0xFFFFFFFFu) {
                _mm_storeu_si128(dst + half, p);
                continue;
            }
            const __m128i t = _mm_loadu_si128(dst + half);
            _mm_storeu_si128(dst + half, Sse2Blend::Mix(t, p, pl, ph, cov4, zero, full255, colourMask));
        }
    }
    if (c < width) ScalarRow(job, r, c, width);
}
#endif

bool SimdWanted() {
#ifdef __SSE2__
    const char *off = std::getenv("VL_NO_SIMD");
    return !(off && off[0] && std::strcmp(off, "0") != 0);
#else
    return false;
#endif
}

}  // namespace

bool CoverageUsesSimd() {
    static const bool use = SimdWanted();
    return use;
}

void BlendColorThroughCoverageScalar(const vlCoverageJob *job) {
    CheckJob(job);
    if (job->width <= 0) return;
    for (int32_t r = 0; r < job->height; r++) ScalarRow(job, r, 0, job->width);
}

void BlendColorThroughCoverage(const vlCoverageJob *job) {
#ifdef __SSE2__
    if (job->mode == VL_COVER_BLEND && CoverageUsesSimd()) {
        CheckJob(job);
        if (job->width <= 0) return;
        for (int32_t r = 0; r < job->height; r++) BlendRowSse2(job, r);
        return;
    }
#endif
    BlendColorThroughCoverageScalar(job);
}
