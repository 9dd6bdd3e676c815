// The string library's commands called through the machine: one table of
// (command, arguments) -> results or error code per group, the iterator of
// PatternFindStr, function replacements, Eval's variables and the argument
// errors of the accessors.
#if __has_include("runtime/vm/vm_aux.h") && __has_include("runtime/core/arg_accessors.h")
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "libs/tests/command_table.h"
#include "runtime/vm/vm_string.h"

namespace {

using libtest::Call;
using libtest::Outcome;
using libtest::RunTable;
using libtest::Value;

// Passes an explicit Nil, which differs from leaving the argument out: StrLen gives 0 for Nil but
// ERR_MISSINGPARAMTR with no argument.
const Value kNil;

// Each row holds a command, its arguments, the expected results and the expected error code; a row
// that expects an error lists no results.
TEST(StringCommands, MeasureAndConvert) {
    // Numbers are measured as text, so 12.5 has length 4. Val also returns how many characters it
    // used: 2 for "12abc", 3 for "$ff", and 0 when a space comes first. BinStr's second argument
    // is the highest bit shown, so 7 gives eight digits and leaving it out gives 32. The case
    // commands follow Latin-1: \xE9 pairs with \xC9, while the signs \xF7 and \xD7 stay as they
    // are.
    RunTable({
        {"StrLen", {"abc"}, {3}, 0},
        {"StrLen", {kNil}, {0}, 0},
        {"StrLen", {12.5}, {4}, 0},
        {"StrLen", {}, {}, ERR_MISSINGPARAMTR},
        {"StrLen", {"a", "b"}, {}, ERR_TOOMANYARGS},
        {"Asc", {""}, {0}, 0},
        {"Asc", {"\xE9x"}, {0xE9}, 0},
        {"Chr", {65}, {"A"}, 0},
        {"Chr", {0}, {""}, 0},
        {"Chr", {256}, {}, ERR_WRONGUSAGE},
        {"Chr", {-1}, {}, ERR_WRONGUSAGE},
        {"Val", {"12abc"}, {12, 2}, 0},
        {"Val", {" 12"}, {0, 0}, 0},
        {"Val", {"$ff"}, {255, 3}, 0},
        {"HexStr", {255}, {"$FF"}, 0},
        {"HexStr", {-1}, {"$FFFFFFFF"}, 0},
        {"BinStr", {5, 7}, {"00000101"}, 0},
        {"BinStr", {5, 2}, {""}, 0},
        {"BinStr", {1}, {"00000000000000000000000000000001"}, 0},
        {"StrStr", {3.14159}, {"3.14"}, 0},
        {"StrStr", {2.5, 0}, {"2"}, 0},
        {"StrStr", {2.5, -1}, {"2."}, 0},
        {"StrStr", {7}, {"7"}, 0},
        {"PadNum", {7, 3}, {"007"}, 0},
        {"PadNum", {1234, 2}, {"1234"}, 0},
        {"PadNum", {-1, 3}, {}, ERR_WRONGUSAGE},
        {"PadNum", {1, 0}, {}, ERR_WRONGUSAGE},
        {"UpperStr", {"abc\xE9\xF7"}, {"ABC\xC9\xF7"}, 0},
        {"LowerStr", {"ABC\xC9\xD7"}, {"abc\xE9\xD7"}, 0},
        {"ToNumber", {"ff", 16}, {255}, 0},
        {"ToNumber", {"17 ", 8}, {15}, 0},
        {"ToNumber", {"12x", 8}, {0}, 0},
        {"ToNumber", {"1", 37}, {}, ERR_WRONGUSAGE},
        {"ToNumber", {"$1F"}, {31}, 0},
        {"ToNumber", {"abc"}, {0}, 0},
        {"ToNumber", {42}, {42}, 0},
        {"ToString", {kNil}, {"Nil"}, 0},
        {"ToString", {1.5}, {"1.5"}, 0},
        {"ToString", {"s"}, {"s"}, 0},
        {"CRC32Str", {"123456789"}, {static_cast<double>(0xCBF43926u)}, 0},
        {"CRC32Str", {""}, {}, ERR_WRONGUSAGE},
        {"CRC32Str", {kNil}, {}, ERR_WRONGUSAGE},
        {"MD5Str", {"abc"}, {"900150983cd24fb0d6963f7d28e17f72"}, 0},
        {"MD5Str", {""}, {}, ERR_WRONGUSAGE},
    });
}

// Positions count from 0. LeftStr and MidStr accept a negative argument and clamp it, but
// UnleftStr, UnrightStr, UnmidStr and InsertStr refuse one with ERR_WRONGUSAGE.
TEST(StringCommands, Cutting) {
    // With 1 as its fourth argument InsertStr overwrites instead of shifting: "XY" at 1 in "abc"
    // covers "bc" and gives "aXY". TrimStr cuts the front for 0 and the end for 1, and takes just
    // one character to trim.
    RunTable({
        {"LeftStr", {"abcdef", 2}, {"ab"}, 0},
        {"LeftStr", {"abcdef", -2}, {""}, 0},
        {"RightStr", {"abcdef", 2}, {"ef"}, 0},
        {"RightStr", {"abcdef", 99}, {"abcdef"}, 0},
        {"MidStr", {"abcdef", 1, 3}, {"bcd"}, 0},
        {"MidStr", {"abcdef", 6, 3}, {""}, 0},
        {"MidStr", {"abcdef", -2, 3}, {"abc"}, 0},  // clamped
        {"MidStr", {"abcdef", 2, 0}, {""}, 0},
        {"UnleftStr", {"abcdef", 2}, {"abcd"}, 0},
        {"UnleftStr", {"abcdef", -1}, {}, ERR_WRONGUSAGE},
        {"UnrightStr", {"abcdef", 2}, {"cdef"}, 0},
        {"UnrightStr", {"abcdef", -1}, {}, ERR_WRONGUSAGE},
        {"UnmidStr", {"abcdef", 1, 2}, {"adef"}, 0},
        {"UnmidStr", {"abcdef", 1, 0}, {"abcdef"}, 0},
        {"UnmidStr", {"abcdef", 10, 2}, {"abcdef"}, 0},  // past the end: nothing cut
        {"UnmidStr", {"abcdef", -1, 2}, {}, ERR_WRONGUSAGE},
        {"InsertStr", {"abc", "XY", 1}, {"aXYbc"}, 0},
        {"InsertStr", {"abc", "XY", 1, 1}, {"aXY"}, 0},
        {"InsertStr", {"abc", "X", 10}, {"abcX"}, 0},
        {"InsertStr", {"", "X", 10}, {"X"}, 0},
        {"InsertStr", {"abc", "X", -1}, {}, ERR_WRONGUSAGE},
        {"AddStr", {"ab", 1}, {"ab1"}, 0},
        {"RepeatStr", {"ab", 3}, {"ababab"}, 0},
        {"RepeatStr", {"ab", 0}, {}, ERR_WRONGUSAGE},
        {"RepeatStr", {"abc", 2147483647}, {}, ERR_MEM},  // beyond the longest string
        {"TrimStr", {"xxaxx", "x", 0}, {"axx"}, 0},
        {"TrimStr", {"xxaxx", "x", 1}, {"xxa"}, 0},
        {"TrimStr", {"xxx", "x", 0}, {""}, 0},
        {"TrimStr", {"xxx", "xx", 0}, {}, ERR_WRONGUSAGE},
    });
}

// The argument after the search strings switches case sensitivity, with 0 ignoring case, and the
// next one is the start position, which must not be negative.
TEST(StringCommands, Searching) {
    // Matches don't overlap, so "aa" counts twice in "aaaa". ReplaceStr from position 1 in "abab"
    // skips the "ab" at 0 and replaces the one at 2, giving "abb". For SplitStr the row checks
    // only that a table and the count 3 come back.
    RunTable({
        {"FindStr", {"abcabc", "c", 1, 3}, {5}, 0},
        {"FindStr", {"abc", ""}, {-1}, 0},
        {"FindStr", {"ABC", "b", 0}, {1}, 0},
        {"FindStr", {"abc", "b", 1, -1}, {}, ERR_WRONGUSAGE},
        {"CountStr", {"aaaa", "aa"}, {2}, 0},
        {"CountStr", {"aaaa", "a", 1, -1}, {}, ERR_WRONGUSAGE},
        {"ReplaceStr", {"aXbXc", "x", "--", 0}, {"a--b--c"}, 0},
        {"ReplaceStr", {"abab", "ab", "b", 1, 1}, {"abb"}, 0},
        {"ReplaceStr", {"abc", "", "x"}, {"abc"}, 0},
        {"ReplaceStr", {"abc", "b", "x", 1, -1}, {}, ERR_WRONGUSAGE},
        {"SplitStr", {"a,,b", ","}, {libtest::OfType(VM_TTABLE), 3}, 0},
        {"SplitStr", {"a", ",,"}, {}, ERR_WRONGUSAGE},
    });
    // The pieces of SplitStr and StrToArray's bytes, read from the tables.
    vlVmState *state = libtest::Machine();
    // The height before the call. The function and its arguments are replaced by the results, so
    // the table lands at base + 1 and the count above it.
    const int32_t base = VmGetTop(state);
    libtest::PushCommand(state, "splitstr");
    VmPushString(state, ",a,");
    VmPushString(state, ",");
    ASSERT_EQ(VmPCall(state, 2, 2, 0), 0);
    EXPECT_EQ(VmToNumber(state, -1), 3);
    // A separator at either end yields an empty piece, so ",a," splits into three, stored from
    // index 0.
    const char *expected[] = {"", "a", ""};
    for (int32_t i = 0; i < 3; i++) {
        VmRawGetIndex(state, base + 1, i);
        EXPECT_EQ(libtest::ReadValue(state, -1), Value(expected[i])) << i;
        // Pops the value just read, so that the table stays at base + 1 and the stack doesn't grow
        // with each round.
        VmSetTop(state, -2);
    }
    // Needed before the next call: with SplitStr's results left in place, base + 1 would still be
    // the old table and not the one from StrToArray.
    VmSetTop(state, base);
    libtest::PushCommand(state, "strtoarray");
    VmPushString(state, "AB");
    ASSERT_EQ(VmPCall(state, 1, 1, 0), 0);
    const double bytes[] = {65, 66, 0};
    for (int32_t i = 0; i < 3; i++) {
        VmRawGetIndex(state, base + 1, i);
        EXPECT_EQ(VmToNumber(state, -1), bytes[i]) << i;
        VmSetTop(state, -2);
    }
    VmSetTop(state, base);
}

// The command returns the new text and the number of replacements. An empty pattern matches before
// each character and once at the end, so "abc" gives four. A fourth argument limits the count, and
// 0 replaces nothing.
TEST(StringCommands, Patterns) {
    // A faulty pattern is only reported once matching reaches the fault: "a%" fails on "abc", but
    // on "xyz" the "a" never matches and the text comes back unchanged. %1 is refused when the
    // pattern has no capture.
    RunTable({
        {"PatternReplaceStr", {"hello world", "(%w+)", "<%1>"}, {"<hello> <world>", 2}, 0},
        {"PatternReplaceStr", {"abc", "", "-"}, {"-a-b-c-", 4}, 0},
        {"PatternReplaceStr", {"abc", "%w", "x", 2}, {"xxc", 2}, 0},
        {"PatternReplaceStr", {"abc", "%w", "x", 0}, {"abc", 0}, 0},
        {"PatternReplaceStr", {"abc", "^%w", "x"}, {"xbc", 1}, 0},
        {"PatternReplaceStr", {"abc", "b", 7}, {"a7c", 1}, 0},
        {"PatternReplaceStr", {"abc", "b", "%%"}, {"a%c", 1}, 0},
        {"PatternReplaceStr", {"abc", "b", "%0"}, {}, ERR_INVCAPIDX},
        {"PatternReplaceStr", {"abc", "b", "%1"}, {}, ERR_INVCAPIDX},
        {"PatternReplaceStr", {"abc", "b", kNil}, {}, ERR_WRONGUSAGE},
        {"PatternReplaceStr", {"abc", "[a-", "x"}, {}, ERR_MALFORMPAT2},
        {"PatternReplaceStr", {"abc", "a%", "x"}, {}, ERR_MALFORMPAT1},
        {"PatternReplaceStr", {"xyz", "a%", "x"}, {"xyz", 0}, 0},
        {"PatternReplaceStr", {"abc", "%b(", "x"}, {}, ERR_UNBALANCEDPAT},
        {"PatternReplaceStr", {"abc", ")", "x"}, {}, ERR_INVPATCAP},
        {"PatternReplaceStr", {"abc", std::string(33, '('), "x"}, {}, ERR_TOOMANYCAPTURES},
        {"PatternFindStr", {"abc"}, {}, ERR_MISSINGPARAMTR},
    });
}

// Runs the PatternFindStr iterator to its end and collects each call's results.
std::vector<std::vector<Value>> Iterate(const std::string &subject, const std::string &pattern, int32_t *error) {
    // PatternFindStr returns a function, which stays at base + 1 while the loop calls it. A fault
    // in the pattern may show up in either step, so error is set from both.
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    std::vector<std::vector<Value>> all;
    *error = 0;
    libtest::PushCommand(state, "patternfindstr");
    VmPushBytes(state, subject.data(), subject.size());
    VmPushBytes(state, pattern.data(), pattern.size());
    *error = VmPCall(state, 2, 1, 0);
    if (*error != 0) {
        VmSetTop(state, base);
        return all;
    }
    // The limit keeps a faulty iterator that never finishes from hanging the test. The longest run
    // expected here has four matches.
    for (int round = 0; round < 20; round++) {
        // A call uses up the function it is given, so a copy is called and the original is kept
        // for the next round. RunCall gets base + 1 as the height below that copy, and the loop
        // relies on it to leave the stack there.
        VmPushCopy(state, base + 1);
        libtest::Outcome o = libtest::RunCall(state, base + 1);
        if (o.error != 0) {
            *error = o.error;
            break;
        }
        // No results at all mark the end of the matches.
        if (o.results.empty()) break;
        all.push_back(o.results);
    }
    VmSetTop(state, base);
    return all;
}

// Without captures the whole match is returned, otherwise only the captures. An empty capture "()"
// gives a position, counted from 1 unlike in FindStr, so "abc" yields 1 to 4, the last one past
// the end.
TEST(StringCommands, PatternIterator) {
    int32_t error = 0;
    EXPECT_EQ(Iterate("one two", "%a+", &error), (std::vector<std::vector<Value>>{{"one"}, {"two"}}));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Iterate("abc", "()", &error), (std::vector<std::vector<Value>>{{1}, {2}, {3}, {4}}));
    EXPECT_EQ(Iterate("THE (quick) fox", "%((%a+)%)", &error), (std::vector<std::vector<Value>>{{"quick"}}));
    EXPECT_EQ(Iterate("f(a(b)c)d", "%b()", &error), (std::vector<std::vector<Value>>{{"(a(b)c)"}}));
    // %f[%w] matches the empty spot where a character outside %w is followed by one inside it, or
    // where the subject begins with one. This way "quick" is found right after the parenthesis.
    EXPECT_EQ(Iterate("THE (quick) fox", "%f[%w]%w+", &error),
              (std::vector<std::vector<Value>>{{"THE"}, {"quick"}, {"fox"}}));
    EXPECT_EQ(Iterate("k=v", "(%w)=(%w)", &error), (std::vector<std::vector<Value>>{{"k", "v"}}));
    Iterate("abc", "[a-", &error);
    EXPECT_EQ(error, ERR_MALFORMPAT2);
    Iterate("abc", "(a", &error);
    EXPECT_EQ(error, ERR_UNFINISHEDCAPTURE);
    // A thousand optional items that can all match the 2000 letters take the matcher past its
    // depth limit, which must come back as the error ERR_STACK.
    std::string deep;
    for (int i = 0; i < 1000; i++) deep += "a?";
    Iterate(std::string(2000, 'a'), deep, &error);
    EXPECT_EQ(error, ERR_STACK);
}

