/*
 * Turns calls on whole bitmap, mask and alpha records into work on raw rows of bytes. The two
 * bitmap blits share RunAlphaJob, which locks both bitmaps, fills a job record and runs the kernel
 * it was given before unlocking. The channel combine, fill and scale calls pass plane pointers and
 * row lengths straight to the kernels of plane_ops, while MaskToAlphaRect does its own loop. The
 * two copy functions allocate a new record and fill it through CopyHeldRows.
 */
#include "imaging/plane_blits.h"

#include <cstdio>
#include <cstring>

#include "imaging/kernels/blend.h"
#include "imaging/kernels/mask_bits.h"
#include "imaging/plane_ops.h"

namespace {

// Row by row, the bytes both rows hold (a copy of the same width has the
// same row length, so this is the whole block).
void CopyPlaneRows(uint8_t *to, int32_t toRow, const uint8_t *from, int32_t fromRow, int32_t rows) {
    // Rows of different length share only the shorter one: with 16 and 12 bytes per row, 12 are
    // copied and each side still steps by its own length. Target bytes past that keep what the
    // allocation left there.
    const int32_t n = fromRow < toRow ? fromRow : toRow;
    if (n <= 0) return;
    for (int32_t i = 0; i < rows; i++)
        std::memcpy(to + static_cast<int64_t>(i) * toRow, from + static_cast<int64_t>(i) * fromRow, n);
}

// The rows of a copy: no more than the source holds (a record borrowed
// without a size, height 0, gives all that is asked); rows beyond it are
// cleared.
void CopyHeldRows(uint8_t *to, int32_t toRow, const uint8_t *from, int32_t fromRow, int32_t sourceHeight,
                  int32_t rows) {
    // With a source height of 10 and 16 rows asked, 10 are copied and 6 cleared; with height 0 all
    // 16 are read, so a borrowed plane must really hold them.
    const int32_t held = sourceHeight > 0 && sourceHeight < rows ? sourceHeight : rows;
    CopyPlaneRows(to, toRow, from, fromRow, held);
    if (held < rows) std::memset(to + static_cast<int64_t>(held) * toRow, 0, static_cast<size_t>(rows - held) * toRow);
}

}  // namespace

namespace {

// The source rectangle at (sx, sy) onto the target at (tx, ty) through the
// source alpha channel, by one of the alpha kernels.
void RunAlphaJob(const vlBitMap *src, int32_t sx, int32_t sy, vlBitMap *dst, int32_t tx, int32_t ty,
                 int32_t width, int32_t height, const vlAlphaChannel *alpha,
                 void (*kernel)(const vlAlphaBlendJob *)) {
    if (!src || !dst || !alpha) return;
    // The locks supply the pixel pointers and row lengths, so the kernel has to run between
    // locking and unlocking. Every path that took a lock also releases it.
    vlBitMapLock s, d;
    if (!LockBitMap(src, &s)) return;
    if (!LockBitMap(dst, &d)) {
        // The source is already locked here, so it must be released before giving up.
        UnlockBitMap(&s);
        return;
    }
    // Size is tested after locking because bytesPerPixel comes from the lock; a rejected job still
    // falls through to both unlocks.
    if (s.bytesPerPixel == 4 && width > 0 && height > 0) {
        vlAlphaBlendJob job{};
        job.srcPixels = s.pixels;
        job.srcX = sx;
        job.srcY = sy;
        // The alpha plane is addressed with the source position, so alpha byte (sx, sy) belongs to
        // source pixel (sx, sy) wherever the target lies.
        job.planeX = sx;
        job.planeY = sy;
        job.srcPixelsPerRow = s.pixelsPerRow;
        job.dstPixels = d.pixels;
        job.dstX = tx;
        job.dstY = ty;
        job.dstPixelsPerRow = d.pixelsPerRow;
        job.width = width;
        job.height = height;
        job.planeData = AlphaDataOf(alpha);
        job.planeBytesPerRow = AlphaRowOf(alpha);
        job.pixelFormat = s.pixelFormat;
        kernel(&job);
    }
    UnlockBitMap(&d);
    UnlockBitMap(&s);
}

}  // namespace

