/*
 * Moves rectangles of 32-bit pixels, either whole, through a one-bit mask or as a single colour.
 * The entry points turn away unusable arguments, check the rectangle against the real plane sizes
 * where these are known, and pass row lengths in words to a kernel. The kernels check again, but
 * only against the row length, because they are given no plane height. Colours are converted to
 * the target's format once, before the kernel runs; bitmap copies leave `convert` at 0 and so
 * carry words over unchanged.
 */
#include "imaging/blit.h"

#include <cstring>
#include <cwchar>

#include "imaging/blit_contract.h"
#include "imaging/kernels/pixel_utils.h"
#include "platform/linux/log.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The leftmost pixel is the highest bit: x = 10 tests 0x20 in byte 1.
inline bool Bit(const uint8_t *row, int64_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

#ifdef __SSE2__
// Lane masks of the eight pixels of one mask byte, most significant bit
// first: lanes 0..3 of `lo` are pixels 0..3, of `hi` pixels 4..7.
inline void ByteLanes(uint8_t b, __m128i *lo, __m128i *hi) {
    // _mm_set_epi32 takes the highest lane first, so 0x80 written last lands in lane 0, the lowest
    // address. Comparing with the bit itself turns a set bit into a lane of all ones, as Select4
    // needs: 0xA0 selects lanes 0 and 2 of `lo` and nothing of `hi`.
    const __m128i bitsLo = _mm_set_epi32(0x10, 0x20, 0x40, 0x80);
    const __m128i bitsHi = _mm_set_epi32(0x01, 0x02, 0x04, 0x08);
    const __m128i v = _mm_set1_epi32(b);
    *lo = _mm_cmpeq_epi32(_mm_and_si128(v, bitsLo), bitsLo);
    *hi = _mm_cmpeq_epi32(_mm_and_si128(v, bitsHi), bitsHi);
}

// d = m ? s : d over four words.
inline void Select4(uint32_t *d, const __m128i s, const __m128i m) {
    // All four words are read and written back, the unselected ones with their old value, so all
    // four must lie inside the target. The unaligned forms are needed because a rectangle can
    // start at any pixel.
    __m128i *p = reinterpret_cast<__m128i *>(d);
    const __m128i old = _mm_loadu_si128(p);
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(m, s), _mm_andnot_si128(m, old)));
}
#endif

// Eight pixels under one mixed mask byte: copy (src != NULL) or store `pixel`.
inline void MixedByte(uint32_t *d, const uint32_t *s, uint32_t pixel, uint8_t b) {
#ifdef __SSE2__
    __m128i lo, hi;
    ByteLanes(b, &lo, &hi);
    const __m128i v = _mm_set1_epi32(int32_t(pixel));
    // With no source, both halves take the repeated `pixel`. With one, all eight source words are
    // loaded whatever the mask says, so callers must have eight pixels left in the row.
    Select4(d, s ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)) : v, lo);
    Select4(d + 4, s ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4)) : v, hi);
#else
    for (int k = 0; k < 8; k++)
        if (b & (0x80 >> k)) d[k] = s ? s[k] : pixel;
#endif
}

// The extent of a mask for the contract checks: a mask of size 0 (a
// borrowed template that carries its own size) is known only by its rows.
void MaskExtent(const vlMask *m, int64_t *w, int64_t *h) {
    // Such a mask is as wide as its rows allow, for example 32 pixels for 4 bytes per row, and its
    // height goes unchecked.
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
    // This must come before the byte count: a negative width cast to size_t would become a huge
    // length for memcpy.
    if (job->width <= 0) return;
    const uint32_t *src = static_cast<const uint32_t *>(job->src);
    const size_t bytes = size_t(job->width) * 4;
    for (int32_t i = 0; i < job->height; i++) {
        // The row number is widened before the multiplication, so the offset of a far row does not
        // overflow 32 bits.
        const uint32_t *s = src + (int64_t(job->srcY) + i) * job->srcRowLength + job->srcX;
        uint32_t *d = job->dst + (int64_t(job->dstY) + i) * job->dstRowLength + job->dstX;
        if (!job->convert) {
            std::memcpy(d, s, bytes);
            continue;
        }
        // Each word passes through the common 0xRRGGBB form, and the mask clears whatever the
        // source held in its fourth byte.
        for (int32_t j = 0; j < job->width; j++)
            d[j] = ColorToPixel32(job->dstFormat, PixelToColor32(job->srcFormat, s[j]) & 0xFFFFFFu);
    }
}

