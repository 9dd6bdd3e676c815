// Dates in UTC with the C locale: the long date form and GetDateNum over a
// table of times around the turns of the centuries, cross-checked against
// python3's calendar for random times up to the year 3000; CompareDates over
// a table of date pairs and malformed texts; the date commands' forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "libs/system/commands/system_dates.h"
#include "libs/tests/command_harness.h"

namespace {

using libtest::Call;
using libtest::Value;

// Checks date conversion at two levels: FormatLongDate and DateNumber called directly on second
// counts, and the date commands run through the harness's Call. The suite setup pins time zone and
// locale before the first test, because the expected texts are UTC with English month names.
// LongDate then serves as the bridge: its output is compared with fixed texts and with python3's,
// and later fed back into CompareDates or matched against what GetDate returns. The random
// generators have fixed seeds, so a failing time turns up again on the next run.
class DatesInUtc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        setenv("LANG", "C", 1);
        // LC_ALL and LC_TIME both take precedence over LANG for time texts, so LANG=C has no
        // effect on them while either is set.
        unsetenv("LC_ALL");
        unsetenv("LC_TIME");
        // Makes the C library take up the new TZ at once; localtime_r, for one, is not required to
        // reread it.
        tzset();
    }

    static std::string LongDate(int64_t when) {
        // The text is built in a local buffer, so it has to leave as a std::string copy; the
        // buffer is gone once the function returns.
        char text[VL_LONG_DATE_BUFFER];
        FormatLongDate(when, text);
        return text;
    }
};

TEST_F(DatesInUtc, LongFormAndNumbersAroundTheCenturies) {
    struct Case {
        int64_t when;
        const char *text;
        // The time is one decimal number, hour * 10000 + minute * 100 + second: 12:34:56 gives
        // 123456, and 08:09:10 gives 80910 because a number has no leading zero.
        int32_t year, month, day, time;
    };
    // 2000 and 2400 divide by 400 and have a 29 February, 2100 does not: 4107571750 lies 59 days
    // and 08:09:10 after the start of 2100, which is 1 March only if February had 28 days. The
    // times from 4102444799 on no longer fit a signed 32-bit count of seconds.
    const Case cases[] = {
        {0, "01-Jan-1970 00:00:00", 1970, 1, 1, 0},
        {946684799, "31-Dec-1999 23:59:59", 1999, 12, 31, 235959},
        {951827696, "29-Feb-2000 12:34:56", 2000, 2, 29, 123456},
        {1373018400, "05-Jul-2013 10:00:00", 2013, 7, 5, 100000},
        {4102444799, "31-Dec-2099 23:59:59", 2099, 12, 31, 235959},
        {4102444800, "01-Jan-2100 00:00:00", 2100, 1, 1, 0},
        {4107571750, "01-Mar-2100 08:09:10", 2100, 3, 1, 80910},
        {13574566923, "29-Feb-2400 01:02:03", 2400, 2, 29, 10203},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LongDate(c.when), c.text);
        EXPECT_EQ(DateNumber(c.when, DATE_YEAR), c.year) << c.text;
        EXPECT_EQ(DateNumber(c.when, DATE_MONTH), c.month) << c.text;
        EXPECT_EQ(DateNumber(c.when, DATE_DAY), c.day) << c.text;
        EXPECT_EQ(DateNumber(c.when, DATE_TIME), c.time) << c.text;
        // 4 and -1 select no part of the date and must give 0 whatever the time is.
        EXPECT_EQ(DateNumber(c.when, 4), 0);
        EXPECT_EQ(DateNumber(c.when, -1), 0);
    }
}

