// The math library's commands: floating-point commands take exactly their
// listed arguments; integer commands read their operands with
// GetArgInteger and push 32-bit results as numbers.
#include <cmath>
#include <cstdlib>

#include "libs/math/commands/math_commands.h"
#include "libs/math/math_ops.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The return value is the number of results pushed, so a command can end by returning this call.
int32_t Push(vlVmState *state, double value) {
    VmPushNumber(state, value);
    return 1;
}

// The function pointer picks the computation, so a command with one operand needs no code of its
// own for reading and pushing.
int32_t Unary(vlVmState *state, double (*f)(double)) {
    CheckArgCount(state, 1, 1);
    return Push(state, f(GetArgNumber(state, 1)));
}

// The first operand goes into a local because C++ leaves the order of evaluating call arguments
// open; this way it is read before the second.
int32_t Binary(vlVmState *state, double (*f)(double, double)) {
    CheckArgCount(state, 2, 2);
    const double a = GetArgNumber(state, 1);
    return Push(state, f(a, GetArgNumber(state, 2)));
}

// A computation that may fail: pushes its result or returns its error.
int32_t BinaryChecked(vlVmState *state, vlErrorCode (*f)(double, double, double *)) {
    CheckArgCount(state, 2, 2);
    const double a = GetArgNumber(state, 1);
    const double b = GetArgNumber(state, 2);
    double out = 0;
    const vlErrorCode e = f(a, b, &out);
    // On an error nothing is pushed and the code itself becomes the command's return value.
    return e != 0 ? e : Push(state, out);
}

// Takes the value first, then the lower and the upper bound, the order in which Wrap and Limit
// expect them.
int32_t Ternary(vlVmState *state, double (*f)(double, double, double)) {
    CheckArgCount(state, 3, 3);
    const double x = GetArgNumber(state, 1), low = GetArgNumber(state, 2), high = GetArgNumber(state, 3);
    return Push(state, f(x, low, high));
}

// Converting from uint32_t keeps a pattern with the top bit set positive: 0xFFFFFFFF is pushed as
// 4294967295, not as -1. A double holds every 32-bit value exactly.
int32_t PushUnsigned(vlVmState *state, uint32_t value) { return Push(state, static_cast<double>(value)); }

// Two integers in, a 32-bit pattern out.
int32_t UnsignedBinary(vlVmState *state, uint32_t (*f)(int32_t, int32_t)) {
    CheckArgCount(state, 2, 2);
    const int32_t a = GetArgInteger(state, 1);
    return PushUnsigned(state, f(a, GetArgInteger(state, 2)));
}

// Min and Max: two or more numbers; the first wins a tie.
int32_t Extreme(vlVmState *state, bool smallest) {
    CheckArgCount(state, 2, 0);
    const int32_t n = VmGetTop(state);
    double best = GetArgNumber(state, 1);
    for (int32_t i = 2; i <= n; i++) {
        const double v = GetArgNumber(state, i);
        // Strict comparisons keep the earlier value on a tie. They are also false for NaN, so a
        // NaN in a later place is skipped, while one in the first place stays as the result.
        if (smallest ? v < best : v > best) best = v;
    }
    return Push(state, best);
}

// Both directions read their arguments alike, and a missing width means all 32 bits.
int32_t Rotate(vlVmState *state, bool left) {
    CheckArgCount(state, 2, 3);
    const int32_t v = GetArgInteger(state, 1);
    const int32_t n = GetArgInteger(state, 2);
    // This is a width code, not a number of bits: 7 rotates the lowest 8 bits, while 8 is no known
    // code and ends in ERR_WRONGUSAGE.
    const int32_t width = GetArgIntegerOpt(state, 3, VL_WIDTH_LONG);
    uint32_t out = 0;
    const vlErrorCode e = left ? MathRol(v, n, width, &out) : MathRor(v, n, width, &out);
    return e != 0 ? e : PushUnsigned(state, out);
}

int32_t BitCommand(vlVmState *state, vlErrorCode (*f)(int32_t, double, uint32_t *)) {
    CheckArgCount(state, 2, 2);
    const int32_t v = GetArgInteger(state, 1);
    // Truncated but still a double, so that the range check sees the full value: 3.9 names bit 3,
    // -0.5 names bit 0, and 32.5 becomes 32 and is refused.
    const double bit = std::trunc(GetArgNumber(state, 2));
    uint32_t out = 0;
    const vlErrorCode e = f(v, bit, &out);
    return e != 0 ? e : PushUnsigned(state, out);
}

}  // namespace

// The parameter type of Unary selects the double version among the overloads that <cmath>
// declares.
int32_t CmdAbs(vlVmState *state) { return Unary(state, std::fabs); }
// Angles are in radians here and in the other trigonometric commands; Rad and Deg convert.
int32_t CmdSin(vlVmState *state) { return Unary(state, std::sin); }
int32_t CmdCos(vlVmState *state) { return Unary(state, std::cos); }
int32_t CmdTan(vlVmState *state) { return Unary(state, std::tan); }
int32_t CmdASin(vlVmState *state) { return Unary(state, std::asin); }
int32_t CmdACos(vlVmState *state) { return Unary(state, std::acos); }
int32_t CmdATan(vlVmState *state) { return Unary(state, std::atan); }
// Operands keep the order of std::atan2, y before x: 1 and 0 give half of pi.
int32_t CmdATan2(vlVmState *state) { return Binary(state, std::atan2); }
int32_t CmdCeil(vlVmState *state) { return Unary(state, std::ceil); }
int32_t CmdFloor(vlVmState *state) { return Unary(state, std::floor); }
int32_t CmdMod(vlVmState *state) { return BinaryChecked(state, MathMod); }

