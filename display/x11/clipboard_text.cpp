/*
 * Converts text between Latin-1 and UTF-8 in one pass over counted input, so 0 bytes inside the
 * text are carried through. Both directions write into the caller's buffer, end it with a 0 byte
 * and return the length without that byte.
 */
#include "display/x11/clipboard_text.h"

size_t Latin1ToUtf8(const uint8_t *in, size_t n, uint8_t *out) {
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        const uint8_t c = in[i];
        if (c < 0x80) {
            out[o++] = c;
        } else {
            // The top two bits go into the lead byte and the low six into the second: 0xE9 becomes
            // 0xC3 0xA9.
            out[o++] = static_cast<uint8_t>(0xC0 | (c >> 6));
            out[o++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        }
    }
    out[o] = 0;
    return o;
}

size_t Utf8ToLatin1(const uint8_t *in, size_t n, uint8_t *out) {
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        const uint8_t c = in[i];
        if (c < 0x80) {
            out[o++] = c;
            i++;
            continue;
        }
        // The sequence's length and the range of its second byte, which
        // excludes overlong forms, surrogates and values above U+10FFFF.
        size_t length = 0;
        uint8_t low = 0x80, high = 0xBF;
        uint32_t value = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            value = c & 0x0F;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            value = c & 0x07;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        }
        i++;
        if (length == 0) {
            out[o++] = '?';
            continue;
        }
        // The longest valid beginning of the sequence is one malformed piece
        // when it is cut short.
        size_t taken = 1;
        while (taken < length && i < n) {
            const uint8_t next = in[i];
            // The offending byte is not consumed, so the outer loop reads it afresh: E2 82 41
            // gives "?A".
            if (next < low || next > high) break;
            value = (value << 6) | (next & 0x3F);
            // Only the second byte has a narrowed range; later ones may be anything from 0x80 to
            // 0xBF.
            low = 0x80;
            high = 0xBF;
            taken++;
            i++;
        }
        out[o++] = taken == length && value <= 0xFF ? static_cast<uint8_t>(value) : '?';
    }
    out[o] = 0;
    return o;
}
