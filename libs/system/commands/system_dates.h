// The system library's date commands: GetDate, GetTime, GetWeekday,
// GetDateNum and CompareDates, with the conversions they are built on.
#pragma once

#include <cstddef>
#include <cstdint>

struct vlVmState;

// The types of GetDateNum (the system constants).
enum : int32_t { DATE_YEAR = 0, DATE_MONTH = 1, DATE_DAY = 2, DATE_TIME = 3 };

// Size of the buffer that FormatLongDate fills.
constexpr size_t VL_LONG_DATE_BUFFER = 40;

// Writes the local time `when` (seconds since 1970) as "dd-Mon-yyyy
// hh:mm:ss" with the four-digit year: the form CompareDates reads.
void FormatLongDate(int64_t when, char *buffer);

// The number GetDateNum gives for the local time `when`: the four-digit
// year, the month 1..12, the day of the month, or hour x 10000 + minute x
// 100 + second; 0 for other types.
int32_t DateNumber(int64_t when, int32_t type);

// Compares two dates written "dd-Mon-yyyy hh:mm:ss" (20 characters) or,
// with dateOnly, "dd-Mon-yyyy" (11): 0 with *result 0 when equal, 1 when
// the first is later, 2 when it is earlier; ERR_INVALIDDATE for a text of
// another length or form or with an unknown month name (any case).
int32_t CompareDateTexts(const char *a, size_t aLength, const char *b, size_t bLength, int32_t dateOnly,
                         int32_t *result);

int32_t CmdGetDate(vlVmState *state);
int32_t CmdGetTime(vlVmState *state);
int32_t CmdGetWeekday(vlVmState *state);
int32_t CmdGetDateNum(vlVmState *state);
int32_t CmdCompareDates(vlVmState *state);
