#include "imaging/blit.h"

#include <cstring>

#include "imaging/blit_contract.h"
#include "imaging/kernels/pixel_utils.h"
#include "platform/linux/log.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

inline bool Bit(const uint8_t *row, int64_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

// The extent of a mask for the contract checks: a mask of size 0 (a
// borrowed template that carries its own size) is known only by its rows.
void MaskExtent(const vlMask *m, int64_t *w, int64_t *h) {
    if (m->width == 0 && m->height == 0) {
        *w = int64_t(m->bytesPerRow) * 8;
        *h = VL_EXTENT_UNKNOWN;
    } else {
        *w = m->width;
        *h = m->height;
    }
}

void CheckBitMapRect(const char *kernel, const char *plane, const vlBitMap *b, int32_t x,
                     int32_t y, int32_t w, int32_t h) {
    CheckKernelRect(kernel, plane, x, y, w, h, b->width, b->height);
}

}  // namespace

void CopyPixelRect(const vlCopyJob *job) {
    CheckKernelRect("CopyPixelRect", "source", job->srcX, job->srcY, job->width, job->height,
                    job->srcRowLength, VL_EXTENT_UNKNOWN);
    CheckKernelRect("CopyPixelRect", "target", job->dstX, job->dstY, job->width, job->height,
                    job->dstRowLength, VL_EXTENT_UNKNOWN);
    if (job->width <= 0) return;
    const uint32_t *src = static_cast<const uint32_t *>(job->src);
    const size_t bytes = size_t(job->width) * 4;
    for (int32_t i = 0; i < job->height; i++) {
        const uint32_t *s = src + (int64_t(job->srcY) + i) * job->srcRowLength + job->srcX;
        uint32_t *d = job->dst + (int64_t(job->dstY) + i) * job->dstRowLength + job->dstX;
        if (!job->convert) {
            std::memcpy(d, s, bytes);
            continue;
        }
        for (int32_t j = 0; j < job->width; j++)
            d[j] = ColorToPixel32(job->dstFormat, PixelToColor32(job->srcFormat, s[j]) & 0xFFFFFFu);
    }
}

void CopyPixelRectMasked(const vlCopyJob *job) {
    CheckKernelRect("CopyPixelRectMasked", "source", job->srcX, job->srcY, job->width,
                    job->height, job->srcRowLength, VL_EXTENT_UNKNOWN);
    CheckKernelRect("CopyPixelRectMasked", "target", job->dstX, job->dstY, job->width,
                    job->height, job->dstRowLength, VL_EXTENT_UNKNOWN);
    CheckKernelRect("CopyPixelRectMasked", "mask", job->srcX, job->srcY, job->width, job->height,
                    int64_t(job->maskBytesPerRow) * 8, VL_EXTENT_UNKNOWN);
    const int32_t w = job->width;
    if (w <= 0) return;
    const uint32_t *src = static_cast<const uint32_t *>(job->src);
    for (int32_t i = 0; i < job->height; i++) {
        const uint8_t *m = job->maskData + (int64_t(job->srcY) + i) * job->maskBytesPerRow;
        const uint32_t *s = src + (int64_t(job->srcY) + i) * job->srcRowLength + job->srcX;
        uint32_t *d = job->dst + (int64_t(job->dstY) + i) * job->dstRowLength + job->dstX;
        int32_t j = 0;
        int64_t bit = job->srcX;
        for (; j < w && (bit & 7); j++, bit++)
            if (Bit(m, bit)) d[j] = s[j];
        // Whole mask bytes: all clear skips eight pixels, all set copies them.
        for (; j + 8 <= w; j += 8, bit += 8) {
            const uint8_t b = m[bit >> 3];
            if (b == 0) continue;
            if (b == 0xFF) {
                std::memcpy(d + j, s + j, 32);
                continue;
            }
            for (int k = 0; k < 8; k++)
                if (b & (0x80 >> k)) d[j + k] = s[j + k];
        }
        for (; j < w; j++, bit++)
            if (Bit(m, bit)) d[j] = s[j];
    }
}

void DrawTemplateRect(const vlCopyJob *job, uint32_t pixel) {
    CheckKernelRect("DrawTemplateRect", "template", job->srcX, job->srcY, job->width,
                    job->height, int64_t(job->srcRowLength) * 8, VL_EXTENT_UNKNOWN);
    CheckKernelRect("DrawTemplateRect", "target", job->dstX, job->dstY, job->width, job->height,
                    job->dstRowLength, VL_EXTENT_UNKNOWN);
    const int32_t w = job->width;
    if (w <= 0) return;
    const uint8_t *bits = static_cast<const uint8_t *>(job->src);
    for (int32_t i = 0; i < job->height; i++) {
        const uint8_t *m = bits + (int64_t(job->srcY) + i) * job->srcRowLength;
        uint32_t *d = job->dst + (int64_t(job->dstY) + i) * job->dstRowLength + job->dstX;
        int32_t j = 0;
        int64_t bit = job->srcX;
        for (; j < w && (bit & 7); j++, bit++)
            if (Bit(m, bit)) d[j] = pixel;
        for (; j + 8 <= w; j += 8, bit += 8) {
            const uint8_t b = m[bit >> 3];
            if (b == 0) continue;
            for (int k = 0; k < 8; k++)
                if (b & (0x80 >> k)) d[j + k] = pixel;
        }
        for (; j < w; j++, bit++)
            if (Bit(m, bit)) d[j] = pixel;
    }
}

