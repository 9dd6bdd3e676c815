// Effect kernels shared by the image filters and the transition effects:
// pixelation in blocks, the dissolve threshold, the roll strip, the water
// ripple and the swirl, with the integer square root they use. Each takes
// its own record that the caller fills after locking; none locks or checks
// its arguments. They work on 32-bit pixels (formats 10 to 13), one-bit
// masks (most significant bit leftmost) and 8-bit alpha planes.
//
// WaterRippleStep and SwirlStep are the fast forms of their ...Reference
// twins and give the same bits: the same double arithmetic, in bands of
// rows on helper threads for large pictures, and for the swirl's table
// angles eight pixels at a time with AVX2 (VL_NO_SIMD=1 keeps the scalar
// rule). Thread-safe on distinct records and planes.
#pragma once

#include <cstdint>

// floor(sqrt(v)) for v >= 0, -1 for a negative v.
int32_t IntegerSqrt(int32_t v);

struct vlPixelateJob {
    const uint32_t *srcPixels;
    uint32_t *dstPixels;
    const uint8_t *srcMask;
    uint8_t *dstMask;
    const uint8_t *srcAlpha;
    uint8_t *dstAlpha;
    int32_t srcPixelsPerRow;
    int32_t dstPixelsPerRow;
    int32_t srcMaskBytesPerRow;
    int32_t dstMaskBytesPerRow;
    int32_t srcAlphaBytesPerRow;
    int32_t dstAlphaBytesPerRow;
    int32_t width;
    int32_t height;
    int32_t blockSize;
};

// Fills blocks of block size x block size (narrower at the right and
// bottom) from each block's top-left source pixel; an invisible top-left
// pixel (mask bit 0, or alpha 0 without a mask) makes the block invisible.
void PixelatePixels(const vlPixelateJob *job);

struct vlDissolveJob {
    const uint8_t *srcPlane;  // mask or alpha; may be NULL in mask mode
    uint8_t *dstPlane;
    int32_t width;
    int32_t height;
    int32_t srcBytesPerRow;
    int32_t dstBytesPerRow;
    const uint8_t *noise;     // width x height bytes, rows without padding
    int32_t alpha;            // non-zero: 8-bit planes; 0: one-bit masks
    int32_t invert;
};

// A pixel is shown when (noise < level) differs from the invert flag.
// Masks are made 16 pixels at a time (SSE2) with the bits of the reference.
void MakeDissolveMask(const vlDissolveJob *job, int32_t level);
void MakeDissolveMaskReference(const vlDissolveJob *job, int32_t level);

struct vlRollJob {
    const uint32_t *srcPixels;
    uint32_t *dstPixels;
    const uint8_t *srcMask;
    uint8_t *dstMask;
    const uint8_t *srcAlpha;
    uint8_t *dstAlpha;
    const double *curve;
    int32_t srcPixelsPerRow;
    int32_t dstPixelsPerRow;
    int32_t width;
    int32_t height;
    int32_t srcMaskBytesPerRow;
    int32_t dstMaskBytesPerRow;
    int32_t srcAlphaBytesPerRow;
    int32_t dstAlphaBytesPerRow;
    int32_t direction;  // 0 rows, non-zero columns
    int32_t count;
    int32_t position;
    int32_t bytesPerPixel;
    int32_t linesCopied;   // results
    int32_t firstLine;     // -100000 when none
    int32_t resultPosition;
};

// Copies a block through the source mask or alpha; 1 when rows > 0, else 0.
int32_t CopyMaskedRect(const vlRollJob *job, int32_t sx, int32_t sy, int32_t columns, int32_t rows,
                       int32_t tx, int32_t ty);
void RenderRollStrip(vlRollJob *job);

// Number of entries of the sine and cosine tables.
constexpr int32_t kEffectTableSize = 6300;

struct vlWaterJob {
    const uint32_t *srcPixels;  // NULL: a private copy of the target
    const uint32_t *blendPixels;
    uint32_t *dstPixels;
    int32_t srcPixelsPerRow;
    int32_t blendPixelsPerRow;
    int32_t dstPixelsPerRow;
    int32_t *distances;         // width x height
    double *sine;               // kEffectTableSize entries
    double wavelength;
    double amplitude;
    double amplitudePerFrame;
    int32_t halfFrames;
    int32_t width;
    int32_t height;
    int32_t pixelFormat;
    int32_t fadeDirection;
    const uint8_t *srcAlpha;    // non-NULL selects the alpha mode
    int32_t srcAlphaBytesPerRow;
    uint8_t *dstAlpha;
    int32_t dstAlphaBytesPerRow;
    int32_t centreX;
    int32_t centreY;
    const int32_t *cursor;      // internal
    int32_t maxDistance;
    int32_t sampleX;            // internal: RippleDisplacePoint's result
    int32_t sampleY;
    int32_t stillPhase;
    const uint8_t *srcMask;
    int32_t srcMaskBytesPerRow;
    uint8_t *dstMask;
    int32_t dstMaskBytesPerRow;
};

void InitWaterRipple(vlWaterJob *job);
void RippleDisplacePoint(int32_t phase, int32_t x, int32_t y, vlWaterJob *job);
// Step -1 draws the still picture with the still phase; otherwise step is
// the frame index. Draws nothing when a private copy cannot be allocated.
void WaterRippleStep(vlWaterJob *job, int32_t step);
void WaterRippleStepReference(vlWaterJob *job, int32_t step);

struct vlSwirlJob {
    const uint32_t *srcPixels;  // NULL: a private copy of the target
    const uint32_t *blendPixels;
    uint32_t *dstPixels;
    int32_t srcPixelsPerRow;
    int32_t blendPixelsPerRow;
    int32_t dstPixelsPerRow;
    double *sine;
    double *cosine;
    int32_t pixelFormat;
    int32_t width;
    int32_t height;
    int32_t fadeDirection;
    const uint8_t *srcAlpha;
    int32_t srcAlphaBytesPerRow;
    uint8_t *dstAlpha;
    int32_t dstAlphaBytesPerRow;
    const uint8_t *srcMask;
    int32_t srcMaskBytesPerRow;
    uint8_t *dstMask;
    int32_t dstMaskBytesPerRow;
};

void InitSwirl(vlSwirlJob *job);
void SwirlStep(vlSwirlJob *job, int32_t step);
void SwirlStepReference(vlSwirlJob *job, int32_t step);
// True when SwirlStep takes the AVX2 path in this run.
bool SwirlUsesSimd();