// A replacement function that returns nothing deletes each match; one that
// returns text replaces it; an error inside it propagates.
TEST(StringCommands, PatternReplaceWithFunction) {
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    // Returns the replacement count, or the error code negated, so that one number tells both
    // apart. On an error text keeps its old value.
    auto run = [&](const char *subject, const char *pattern, vlVmNativeFunction f, std::string *text) {
        libtest::PushCommand(state, "patternreplacestr");
        VmPushString(state, subject);
        VmPushString(state, pattern);
        VmPushNativeClosure(state, f, 0);
        const int32_t r = VmPCall(state, 3, 2, 0);
        // Copies the text out by its length, and before VmSetTop drops the result that owns it.
        if (r == 0) text->assign(VmToString(state, base + 1), VmStringLength(state, base + 1));
        const double count = (r == 0) ? VmToNumber(state, base + 2) : -1;
        VmSetTop(state, base);
        return r == 0 ? static_cast<int32_t>(count) : -r;
    };
    std::string text;
    EXPECT_EQ(run("a1b2", "%d", [](vlVmState *) -> int32_t { return 0; }, &text), 2);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(run("a1b2", "(%a)(%d)",
                  [](vlVmState *s) -> int32_t {
                      // The captures arrive as arguments 1 and 2. Pushing 2 before 1 swaps them,
                      // so "a1" becomes "1a" and "b2" becomes "2b".
                      VmPushCopy(s, 2);
                      VmPushCopy(s, 1);
                      VmConcat(s, 2);
                      return 1;
                  },
                  &text),
              2);
    EXPECT_EQ(text, "1a2b");
    EXPECT_EQ(run("a1", "%d", [](vlVmState *) -> int32_t { return ERR_USERABORT; }, &text), -ERR_USERABORT);
}

