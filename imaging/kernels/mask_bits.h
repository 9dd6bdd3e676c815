// One bit per pixel of a mask row, the leftmost pixel in the high bit of
// its byte. Shared by the scaler, the transform kernel and the pixel tools.
#pragma once

#include <cstdint>

inline bool MaskBit(const uint8_t *row, int64_t x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

inline void SetMaskBit(uint8_t *row, int64_t x, bool on) {
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
    if (on)
        row[x >> 3] |= bit;
    else
        row[x >> 3] &= static_cast<uint8_t>(~bit);
}
