// Saturating conversions of the layer geometry: positions, sizes, insets
// and shadow growth are computed in 64 bits and stored in 32.
#pragma once

#include <cstdint>

inline int32_t Sat32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// A double cut toward zero into 32 bits, saturated (NaN gives 0).
inline int32_t SatTrunc(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
