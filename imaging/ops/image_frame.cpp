/*
 * Provides the basic plane work that other operations build on: clearing, copying a region,
 * deriving a mask from a colour and making a blurred shadow. New records are collected first and
 * reach the caller only when the operation has succeeded, so an error path frees just what was
 * made so far. The shadow is drawn into an enlarged alpha channel and blurred there by
 * ConvolveBitMap without a bitmap.
 */
#include "imaging/ops/image_frame.h"

#include <cstring>

#include "base/error_codes.h"
#include "imaging/blit.h"
#include "imaging/kernels/pixel_utils.h"
#include "imaging/kernels/trunc_to_int.h"
#include "imaging/ops/filters.h"
#include "imaging/ops/op_common.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"

void ClearBitMap(vlBitMap *bitmap, int32_t spareOnly) {
    vlBitMapLock lock;
    if (!LockBitMap(bitmap, &lock)) return;
    const int64_t ppr = lock.pixelsPerRow;
    if (!spareOnly) {
        // Includes the spare words of each row: 8 pixels per row and 10 rows clear 320 bytes,
        // whatever the width.
        std::memset(lock.pixels, 0, static_cast<size_t>(ppr * lock.height) * 4);
    } else if (ppr > lock.width) {
        // With width 5 and 8 pixels per row, words 5 to 7 of each row are cleared and the picture
        // itself is kept.
        for (int32_t y = 0; y < lock.height; y++)
            std::memset(lock.pixels + y * ppr + lock.width, 0,
                        static_cast<size_t>(ppr - lock.width) * 4);
    }
    UnlockBitMap(&lock);
}

int32_t CopyBitMapRegion(const vlBitMap *src, const vlMask *srcMask,
                         const vlAlphaChannel *srcAlpha, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t hardware, vlBitMap **outBitMap,
                         vlMask **outMask, vlAlphaChannel **outAlpha) {
    NewPlanes made;
    if (src) {
        if (hardware) made.bitmap = AllocHardwareBitMap(width, height);
        // Serves both the ordinary request and a hardware bitmap that could not be made.
        if (!made.bitmap) made.bitmap = AllocBitMap(width, height);
        if (!made.bitmap) return ERR_MEM;
    }
    if (srcMask) {
        made.mask = AllocMask(made.bitmap, width, height, 0);
        if (!made.mask) {
            made.Free();
            return ERR_MEM;
        }
        BltMaskToMask(srcMask, x, y, made.mask, 0, 0, width, height, MASKVANILLACOPY);
    }
    if (srcAlpha) {
        made.alpha = AllocAlphaChannel(width, height, 0);
        if (!made.alpha) {
            made.Free();
            return ERR_MEM;
        }
        BltAlphaToAlpha(srcAlpha, x, y, made.alpha, 0, 0, width, height, VL_APLANE_COPY, 0);
    }
    // The pixels are copied last, when no allocation can fail any more.
    if (src) BltBitMap(src, x, y, made.bitmap, 0, 0, width, height, 0);
    made.HandOut(outBitMap, outMask, outAlpha);
    return 0;
}

vlMask *MakeMaskFromColor(const vlBitMap *bitmap, int32_t width, int32_t height, uint32_t colour) {
    vlBitMapLock lock;
    if (!LockBitMap(bitmap, &lock)) return nullptr;
    // The key is converted to the bitmap's own format once, so stored pixels can be compared
    // directly.
    const uint32_t key = ConvertColorToPixel(colour, lock.pixelFormat);
    // Requested cleared because at another pixel size the comparison is skipped and the mask is
    // returned as it is.
    vlMask *mask = AllocMask(bitmap, width, height, 1);
    if (mask && lock.bytesPerPixel == 4)
        MaskFromColorKey(lock.pixels, mask->data, width, height, mask->bytesPerRow, key,
                         lock.pixelsPerRow, ColorCompareMask(lock.pixelFormat));
    UnlockBitMap(&lock);
    return mask;
}

vlAlphaChannel *MakeShadowAlpha(const vlAlphaChannel *srcAlpha, const vlMask *srcMask, int32_t x,
                                int32_t y, int32_t width, int32_t height, double radius,
                                double sigma, int32_t level, int32_t harden, int32_t secondBlur) {
    // A negative radius (as in the blur) counts as 0: it would place the
    // silhouette outside its own channel.
    const int64_t g = radius > 0 ? TruncToInt(radius) : 0;
    // Radius 4.7 gives a margin of 4, so a width of 100 becomes 108. The sum is made in 64 bits
    // because twice a saturated radius exceeds 32.
    const int64_t w = width + 2 * g, h = height + 2 * g;
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return nullptr;
    vlAlphaChannel *shadow = AllocAlphaChannel(static_cast<int32_t>(w), static_cast<int32_t>(h), 1);
    if (!shadow) return nullptr;
    const int32_t gi = static_cast<int32_t>(g);
    // The alpha channel takes precedence: when both are given the mask is ignored. The offset gi
    // leaves the margin free for the blur to spread into.
    if (srcAlpha)
        BltAlphaToAlpha(srcAlpha, x, y, shadow, gi, gi, width, height, VL_APLANE_LEVEL, level);
    else if (srcMask)
        MaskToAlphaRect(srcMask, x, y, shadow, gi, gi, width, height, static_cast<uint8_t>(level));
    else
        FillAlphaChannelRect(shadow, gi, gi, width, height, static_cast<uint8_t>(level));
    ConvolveBitMap('b', nullptr, shadow, shadow->width, shadow->height, radius, sigma, nullptr);
    if (harden) {
        uint8_t *p = shadow->data;
        const int64_t n = static_cast<int64_t>(shadow->height) * shadow->bytesPerRow;
        // Even a faint blurred byte of 1 becomes 255, so the silhouette grows by the blur's reach
        // and gets a hard edge.
        for (int64_t i = 0; i < n; i++)
            if (p[i]) p[i] = 255;
        // Softens that edge again. Radius 6 is blurred here with radius 3 and sigma 1.
        if (secondBlur && srcAlpha)
            ConvolveBitMap('b', nullptr, shadow, shadow->width, shadow->height, radius * 0.5,
                           radius * 0.5 / 3, nullptr);
    }
    return shadow;
}