void BltAlphaBitMap(const vlBitMap *src, int32_t sx, int32_t sy, vlBitMap *dst, int32_t tx,
                    int32_t ty, int32_t width, int32_t height, const vlAlphaChannel *alpha) {
    // Tested ahead of RunAlphaJob, which would return without a message; the line is therefore
    // printed even when the source or alpha is NULL too.
    if (!dst) {
        std::fputs("ERROR! BLTALPHABITMAP() CALLED WITH DST=NULL!\n", stdout);
        return;
    }
    RunAlphaJob(src, sx, sy, dst, tx, ty, width, height, alpha, BlendPixelsThroughAlpha);
}

void BltBitMapWhereAlpha(const vlBitMap *src, int32_t sx, int32_t sy, vlBitMap *dst, int32_t tx,
                         int32_t ty, int32_t width, int32_t height, const vlAlphaChannel *alpha) {
    RunAlphaJob(src, sx, sy, dst, tx, ty, width, height, alpha, BltPixelsWhereAlpha);
}

void BltAlphaToAlpha(const vlAlphaChannel *src, int32_t sx, int32_t sy, vlAlphaChannel *dst,
                     int32_t tx, int32_t ty, int32_t width, int32_t height, int32_t mode,
                     int32_t level) {
    if (!src || !dst) return;
    // Both row lengths go into the job separately, so the two channels may differ in width. A mode
    // the kernel does not list ends up as a plain copy.
    vlAlphaPlaneJob job{};
    job.srcData = AlphaDataOf(src);
    job.srcX = sx;
    job.srcY = sy;
    job.dstData = AlphaDataOf(dst);
    job.dstX = tx;
    job.dstY = ty;
    job.width = width;
    job.height = height;
    job.srcBytesPerRow = AlphaRowOf(src);
    job.dstBytesPerRow = AlphaRowOf(dst);
    job.mode = mode;
    job.level = level;
    BltAlphaPlane(&job);
}

void FillAlphaChannelRect(vlAlphaChannel *alpha, int32_t x, int32_t y, int32_t width,
                          int32_t height, uint8_t value) {
    if (!alpha) return;
    FillPlaneRect(AlphaDataOf(alpha), x, y, width, height, AlphaRowOf(alpha), value);
}

void MaskToAlphaRect(const vlMask *mask, int32_t sx, int32_t sy, vlAlphaChannel *alpha,
                     int32_t tx, int32_t ty, int32_t width, int32_t height, uint8_t value) {
    // A height of 0 or less needs no test, since the row loop then never runs.
    if (!mask || !alpha || width <= 0) return;
    const uint8_t *m = MaskDataOf(mask);
    uint8_t *a = AlphaDataOf(alpha);
    const int32_t mRow = MaskRowOf(mask), aRow = AlphaRowOf(alpha);
    for (int32_t i = 0; i < height; i++) {
        // The mask row is left at its start because sx counts bits, not bytes, and is added per
        // pixel; the alpha row can be advanced by tx directly. The row products are 64-bit so that
        // large planes do not overflow.
        const uint8_t *bits = m + (static_cast<int64_t>(sy) + i) * mRow;
        uint8_t *out = a + (static_cast<int64_t>(ty) + i) * aRow + tx;
        for (int32_t j = 0; j < width; j++)
            out[j] = MaskBit(bits, static_cast<int64_t>(sx) + j) ? value : 0;
    }
}

void ScaleAlphaChannel(const vlAlphaChannel *src, vlAlphaChannel *dst, int32_t height,
                       int32_t level) {
    if (!src || !dst) return;
    // The source's bytes per row serve as the width, so padding bytes are scaled as well and both
    // planes are walked as one run. A target with another row length would get its rows shifted.
    ScaleAlphaLevels(AlphaDataOf(src), AlphaDataOf(dst), level, AlphaRowOf(src), height);
}

vlMask *CopyMask(const vlBitMap *friendBitMap, const vlMask *mask, int32_t width, int32_t height) {
    if (!mask) return nullptr;
    vlMask *copy = AllocMask(friendBitMap, width, height, 0);
    // Here the record fields are read directly, and the mask's own height decides how many rows
    // are copied and how many are cleared.
    if (copy) CopyHeldRows(copy->data, copy->bytesPerRow, mask->data, mask->bytesPerRow, mask->height, height);
    return copy;
}

vlAlphaChannel *CopyAlphaChannel(const vlAlphaChannel *alpha, int32_t width, int32_t height) {
    if (!alpha) return nullptr;
    vlAlphaChannel *copy = AllocAlphaChannel(width, height, 0);
    if (copy) CopyHeldRows(copy->data, copy->bytesPerRow, alpha->data, alpha->bytesPerRow, alpha->height, height);
    return copy;
}
