// Runs one convolution job through the fast walk and through the scalar
// rule on two identical random pictures (with alpha channels) and tells
// whether both give the same bits. Shared by the filter tests and fuzzer.
#pragma once

#include <cstring>

#include "imaging/ops/convolve.h"
#include "imaging/tests/support/op_images.h"

// A picture of flat blocks with a few noisy ones: most sums of its windows
// are whole numbers, which the fast walk has to settle in double.
inline vlBitMap *BlockBitMap(int32_t w, int32_t h, uint32_t seed) {
    return MakeBitMap(w, h, [seed](int32_t x, int32_t y) {
        const uint32_t block = static_cast<uint32_t>((x / 7) * 31 + (y / 5) * 17) + seed;
        const uint32_t colour = (block * 2654435761u) & 0xFFFFFFu;
        return block % 5 == 0 ? colour ^ static_cast<uint32_t>(x * y) : colour;
    });
}

// job: letter, radius and sigma set; the planes are filled in here, with
// random pixels or, when `blocks` is set, flat blocks.
inline bool ConvolveBothWaysAgree(vlConvolveJob job, int32_t w, int32_t h, uint32_t seed,
                                  bool blocks = false) {
    vlBitMap *a = blocks ? BlockBitMap(w, h, seed) : RandomBitMap(w, h, seed);
    vlBitMap *b = blocks ? BlockBitMap(w, h, seed) : RandomBitMap(w, h, seed);
    vlAlphaChannel *aa = RandomAlpha(w, h, seed), *ab = RandomAlpha(w, h, seed);
    job.width = w;
    job.height = h;
    job.pixelsPerRow = a->bytesPerRow / 4;
    job.pixelFormat = a->pixelFormat;
    job.bytesPerPixel = 4;
    job.alphaBytesPerRow = aa->bytesPerRow;
    job.pixels = reinterpret_cast<uint32_t *>(a->pixels);
    job.alphaData = aa->data;
    ConvolvePixels(&job);
    job.pixels = reinterpret_cast<uint32_t *>(b->pixels);
    job.alphaData = ab->data;
    ConvolvePixelsReference(&job);
    const bool same = std::memcmp(a->pixels, b->pixels, static_cast<size_t>(a->bytesPerRow) * h) == 0 &&
                      std::memcmp(aa->data, ab->data, static_cast<size_t>(aa->bytesPerRow) * h) == 0;
    FreeBitMap(a);
    FreeBitMap(b);
    FreeAlphaChannel(aa);
    FreeAlphaChannel(ab);
    return same;
}
