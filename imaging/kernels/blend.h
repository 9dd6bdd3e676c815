// Alpha blending of a source through an 8-bit plane (the per-frame alpha
// blit of the player) and the copy of pixels where a plane is non-zero.
// Neither checks its arguments; both are thread-safe on distinct buffers.
//
// The blend per channel is t + (((s - t) * a) >> 8) with an arithmetic
// shift; a = 0 keeps the target and a = 255 stores the source unchanged.
// The plain scalar kernel defines the result; a faster SSE2 path gives the
// same bits and is chosen once at start-up. Setting the environment
// variable VL_NO_SIMD=1 (any non-empty value other than "0") keeps the
// scalar path, for debugging.
#pragma once

#include <cstdint>

struct vlAlphaBlendJob {
    const uint32_t *srcPixels;
    int32_t srcX;
    int32_t srcY;
    int32_t planeX;          // the plane's position of the area
    int32_t planeY;
    int32_t srcPixelsPerRow;
    uint32_t *dstPixels;
    int32_t dstX;
    int32_t dstY;
    int32_t dstPixelsPerRow;
    int32_t width;
    int32_t height;
    const uint8_t *planeData;  // the 8-bit plane
    int32_t planeBytesPerRow;
    int32_t pixelFormat;     // of source and target
};

// Blends the source over the target through the plane.
void BlendPixelsThroughAlpha(const vlAlphaBlendJob *job);
// Copies each source pixel whose plane byte is non-zero; leaves the others.
void BltPixelsWhereAlpha(const vlAlphaBlendJob *job);

// The scalar reference of BlendPixelsThroughAlpha (tests compare with it).
void BlendPixelsThroughAlphaScalar(const vlAlphaBlendJob *job);
// True when BlendPixelsThroughAlpha uses the SSE2 path in this run.
bool BlendUsesSimd();
