/*
 * Converts between a time value and local date text whose fields sit at fixed columns. Formatting
 * splits the time with TimeToDate and prints the parts; parsing checks the separators, reads each
 * field from its own column and lets DateToTime decide whether the date exists. Both directions
 * share the month table, whose index is the zero-based month number. The caller's time is written
 * only after every check has passed.
 */
#include "libs/dos/dos_dates.h"

#include <cstdio>
#include <strings.h>

#include "platform/linux/path_lock.h"
#include "base/error_codes.h"

namespace {

const char *const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads a whole number at text[at] (leading blanks and a sign allowed, at
// least one digit, stopping at the first other character or the end):
// false when there is none or it leaves the 32-bit range.
bool ReadNumber(const char *text, size_t length, size_t at, int32_t *value)
{
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        at++;
    bool negative = false;
    if (at < length && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    int64_t v = 0;
    size_t digits = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; at++, digits++) {
        v = v * 10 + (text[at] - '0');
        // Tested after each digit, so v stays far from overflowing 64 bits however long the digits
        // run. The limit applies before the sign, so -2147483648 is refused too.
        if (v > INT32_MAX)
            return false;
    }
    if (digits == 0)
        return false;
    *value = static_cast<int32_t>(negative ? -v : v);
    return true;
}

}  // namespace

void FormatDosDate(time_t when, char buffer[VL_DOS_DATE_BUFFER])
{
    vlDateTime date;
    TimeToDate(&when, 0, &date);
    // A month outside 0-11 prints as "Jan" instead of indexing past the table.
    const int32_t month = date.month >= 0 && date.month < 12 ? date.month : 0;
    std::snprintf(buffer, VL_DOS_DATE_BUFFER, "%.2d-%s-%d %.2d:%.2d:%.2d", date.day, kMonthNames[month], date.year,
                  date.hours, date.minutes, date.seconds);
}

int32_t ParseDateString(const char *text, size_t length, time_t *when)
{
    // The length test comes first because the others read up to text[17]. In "05-Mar-2024
    // 07:08:09" the hyphens are at 2 and 6, the colons at 14 and 17.
    if (length < 20 || text[2] != '-' || text[6] != '-' || text[14] != ':' || text[17] != ':')
        return ERR_INVALIDDATE;
    vlDateTime date;
    if (!ReadNumber(text, length, 0, &date.day) || date.day < 1 || date.day > 31)
        return ERR_INVALIDDATE;
    // -1 stands for "no name matched" and is tested after the loop.
    date.month = -1;
    for (int32_t m = 0; m < 12; m++) {
        if (strncasecmp(text + 3, kMonthNames[m], 3) == 0) {
            date.month = m;
            break;
        }
    }
    if (date.month < 0 || !ReadNumber(text, length, 7, &date.year))
        return ERR_INVALIDDATE;
    if (!ReadNumber(text, length, 12, &date.hours) || date.hours > 23)
        return ERR_INVALIDDATE;
    if (!ReadNumber(text, length, 15, &date.minutes) || date.minutes >= 60)
        return ERR_INVALIDDATE;
    if (!ReadNumber(text, length, 18, &date.seconds) || date.seconds >= 60)
        return ERR_INVALIDDATE;
    time_t times[1];
    if (!DateToTime(&date, times, 0))
        return ERR_INVALIDDATE;
    *when = times[0];
    return 0;
}
