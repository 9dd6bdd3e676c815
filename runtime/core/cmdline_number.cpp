/*
 * Turns the text of one literal into a long double in a single pass: an optional sign, a choice of
 * base by prefix, then digit reading in place or strtold for decimals. One position counter runs
 * through all steps and becomes the end offset, on errors too.
 */
#include "runtime/core/cmdline_number.h"

#include <cstdlib>

#include "base/error_codes.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

long double ParseNumberLiteral(const char *text, int32_t *endOffset, int32_t *error) {
    int32_t pos = 0;
    int32_t err = 0;
    long double result = 0;
    bool negative = false;
    if (text[pos] == '-') {
        negative = true;
        pos++;
    }
    // Stops at the first character outside the base, so "%102" yields 2 with end offset 3.
    auto digits = [&](int base) {
        int32_t start = pos;
        long double value = 0;
        for (;;) {
            int d = HexDigit(text[pos]);
            if (d < 0 || d >= base) break;
            value = value * base + d;
            pos++;
        }
        if (pos == start) err = ERR_SYNTAXERROR;
        return value;
    };
    if (text[pos] == '$') {
        pos++;
        // A second minus after "$" toggles the sign: "-$-10" gives 16.
        if (text[pos] == '-') {
            negative = !negative;
            pos++;
        }
        result = digits(16);
    } else if (text[pos] == '%') {
        pos++;
        result = digits(2);
    } else if (text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        pos += 2;
        result = digits(16);
    } else if ((text[pos] >= '0' && text[pos] <= '9') ||
               (text[pos] == '.' && text[pos + 1] >= '0' && text[pos + 1] <= '9')) {
        char *end = nullptr;
        result = strtold(text + pos, &end);
        // Measured from `text`, not from the strtold start, so a leading minus is counted.
        pos = int32_t(end - text);
    } else {
        err = ERR_VALUEEXPECTED;
    }
    if (err) result = 0;
    else if (negative) result = -result;
    if (endOffset) *endOffset = pos;
    if (error) *error = err;
    return result;
}
