// Runs one convolution job through the fast walk and through the scalar
// rule on two identical random pictures (with alpha channels) and tells
// whether both give the same bits. Shared by the filter tests and fuzzer.
#pragma once

#include <cstring>

#include "imaging/ops/convolve.h"
#include "imaging/tests/support/op_images.h"

// job: letter, radius and sigma set; the planes are filled in here.
inline bool ConvolveBothWaysAgree(vlConvolveJob job, int32_t w, int32_t h, uint32_t seed) {
    vlBitMap *a = RandomBitMap(w, h, seed), *b = RandomBitMap(w, h, seed);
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
