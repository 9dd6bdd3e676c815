// The string library's algorithms over byte strings (zero bytes allowed):
// searching, counting, replacing and splitting, the cutting commands with
// their clamping, case conversion through the Latin-1 maps, and the number
// texts. Lengths and positions are byte counts from 0. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error_codes.h"

// A slice of a subject: `offset` bytes in, `length` bytes long.
struct vlByteSpan {
    size_t offset;
    size_t length;
};

// Position of the first occurrence of sub at or after start (case-sensitive
// when caseSensitive is not 0, else after the Latin-1 lower-case map); -1
// when there is none, when s or sub is empty, or when start is at or beyond
// the end. start must be 0 or more.
int64_t FindBytes(const char *s, size_t length, const char *sub, size_t subLength, int32_t caseSensitive,
                  int64_t start);

// Number of non-overlapping occurrences at or after start (0 in the cases
// where FindBytes gives -1).
int64_t CountBytes(const char *s, size_t length, const char *sub, size_t subLength, int32_t caseSensitive,
                   int64_t start);

// Receives output pieces; returns 0 or an error code that stops the work.
struct vlByteSink {
    void *context;
    vlErrorCode (*addBytes)(void *context, const char *bytes, size_t length);
};

// ReplaceStr: the bytes before start unchanged, then every non-overlapping
// occurrence of search replaced; an empty search or start beyond the end
// gives s unchanged. *count (when given) receives the number replaced.
vlErrorCode ReplaceBytes(const char *s, size_t length, const char *search, size_t searchLength,
                         const char *replace, size_t replaceLength, int32_t caseSensitive, int64_t start,
                         const vlByteSink *sink, int64_t *count);

// SplitStr: calls piece() for each piece between separators, in order
// (empty pieces included; the empty string is one empty piece).
vlErrorCode SplitBytes(const char *s, size_t length, char separator, void *context,
                       vlErrorCode (*piece)(void *context, const char *bytes, size_t length));

// The cutting commands as slices of s. Counts and positions arrive as the
// commands read them (32-bit integers); the callers check the negative
// cases that are errors before calling.
vlByteSpan LeftSpan(size_t length, int64_t n);                 // first min(n, length); n <= 0: none
vlByteSpan RightSpan(size_t length, int64_t n);                // last min(n, length)
vlByteSpan MidSpan(size_t length, int64_t pos, int64_t count); // a negative pos counts from 0
vlByteSpan UnleftSpan(size_t length, int64_t n);               // without the last min(n, length)
vlByteSpan UnrightSpan(size_t length, int64_t n);              // without the first min(n, length)
// UnmidStr: the two slices left around the cut [pos, pos + count), both
// inside s (a pos beyond the end cuts nothing).
void UnmidSpans(size_t length, int64_t pos, int64_t count, vlByteSpan *before, vlByteSpan *after);

// InsertStr, written to the sink: s with `insert` put in at pos (a negative
// pos counts as 0, one beyond the end as the end), over the bytes it covers
// when overwrite is set; an empty s gives insert, an empty insert s.
vlErrorCode InsertBytes(const char *s, size_t length, const char *insert, size_t insertLength, int64_t pos,
                        int32_t overwrite, const vlByteSink *sink);

// TrimStr: side 0 removes the leading bytes equal to c, any other side the
// trailing ones.
vlByteSpan TrimSpan(const char *s, size_t length, char c, int32_t side);

// Case conversion in place through the Latin-1 maps.
void UpperBytes(char *s, size_t length);
void LowerBytes(char *s, size_t length);

// Number texts. Each writes a NUL-terminated text into `out` (at least 64
// bytes) and returns its length.
int32_t FormatStrStr(double x, int32_t decimals, char *out);  // "%.14g", cut after the point, exponent kept
int32_t FormatHexStr(uint32_t n, char *out);                   // "$FF"
int32_t FormatBinStr(uint32_t n, int32_t type, char *out);     // 1: 32 digits, 6: 16, 7: 8, else ""
// PadNum(n, digits): n >= 0 and digits >= 1 are the caller's checks.
// PadNum, written to the sink: n's decimal text with "0" bytes in front
// until it has `digits` bytes (a longer text stays whole).
vlErrorCode FormatPadNum(int32_t n, int32_t digits, const vlByteSink *sink);

// ToNumber with a base from 2 to 36: the text as an unsigned 32-bit integer
// (leading white space and a sign allowed, a negative value wraps, a value
// above 4294967295 reads 4294967295); no digits, or anything but white space
// after them, gives 0.
uint32_t ParseUnsignedInBase(const char *s, size_t length, int32_t base);

// Val: the number literal at the start of s; *used receives the bytes it
// took (0 and a 0 result when s starts with none).
double ParseValLiteral(const char *s, int32_t *used);
