// A double truncated toward zero into the 32-bit range: NaN gives 0 and
// values beyond the range its nearest end. Shared by the gradient and
// transform kernels.
#pragma once

#include <climits>
#include <cstdint>

inline int32_t TruncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