void FillPixelRect(uint32_t *pixels, int32_t pixelsPerRow, int32_t x, int32_t y, int32_t width,
                   int32_t height, uint32_t pixel) {
    CheckKernelRect("FillPixelRect", "target", x, y, width, height, pixelsPerRow,
                    VL_EXTENT_UNKNOWN);
    if (width <= 0) return;
    for (int32_t i = 0; i < height; i++) {
        uint32_t *d = pixels + (int64_t(y) + i) * pixelsPerRow + x;
        int32_t j = 0;
#ifdef __SSE2__
        const __m128i v = _mm_set1_epi32(int32_t(pixel));
        for (; j + 16 <= width; j += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + j), v);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + j + 4), v);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + j + 8), v);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + j + 12), v);
        }
        for (; j + 4 <= width; j += 4) _mm_storeu_si128(reinterpret_cast<__m128i *>(d + j), v);
#endif
        for (; j < width; j++) d[j] = pixel;
    }
}

int32_t BltBitMap(const vlBitMap *src, int32_t sx, int32_t sy, vlBitMap *dst, int32_t tx,
                  int32_t ty, int32_t width, int32_t height, int32_t) {
    if (!dst) {
        LogPrintf("%s", "ERROR! BLTBITMAP() CALLED WITH DST=NULL!\n");
        return 0;
    }
    if (!src || src->bytesPerPixel != 4) return 0;
    CheckBitMapRect("BltBitMap", "source", src, sx, sy, width, height);
    CheckBitMapRect("BltBitMap", "target", dst, tx, ty, width, height);
    vlCopyJob job = {};
    job.src = src->pixels;
    job.dst = reinterpret_cast<uint32_t *>(dst->pixels);
    job.srcX = sx; job.srcY = sy; job.dstX = tx; job.dstY = ty;
    job.width = width; job.height = height;
    job.srcRowLength = src->bytesPerRow / 4;
    job.dstRowLength = dst->bytesPerRow / 4;
    CopyPixelRect(&job);
    return 0;
}

int32_t BltMask(const vlBitMap *src, int32_t sx, int32_t sy, vlBitMap *dst, int32_t tx,
                int32_t ty, int32_t width, int32_t height, const vlMask *mask) {
    if (!dst) {
        LogPrintf("%s", "ERROR! BLTMASK() CALLED WITH DST=NULL!\n");
        return 0;
    }
    if (!src || src->bytesPerPixel != 4 || !mask) return 0;
    CheckBitMapRect("BltMask", "source", src, sx, sy, width, height);
    CheckBitMapRect("BltMask", "target", dst, tx, ty, width, height);
    int64_t mw, mh;
    MaskExtent(mask, &mw, &mh);
    CheckKernelRect("BltMask", "mask", sx, sy, width, height, mw, mh);
    vlCopyJob job = {};
    job.src = src->pixels;
    job.dst = reinterpret_cast<uint32_t *>(dst->pixels);
    job.maskData = mask->data;
    job.srcX = sx; job.srcY = sy; job.dstX = tx; job.dstY = ty;
    job.width = width; job.height = height;
    job.srcRowLength = src->bytesPerRow / 4;
    job.dstRowLength = dst->bytesPerRow / 4;
    job.maskBytesPerRow = mask->bytesPerRow;
    CopyPixelRectMasked(&job);
    return 0;
}

int32_t BltTemplate(const vlMask *tmpl, int32_t templateX, int32_t templateY, vlBitMap *dst,
                    int32_t tx, int32_t ty, int32_t width, int32_t height, uint32_t colour) {
    if (!dst) {
        LogPrintf("%s", "ERROR! BLTTEMPLATE() CALLED WITH DST=NULL!\n");
        return 0;
    }
    if (!tmpl || dst->bytesPerPixel != 4) return 0;
    int64_t mw, mh;
    MaskExtent(tmpl, &mw, &mh);
    CheckKernelRect("BltTemplate", "template", templateX, templateY, width, height, mw, mh);
    CheckBitMapRect("BltTemplate", "target", dst, tx, ty, width, height);
    vlCopyJob job = {};
    job.src = tmpl->data;
    job.dst = reinterpret_cast<uint32_t *>(dst->pixels);
    job.srcX = templateX; job.srcY = templateY; job.dstX = tx; job.dstY = ty;
    job.width = width; job.height = height;
    job.srcRowLength = tmpl->bytesPerRow;
    job.dstRowLength = dst->bytesPerRow / 4;
    DrawTemplateRect(&job, ConvertColorToPixel(colour, dst->pixelFormat));
    return 0;
}

int32_t RectFillBitMap(vlBitMap *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t colour) {
    if (!bitmap || bitmap->bytesPerPixel != 4) return 0;
    CheckBitMapRect("RectFillBitMap", "target", bitmap, x, y, width, height);
    FillPixelRect(reinterpret_cast<uint32_t *>(bitmap->pixels), bitmap->bytesPerRow / 4, x, y,
                  width, height, ConvertColorToPixel(colour, bitmap->pixelFormat));
    return 0;
}
