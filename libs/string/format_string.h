// The formatter behind FormatStr: a printf-like format whose conversions
// take their values from an argument source. Only whitelisted flag, width,
// precision and conversion bytes reach libc's snprintf, so no script text is
// ever used as a printf format. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"

// Size of the area each formatted item is produced in; the limits on width
// (two digits) and precision (two digits) keep every item below it.
constexpr int32_t VL_FORMAT_ITEM_SIZE = 512;
// Most bytes that flags, width and precision may take together.
constexpr int32_t VL_FORMAT_MAX_MODIFIERS = 18;
// A string at least this long, formatted without precision, is added whole.
constexpr size_t VL_FORMAT_WHOLE_STRING = 100;

// The values of the conversions, by argument index (the first conversion
// reads index 2). The readers may raise the machine's argument errors.
struct vlFormatArgs {
    void *context;
    double (*number)(void *context, int32_t index);                        // "d i c e E f g G"
    int32_t (*integer)(void *context, int32_t index);                      // "o u x X"
    const char *(*string)(void *context, int32_t index, size_t *length);   // "s q"
};

// Where the result goes: 0 or an error code.
struct vlFormatSink {
    void *context;
    vlErrorCode (*addBytes)(void *context, const char *bytes, size_t length);
};

// Formats `length` bytes of format (zero bytes are copied like others).
// Returns 0, ERR_WRONGUSAGE for a malformed conversion, or the sink's error.
vlErrorCode FormatString(const char *format, size_t length, const vlFormatArgs *args, const vlFormatSink *sink);

// The "%q" form of a string: between double quotes, with a backslash before
// every double quote, backslash and line feed, and each zero byte as "\000".
vlErrorCode AppendQuotedString(const char *bytes, size_t length, const vlFormatSink *sink);
