/*
 * Reads the wall clock, does arithmetic on second and microsecond pairs, maps LANG to language and
 * country numbers, and formats dates. The code lookups compare two characters against fixed
 * tables. Locale-dependent text goes through a temporary locale object under the environment lock,
 * while the fixed numeric formats bypass the locale.
 */
#include "platform/linux/time_locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <sys/time.h>

#include "platform/linux/environment.h"
#include "platform/linux/memory.h"

namespace {

// The code is compared by its first two characters only, so a longer one would match by its
// beginning.
struct vlCodeEntry {
    const char *code;
    int32_t id;
};

// Searched in this order; the codes are compared case-sensitively.
const vlCodeEntry kLanguageCodes[] = {
    {"da", LANGUAGE_DANISH},  {"de", LANGUAGE_GERMAN},     {"en", LANGUAGE_ENGLISH},
    {"es", LANGUAGE_SPANISH}, {"fr", LANGUAGE_FRENCH},     {"el", LANGUAGE_GREEK},
    {"it", LANGUAGE_ITALIAN}, {"hu", LANGUAGE_HUNGARIAN},  {"nl", LANGUAGE_DUTCH},
    {"no", LANGUAGE_NORWEGIAN}, {"pl", LANGUAGE_POLISH},   {"pt", LANGUAGE_PORTUGUESE},
    {"fi", LANGUAGE_FINNISH}, {"sv", LANGUAGE_SWEDISH},    {"tr", LANGUAGE_TURKISH},
    {"cs", LANGUAGE_CZECH},   {"hr", LANGUAGE_CROATIAN},   {"ru", LANGUAGE_RUSSIAN},
};

// Both GB and UK lead to the same number, so either spelling in LANG works.
const vlCodeEntry kCountryCodes[] = {
    {"AD", COUNTRY_ANDORRA},     {"AU", COUNTRY_AUSTRALIA},   {"AT", COUNTRY_AUSTRIA},
    {"BE", COUNTRY_BELGIUM},     {"BG", COUNTRY_BULGARIA},    {"BR", COUNTRY_BRAZIL},
    {"CA", COUNTRY_CANADA},      {"CH", COUNTRY_SWITZERLAND}, {"CZ", COUNTRY_CZECHREPUBLIC},
    {"DK", COUNTRY_DENMARK},     {"DE", COUNTRY_GERMANY},     {"ES", COUNTRY_SPAIN},
    {"FI", COUNTRY_FINLAND},     {"FR", COUNTRY_FRANCE},      {"GB", COUNTRY_UK},
    {"UK", COUNTRY_UK},          {"GR", COUNTRY_GREECE},      {"IT", COUNTRY_ITALY},
    {"IE", COUNTRY_IRELAND},     {"IS", COUNTRY_ICELAND},     {"LI", COUNTRY_LIECHTENSTEIN},
    {"LT", COUNTRY_LITHUANIA},   {"LU", COUNTRY_LUXEMBOURG},  {"HU", COUNTRY_HUNGARY},
    {"MT", COUNTRY_MALTA},       {"MC", COUNTRY_MONACO},      {"NL", COUNTRY_NETHERLANDS},
    {"NO", COUNTRY_NORWAY},      {"PL", COUNTRY_POLAND},      {"PT", COUNTRY_PORTUGAL},
    {"RO", COUNTRY_ROMANIA},     {"RU", COUNTRY_RUSSIA},      {"SM", COUNTRY_SANMARINO},
    {"SE", COUNTRY_SWEDEN},      {"SK", COUNTRY_SLOVAKIA},    {"SI", COUNTRY_SLOVENIA},
    {"TR", COUNTRY_TURKEY},      {"UA", COUNTRY_UKRAINE},     {"US", COUNTRY_USA},
};

// Looks up the two characters at `text` (which may be shorter).
int32_t FindCode(const vlCodeEntry *table, size_t count, const char *text, int32_t unknown)
{
    // The order matters: the second character is read only when the first is not the terminator. A
    // one-letter locale such as "C" ends here as unknown.
    if (text[0] == '\0' || text[1] == '\0')
        return unknown;
    for (size_t i = 0; i < count; i++) {
        if (table[i].code[0] == text[0] && table[i].code[1] == text[1])
            return table[i].id;
    }
    return unknown;
}

// The user's time locale as the environment names it: LC_ALL, then
// LC_TIME, then LANG; "C" when none is set. The environment is locked.
const char *UserTimeLocaleName()
{
    // An empty variable counts as unset and the search moves on. The returned pointer can belong
    // to the environment itself, so it is valid only while the lock is held.
    for (const char *variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0')
            return value;
    }
    return "C";
}

// Formats with the user's time locale through a locale object of this
// call's own, so no other thread sees a locale switch. When the user's
// locale is not installed the "C" locale is used. With `format` NULL the
// locale's date format is used.
void FormatInUserLocale(const char *format, const struct tm *local, char *buffer)
{
    buffer[0] = '\0';
    // The environment stays still while the C library reads it, and the
    // library's locale loading runs one call at a time.
    LockEnvironment();
    // Only the time category is requested.
    locale_t used = newlocale(LC_TIME_MASK, UserTimeLocaleName(), static_cast<locale_t>(0));
    if (used == static_cast<locale_t>(0))
        used = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    if (used != static_cast<locale_t>(0)) {
        // This format string belongs to the locale object, which must therefore not be freed
        // before the formatting is done.
        const char *fmt = format != nullptr ? format : nl_langinfo_l(D_FMT, used);
        // A result of 0 can mean that the text did not fit, and the buffer's content is then
        // undefined, so it is emptied.
        if (fmt == nullptr || strftime_l(buffer, VL_DATETIME_BUFFER, fmt, local, used) == 0)
            buffer[0] = '\0';
        freelocale(used);
    }
    UnlockEnvironment();
}

} // namespace

