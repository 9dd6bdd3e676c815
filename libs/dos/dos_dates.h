// The date form of the dos library's file information: local time written
// "dd-Mon-year hh:mm:ss" (the day, hour, minute and second in two digits,
// the month as "Jan" ... "Dec", the year in full). Main thread (the local
// time conversions read the process's time zone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Room for the longest date FormatDosDate writes.
constexpr size_t VL_DOS_DATE_BUFFER = 48;

// Writes the local time of `when` in the date form.
void FormatDosDate(time_t when, char buffer[VL_DOS_DATE_BUFFER]);

// Reads a date in that form (the month name in any case; characters 3 and
// 7 "-", 15 and 18 ":"; day 1-31, hour at most 23, minute and second below
// 60) as local time: 0 with *when set, or ERR_INVALIDDATE for a text of
// fewer than 20 characters, another form, a year beyond the system's
// range or a date the system cannot represent.
int32_t ParseDateString(const char *text, size_t length, time_t *when);