// python3 formats the same times with its own calendar code.
TEST_F(DatesInUtc, RandomTimesAgreeWithPython) {
    std::mt19937_64 rng(31);
    std::vector<int64_t> times;
    for (int i = 0; i < 300; i++) times.push_back(static_cast<int64_t>(rng() % 32503680000ull));  // up to 3000
    // Python accepts no for statement after a semicolon, hence the real newline inside the quoted
    // program. The program uses single quotes because the shell's double quotes enclose it.
    std::string command = "python3 -c \"import time,sys\nfor t in sys.argv[1:]: "
                          "print(time.strftime('%d-%b-%Y %H:%M:%S', time.gmtime(int(t))))\"";
    for (int64_t t : times) command += " " + std::to_string(t);
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128];
    size_t i = 0;
    // Python prints one line per argument in argument order, so the line number is the index into
    // times. The bound on i keeps surplus output from indexing past the vector.
    while (fgets(line, sizeof line, pipe) != nullptr && i < times.size()) {
        std::string expected(line);
        if (!expected.empty() && expected.back() == '\n') expected.pop_back();
        EXPECT_EQ(LongDate(times[i]), expected) << times[i];
        // In "05-Jul-2013 10:00:00" the year starts at offset 7. Four digits are enough because
        // the times stay below the year 3000.
        EXPECT_EQ(DateNumber(times[i], DATE_YEAR), std::stoi(expected.substr(7, 4))) << times[i];
        i++;
    }
    EXPECT_EQ(pclose(pipe), 0);
    // Without this count a python3 that printed nothing would leave the loop with no comparison
    // made and nothing reported by it.
    EXPECT_EQ(i, times.size());
}

TEST_F(DatesInUtc, CompareDates) {
    struct Case {
        Value a, b;
        int32_t dateOnly;  // -1: argument left out
        int32_t error;
        // 0 means equal, 1 that the first date is later, 2 that the second is.
        int32_t result;
    };
    // Several pairs sort differently as text than as dates: "Aug" comes before "Jul" and
    // "01-Jan-2100" before "31-Dec-2099". Others differ only in the letter case of the month,
    // which must not count.
    const Case cases[] = {
        {"05-Jul-2013 10:00:00", "04-Jul-2013 23:59:59", -1, 0, 1},
        {"04-Jul-2013 23:59:59", "05-Jul-2013 10:00:00", -1, 0, 2},
        {"05-Jul-2013 10:00:00", "05-JUL-2013 10:00:00", 0, 0, 0},
        {"05-jul-2013", "05-Jul-2013", 1, 0, 0},
        {"05-jul-2013", "05-Aug-2013", 1, 0, 2},
        {"01-Jan-2100", "31-Dec-2099", 1, 0, 1},
        {"31-Dec-1999 23:59:59", "01-Jan-2000 00:00:00", -1, 0, 2},
        {"05-Jul-2013 10:00:01", "05-Jul-2013 10:00:00", -1, 0, 1},
        {"05-Jul-2013 10:01:00", "05-Jul-2013 10:00:59", -1, 0, 1},
        {"05-Jul-2013 09:00:00", "05-Jul-2013 10:00:00", 0, 0, 2},
        {"05-Jux-2013", "05-Jul-2013", 1, ERR_INVALIDDATE, 0},
        {"05-Jul-2013", "05-Jul-2013", -1, ERR_INVALIDDATE, 0},         // date only without the flag
        {"05-Jul-2013 10:00:00", "05-Jul-2013", 1, ERR_INVALIDDATE, 0},  // time with the flag
        {"5-Jul-2013", "05-Jul-2013", 1, ERR_INVALIDDATE, 0},
        {"xx-Jul-2013", "05-Jul-2013", 1, ERR_INVALIDDATE, 0},
        {"05/Jul/2013", "05-Jul-2013", 1, ERR_INVALIDDATE, 0},
        {"05-Jul-2013 10-00-00", "05-Jul-2013 10:00:00", -1, ERR_INVALIDDATE, 0},
        {"05-Jul-2013 1a:00:00", "05-Jul-2013 10:00:00", -1, ERR_INVALIDDATE, 0},
        {"", "", 1, ERR_INVALIDDATE, 0},
    };
    for (const Case &c : cases) {
        std::vector<Value> arguments{c.a, c.b};
        // Leaving the argument out and passing 0 are separate cases; both expect texts with a
        // time.
        if (c.dateOnly >= 0) arguments.push_back(c.dateOnly);
        const libtest::Outcome o = Call("CompareDates", arguments);
        EXPECT_EQ(o.error, c.error) << c.a << " " << c.b;
        if (c.error == 0 && o.error == 0) {
            EXPECT_EQ(o.results, std::vector<Value>{c.result}) << c.a << " " << c.b;
        }
    }
}