// Powers group from the right: 2^3^2 is 2^9 = 512, not 64. The remainder takes the sign of the
// left side, so -7 % 3 is -1. FormatStr fills in for missing arguments with 0 for %d and nothing
// for %s, but refuses a width of three digits, an unknown letter or a lone % at the end.
TEST(StringCommands, EvalAndFormat) {
    RunTable({
        {"Eval", {"2+3*4"}, {14}, 0},
        {"Eval", {"2^3^2"}, {512}, 0},
        {"Eval", {"-7 % 3"}, {-1}, 0},
        {"Eval", {"1 / 0"}, {}, ERR_ZERODIVISION},
        {"Eval", {"1<<4"}, {}, ERR_VALUEEXPECTED},
        {"Eval", {"(1"}, {}, ERR_UNMPARENTHESES},
        {"Eval", {"1)"}, {}, ERR_SYNTAXERROR},
        {"Eval", {"1 .. 2"}, {}, ERR_WRONGOPCST},
        {"Eval", {"1", 5}, {}, ERR_TABEXPECTED},
        {"FormatStr", {"%5.2f|%-4d|%x", 3.14159, 7, 255}, {" 3.14|7   |ff"}, 0},
        {"FormatStr", {"100%%"}, {"100%"}, 0},
        {"FormatStr", {"%d|%s"}, {"0|"}, 0},
        {"FormatStr", {"%.3s", "abcdef"}, {"abc"}, 0},
        {"FormatStr", {"%q", "a\"b\nc"}, {"\"a\\\"b\\\nc\""}, 0},
        {"FormatStr", {"%123d", 1}, {}, ERR_WRONGUSAGE},
        {"FormatStr", {"%y", 1}, {}, ERR_WRONGUSAGE},
        {"FormatStr", {"50%"}, {}, ERR_WRONGUSAGE},
        {"FormatStr", {}, {}, ERR_MISSINGPARAMTR},
    });
}

