// The expression evaluator: values and error codes for a table of
// expressions, with and without variables, and the nesting bound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "libs/string/eval_expression.h"

namespace {

// Expressions go through Eval, which turns a string and an optional name list into the raw
// arguments of EvalExpression and returns the error code and the value together as an Outcome.
// Most tests check the two apart, since a value has meaning only when the error is 0. Names and
// values are matched by position, so both lists must keep the same order. The remaining tests
// cover IsValidEvalName and input long enough to reach the nesting bound.
struct Outcome {
    vlErrorCode error;
    double value;
};

// names: "x\0y\0" style block (an empty name ends it).
Outcome Eval(const std::string &text, const std::string &names = std::string(),
             const std::vector<double> &values = {}) {
    Outcome o{0, 0};
    std::string block = names;
    block.push_back('\0');
    // The two zeros end the last name and then the block, so a caller may leave out the closing
    // zeros; surplus ones come after the empty name that already ends the list.
    block.push_back('\0');
    // The size is passed along with the pointer, so a zero byte inside the text doesn't shorten
    // it. Without names the evaluator gets a null block rather than an empty one.
    o.error = EvalExpression(text.c_str(), text.size(), names.empty() ? nullptr : block.data(),
                             values.empty() ? nullptr : values.data(), &o.value);
    return o;
}

struct Case {
    const char *text;
    double value;  // when error is 0
    vlErrorCode error;
};

TEST(Eval, Table) {
    const std::vector<Case> cases = {
        {"2+3*4", 14, 0},
        {"2^3^2", 512, 0},
        {"-2^2", -4, 0},
        {"2*-3", -6, 0},
        {"(2+3)*4", 20, 0},
        {"7 \\ 2", 3, 0},
        {"-7 \\ 2", -3, 0},
        {"-7 % 3", -1, 0},
        {"7 % -3", 1, 0},
        {"1 / 0", 0, ERR_ZERODIVISION},
        {"1 \\ 0.5", 0, ERR_ZERODIVISION},
        {"1 % 0", 0, ERR_ZERODIVISION},
        {"1 << 4", 16, 0},
        {"1<<4", 0, ERR_VALUEEXPECTED},
        {"~0", 4294967295.0, 0},
        {"~-1", 0, 0},
        {"-1 >> 28", 15, 0},
        {"1 << 33", 2, 0},
        {"4294967295 | 0", 4294967295.0, 0},
        {"12 & 10", 8, 0},
        {"12 ~ 10", 6, 0},
        {"12 | 3", 15, 0},
        {"1 <> 2", 1, 0},
        {"3 = 3", 1, 0},
        {"3 < 2", 0, 0},
        {"3 >= 3", 1, 0},
        {"2 <= 1", 0, 0},
        {"2 > 1", 1, 0},
        {"2 AND 3", 3, 0},
        {"0 and 3", 0, 0},
        {"0 or 5", 5, 0},
        {"4 Or 5", 4, 0},
        {"not 0", 1, 0},
        {"NOT 7", 0, 0},
        {"0 and 1/0", 0, ERR_ZERODIVISION},
        {"$FF + 0x10", 271, 0},
        {"1.5e2", 150, 0},
        {"\t 1 +\t2 ", 3, 0},
        {"(1", 0, ERR_UNMPARENTHESES},
        {"1)", 0, ERR_SYNTAXERROR},
        {"2x", 0, ERR_SYNTAXERROR},
        {"", 0, ERR_VALUEEXPECTED},
        {"1 +", 0, ERR_VALUEEXPECTED},
        {"1 .. 2", 0, ERR_WRONGOPCST},
        {"$", 0, ERR_SYNTAXERROR},
        {"0x", 0, ERR_SYNTAXERROR},
        {"1 2", 0, ERR_SYNTAXERROR},
        {"1 + 2 * (3 - 1) ^ 2", 9, 0},
        {"-2147483648 \\ -1", 2147483648.0, 0},
        {"-2147483648 % -1", 0, 0},
        {"1e300 * 1e300 > 1", 1, 0},
    };
    for (const Case &c : cases) {
        const Outcome o = Eval(c.text);
        EXPECT_EQ(o.error, c.error) << "'" << c.text << "'";
        // The value column of an error row is only a filler, and a row that failed unexpectedly
        // has been reported already.
        if (c.error == 0 && o.error == 0) {
            EXPECT_DOUBLE_EQ(o.value, c.value) << "'" << c.text << "'";
        }
    }
}

TEST(Eval, Variables) {
    // The explicit length keeps the embedded zeros; without it the string would end after "x". 17
    // counts 16 written bytes plus the literal's own terminator.
    const std::string names = std::string("x\0y\0long_Name$!\0", 17);
    const std::vector<double> values = {2, 3, 10};
    EXPECT_DOUBLE_EQ(Eval("x*Y", names, values).value, 6);
    EXPECT_EQ(Eval("x*Y", names, values).error, 0);
    // The whole name is looked up, so "x1" is unknown and not x followed by 1.
    EXPECT_EQ(Eval("x1", names, values).error, ERR_VALUEEXPECTED);
    EXPECT_DOUBLE_EQ(Eval("LONG_name$! - x", names, values).value, 8);
    EXPECT_EQ(Eval("z", names, values).error, ERR_VALUEEXPECTED);
    // Without variables a name is no value.
    EXPECT_EQ(Eval("x").error, ERR_VALUEEXPECTED);
}

TEST(Eval, NameRules) {
    EXPECT_EQ(IsValidEvalName("x", 1), 1);
    EXPECT_EQ(IsValidEvalName("_a1$!", 5), 1);
    EXPECT_EQ(IsValidEvalName("1a", 2), 0);
    EXPECT_EQ(IsValidEvalName("", 0), 0);
    EXPECT_EQ(IsValidEvalName("a b", 3), 0);
    EXPECT_EQ(IsValidEvalName("\xE9t\xE9", 3), 0);
    // 64 characters is the longest name accepted.
    const std::string name64(64, 'a'), name65(65, 'a');
    EXPECT_EQ(IsValidEvalName(name64.data(), name64.size()), 1);
    EXPECT_EQ(IsValidEvalName(name65.data(), name65.size()), 0);
}

// Text behind an embedded zero byte makes the expression incomplete.
TEST(Eval, EmbeddedZeroByte) {
    // The length of 6 keeps "+3" behind the zero byte; a plain literal would stop at "1+2" and
    // evaluate without error.
    const std::string text("1+2\0+3", 6);
    EXPECT_EQ(Eval(text).error, ERR_SYNTAXERROR);
}

// Deep parentheses, long unary chains and right-associative chains are
// refused with ERR_COMPLEXEXPR instead of exhausting the native stack;
// long flat chains are fine.
TEST(Eval, DepthBound) {
    EXPECT_EQ(Eval(std::string(100000, '(') + "1" + std::string(100000, ')')).error, ERR_COMPLEXEXPR);
    EXPECT_EQ(Eval(std::string(100000, '-') + "1").error, ERR_COMPLEXEXPR);
    // Each "^" takes the rest of the chain as its right operand, so the nesting grows with the
    // length even without parentheses.
    std::string power = "1";
    for (int i = 0; i < 100000; i++) power += "^1";
    EXPECT_EQ(Eval(power).error, ERR_COMPLEXEXPR);

    std::string sum = "0";
    for (int i = 0; i < 100000; i++) sum += "+1";
    Outcome o = Eval(sum);
    EXPECT_EQ(o.error, 0);
    EXPECT_DOUBLE_EQ(o.value, 100000);

    EXPECT_DOUBLE_EQ(Eval(std::string(50, '(') + "7" + std::string(50, ')')).value, 7);
    // An odd number of signs leaves the value negative.
    EXPECT_DOUBLE_EQ(Eval(std::string(51, '-') + "7").value, -7);
}

}  // namespace
