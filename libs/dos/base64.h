// Base64 (RFC 4648: "A"-"Z", "a"-"z", "0"-"9", "+", "/", padding "=") for
// the text form of serialised functions: lines of 72 characters joined by
// line feeds. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Characters per line of the encoded text.
constexpr size_t VL_BASE64_LINE = 72;

// The number of characters Base64EncodeLines writes for `length` bytes,
// line feeds included (none after the last character).
size_t Base64LinesLength(size_t length);

// Encodes `length` bytes into `out` (Base64LinesLength(length) bytes; no
// terminator), a line feed before every 73rd character of a line.
void Base64EncodeLines(const uint8_t *data, size_t length, char *out);

// Decodes `length` characters into `out` (room for length * 3 / 4 bytes).
// Characters below "!" (blanks, line ends, tabs) are skipped; a "=" in the
// third place of a group ends the data after one byte of the group, in the
// fourth place after two, and what follows is ignored. 0 with *outLength
// set, or ERR_BADBASE64 for a character outside the alphabet, a "=" in the
// first or second place of a group, or an unfinished last group.
int32_t Base64Decode(const char *text, size_t length, uint8_t *out, size_t *outLength);
