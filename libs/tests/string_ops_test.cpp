// The string algorithms: search, count, replace and split tables, the
// cutting commands with their clamping, case maps, number texts, CRC-32 and
// MD5 (against md5sum).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libs/string/md5.h"
#include "libs/string/string_ops.h"
#include "runtime/core/crc32.h"

namespace {

std::string Span(const std::string &s, vlByteSpan span) { return s.substr(span.offset, span.length); }

vlErrorCode Append(void *context, const char *bytes, size_t length) {
    static_cast<std::string *>(context)->append(bytes, length);
    return 0;
}

TEST(StringSearch, FindAndCount) {
    struct Case {
        std::string s, sub;
        int32_t caseSensitive;
        int64_t start;
        int64_t find;
        int64_t count;
    };
    const std::vector<Case> cases = {
        {"abcabc", "c", 1, 3, 5, 1},
        {"abc", "", 1, 0, -1, 0},
        {"", "a", 1, 0, -1, 0},
        {"ABC", "b", 0, 0, 1, 1},
        {"ABC", "b", 1, 0, -1, 0},
        {"aaaa", "aa", 1, 0, 0, 2},
        {"abc", "c", 1, 3, -1, 0},
        {"abc", "c", 1, 99, -1, 0},
        {"abc", "abcd", 1, 0, -1, 0},
        {"xx\xC9T\xC9", "\xE9t\xE9", 0, 0, 2, 1},   // Latin-1 letters fold too
        {std::string("a\0b\0b", 5), std::string("\0b", 2), 1, 0, 1, 2},
        {"abab", "ab", 1, 1, 2, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FindBytes(c.s.data(), c.s.size(), c.sub.data(), c.sub.size(), c.caseSensitive, c.start), c.find)
            << c.s << " / " << c.sub;
        EXPECT_EQ(CountBytes(c.s.data(), c.s.size(), c.sub.data(), c.sub.size(), c.caseSensitive, c.start), c.count)
            << c.s << " / " << c.sub;
    }
}

TEST(StringSearch, Replace) {
    struct Case {
        std::string s, search, replace;
        int32_t caseSensitive;
        int64_t start;
        std::string result;
        int64_t count;
    };
    const std::vector<Case> cases = {
        {"aXbXc", "x", "--", 0, 0, "a--b--c", 2},
        {"abab", "ab", "b", 1, 1, "abb", 1},
        {"aaa", "a", "aa", 1, 0, "aaaaaa", 3},   // replacements are not searched again
        {"abc", "", "x", 1, 0, "abc", 0},
        {"abc", "b", "", 1, 0, "ac", 1},
        {"abc", "c", "x", 1, 3, "abc", 0},
        {"abc", "a", "x", 1, 4, "abc", 0},
        {"", "a", "x", 1, 0, "", 0},
    };
    for (const Case &c : cases) {
        std::string out;
        int64_t count = -1;
        vlByteSink sink{&out, Append};
        EXPECT_EQ(ReplaceBytes(c.s.data(), c.s.size(), c.search.data(), c.search.size(), c.replace.data(),
                               c.replace.size(), c.caseSensitive, c.start, &sink, &count),
                  0);
        EXPECT_EQ(out, c.result) << c.s;
        EXPECT_EQ(count, c.count) << c.s;
    }
}

TEST(StringSearch, Split) {
    struct Case {
        std::string s;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"a,,b", {"a", "", "b"}},
        {",", {"", ""}},
        {"", {""}},
        {"abc", {"abc"}},
        {",a,", {"", "a", ""}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> pieces;
        SplitBytes(c.s.data(), c.s.size(), ',', &pieces, [](void *ctx, const char *b, size_t n) -> vlErrorCode {
            static_cast<std::vector<std::string> *>(ctx)->emplace_back(b, n);
            return 0;
        });
        EXPECT_EQ(pieces, c.pieces) << c.s;
    }
}

TEST(StringCut, Spans) {
    const std::string s = "abcdef";
    EXPECT_EQ(Span(s, LeftSpan(s.size(), 2)), "ab");
    EXPECT_EQ(Span(s, LeftSpan(s.size(), 0)), "");
    EXPECT_EQ(Span(s, LeftSpan(s.size(), -3)), "");
    EXPECT_EQ(Span(s, LeftSpan(s.size(), 99)), "abcdef");
    EXPECT_EQ(Span(s, RightSpan(s.size(), 2)), "ef");
    EXPECT_EQ(Span(s, RightSpan(s.size(), 99)), "abcdef");
    EXPECT_EQ(Span(s, RightSpan(s.size(), -1)), "");
    EXPECT_EQ(Span(s, MidSpan(s.size(), 1, 3)), "bcd");
    EXPECT_EQ(Span(s, MidSpan(s.size(), 4, 99)), "ef");
    EXPECT_EQ(Span(s, MidSpan(s.size(), 6, 1)), "");
    EXPECT_EQ(Span(s, MidSpan(s.size(), 2, 0)), "");
    // A negative position is clamped to the start.
    EXPECT_EQ(Span(s, MidSpan(s.size(), -2, 3)), "abc");
    EXPECT_EQ(Span(s, MidSpan(s.size(), -2147483647 - 1, 2147483647)), "abcdef");
    EXPECT_EQ(Span(s, UnleftSpan(s.size(), 2)), "abcd");
    EXPECT_EQ(Span(s, UnleftSpan(s.size(), 99)), "");
    EXPECT_EQ(Span(s, UnrightSpan(s.size(), 2)), "cdef");
    EXPECT_EQ(Span(s, UnrightSpan(s.size(), 99)), "");

    struct UnmidCase {
        int64_t pos, count;
        std::string result;
    };
    for (const UnmidCase &c : std::vector<UnmidCase>{{1, 2, "adef"}, {0, 0, "abcdef"}, {4, 99, "abcd"},
                                                     {6, 3, "abcdef"}, {100, 3, "abcdef"}, {0, 6, ""}}) {
        vlByteSpan before, after;
        UnmidSpans(s.size(), c.pos, c.count, &before, &after);
        EXPECT_EQ(Span(s, before) + Span(s, after), c.result) << c.pos << "," << c.count;
    }
}

// InsertBytes and FormatPadNum through a sink that collects their output.
std::string Inserted(const char *s, size_t length, const char *insert, size_t insertLength, int64_t pos,
                     int32_t overwrite) {
    std::string out;
    const vlByteSink sink{&out, Append};
    EXPECT_EQ(InsertBytes(s, length, insert, insertLength, pos, overwrite, &sink), 0);
    return out;
}

std::string Padded(int32_t n, int32_t digits) {
    std::string out;
    const vlByteSink sink{&out, Append};
    EXPECT_EQ(FormatPadNum(n, digits, &sink), 0);
    return out;
}

TEST(StringCut, InsertAndTrim) {
    EXPECT_EQ(Inserted("abc", 3, "XY", 2, 1, 0), "aXYbc");
    EXPECT_EQ(Inserted("abc", 3, "XY", 2, 1, 1), "aXY");
    EXPECT_EQ(Inserted("abcdef", 6, "XY", 2, 1, 1), "aXYdef");
    EXPECT_EQ(Inserted("abc", 3, "X", 1, 10, 0), "abcX");
    EXPECT_EQ(Inserted("abc", 3, "X", 1, 0, 0), "Xabc");
    EXPECT_EQ(Inserted("", 0, "X", 1, 5, 0), "X");
    EXPECT_EQ(Inserted("abc", 3, "", 0, 1, 1), "abc");

    const std::string t = "xxaxx";
    EXPECT_EQ(Span(t, TrimSpan(t.data(), t.size(), 'x', 0)), "axx");
    EXPECT_EQ(Span(t, TrimSpan(t.data(), t.size(), 'x', 1)), "xxa");
    EXPECT_EQ(Span("xxx", TrimSpan("xxx", 3, 'x', 0)), "");
    EXPECT_EQ(Span("", TrimSpan("", 0, 'x', 1)), "");
}

TEST(StringCase, Latin1Maps) {
    std::string s = "Hello \xE9\xC9\xD7\xF7\xFF z!";
    UpperBytes(&s[0], s.size());
    EXPECT_EQ(s, "HELLO \xC9\xC9\xD7\xF7\xFF Z!");
    LowerBytes(&s[0], s.size());
    EXPECT_EQ(s, "hello \xE9\xE9\xD7\xF7\xFF z!");
}

TEST(StringNumbers, Texts) {
    char out[64];
    struct StrStrCase {
        double x;
        int32_t decimals;
        const char *text;
    };
    for (const StrStrCase &c : std::vector<StrStrCase>{{3.14159, 2, "3.14"}, {2.5, 0, "2"}, {2.5, -1, "2."},
                                                       {2.5, 5, "2.5"}, {7, 2, "7"}, {1e20, 2, "1e+20"},
                                                       {-0.125, 1, "-0.1"}, {2.999, 2, "2.99"}}) {
        FormatStrStr(c.x, c.decimals, out);
        EXPECT_STREQ(out, c.text) << c.x << " " << c.decimals;
    }
    // Exponent forms: only the digits between the point and the exponent
    // are cut; the exponent stays whole.
    struct ExponentCase {
        double x;
        const char *byDecimals[5];  // decimals 0, -1, 2, 5, 20
    };
    const int32_t kDecimals[5] = {0, -1, 2, 5, 20};
    for (const ExponentCase &c : std::vector<ExponentCase>{
             {1.5e20, {"1e+20", "1.e+20", "1.5e+20", "1.5e+20", "1.5e+20"}},
             {1.25e-7, {"1e-07", "1.e-07", "1.25e-07", "1.25e-07", "1.25e-07"}},
             {-2.5e-300, {"-2e-300", "-2.e-300", "-2.5e-300", "-2.5e-300", "-2.5e-300"}},
             {123456789012345678.0,
              {"1e+17", "1.e+17", "1.23e+17", "1.23456e+17", "1.2345678901235e+17"}},
             {1e20, {"1e+20", "1e+20", "1e+20", "1e+20", "1e+20"}},
         }) {
        for (int32_t k = 0; k < 5; k++) {
            const int32_t length = FormatStrStr(c.x, kDecimals[k], out);
            EXPECT_STREQ(out, c.byDecimals[k]) << c.x << " " << kDecimals[k];
            EXPECT_EQ(length, static_cast<int32_t>(std::strlen(out)));
        }
    }
    FormatHexStr(255, out);
    EXPECT_STREQ(out, "$FF");
    FormatHexStr(0xFFFFFFFFu, out);
    EXPECT_STREQ(out, "$FFFFFFFF");
    FormatHexStr(0, out);
    EXPECT_STREQ(out, "$0");
    FormatBinStr(5, 7, out);
    EXPECT_STREQ(out, "00000101");
    FormatBinStr(5, 2, out);
    EXPECT_STREQ(out, "");
    FormatBinStr(0x12345, 6, out);
    EXPECT_STREQ(out, "0010001101000101");
    EXPECT_EQ(FormatBinStr(0x80000001u, 1, out), 32);
    EXPECT_STREQ(out, "10000000000000000000000000000001");
    EXPECT_EQ(Padded(7, 3), "007");
    EXPECT_EQ(Padded(1234, 2), "1234");
    EXPECT_EQ(Padded(0, 1), "0");
    EXPECT_EQ(Padded(12, 70), std::string(68, '0') + "12");  // more zeros than one piece
}

TEST(StringNumbers, Parsing) {
    struct BaseCase {
        std::string text;
        int32_t base;
        uint32_t value;
    };
    for (const BaseCase &c : std::vector<BaseCase>{{"ff", 16, 255}, {"17 ", 8, 15}, {"12x", 8, 0}, {"  101", 2, 5},
                                                   {"-1", 10, 4294967295u}, {"+z", 36, 35}, {"", 10, 0},
                                                   {"99999999999", 10, 4294967295u}, {"4294967296", 10, 4294967295u},
                                                   {"- 5", 10, 0}, {"--5", 10, 0}, {"0x1F", 16, 31},
                                                   {std::string("5\0", 2), 10, 0}}) {
        EXPECT_EQ(ParseUnsignedInBase(c.text.data(), c.text.size(), c.base), c.value) << c.text << " base " << c.base;
    }
    int32_t used = -1;
    EXPECT_DOUBLE_EQ(ParseValLiteral("12abc", &used), 12);
    EXPECT_EQ(used, 2);
    EXPECT_DOUBLE_EQ(ParseValLiteral(" 12", &used), 0);
    EXPECT_EQ(used, 0);
    EXPECT_DOUBLE_EQ(ParseValLiteral("$ff", &used), 255);
    EXPECT_EQ(used, 3);
    EXPECT_DOUBLE_EQ(ParseValLiteral("-%101", &used), -5);
    EXPECT_EQ(used, 5);
    EXPECT_DOUBLE_EQ(ParseValLiteral("$", &used), 0);
    EXPECT_EQ(used, 0);
}

TEST(StringChecksums, Crc32CheckValue) {
    InitCrcTable();
    EXPECT_EQ(UpdateCrc32(0, "123456789", 9), 0xCBF43926u);
}

TEST(StringChecksums, Md5KnownVectors) {
    struct Case {
        std::string text;
        const char *digest;
    };
    for (const Case &c : std::vector<Case>{
             {"", "d41d8cd98f00b204e9800998ecf8427e"},
             {"a", "0cc175b9c0f1b6a831c399e269772661"},
             {"abc", "900150983cd24fb0d6963f7d28e17f72"},
             {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
             {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
              "57edf4a22be3c955ac49da2e2107b67a"}}) {
        char out[33];
        Md5Hex(c.text.data(), c.text.size(), out);
        EXPECT_STREQ(out, c.digest) << c.text;
    }
}

// md5sum is an independent implementation; lengths around the 56- and
// 64-byte padding boundaries and random bytes.
TEST(StringChecksums, Md5AgainstMd5sum) {
    const std::string dir = std::getenv("VL_TEST_TMP") ? std::getenv("VL_TEST_TMP") : "/tmp";
    const std::string path = dir + "/libs_md5_input.bin";
    std::mt19937 rng(1321);
    for (size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u, 70000u}) {
        std::string data(length, '\0');
        for (char &c : data) c = static_cast<char>(rng());
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        FILE *p = popen(("md5sum " + path + " 2>/dev/null").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[128] = {0};
        const bool read = std::fgets(line, sizeof line, p) != nullptr;
        pclose(p);
        if (!read) GTEST_SKIP() << "md5sum not available";
        char out[33];
        Md5Hex(data.data(), data.size(), out);
        EXPECT_EQ(std::string(line, 32), std::string(out)) << length;
        // Fed in uneven pieces it gives the same digest.
        vlMd5Context context;
        Md5Init(&context);
        for (size_t at = 0; at < data.size();) {
            const size_t take = std::min<size_t>(data.size() - at, 1 + rng() % 100);
            Md5Update(&context, data.data() + at, take);
            at += take;
        }
        unsigned char digest[16];
        Md5Final(&context, digest);
        char hex[33];
        for (int i = 0; i < 16; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_STREQ(hex, out) << length;
    }
    std::remove(path.c_str());
}

}  // namespace
