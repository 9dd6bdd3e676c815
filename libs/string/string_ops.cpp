/*
 * Does the byte-level work on strings: searching, counting, replacing, splitting, cutting,
 * trimming, case change, and turning numbers into text and back. Searches go through FindFrom,
 * which checks the bounds before it picks the exact or the case-insensitive search. Cutting and
 * trimming return offset and length spans into the caller's bytes and copy nothing. Functions that
 * build longer output send it to a sink piece by piece, in order, and stop at its first error, so
 * a failed call may leave part of the output there.
 */
#include "libs/string/string_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/latin1.h"
#include "runtime/core/cmdline_number.h"

namespace {

inline unsigned char Lower(char c) { return gLatin1LowerMap[static_cast<unsigned char>(c)]; }

// Case-insensitive search: the first position at or after `from` where sub
// occurs, or -1. The first byte is located through its two case forms.
int64_t FindNoCase(const char *s, size_t length, const char *sub, size_t subLength, size_t from) {
    const unsigned char first = Lower(sub[0]);
    // Relies on FindFrom having checked that sub is not empty and fits behind `from`; otherwise
    // this unsigned subtraction could wrap around.
    const size_t last = length - subLength;  // last possible start
    for (size_t i = from; i <= last; i++) {
        if (Lower(s[i]) != first) continue;
        size_t k = 1;
        while (k < subLength && Lower(s[i + k]) == Lower(sub[k])) k++;
        if (k == subLength) return static_cast<int64_t>(i);
    }
    return -1;
}

// The next occurrence at or after `from` (from + subLength <= length is not
// required), -1 when none.
int64_t FindFrom(const char *s, size_t length, const char *sub, size_t subLength, int32_t caseSensitive,
                 size_t from) {
    // `from` is compared with length before the subtraction, which would wrap around for a start
    // beyond the end.
    if (subLength == 0 || from >= length || length - from < subLength) return -1;
    if (!caseSensitive) return FindNoCase(s, length, sub, subLength, from);
    const void *hit = memmem(s + from, length - from, sub, subLength);
    return hit ? static_cast<const char *>(hit) - s : -1;
}

}  // namespace

int64_t FindBytes(const char *s, size_t length, const char *sub, size_t subLength, int32_t caseSensitive,
                  int64_t start) {
    if (start < 0 || length == 0) return -1;
    return FindFrom(s, length, sub, subLength, caseSensitive, static_cast<size_t>(start));
}

int64_t CountBytes(const char *s, size_t length, const char *sub, size_t subLength, int32_t caseSensitive,
                   int64_t start) {
    if (start < 0 || length == 0 || subLength == 0) return 0;
    int64_t count = 0;
    size_t from = static_cast<size_t>(start);
    for (;;) {
        const int64_t at = FindFrom(s, length, sub, subLength, caseSensitive, from);
        if (at < 0) return count;
        count++;
        // Going on behind the whole hit keeps hits from overlapping: "aa" is counted twice in
        // "aaaa" and once in "aaa".
        from = static_cast<size_t>(at) + subLength;
    }
}

// Bytes ahead of `start` are kept, since `copied` begins at 0 while the search begins at `start`.
// Replacing "b" by "X" in "abcabc" from 2 sends "abca", "X" and "c". An empty search text or a
// start outside the string sends everything unchanged with a count of 0.
vlErrorCode ReplaceBytes(const char *s, size_t length, const char *search, size_t searchLength,
                         const char *replace, size_t replaceLength, int32_t caseSensitive, int64_t start,
                         const vlByteSink *sink, int64_t *count) {
    int64_t n = 0;
    size_t copied = 0;  // bytes of s already sent
    if (searchLength > 0 && start >= 0 && static_cast<uint64_t>(start) <= length) {
        size_t from = static_cast<size_t>(start);
        for (;;) {
            const int64_t at = FindFrom(s, length, search, searchLength, caseSensitive, from);
            if (at < 0) break;
            const size_t hit = static_cast<size_t>(at);
            vlErrorCode e = sink->addBytes(sink->context, s + copied, hit - copied);
            if (e == 0 && replaceLength > 0) e = sink->addBytes(sink->context, replace, replaceLength);
            if (e != 0) return e;
            n++;
            copied = from = hit + searchLength;
        }
    }
    vlErrorCode e = sink->addBytes(sink->context, s + copied, length - copied);
    if (e != 0) return e;
    if (count) *count = n;
    return 0;
}

