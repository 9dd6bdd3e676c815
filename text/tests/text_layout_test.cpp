// Text layout in topaz (8 pixels a character): the runs a text gives (text,
// style, x, y), format tags and their errors, tabs, newlines, word wrap by
// width and by a word-break list, and the trimming of line ends.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "text/tests/support/text_commands.h"
#include "text/tests/support/text_test_support.h"
#include "text/text_layout.h"

namespace {

struct Piece {
    std::string text;
    uint32_t flags;
    int32_t x, y;
    bool operator==(const Piece &o) const { return text == o.text && flags == o.flags && x == o.x && y == o.y; }
};

std::ostream &operator<<(std::ostream &os, const Piece &r) {
    return os << "{'" << r.text << "' " << r.flags << " " << r.x << "," << r.y << "}";
}

vlTextBlock Block(const std::string &source, int32_t kind = TEXTKIND_TEXTOUT) {
    // The block points at the text: keep every text of the test alive.
    static std::deque<std::string> texts;
    texts.push_back(source);
    const std::string &text = texts.back();
    vlTextBlock b = {};
    b.style = gTextState;
    b.style.flags = TEXTSTYLE_NORMAL;
    b.style.font = texttest::Engines();
    b.text = const_cast<char *>(text.c_str());
    b.textLength = static_cast<int32_t>(text.size());
    b.align = TEXTALIGN_LEFT;
    (void)kind;
    return b;
}

int32_t Layout(const vlTextBlock &b, vlTextLayout *out, int32_t kind = TEXTKIND_TEXTOUT, int32_t wrap = 0,
               int32_t noTags = 0, int32_t record = 0) {
    vlLayoutOptions o = {};
    o.kind = kind;
    o.noTags = noTags;
    o.wrapWidth = wrap;
    o.recordBreaks = record;
    return LayoutText(texttest::TextMachine(), &b, &o, out);
}

std::vector<Piece> Pieces(const vlTextLayout &l) {
    std::vector<Piece> out;
    for (const vlTextRun &r : l.runs)
        out.push_back({std::string(l.work.data() + r.start, static_cast<size_t>(r.length)), r.style.flags, r.x, r.y});
    return out;
}

TEST(TextLayout, RunsTable) {
    struct Case {
        std::string text;
        int32_t wrap;
        int32_t align;
        std::vector<Piece> runs;
    };
    const uint32_t n = 1, b = 1 | 2, i = 1 | 4, u = 1 | 8, bi = 1 | 2 | 4;
    const Case cases[] = {
        {"[b]bold[/b] plain", 0, TEXTALIGN_LEFT, {{"bold", b, 0, 0}, {" plain", n, 32, 0}}},
        {"[B]x[/B]", 0, TEXTALIGN_LEFT, {{"x", b, 0, 0}}},
        {"[b][i]ab[/b]c[/i]", 0, TEXTALIGN_LEFT, {{"ab", bi, 0, 0}, {"c", i, 16, 0}}},
        {"[ u ]x[ / u ]y", 0, TEXTALIGN_LEFT, {{"x", u, 0, 0}, {"y", n, 8, 0}}},
        {"a]]b", 0, TEXTALIGN_LEFT, {{"a]b", n, 0, 0}}},
        {"[[x]]", 0, TEXTALIGN_LEFT, {{"[x]", n, 0, 0}}},
        {"one\ntwo\r\nthree", 0, TEXTALIGN_LEFT, {{"one", n, 0, 0}, {"two", n, 0, 8}, {"three", n, 0, 16}}},
        {"a\tb", 0, TEXTALIGN_LEFT, {{"a b", n, 0, 0}}},  // TextOut: a tab is a space
        {"", 0, TEXTALIGN_LEFT, {{" ", n, 0, 0}}},        // an empty text is one space
        // Wrap at 40 pixels (5 characters): a word past the edge moves down.
        {"aa bb cc dd", 40, TEXTALIGN_LEFT, {{"aa bb ", n, 0, 0}, {"cc dd", n, 0, 8}}},
        // A word wider than the wrap width at the start of a line stays there.
        {"abcdefgh ij", 40, TEXTALIGN_LEFT, {{"abcdefgh ", n, 0, 0}, {"ij", n, 0, 8}}},
        // Styled words move with their runs; the run splits at the word.
        // (bold ink is one pixel wider than its advance)
        {"aa [b]bb cc[/b]", 48, TEXTALIGN_LEFT, {{"aa ", n, 0, 0}, {"bb ", b, 24, 0}, {"cc", b, 0, 8}}},
        {"aa [b]bb cc[/b]", 40, TEXTALIGN_LEFT, {{"aa ", n, 0, 0}, {"bb ", b, 0, 8}, {"cc", b, 0, 16}}},
        // Trailing spaces go when not aligned left, or underlined.
        {"ab  \ncd ", 0, TEXTALIGN_CENTER, {{"ab", n, 0, 0}, {"cd", n, 0, 8}}},
        {"[u]ab  [/u]", 0, TEXTALIGN_LEFT, {{"ab", u, 0, 0}}},
        {"ab  ", 0, TEXTALIGN_LEFT, {{"ab  ", n, 0, 0}}},
        {"   ", 0, TEXTALIGN_CENTER, {}},
    };
    for (const Case &c : cases) {
        vlTextBlock block = Block(c.text);
        block.align = c.align;
        vlTextLayout l;
        ASSERT_EQ(Layout(block, &l, TEXTKIND_TEXTOUT, c.wrap), 0) << c.text;
        EXPECT_EQ(Pieces(l), c.runs) << c.text;
    }
}

TEST(TextLayout, TagErrorsAndValues) {
    struct Case {
        const char *text;
        int32_t error;
    };
    const Case cases[] = {
        {"[bx]", ERR_UNKTEXTFMT},
        {"[b", ERR_SQBRACKETCLOSE},
        {"[b x]", ERR_SQBRACKETCLOSE},
        {"a]b", ERR_TEXTSYNTAX},
        {"[color]", ERR_TEXTARG},
        {"[color=$FF0000]r[/color][/color]", ERR_TEXTSYNTAX},
        {"[color=#BOLD]r[/color]", 0},
        {"[shadow=$FF0000,70]", ERR_WRONGUSAGE},
        {"[shadow=$FF0000,0]", ERR_WRONGUSAGE},
        {"[edge=0,9]", ERR_WRONGUSAGE},
        {"[edge=0,8]x", 0},
        {"[color=\"x\"]", ERR_VALUEEXPECTED},
        {"[color=]", ERR_VALUEEXPECTED},
        {"[color=#NOSUCHCONSTANT]", ERR_FINDCST},
        {"[color=#SANS]", ERR_VALUEEXPECTED},
        {"[frame]", ERR_UNKTEXTFMT},
        {"[shadow]x[/shadow]", 0},
        {"[/color]", ERR_TEXTSYNTAX},
    };
    for (const Case &c : cases) {
        vlTextLayout l;
        EXPECT_EQ(Layout(Block(c.text), &l), c.error) << c.text;
    }
    // Values: colours restore, shadow and edge parameters, 32-bit rules.
    vlTextLayout l;
    ASSERT_EQ(Layout(Block("[color=$FF0000]r[color=%101]g[/color]s[/color]w"), &l), 0);
    ASSERT_EQ(l.runs.size(), 4u);
    EXPECT_EQ(l.runs[0].style.colour, 0xFF0000u);
    EXPECT_EQ(l.runs[1].style.colour, 5u);
    EXPECT_EQ(l.runs[2].style.colour, 0xFF0000u);
    EXPECT_EQ(l.runs[3].style.colour, gTextState.colour);
    ASSERT_EQ(Layout(Block("[shadow = 0x10 , 7 , 261 ]s[edge=-1,3]e"), &l), 0);
    EXPECT_EQ(l.runs[0].style.shadowColour, 16u);
    EXPECT_EQ(l.runs[0].style.shadowDistance, 7);
    EXPECT_EQ(l.runs[0].style.shadowDirection, 5u);  // the low byte
    EXPECT_TRUE(l.runs[0].style.flags & TEXTSTYLE_SHADOW);
    EXPECT_EQ(l.runs[1].style.edgeColour, 0xFFFFFFFFu);
    EXPECT_EQ(l.runs[1].style.edgeSize, 3);
    ASSERT_EQ(Layout(Block("[color=4294967295]x"), &l), 0);
    EXPECT_EQ(l.runs[0].style.colour, 0xFFFFFFFFu);
    // Without tags brackets are plain, but doubled ones still stand for one.
    ASSERT_EQ(Layout(Block("[b]a]]"), &l, TEXTKIND_PRINT, 0, 1), 0);
    EXPECT_EQ(Pieces(l), (std::vector<Piece>{{"[b]a]", 1, 0, 0}}));
}

TEST(TextLayout, PrintTabs) {
    vlTextBlock block = Block("a\tb\tc\td", TEXTKIND_PRINT);
    block.leftMargin = 10;
    block.rightMargin = 209;
    block.tabStops[0] = 50;
    block.tabStops[1] = 100;
    block.tabCount = 2;
    vlTextLayout l;
    ASSERT_EQ(Layout(block, &l, TEXTKIND_PRINT, 200), 0);
    // Stops are absolute; x counts from the left margin. Past the last stop
    // the tab ends the line.
    EXPECT_EQ(Pieces(l), (std::vector<Piece>{{"a", 1, 0, 0}, {"b", 1, 40, 0}, {"c", 1, 90, 0}, {"d", 1, 0, 8}}));
    EXPECT_EQ(l.tabResults, (std::vector<int32_t>{0, 1, -1}));
    // A tab-result list from an earlier render decides alone.
    int32_t kept[] = {1, -1, 0};
    block.tabResults = kept;
    block.tabResultCount = 3;
    ASSERT_EQ(Layout(block, &l, TEXTKIND_PRINT, 200), 0);
    EXPECT_EQ(Pieces(l), (std::vector<Piece>{{"a", 1, 0, 0}, {"b", 1, 90, 0}, {"c", 1, 0, 8}, {"d", 1, 40, 8}}));
}

TEST(TextLayout, WordBreakListsAndLongTexts) {
    vlTextLayout l;
    vlTextBlock block = Block("w0 w1 w2 w3 w4 w5");
    ASSERT_EQ(Layout(block, &l, TEXTKIND_TEXTOUT, 48, 0, 1), 0);
    EXPECT_EQ(l.wordBreaks, (std::vector<int32_t>{2, 4}));
    // The list alone decides, whatever the width.
    int32_t breaks[] = {1, 5};
    block.wordBreaks = breaks;
    block.wordBreakCount = 2;
    ASSERT_EQ(Layout(block, &l, TEXTKIND_TEXTOUT, 8), 0);
    EXPECT_EQ(Pieces(l), (std::vector<Piece>{{"w0 ", 1, 0, 0}, {"w1 w2 w3 w4 ", 1, 0, 8}, {"w5", 1, 0, 16}}));
    // Lines far below 32767 pixels keep their places.
    std::string lines;
    for (int32_t i = 0; i < 5000; i++) lines += "line\n";
    lines += "last";
    block = Block(lines);
    ASSERT_EQ(Layout(block, &l), 0);
    ASSERT_EQ(l.runs.size(), 5001u);
    EXPECT_EQ(l.runs.back().y, 40000);
}

}  // namespace
