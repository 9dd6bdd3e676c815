// The convolution and oil-paint kernels behind the filter operations: a
// separable Gaussian blur and square matrices (edge, emboss, sharpen) over
// an edge-extended copy of the image, on 32-bit pixels and on an alpha
// channel, and the most-frequent-luminance oil paint.
//
// ConvolvePixels is the fast form of ConvolvePixelsReference and gives the
// same bits: the same double products summed in the same order, four and
// eight pixels at a time with AVX2 and in bands of rows on helper threads
// for large pictures (VL_NO_SIMD=1 keeps the scalar rule; VL_SCALE_THREADS
// limits the threads). Neither checks its arguments.
#pragma once

#include <cstdint>

struct vlConvolveJob {
    uint32_t *pixels;        // NULL when only the alpha channel is filtered
    int32_t width;
    int32_t height;
    int32_t pixelsPerRow;
    int32_t pixelFormat;
    int32_t bytesPerPixel;   // 0 without a bitmap; pixels are filtered only at 4
    uint8_t *alphaData;      // NULL: no alpha channel
    int32_t alphaBytesPerRow;
    double radius;
    double sigma;
    int32_t letter;          // 'b' blur, 'e' emboss, 'g' edge, 's' sharpen
};

struct vlOilPaintJob {
    uint32_t *pixels;
    int32_t width;
    int32_t height;
    int32_t pixelsPerRow;
    int32_t pixelFormat;
    double radius;
};

// Odd kernel widths (taps) from a radius, or from sigma when the radius is
// not positive: 2 ceil(radius) + 1, else the width at which the Gaussian's
// edge weight falls below 1/255. Computed in 64 bits and never above
// `limit` (which also bounds the search); the callers pass 2 x max(width,
// height) + 1, beyond which taps only read repeated edge pixels.
int64_t KernelWidth1D(double radius, double sigma, int64_t limit);
int64_t KernelWidth2D(double radius, double sigma, int64_t limit);

// The k x k matrix of letter 'e', 'g' or 's' (rows v, columns u, each
// -k/2 .. k/2), divided by its sum unless that is within 1e-10 of 0; a new
// block (AllocMemory) or NULL when the width is even, wider than width or
// higher than height, or memory runs out. Sets *k.
double *MakeConvolveMatrix(int32_t letter, double radius, double sigma, int32_t width,
                           int32_t height, int64_t *k);

void ConvolvePixels(const vlConvolveJob *job);
void ConvolvePixelsReference(const vlConvolveJob *job);
// True when ConvolvePixels takes the AVX2 path in this run.
bool ConvolveUsesSimd();

void OilPaintPixels(const vlOilPaintJob *job);
