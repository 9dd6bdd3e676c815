// Number literals as scripts and options write them: an optional "-", then
// "$" or "0x" with hexadecimal digits, "%" with binary digits, or a decimal
// number (fractions and exponents allowed).
#pragma once

#include <cstdint>

// Reads a literal at the start of `text`. *endOffset (when given) receives
// the number of characters consumed, sign included; *error receives 0, or
// ERR_SYNTAXERROR (a "$", "0x" or "%" without digits) or ERR_VALUEEXPECTED
// (no number at all), and the result is then 0. What may follow the literal
// is the caller's business.
long double ParseNumberLiteral(const char *text, int32_t *endOffset, int32_t *error);
