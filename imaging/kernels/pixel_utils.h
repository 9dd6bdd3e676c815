// Small kernels on locked pixel buffers: conversion between the colour word
// and the 32-bit and 16-bit layouts, the alpha byte of ARGB words, the mask
// of a colour key, colour replacement, flipping in place and the inversion
// of a mask or alpha plane. None allocates, none checks its arguments; all
// are thread-safe on distinct buffers.
#pragma once

#include <cstdint>

#include "imaging/pixel_format.h"

// ---- 32-bit layouts (colour word 0x00RRGGBB is format 10) --------------

// Colour 0xRRGGBB -> pixel: 11 gives 0xBBGGRR00, 12 0xRRGGBB00, 13
// 0x00BBGGRR; 10 and every other format leave the word unchanged.
inline uint32_t ColorToPixel32(int32_t format, uint32_t colour) {
    switch (format) {
    case PIXFMT_BGRA32: return __builtin_bswap32(colour);
    case PIXFMT_RGBA32: return colour << 8;
    case PIXFMT_ABGR32:
        return (colour & 0xFF00FF00u) | ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16);
    default: return colour;
    }
}

// Pixel -> colour, the reverse of ColorToPixel32 (12: pixel >> 8).
inline uint32_t PixelToColor32(int32_t format, uint32_t pixel) {
    switch (format) {
    case PIXFMT_BGRA32: return __builtin_bswap32(pixel);
    case PIXFMT_RGBA32: return pixel >> 8;
    case PIXFMT_ABGR32:
        return (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
    default: return pixel;
    }
}

// ---- 16-bit layouts (formats 0 to 7) -----------------------------------

// RGB565 value -> the layout of the format (4 is RGB565 itself; formats
// outside 0..7 return the value unchanged). The 5-bit formats drop the
// lowest green bit.
uint32_t Rgb565ToPixel16(int32_t format, uint32_t value);
// The reverse: a 0 is appended to the green of the 5-bit formats.
uint32_t Pixel16ToRgb565(int32_t format, uint32_t value);

// ---- Plane utilities ---------------------------------------------------

// Plane byte (x, y) = alpha (top byte) of ARGB word (x, y).
void ExtractAlphaFromARGB(const uint32_t *argb, int32_t width, int32_t height,
                          int32_t argbPixelsPerRow, uint8_t *plane, int32_t planeBytesPerRow);

// Mask bit (x, y) is cleared where (pixel & compareMask) == keyPixel and set
// elsewhere (bits beyond the width are left alone). compareMask is 0xFFFFFF
// for formats 10 and 13, 0xFFFFFF00 for the others.
void MaskFromColorKey(const uint32_t *pixels, uint8_t *maskData, int32_t width, int32_t height,
                      int32_t maskBytesPerRow, uint32_t keyPixel, int32_t pixelsPerRow,
                      uint32_t compareMask);

// compareMask for the key and replacement of pixels in a 32-bit format.
inline uint32_t ColorCompareMask(int32_t format) {
    return (format == PIXFMT_ARGB32 || format == PIXFMT_ABGR32) ? 0xFFFFFFu : 0xFFFFFF00u;
}

// pairs: {old, new} pixel values, ended by an `old` of 0xFFFFFFFF (-1). For
// every pixel v the pairs are tried in order; where old == (v & compareMask)
// v becomes new, and later pairs compare with the new v.
void ReplaceColorsInPixels(int32_t width, int32_t height, const uint32_t *pairs,
                           uint32_t *pixels, int32_t pixelsPerRow, uint32_t compareMask);

// Flip request, filled by FlipBitMap and the sprite library.
struct vlFlipJob {
    uint32_t *pixels;
    int32_t width;
    int32_t height;
    int32_t pixelsPerRow;
    uint8_t *maskData;       // NULL: no mask
    int32_t maskBytesPerRow;
    uint8_t *alphaData;      // NULL: no alpha channel
    int32_t alphaBytesPerRow;
    int32_t horizontal;      // non-zero: mirror left-right; 0: upside down
    int32_t bytesPerPixel;   // pixels are flipped only when 4
    uint8_t *scratchRow;     // at least maskBytesPerRow bytes (horizontal flip with a mask)
};

// Flips pixels, mask bits and alpha bytes in place. A horizontal mask flip
// keeps the bits beyond the width.
void FlipPixels(const vlFlipJob *job);

// Every byte of rows x bytesPerRow bytes becomes its complement.
void InvertPlaneBytes(uint8_t *data, int32_t rows, int32_t bytesPerRow);
