// One convolution pass over rows of a picture: the record both row walks
// read, the scalar rule and its AVX2 twin (same bits).
#pragma once

#include <cstdint>

// An edge-extended copy: rows x stride elements of `elem` bytes (4: colour
// words 0x00RRGGBB, 1: alpha bytes).
struct ConvolveCopy {
    uint8_t *data = nullptr;
    int64_t stride = 0;
    int64_t rows = 0;
    int32_t elem = 4;
};

// out(x, y) = sum over v < kv, u < ku of m[v * ku + u] x channel of
// copy(x + u + ox, y + v + oy), per channel, clamped and truncated; written
// as a pixel in pixelFormat (3 channels) or as an alpha byte (1 channel).
struct ConvolvePass {
    const ConvolveCopy *copy;
    const double *m;
    int64_t kv;
    int64_t ku;
    int64_t ox;
    int64_t oy;
    int32_t width;
    int32_t channels;
    uint32_t *pixels;
    int32_t pixelsPerRow;
    int32_t pixelFormat;
    uint8_t *alpha;
    int32_t alphaBytesPerRow;
};

void ConvolveRowsScalar(const ConvolvePass &pass, int32_t rowBegin, int32_t rowEnd);

// The single-precision walk: sums in float, eight pixels at a time, and
// proves each result with an error bound. A sum whose distance to the
// nearest whole number exceeds the bound truncates like the double sum of
// the scalar walk; the others are summed again exactly as that walk sums
// them. Integer matrices whose sums stay below 2^24 are exact in float and
// need no proof. The plan holds the float matrix and the bound.
struct ConvolveFloatPlan {
    float m[4096];
    double bound = 0;
    bool exact = false;
    bool symmetric = false;  // a one-row or one-column pass with mirrored taps
    // The scalar walk's result for a window whose values all equal c.
    uint8_t flat[256];
};
// False when the pass is too large for the plan or its bound too loose to
// be worth it.
bool PlanFloatPass(const ConvolvePass &pass, ConvolveFloatPlan *plan);
bool ConvolveRowsFloatAvx2(const ConvolvePass &pass, const ConvolveFloatPlan &plan,
                           int32_t rowBegin, int32_t rowEnd);
// False (nothing written) when its row buffers cannot be allocated.
bool ConvolveRowsAvx2(const ConvolvePass &pass, int32_t rowBegin, int32_t rowEnd);
