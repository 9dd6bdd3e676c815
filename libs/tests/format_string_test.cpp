// FormatStr's formatter: each conversion against libc's snprintf, the
// escapes of "%q", the whole-string rule and the malformed conversions.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "libs/string/format_string.h"

namespace {

// Arguments by index from 2; a missing one reads 0 or "".
struct Args {
    // Both lists use the same numbering: index 2 reads element 0 of either one. A format that
    // mixes numbers and strings therefore needs a filler in the other list, such as {"", "s"} for
    // "%d%s".
    std::vector<double> numbers;
    std::vector<std::string> strings;
};

// The text collects whatever reached the sink, so it is meaningful on its own only when error is
// 0.
struct Outcome {
    vlErrorCode error;
    std::string text;
};

Outcome Format(const std::string &format, const Args &args) {
    Outcome o{0, ""};
    // The callback takes a plain void pointer, hence the const_cast; the callbacks below cast it
    // back to const and only read.
    vlFormatArgs source{const_cast<Args *>(&args),
                        [](void *c, int32_t index) -> double {
                            const Args *a = static_cast<const Args *>(c);
                            // An index below 2 turns into a huge size_t here and fails the range
                            // check, so it reads as a missing argument.
                            const size_t i = static_cast<size_t>(index - 2);
                            return i < a->numbers.size() ? a->numbers[i] : 0;
                        },
                        [](void *c, int32_t index) -> int32_t {
                            const Args *a = static_cast<const Args *>(c);
                            const size_t i = static_cast<size_t>(index - 2);
                            const double v = i < a->numbers.size() ? a->numbers[i] : 0;
                            // Converting a double outside the target's range is undefined, so
                            // non-negative values go through 64 bits and keep the low 32:
                            // 4294967295 becomes -1 and 1e10 becomes 1410065408.
                            return v < 0 ? static_cast<int32_t>(v)
                                         : static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)));
                        },
                        [](void *c, int32_t index, size_t *length) -> const char * {
                            const Args *a = static_cast<const Args *>(c);
                            const size_t i = static_cast<size_t>(index - 2);
                            if (i >= a->strings.size()) {
                                *length = 0;
                                // A valid empty string with length 0, so the formatter has no null
                                // pointer to deal with.
                                return "";
                            }
                            *length = a->strings[i].size();
                            // The length is reported separately, which lets a string with a zero
                            // byte inside pass whole. The pointer stays good because args outlives
                            // the FormatString call.
                            return a->strings[i].c_str();
                        }};
    vlFormatSink sink{&o.text, [](void *c, const char *bytes, size_t length) -> vlErrorCode {
                          // Output may arrive in several pieces; each is appended by length, so
                          // zero bytes survive.
                          static_cast<std::string *>(c)->append(bytes, length);
                          return 0;
                      }};
    o.error = FormatString(format.data(), format.size(), &source, &sink);
    return o;
}

