// Pictures for the image-operation tests: bitmaps, masks and alpha
// channels filled from a seeded generator or from a function, and plain
// readers of their contents.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/kernels/pixel_utils.h"
#include "imaging/pixel_format.h"

// Every bitmap of the tests is allocated in this format unless a test sets
// another one.
inline void UseFormat(int32_t format) { gDisplayPixelFormat = format; }

inline uint32_t *PixelAt(const vlBitMap *b, int32_t x, int32_t y) {
    return reinterpret_cast<uint32_t *>(b->pixels + static_cast<int64_t>(y) * b->bytesPerRow) + x;
}
// The colour 0xRRGGBB of pixel (x, y) through the bitmap's format.
inline uint32_t ColourAt(const vlBitMap *b, int32_t x, int32_t y) {
    return PixelToColor32(b->pixelFormat, *PixelAt(b, x, y)) & 0xFFFFFFu;
}
inline void SetColour(vlBitMap *b, int32_t x, int32_t y, uint32_t c) {
    *PixelAt(b, x, y) = ColorToPixel32(b->pixelFormat, c & 0xFFFFFFu);
}

// A bitmap whose pixel (x, y) is fn(x, y) (0xRRGGBB); spare pixels too get
// a recognisable value.
inline vlBitMap *MakeBitMap(int32_t w, int32_t h, const std::function<uint32_t(int32_t, int32_t)> &fn) {
    vlBitMap *b = AllocBitMap(w, h);
    const int32_t ppr = b->bytesPerRow / 4;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < ppr; x++)
            *PixelAt(b, x, y) = x < w ? ColorToPixel32(b->pixelFormat, fn(x, y) & 0xFFFFFFu) : 0xDEADBEEFu;
    return b;
}

inline vlBitMap *RandomBitMap(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    return MakeBitMap(w, h, [&rng](int32_t, int32_t) { return static_cast<uint32_t>(rng()) & 0xFFFFFFu; });
}

inline vlMask *RandomMask(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    vlMask *m = AllocMask(nullptr, w, h, 1);
    for (int32_t i = 0; i < m->bytesPerRow * h; i++) m->data[i] = static_cast<uint8_t>(rng());
    return m;
}

inline vlAlphaChannel *RandomAlpha(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    vlAlphaChannel *a = AllocAlphaChannel(w, h, 1);
    for (int32_t i = 0; i < a->bytesPerRow * h; i++) a->data[i] = static_cast<uint8_t>(rng());
    return a;
}

inline bool MaskAt(const vlMask *m, int32_t x, int32_t y) {
    return (m->data[static_cast<int64_t>(y) * m->bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
}
inline uint8_t AlphaAt(const vlAlphaChannel *a, int32_t x, int32_t y) {
    return a->data[static_cast<int64_t>(y) * a->bytesPerRow + x];
}

// The colours of the width x height rectangle, row by row.
inline std::vector<uint32_t> Colours(const vlBitMap *b, int32_t w, int32_t h) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) out.push_back(ColourAt(b, x, y));
    return out;
}
// The stored words of the width x height rectangle.
inline std::vector<uint32_t> Words(const vlBitMap *b, int32_t w, int32_t h) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) out.push_back(*PixelAt(b, x, y));
    return out;
}
