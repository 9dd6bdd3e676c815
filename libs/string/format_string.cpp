/*
 * Expands a printf-like format piece by piece into a sink, fetching each value from the argument
 * source by a running index. Literal runs go out unchanged; each conversion is checked, rebuilt as
 * a small format of its own and produced by snprintf in a fixed local area. Long strings without
 * precision and quoted strings bypass that area and go straight to the sink. The first error stops
 * the work, and what was sent before it stays in the sink.
 */
#include "libs/string/format_string.h"

#include <cstdio>
#include <cstring>

#include "libs/math/int32_rules.h"

namespace {

inline bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Steps *i over the digits at format[*i]; false when there are more than two.
inline bool SkipTwoDigits(const char *format, size_t length, size_t *i) {
    // Reading no digits is fine, since width and precision are optional; a third digit makes the
    // conversion malformed.
    int32_t digits = 0;
    while (*i < length && IsDigit(format[*i])) {
        if (++digits > 2) return false;
        ++*i;
    }
    return true;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// `itemFormat` is "%", validated flags, width and precision and one whitelisted
// conversion byte: never text taken from the script as it stands.
template <typename T>
int FormatItem(char *area, const char *itemFormat, T value) {
    // The return value serves only to detect failure. For "%5c" of 0 it would be 5, but the item
    // is the four spaces before the zero byte.
    int n = std::snprintf(area, VL_FORMAT_ITEM_SIZE, itemFormat, value);
    if (n < 0) return 0;
    // An item ends at its first zero byte ("%c" of 0 adds nothing).
    return static_cast<int>(std::strlen(area));
}
#pragma GCC diagnostic pop

}  // namespace

// Sends unescaped stretches in one piece and interrupts them only for the four special bytes, so
// a"b goes out as an opening quote, a, \", b and a closing quote.
vlErrorCode AppendQuotedString(const char *bytes, size_t length, const vlFormatSink *sink) {
    vlErrorCode e = sink->addBytes(sink->context, "\"", 1);
    size_t runStart = 0;
    for (size_t i = 0; i < length && e == 0; i++) {
        const char c = bytes[i];
        if (c != '"' && c != '\\' && c != '\n' && c != '\0') continue;
        if (i > runStart) e = sink->addBytes(sink->context, bytes + runStart, i - runStart);
        if (e != 0) break;
        if (c == '\0') {
            e = sink->addBytes(sink->context, "\\000", 4);
        } else {
            // A line feed stays a real line feed behind the backslash; it is not turned into the
            // letter n.
            const char escaped[2] = {'\\', c};
            e = sink->addBytes(sink->context, escaped, 2);
        }
        // The next run starts behind the escaped byte, which has already been written.
        runStart = i + 1;
    }
    if (e == 0 && length > runStart) e = sink->addBytes(sink->context, bytes + runStart, length - runStart);
    if (e == 0) e = sink->addBytes(sink->context, "\"", 1);
    return e;
}

vlErrorCode FormatString(const char *format, size_t length, const vlFormatArgs *args, const vlFormatSink *sink) {
    // Index 1 is the format. Only conversions that take a value advance this; "%%" does not.
    int32_t argument = 2;
    size_t i = 0;
    char area[VL_FORMAT_ITEM_SIZE];
    while (i < length) {
        // Copy the run up to the next "%" in one piece.
        const char *percent = static_cast<const char *>(std::memchr(format + i, '%', length - i));
        const size_t run = percent ? static_cast<size_t>(percent - (format + i)) : length - i;
        if (run > 0) {
            vlErrorCode e = sink->addBytes(sink->context, format + i, run);
            if (e != 0) return e;
            i += run;
        }
        if (i >= length) break;
        i++;  // the "%"
        // A lone "%" at the very end falls through to the check below, which finds no conversion
        // byte and returns ERR_WRONGUSAGE.
        if (i < length && format[i] == '%') {
            vlErrorCode e = sink->addBytes(sink->context, "%", 1);
            if (e != 0) return e;
            i++;
            continue;
        }
        // Flags, at most two width digits, "." and at most two precision digits.
        const size_t modifiersStart = i;
        while (i < length && IsFlag(format[i])) i++;
        if (!SkipTwoDigits(format, length, &i)) return ERR_WRONGUSAGE;
        bool precision = false;
        if (i < length && format[i] == '.') {
            precision = true;
            i++;
            if (!SkipTwoDigits(format, length, &i)) return ERR_WRONGUSAGE;
        }
        const size_t modifiersLength = i - modifiersStart;
        // Flags may repeat without a limit of their own, so this check is what keeps the copy
        // within itemFormat. Width, point and precision take at most 5 bytes, which leaves 13 for
        // flags in that case.
        if (modifiersLength > static_cast<size_t>(VL_FORMAT_MAX_MODIFIERS) || i >= length) return ERR_WRONGUSAGE;
        const char conversion = format[i++];
        char itemFormat[VL_FORMAT_MAX_MODIFIERS + 4];
        itemFormat[0] = '%';
        std::memcpy(itemFormat + 1, format + modifiersStart, modifiersLength);
        // Only the conversions the switch takes reach snprintf.
        itemFormat[modifiersLength + 1] = conversion;
        itemFormat[modifiersLength + 2] = '\0';
        int n = 0;
        switch (conversion) {
            case 'd':
            case 'i':
            case 'c':
                n = FormatItem(area, itemFormat, static_cast<int>(vlToInt32Bits(args->number(args->context, argument++))));
                break;
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                // The signed value is reinterpreted as unsigned, so -1 with "%u" prints
                // 4294967295.
                n = FormatItem(area, itemFormat, static_cast<unsigned int>(args->integer(args->context, argument++)));
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
                // The longest item is the largest negative double with "%.99f": a sign, 309
                // digits, the point and 99 decimals make 410 bytes, below the 512 of the area.
                n = FormatItem(area, itemFormat, args->number(args->context, argument++));
                break;
            case 's': {
                size_t stringLength = 0;
                const char *text = args->string(args->context, argument++, &stringLength);
                // Width has at most two digits, so it could not pad a string of 100 bytes or more
                // and can be ignored. Such a string keeps its zero bytes, while a shorter one ends
                // at its first zero byte in FormatItem.
                if (!precision && stringLength >= VL_FORMAT_WHOLE_STRING) {
                    vlErrorCode e = sink->addBytes(sink->context, text, stringLength);
                    if (e != 0) return e;
                    continue;
                }
                n = FormatItem(area, itemFormat, text);
                break;
            }
            case 'q': {
                // Flags, width and precision are checked but have no effect here: "%10q" gives the
                // same as "%q".
                size_t stringLength = 0;
                const char *text = args->string(args->context, argument++, &stringLength);
                vlErrorCode e = AppendQuotedString(text, stringLength, sink);
                if (e != 0) return e;
                continue;
            }
            // Reached before any argument is read for this conversion.
            default: return ERR_WRONGUSAGE;
        }
        vlErrorCode e = sink->addBytes(sink->context, area, static_cast<size_t>(n));
        if (e != 0) return e;
    }
    return 0;
}
