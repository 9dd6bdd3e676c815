/*
 * Checks the Latin-1 tables and the functions built on them against rules written out
 * independently and against the C library. The Expected functions restate the character ranges, so
 * a wrong table entry shows up by its code. The comparison and lower-casing tests then cover what
 * callers see, including characters with no case partner. UTF-8 conversion is compared with iconv,
 * and its results are released with FreeMemory.
 */
#include "base/latin1.h"

#include "platform/linux/memory.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwctype>
#include <iconv.h>
#include <string>

namespace {

// What each table must hold, written from the character ranges.
int ExpectedLower(int c)
{
    // The ranges stop around 0xD7, the multiplication sign, and before 0xDE, which has no partner
    // in these maps. Elsewhere the two cases lie 0x20 apart: 0xC9 becomes 0xE9.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDD))
        return c + 0x20;
    return c;
}
int ExpectedUpper(int c)
{
    // Leaves out 0xF7, 0xFE and 0xFF, and 0xDF lies below the range, so all four map to
    // themselves.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFD))
        return c - 0x20;
    return c;
}
int ExpectedLetter(int c)
{
    // Not symmetrical: 0xF7 is excluded but 0xD7 counts as a letter, as the tables have it.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xFF && c != 0xF7);
}
int ExpectedGraphic(int c)
{
    // Leaves out the space, the control codes and everything from 0x7F to 0xA0, which includes the
    // no-break space.
    return (c >= 0x21 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF);
}

TEST(Latin1Tables, EveryCodeMatchesItsRange)
{
    for (int c = 0; c < 256; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(gLatin1LowerMap[c], ExpectedLower(c));
        EXPECT_EQ(gLatin1UpperMap[c], ExpectedUpper(c));
        EXPECT_EQ(gLatin1LetterClass[c], ExpectedLetter(c));
        EXPECT_EQ(gLatin1GraphicClass[c], ExpectedGraphic(c));
        EXPECT_EQ(IsLetter(c), ExpectedLetter(c));
        EXPECT_EQ(IsGraphicChar(c), ExpectedGraphic(c));
        EXPECT_EQ(IsLetterOrDigit(c), (c >= '0' && c <= '9') || ExpectedLetter(c));
    }
}

// The case maps agree with the C library's Unicode case mapping wherever
// that mapping stays inside Latin-1 (it sends 0xFF and 0xB5 outside, and
// leaves 0xDF alone; the maps keep those codes unchanged), except for the
// thorn pair 0xDE/0xFE, which the maps deliberately leave unpaired.
TEST(Latin1Tables, CaseMapsAgreeWithTheCLibrary)
{
    const char *old = std::setlocale(LC_CTYPE, nullptr);
    // Copied because the string returned by setlocale may be overwritten by the next call, and it
    // is needed to restore the locale at the end.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale";
    for (int c = 0; c < 256; c++) {
        SCOPED_TRACE(c);
        wint_t up = std::towupper(static_cast<wint_t>(c));
        wint_t low = std::towlower(static_cast<wint_t>(c));
        if (c == 0xDE || c == 0xFE)
            up = low = static_cast<wint_t>(c);
        // The library maps 0xFF to 0x178, which does not fit in a byte, so the table must keep
        // 0xFF.
        EXPECT_EQ(gLatin1UpperMap[c], up <= 0xFF ? static_cast<int>(up) : c);
        EXPECT_EQ(gLatin1LowerMap[c], low <= 0xFF ? static_cast<int>(low) : c);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Latin1Tables, ClassesAboveTheByteRangeAreZero)
{
    // 0x100 + 'A' would pass as a letter if the code were cut to its low byte, so this checks that
    // the range is tested first.
    for (uint32_t c : {256u, 0x100u + 'A', 0xFFFFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(IsLetter(c), 0);
        EXPECT_EQ(IsLetterOrDigit(c), 0);
        EXPECT_EQ(IsGraphicChar(c), 0);
    }
    EXPECT_EQ(IsLetter(0xD7), 1);
    EXPECT_EQ(IsLetter(0xF7), 0);
}

struct CompareCase {
    const char *a;
    const char *b;
    int sign;
};

TEST(Latin1Compare, NoCaseTable)
{
    const CompareCase cases[] = {
        {"LOADBRUSH", "loadbrush", 0},
        {"\xC9T\xC9", "\xE9t\xE9", 0},             // ÉTÉ / été
        {"GR\xDC\xDF", "gr\xFC\xDF", 0},           // GRÜß / grüß
        {"\xDE", "\xFE", -1},                      // thorn: 0xDE vs 0xFE (upper map keeps 0xFE)
        {"\xD7", "\xF7", -1},                      // × and ÷ are not a case pair
        {"abc", "abd", -1},
        {"abd", "ABC", 1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"\xFF", "\xDF", 1},
    };
    for (const CompareCase &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        int r = CompareNoCase(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since the table records only its sign.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    // The result is the difference of the mapped bytes.
    EXPECT_EQ(CompareNoCase("a", "C"), 'A' - 'C');
    // The difference is +0x20, which also shows that bytes above 0x7F are compared as unsigned
    // values.
    EXPECT_EQ(CompareNoCase("\xFE", "\xDE"), 0xFE - 0xDE);
    const char *same = "Same";
    EXPECT_EQ(CompareNoCase(same, same), 0);
}

TEST(Latin1Compare, BoundedCompareStopsAfterN)
{
    EXPECT_EQ(CompareNoCaseN("LoadBrush", "loadbrushes", 9), 0);
    // The first nine letters match; the tenth compares the terminator with 'e', so the shorter
    // string sorts first.
    EXPECT_LT(CompareNoCaseN("LoadBrush", "loadbrushes", 10), 0);
    EXPECT_EQ(CompareNoCaseN("abc", "xyz", 0), 0);
    EXPECT_EQ(CompareNoCaseN("ab", "AB", 100), 0);
    EXPECT_GT(CompareNoCaseN("b", "A", 1), 0);
}

TEST(Latin1Lower, CommandNamesAreStoredLowerCased)
{
    char name[] = "LoadBrush";
    EXPECT_EQ(LowerCaseInPlace(name), name);
    EXPECT_STREQ(name, "loadbrush");

    char accented[] = "\xC0\xC9\xD7\xDE\xDF\xFF Zz";
    LowerCaseInPlace(accented);
    EXPECT_STREQ(accented, "\xE0\xE9\xD7\xDE\xDF\xFF zz");
}

// iconv from ISO-8859-1 to UTF-8 of every code 1..255.
std::string IconvUtf8(const std::string &latin1)
{
    iconv_t cd = iconv_open("UTF-8", "ISO-8859-1");
    // iconv_open signals failure with -1, not null. The marker text returned here can never equal
    // a real conversion, so the calling test fails visibly.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no iconv>";
    std::string in = latin1, out(in.size() * 4, '\0');
    char *ip = in.data(), *op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return "<iconv failed>";
    // iconv lowers ol by what it wrote, so the rest is unused space: one accented character gets
    // four bytes, leaves two and yields a string of size 2.
    out.resize(out.size() - ol);
    return out;
}

TEST(Latin1ToUtf8, WholeRangeMatchesIconv)
{
    std::string all;
    // Starts at 1 because the converter takes a C string and a zero byte would end it.
    for (int c = 1; c < 256; c++)
        all.push_back(static_cast<char>(c));
    char *utf8 = Latin1ToUtf8(all.c_str());
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(std::string(utf8), IconvUtf8(all));
    FreeMemory(utf8);

    for (int c = 0x80; c < 256; c++) {
        std::string one(1, static_cast<char>(c));
        std::string want = IconvUtf8(one);
        // Codes from 0x80 up take exactly two bytes in UTF-8, which is why the table stores pairs
        // and is indexed from 0x80.
        ASSERT_EQ(want.size(), 2u);
        EXPECT_EQ(gLatin1Utf8Pairs[c - 0x80][0], static_cast<unsigned char>(want[0])) << c;
        EXPECT_EQ(gLatin1Utf8Pairs[c - 0x80][1], static_cast<unsigned char>(want[1])) << c;
    }
}

TEST(Latin1ToUtf8, EmptyAndAsciiText)
{
    char *e = Latin1ToUtf8("");
    // Empty text still gives an allocated string that must be freed; it is not reported as null.
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, "");
    FreeMemory(e);
    char *a = Latin1ToUtf8("AddTextToPath");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "AddTextToPath");
    FreeMemory(a);
}

} // namespace
