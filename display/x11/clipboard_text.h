// The clipboard's text conversions between the player's ISO-8859-1 and the
// UTF-8 of the X selection, written out by hand so that their lengths are
// known: UTF-8 takes at most two bytes per Latin-1 character, and Latin-1
// never more bytes than the UTF-8 it came from.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the UTF-8 of n Latin-1 bytes and a 0 byte into `out`, which holds
// 2 * n + 1 bytes. Returns the UTF-8 length.
size_t Latin1ToUtf8(const uint8_t *in, size_t n, uint8_t *out);

// Writes the Latin-1 of n UTF-8 bytes and a 0 byte into `out`, which holds
// n + 1 bytes. A character above U+00FF becomes "?", and so does each
// malformed piece (a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate, a value above U+10FFFF). Returns the length.
size_t Utf8ToLatin1(const uint8_t *in, size_t n, uint8_t *out);