// The long form of any two times compares as the times do, across 2100 too.
TEST_F(DatesInUtc, LongFormsCompareAsTheirTimes) {
    std::mt19937_64 rng(5);
    for (int i = 0; i < 300; i++) {
        // The window runs from 29-Dec-2099 16:26:40 to 03-Jan-2100 07:33:19, so pairs fall on both
        // sides of the century.
        const int64_t a = 4102444800 - 200000 + static_cast<int64_t>(rng() % 400000);
        // Two draws out of 400000 hardly ever meet, so each third round forces the equal case.
        const int64_t b = i % 3 == 0 ? a : 4102444800 - 200000 + static_cast<int64_t>(rng() % 400000);
        const libtest::Outcome o = Call("CompareDates", {LongDate(a), LongDate(b)});
        ASSERT_EQ(o.error, 0);
        EXPECT_EQ(o.results, std::vector<Value>{a == b ? 0 : (a > b ? 1 : 2)}) << LongDate(a) << " " << LongDate(b);
    }
}

// The commands read the clock: their forms, and agreement with the
// conversions of the time around the call.
TEST_F(DatesInUtc, CommandsReadTheClock) {
    const int64_t before = static_cast<int64_t>(time(nullptr));
    const libtest::Outcome longDate = Call("GetDate", {1});
    const libtest::Outcome year = Call("GetDateNum", {DATE_YEAR});
    const libtest::Outcome clock = Call("GetDateNum", {DATE_TIME});
    const int64_t after = static_cast<int64_t>(time(nullptr));
    ASSERT_EQ(longDate.results.size(), 1u);
    // The second may turn between reading the clock here and inside the command, so the text for
    // either end of the bracket is accepted.
    EXPECT_TRUE(longDate.results[0].text == LongDate(before) || longDate.results[0].text == LongDate(after))
        << longDate.results[0];
    ASSERT_EQ(year.results.size(), 1u);
    EXPECT_TRUE(year.results[0].number == DateNumber(before, DATE_YEAR) ||
                year.results[0].number == DateNumber(after, DATE_YEAR));
    ASSERT_EQ(clock.results.size(), 1u);
    EXPECT_GE(clock.results[0].number, DateNumber(before, DATE_TIME) - 1);

    // The C locale's date is mm/dd/yy.
    const libtest::Outcome shortDate = Call("GetDate", {});
    ASSERT_EQ(shortDate.results.size(), 1u);
    EXPECT_TRUE(std::regex_match(shortDate.results[0].text, std::regex("\\d\\d/\\d\\d/\\d\\d")))
        << shortDate.results[0];
    // regex_match needs the whole text to fit, so trailing seconds would fail here. With at(0) a
    // missing result throws instead of reading past the vector.
    EXPECT_TRUE(std::regex_match(Call("GetTime", {}).results.at(0).text, std::regex("\\d\\d:\\d\\d")));
    EXPECT_TRUE(std::regex_match(Call("GetTime", {1}).results.at(0).text, std::regex("\\d\\d:\\d\\d:\\d\\d")));
    EXPECT_TRUE(std::regex_match(Call("GetWeekday", {}).results.at(0).text,
                                 std::regex("(Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day")));
    EXPECT_EQ(Call("GetDateNum", {9}).results, std::vector<Value>{0});
    EXPECT_EQ(Call("GetWeekday", {1}).error, ERR_TOOMANYARGS);
}

}  // namespace
