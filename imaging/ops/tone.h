// Colour and tone operations: each recolours the pixels of a bitmap in
// place, pixel by pixel (the histogram stretch looks at the whole rectangle
// first), and leaves mask and alpha channel alone (MixBitMaps may blend
// through the source's alpha channel). Luminance is 0.299 R + 0.587 G +
// 0.114 B. Each operation locks the bitmap (ERR_LOCKBMAP when that fails),
// runs its kernel at 4 bytes per pixel and returns 0. Operations that take
// a lock argument use a lock the caller already holds on the same bitmap
// instead of locking themselves (NULL: lock here).
#pragma once

#include <cstdint>

#include "imaging/bitmap.h"

// ---- Kernel records ----------------------------------------------------

struct vlStretchJob {
    uint32_t *pixels;
    int32_t width;
    int32_t height;
    int32_t pixelsPerRow;
    int32_t blackCount;
    int32_t whiteCount;
    int32_t pixelFormat;
    int32_t bytesPerPixel;
};

struct vlTintJob {
    uint32_t *pixels;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint32_t colour;  // 0xRRGGBB
    int32_t level;    // 0..255
    int32_t pixelsPerRow;
    int32_t pixelFormat;
};

struct vlGammaJob {
    uint32_t *pixels;
    int32_t width;
    int32_t height;
    int32_t pixelsPerRow;
    int32_t pixelFormat;
    const uint8_t *red;    // 256 entries each
    const uint8_t *green;
    const uint8_t *blue;
    int32_t channels;      // bit 1 red, 2 green, 4 blue: only these are mapped
};

struct vlModulateJob {
    uint32_t *pixels;
    int32_t width;
    int32_t height;
    int32_t pixelsPerRow;
    int32_t pixelFormat;
    int32_t brightness;  // percentages; 100 leaves the property unchanged
    int32_t saturation;
    int32_t hue;
};

struct vlMixJob {
    const uint32_t *srcPixels;  // at the source position
    uint32_t *dstPixels;        // at the target position
    const uint8_t *srcMaskRow;  // mask row of the source position, or NULL
    int32_t srcMaskX;           // bit of the source position in that row
};

// ---- Kernels (on locked pixels, 32-bit formats 10 to 13) ----------------

void GrayPixels(uint32_t *pixels, int32_t width, int32_t height, int32_t pixelFormat,
                int32_t pixelsPerRow, int32_t twoLevel);
void InvertPixels(uint32_t *pixels, int32_t width, int32_t height, int32_t pixelsPerRow);
void SolarizePixels(uint32_t *pixels, int32_t width, int32_t height, int32_t pixelsPerRow,
                    int32_t pixelFormat, int32_t threshold);
void SepiaPixels(uint32_t *pixels, int32_t width, int32_t height, int32_t pixelsPerRow,
                 int32_t pixelFormat, int32_t threshold);
// One pass of the contrast curve; sign +1 sharpens, -1 softens.
void ContrastPixels(uint32_t *pixels, int32_t width, int32_t height, int32_t pixelsPerRow,
                    int32_t pixelFormat, int32_t sign);
void StretchPixels(const vlStretchJob *job);
void TintPixels(const vlTintJob *job);
void GammaPixels(const vlGammaJob *job);
void ModulatePixels(const vlModulateJob *job);
// The scalar walk of ModulatePixels on one thread. ModulatePixels splits
// large pictures into bands of rows and takes four pixels at a time with
// AVX2 (VL_NO_SIMD=1 keeps the scalar rule); both give the same bits.
void ModulatePixelsReference(const vlModulateJob *job);
bool ModulateUsesSimd();
void MixPixels(const vlMixJob *job, int32_t width, int32_t height, int32_t level,
               int32_t pixelFormat, int32_t srcPixelsPerRow, int32_t dstPixelsPerRow,
               int32_t maskBytesPerRow);

// The per-pixel rules, exposed for the tests: a colour 0xRRGGBB in, the
// changed colour out.
uint32_t ContrastColor(uint32_t colour, int32_t sign);
uint32_t ModulateColor(uint32_t colour, int32_t brightness, int32_t saturation, int32_t hue);

// ---- Operations ----------------------------------------------------------

// Every pixel word becomes its complement (all 32 bits).
int32_t InvertBitMap(vlBitMap *bitmap, int32_t width, int32_t height, const vlBitMapLock *lock);
// (L, L, L) with L the truncated luminance; with `twoLevel` black where
// L <= 128 and white above.
int32_t GrayBitMap(vlBitMap *bitmap, int32_t width, int32_t height, int32_t twoLevel,
                   const vlBitMapLock *lock);
// Each channel c of the rectangle: c + (((t - c) x level) >> 8).
int32_t TintBitMap(vlBitMap *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint32_t colour, int32_t level);
// Sepia toning with the threshold level (clamped to 0..255), then the
// normalize stretch and one sharpening contrast step.
int32_t SepiaBitMap(vlBitMap *bitmap, int32_t width, int32_t height, int32_t level);
// Per-channel gamma; negative (and NaN) factors become 0, factor 1 leaves
// its channel, (1, 1, 1) returns without locking.
int32_t GammaBitMap(vlBitMap *bitmap, int32_t width, int32_t height, double red, double green,
                    double blue);
// Threshold clamped to 0..255; each channel above it becomes 255 - channel.
int32_t SolarizeBitMap(vlBitMap *bitmap, int32_t width, int32_t height, int32_t threshold);
// The contrast curve `count` times (count <= 0: nothing).
int32_t ContrastBitMap(vlBitMap *bitmap, int32_t width, int32_t height, int32_t sharpen,
                       int32_t count, const vlBitMapLock *lock);
// Stretches the luminance range between the levels the two counts give.
int32_t ContrastStretchBitMap(vlBitMap *bitmap, int32_t width, int32_t height, int32_t blackCount,
                              int32_t whiteCount, const vlBitMapLock *lock);
// The stretch with 2 % and 99 % of width x height as counts.
int32_t NormalizeBitMap(vlBitMap *bitmap, int32_t width, int32_t height, const vlBitMapLock *lock);
// HSL modulation by factors (1.0 unchanged); (1, 1, 1) returns at once.
int32_t ModulateBitMap(vlBitMap *bitmap, int32_t width, int32_t height, double brightness,
                       double saturation, double hue);
// Blends the source rectangle at (sx, sy) into the target at (tx, ty) with
// the source's weight `level` (0..255): through the source alpha channel
// (scaled by level / 255; alphaWidth x alphaHeight) when one is given, else
// where the source mask bit is set (or everywhere without a mask).
int32_t MixBitMaps(vlBitMap *target, const vlBitMap *src, const vlMask *srcMask, int32_t tx,
                   int32_t ty, int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t level,
                   const vlAlphaChannel *srcAlpha, int32_t alphaWidth, int32_t alphaHeight);

// Counts of NormalizeBitMap for a width x height rectangle (saturated).
void NormalizeCounts(int32_t width, int32_t height, int32_t *blackCount, int32_t *whiteCount);