// Declared apart from its definition to carry the attribute, which makes the compiler check the
// arguments against the format.
std::string Libc(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Libc(const char *format, ...) {
    // Large enough for the longest case below; vsnprintf would cut longer text and the comparison
    // would then fail.
    char buffer[1024];
    va_list list;
    va_start(list, format);
    std::vsnprintf(buffer, sizeof buffer, format, list);
    va_end(list);
    return buffer;
}

TEST(FormatStr, Examples) {
    EXPECT_EQ(Format("%5.2f|%-4d|%x", {{3.14159, 7, 255}, {}}).text, " 3.14|7   |ff");
    EXPECT_EQ(Format("100%%", {}).text, "100%");
    EXPECT_EQ(Format("%.3s", {{}, {"abcdef"}}).text, "abc");
    const std::string long120(120, 'z');
    EXPECT_EQ(Format("%5s", {{}, {long120}}).text, long120);
    // A width of three digits is refused, even though the text is only 120 bytes long. With 99 the
    // width is accepted and adds no padding, while a precision of 99 does cut the text.
    EXPECT_EQ(Format("[%-150s]", {{}, {long120}}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Format("[%-99s]", {{}, {long120}}).text, "[" + long120 + "]");
    EXPECT_EQ(Format("[%.99s]", {{}, {long120}}).text, "[" + long120.substr(0, 99) + "]");
    // The second character is 0 and adds no byte; std::string would compare unequal if it did.
    EXPECT_EQ(Format("%c%c", {{65, 0}, {}}).text, "A");
    EXPECT_EQ(Format("no conversions", {}).text, "no conversions");
    // The explicit sizes keep the zero byte: five bytes of format become four of output.
    EXPECT_EQ(Format(std::string("a\0b%d", 5), {{1}, {}}).text, std::string("a\0b1", 4));
    // Missing arguments read 0 and "".
    EXPECT_EQ(Format("%d|%s|%x", {}).text, "0||0");
}

// Each conversion with flags, width and precision against snprintf.
TEST(FormatStr, AgainstSnprintf) {
    // Includes both ends of the 32-bit range, 1e10 beyond it, and 1.5e-7, which is 0 to the
    // integer conversions but not to the floating ones.
    const double numbers[] = {0, 1, -1, 3.75, -2.5, 255, 65535, 2147483647, -2147483648.0, 1e10, 1.5e-7};
    for (double x : numbers) {
        // Has to match the integer callback in Format, otherwise libc would be given a different
        // number than the formatter.
        const int32_t i = (x < 0) ? static_cast<int32_t>(x)
                                  : static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(x)));
        const unsigned u = static_cast<unsigned>(i);
        EXPECT_EQ(Format("%d", {{x}, {}}).text, Libc("%d", i)) << x;
        EXPECT_EQ(Format("%+08i", {{x}, {}}).text, Libc("%+08i", i)) << x;
        EXPECT_EQ(Format("%-6d|", {{x}, {}}).text, Libc("%-6d|", i)) << x;
        EXPECT_EQ(Format("%o", {{x}, {}}).text, Libc("%o", u)) << x;
        EXPECT_EQ(Format("%#o", {{x}, {}}).text, Libc("%#o", u)) << x;
        EXPECT_EQ(Format("%u", {{x}, {}}).text, Libc("%u", u)) << x;
        EXPECT_EQ(Format("%08x", {{x}, {}}).text, Libc("%08x", u)) << x;
        EXPECT_EQ(Format("%#X", {{x}, {}}).text, Libc("%#X", u)) << x;
        EXPECT_EQ(Format("%e", {{x}, {}}).text, Libc("%e", x)) << x;
        EXPECT_EQ(Format("%.3E", {{x}, {}}).text, Libc("%.3E", x)) << x;
        EXPECT_EQ(Format("%10.4f", {{x}, {}}).text, Libc("%10.4f", x)) << x;
        EXPECT_EQ(Format("% f", {{x}, {}}).text, Libc("% f", x)) << x;
        EXPECT_EQ(Format("%g", {{x}, {}}).text, Libc("%g", x)) << x;
        EXPECT_EQ(Format("%#.12G", {{x}, {}}).text, Libc("%#.12G", x)) << x;
    }
    EXPECT_EQ(Format("%c", {{'x'}, {}}).text, Libc("%c", 'x'));
    EXPECT_EQ(Format("%3c|", {{'x'}, {}}).text, Libc("%3c|", 'x'));
    EXPECT_EQ(Format("%10s|%-10s|", {{}, {"left", "right"}}).text, Libc("%10s|%-10s|", "left", "right"));
    EXPECT_EQ(Format("%.2s", {{}, {"abc"}}).text, Libc("%.2s", "abc"));
    // The widest item fits the item area.
    EXPECT_EQ(Format("%99.99f", {{1e308}, {}}).text, Libc("%99.99f", 1e308));
    // A number above 2^31 formatted with %d keeps its 32-bit pattern.
    EXPECT_EQ(Format("%d", {{4294967295.0}, {}}).text, "-1");
}

TEST(FormatStr, Quoted) {
    // Quotes and backslashes get a backslash in front, and so does a newline, which itself stays
    // in the text. A zero byte becomes the four characters \000.
    EXPECT_EQ(Format("%q", {{}, {"say \"hi\"\n"}}).text, "\"say \\\"hi\\\"\\\n\"");
    EXPECT_EQ(Format("%q", {{}, {"a\\b"}}).text, "\"a\\\\b\"");
    EXPECT_EQ(Format("%q", {{}, {std::string("a\0b", 3)}}).text, "\"a\\000b\"");
    // A width is accepted with this conversion but adds no padding.
    EXPECT_EQ(Format("%10q", {{}, {"x"}}).text, "\"x\"");
    EXPECT_EQ(Format("%q", {}).text, "\"\"");
}

TEST(FormatStr, Malformed) {
    // Covers numbers of three digits, an unknown letter, formats that end inside a conversion, a
    // width before "%%", and the libc features that are not taken over: length modifiers, "%n",
    // "%p" and "*". The long entry has 19 flags and a two-digit width, so it fails on length
    // although each part is valid.
    const std::vector<std::string> bad = {"%123d", "%.123f", "%y", "abc%", "%5", "%.", "%-+ #0-+ #0-+ #0-+ #99d",
                                          "%5%", "%ld", "%n", "%p", "%*d"};
    for (const std::string &f : bad) EXPECT_EQ(Format(f, {{1}, {"s"}}).error, ERR_WRONGUSAGE) << "'" << f << "'";
    // 18 bytes of flags, width and precision are still accepted.
    EXPECT_EQ(Format("%-+ #0-+ #0-+99.99d", {{1}, {}}).error, 0);
}

}  // namespace
