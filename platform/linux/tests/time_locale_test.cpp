/*
 * Checks locale detection, second/microsecond arithmetic and date formatting against fixed
 * expectations. The language cases run each table row through the functions that take a string and
 * then through those that read LANG from the environment, so both routes must agree. The
 * formatting test pins the time zone and locale variables before it compares text. Environment
 * variables belong to the whole process, so these tests put LANG back at their end.
 */
#include "platform/linux/time_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One LANG value with the language and country expected from it. The two results are separate
// because either can be unknown while the other is found.
struct LangCase {
    const char *lang;  // NULL: unset
    int32_t language;
    int32_t country;
};

// Language and country are judged independently: "hr_HR" yields Croatian with no known country,
// and "ru_UA" pairs Russian with Ukraine. "de_A" keeps its language although its country part is
// too short to match.
const LangCase kLangCases[] = {
    {"de_AT.UTF-8", LANGUAGE_GERMAN, COUNTRY_AUSTRIA},
    {"C", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
    {"POSIX", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
    {nullptr, LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
    {"", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
    {"e", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
    {"en_GB", LANGUAGE_ENGLISH, COUNTRY_UK},
    {"en_UK", LANGUAGE_ENGLISH, COUNTRY_UK},
    {"en_US.UTF-8", LANGUAGE_ENGLISH, COUNTRY_USA},
    {"pt", LANGUAGE_PORTUGUESE, COUNTRY_UNKNOWN},
    {"pt_BR", LANGUAGE_PORTUGUESE, COUNTRY_BRAZIL},
    {"fr_CH", LANGUAGE_FRENCH, COUNTRY_SWITZERLAND},
    {"nl_BE", LANGUAGE_DUTCH, COUNTRY_BELGIUM},
    {"sv_SE", LANGUAGE_SWEDISH, COUNTRY_SWEDEN},
    {"da_DK", LANGUAGE_DANISH, COUNTRY_DENMARK},
    {"fi_FI", LANGUAGE_FINNISH, COUNTRY_FINLAND},
    {"no_NO", LANGUAGE_NORWEGIAN, COUNTRY_NORWAY},
    {"pl_PL", LANGUAGE_POLISH, COUNTRY_POLAND},
    {"hu_HU", LANGUAGE_HUNGARIAN, COUNTRY_HUNGARY},
    {"el_GR", LANGUAGE_GREEK, COUNTRY_GREECE},
    {"cs_CZ", LANGUAGE_CZECH, COUNTRY_CZECHREPUBLIC},
    {"tr_TR", LANGUAGE_TURKISH, COUNTRY_TURKEY},
    {"hr_HR", LANGUAGE_CROATIAN, COUNTRY_UNKNOWN},
    {"ru_UA", LANGUAGE_RUSSIAN, COUNTRY_UKRAINE},
    {"it_SM", LANGUAGE_ITALIAN, COUNTRY_SANMARINO},
    {"es_AD", LANGUAGE_SPANISH, COUNTRY_ANDORRA},
    {"DE_de", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},  // case matters
    {"ja_JP", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
    {"de_A", LANGUAGE_GERMAN, COUNTRY_UNKNOWN},
    {"de_", LANGUAGE_GERMAN, COUNTRY_UNKNOWN},
    {"x_y_DE", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},  // the first underscore counts
};

TEST(Language, LangValuesGiveLanguageAndCountry)
{
    // Duplicated because the setenv and unsetenv calls below can invalidate the pointer getenv
    // returns.
    char *saved = std::getenv("LANG") != nullptr ? strdup(std::getenv("LANG")) : nullptr;
    for (const LangCase &c : kLangCases) {
        SCOPED_TRACE(c.lang != nullptr ? c.lang : "(unset)");
        EXPECT_EQ(c.language, LanguageIdFromLang(c.lang));
        EXPECT_EQ(c.country, CountryIdFromLang(c.lang));
        // An unset variable and an empty one are distinct rows, and setenv must not be given a
        // null value.
        if (c.lang != nullptr)
            setenv("LANG", c.lang, 1);
        else
            unsetenv("LANG");
        EXPECT_EQ(c.language, GetLanguageId());
        EXPECT_EQ(c.country, GetCountryId());
    }
    if (saved != nullptr)
        setenv("LANG", saved, 1);
    else
        unsetenv("LANG");
    // setenv copied the string, so the duplicate can go; free accepts null.
    free(saved);
}

TEST(Timeval, ArithmeticAndComparison)
{
    vlTimeval a = {1, 600000};
    vlTimeval b = {2, 500000};
    // The sum lands in the first argument, whose address is returned. 600000 + 500000 = 1100000
    // microseconds, so one second carries: 1 + 2 + 1 = 4, with 100000 left.
    EXPECT_EQ(&a, AddTimeval(&a, &b));
    EXPECT_EQ(4u, a.seconds);
    EXPECT_EQ(100000u, a.microseconds);
    // 100000 is less than 500000, so a second is borrowed: 1100000 - 500000 = 600000, and 4 - 1 -
    // 2 = 1.
    SubtractTimeval(&a, &b);
    EXPECT_EQ(1u, a.seconds);
    EXPECT_EQ(600000u, a.microseconds);
    vlTimeval c = {5, 999999};
    vlTimeval one = {0, 1};
    // Boundary case: 999999 + 1 is exactly 1000000, which must carry and leave 0 microseconds.
    AddTimeval(&c, &one);
    EXPECT_EQ(6u, c.seconds);
    EXPECT_EQ(0u, c.microseconds);
    SubtractTimeval(&c, &one);
    EXPECT_EQ(5u, c.seconds);
    EXPECT_EQ(999999u, c.microseconds);

    const vlTimeval x = {5, 10};
    const vlTimeval y = {5, 9};
    const vlTimeval z = {4, 999999};
    const vlTimeval big = {0x80000000u, 0};
    EXPECT_EQ(1, CompareTimeval(&x, &y));
    EXPECT_EQ(-1, CompareTimeval(&y, &x));
    EXPECT_EQ(0, CompareTimeval(&x, &x));
    // Seconds decide first, although y has far fewer microseconds than z.
    EXPECT_EQ(1, CompareTimeval(&y, &z));
    EXPECT_EQ(1, CompareTimeval(&big, &x));  // unsigned seconds
}

TEST(Timeval, CurrentTimeAgreesWithTheSystem)
{
    vlTimeval now = {};
    GetTimeval(&now);
    time_t system = time(nullptr);
    // The two clocks are read one after the other, hence two seconds of slack either way.
    EXPECT_LE(static_cast<int64_t>(system) - 2, static_cast<int64_t>(now.seconds));
    EXPECT_GE(static_cast<int64_t>(system) + 2, static_cast<int64_t>(now.seconds));
    EXPECT_LT(now.microseconds, 1000000u);
    long double seconds = GetTimeSeconds();
    EXPECT_NEAR(static_cast<double>(system), static_cast<double>(seconds), 2.0);
}

TEST(DateTime, KindsFormatTheLocalTime)
{
    setenv("TZ", "UTC", 1);
    tzset();
    char *saved = std::getenv("LANG") != nullptr ? strdup(std::getenv("LANG")) : nullptr;
    // Both variables take precedence over LANG, so they would mask the values set below.
    unsetenv("LC_ALL");
    unsetenv("LC_TIME");
    setenv("LANG", "C", 1);
    const int64_t when = 1709802303;  // Thursday, 7 March 2024, 09:05:03 UTC
    char a[VL_DATETIME_BUFFER];
    char b[VL_DATETIME_BUFFER];
    FormatDateTimeString(1, when, a, b);
    EXPECT_STREQ("03-07-24", a);
    EXPECT_STREQ("09:05:03", b);
    FormatDateTimeString(2, when, a, b);
    EXPECT_STREQ("09:05:03", a);
    FormatDateTimeString(0, when, a, b);
    EXPECT_STREQ("03/07/24", a);  // the C locale's date format
    FormatDateTimeString(3, when, a, b);
    EXPECT_STREQ("Thursday", a);
    // Marker text shows that the unknown kinds 4 and -1 write to neither buffer.
    std::strcpy(a, "untouched");
    std::strcpy(b, "untouched");
    FormatDateTimeString(4, when, a, b);
    FormatDateTimeString(-1, when, a, b);
    EXPECT_STREQ("untouched", a);
    EXPECT_STREQ("untouched", b);
    // A locale that is not installed falls back to "C".
    setenv("LANG", "xx_YY.NOPE", 1);
    FormatDateTimeString(3, when, a, b);
    EXPECT_STREQ("Thursday", a);
    // The current time can't be predicted, so just the length of HH:MM:SS is checked.
    GetDateTimeString(2, a, b);
    EXPECT_EQ(8u, std::strlen(a));
    // The user's locale was used by this call alone: the process stays in "C".
    setenv("LANG", "C.UTF-8", 1);
    FormatDateTimeString(0, when, a, b);
    FormatDateTimeString(3, when, a, b);
    // A null locale argument queries the setting without changing it.
    EXPECT_STREQ("C", setlocale(LC_ALL, nullptr));
    if (saved != nullptr)
        setenv("LANG", saved, 1);
    else
        unsetenv("LANG");
    free(saved);
    unsetenv("TZ");
    // Makes the C library reread TZ, so the UTC setting does not linger.
    tzset();
}

} // namespace
