// What the water ripple and the swirl share: the planes a displacement
// reads and writes, the private copies of the target that stand in for a
// missing source, the per-row write of the displaced samples, and the
// swirl's per-row sample positions (scalar and AVX2, same bits).
#pragma once

#include <cstdint>

// floor(sqrt(v)) for any non-negative 64-bit v (IntegerSqrt below 2^31).
int64_t IntegerSqrt64(int64_t v);

struct DisplacePlanes {
    const uint32_t *src = nullptr;
    int32_t srcPixelsPerRow = 0;
    const uint32_t *blend = nullptr;
    int32_t blendPixelsPerRow = 0;
    uint32_t *dst = nullptr;
    int32_t dstPixelsPerRow = 0;
    const uint8_t *srcAlpha = nullptr;  // non-NULL: the alpha mode
    int32_t srcAlphaBytesPerRow = 0;
    uint8_t *dstAlpha = nullptr;
    int32_t dstAlphaBytesPerRow = 0;
    const uint8_t *srcMask = nullptr;
    int32_t srcMaskBytesPerRow = 0;
    uint8_t *dstMask = nullptr;
    int32_t dstMaskBytesPerRow = 0;
    const uint8_t *alphaCopy = nullptr;  // copy of the target alpha (not the alpha mode)
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelFormat = 0;
    int32_t fadeDirection = 0;
    int32_t level = 0;
};

// The copies MakeDisplaceCopies made (NULL where none was needed).
struct DisplaceCopies {
    uint32_t *pixels = nullptr;
    uint8_t *mask = nullptr;
    uint8_t *alpha = nullptr;
};

// Copies the target's pixels when there is no source, and (outside the
// alpha mode) the target mask when there is no source mask and the target
// alpha channel, and points the planes at them. False, with nothing left
// allocated, when a copy cannot be made.
bool MakeDisplaceCopies(DisplacePlanes *planes, DisplaceCopies *copies);
void FreeDisplaceCopies(DisplaceCopies *copies);

// Writes target row y from the samples (sx[x], sy[x]).
void ApplyDisplacedRow(const DisplacePlanes &planes, int32_t y, const int32_t *sx,
                       const int32_t *sy);

// Two rows of sample positions (AllocMemory); ok() false when out of memory.
struct DisplaceRowBuffers {
    int32_t *sx = nullptr;
    int32_t *sy = nullptr;
    explicit DisplaceRowBuffers(int32_t width);
    ~DisplaceRowBuffers();
    DisplaceRowBuffers(const DisplaceRowBuffers &) = delete;
    DisplaceRowBuffers &operator=(const DisplaceRowBuffers &) = delete;
    bool ok() const { return sx != nullptr && sy != nullptr; }
};

struct SwirlGeometry {
    int32_t angle;    // degrees actually turned (step, or 720 - step)
    double rad;
    double cx, cy, r;
    double xscale, yscale;
    int32_t width, height;
    const double *sine;
    const double *cosine;
};

// Source positions of target row y, from column xBegin on.
void SwirlSamples(const SwirlGeometry &g, int32_t y, int32_t xBegin, int32_t *sx, int32_t *sy);
// The same for angles >= 0 (table sines) and r^2 below 2^50.
void SwirlSamplesAvx2(const SwirlGeometry &g, int32_t y, int32_t *sx, int32_t *sy);
