// Date and time texts and numbers, and the comparison of date texts.
#include "libs/system/commands/system_dates.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/latin1.h"
#include "platform/linux/time_locale.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Indexed by tm_mon, which runs from 0 to 11; ParseDate searches the same list, so texts written
// with these names can be read back.
const char *const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool LocalTime(int64_t when, struct tm *out) {
    const time_t t = static_cast<time_t>(when);
    // The result goes into the caller's struct, not into storage shared with other calls; false
    // means that the time cannot be expressed as a local date.
    return localtime_r(&t, out) != nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of the digits at text[at], text[at + count - 1]; -1 when one
// of them is no digit.
int32_t ReadDigits(const char *text, size_t at, size_t count) {
    // The caller must have checked that the range lies inside the text. "07" gives 7, and a sign
    // or a space gives -1.
    int32_t value = 0;
    for (size_t i = at; i < at + count; i++) {
        if (!IsDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Reads "dd-Mon-yyyy[ hh:mm:ss]" into year, month, day, hour, minute,
// second; false when the text does not have that form.
bool ParseDate(const char *text, size_t length, int32_t dateOnly, int32_t fields[6]) {
    // "08-Mar-2011" has 11 bytes and "08-Mar-2011 14:05:09" has 20. This test must come first, as
    // all later reads use fixed positions.
    if (length != (dateOnly ? 11u : 20u)) return false;
    if (text[2] != '-' || text[6] != '-') return false;
    int32_t month = -1;
    for (int32_t m = 0; m < 12 && month < 0; m++) {
        bool same = true;
        for (int32_t k = 0; k < 3; k++) {
            // Both sides go through the upper-case map, so "mar" and "MAR" match "Mar" as well.
            same = same && gLatin1UpperMap[static_cast<uint8_t>(text[3 + k])] ==
                               gLatin1UpperMap[static_cast<uint8_t>(kMonthNames[m][k])];
        }
        if (same) month = m + 1;
    }
    if (month < 0) return false;
    // Fields are stored from year down to second, the order in which CompareDateTexts weighs them,
    // not the order in the text.
    fields[0] = ReadDigits(text, 7, 4);
    fields[1] = month;
    fields[2] = ReadDigits(text, 0, 2);
    // The time parts are set to 0 so that the check at the end also works for a text without a
    // time.
    fields[3] = fields[4] = fields[5] = 0;
    if (!dateOnly) {
        if (text[11] != ' ' || text[14] != ':' || text[17] != ':') return false;
        fields[3] = ReadDigits(text, 12, 2);
        fields[4] = ReadDigits(text, 15, 2);
        fields[5] = ReadDigits(text, 18, 2);
    }
    // Catches the -1 that ReadDigits leaves for a part with a character that is no digit.
    for (int32_t i = 0; i < 6; i++)
        if (fields[i] < 0) return false;
    return true;
}

// Pushes the current date or time text that GetDateTimeString writes for
// `kind` (see there), cut to its first `keep` bytes when it is longer.
void PushDateTimeText(vlVmState *state, int32_t kind, size_t keep) {
    char text[VL_DATETIME_BUFFER], second[VL_DATETIME_BUFFER];
    // Leaves an empty text to push if GetDateTimeString writes nothing.
    text[0] = '\0';
    GetDateTimeString(kind, text, second);
    // With keep 5, "14:05:09" becomes "14:05". Callers that want the whole text pass the buffer
    // size, which no text in the buffer can exceed.
    if (strlen(text) > keep) text[keep] = '\0';
    VmPushString(state, text);
}

}  // namespace

// The buffer must hold VL_LONG_DATE_BUFFER bytes. It receives an empty text when the time cannot
// be converted.
void FormatLongDate(int64_t when, char *buffer) {
    struct tm local {};
    if (!LocalTime(when, &local)) {
        buffer[0] = '\0';
        return;
    }
    // The full year, so that the text stays right in every century.
    snprintf(buffer, VL_LONG_DATE_BUFFER, "%.2d-%s-%.4d %.2d:%.2d:%.2d", local.tm_mday, kMonthNames[local.tm_mon],
             local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
}

int32_t DateNumber(int64_t when, int32_t type) {
    struct tm local {};
    // The same 0 is returned for an unknown type.
    if (!LocalTime(when, &local)) return 0;
    switch (type) {
        case DATE_YEAR: return local.tm_year + 1900;
        case DATE_MONTH: return local.tm_mon + 1;
        case DATE_DAY: return local.tm_mday;
        // Packs the time into decimal digit pairs: 14:05:09 gives 140509, and 00:05:09 gives 509
        // because leading zeros vanish.
        case DATE_TIME: return local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
        default: return 0;
    }
}

int32_t CompareDateTexts(const char *a, size_t aLength, const char *b, size_t bLength, int32_t dateOnly,
                         int32_t *result) {
    int32_t first[6], second[6];
    // Both texts must parse in the same form; otherwise *result is left as it was.
    if (!ParseDate(a, aLength, dateOnly, first) || !ParseDate(b, bLength, dateOnly, second))
        return ERR_INVALIDDATE;
    *result = 0;
    const int32_t count = dateOnly ? 3 : 6;
    for (int32_t i = 0; i < count; i++) {
        // The first differing field decides: 01-Feb-2012 against 31-Dec-2011 differs in the year,
        // so the result is 1 although month and day are smaller. A later second date gives 2,
        // equal dates 0.
        if (first[i] != second[i]) {
            *result = first[i] > second[i] ? 1 : 2;
            break;
        }
    }
    return 0;
}

int32_t CmdGetDate(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    // Any value but 0 selects the long form with date and time.
    if (GetArgIntegerOpt(state, 1, 0) != 0) {
        char text[VL_LONG_DATE_BUFFER];
        FormatLongDate(static_cast<int64_t>(time(nullptr)), text);
        VmPushString(state, text);
        return 1;
    }
    PushDateTimeText(state, 0, VL_DATETIME_BUFFER);
    return 1;
}

int32_t CmdGetTime(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    const int32_t withSeconds = GetArgIntegerOpt(state, 1, 0);
    // "hh:mm:ss"; without seconds "hh:mm".
    PushDateTimeText(state, 2, withSeconds ? VL_DATETIME_BUFFER : 5);
    return 1;
}

int32_t CmdGetWeekday(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    PushDateTimeText(state, 3, VL_DATETIME_BUFFER);
    return 1;
}

int32_t CmdGetDateNum(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t type = GetArgInteger(state, 1);
    VmPushNumber(state, DateNumber(static_cast<int64_t>(time(nullptr)), type));
    return 1;
}

int32_t CmdCompareDates(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    size_t aLength = 0, bLength = 0;
    const char *a = GetArgString(state, 1, &aLength);
    const char *b = GetArgString(state, 2, &bLength);
    // Without the third argument both texts must carry a time; a bare date is then refused with
    // ERR_INVALIDDATE.
    const int32_t dateOnly = GetArgIntegerOpt(state, 3, 0);
    int32_t result = 0;
    const int32_t e = CompareDateTexts(a, aLength, b, bLength, dateOnly != 0, &result);
    // Returned before anything is pushed, so a bad date yields no comparison result.
    if (e != 0) return e;
    VmPushNumber(state, result);
    return 1;
}
