// Time values, date and time texts, and the user's language and country
// (taken from the environment variable LANG).
// The time-value functions touch only their arguments and are safe on any
// thread; GetDateTimeString uses a locale of its own and changes nothing
// process-wide.
#pragma once

#include <cstdint>

// A time of day: seconds and microseconds (0-999999) since 1970.
struct vlTimeval {
    uint32_t seconds;
    uint32_t microseconds;
};

// Language ids (the LANGUAGE_ constants of the system library).
enum vlLanguageId : int32_t {
    LANGUAGE_ENGLISH = 0, LANGUAGE_GERMAN = 1, LANGUAGE_DUTCH = 2, LANGUAGE_ITALIAN = 3,
    LANGUAGE_FRENCH = 4, LANGUAGE_SPANISH = 5, LANGUAGE_PORTUGUESE = 6, LANGUAGE_SWEDISH = 7,
    LANGUAGE_DANISH = 8, LANGUAGE_FINNISH = 9, LANGUAGE_NORWEGIAN = 10, LANGUAGE_POLISH = 11,
    LANGUAGE_HUNGARIAN = 12, LANGUAGE_GREEK = 13, LANGUAGE_CZECH = 14, LANGUAGE_TURKISH = 15,
    LANGUAGE_CROATIAN = 16, LANGUAGE_RUSSIAN = 17, LANGUAGE_UNKNOWN = 18,
};

// Country ids (the COUNTRY_ constants of the system library).
enum vlCountryId : int32_t {
    COUNTRY_UK = 0, COUNTRY_USA = 1, COUNTRY_AUSTRALIA = 2, COUNTRY_BELGIUM = 3,
    COUNTRY_BULGARIA = 4, COUNTRY_BRAZIL = 5, COUNTRY_CANADA = 6, COUNTRY_CZECHREPUBLIC = 7,
    COUNTRY_DENMARK = 8, COUNTRY_GERMANY = 9, COUNTRY_SPAIN = 10, COUNTRY_FRANCE = 11,
    COUNTRY_GREECE = 12, COUNTRY_ITALY = 13, COUNTRY_LIECHTENSTEIN = 14, COUNTRY_LITHUANIA = 15,
    COUNTRY_LUXEMBOURG = 16, COUNTRY_HUNGARY = 17, COUNTRY_MALTA = 18, COUNTRY_MONACO = 19,
    COUNTRY_NETHERLANDS = 20, COUNTRY_NORWAY = 21, COUNTRY_POLAND = 22, COUNTRY_PORTUGAL = 23,
    COUNTRY_ROMANIA = 24, COUNTRY_RUSSIA = 25, COUNTRY_SANMARINO = 26, COUNTRY_SLOVAKIA = 27,
    COUNTRY_SLOVENIA = 28, COUNTRY_SWITZERLAND = 29, COUNTRY_FINLAND = 30, COUNTRY_SWEDEN = 31,
    COUNTRY_TURKEY = 32, COUNTRY_IRELAND = 33, COUNTRY_AUSTRIA = 34, COUNTRY_ICELAND = 35,
    COUNTRY_ANDORRA = 36, COUNTRY_UKRAINE = 37, COUNTRY_UNKNOWN = 38,
};

// Fills `tv` with the current time of day.
void GetTimeval(vlTimeval *tv);
// The current time of day in seconds (microseconds as the fraction).
long double GetTimeSeconds();
// a += b, carrying microseconds above 999999 into the seconds; returns a.
vlTimeval *AddTimeval(vlTimeval *a, const vlTimeval *b);
// a -= b, borrowing 1000000 microseconds when a's are below b's.
void SubtractTimeval(vlTimeval *a, const vlTimeval *b);
// -1 when a is earlier than b, 1 when later, 0 when equal.
int32_t CompareTimeval(const vlTimeval *a, const vlTimeval *b);

// The language id from LANG; LANGUAGE_UNKNOWN when unset or not known.
int32_t GetLanguageId();
// The country id from LANG (the two letters after the first underscore);
// COUNTRY_UNKNOWN when unset, without underscore or not known.
int32_t GetCountryId();
// The same, for a given LANG value (NULL counts as unset).
int32_t LanguageIdFromLang(const char *lang);
int32_t CountryIdFromLang(const char *lang);

// Size of each buffer that GetDateTimeString writes into.
constexpr int32_t VL_DATETIME_BUFFER = 256;

// Writes the current local date or time, by kind:
//   0: the date in the user's locale (its date format);
//   1: "MM-DD-YY" into `buffer` and "hh:mm:ss" into `second`;
//   2: "hh:mm:ss" into `buffer`;
//   3: the weekday's full name in the user's locale.
// Any other kind writes nothing. Buffers hold VL_DATETIME_BUFFER bytes.
void GetDateTimeString(int32_t kind, char *buffer, char *second);
// The same for a given time (seconds since 1970), for tests and callers
// that already hold the time.
void FormatDateTimeString(int32_t kind, int64_t when, char *buffer, char *second);
