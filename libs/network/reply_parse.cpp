/*
 * Parses single reply lines by walking a pointer forward until a byte does not fit. The
 * terminating NUL is neither a digit, a blank nor a letter, so it stops each scan and no separate
 * length is needed. The size and status parsers clear their output first, so it reads 0 after a
 * failure. The functions keep no state and can be called in any order.
 */
#include "libs/network/reply_parse.h"

#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

int32_t HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    const char l = Lower(c);
    if (l >= 'a' && l <= 'f') return l - 'a' + 10;
    return -1;
}

}  // namespace

// "HTTP/1.1 404 Not Found" gives 404, and "HTTP/2 200" passes too because the minor version is
// optional.
int32_t ParseHttpStatusLine(const char *line, int32_t *code) {
    *code = 0;
    if (strncmp(line, "HTTP/", 5) != 0) return VL_HTTP_NO_PROTOCOL;
    const char *p = line + 5;
    if (!IsDigit(*p)) return VL_HTTP_NO_VERSION;
    while (IsDigit(*p)) p++;
    if (*p == '.') {
        p++;
        if (!IsDigit(*p)) return VL_HTTP_NO_VERSION;
        while (IsDigit(*p)) p++;
    }
    if (*p != ' ') return VL_HTTP_NO_CODE;
    while (*p == ' ') p++;
    // The tests run left to right and stop at the first non-digit, so a short line is not read
    // past its NUL.
    if (!IsDigit(p[0]) || !IsDigit(p[1]) || !IsDigit(p[2])) return VL_HTTP_NO_CODE;
    if (p[3] != 0 && !IsBlank(p[3])) return VL_HTTP_NO_CODE;
    *code = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
    return 0;
}

// The result points into line, so it lives as long as line does and keeps trailing blanks. A line
// shorter than the name fails at its NUL. A blank before the ":" counts as no match.
const char *HeaderValue(const char *line, const char *name) {
    const char *p = line;
    for (const char *n = name; *n; n++, p++)
        if (Lower(*p) != Lower(*n)) return nullptr;
    if (*p != ':') return nullptr;
    p++;
    while (IsBlank(*p)) p++;
    return p;
}

// The whole value must match: "Chunked " equals "chunked", but "chunked, gzip" does not.
int32_t ValueIs(const char *value, const char *word) {
    while (IsBlank(*value)) value++;
    for (; *word; word++, value++)
        if (Lower(*value) != Lower(*word)) return 0;
    while (IsBlank(*value)) value++;
    return *value == 0 ? 1 : 0;
}

int32_t ParseDecimalSize(const char *text, uint64_t *size) {
    *size = 0;
    while (IsBlank(*text)) text++;
    if (!IsDigit(*text)) return 0;
    uint64_t value = 0;
    for (; IsDigit(*text); text++) {
        const uint64_t digit = static_cast<uint64_t>(*text - '0');
        // Tests before multiplying, because unsigned overflow would wrap unnoticed. With value
        // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes, while 6
        // returns -1.
        if (value > (UINT64_MAX - digit) / 10) return -1;
        value = value * 10 + digit;
    }
    *size = value;
    return 1;
}

int32_t ParseHexSize(const char *text, uint64_t *size) {
    *size = 0;
    while (IsBlank(*text)) text++;
    if (HexDigit(*text) < 0) return 0;
    uint64_t value = 0;
    for (; HexDigit(*text) >= 0; text++) {
        // One more hex digit shifts value left by four bits, so its top four must still be free.
        // Leading zeros do not count towards the limit.
        if (value >> 60) return -1;
        value = value * 16 + static_cast<uint64_t>(HexDigit(*text));
    }
    *size = value;
    return 1;
}

int32_t FtpReplyCode(const char *line) {
    int32_t code = 0;
    // Nine digits at most, so the code stays within int32_t.
    for (int32_t i = 0; IsDigit(line[i]) && i < 9; i++) code = code * 10 + (line[i] - '0');
    return code;
}

int32_t ParsePasvReply(const char *line, uint8_t numbers[6]) {
    if (strlen(line) < 5) return 2;
    // Skips the reply code and the byte after it, so that the digits of "227" are not taken for
    // the first number. "227 Passive (10,0,0,5,19,137)" yields 10, 0, 0, 5, 19 and 137.
    const char *p = line + 4;
    while (*p && !IsDigit(*p)) p++;
    for (int32_t i = 0; i < 6; i++) {
        if (!IsDigit(*p)) return 2;
        int32_t value = 0;
        for (int32_t digits = 0; IsDigit(*p); p++) {
            if (++digits > 3) return 2;
            value = value * 10 + (*p - '0');
        }
        if (value > 255) return 2;
        // Numbers are stored as they are read, so a reply that fails later leaves the array partly
        // filled.
        numbers[i] = static_cast<uint8_t>(value);
        if (i < 5) {
            if (*p != ',') return 2;
            p++;
        }
    }
    // A seventh number makes the reply malformed.
    if (*p == ',' && IsDigit(p[1])) return 2;
    return 0;
}

// In "150 Opening a7.bin (2048 bytes)" the numbers 150 and 7 each set found to 0, and 2048 then
// sets it to 2048.
uint64_t AnnouncedFtpSize(const char *line) {
    uint64_t found = 0;
    const char *p = line;
    while (*p) {
        if (!IsDigit(*p)) {
            p++;
            continue;
        }
        uint64_t value = 0;
        bool fits = true;
        for (; IsDigit(*p); p++) {
            const uint64_t digit = static_cast<uint64_t>(*p - '0');
            if (value > (UINT64_MAX - digit) / 10) fits = false;
            else value = value * 10 + digit;
        }
        // Only the last number counts: a later one replaces an earlier find.
        found = fits && strncmp(p, " bytes", 6) == 0 ? value : 0;
    }
    return found;
}