// Gives one piece more than there are separators, empty ones included: "a,,b" yields "a", "" and
// "b", "a," yields "a" and "", and an empty string yields one empty piece.
vlErrorCode SplitBytes(const char *s, size_t length, char separator, void *context,
                       vlErrorCode (*piece)(void *context, const char *bytes, size_t length)) {
    size_t from = 0;
    for (;;) {
        const void *hit = (from < length) ? std::memchr(s + from, separator, length - from) : nullptr;
        const size_t end = hit ? static_cast<size_t>(static_cast<const char *>(hit) - s) : length;
        vlErrorCode e = piece(context, s + from, end - from);
        if (e != 0) return e;
        if (!hit) return 0;
        // May become equal to length after a trailing separator; the test at the top of the loop
        // then skips memchr and the last, empty piece is sent.
        from = end + 1;
    }
}

vlByteSpan LeftSpan(size_t length, int64_t n) {
    // Negative counts must leave here, because the cast to unsigned below would turn them into
    // huge ones.
    if (n <= 0) return {0, 0};
    return {0, static_cast<uint64_t>(n) < length ? static_cast<size_t>(n) : length};
}

vlByteSpan RightSpan(size_t length, int64_t n) {
    if (n <= 0) return {length, 0};
    const size_t take = static_cast<uint64_t>(n) < length ? static_cast<size_t>(n) : length;
    return {length - take, take};
}

// A negative pos becomes 0 without shortening count. Comparing count with the bytes left, and not
// pos + count with length, cannot overflow for a huge count.
vlByteSpan MidSpan(size_t length, int64_t pos, int64_t count) {
    if (pos < 0) pos = 0;
    if (count <= 0 || static_cast<uint64_t>(pos) >= length) return {0, 0};
    const size_t from = static_cast<size_t>(pos);
    const size_t rest = length - from;
    return {from, static_cast<uint64_t>(count) < rest ? static_cast<size_t>(count) : rest};
}

// Keeps what is left after the last n bytes are cut: length 5 and n = 2 give {0, 3}.
vlByteSpan UnleftSpan(size_t length, int64_t n) {
    const vlByteSpan cut = RightSpan(length, n);
    return {0, length - cut.length};
}

// Keeps what is left after the first n bytes are cut: length 5 and n = 2 give {2, 3}.
vlByteSpan UnrightSpan(size_t length, int64_t n) {
    const vlByteSpan cut = LeftSpan(length, n);
    return {cut.length, length - cut.length};
}

// Length 6, pos 2 and count 3 give {0, 2} and {5, 1}. With pos at or beyond the end, `before` is
// the whole string and `after` is empty.
void UnmidSpans(size_t length, int64_t pos, int64_t count, vlByteSpan *before, vlByteSpan *after) {
    if (pos < 0) pos = 0;
    if (count < 0) count = 0;
    const size_t from = static_cast<uint64_t>(pos) < length ? static_cast<size_t>(pos) : length;
    const size_t rest = length - from;
    const size_t cut = static_cast<uint64_t>(count) < rest ? static_cast<size_t>(count) : rest;
    *before = {0, from};
    *after = {from + cut, rest - cut};
}

vlErrorCode InsertBytes(const char *s, size_t length, const char *insert, size_t insertLength, int64_t pos,
                        int32_t overwrite, const vlByteSink *sink) {
    if (length == 0) return sink->addBytes(sink->context, insert, insertLength);
    if (insertLength == 0) return sink->addBytes(sink->context, s, length);
    if (pos < 0) pos = 0;
    const size_t at = static_cast<uint64_t>(pos) < length ? static_cast<size_t>(pos) : length;
    size_t resume = at;
    // Overwriting skips as many old bytes as are inserted, but at most those left: "XY" over
    // "abcdef" at 2 gives "abXYef", at 5 it gives "abcdeXY".
    if (overwrite) resume = (insertLength < length - at) ? at + insertLength : length;
    vlErrorCode e = sink->addBytes(sink->context, s, at);
    if (e == 0) e = sink->addBytes(sink->context, insert, insertLength);
    if (e == 0) e = sink->addBytes(sink->context, s + resume, length - resume);
    return e;
}

// Side 0 trims the left end, any other value the right end. A string made up of c alone gives an
// empty span.
vlByteSpan TrimSpan(const char *s, size_t length, char c, int32_t side) {
    if (side == 0) {
        size_t i = 0;
        while (i < length && s[i] == c) i++;
        return {i, length - i};
    }
    size_t end = length;
    while (end > 0 && s[end - 1] == c) end--;
    return {0, end};
}

void UpperBytes(char *s, size_t length) {
    for (size_t i = 0; i < length; i++) s[i] = static_cast<char>(gLatin1UpperMap[static_cast<unsigned char>(s[i])]);
}

