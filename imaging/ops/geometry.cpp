// ScaleBitMap with its shared coordinate tables, the affine transform of a
// region and the flip in place.
#include "imaging/ops/geometry.h"

#include <cmath>
#include <cstring>

#include "base/error_codes.h"
#include "imaging/kernels/pixel_utils.h"
#include "imaging/kernels/scale.h"
#include "imaging/kernels/transform.h"
#include "imaging/kernels/trunc_to_int.h"
#include "imaging/ops/image_frame.h"
#include "imaging/ops/op_common.h"
#include "imaging/plane_blits.h"
#include "platform/linux/memory.h"

namespace {

// The scaler's shared tables: x fractions and steps, y fractions and steps.
struct ScaleTables {
    // Largest width both x tables can serve, one less than their entry count; 0 means they have to
    // be allocated before use.
    int32_t xCapacity = 0;
    int32_t yCapacity = 0;
    int32_t *xA = nullptr;
    int32_t *xB = nullptr;
    int32_t *yA = nullptr;
    int32_t *yB = nullptr;
};
// Kept between calls so that repeated scaling does not allocate each time. The tables only grow:
// after a target 800 wide, one 300 wide uses the same x tables. FreeScaleTables releases them.
ScaleTables gScaleTables;

// One direction of GrowScaleTables. Entries n + 1 are counted in 64 bits;
// tables the allocator cannot hold are refused.
int32_t GrowPair(int32_t n, int32_t *capacity, int32_t **a, int32_t **b) {
    // A size of 0 or less returns here too, even if no table exists yet.
    if (*capacity >= n) return 0;
    // The old entries are not carried over. Pointers and capacity are reset before the new
    // allocation, so a failure below leaves no pointer to freed memory and the next call tries
    // again.
    FreeMemory(*a);
    FreeMemory(*b);
    *a = nullptr;
    *b = nullptr;
    *capacity = 0;
    // The largest size that passes is 536870910 (2147483644 bytes); one more needs 2147483648 and
    // is refused.
    const int64_t bytes = (static_cast<int64_t>(n) + 1) * static_cast<int64_t>(sizeof(int32_t));
    if (bytes > INT32_MAX) return ERR_MEM;
    *a = static_cast<int32_t *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    *b = static_cast<int32_t *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    // One of the two may have been allocated. It stays in its pointer with capacity 0, and the
    // next GrowPair or FreeScaleTables releases it.
    if (!*a || !*b) return ERR_MEM;
    *capacity = n;
    return 0;
}

}  // namespace

int32_t GrowScaleTables(int32_t width, int32_t height, int32_t *xCapacity, int32_t *yCapacity,
                        int32_t **xTableA, int32_t **xTableB, int32_t **yTableA,
                        int32_t **yTableB) {
    // Both directions are tried even if the first fails; the x result is the one reported then.
    const int32_t rx = GrowPair(width, xCapacity, xTableA, xTableB);
    const int32_t ry = GrowPair(height, yCapacity, yTableA, yTableB);
    return rx != 0 ? rx : ry;
}

void FreeScaleTables() {
    FreeMemory(gScaleTables.xA);
    FreeMemory(gScaleTables.xB);
    FreeMemory(gScaleTables.yA);
    FreeMemory(gScaleTables.yB);
    // The reset is essential: with the old capacities left in place, GrowPair would take the freed
    // tables for usable ones. After it, the next ScaleBitMap allocates afresh.
    gScaleTables = ScaleTables();
}