// Builds {variables = {[0] = {name = n0, value = v0}, ...}} and evaluates.
Outcome EvalWith(const char *text, const std::vector<std::pair<Value, Value>> &variables, int32_t firstIndex = 0) {
    // The stack grows as function, text, outer table, key "variables", inner table, and then one
    // entry table at a time. The relative indexes below depend on this order.
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    libtest::PushCommand(state, "eval");
    VmPushString(state, text);
    VmNewTable(state);
    VmPushString(state, "variables");
    VmNewTable(state);
    for (size_t i = 0; i < variables.size(); i++) {
        VmNewTable(state);
        // A Nil name leaves the key out, which lets a test build an entry that has no name.
        if (variables[i].first.type != VM_TNIL) {
            VmPushString(state, "name");
            libtest::PushValue(state, variables[i].first);
            VmSetTable(state, -3);
        }
        VmPushString(state, "value");
        libtest::PushValue(state, variables[i].second);
        VmSetTable(state, -3);
        // Stores the entry in the inner table just below it and pops it, so that the next entry
        // starts from the same stack.
        VmRawSetIndex(state, -2, firstIndex + static_cast<int32_t>(i));
    }
    // With the entries gone, -3 is the outer table again, and this stores the inner one under
    // "variables".
    VmSetTable(state, -3);
    return libtest::RunCall(state, base);
}

