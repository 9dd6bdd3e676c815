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
// Mode 1, four pixels at a time: coverage 0 keeps the target, 255 stores
// the paint, anything else blends as (t * (256 - w) + p * w) >> 8, which
// equals t + ((w * (p - t)) >> 8) for the flooring shift.
void BlendRowSse2(const vlCoverageJob *job, int32_t r) {
    const int64_t sy = int64_t(job->srcY) + r, ty = int64_t(job->dstY) + r;
    uint32_t *target = job->dstPixels + ty * job->dstPixelsPerRow + job->dstX;
    const uint8_t *cover = job->coverage + sy * job->coverageBytesPerRow + job->srcX;
    const uint32_t *texture =
        job->texture ? job->texture + sy * job->texturePixelsPerRow + job->srcX : nullptr;
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i c256 = _mm_set1_epi16(256);
    const __m128i colourMask = _mm_set1_epi32(int32_t(ColourBytes(job->pixelFormat)));
    const __m128i solid = _mm_set1_epi32(int32_t(job->colourPixel));
    int32_t c = 0;
    for (; c + 4 <= job->width; c += 4) {
        uint32_t cov4;
        std::memcpy(&cov4, cover + c, 4);
        if (cov4 == 0) continue;
        const __m128i paint =
            texture ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(texture + c)) : solid;
        __m128i *dst = reinterpret_cast<__m128i *>(target + c);
        if (cov4 == 0xFFFFFFFFu) {
            _mm_storeu_si128(dst, paint);
            continue;
        }
        const __m128i t = _mm_loadu_si128(dst);
        __m128i w = _mm_cvtsi32_si128(int32_t(cov4));
        w = _mm_unpacklo_epi8(w, w);
        w = _mm_unpacklo_epi16(w, w);  // each coverage byte in the four bytes of its pixel
        const __m128i wl = _mm_unpacklo_epi8(w, zero), wh = _mm_unpackhi_epi8(w, zero);
        const __m128i tl = _mm_unpacklo_epi8(t, zero), th = _mm_unpackhi_epi8(t, zero);
        const __m128i pl = _mm_unpacklo_epi8(paint, zero), ph = _mm_unpackhi_epi8(paint, zero);
        const __m128i rl = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(tl, _mm_sub_epi16(c256, wl)), _mm_mullo_epi16(pl, wl)), 8);
        const __m128i rh = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(th, _mm_sub_epi16(c256, wh)), _mm_mullo_epi16(ph, wh)), 8);
        const __m128i blended = _mm_and_si128(_mm_packus_epi16(rl, rh), colourMask);
        const __m128i keep = _mm_cmpeq_epi8(w, zero);
        const __m128i full = _mm_cmpeq_epi8(w, ones);
        const __m128i other = _mm_andnot_si128(_mm_or_si128(keep, full), blended);
        _mm_storeu_si128(dst, _mm_or_si128(other, _mm_or_si128(_mm_and_si128(keep, t),
                                                                 _mm_and_si128(full, paint))));
    }
    if (c < job->width) ScalarRow(job, r, c, job->width);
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
