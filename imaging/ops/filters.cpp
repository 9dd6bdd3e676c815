/*
 * Changes a bitmap's pixels from their surroundings, by moving them or by cutting them down to two
 * colours, while the pixel work itself is done in kernels. The usual path is to limit the
 * arguments, get working memory, lock the bitmap, fill a job record with plane pointers and row
 * sizes, run the kernel and then unlock and free. Working memory comes before the lock, so running
 * out of it leaves nothing to unlock. Charcoal has no kernel of its own: it chains other
 * operations and passes them its lock. Nothing is kept between calls.
 */
#include "imaging/ops/filters.h"

#include <cmath>
#include <cstring>

#include "base/error_codes.h"
#include "imaging/blit.h"
#include "imaging/kernels/effects.h"
#include "imaging/ops/convolve.h"
#include "imaging/ops/image_frame.h"
#include "imaging/ops/op_common.h"
#include "imaging/ops/quantize.h"
#include "imaging/ops/tone.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "platform/linux/memory.h"

namespace {

// Refuses sizes by dividing the limit instead of multiplying, so the product cannot overflow
// before it is tested. With 4-byte elements the limit is 536870911: a 23170 x 23170 table
// (536848900 entries) passes, 23171 x 23171 (536895241) gives null. A count of 0 also gives null,
// so a caller that accepts empty pictures must tell that case from a failed allocation.
void *AllocBlock(int64_t count, int64_t elemSize) {
    if (count <= 0 || count > INT32_MAX / elemSize) return nullptr;
    return AllocMemory(static_cast<int32_t>(count * elemSize), 0);
}

}  // namespace

int32_t ConvolveBitMap(int32_t letter, vlBitMap *bitmap, vlAlphaChannel *alpha, int32_t width,
                       int32_t height, double radius, double sigma, const vlBitMapLock *lock) {
    // Written as a negated test because a comparison with NaN is false; `radius < 0` would let NaN
    // through.
    if (!(radius > 0)) radius = 0;
    if (radius == 0) sigma = 1.0;
    vlBitMapLock empty{};
    const vlBitMapLock *use = &empty;
    // Without a bitmap the zeroed record takes the place of the caller's lock. The job then
    // carries null pixels and only the alpha channel is left to filter, which is how
    // MakeShadowAlpha blurs a silhouette.
    OpLock l(bitmap, bitmap ? lock : &empty);
    if (bitmap) {
        if (!l.ok()) return ERR_LOCKBMAP;
        use = l.use;
    }
    vlConvolveJob job{};
    job.pixels = use->pixels;
    job.width = width;
    job.height = height;
    job.pixelsPerRow = use->pixelsPerRow;
    job.pixelFormat = use->pixelFormat;
    job.bytesPerPixel = use->bytesPerPixel;
    job.alphaData = AlphaDataOf(alpha);
    job.alphaBytesPerRow = AlphaRowOf(alpha);
    job.radius = radius;
    job.sigma = sigma;
    job.letter = letter;
    ConvolvePixels(&job);
    return 0;
}

int32_t OilPaintBitMap(vlBitMap *bitmap, int32_t width, int32_t height, double radius) {
    if (!(radius > 0)) radius = 0;
    OpLock l(bitmap, nullptr);
    if (!l.ok()) return ERR_LOCKBMAP;
    // Another pixel size is not an error: the call succeeds and the bitmap stays as it was.
    if (!l.fourBytes()) return 0;
    vlOilPaintJob job{};
    job.pixels = l.use->pixels;
    job.width = width;
    job.height = height;
    job.pixelsPerRow = l.use->pixelsPerRow;
    job.pixelFormat = l.use->pixelFormat;
    job.radius = radius;
    OilPaintPixels(&job);
    return 0;
}

int32_t CharcoalBitMap(vlBitMap *bitmap, vlAlphaChannel *alpha, int32_t width, int32_t height,
                       double radius, double sigma) {
    if (!(radius > 0)) radius = 0;
    OpLock l(bitmap, nullptr);
    if (!l.ok()) return ERR_LOCKBMAP;
    // The order matters, as each step works on the pixels the previous one left. All of them get
    // l.use, so none has to lock the bitmap a second time. The alpha channel goes through the two
    // convolutions only; the tone steps never receive it.
    GrayBitMap(bitmap, width, height, 0, l.use);
    // Sigma 0 reaches the edge kernel as it is unless the radius is 0, when ConvolveBitMap
    // replaces it by 1.
    ConvolveBitMap('g', bitmap, alpha, width, height, radius, 0, l.use);
    ConvolveBitMap('b', bitmap, alpha, width, height, radius, sigma, l.use);
    NormalizeBitMap(bitmap, width, height, l.use);
    InvertBitMap(bitmap, width, height, l.use);
    GrayBitMap(bitmap, width, height, 0, l.use);
    return 0;
}