// Pushes two results, the mantissa and then the exponent: 8 gives 0.5 and 4, since 0.5 * 2^4 is 8.
// Zero gives 0 and 0.
int32_t CmdFrExp(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    int exponent = 0;
    const double mantissa = std::frexp(GetArgNumber(state, 1), &exponent);
    VmPushNumber(state, mantissa);
    VmPushNumber(state, exponent);
    return 2;
}

// Undoes FrExp: 0.5 and 4 give 8. The exponent is read as an integer, the mantissa as a double.
int32_t CmdLdExp(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const double m = GetArgNumber(state, 1);
    return Push(state, std::ldexp(m, GetArgInteger(state, 2)));
}

// Unary has no error path, so the root of a negative number is pushed as NaN.
int32_t CmdSqrt(vlVmState *state) { return Unary(state, std::sqrt); }
int32_t CmdMin(vlVmState *state) { return Extreme(state, true); }
int32_t CmdMax(vlVmState *state) { return Extreme(state, false); }
// The value comes first and the base second: 8 and 2 give about 3.
int32_t CmdLog(vlVmState *state) { return Binary(state, MathLogBase); }
int32_t CmdLd(vlVmState *state) { return Unary(state, MathLd); }
int32_t CmdLn(vlVmState *state) { return Unary(state, std::log); }
int32_t CmdExp(vlVmState *state) { return Unary(state, std::exp); }
int32_t CmdDeg(vlVmState *state) { return Unary(state, MathDeg); }
int32_t CmdPow(vlVmState *state) { return Binary(state, std::pow); }
int32_t CmdRad(vlVmState *state) { return Unary(state, MathRad); }

// Scales one draw from the drand48 sequence, which lies in [0, 1), so that an argument of 6 gives
// a whole number from 0 to 5.
int32_t CmdRnd(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const double n = GetArgNumber(state, 1);
    double out = 0;
    const vlErrorCode e = MathRnd(n, drand48(), &out);
    return e != 0 ? e : Push(state, out);
}

// Pushes the raw draw. It shares its sequence with Rnd, so a call of either command moves the
// other one on.
int32_t CmdRndF(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    return Push(state, drand48());
}

// A lambda turns into the plain function pointer that Binary takes only while it captures nothing.
int32_t CmdAdd(vlVmState *state) { return Binary(state, [](double a, double b) { return a + b; }); }
int32_t CmdSub(vlVmState *state) { return Binary(state, [](double a, double b) { return a - b; }); }
// Uses the checked path so that a zero divisor is reported as an error instead of giving infinity
// or NaN.
int32_t CmdDiv(vlVmState *state) { return BinaryChecked(state, MathDiv); }
int32_t CmdMul(vlVmState *state) { return Binary(state, [](double a, double b) { return a * b; }); }
int32_t CmdRound(vlVmState *state) { return Unary(state, MathRound); }
int32_t CmdInt(vlVmState *state) { return Unary(state, MathInt); }
int32_t CmdFrac(vlVmState *state) { return Unary(state, MathFrac); }

// Fills with zeros whatever the sign: -1 shifted by 28 gives 15. Sar is the shift that keeps the
// sign.
int32_t CmdShr(vlVmState *state) { return UnsignedBinary(state, MathShr); }

// The result counts as unsigned, so 1 shifted by 31 is pushed as 2147483648.
int32_t CmdShl(vlVmState *state) { return UnsignedBinary(state, MathShl); }

// The value comes first and the degree second: 8 and 3 give about 2.
int32_t CmdRt(vlVmState *state) { return BinaryChecked(state, MathRoot); }

int32_t CmdWrap(vlVmState *state) { return Ternary(state, MathWrap); }

int32_t CmdLimit(vlVmState *state) { return Ternary(state, MathLimit); }

int32_t CmdBitSet(vlVmState *state) { return BitCommand(state, MathBitSet); }
int32_t CmdBitClear(vlVmState *state) { return BitCommand(state, MathBitClear); }

// Follows the bit number rules of BitCommand but stands apart because MathBitTest writes an
// int32_t; the result is 0 or 1.
int32_t CmdBitTest(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t v = GetArgInteger(state, 1);
    int32_t out = 0;
    const vlErrorCode e = MathBitTest(v, std::trunc(GetArgNumber(state, 2)), &out);
    return e != 0 ? e : Push(state, out);
}

int32_t CmdBitXor(vlVmState *state) { return UnsignedBinary(state, MathBitXor); }

// The complement of 0 is pushed as 4294967295, not as -1.
int32_t CmdBitComplement(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return PushUnsigned(state, MathBitComplement(GetArgInteger(state, 1)));
}

int32_t CmdSgn(vlVmState *state) { return Unary(state, MathSgn); }

// The result is signed and so bypasses UnsignedBinary: -8 shifted by 1 gives -4 rather than
// 4294967292.
int32_t CmdSar(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t v = GetArgInteger(state, 1);
    return Push(state, MathSar(v, GetArgInteger(state, 2)));
}

int32_t CmdRor(vlVmState *state) { return Rotate(state, false); }
int32_t CmdRol(vlVmState *state) { return Rotate(state, true); }

// The second argument is a flag where a nonzero value means signed, the third a width code without
// a default: 200, 1 and 7 give -56.
int32_t CmdCast(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    const int32_t v = GetArgInteger(state, 1);
    const int32_t isSigned = GetArgInteger(state, 2);
    const int32_t width = GetArgInteger(state, 3);
    double out = 0;
    const vlErrorCode e = MathCast(v, isSigned, width, &out);
    return e != 0 ? e : Push(state, out);
}

// std::hypot avoids overflow in the intermediate squares; 3 and 4 give 5.
int32_t CmdHypot(vlVmState *state) { return Binary(state, std::hypot); }
