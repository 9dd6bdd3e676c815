// The JPEG decoder's per-block and per-pixel work: the inverse DCT of one
// block and the YCbCr to blue, green, red, alpha conversion of a run of
// pixels. Each has a scalar reference and, on x86-64 with AVX2, a vector
// version that gives the same bytes; the vector versions are chosen once
// and follow the fast-path switch of the conversion engine.
#pragma once

#include <cstdint>

namespace tib {

// coefficients: 64 dequantised values column by column (coefficient of
// row r, column u at u * 8 + r), each within [-8192, 8191]; writes 8 rows
// of 8 samples, stride bytes apart.
void InverseDctScalar(const int32_t* coefficients, uint8_t* out, uint32_t stride);
void InverseDct(const int32_t* coefficients, uint8_t* out, uint32_t stride);

// count pixels from luma, blue-difference and red-difference samples into
// blue, green, red, 255 quadruples.
void YccToBgraScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t count);
void YccToBgra(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t count);

// The same with chroma samples at half the horizontal resolution: sample i
// of cb and cr serves pixels 2i and 2i + 1.
void YccToBgraHalfScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t count);
void YccToBgraHalf(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t count);

}  // namespace tib