int32_t PixelateBitMap(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, int32_t width,
                       int32_t height, int32_t blockSize) {
    if (blockSize < 2) return 0;
    NewPlanes copies;
    // The kernel reads from these copies and writes to the caller's planes, so a block already
    // filled cannot change what a later one reads. The copy must be complete before both bitmaps
    // are locked below.
    const int32_t r = CopyBitMapRegion(bitmap, mask, alpha, 0, 0, width, height, 0, &copies.bitmap,
                                       &copies.mask, &copies.alpha);
    // Nothing to free here: CopyBitMapRegion hands out its records only on success and releases
    // them itself on failure.
    if (r != 0) return r;
    vlBitMapLock s, d;
    if (!LockBoth(copies.bitmap, &s, bitmap, &d)) {
        copies.Free();
        return ERR_LOCKBMAP;
    }
    if (d.bytesPerPixel == 4) {
        vlPixelateJob job{};
        job.srcPixels = s.pixels;
        job.dstPixels = d.pixels;
        job.srcMask = MaskDataOf(copies.mask);
        job.dstMask = MaskDataOf(mask);
        job.srcAlpha = AlphaDataOf(copies.alpha);
        job.dstAlpha = AlphaDataOf(alpha);
        job.srcPixelsPerRow = s.pixelsPerRow;
        job.dstPixelsPerRow = d.pixelsPerRow;
        job.srcMaskBytesPerRow = MaskRowOf(copies.mask);
        job.dstMaskBytesPerRow = MaskRowOf(mask);
        job.srcAlphaBytesPerRow = AlphaRowOf(copies.alpha);
        job.dstAlphaBytesPerRow = AlphaRowOf(alpha);
        job.width = width;
        job.height = height;
        // A block is never larger than the shorter side: for a 100 x 40 picture a block size of 64
        // becomes 40.
        const int32_t side = width < height ? width : height;
        job.blockSize = blockSize < side ? blockSize : side;
        PixelatePixels(&job);
    }
    // The copy has to be unlocked before copies.Free() releases the bitmap that the lock points
    // into.
    UnlockBitMap(&d);
    UnlockBitMap(&s);
    copies.Free();
    return 0;
}

int32_t WaterRippleBitMap(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, int32_t width,
                          int32_t height, int32_t wavelength, int32_t amplitude, int32_t phase,
                          double centreX, double centreY) {
    if (wavelength < 1) wavelength = 1;
    // The negated test turns NaN into 0 as well, so both fractions lie in 0..1 before they are
    // multiplied and converted to integers.
    if (!(centreX > 0)) centreX = 0;
    if (centreX > 1) centreX = 1;
    if (!(centreY > 0)) centreY = 0;
    if (centreY > 1) centreY = 1;
    // Truncates to whole pixels: 0.25 of a width of 301 is 75.25 and gives column 75.
    const int32_t cx = static_cast<int32_t>(centreX * width), cy = static_cast<int32_t>(centreY * height);
    // One integer per pixel, so this table grows with the picture, while the sine table has a
    // fixed size.
    int32_t *distances =
        static_cast<int32_t *>(AllocBlock(static_cast<int64_t>(width) * height, sizeof(int32_t)));
    double *sine = static_cast<double *>(AllocBlock(kEffectTableSize, sizeof(double)));
    if (!distances || !sine) {
        FreeMemory(distances);
        FreeMemory(sine);
        return ERR_MEM;
    }
    vlBitMapLock lock;
    if (!LockBitMap(bitmap, &lock)) {
        FreeMemory(distances);
        FreeMemory(sine);
        return ERR_LOCKBMAP;
    }
    vlWaterJob job{};
    job.dstPixels = lock.pixels;
    // The ripple is drawn in place: only destination pointers are set, and the source row sizes
    // repeat the destination's because both describe the same planes.
    job.srcPixelsPerRow = job.dstPixelsPerRow = lock.pixelsPerRow;
    job.distances = distances;
    job.sine = sine;
    job.wavelength = wavelength;
    job.amplitude = amplitude;
    job.halfFrames = 1;
    job.width = width;
    job.height = height;
    job.pixelFormat = lock.pixelFormat;
    job.dstAlpha = AlphaDataOf(alpha);
    job.srcAlphaBytesPerRow = job.dstAlphaBytesPerRow = AlphaRowOf(alpha);
    job.centreX = cx;
    job.centreY = cy;
    // The larger centre coordinate, not a diagonal: a centre at (100, 150) gives 150.
    job.maxDistance = cx > cy ? cx : cy;
    job.stillPhase = phase;
    job.dstMask = MaskDataOf(mask);
    job.srcMaskBytesPerRow = job.dstMaskBytesPerRow = MaskRowOf(mask);
    // Comes after the fields above because the job is all it receives: tables, size, centre and
    // wavelength have to be in place by now.
    InitWaterRipple(&job);
    if (lock.bytesPerPixel == 4) WaterRippleStep(&job, -1);
    UnlockBitMap(&lock);
    FreeMemory(distances);
    FreeMemory(sine);
    return 0;
}