void LowerBytes(char *s, size_t length) {
    for (size_t i = 0; i < length; i++) s[i] = static_cast<char>(gLatin1LowerMap[static_cast<unsigned char>(s[i])]);
}

// Cuts digits without rounding and does not pad: 1.2345 with 2 decimals gives "1.23", and 3 stays
// "3". With 0 decimals the point goes too, so 1.5e+20 becomes "1e+20"; a negative count keeps the
// point. `out` must hold 64 bytes.
int32_t FormatStrStr(double x, int32_t decimals, char *out) {
    const int32_t n = std::snprintf(out, 64, "%.14g", x);
    char *point = std::strchr(out, '.');
    if (point == nullptr) return n;
    // The digits after the point end at the exponent ("e+20"), which is
    // always kept whole.
    char *digitsEnd = std::strchr(point, 'e');
    if (digitsEnd == nullptr) digitsEnd = out + n;
    char *cut = digitsEnd;
    if (decimals == 0)
        cut = point;
    else if (decimals < 0)
        cut = point + 1;
    else if (decimals < digitsEnd - point - 1)
        cut = point + 1 + decimals;
    // Source and target can overlap, hence memmove; the extra byte brings the NUL along.
    std::memmove(cut, digitsEnd, std::strlen(digitsEnd) + 1);
    return static_cast<int32_t>(std::strlen(out));
}

int32_t FormatHexStr(uint32_t n, char *out) { return std::snprintf(out, 64, "$%X", n); }

// Writes the highest bit first and ignores bits above the chosen width: 5 with type 7 gives
// "00000101". A type not listed here gives an empty string and 0. `out` needs one byte more than
// the width for the NUL.
int32_t FormatBinStr(uint32_t n, int32_t type, char *out) {
    int32_t bits = 0;
    if (type == 1) bits = 32;
    else if (type == 6) bits = 16;
    else if (type == 7) bits = 8;
    for (int32_t i = 0; i < bits; i++) out[i] = ((n >> (bits - 1 - i)) & 1u) ? '1' : '0';
    out[bits] = '\0';
    return bits;
}

vlErrorCode FormatPadNum(int32_t n, int32_t digits, const vlByteSink *sink) {
    char text[16];
    const int32_t length = std::snprintf(text, sizeof text, "%d", n);
    static const char kZeros[] = "0000000000000000000000000000000000000000000000000000000000000000";
    constexpr int64_t kPiece = sizeof kZeros - 1;
    // 64-bit arithmetic keeps the subtraction from overflowing for extreme digits. 42 with 5
    // digits gets three zeros; a number already long enough gets none and is not cut.
    for (int64_t zeros = int64_t(digits) - length; zeros > 0; zeros -= kPiece) {
        const size_t n0 = static_cast<size_t>(zeros < kPiece ? zeros : kPiece);
        if (vlErrorCode e = sink->addBytes(sink->context, kZeros, n0)) return e;
    }
    return sink->addBytes(sink->context, text, static_cast<size_t>(length));
}

uint32_t ParseUnsignedInBase(const char *s, size_t length, int32_t base) {
    // The text may hold zero bytes: read the part up to the first one and
    // require the rest to be white space as well.
    const std::string text(s, length);
    const char *p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    }
    // A second sign or white space after the sign is no number.
    if (*p == '+' || *p == '-' || *p == ' ' || (*p >= '\t' && *p <= '\r')) return 0;
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // mistaken for one from this call.
    errno = 0;
    const unsigned long long magnitude = std::strtoull(p, &end, base);
    if (end == p) return 0;
    // White space may follow the number, anything else makes the result 0: in base 10 "12 " reads
    // 12 and "12x" reads 0.
    for (const char *q = end; q < text.c_str() + text.size(); q++)
        if (!(*q == ' ' || (*q >= '\t' && *q <= '\r'))) return 0;
    // The 32-bit conversion: an overflowing magnitude reads the largest value.
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    const uint32_t value = static_cast<uint32_t>(magnitude);
    // The sign wraps in 32 bits, so "-1" gives 0xFFFFFFFF. A magnitude that is too large has
    // already returned above, whatever its sign.
    return negative ? 0u - value : value;
}

double ParseValLiteral(const char *s, int32_t *used) {
    int32_t count = 0, error = 0;
    const long double value = ParseNumberLiteral(s, &count, &error);
    // On an error the value and *used are both 0, even if a count was filled in.
    if (error != 0) {
        *used = 0;
        return 0;
    }
    *used = count;
    return static_cast<double>(value);
}
