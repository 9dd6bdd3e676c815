// Text layout: a text block (the text with a copy of the text state,
// alignment, margins, tab stops, word-wrap settings and encoding) split
// into runs of one style on lines, with inline format tags, tabs,
// newlines, word wrap and the trimming of line ends. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "text/text_state.h"

struct vlVmState;

// Output kinds of RenderText.
enum : int32_t { TEXTKIND_OBJECT = 8, TEXTKIND_TEXTOUT = 9, TEXTKIND_PRINT = 11 };

// Alignments of a block (the position constants).
enum : int32_t { TEXTALIGN_CENTER = -100000, TEXTALIGN_LEFT = -90000, TEXTALIGN_RIGHT = -80000 };

// One text to lay out. The layer-content part that text layers keep ahead
// of these fields belongs to the layer code.
struct vlTextBlock {
    int32_t x, y;            // TextOut position; Print puts CENTER into x
    int32_t width, height;   // the picture's size, kept for layers
    int32_t left, top;       // and its corner from the text origin
    vlTextState style;       // copy of the text state when the block was built
    char *text;              // owned copy
    int32_t textLength;
    int32_t align;           // TEXTALIGN_...; other values align left
    int32_t cursorX, cursorY;
    int32_t leftMargin;
    int32_t rightMargin;     // TextOut and text objects: the word-wrap width (0: none)
    int32_t tabStops[32];
    int32_t tabCount;
    int32_t *wordBreaks;     // word numbers that start a new line, or NULL
    int32_t wordBreakCount;
    int32_t *tabResults;     // per tab: the stop used, or -1 for a line end
    int32_t tabResultCount;
    int32_t encoding;
    int32_t noTags;          // text layers: drawn with '[' and ']' plain
    int32_t placedX, placedY;  // text layers: the text origin where it was placed
};

// One piece of one line in one style. Positions are 32-bit: a long text
// reaches lines far below 32767 pixels.
struct vlTextRun {
    int32_t start;    // first character in the work copy
    int32_t length;
    int32_t x;        // pen position in the line
    int32_t y;        // line top
    vlTextExtent extent;
    vlTextState style;
};

struct vlTextLayout {
    std::vector<char> work;        // the characters that are drawn (tags removed)
    std::vector<vlTextRun> runs;
    std::vector<int32_t> wordBreaks;  // line breaks taken by width, when asked for
    std::vector<int32_t> tabResults;  // the tab stops used (Print)
    int32_t endX, endY;               // the pen after the last character
};

// How RenderText lays a block out.
struct vlLayoutOptions {
    int32_t kind;            // TEXTKIND_...
    int32_t noTags;          // '[' and ']' are plain (but "[[" and "]]" still stand for one)
    int32_t wrapWidth;       // 0: no wrapping
    int32_t startX;          // x of the first line's pen
    int32_t recordBreaks;    // fill layout->wordBreaks with the breaks taken
};

// A tag value: "#NAME" (a number constant), or a number literal ("$" hex,
// "%" binary, "0x" hex, decimal, optional "-"), truncated to 32 bits.
// *length the characters read; *error 0 or ERR_VALUEEXPECTED (a string
// constant, a quoted value, nothing) or the constant lookup's error.
int32_t ParseTagValue(vlVmState *state, const char *text, int32_t *length, int32_t *error);

// Splits the block's text into measured runs: 0, a tag error (1251 1252
// 1253 1108 1055 1024), ERR_MEM or the font's error.
int32_t LayoutText(vlVmState *state, const vlTextBlock *block, const vlLayoutOptions *options,
                   vlTextLayout *layout);