int32_t SwirlBitMap(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, int32_t width,
                    int32_t height, int32_t angle) {
    // The angle is cut off, not wrapped: 400 becomes 359 and not 40, and -360 becomes -359.
    if (angle >= 360) angle = 359;
    if (angle < -359) angle = -359;
    double *sine = static_cast<double *>(AllocBlock(kEffectTableSize, sizeof(double)));
    double *cosine = static_cast<double *>(AllocBlock(kEffectTableSize, sizeof(double)));
    if (!sine || !cosine) {
        FreeMemory(sine);
        FreeMemory(cosine);
        return ERR_MEM;
    }
    vlSwirlJob job{};
    job.sine = sine;
    job.cosine = cosine;
    // Runs before the lock, when the job holds nothing but the two tables. Any setup that needs
    // the picture's size or pixels would have to move below the lock.
    InitSwirl(&job);
    vlBitMapLock lock;
    if (!LockBitMap(bitmap, &lock)) {
        FreeMemory(sine);
        FreeMemory(cosine);
        return ERR_LOCKBMAP;
    }
    job.dstPixels = lock.pixels;
    job.srcPixelsPerRow = job.dstPixelsPerRow = lock.pixelsPerRow;
    job.pixelFormat = lock.pixelFormat;
    job.width = width;
    job.height = height;
    job.dstAlpha = AlphaDataOf(alpha);
    job.srcAlphaBytesPerRow = job.dstAlphaBytesPerRow = AlphaRowOf(alpha);
    job.dstMask = MaskDataOf(mask);
    job.srcMaskBytesPerRow = job.dstMaskBytesPerRow = MaskRowOf(mask);
    if (lock.bytesPerPixel == 4) SwirlStep(&job, angle);
    UnlockBitMap(&lock);
    FreeMemory(sine);
    FreeMemory(cosine);
    return 0;
}

// Without dithering this is GrayBitMap with its fourth argument set to 1. With dithering the
// picture is first reduced to at most two palette indices, one byte per pixel, and the pixels are
// then rewritten from those indices.
int32_t MonochromeBitMap(vlBitMap *bitmap, int32_t width, int32_t height, int32_t dither) {
    if (!dither) return GrayBitMap(bitmap, width, height, 1, nullptr);
    uint8_t *indices =
        static_cast<uint8_t *>(AllocBlock(static_cast<int64_t>(width) * height, 1));
    // AllocBlock also answers null for an empty picture, which is no failure: the code goes on,
    // skips the quantiser and returns 0. A 50000 x 50000 picture (2500000000 bytes) is refused and
    // ends here.
    if (!indices && static_cast<int64_t>(width) * height > 0) return ERR_MEM;
    vlBitMapLock lock;
    if (!LockBitMap(bitmap, &lock)) {
        FreeMemory(indices);
        return ERR_LOCKBMAP;
    }
    int32_t result = 0;
    if (lock.bytesPerPixel == 4 && indices) {
        uint32_t palette[256];
        int32_t count = 2;
        if (!QuantizeImage(lock.pixels, lock.pixelFormat, 4, width, height, lock.pixelsPerRow,
                           indices, palette, &count, -1, 0, 1)) {
            // Recorded instead of returned, so that the unlock and the release of the indices
            // below still run.
            result = ERR_MEM;
        } else {
            // Index 0 is the darker half of the first split. A picture of one
            // colour has no split: its luminance decides black or white.
            const uint32_t white = ColorToPixel32(lock.pixelFormat, 0xFFFFFFu);
            const uint32_t black = ColorToPixel32(lock.pixelFormat, 0);
            const bool single = count == 1;
            // Exactly 128 counts as black; from 129 up the whole picture turns white.
            const bool singleWhite = single && LuminanceOf(palette[0]) > 128;
            for (int32_t y = 0; y < height; y++) {
                uint32_t *row = lock.pixels + static_cast<int64_t>(y) * lock.pixelsPerRow;
                // Index rows are packed while pixel rows may have spare words at the end. With
                // width 5 and 8 pixels per row, row 2 starts at index 10 but at pixel 16.
                const uint8_t *ix = indices + static_cast<int64_t>(y) * width;
                for (int32_t x = 0; x < width; x++)
                    row[x] = (single ? singleWhite : ix[x] != 0) ? white : black;
            }
        }
    }
    UnlockBitMap(&lock);
    FreeMemory(indices);
    return result;
}