int32_t ScaleBitMap(const vlBitMap *src, const vlMask *srcMask, const vlAlphaChannel *srcAlpha,
                    int32_t x, int32_t y, vlBitMap *existing, int32_t srcWidth, int32_t srcHeight,
                    int32_t dstWidth, int32_t dstHeight, int32_t smooth, vlBitMap **outBitMap,
                    vlMask **outMask, vlAlphaChannel **outAlpha) {
    // No hardware scaling on this platform (QueryHardwareFeatures answers 0).
    if (dstWidth < 1 || dstHeight < 1) return 0;
    ScaleTables &t = gScaleTables;
    // Done before any plane is made, so this failure has nothing to release.
    if (GrowScaleTables(dstWidth, dstHeight, &t.xCapacity, &t.yCapacity, &t.xA, &t.xB, &t.yA,
                        &t.yB) != 0)
        return ERR_MEM;

    vlScaleJob job;
    // A plane that is not given keeps null pointers and row size 0 in the job. That holds for mask
    // and alpha channel too when drawing into `existing`, where the block below is skipped.
    std::memset(&job, 0, sizeof job);
    NewPlanes made;
    vlBitMap *target = existing;
    if (!existing) {
        if (src && !(made.bitmap = AllocBitMap(dstWidth, dstHeight))) return ERR_MEM;
        if (srcMask) {
            vlMask *newMask = made.mask = AllocMask(made.bitmap, dstWidth, dstHeight, 0);
            if (!newMask) {
                made.Free();
                return ERR_MEM;
            }
            // Only whole rows are added. A mask pixel is a bit, so the column cannot go into a
            // byte pointer and travels in job.srcX instead. The alpha channel has one byte per
            // pixel and its pointer includes x.
            job.srcMask = MaskDataOf(srcMask) + static_cast<int64_t>(y) * MaskRowOf(srcMask);
            job.srcMaskBytesPerRow = MaskRowOf(srcMask);
            job.dstMask = newMask->data;
            job.dstMaskBytesPerRow = newMask->bytesPerRow;
        }
        if (srcAlpha) {
            vlAlphaChannel *newAlpha = made.alpha = AllocAlphaChannel(dstWidth, dstHeight, 0);
            if (!newAlpha) {
                made.Free();
                return ERR_MEM;
            }
            job.srcAlpha = AlphaDataOf(srcAlpha) + static_cast<int64_t>(y) * AlphaRowOf(srcAlpha) + x;
            job.srcAlphaBytesPerRow = AlphaRowOf(srcAlpha);
            job.dstAlpha = newAlpha->data;
            job.dstAlphaBytesPerRow = newAlpha->bytesPerRow;
        }
        target = made.bitmap;
    }
    job.srcX = x;
    job.srcY = y;
    job.srcWidth = srcWidth;
    job.srcHeight = srcHeight;
    job.dstWidth = dstWidth;
    job.dstHeight = dstHeight;
    job.colFractions = t.xA;
    job.colSteps = t.xB;
    job.rowFractions = t.yA;
    job.rowSteps = t.yB;
    job.smooth = smooth;

    // With no source bitmap there is nothing to lock; the job scales just the mask and alpha
    // channel prepared above.
    if (!src) {
        ScalePixels(&job);
    } else {
        vlBitMapLock s, d;
        if (!LockBoth(src, &s, target, &d)) {
            made.Free();
            return ERR_LOCKBMAP;
        }
        // Counted in bytes because the pixel size comes from the lock. At 2 bytes per pixel and 10
        // pixels per row, (3, 2) lies (2 * 10 + 3) * 2 = 46 bytes in.
        job.srcPixels = reinterpret_cast<const uint32_t *>(
            reinterpret_cast<const uint8_t *>(s.pixels) +
            (static_cast<int64_t>(y) * s.pixelsPerRow + x) * s.bytesPerPixel);
        job.dstPixels = d.pixels;
        job.srcPixelsPerRow = s.pixelsPerRow;
        job.dstPixelsPerRow = d.pixelsPerRow;
        job.pixelFormat = s.pixelFormat;
        job.bytesPerPixel = s.bytesPerPixel;
        ScalePixels(&job);
        UnlockBitMap(&d);
        UnlockBitMap(&s);
    }
    // Ownership passes to the caller only now, after the last step that can fail.
    if (!existing) made.HandOut(outBitMap, outMask, outAlpha);
    return 0;
}

void GetTransformedSize(const double *m, int32_t width, int32_t height, int32_t *outWidth,
                        int32_t *outHeight, double *outMinX, double *outMinY) {
    const double w = width, h = height;
    // A quarter turn (0, 1, -1, 0) of 100 x 50 gives x values 0, 0, -50, -50 and y values 0, 100,
    // 0, 100: a 50 x 100 box whose corner is at (-50, 0).
    const double xs[4] = {0, m[0] * w, m[2] * h, m[0] * w + m[2] * h};
    const double ys[4] = {0, m[1] * w, m[3] * h, m[1] * w + m[3] * h};
    double minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
    for (int i = 1; i < 4; i++) {
        // fmin and fmax return the other operand when one is NaN, so a corner that is NaN does not
        // spoil the box.
        minX = std::fmin(minX, xs[i]);
        maxX = std::fmax(maxX, xs[i]);
        minY = std::fmin(minY, ys[i]);
        maxY = std::fmax(maxY, ys[i]);
    }
    *outWidth = TruncToInt(std::ceil(maxX - minX - 0.5));
    *outHeight = TruncToInt(std::ceil(maxY - minY - 0.5));
    if (outMinX) *outMinX = minX;
    if (outMinY) *outMinY = minY;
}

