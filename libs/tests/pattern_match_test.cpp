// The pattern matcher: find iteration, replacement, error codes and the
// recursion bound, as tables of subject, pattern and expected outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/string/pattern_match.h"

namespace {

// Every match's captures joined by "|", positions written as "#n"; an error
// ends the list with "!code".
std::vector<std::string> FindAll(const std::string &subject, const std::string &pattern) {
    // The subject goes in with its length, so zero bytes are matched like others.
    vlMatchState ms;
    InitMatchState(&ms, nullptr, subject.data(), subject.size());
    std::vector<std::string> out;
    // Carries the search on from one call to the next, so it must keep its value throughout the
    // loop.
    int64_t position = 0;
    const char *start = nullptr, *end = nullptr;
    // The cap of 100 ends the loop even if a search stopped advancing. The call returns 0 both at
    // the end of the subject and on an error, and only ms.error tells them apart afterwards.
    while (out.size() < 100 && PatternFindNextMatch(&ms, pattern.c_str(), &position, &start, &end)) {
        std::string item;
        // A pattern without captures still counts one, the whole match, which is how "%a+" yields
        // "one".
        for (int32_t i = 0; i < CaptureCount(&ms); i++) {
            const char *bytes = nullptr;
            size_t length = 0;
            int32_t isPosition = 0;
            int64_t pos = 0;
            vlErrorCode e = GetMatchCapture(&ms, i, start, end, &bytes, &length, &isPosition, &pos);
            if (i > 0) item += "|";
            // An error while reading a capture goes into the item itself. It must leave ms.error
            // at 0, or the test for "(a" would see a second entry.
            if (e != 0) item += "!" + std::to_string(e);
            else if (isPosition) item += "#" + std::to_string(pos);
            else item.append(bytes, length);
        }
        out.push_back(item);
    }
    if (ms.error != 0) out.push_back("!" + std::to_string(ms.error));
    return out;
}

// Sink callback whose context is the output string. Returning 0 reports no error, and the explicit
// length keeps zero bytes.
vlErrorCode AddToString(void *context, const char *bytes, size_t length) {
    static_cast<std::string *>(context)->append(bytes, length);
    return 0;
}

struct ReplaceResult {
    vlErrorCode error;
    std::string text;
    int64_t count;
};

ReplaceResult Replace(const std::string &subject, const std::string &pattern, const std::string &replacement,
                      int64_t max = -1) {
    // A negative limit means all matches. An empty pattern matches before each byte and once at
    // the end, so the most there can be is the size plus one: 4 for "abc".
    if (max < 0) max = static_cast<int64_t>(subject.size()) + 1;
    vlMatchState ms;
    InitMatchState(&ms, nullptr, subject.data(), subject.size());
    ReplaceResult r{0, "", 0};
    // With a null third field there is no replacement function, and the replacement text is used.
    vlReplaceSink sink{&r.text, AddToString, nullptr};
    r.error = PatternReplace(&ms, pattern.c_str(), replacement.data(), replacement.size(), max, &sink, &r.count);
    return r;
}

struct FindCase {
    std::string subject;
    std::string pattern;
    std::vector<std::string> expected;
};

TEST(PatternFind, Table) {
    // The Latin-1 byte for a small e with acute: the cases expect it in %a but not in %l.
    const std::string latin1E = "\xE9";
    // Empty matches count at every position: "x*" on "hello" gives six, one before each byte and
    // one at the end, and "a-" takes as little as it can, so "aaa" gives four. A pattern is only
    // checked as far as matching gets, which is why "a%" on "xyz" gives no error.
    const std::vector<FindCase> cases = {
        {"one two", "%a+", {"one", "two"}},
        {"abc", "()", {"#1", "#2", "#3", "#4"}},
        {"THE (quick) fox", "%((%a+)%)", {"quick"}},
        {"f(a(b)c)d", "%b()", {"(a(b)c)"}},
        {"THE (quick) fox", "%f[%w]%w+", {"THE", "quick", "fox"}},
        {"key = value", "(%w+)%s*=%s*(%w+)", {"key|value"}},
        {"hello", "l+", {"ll"}},
        {"hello", "l-o", {"llo"}},
        {"hello", "x*", {"", "", "", "", "", ""}},
        {"aaa", "a-", {"", "", "", ""}},
        {"color colour", "colou?r", {"color", "colour"}},
        {"abc", "^a", {}},              // "^" is an ordinary byte here
        {"^a", "^a", {"^a"}},
        {"abc", "c$", {"c"}},
        {"a$b", "a$b", {"a$b"}},        // "$" inside the pattern is a byte
        {"x = 3.5", "%d+%.%d+", {"3.5"}},
        {"50%", "%d+%%", {"50%"}},
        {"a]b", "[]]", {"]"}},
        {"a^b", "[%^]", {"^"}},
        {"a-b", "[a%-]", {"a", "-"}},
        {"a-b", "[^a-]", {"b"}},
        {"Hello World", "[A-Z]", {"H", "W"}},
        {"abab", "(ab)%1", {"ab"}},
        {"tab\tend", "%s", {"\t"}},
        {"ab12", "%D+", {"ab"}},
        {std::string("a\0b", 3), "%z", {std::string("\0", 1)}},
        {std::string("a\0b", 3), "a.b", {std::string("a\0b", 3)}},
        {"caf" + latin1E, "%a+", {"caf" + latin1E}},
        {latin1E, "%l", {}},
        {latin1E, "%" + latin1E, {latin1E}},
        {"xyz", "a%", {}},             // the bad part is never reached
        {"", "", {""}},
        {"", "a*", {""}},
        {"ab", "(a)(b)", {"a|b"}},
        {"ab", "(a()b)", {"ab|#2"}},
        {"banana", "an", {"an", "an"}},      // a leading plain byte is searched for directly
        {"banana", "[a]n", {"an", "an"}},
        {"banana", "a+", {"a", "a", "a"}},
        {"abc", "]", {}},
    };
    for (const FindCase &c : cases) {
        EXPECT_EQ(FindAll(c.subject, c.pattern), c.expected) << "subject '" << c.subject << "' pattern '" << c.pattern << "'";
    }
}

struct ErrorCase {
    std::string subject;
    std::string pattern;
    vlErrorCode error;
};

// Skipping to a leading plain byte finds the same matches as trying every
// position.
TEST(PatternFind, LiteralStartAgreesWithSets) {
    const std::string subject = "the cat sat on the mat; that hat is flat\nat last";
    // In each pair the second pattern puts the first byte into a set. It matches the same text,
    // but no longer begins with a plain byte that can be searched for directly.
    const char *pairs[][2] = {{"at", "[a]t"}, {"t%a", "[t]%a"}, {"a(t)", "[a](t)"}, {"h.t", "[h].t"}, {"s$", "[s]$"}};
    for (const auto &p : pairs) EXPECT_EQ(FindAll(subject, p[0]), FindAll(subject, p[1])) << p[0];
}

TEST(PatternFind, Errors) {
    // The subject matters here: "a%" fails because the "a" of "abc" matches and the lone "%" is
    // reached. The 33 open captures are too many, while BoundedRecursion shows that 31 still work.
    const std::vector<ErrorCase> cases = {
        {"abc", "[a-", ERR_MALFORMPAT2},
        {"abc", "[", ERR_MALFORMPAT2},
        {"abc", "[%", ERR_MALFORMPAT2},
        {"abc", "a%", ERR_MALFORMPAT1},
        {"abc", "%b(", ERR_UNBALANCEDPAT},
        {"abc", "%b", ERR_UNBALANCEDPAT},
        {"abc", ")", ERR_INVPATCAP},
        {"abc", "%fa", ERR_MISSINGOPBRACK},
        {"abc", "%1", ERR_INVCAPIDX},
        {"abc", "(a%1)", ERR_INVCAPIDX},   // capture still open
        {"abc", "(a)%0", ERR_INVCAPIDX},
        {"abc", std::string(33, '(') , ERR_TOOMANYCAPTURES},
    };
    for (const ErrorCase &c : cases) {
        const std::vector<std::string> r = FindAll(c.subject, c.pattern);
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // returned.
        ASSERT_FALSE(r.empty()) << c.pattern;
        EXPECT_EQ(r.back(), "!" + std::to_string(c.error)) << "pattern '" << c.pattern << "'";
    }
    // An unfinished capture is reported when the captures are read.
    EXPECT_EQ(FindAll("abc", "(a"), std::vector<std::string>({"!" + std::to_string(ERR_UNFINISHEDCAPTURE)}));
}

TEST(PatternReplace, Table) {
    struct Case {
        std::string subject, pattern, replacement;
        int64_t max;
        std::string text;
        int64_t count;
    };
    // Unlike in a find, "^" anchors here, so "^%w" changes only the first byte. "()%s()" on "a b"
    // captures the positions 2 and 3 around the space, and "%1-%2" turns it into "a2-3b". A limit
    // of 2 leaves the third byte as it was.
    const std::vector<Case> cases = {
        {"hello world", "(%w+)", "<%1>", -1, "<hello> <world>", 2},
        {"abc", "", "-", -1, "-a-b-c-", 4},
        {"abc", "%w", "x", 2, "xxc", 2},
        {"abc", "%w", "x", 0, "abc", 0},
        {"abc", "%w", "x", -1, "xxx", 3},
        {"abc", "^%w", "x", -1, "xbc", 1},
        {"abc", "^", "x", -1, "xabc", 1},
        {"abc", "b", "%%", -1, "a%c", 1},
        {"abc", "b", "%x", -1, "axc", 1},
        {"abc", "b", "[%", -1, "a[%c", 1},      // a "%" at the end stays itself
        {"hello", "l", "", -1, "heo", 2},
        {"a b", "()%s()", "%1-%2", -1, "a2-3b", 1},
        {"swap me", "(%w+) (%w+)", "%2 %1", -1, "me swap", 1},
        {"", "x*", "y", -1, "y", 1},
    };
    for (const Case &c : cases) {
        ReplaceResult r = Replace(c.subject, c.pattern, c.replacement, c.max);
        EXPECT_EQ(r.error, 0) << c.pattern;
        EXPECT_EQ(r.text, c.text) << "subject '" << c.subject << "' pattern '" << c.pattern << "'";
        EXPECT_EQ(r.count, c.count) << c.pattern;
    }
    EXPECT_EQ(Replace("abc", "b", "%0").error, ERR_INVCAPIDX);
    // "%1" needs a real capture in the pattern; the whole match does not stand in for it.
    EXPECT_EQ(Replace("abc", "b", "%1").error, ERR_INVCAPIDX);
    EXPECT_EQ(Replace("abc", "(b)", "%2").error, ERR_INVCAPIDX);
    EXPECT_EQ(Replace("abc", "[", "x").error, ERR_MALFORMPAT2);
}

// Skipping to a leading plain byte replaces exactly what trying every
// position replaces, with and without a limit.
TEST(PatternReplace, LiteralStartAgreesWithSets) {
    const std::string subject = "the cat sat on the mat; that hat is flat\nat last at";
    // Pairs without a capture fail at their first replacement, because "<%1>" has nothing to refer
    // to. For them the test compares the error and the text written so far.
    const char *pairs[][2] = {{"at", "[a]t"}, {"t(%a)", "[t](%a)"}, {"a()", "[a]()"}, {"t$", "[t]$"}, {"h.", "[h]."}};
    for (const auto &p : pairs) {
        // Covers no limit, no replacement at all, and stops after one and three, where the rest of
        // the subject has to be copied unchanged.
        for (int64_t max : {int64_t(-1), int64_t(0), int64_t(1), int64_t(3)}) {
            const ReplaceResult a = Replace(subject, p[0], "<%1>", max), b = Replace(subject, p[1], "<%1>", max);
            EXPECT_EQ(a.error, b.error) << p[0] << " " << max;
            EXPECT_EQ(a.text, b.text) << p[0] << " " << max;
            EXPECT_EQ(a.count, b.count) << p[0] << " " << max;
        }
    }
}

// A replacement function that returns nothing deletes each match.
TEST(PatternReplace, FunctionReplacement) {
    const std::string subject = "a1b2";
    vlMatchState ms;
    InitMatchState(&ms, nullptr, subject.data(), subject.size());
    std::string out;
    int calls = 0;
    // The callbacks are plain function pointers and cannot capture variables, so this struct
    // passes both the output and the counter through the one context pointer.
    struct Context {
        std::string *out;
        int *calls;
    } context{&out, &calls};
    vlReplaceSink sink{&context,
                       [](void *c, const char *bytes, size_t length) -> vlErrorCode {
                           static_cast<Context *>(c)->out->append(bytes, length);
                           return 0;
                       },
                       [](void *c, vlMatchState *, const char *, const char *) -> vlErrorCode {
                           (*static_cast<Context *>(c)->calls)++;
                           // Reports success without writing to the output, and so the match
                           // disappears from the result.
                           return 0;
                       }};
    int64_t count = 0;
    // The replacement text is null because the sink has a function. The limit of 5 is above the
    // two digits: "a1b2" loses "1" and "2", leaving "ab" with a count of 2.
    EXPECT_EQ(PatternReplace(&ms, "%d", nullptr, 0, 5, &sink, &count), 0);
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(calls, 2);
}

// Long subjects never deepen the recursion; long chains of items are
// refused with ERR_STACK instead of exhausting the native stack.
TEST(PatternDepth, BoundedRecursion) {
    const std::string longSubject(200000, 'a');
    // Without a "b", every start tries all shorter runs, about 3000 * 3001 / 2 or 4.5 million
    // steps. The work grows with the square of the length, so the full subject would take far too
    // long.
    EXPECT_EQ(FindAll(longSubject.substr(0, 3000), "a*b").size(), 0u);
    // The whole subject, then the empty match at its end.
    for (const char *pattern : {"a-$", "(a*)$"}) {
        const std::vector<std::string> all = FindAll(longSubject, pattern);
        ASSERT_EQ(all.size(), 2u) << pattern;
        // A failure here does not print two strings of 200000 characters, as EXPECT_EQ would.
        EXPECT_TRUE(all[0] == longSubject) << pattern;
        EXPECT_EQ(all[1], "") << pattern;
    }

    std::string manyOptional;
    for (int i = 0; i < 1000; i++) manyOptional += "a?";
    // Each optional item adds to the depth, so 1000 of them pass the bound however the subject
    // looks.
    EXPECT_EQ(FindAll(longSubject, manyOptional).back(), "!" + std::to_string(ERR_STACK));

    std::string nested;
    for (int i = 0; i < 31; i++) nested += "(";
    nested += "a";
    for (int i = 0; i < 31; i++) nested += ")";
    const std::vector<std::string> r = FindAll("a", nested);
    ASSERT_EQ(r.size(), 1u);
    // All 31 nested groups capture the same byte, so the item is "a" repeated with bars between.
    EXPECT_EQ(r[0].substr(0, 2), "a|");

    std::string fine;
    // Stays just below the depth bound and must still match: three items take the three bytes, the
    // others match nothing, and an empty match follows at the end.
    for (int i = 0; i < VL_PATTERN_MAX_DEPTH - 2; i++) fine += "a?";
    EXPECT_EQ(FindAll("aaa", fine), std::vector<std::string>({"aaa", ""}));
}

// The step budget used by the fuzz target ends a runaway backtracking match.
TEST(PatternDepth, StepBudgetEndsBacktracking) {
    // Six stars can share out up to 40 bytes in 9366819 ways from the first start alone, each
    // failing at the missing "b". That is far beyond the budget of 100000 steps.
    const std::string subject(40, 'a');
    vlMatchState ms;
    InitMatchState(&ms, nullptr, subject.data(), subject.size());
    // Set after InitMatchState, which prepares the structure.
    ms.stepBudget = 100000;
    int64_t position = 0;
    const char *start, *end;
    EXPECT_EQ(PatternFindNextMatch(&ms, "a*a*a*a*a*a*b", &position, &start, &end), 0);
    // The return value alone looks like an ordinary miss. This flag tells that the search was cut
    // short, and ms.error stays 0 because the pattern itself is valid.
    EXPECT_EQ(ms.budgetExhausted, 1);
    EXPECT_EQ(ms.error, 0);
}

TEST(PatternClasses, AgainstTheLatin1Letters) {
    for (int c = 0; c < 256; c++) {
        // From 0xC0 up, every byte except 0xF7, the division sign, is expected to be a letter, and
        // that includes 0xD7.
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xF7);
        EXPECT_EQ(MatchClass(c, 'a'), letter ? 1 : 0) << c;
        // An upper-case class letter gives the exact complement of the lower-case one.
        EXPECT_EQ(MatchClass(c, 'A'), letter ? 0 : 1) << c;
        // Letters and digits only, so the underscore is not part of %w.
        EXPECT_EQ(MatchClass(c, 'w'), (letter || (c >= '0' && c <= '9')) ? 1 : 0) << c;
        EXPECT_EQ(MatchClass(c, 'z'), c == 0 ? 1 : 0) << c;
    }
}

}  // namespace
