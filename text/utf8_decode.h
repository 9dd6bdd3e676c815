// The characters of a text in one of the two text encodings: ISO-8859-1
// (one byte, one character) or UTF-8, which falls back to ISO-8859-1 for
// the whole text when it is not well formed. Any thread.
#pragma once

#include <cstdint>

constexpr int32_t VL_CODEPOINT_BUFFER = 256;

// Decodes UTF-8 (encoding 1; other encodings fail at once): a byte below
// 0x80 is a character; lead bytes 110xxxxx, 1110xxxx, 11110xxx and
// 111110xx take 1 to 4 continuation bytes 10xxxxxx. Up to 256 characters
// go into `buffer`, more into an allocated block (*allocated 1; release
// with FreeMemory). 0 with *codes and *count, or -1 for a text that is not
// UTF-8 (or when memory runs out).
int32_t DecodeUtf8(const char *bytes, int32_t length, int32_t encoding, uint32_t *buffer, uint32_t **codes,
                   int32_t *count, int32_t *allocated);

// The characters of a text as measuring and drawing read them.
struct vlCodePoints {
    uint32_t local[VL_CODEPOINT_BUFFER];
    uint32_t *codes;
    int32_t count;
    int32_t allocated;
};
// UTF-8 with encoding 1 when it decodes, else one character a byte: 0, or
// -1 when memory runs out.
int32_t DecodeText(const char *bytes, int32_t length, int32_t encoding, vlCodePoints *out);
void FreeCodePoints(vlCodePoints *points);