int32_t TransformBitMap(const vlBitMap *src, const vlMask *srcMask, const vlAlphaChannel *srcAlpha,
                        int32_t x, int32_t y, int32_t width, int32_t height, const double *matrix,
                        int32_t smooth, vlBitMap **outBitMap, vlMask **outMask,
                        vlAlphaChannel **outAlpha, int32_t *outWidth, int32_t *outHeight) {
    int32_t W, H;
    double minX, minY;
    GetTransformedSize(matrix, width, height, &W, &H, &minX, &minY);
    // A strongly shrunk image can round to nothing: an extent of 0.1 gives ceil(-0.4) = 0. It
    // still gets one pixel.
    if (W < 1) W = 1;
    if (H < 1) H = 1;
    // No hardware transform on this platform (QueryHardwareFeatures answers 0).
    NewPlanes made;
    if (src && !(made.bitmap = AllocBitMap(W, H))) return ERR_MEM;
    if (srcAlpha)
        made.alpha = AllocAlphaChannel(W, H, 1);
    else
        made.mask = AllocMask(made.bitmap, W, H, 1);
    // Just one of the two was requested, so both being null means that this allocation failed.
    if (!made.alpha && !made.mask) {
        made.Free();
        return ERR_MEM;
    }

    vlTransformJob job;
    std::memset(&job, 0, sizeof job);
    // The last two entries move the box to the origin. In a quarter turn of 100 x 50, minX is -50,
    // so 50 is added to every x.
    const double m[6] = {matrix[0], matrix[1], matrix[2], matrix[3], -minX, -minY};
    vlBitMapLock s{}, d{};
    if (src) {
        if (!LockBoth(src, &s, made.bitmap, &d)) {
            made.Free();
            return ERR_LOCKBMAP;
        }
        job.srcPixels = s.pixels + static_cast<int64_t>(y) * s.pixelsPerRow + x;
        job.srcPixelsPerRow = s.pixelsPerRow;
        job.dstPixels = d.pixels;
        job.dstPixelsPerRow = d.pixelsPerRow;
        job.pixelFormat = s.pixelFormat;
        job.bytesPerPixel = s.bytesPerPixel;
    } else {
        // No lock supplies the pixel size here, and memset left it 0.
        job.bytesPerPixel = 4;
    }
    // The source mask is passed on even when the source also has an alpha channel and the result
    // gets only an alpha channel.
    if (srcMask) {
        job.srcMask = MaskDataOf(srcMask) + static_cast<int64_t>(y) * MaskRowOf(srcMask);
        job.srcMaskBytesPerRow = MaskRowOf(srcMask);
    }
    if (srcAlpha) {
        job.srcAlpha = AlphaDataOf(srcAlpha) + static_cast<int64_t>(y) * AlphaRowOf(srcAlpha) + x;
        job.srcAlphaBytesPerRow = AlphaRowOf(srcAlpha);
        job.dstAlpha = made.alpha->data;
        job.dstAlphaBytesPerRow = made.alpha->bytesPerRow;
    } else {
        job.dstMask = made.mask->data;
        job.dstMaskBytesPerRow = made.mask->bytesPerRow;
    }
    job.srcX = x;
    job.srcY = y;
    job.srcWidth = width;
    job.srcHeight = height;
    job.dstWidth = W;
    job.dstHeight = H;
    // The job keeps a pointer to the local array, so it must not be used after this function
    // returns.
    job.matrix = m;
    job.smooth = smooth;
    TransformPixels(&job);
    if (src) {
        UnlockBitMap(&d);
        UnlockBitMap(&s);
    }
    made.HandOut(outBitMap, outMask, outAlpha);
    if (outWidth) *outWidth = W;
    if (outHeight) *outHeight = H;
    return 0;
}

int32_t FlipBitMap(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, int32_t width,
                   int32_t height, int32_t horizontal) {
    uint8_t *scratch = nullptr;
    // Room for one mask row, needed only when mirroring left to right. It is allocated before the
    // lock and before any plane changes, so failing here leaves the picture whole.
    if (horizontal && mask) {
        scratch = static_cast<uint8_t *>(AllocMemory(MaskRowOf(mask), 0));
        if (!scratch) return ERR_MEM;
    }
    vlBitMapLock lock;
    if (!LockBitMap(bitmap, &lock)) {
        FreeMemory(scratch);
        return ERR_LOCKBMAP;
    }
    vlFlipJob job;
    std::memset(&job, 0, sizeof job);
    job.pixels = lock.pixels;
    job.width = width;
    job.height = height;
    job.pixelsPerRow = lock.pixelsPerRow;
    job.bytesPerPixel = lock.bytesPerPixel;
    job.maskData = MaskDataOf(mask);
    job.maskBytesPerRow = MaskRowOf(mask);
    job.alphaData = AlphaDataOf(alpha);
    job.alphaBytesPerRow = AlphaRowOf(alpha);
    job.horizontal = horizontal;
    job.scratchRow = scratch;
    FlipPixels(&job);
    UnlockBitMap(&lock);
    FreeMemory(scratch);
    return 0;
}
