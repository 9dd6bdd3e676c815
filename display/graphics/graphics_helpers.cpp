#include "display/graphics/graphics_helpers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "imaging/bitmap.h"
#include "imaging/kernels/gradient.h"

namespace {

// Brings an offset into 0 .. size - 1 (negative ones count from the end).
int32_t WrapOffset(int32_t offset, int32_t size) {
    int32_t r = offset % size;
    return r < 0 ? r + size : r;
}

// Cuts the rectangle to 0, 0, limitWidth, limitHeight; false when nothing
// is left. A rectangle moved right or down keeps its texture phase.
bool CutToPlane(int32_t limitWidth, int32_t limitHeight, int32_t *x, int32_t *y, int32_t *width, int32_t *height,
                int64_t *phaseX, int64_t *phaseY) {
    int64_t x1 = *x, y1 = *y, x2 = int64_t(*x) + *width, y2 = int64_t(*y) + *height;
    if (x1 < 0) {
        *phaseX -= x1;
        x1 = 0;
    }
    if (y1 < 0) {
        *phaseY -= y1;
        y1 = 0;
    }
    if (x2 > limitWidth) x2 = limitWidth;
    if (y2 > limitHeight) y2 = limitHeight;
    if (x2 <= x1 || y2 <= y1) return false;
    *x = static_cast<int32_t>(x1);
    *y = static_cast<int32_t>(y1);
    *width = static_cast<int32_t>(x2 - x1);
    *height = static_cast<int32_t>(y2 - y1);
    return true;
}

}  // namespace

// Every pixel (i, j) of the rectangle becomes texture pixel
// ((offsetX + i) mod textureWidth, (offsetY + j) mod textureHeight), which
// is what laying the tiles row by row gives. The first textureHeight rows
// are built from the texture, each from one rotated texture row doubled
// along the row; every later row repeats the row one texture height above.
void TileBitMap(void *target, int32_t x, int32_t y, int32_t width, int32_t height, const void *texture,
                int32_t offsetX, int32_t offsetY, int32_t textureWidth, int32_t textureHeight, int32_t direct,
                int32_t textureRowLength) {
    if (!target || !texture || width <= 0 || height <= 0 || textureWidth <= 0 || textureHeight <= 0) return;
    uint32_t *dst;
    const uint32_t *tex;
    int64_t dstRow, texRow;
    int64_t phaseX = 0, phaseY = 0;
    if (direct) {
        dst = static_cast<uint32_t *>(target);
        dstRow = width;
        tex = static_cast<const uint32_t *>(texture);
        texRow = textureRowLength;
        if (x < 0 || y < 0) return;
    } else {
        vlBitMapLock t, s;
        if (!LockBitMap(static_cast<vlBitMap *>(target), &t)) return;
        if (!LockBitMap(static_cast<const vlBitMap *>(texture), &s)) {
            UnlockBitMap(&t);
            return;
        }
        dst = t.pixels;
        dstRow = t.pixelsPerRow;
        tex = s.pixels;
        texRow = s.pixelsPerRow;
        if (textureWidth > s.width) textureWidth = s.width;
        if (textureHeight > s.height) textureHeight = s.height;
        bool inside = CutToPlane(t.width, t.height, &x, &y, &width, &height, &phaseX, &phaseY);
        UnlockBitMap(&s);
        UnlockBitMap(&t);
        if (!inside || textureWidth <= 0 || textureHeight <= 0) return;
    }
    const int32_t ox = WrapOffset(static_cast<int32_t>((offsetX + phaseX) % textureWidth), textureWidth);
    const int32_t oy = WrapOffset(static_cast<int32_t>((offsetY + phaseY) % textureHeight), textureHeight);
    const int32_t bandRows = height < textureHeight ? height : textureHeight;
    for (int32_t j = 0; j < bandRows; j++) {
        uint32_t *out = dst + (int64_t(y) + j) * dstRow + x;
        const uint32_t *row = tex + int64_t((oy + j) % textureHeight) * texRow;
        int32_t first = textureWidth - ox;
        if (first > width) first = width;
        std::memcpy(out, row + ox, size_t(first) * 4);
        int32_t filled = first;
        if (filled < width) {
            int32_t second = ox < width - filled ? ox : width - filled;
            std::memcpy(out + filled, row, size_t(second) * 4);
            filled += second;
        }
        while (filled < width) {
            int32_t n = filled < width - filled ? filled : width - filled;
            std::memcpy(out + filled, out, size_t(n) * 4);
            filled += n;
        }
    }
    for (int32_t j = bandRows; j < height; j++)
        std::memcpy(dst + (int64_t(y) + j) * dstRow + x, dst + (int64_t(y) + j - textureHeight) * dstRow + x,
                    size_t(width) * 4);
}

void DrawGradient(vlBitMap *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                  const vlGradient *gradient) {
    if (!bitmap) {
        std::fputs("ERROR! DRAWGRADIENT() CALLED WITH DST=NULL!\n", stdout);
        return;
    }
    if (!gradient) return;
    vlBitMapLock lock;
    if (!LockBitMap(bitmap, &lock)) return;
    int64_t px = 0, py = 0;
    if (CutToPlane(lock.width, lock.height, &x, &y, &width, &height, &px, &py)) {
        vlGradientJob job{};
        job.pixels = lock.pixels;
        job.bytesPerPixel = lock.bytesPerPixel;
        job.pixelFormat = lock.pixelFormat;
        job.x = x;
        job.y = y;
        job.width = width;
        job.height = height;
        job.pixelsPerRow = lock.pixelsPerRow;
        job.gradient = gradient;
        RenderGradient(&job);
    }
    UnlockBitMap(&lock);
}

vlErrorCode ResolveKeepAspect(int32_t originalWidth, int32_t originalHeight, int32_t *width, int32_t *height) {
    if (*width <= 0 || *height <= 0) return ERR_BADDIMENSIONS;
    const bool keepWidth = *width == KEEPASPRAT, keepHeight = *height == KEEPASPRAT;
    if (keepWidth && keepHeight) return ERR_WRONGUSAGE;
    if (!keepWidth && !keepHeight) return 0;
    const double aspect = double(originalWidth) / double(originalHeight);
    const double side = keepWidth ? *height * aspect : *width / aspect;
    // The fraction is judged in single precision; a side that is no
    // picture size (nothing, or beyond 32 bits) is refused.
    if (!(side >= 0.0) || side >= 2147483648.0) return ERR_BADDIMENSIONS;
    double whole = std::trunc(side);
    if (float(side - whole) >= 0.5f) whole += 1.0;
    if (whole < 1.0 || whole > 2147483647.0) return ERR_BADDIMENSIONS;
    (keepWidth ? *width : *height) = static_cast<int32_t>(whole);
    return 0;
}
