// How numbers become 32-bit words in the integer commands: truncation toward
// zero; a negative value becomes a signed 32-bit integer, a value of 0 or
// more goes through a 64-bit integer and keeps its low 32 bits, so that
// 2147483648 .. 4294967295 arrive as their unsigned bit patterns. Values
// outside those ranges (and NaN) take the x86 conversions' "integer
// indefinite" results instead of undefined behaviour: INT32_MIN below
// -2147483648, 0 at or above 2^63 and for NaN.
#pragma once

#include <cstdint>

inline int32_t vlToInt32Truncated(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

inline uint32_t vlToUint32Bits(double x) {
    if (x < 0) return static_cast<uint32_t>(vlToInt32Truncated(x));
    if (x < 9223372036854775808.0)
        return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
    return 0;  // 2^63 and above, infinity and NaN
}

// The same word read as a signed integer.
inline int32_t vlToInt32Bits(double x) { return static_cast<int32_t>(vlToUint32Bits(x)); }

// Truncation toward zero to a 64-bit integer, saturating outside its range
// (NaN gives 0).
inline int64_t vlToInt64Truncated(double x) {
    if (x != x) return 0;
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(x);
}
