// Wildcard patterns: the documented cases through MatchPattern, pattern
// lists and their length limit, patterns that would take exponential time
// with a retry of every "*", unclosed sets at the very end of their
// memory, and 10^5 seeded pairs against python3's regular expressions.
#include <random>
#include <vector>

#include "libs/dos/wildcard_match.h"
#include "libs/tests/command_table.h"
#include "libs/tests/dos_test_support.h"

namespace {

using libtest::CommandCase;

// Checks the matcher at two levels: MatchPattern as a command, with its results and error codes,
// and WildcardMatch and MatchPatternList called directly with pointers and lengths. Fixed cases
// settle the syntax, long inputs check that matching stays fast, cut patterns check the bounds,
// and random pairs are compared with answers from the python3 script. The tests share no state and
// can run in any order.
TEST(DosWildcard, MatchPatternCases) {
    // A "]" directly after "[" is a member of the set, and a set that is not closed matches
    // nothing. The reversed range [c-a] does not match b but does match "-". An empty pattern
    // matches any string, yet an empty entry inside a list stops it: "*.jpg;;*.txt" does not reach
    // its last entry. 1034 characters are accepted and 1035 are too long.
    const std::vector<CommandCase> cases = {
        {"MatchPattern", {"abc", "a*"}, {1}, 0},
        {"MatchPattern", {"abc", "a?"}, {0}, 0},
        {"MatchPattern", {"a1", "a#"}, {1}, 0},
        {"MatchPattern", {"ab", "a#"}, {0}, 0},
        {"MatchPattern", {"b", "[a-c]"}, {1}, 0},
        {"MatchPattern", {"-", "[a-]"}, {1}, 0},
        {"MatchPattern", {"a", "[a-]"}, {1}, 0},
        {"MatchPattern", {"]", "[]a]"}, {1}, 0},
        {"MatchPattern", {"a", "[]a]"}, {1}, 0},
        {"MatchPattern", {"b", "[!a-c]"}, {0}, 0},
        {"MatchPattern", {"d", "[!a-c]"}, {1}, 0},
        {"MatchPattern", {"-", "[c-a]"}, {1}, 0},
        {"MatchPattern", {"b", "[c-a]"}, {0}, 0},
        {"MatchPattern", {"x.txt", "*.jpg;*.txt"}, {1}, 0},
        {"MatchPattern", {"x.txt", "*.jpg;;*.txt"}, {0}, 0},
        {"MatchPattern", {"anything", ""}, {1}, 0},
        {"MatchPattern", {"", ""}, {1}, 0},
        {"MatchPattern", {"file12", "file*#"}, {1}, 0},
        {"MatchPattern", {"ab1", "a*#"}, {1}, 0},
        {"MatchPattern", {"ABC", "abc"}, {0}, 0},
        {"MatchPattern", {"", "*"}, {1}, 0},
        {"MatchPattern", {"", "?"}, {0}, 0},
        {"MatchPattern", {"a", "*?"}, {1}, 0},
        {"MatchPattern", {"", "*?"}, {0}, 0},
        {"MatchPattern", {"abc", "*?*?*?*"}, {1}, 0},
        {"MatchPattern", {"ab", "*?*?*?*"}, {0}, 0},
        {"MatchPattern", {"a[b", "a[b"}, {0}, 0},
        {"MatchPattern", {"a", "a["}, {0}, 0},
        {"MatchPattern", {"a", "[!"}, {0}, 0},
        {"MatchPattern", {"]", "[]"}, {0}, 0},
        {"MatchPattern", {"x", "*[x"}, {0}, 0},
        {"MatchPattern", {"photo.jpg", "[a-c]*?.jpg;p*?.jpg"}, {1}, 0},
        {"MatchPattern", {"x", std::string(1034, ';')}, {0}, 0},
        {"MatchPattern", {"x", std::string(1035, '*')}, {}, ERR_NAMETOOLONG},
    };
    libtest::RunTable(cases);
}

TEST(DosWildcard, OnlyTheLatestStarIsRetried) {
    // Twelve times "*a" and then "b", against 5000 a's. Trying each split among the twelve stars
    // would take practically forever; going back to the latest star alone keeps the work near
    // pattern length times text length.
    std::string pattern;
    for (int i = 0; i < 12; i++) pattern += "*a";
    pattern += "b";
    const std::string text(5000, 'a');
    EXPECT_EQ(WildcardMatch(pattern.data(), pattern.size(), text.data(), text.size()), 0);
    // With a final "b" the same pattern must match, so the quick refusal above is not bought with
    // a wrong answer.
    EXPECT_EQ(WildcardMatch(pattern.data(), pattern.size(), (text + "b").data(), text.size() + 1), 1);
    const std::string stars(2000, '*');
    EXPECT_EQ(WildcardMatch((stars + "#").data(), stars.size() + 1, text.data(), text.size()), 0);
}

// The matcher reads exactly the bytes it is given: every prefix of a
// pattern with sets, in a buffer of its own size.
TEST(DosWildcard, PatternsAreNeverReadPastTheirEnd) {
    const std::string full = "a*[!]x-z]?[a-";
    // The cuts fall inside both sets, such as after "[", "[!" or "x-". The results are ignored;
    // the buffer has exactly n bytes so that a memory checker can notice a read beyond them.
    for (size_t n = 0; n <= full.size(); n++) {
        std::vector<char> exact(full.begin(), full.begin() + static_cast<long>(n));
        // data() of an empty vector may be null, so a valid pointer with length 0 is passed in its
        // place.
        const char *p = exact.empty() ? "" : exact.data();
        WildcardMatch(p, exact.size(), "abq]", 4);
        WildcardMatch(p, exact.size(), "", 0);
        MatchPatternList(p, exact.size(), "a", 1);
    }
}

TEST(DosWildcard, SeededPairsAgreeWithPythonRegularExpressions) {
    std::mt19937 rng(2024);
    // The set leans towards special characters and has one byte above 7f, which is negative where
    // char is signed. The sizeof - 1 below leaves out the closing zero byte.
    const char patternBytes[] = "ab*?#[]!-c1\xE9";
    const char textBytes[] = "abc1-]!\xE9";
    struct Pair {
        std::string pattern, text;
    };
    std::vector<Pair> pairs;
    for (int i = 0; i < 100000; i++) {
        Pair p;
        // Lengths run from 0 to 8, so empty patterns and empty texts occur as well.
        const int pl = static_cast<int>(rng() % 9);
        const int tl = static_cast<int>(rng() % 9);
        for (int k = 0; k < pl; k++) p.pattern += patternBytes[rng() % (sizeof patternBytes - 1)];
        for (int k = 0; k < tl; k++) p.text += textBytes[rng() % (sizeof textBytes - 1)];
        pairs.push_back(p);
    }
    // The process number keeps test runs at the same time from sharing a file.
    const std::string path = "/tmp/vl_dos_wild_" + std::to_string(getpid());
    std::string lines;
    auto hex = [](const std::string &s) {
        static const char d[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : s) out += {d[c >> 4], d[c & 15]};
        return out;
    };
    // Hex keeps the byte above 7f and the special characters out of the file; an empty pattern
    // leaves its line starting with the blank.
    for (const Pair &p : pairs) lines += hex(p.pattern) + " " + hex(p.text) + "\n";
    ASSERT_TRUE(dostest::WriteWhole(path, lines));
    int status = 0;
    const std::string expected = dostest::RunCapture(dostest::FormatsScript() + " wild " + path, &status);
    std::remove(path.c_str());
    ASSERT_EQ(status, 0);
    // One digit per pair and a final newline, 100001 characters in all. This must hold before
    // expected[i] is indexed below.
    ASSERT_EQ(expected.size(), pairs.size() + 1);
    int mismatches = 0;
    // Stops after ten mismatches, so a broken matcher does not flood the output.
    for (size_t i = 0; i < pairs.size() && mismatches < 10; i++) {
        const int32_t got = WildcardMatch(pairs[i].pattern.data(), pairs[i].pattern.size(), pairs[i].text.data(),
                                          pairs[i].text.size());
        if (got != expected[i] - '0') {
            mismatches++;
            ADD_FAILURE() << "pattern '" << pairs[i].pattern << "' string '" << pairs[i].text << "': " << got;
        }
    }
}

}  // namespace
