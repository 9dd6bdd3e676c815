// The math library's computations on plain numbers: the floating-point
// commands with their error cases and the 32-bit integer commands. Operands
// of the integer commands arrive as GetArgInteger gives them (int32 words;
// see int32_rules.h for doubles). Functions that can fail return 0 or an
// error code and write their result through the out parameter. Any thread.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

// Width codes of Cast, Rol and Ror (the system library's constants).
constexpr int32_t VL_WIDTH_LONG = 1;   // 32 bits (also INTEGER)
constexpr int32_t VL_WIDTH_SHORT = 6;  // 16 bits (also WORD)
constexpr int32_t VL_WIDTH_BYTE = 7;   // 8 bits

// Bits of a width code; 0 for a code that is none of the three.
int32_t WidthBits(int32_t code);

// Floating-point commands.
double MathLogBase(double x, double base);                 // Log: log10(x) / log10(base)
double MathLd(double x);                                   // Ld: base 2
vlErrorCode MathRoot(double x, double n, double *out);     // Rt: x^(1/n); n 0 ERR_ZERODIVISION, n < 0 ERR_WRONGUSAGE
vlErrorCode MathMod(double a, double b, double *out);      // Mod: fmod; b 0 ERR_ZERODIVISION
vlErrorCode MathDiv(double a, double b, double *out);      // Div; b 0 ERR_ZERODIVISION
double MathFrac(double x);                                 // fractional part with the sign of x
double MathInt(double x);                                  // truncation toward zero
double MathRound(double x);                                // nearest, halves to even
double MathDeg(double x);
double MathRad(double x);
double MathSgn(double x);                                  // -1, 0 or 1
double MathLimit(double x, double low, double high);
double MathWrap(double x, double low, double high);        // wraps once
// Rnd: the integer part of r * n for a random r in [0, 1); n is truncated;
// n below 0 ERR_WRONGUSAGE.
vlErrorCode MathRnd(double n, double r, double *out);

// Integer commands. `bit` is the bit number as the script passed it (a
// double, so that values outside 32 bits are refused rather than wrapped).
vlErrorCode MathBitSet(int32_t v, double bit, uint32_t *out);
vlErrorCode MathBitClear(int32_t v, double bit, uint32_t *out);
vlErrorCode MathBitTest(int32_t v, double bit, int32_t *out);
uint32_t MathBitXor(int32_t a, int32_t b);
uint32_t MathBitComplement(int32_t v);
uint32_t MathShl(int32_t v, int32_t n);   // logical, n mod 32
uint32_t MathShr(int32_t v, int32_t n);   // logical, n mod 32
int32_t MathSar(int32_t v, int32_t n);    // arithmetic, n mod 32
// Rotation of the lowest width bits by n taken modulo the width (a negative
// n rotates the other way); ERR_WRONGUSAGE for an unknown width code.
vlErrorCode MathRol(int32_t v, int32_t n, int32_t widthCode, uint32_t *out);
vlErrorCode MathRor(int32_t v, int32_t n, int32_t widthCode, uint32_t *out);
// Cast: v reduced to the width and read as signed or unsigned.
vlErrorCode MathCast(int32_t v, int32_t isSigned, int32_t widthCode, double *out);