void CopyPixelRectMasked(const vlCopyJob *job) {
    CheckKernelRect("CopyPixelRectMasked", "source", job->srcX, job->srcY, job->width,
                    job->height, job->srcRowLength, VL_EXTENT_UNKNOWN);
    CheckKernelRect("CopyPixelRectMasked", "target", job->dstX, job->dstY, job->width,
                    job->height, job->dstRowLength, VL_EXTENT_UNKNOWN);
    // The mask shares the source's coordinates, so it is the source position that must lie inside
    // it, not the target position.
    CheckKernelRect("CopyPixelRectMasked", "mask", job->srcX, job->srcY, job->width, job->height,
                    int64_t(job->maskBytesPerRow) * 8, VL_EXTENT_UNKNOWN);
    const int32_t w = job->width;
    if (w <= 0) return;
    const uint32_t *src = static_cast<const uint32_t *>(job->src);
    for (int32_t i = 0; i < job->height; i++) {
        // `m` stays at the start of the mask row while `s` and `d` already point at the first
        // pixel. Hence two counters: `bit` runs from srcX, `j` from 0.
        const uint8_t *m = job->maskData + (int64_t(job->srcY) + i) * job->maskBytesPerRow;
        const uint32_t *s = src + (int64_t(job->srcY) + i) * job->srcRowLength + job->srcX;
        uint32_t *d = job->dst + (int64_t(job->dstY) + i) * job->dstRowLength + job->dstX;
        int32_t j = 0;
        int64_t bit = job->srcX;
        // Single pixels up to the next mask byte boundary. With srcX = 5 and w = 20 this handles 3
        // pixels, the byte loop 16 and the last loop 1.
        for (; j < w && (bit & 7); j++, bit++)
            if (Bit(m, bit)) d[j] = s[j];
        // Whole mask bytes: all clear skips eight pixels, all set copies them.
        for (; j + 8 <= w; j += 8, bit += 8) {
            // `bit` is a multiple of 8 whenever this loop runs, so one byte covers exactly pixels
            // j to j + 7. If the first loop ended early because the row was used up, the loop
            // condition already fails.
            const uint8_t b = m[bit >> 3];
            if (b == 0) continue;
            if (b == 0xFF) {
                std::memcpy(d + j, s + j, 32);
                continue;
            }
            MixedByte(d + j, s + j, 0, b);
        }
        for (; j < w; j++, bit++)
            if (Bit(m, bit)) d[j] = s[j];
    }
}

// Here `src` holds bits and srcRowLength counts bytes, unlike in the copy kernels, so the check
// multiplies by 8 to get pixels.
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
            // A full byte needs no case of its own: without a source there is nothing to copy in
            // bulk, and 0xFF selects all eight pixels.
            MixedByte(d + j, nullptr, pixel, b);
        }
        for (; j < w; j++, bit++)
            if (Bit(m, bit)) d[j] = pixel;
    }
}

void FillPixelRect(uint32_t *pixels, int32_t pixelsPerRow, int32_t x, int32_t y, int32_t width,
                   int32_t height, uint32_t pixel) {
    CheckKernelRect("FillPixelRect", "target", x, y, width, height, pixelsPerRow,
                    VL_EXTENT_UNKNOWN);
    // A negative width would turn into a huge count in the size_t cast below.
    if (width <= 0) return;
    // The C library's wide-character fill is its tuned 32-bit fill.
    static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wmemset fills 32-bit words here");
    for (int32_t i = 0; i < height; i++) {
        uint32_t *d = pixels + (int64_t(y) + i) * pixelsPerRow + x;
        std::wmemset(reinterpret_cast<wchar_t *>(d), static_cast<wchar_t>(pixel), size_t(width));
    }
}

namespace {

// The copy job of a width x height rectangle from (sx, sy) of one 32-bit
// bitmap to (tx, ty) of another.
vlCopyJob BitMapCopyJob(const vlBitMap *src, int32_t sx, int32_t sy, vlBitMap *dst, int32_t tx,
                        int32_t ty, int32_t width, int32_t height) {
    // Zeroing matters: it leaves `convert` at 0, which selects the word copy, and the mask fields
    // empty until BltMask sets them.
    vlCopyJob job = {};
    job.src = src->pixels;
    job.dst = reinterpret_cast<uint32_t *>(dst->pixels);
    job.srcX = sx; job.srcY = sy; job.dstX = tx; job.dstY = ty;
    job.width = width; job.height = height;
    // Rows are counted in words from here on, so bytesPerRow has to be a multiple of 4; a
    // remainder would be cut off and each row would start too early.
    job.srcRowLength = src->bytesPerRow / 4;
    job.dstRowLength = dst->bytesPerRow / 4;
    return job;
}

}  // namespace

int32_t BltBitMap(const vlBitMap *src, int32_t sx, int32_t sy, vlBitMap *dst, int32_t tx,
                  int32_t ty, int32_t width, int32_t height, int32_t) {
    // Tested before the source, so a NULL target is reported even when the source is NULL too.
    if (!dst) {
        LogPrintf("%s", "ERROR! BLTBITMAP() CALLED WITH DST=NULL!\n");
        return 0;
    }
    if (!src || src->bytesPerPixel != 4) return 0;
    // These checks see the bitmap's width and height. The kernel's own check sees only the row
    // length, which may include padding, and no height.
    CheckBitMapRect("BltBitMap", "source", src, sx, sy, width, height);
    CheckBitMapRect("BltBitMap", "target", dst, tx, ty, width, height);
    vlCopyJob job = BitMapCopyJob(src, sx, sy, dst, tx, ty, width, height);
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
    // The mask is addressed from (sx, sy), so it must cover the same area as the source; moving
    // the target does not move the mask.
    CheckKernelRect("BltMask", "mask", sx, sy, width, height, mw, mh);
    vlCopyJob job = BitMapCopyJob(src, sx, sy, dst, tx, ty, width, height);
    job.maskData = mask->data;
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
    // The template has only bits, so the pixel size that counts is the target's.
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
    // The kernel stores the word as it is, so the colour must already be in the target's format.
    DrawTemplateRect(&job, ConvertColorToPixel(colour, dst->pixelFormat));
    return 0;
}

int32_t RectFillBitMap(vlBitMap *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t colour) {
    if (!bitmap || bitmap->bytesPerPixel != 4) return 0;
    CheckBitMapRect("RectFillBitMap", "target", bitmap, x, y, width, height);
    // The fill also stores a finished word, so the conversion runs once per call and not per
    // pixel.
    FillPixelRect(reinterpret_cast<uint32_t *>(bitmap->pixels), bitmap->bytesPerRow / 4, x, y,
                  width, height, ConvertColorToPixel(colour, bitmap->pixelFormat));
    return 0;
}
