/*
 * Computes the math commands on plain values, without touching the machine's stack. The integer
 * functions work on unsigned words, where shifting and wrapping are well defined, and convert to a
 * signed value only for the result. Functions that can fail check their operands first and leave
 * the out parameter unwritten on an error.
 */
#include "libs/math/math_ops.h"

#include <cmath>

namespace {

// Pi divided by 180. MathRad multiplies by it and MathDeg divides by it, so the two undo each
// other up to rounding.
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kLog10Of2 = 0.3010299956639812;

// A bit number 0..31 from the script's value, or -1.
int32_t BitNumber(double bit) {
    // The lower bound is -1 and not 0 because the cast below turns -0.9 into bit 0.
    if (!(bit > -1.0 && bit < 32.0)) return -1;  // NaN fails too
    return static_cast<int32_t>(bit);            // truncation toward zero
}

// A shift of a 32-bit value by 32 is undefined, so the full width is a case of its own; 8 gives
// 0xFF.
uint32_t Mask(int32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u); }

// Rotation left of the lowest `bits` bits by n modulo bits.
uint32_t RotateLeft(uint32_t v, int64_t n, int32_t bits) {
    const uint32_t mask = Mask(bits);
    v &= mask;
    // The remainder keeps the sign of n, so bits is added before the second one: n = -3 in 8 bits
    // gives -3, then 5, and 5 to the left equals 3 to the right.
    const int32_t k = static_cast<int32_t>(((n % bits) + bits) % bits);
    // Without this exit a full-width rotation by 0 would shift right by 32, which is undefined.
    if (k == 0) return v;
    // Bits pushed out on the left return on the right: 0x81 rotated by 1 in 8 bits gives 0x102 |
    // 0x01, which the mask cuts to 0x03.
    return ((v << k) | (v >> (bits - k))) & mask;
}

}  // namespace

int32_t WidthBits(int32_t code) {
    switch (code) {
        case VL_WIDTH_LONG: return 32;
        case VL_WIDTH_SHORT: return 16;
        case VL_WIDTH_BYTE: return 8;
        default: return 0;
    }
}

double MathLogBase(double x, double base) { return std::log10(x) / std::log10(base); }
// Change of base: log10(8) divided by log10(2) is about 3.
double MathLd(double x) { return std::log10(x) / kLog10Of2; }

vlErrorCode MathRoot(double x, double n, double *out) {
    if (n == 0) return ERR_ZERODIVISION;
    if (n < 0) return ERR_WRONGUSAGE;
    *out = std::pow(x, 1.0 / n);
    return 0;
}

// The result takes the sign of a: -7 and 3 give -1, while 7 and -3 give 1.
vlErrorCode MathMod(double a, double b, double *out) {
    if (b == 0) return ERR_ZERODIVISION;
    *out = std::fmod(a, b);
    return 0;
}

vlErrorCode MathDiv(double a, double b, double *out) {
    if (b == 0) return ERR_ZERODIVISION;
    *out = a / b;
    return 0;
}

// Keeps the sign of x: -2.75 gives -0.75.
double MathFrac(double x) { return x - std::trunc(x); }
double MathInt(double x) { return std::trunc(x); }
double MathRound(double x) { return std::nearbyint(x); }
double MathDeg(double x) { return x / kRadiansPerDegree; }
double MathRad(double x) { return x * kRadiansPerDegree; }
// NaN fails both comparisons and gives 0.
double MathSgn(double x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); }

double MathLimit(double x, double low, double high) {
    // With low above high the lower bound is tested first and wins for an x below it. NaN passes
    // through unchanged.
    if (low > x) return low;
    if (high < x) return high;
    return x;
}

double MathWrap(double x, double low, double high) {
    // The span is applied a single time: with 0 and 360, -10 gives 350 and 370 gives 10, but 800
    // gives 440. The upper bound itself becomes low.
    if (low > x) return high + (x - low);
    if (x >= high) return low + (x - high);
    return x;
}

