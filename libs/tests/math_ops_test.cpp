// The math computations: the edge cases of the floating-point commands,
// the 32-bit integer rules, rotations and casts, and agreement with libm.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "libs/math/int32_rules.h"
#include "libs/math/math_ops.h"

namespace {

// Halves go to the even neighbour, on the negative side too: -2.5 gives -2.
TEST(MathFloat, EdgeCases) {
    EXPECT_EQ(MathRound(2.5), 2);
    EXPECT_EQ(MathRound(3.5), 4);
    EXPECT_EQ(MathRound(-2.5), -2);
    EXPECT_EQ(MathRound(2.4), 2);
    EXPECT_EQ(MathInt(-2.7), -2);
    EXPECT_DOUBLE_EQ(MathFrac(-2.75), -0.75);
    EXPECT_DOUBLE_EQ(MathFrac(2.75), 0.75);
    EXPECT_EQ(MathWrap(11, 0, 10), 1);
    EXPECT_EQ(MathWrap(-1, 0, 10), 9);
    // The upper bound is not part of the range: 10 wraps to 0. MathLimit differs, since its upper
    // bound 3 is a possible result.
    EXPECT_EQ(MathWrap(10, 0, 10), 0);
    EXPECT_EQ(MathWrap(5, 0, 10), 5);
    EXPECT_EQ(MathLimit(5, 0, 3), 3);
    EXPECT_EQ(MathLimit(-5, 0, 3), 0);
    EXPECT_EQ(MathLimit(2, 0, 3), 2);
    // The sign is taken from the value itself; truncating first would turn -0.1 into 0.
    EXPECT_EQ(MathSgn(-0.1), -1);
    EXPECT_EQ(MathSgn(0), 0);
    EXPECT_EQ(MathSgn(7), 1);
    EXPECT_DOUBLE_EQ(MathDeg(M_PI), 180);
    EXPECT_DOUBLE_EQ(MathRad(180), M_PI);
    EXPECT_DOUBLE_EQ(MathLd(8), 3);
    EXPECT_DOUBLE_EQ(MathLogBase(1000, 10), 3);

    double out = -1;
    EXPECT_EQ(MathDiv(1, 0, &out), ERR_ZERODIVISION);
    EXPECT_EQ(MathMod(1, 0, &out), ERR_ZERODIVISION);
    EXPECT_EQ(MathRoot(8, 0, &out), ERR_ZERODIVISION);
    // A zero degree counts as a division by zero, but a negative one is wrong usage.
    EXPECT_EQ(MathRoot(8, -1, &out), ERR_WRONGUSAGE);
    EXPECT_EQ(MathRoot(27, 3, &out), 0);
    // One third has no exact double, so the root of 27 is compared within a tolerance.
    EXPECT_NEAR(out, 3, 1e-12);
    EXPECT_EQ(MathMod(-7, 3, &out), 0);
    // The remainder takes the sign of the dividend: -7 = 3 * -2 - 1.
    EXPECT_EQ(out, -1);
    EXPECT_EQ(MathRnd(-1, 0.5, &out), ERR_WRONGUSAGE);
    // A range of 0 is allowed and gives 0; only a negative range is an error.
    EXPECT_EQ(MathRnd(0, 0.99, &out), 0);
    EXPECT_EQ(out, 0);
    // MathRnd takes the random draw as an argument, so the ends of its range can be tested
    // directly. For 10.9 the fraction must be dropped before scaling: 0.999999 * 10.9 is about
    // 10.9 and would give 10, while 0.999999 * 10 gives 9.
    for (double r : {0.0, 0.5, 0.999999}) {
        EXPECT_EQ(MathRnd(1, r, &out), 0);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(MathRnd(10.9, r, &out), 0);
        EXPECT_GE(out, 0);
        EXPECT_LE(out, 9);
    }
}

// The wrappers that are libm functions stay libm's.
TEST(MathFloat, AgreesWithLibm) {
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    std::mt19937_64 rng(5111);
    std::uniform_real_distribution<double> any(-1000, 1000), unit(-1, 1), positive(1e-6, 1e6);
    for (int i = 0; i < 2000; i++) {
        const double x = any(rng), y = any(rng), p = positive(rng), q = positive(rng);
        EXPECT_EQ(MathInt(x), std::trunc(x));
        // nearbyint follows the current rounding mode, which by default takes halves to even.
        EXPECT_EQ(MathRound(x), std::nearbyint(x));
        EXPECT_EQ(MathFrac(x), x - std::trunc(x));
        double out = 0;
        ASSERT_EQ(MathMod(x, y, &out), 0);
        EXPECT_EQ(out, std::fmod(x, y));
        // Both operands come from the positive range, because a zero or negative degree would
        // return an error instead of a root.
        ASSERT_EQ(MathRoot(p, q, &out), 0);
        EXPECT_EQ(out, std::pow(p, 1.0 / q));
        EXPECT_EQ(MathLogBase(p, q), std::log10(p) / std::log10(q));
        // The absolute part of the tolerance is needed near p = 1, where the logarithm and with it
        // the relative part shrink to zero.
        EXPECT_NEAR(MathLd(p), std::log2(p), 1e-12 * std::fabs(std::log2(p)) + 1e-12);
        EXPECT_NEAR(MathDeg(x), x * 180 / M_PI, 1e-9 * std::fabs(x) + 1e-12);
        (void)unit;
    }
}

// Fractions are cut toward zero, then the low 32 bits are kept: 4294967297.5 becomes 2^32 + 1 and
// gives 1. The negative side doesn't wrap but stops at -2147483648, so -2147483649 and -1e30 give
// the same bits. NaN and positive infinity give 0.
TEST(MathInteger, ConversionRules) {
    struct Case {
        double x;
        uint32_t bits;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case &c : std::vector<Case>{{0, 0},
                                           {-1.9, 0xFFFFFFFFu},
                                           {3.9, 3},
                                           {4294967295.0, 0xFFFFFFFFu},
                                           {2147483648.0, 0x80000000u},
                                           {4294967296.0, 0},
                                           {4294967297.5, 1},
                                           {-2147483648.0, 0x80000000u},
                                           {-2147483649.0, 0x80000000u},
                                           {-1e30, 0x80000000u},
                                           {1e30, 0},
                                           {nan, 0},
                                           {inf, 0},
                                           {-inf, 0x80000000u}}) {
        EXPECT_EQ(vlToUint32Bits(c.x), c.bits) << c.x;
        // The signed form has the same bits read as two's complement: 4294967295 gives -1.
        EXPECT_EQ(vlToInt32Bits(c.x), static_cast<int32_t>(c.bits)) << c.x;
    }
    EXPECT_EQ(vlToInt32Truncated(2147483648.0), INT32_MIN);
    EXPECT_EQ(vlToInt32Truncated(-7.5), -7);
    EXPECT_EQ(vlToInt64Truncated(nan), 0);
    // The 64-bit conversion stops at the limits on both sides instead of wrapping.
    EXPECT_EQ(vlToInt64Truncated(1e300), INT64_MAX);
    EXPECT_EQ(vlToInt64Truncated(-1e300), INT64_MIN);
}

// Bit numbers and shift counts follow different rules: a bit number outside 0 to 31 is an error,
// while a shift count is reduced to its low five bits.
TEST(MathInteger, BitCommands) {
    uint32_t u = 0;
    int32_t t = 0;
    EXPECT_EQ(MathBitSet(0, 31, &u), 0);
    EXPECT_EQ(u, 2147483648u);
    EXPECT_EQ(MathBitSet(0, 32, &u), ERR_WRONGUSAGE);
    EXPECT_EQ(MathBitSet(0, -1, &u), ERR_WRONGUSAGE);
    // The bit number is truncated before the range check, so 31.9 means bit 31.
    EXPECT_EQ(MathBitSet(0, 31.9, &u), 0);
    EXPECT_EQ(MathBitClear(-1, 0, &u), 0);
    EXPECT_EQ(u, 0xFFFFFFFEu);
    EXPECT_EQ(MathBitTest(8, 3, &t), 0);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(MathBitTest(8, 2, &t), 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(MathBitTest(8, 4294967299.0, &t), ERR_WRONGUSAGE);  // not wrapped to bit 3
    EXPECT_EQ(MathBitTest(8, std::numeric_limits<double>::quiet_NaN(), &t), ERR_WRONGUSAGE);
    EXPECT_EQ(MathBitComplement(0), 4294967295u);
    EXPECT_EQ(MathBitXor(-1, 0xFF), 0xFFFFFF00u);
    EXPECT_EQ(MathSar(-8, 1), -4);
    // A count of 33 acts as 1. By the same rule 32 acts as 0 and leaves the value alone, and -1
    // acts as 31.
    EXPECT_EQ(MathSar(-8, 33), -4);
    EXPECT_EQ(MathSar(-1, 31), -1);
    EXPECT_EQ(MathSar(8, 2), 2);
    EXPECT_EQ(MathShr(-8, 1), 2147483644u);
    EXPECT_EQ(MathShl(1, 31), 0x80000000u);
    EXPECT_EQ(MathShl(1, 32), 1u);
    EXPECT_EQ(MathShl(1, -1), 0x80000000u);
}

// The value is cut to the chosen width and the count reduced by it. Thus 0x1FF turned by 0 as a
// byte gives 0xFF, and 17 on a 16-bit value turns by 1. INT32_MIN as a count can't be negated in
// 32 bits; it is a multiple of 8, so the byte 0x78 must come back unchanged.
TEST(MathInteger, RotationsAndCasts) {
    struct Case {
        bool left;
        int32_t v, n, width;
        vlErrorCode error;
        uint32_t result;
    };
    for (const Case &c : std::vector<Case>{
             {true, 1, 1, VL_WIDTH_BYTE, 0, 2},
             {true, 128, 1, VL_WIDTH_BYTE, 0, 1},
             {true, 1, 9, VL_WIDTH_BYTE, 0, 2},       // counts above the width wrap
             {true, 1, 8, VL_WIDTH_BYTE, 0, 1},
             {true, 1, -1, VL_WIDTH_BYTE, 0, 128},    // negative counts rotate the other way
             {true, 0x1FF, 0, VL_WIDTH_BYTE, 0, 0xFF},
             {false, 1, 1, VL_WIDTH_BYTE, 0, 128},
             {false, 1, 17, VL_WIDTH_SHORT, 0, 0x8000},
             {true, 0x8001, 1, VL_WIDTH_SHORT, 0, 3},
             {true, 1, 1, 9, ERR_WRONGUSAGE, 0},
             {false, 1, 1, 2, ERR_WRONGUSAGE, 0},
             {true, INT32_MIN, 1, VL_WIDTH_LONG, 0, 1},
             {false, 1, 1, VL_WIDTH_LONG, 0, 0x80000000u},
             {true, 0x12345678, 32, VL_WIDTH_LONG, 0, 0x12345678u},
             {true, 0x12345678, INT32_MIN, VL_WIDTH_BYTE, 0, 0x78},
         }) {
        // Starts at a value that no row expects, so a call that reports success without writing
        // its result is caught.
        uint32_t out = 0xDEAD;
        const vlErrorCode e = c.left ? MathRol(c.v, c.n, c.width, &out) : MathRor(c.v, c.n, c.width, &out);
        EXPECT_EQ(e, c.error) << c.v << " " << c.n << " " << c.width;
        // On an error the output has no meaning, so the row's result isn't compared.
        if (e == 0) {
            EXPECT_EQ(out, c.result) << (c.left ? "Rol " : "Ror ") << c.v << " " << c.n << " " << c.width;
        }
    }
    double d = 0;
    EXPECT_EQ(MathCast(255, 1, VL_WIDTH_BYTE, &d), 0);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(MathCast(65535, 0, VL_WIDTH_SHORT, &d), 0);
    EXPECT_EQ(d, 65535);
    EXPECT_EQ(MathCast(-1, 0, VL_WIDTH_LONG, &d), 0);
    EXPECT_EQ(d, 4294967295.0);
    // Only the low byte counts: 0x180 becomes 0x80, which is -128 when read as signed.
    EXPECT_EQ(MathCast(0x180, 1, VL_WIDTH_BYTE, &d), 0);
    EXPECT_EQ(d, -128);
    EXPECT_EQ(MathCast(1, 1, 3, &d), ERR_WRONGUSAGE);
}

}  // namespace
