// Helpers the image operations share: channel conversions from reals, the
// colour of a stored pixel, and the optional caller lock.
#pragma once

#include <cstdint>

#include "imaging/bitmap.h"
#include "imaging/kernels/pixel_utils.h"

// A real number as a channel value: clamped to 0..255 and truncated; NaN
// gives 0.
inline int32_t ChannelOf(double v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<int32_t>(v);
}
inline int32_t ChannelOfF(float v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<int32_t>(v);
}

inline int32_t RedOf(uint32_t c) { return static_cast<int32_t>((c >> 16) & 0xFF); }
inline int32_t GreenOf(uint32_t c) { return static_cast<int32_t>((c >> 8) & 0xFF); }
inline int32_t BlueOf(uint32_t c) { return static_cast<int32_t>(c & 0xFF); }
inline uint32_t RgbOf(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// Luminance 0.299 R + 0.587 G + 0.114 B of a colour, in double precision.
inline double LuminanceOf(uint32_t c) {
    return 0.299 * RedOf(c) + 0.587 * GreenOf(c) + 0.114 * BlueOf(c);
}

// The lock an operation works under: the caller's when given, else its
// own. ok is false when the bitmap could not be locked.
struct OpLock {
    vlBitMapLock own{};
    const vlBitMapLock *use = nullptr;
    bool mine = false;
    OpLock(const vlBitMap *bitmap, const vlBitMapLock *given) {
        if (given) {
            use = given;
        } else if (LockBitMap(bitmap, &own)) {
            use = &own;
            mine = true;
        }
    }
    ~OpLock() {
        if (mine) UnlockBitMap(&own);
    }
    OpLock(const OpLock &) = delete;
    OpLock &operator=(const OpLock &) = delete;
    bool ok() const { return use != nullptr; }
    bool fourBytes() const { return use->bytesPerPixel == 4; }
};

// Walks every pixel of a width x height rectangle: fn(colour) -> colour,
// read and written through the 32-bit pixel format.
template <typename Fn>
void MapColours(uint32_t *pixels, int32_t width, int32_t height, int32_t pixelsPerRow,
                int32_t format, const Fn &fn) {
    for (int32_t y = 0; y < height; y++) {
        uint32_t *row = pixels + static_cast<int64_t>(y) * pixelsPerRow;
        for (int32_t x = 0; x < width; x++)
            row[x] = ColorToPixel32(format, fn(PixelToColor32(format, row[x]) & 0xFFFFFFu));
    }
}

// The planes an operation makes. HandOut gives each to its out argument
// when that is not NULL and frees it otherwise; Free frees them all (the
// failure paths).
struct NewPlanes {
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    void Free() {
        if (bitmap) FreeBitMap(bitmap);
        if (mask) FreeMask(mask);
        if (alpha) FreeAlphaChannel(alpha);
        bitmap = nullptr;
        mask = nullptr;
        alpha = nullptr;
    }
    void HandOut(vlBitMap **outBitMap, vlMask **outMask, vlAlphaChannel **outAlpha) {
        if (outBitMap) {
            *outBitMap = bitmap;
            bitmap = nullptr;
        }
        if (outMask) {
            *outMask = mask;
            mask = nullptr;
        }
        if (outAlpha) {
            *outAlpha = alpha;
            alpha = nullptr;
        }
        Free();
    }
};

// Locks both bitmaps, or neither: false (with nothing left locked) when
// either lock fails.
inline bool LockBoth(const vlBitMap *a, vlBitMapLock *la, const vlBitMap *b, vlBitMapLock *lb) {
    if (!LockBitMap(a, la)) return false;
    if (!LockBitMap(b, lb)) {
        UnlockBitMap(la);
        return false;
    }
    return true;
}