vlErrorCode MathRnd(double n, double r, double *out) {
    // Truncating before the sign test lets -0.5 count as zero instead of an error. With n = 6 and
    // r = 0.99 the result is the integer part of 5.94, which is 5.
    const double count = std::trunc(n);
    if (count < 0) return ERR_WRONGUSAGE;
    *out = std::trunc(r * count);
    return 0;
}

vlErrorCode MathBitSet(int32_t v, double bit, uint32_t *out) {
    const int32_t b = BitNumber(bit);
    if (b < 0) return ERR_WRONGUSAGE;
    *out = static_cast<uint32_t>(v) | (1u << b);
    return 0;
}

vlErrorCode MathBitClear(int32_t v, double bit, uint32_t *out) {
    const int32_t b = BitNumber(bit);
    if (b < 0) return ERR_WRONGUSAGE;
    *out = static_cast<uint32_t>(v) & ~(1u << b);
    return 0;
}

vlErrorCode MathBitTest(int32_t v, double bit, int32_t *out) {
    const int32_t b = BitNumber(bit);
    if (b < 0) return ERR_WRONGUSAGE;
    *out = (static_cast<uint32_t>(v) >> b) & 1u;
    return 0;
}

uint32_t MathBitXor(int32_t a, int32_t b) { return static_cast<uint32_t>(a) ^ static_cast<uint32_t>(b); }
uint32_t MathBitComplement(int32_t v) { return ~static_cast<uint32_t>(v); }
// Shifts of 32 or more are undefined in C++, so only the low five bits of n count: 33 shifts by 1
// and -1 by 31.
uint32_t MathShl(int32_t v, int32_t n) { return static_cast<uint32_t>(v) << (static_cast<uint32_t>(n) & 31u); }
uint32_t MathShr(int32_t v, int32_t n) { return static_cast<uint32_t>(v) >> (static_cast<uint32_t>(n) & 31u); }

int32_t MathSar(int32_t v, int32_t n) {
    const uint32_t k = static_cast<uint32_t>(n) & 31u;
    // Arithmetic shift written without relying on the sign of >>.
    const uint32_t u = static_cast<uint32_t>(v) >> k;
    // Sets the top k bits for a negative v: -8 shifted by 1 gives u = 0x7FFFFFFC and fill =
    // 0x80000000, together 0xFFFFFFFC, which is -4.
    const uint32_t fill = (v < 0 && k > 0) ? ~(0xFFFFFFFFu >> k) : 0u;
    return static_cast<int32_t>(u | fill);
}

vlErrorCode MathRol(int32_t v, int32_t n, int32_t widthCode, uint32_t *out) {
    const int32_t bits = WidthBits(widthCode);
    if (bits == 0) return ERR_WRONGUSAGE;
    *out = RotateLeft(static_cast<uint32_t>(v), n, bits);
    return 0;
}

vlErrorCode MathRor(int32_t v, int32_t n, int32_t widthCode, uint32_t *out) {
    const int32_t bits = WidthBits(widthCode);
    if (bits == 0) return ERR_WRONGUSAGE;
    *out = RotateLeft(static_cast<uint32_t>(v), -static_cast<int64_t>(n), bits);
    // A right rotation is a left one by -n. Widening comes before the negation because -INT32_MIN
    // does not fit in 32 bits.
    return 0;
}

// Cuts v to the width and then reads the top remaining bit as a sign or as a value: 200 is 0xC8,
// which as a byte gives -56 signed and 200 unsigned.
vlErrorCode MathCast(int32_t v, int32_t isSigned, int32_t widthCode, double *out) {
    const uint32_t u = static_cast<uint32_t>(v);
    switch (widthCode) {
        case VL_WIDTH_BYTE:
            *out = isSigned ? static_cast<double>(static_cast<int8_t>(u & 0xFFu)) : static_cast<double>(u & 0xFFu);
            return 0;
        case VL_WIDTH_SHORT:
            *out = isSigned ? static_cast<double>(static_cast<int16_t>(u & 0xFFFFu))
                            : static_cast<double>(u & 0xFFFFu);
            return 0;
        case VL_WIDTH_LONG:
            *out = isSigned ? static_cast<double>(v) : static_cast<double>(u);
            return 0;
        default: return ERR_WRONGUSAGE;
    }
}
