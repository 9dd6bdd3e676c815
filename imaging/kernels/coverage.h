// Coverage plotting: an 8-bit plane drawn through a pen, and the kernel
// that draws one colour (or a texture) through an 8-bit or 16-bit coverage
// plane into a target bitmap and its alpha channel (the core of the alpha
// channel blit of the blit core).
//
// Contract: neither clips. PlotCoveragePlane's plots obey the pen's
// contract (pen.h); BlendColorThroughCoverage's area must lie inside the
// coverage plane, the target, the target alpha plane and the texture, as
// the caller has clipped it. A checked build aborts on an area with a
// negative position or beyond a row.
#pragma once

#include <cstdint>

#include "imaging/kernels/pen.h"
#include "imaging/kernels/pixel_utils.h"

// Plots the width x height bytes of an 8-bit plane whose top-left byte
// lies at target (x, y). Zero bytes are skipped. With `solid` every
// non-zero byte plots at the pen's current level; otherwise the byte is the
// level, scaled by the base level when that is not 255.
void PlotCoveragePlane(const uint8_t *plane, int32_t x, int32_t y, vlPen *pen, int32_t width,
                       int32_t height, int32_t planeBytesPerRow, int32_t solid);

// One pixel blended by a coverage w (1..254) of BlendColorThroughCoverage:
// t + ((w * (p - t)) >> 8) per channel of the target's colour t and the
// paint colour p (0xRRGGBB), converted back to the pixel format.
inline uint32_t BlendCoveragePixel(int32_t format, uint32_t targetPixel, uint32_t paintColour, int32_t w) {
    const uint32_t t = PixelToColor32(format, targetPixel);
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t tc = int32_t((t >> shift) & 0xFF), pc = int32_t((paintColour >> shift) & 0xFF);
        out |= (uint32_t(tc + ((w * (pc - tc)) >> 8)) & 0xFF) << shift;
    }
    return ColorToPixel32(format, out);
}

// Coverage modes of BlendColorThroughCoverage.
enum : int32_t {
    VL_COVER_SOLID = 0,     // non-zero coverage: store the paint
    VL_COVER_BLEND = 1,     // 8-bit coverage 0..255: blend by it
    VL_COVER_ALPHA = 2,     // 8-bit coverage blended, target alpha updated with the level
    VL_COVER_WIDE = 3,      // 16-bit coverage, target alpha updated, colour only
    VL_COVER_BLEND64 = 4    // 8-bit coverage 0..64 (times 4)
};

// Parameter record of BlendColorThroughCoverage (filled by the blit core).
struct vlCoverageJob {
    int32_t srcX;                 // area in the coverage plane (and in the texture)
    int32_t srcY;
    uint32_t *dstPixels;          // locked target
    int32_t dstX;                 // area in the target (and in the target alpha)
    int32_t dstY;
    int32_t dstPixelsPerRow;
    int32_t width;
    int32_t height;
    const uint8_t *coverage;      // 8-bit plane (modes 0, 1, 2, 4)
    uint8_t *dstAlpha;            // target alpha channel (modes 2 and 3)
    int32_t coverageBytesPerRow;
    int32_t dstAlphaBytesPerRow;
    int32_t pixelFormat;          // 10 to 13; other values count as 10
    uint32_t colourPixel;         // the colour in the target's format
    int32_t mode;
    int32_t level;                // 0..255, modes 2 and 3
    const uint16_t *wideCoverage; // mode 3
    int32_t wideCoverageRowLength;  // in values
    const uint32_t *texture;      // NULL: the single colour
    int32_t texturePixelsPerRow;
};

// Draws one coverage job. A blend with weight w turns each channel t into
// t + ((w * (p - t)) >> 8), p the paint's channel.
void BlendColorThroughCoverage(const vlCoverageJob *job);

// The plain per-pixel version that defines the results (tests compare the
// faster path with it).
void BlendColorThroughCoverageScalar(const vlCoverageJob *job);

// The kernels behind mode 1 (the other modes always run the scalar one).
enum : int32_t {
    VL_COVERAGE_SCALAR = 0,
    VL_COVERAGE_SSE2 = 1,
    VL_COVERAGE_AVX2 = 2   // chosen when the processor has it
};

// The path BlendColorThroughCoverage takes in this run, chosen once: the
// fastest this machine runs, or the scalar one when the environment
// variable VL_NO_SIMD is set (non-empty, not "0").
int32_t CoveragePath();
// True when that path is not the scalar one.
bool CoverageUsesSimd();
// True when this build and this machine can run the path.
bool CoveragePathAvailable(int32_t path);
// Draws the job through the given path (tests and benchmarks compare them);
// false, drawing nothing, when the path is not available.
bool BlendColorThroughCoverageWith(int32_t path, const vlCoverageJob *job);