// This is wall-clock time and can jump when the system clock is set. The seconds are narrowed to
// 32 unsigned bits.
void GetTimeval(vlTimeval *tv)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    tv->seconds = static_cast<uint32_t>(now.tv_sec);
    tv->microseconds = static_cast<uint32_t>(now.tv_usec);
}

long double GetTimeSeconds()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<long double>(now.tv_sec) + static_cast<long double>(now.tv_usec) / 1000000.0L;
}

// Both operands must have fewer than 1000000 microseconds, so that one carry is enough. For
// example, {1, 700000} plus {2, 600000} gives {3, 1300000} and then {4, 300000}.
vlTimeval *AddTimeval(vlTimeval *a, const vlTimeval *b)
{
    a->seconds += b->seconds;
    a->microseconds += b->microseconds;
    if (a->microseconds > 999999) {
        a->microseconds -= 1000000;
        a->seconds += 1;
    }
    return a;
}

void SubtractTimeval(vlTimeval *a, const vlTimeval *b)
{
    // Borrows a second when the microseconds would fall below zero, which unsigned fields cannot
    // hold. For example, {5, 200000} minus {2, 700000} gives 5 - 3 = 2 seconds and 1200000 -
    // 700000 = 500000 microseconds.
    if (a->microseconds < b->microseconds) {
        a->seconds -= b->seconds + 1;
        a->microseconds = a->microseconds + 1000000 - b->microseconds;
    } else {
        a->seconds -= b->seconds;
        a->microseconds -= b->microseconds;
    }
}

int32_t CompareTimeval(const vlTimeval *a, const vlTimeval *b)
{
    // Microseconds matter only when the seconds are equal, which requires both values to be
    // normalised.
    if (a->seconds != b->seconds)
        return a->seconds < b->seconds ? -1 : 1;
    if (a->microseconds != b->microseconds)
        return a->microseconds < b->microseconds ? -1 : 1;
    return 0;
}

int32_t LanguageIdFromLang(const char *lang)
{
    if (lang == nullptr)
        return LANGUAGE_UNKNOWN;
    return FindCode(kLanguageCodes, sizeof kLanguageCodes / sizeof kLanguageCodes[0], lang,
                    LANGUAGE_UNKNOWN);
}

int32_t CountryIdFromLang(const char *lang)
{
    if (lang == nullptr)
        return COUNTRY_UNKNOWN;
    // The country follows the first underscore: "de_AT.UTF-8" is looked up as "AT", and the
    // encoding after it is ignored. A plain "de" has no country.
    const char *underscore = std::strchr(lang, '_');
    if (underscore == nullptr)
        return COUNTRY_UNKNOWN;
    return FindCode(kCountryCodes, sizeof kCountryCodes / sizeof kCountryCodes[0], underscore + 1,
                    COUNTRY_UNKNOWN);
}

int32_t GetLanguageId()
{
    char *lang = GetEnvVarCopy("LANG");
    int32_t id = LanguageIdFromLang(lang);
    // The copy can go now, as the result is a number from the table and does not point into it.
    FreeMemory(lang);
    return id;
}

int32_t GetCountryId()
{
    char *lang = GetEnvVarCopy("LANG");
    int32_t id = CountryIdFromLang(lang);
    FreeMemory(lang);
    return id;
}

// Both buffers need room for VL_DATETIME_BUFFER bytes. Only kind 1 writes `second`; an unknown
// kind writes to neither, so the caller's old content remains.
void FormatDateTimeString(int32_t kind, int64_t when, char *buffer, char *second)
{
    time_t seconds = static_cast<time_t>(when);
    struct tm local;
    // A time that cannot be converted is formatted from a zeroed structure, not from uninitialised
    // memory.
    if (localtime_r(&seconds, &local) == nullptr)
        std::memset(&local, 0, sizeof local);
    switch (kind) {
    case 0:
        FormatInUserLocale(nullptr, &local, buffer);
        break;
    case 1:
        // The month comes first and counts from 0 in the structure, hence the + 1. The year counts
        // from 1900: 124 gives 124 + 1900 - 2000 = 24, so 5 March 2024 becomes "03-05-24".
        std::snprintf(buffer, VL_DATETIME_BUFFER, "%.2d-%.2d-%.2d", local.tm_mon + 1, local.tm_mday,
                      local.tm_year + 1900 - 2000);
        std::snprintf(second, VL_DATETIME_BUFFER, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min,
                      local.tm_sec);
        break;
    case 2:
        std::snprintf(buffer, VL_DATETIME_BUFFER, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min,
                      local.tm_sec);
        break;
    case 3:
        FormatInUserLocale("%A", &local, buffer);
        break;
    default:
        break;
    }
}

void GetDateTimeString(int32_t kind, char *buffer, char *second)
{
    FormatDateTimeString(kind, static_cast<int64_t>(time(nullptr)), buffer, second);
}
