/*
 * Cuts a clip box to a plane, trims each glyph rectangle to that box, then passes the rest to the
 * imaging kernels. For colour drawing, BeginColourPainter runs once per bitmap and its painter
 * then serves many PaintCoverage or PaintTemplate calls. The paint functions do no clipping
 * themselves, so ClipGlyphRect has to come first and return 1.
 */
#include "text/glyph_blits.h"

#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/kernels/coverage.h"
#include "imaging/pixel_format.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"

// The far edges are summed in 64 bits, so a huge position plus size cannot wrap. A clip of x -10,
// width 50 on a plane 320 wide gives x 0, width 40. A clip wholly outside leaves a zero or
// negative width or height, which ClipGlyphRect turns into 0.
vlClipBox CutClipBox(const vlClipBox *clip, int32_t width, int32_t height) {
    vlClipBox box = {0, 0, width, height};
    if (clip != nullptr) {
        const int64_t x1 = clip->x > 0 ? clip->x : 0, y1 = clip->y > 0 ? clip->y : 0;
        const int64_t x2 = static_cast<int64_t>(clip->x) + clip->width;
        const int64_t y2 = static_cast<int64_t>(clip->y) + clip->height;
        box.x = static_cast<int32_t>(x1 < width ? x1 : width);
        box.y = static_cast<int32_t>(y1 < height ? y1 : height);
        box.width = static_cast<int32_t>((x2 < width ? x2 : width) - box.x);
        box.height = static_cast<int32_t>((y2 < height ? y2 : height) - box.y);
    }
    return box;
}

int32_t ClipGlyphRect(const vlClipBox &box, int32_t *x, int32_t *y, int32_t *sx, int32_t *sy, int32_t *w,
                      int32_t *h) {
    // Cutting the left side moves the source along with the target: x -5, sx 0, w 12 against a box
    // at 0 becomes x 0, sx 5, w 7.
    if (*x < box.x) {
        *w -= box.x - *x;
        *sx += box.x - *x;
        *x = box.x;
    }
    if (*y < box.y) {
        *h -= box.y - *y;
        *sy += box.y - *y;
        *y = box.y;
    }
    if (*w > 0 && *x + *w > box.x + box.width) *w = box.x + box.width - *x;
    if (*h > 0 && *y + *h > box.y + box.height) *h = box.y + box.height - *y;
    return *w > 0 && *h > 0;
}

int32_t ClampToInt32(int64_t value) {
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

void CopyNonZeroCoverage(const vlAlphaChannel *coverage, int32_t sx, int32_t sy, vlAlphaChannel *target,
                         int32_t tx, int32_t ty, int32_t width, int32_t height) {
    BltAlphaToAlpha(coverage, sx, sy, target, tx, ty, width, height, VL_APLANE_COPYSET, 255);
}

int32_t BeginColourPainter(vlBitMap *target, uint32_t colour, vlColourPainter *painter) {
    vlBitMapLock lock;
    if (!LockBitMap(target, &lock)) return 0;
    painter->pixels = lock.pixels;
    painter->pixelsPerRow = lock.pixelsPerRow;
    painter->pixelFormat = lock.pixelFormat;
    painter->pixel = ConvertColorToPixel(colour & 0xFFFFFF, lock.pixelFormat);
    // The painter keeps the pixel pointer beyond this unlock, so the bitmap must outlive the
    // painter and keep its pixel storage.
    UnlockBitMap(&lock);
    return 1;
}

void PaintCoverage(const vlColourPainter &painter, const uint8_t *coverage, int32_t bytesPerRow, int32_t sx,
                   int32_t sy, int32_t tx, int32_t ty, int32_t width, int32_t height) {
    vlCoverageJob job = {};
    job.srcX = sx;
    job.srcY = sy;
    job.dstPixels = painter.pixels;
    job.dstX = tx;
    job.dstY = ty;
    job.dstPixelsPerRow = painter.pixelsPerRow;
    job.width = width;
    job.height = height;
    job.coverage = coverage;
    job.coverageBytesPerRow = bytesPerRow;
    job.pixelFormat = painter.pixelFormat;
    job.colourPixel = painter.pixel;
    job.mode = VL_COVER_BLEND;
    BlendColorThroughCoverage(&job);
}

void PaintTemplate(const vlColourPainter &painter, const uint8_t *bits, int32_t bytesPerRow, int32_t sx, int32_t sy,
                   int32_t tx, int32_t ty, int32_t width, int32_t height) {
    vlCopyJob job = {};
    job.src = bits;
    job.dst = painter.pixels;
    job.srcX = sx;
    job.srcY = sy;
    job.dstX = tx;
    job.dstY = ty;
    job.width = width;
    job.height = height;
    job.srcRowLength = bytesPerRow;
    job.dstRowLength = painter.pixelsPerRow;
    DrawTemplateRect(&job, painter.pixel);
}