TEST(StringCommands, EvalVariables) {
    // Names ignore case, so Y finds the entry "y" and the result is 2 * 3 = 6.
    Outcome o = EvalWith("x*Y", {{"x", 2}, {"y", 3}});
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(o.results, std::vector<Value>{6});
    // x1 is read as one name and not as x followed by 1, so it is unknown here.
    EXPECT_EQ(EvalWith("x1", {{"x", 2}}).error, ERR_VALUEEXPECTED);
    EXPECT_EQ(EvalWith("x", {{"x", 2}}, 1).error, ERR_VALUEEXPECTED);  // entries from 1 are not seen
    // A name of 65 characters is refused, as are one that starts with a digit and a missing one,
    // each with ERR_WRONGUSAGE.
    EXPECT_EQ(EvalWith("x", {{std::string(65, 'x'), 1}}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(EvalWith("x", {{"1x", 1}}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(EvalWith("x", {{Value(), 1}}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(EvalWith("x", {{"x", "notanumber"}}).error, ERR_NUMTABLEARG);
    o = EvalWith("x + 1", {{"x", Value()}});
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(o.results, std::vector<Value>{1});  // a missing value reads 0
}

// Wrong argument types are raised by the accessors with their own codes.
TEST(StringCommands, AccessorErrors) {
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    // StrLen accepts Nil and numbers, as the first table shows, so a table is used here to get a
    // type error. Both calls use the same base, so the first must leave the stack as it was.
    libtest::PushCommand(state, "strlen");
    VmNewTable(state);
    EXPECT_EQ(libtest::RunCall(state, base).error, ERR_STREXPECTED);
    libtest::PushCommand(state, "chr");
    VmNewTable(state);
    EXPECT_EQ(libtest::RunCall(state, base).error, ERR_NUMEXPECTED);
}

// FindStr, ReplaceStr and SplitStr over a long subject through the machine.
TEST(StringCommands, LongSubject) {
    // The only match sits at the very end, behind 3145728 letters, so the search has to cross the
    // whole subject.
    std::string big(3 * 1024 * 1024, 'a');
    big += "needle";
    Outcome o = Call("FindStr", {big, "NEEDLE", 0});
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results, std::vector<Value>{static_cast<double>(big.size() - 6)});
    o = Call("ReplaceStr", {big, "a", "bb"});
    ASSERT_EQ(o.error, 0);
    // "needle" has no "a", so only the letters before it double: 2 * 3145728 + 6 characters.
    EXPECT_EQ(o.results[0].text.size(), 2 * (big.size() - 6) + 6);
    o = Call("UpperStr", {big});
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0].text, std::string(big.size() - 6, 'A') + "NEEDLE");
}

// Every command given a long subject built by appending (as `s = s .. piece`
// builds it) answers exactly as when the subject is built at once: while the
// subject ends its buffer, and as the prefix of a longer string built from
// it. The subject has embedded NULs and Latin-1 letters.
TEST(StringCommands, SubjectsBuiltByAppending) {
    // The length must be given, since a plain C string would end at the first NUL. The 8 bytes are
    // the seven written characters and the literal's own closing NUL, so each piece has two NULs.
    std::string piece = std::string("ab\0\xe9 Z9", 8);
    std::string subject;
    for (int i = 0; i < 60; i++) subject += piece;  // 480 bytes
    const struct {
        const char *command;
        std::vector<Value> rest;  // the arguments after the subject
    } rows[] = {
        {"StrLen", {}},          {"UpperStr", {}},        {"LowerStr", {}},
        {"LeftStr", {300}},      {"RightStr", {7}},       {"MidStr", {250, 20}},
        {"UnleftStr", {5}},      {"UnrightStr", {5}},     {"UnmidStr", {3, 400}},
        {"FindStr", {"\xe9 Z", 0}}, {"CountStr", {"b"}},    {"ReplaceStr", {"Z9", "zz"}},
        {"InsertStr", {"<>", 10}}, {"TrimStr", {"a"}},    {"RepeatStr", {2}},
        {"StrStr", {"9a"}},      {"Asc", {}},             {"MD5Str", {}},
        {"CRC32Str", {}},        {"Val", {}},             {"ToNumber", {}},
        {"SplitStr", {"Z"}},     {"AddStr", {"!"}},       {"PatternFindStr", {"%d"}},
        {"PatternReplaceStr", {"%d", "#"}},
    };
    vlVmState *state = libtest::Machine();
    for (const auto &row : rows) {
        std::vector<Value> arguments = {subject};
        arguments.insert(arguments.end(), row.rest.begin(), row.rest.end());
        // The reference: the same arguments, with the subject pushed in one go.
        const Outcome atOnce = Call(row.command, arguments);
        for (bool prefix : {false, true}) {
            SCOPED_TRACE(std::string(row.command) + (prefix ? " (prefix)" : ""));
            const int32_t base = VmGetTop(state);
            std::string lower(row.command);
            for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            libtest::PushCommand(state, lower.c_str());
            // Starts from an empty string. Each round pushes a piece and joins the top two values,
            // leaving one longer subject in the same slot.
            VmPushString(state, "");
            for (int i = 0; i < 60; i++) {
                VmPushBytes(state, piece.data(), piece.size());
                VmConcat(state, 2);
            }
            if (prefix) {
                // A longer string made from the subject takes its buffer's end.
                VmPushCopy(state, -1);
                // Joins the copy with "+tail" and pops the longer string, which leaves the subject
                // itself on top as the argument.
                VmPushString(state, "+tail");
                VmConcat(state, 2);
                VmSetTop(state, -2);
            }
            // Makes sure that appending really gave a buffered string. Otherwise both sides could
            // run on the same kind of string and the comparison would show nothing.
            ASSERT_TRUE(VmIsBufferedString(VmStringOf(state->top - 1)));
            for (const Value &v : row.rest) libtest::PushValue(state, v);
            const Outcome appended = libtest::RunCall(state, base);
            // The codes are compared as well as the results, so a command that refuses this
            // subject must refuse it in the same way in both forms.
            EXPECT_EQ(appended.error, atOnce.error);
            EXPECT_EQ(appended.results, atOnce.results);
        }
    }
}

}  // namespace
#endif
