// The colour quantiser: a two-pass median cut that reduces a true-colour
// image to at most 256 palette colours and one index per pixel, with or
// without Floyd-Steinberg dithering, optionally keeping a transparent
// colour out of the computation in a slot of its own. Keeps no state:
// thread-safe on distinct outputs.
#pragma once

#include <cstdint>

struct vlQuantizeJob {
    const void *pixels;       // first pixel
    int32_t pixelFormat;      // 0 to 13
    int32_t bytesPerPixel;    // step from one pixel to the next
    int32_t width;
    int32_t height;
    int32_t pixelsPerRow;
    uint8_t *indices;         // out: width x height, rows without padding
    uint32_t *palette;        // out: up to 256 words 0xRRGGBB
    int32_t *colourCount;     // in: colours wanted; out: palette entries written
    int32_t transparent;      // 0xRRGGBB kept out, or -1
    int32_t reserveSlot;      // non-zero: one extra (black) slot without a transparent colour
    int32_t dither;           // non-zero: Floyd-Steinberg
    int32_t result;           // out: 1 success, 0 out of memory (nothing written)
};

void QuantizeColors(vlQuantizeJob *job);
// Fills a job from the arguments, runs QuantizeColors and returns its result.
int32_t QuantizeImage(const void *pixels, int32_t pixelFormat, int32_t bytesPerPixel,
                      int32_t width, int32_t height, int32_t pixelsPerRow, uint8_t *indices,
                      uint32_t *palette, int32_t *colourCount, int32_t transparent,
                      int32_t reserveSlot, int32_t dither);
