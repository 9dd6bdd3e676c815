// The constant tables: every built-in error code appears under its name with
// its number, the general constants keep their values, and no name repeats
// (names are compared without regard to case).
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

#include "base/error_codes.h"
#include "libs/math/math_constants.h"
#include "libs/system/system_constants.h"

namespace {

// The cast to unsigned char matters because tolower is undefined for negative values other than
// EOF, which a plain char above 127 can become.
std::string Lower(const char *s) {
    std::string out(s);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TEST(SystemConstants, HoldEveryErrorCode) {
    std::map<std::string, double> byName;
    // A row with a null name ends the table.
    for (const vlLibraryConstant *row = gSystemConstants; row->name; row++) {
        EXPECT_EQ(row->string, nullptr) << row->name;
        // emplace reports false when the key is already there, so two names that differ only in
        // case fail here.
        EXPECT_TRUE(byName.emplace(Lower(row->name), row->number).second) << "repeated " << row->name;
    }
    struct Code {
        const char *name;
        int32_t number;
    };
    // The list is built from the same .def file that defines the codes; the macro keeps only name
    // and number. A code added there without a row in the table fails the loop below.
    static const Code kCodes[] = {
#define VL_ERROR(name, number, catalogId, text) {#name, number},
#include "base/error_codes.def"
#undef VL_ERROR
    };
    const int codes = static_cast<int>(sizeof kCodes / sizeof kCodes[0]);
    for (const Code &c : kCodes) {
        ASSERT_EQ(byName.count(Lower(c.name)), 1u) << c.name;
        EXPECT_EQ(byName[Lower(c.name)], c.number) << c.name;
    }
    EXPECT_GT(codes, 500);
    EXPECT_EQ(byName["err_none"], 0);
    EXPECT_EQ(byName["err_assertfailed"], 1493);
    // The loop finds missing codes, but only the total shows surplus rows. Adding or removing a
    // general constant means changing this sum.
    EXPECT_EQ(CountLibraryConstants(gSystemConstants), 120u + 1u + static_cast<size_t>(codes));
}

TEST(SystemConstants, GeneralValues) {
    std::map<std::string, double> byName;
    // Names keep their case here, so the lookups below also check the spelling. A missing name
    // makes at() throw, which fails the test.
    for (const vlLibraryConstant *row = gSystemConstants; row->name; row++) byName[row->name] = row->number;
    const std::map<std::string, double> expected = {
        {"SECONDS", 0},        {"NUMBER", 2},         {"STRING", 3},          {"TABLE", 4},
        {"FUNCTION", 5},       {"USERDATA", 8},       {"LIGHTUSERDATA", 9},   {"THREAD", 10},
        {"BYTE", 7},           {"SHORT", 6},          {"WORD", 6},            {"LONG", 1},
        {"INTEGER", 1},        {"PRGTYPE_APPLET", 1}, {"LANGUAGE_UNKNOWN", 18}, {"COUNTRY_UNKNOWN", 38},
        {"PLUGINCAPS_SAVESAMPLE", 512}, {"FILETYPEFLAGS_FPS", 8}};
    for (const auto &e : expected) EXPECT_EQ(byName.at(e.first), e.second) << e.first;
}

// The count comes first, so that row 0 is known to exist before it is read.
TEST(MathConstants, Pi) {
    ASSERT_EQ(CountLibraryConstants(gMathConstants), 1u);
    EXPECT_STREQ(gMathConstants[0].name, "PI");
    EXPECT_EQ(gMathConstants[0].number, 3.141592653589793);
}

}  // namespace
