/*
 * Splits a text with inline tags into measured runs, each holding characters of one style on one
 * line. LayoutText walks the text once, keeps the current style, and feeds characters, line ends
 * and tabs to a Builder, which appends them to the layout's work buffer and runs. Word wrap is
 * decided late: a word is first placed on the current line, and EndWord moves it down once it is
 * complete. So EndWord has to run before a space, a tab, a newline or the end of the text is
 * handled. After the walk a second pass trims spaces at line ends.
 */
#include "text/text_layout.h"

#include <cctype>
#include <cstring>

#include "base/error_codes.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/cmdline_number.h"
#include "runtime/vm/vm_aux.h"
#include "text/font_ops.h"

namespace {

// Covers the fields a tag can change, plus the font. LayoutText takes over a tag's new style only
// when this returns false, so a field changed by a new tag has to be compared here too.
bool SameStyle(const vlTextState &a, const vlTextState &b) {
    return a.flags == b.flags && a.colour == b.colour && a.shadowColour == b.shadowColour &&
           a.edgeColour == b.edgeColour && a.shadowDistance == b.shadowDistance &&
           a.shadowDirection == b.shadowDirection && a.edgeSize == b.edgeSize && a.font == b.font;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

const char *SkipBlanks(const char *p, const char *end) {
    while (p < end && IsBlank(*p)) p++;
    return p;
}

// `word` must be in lower case, since only the text's side is folded.
bool StartsNoCase(const char *p, const char *end, const char *word) {
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(end - p) < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(p[i])) != word[i]) return false;
    return true;
}

// The builder of the runs of one layout.
struct Builder {
    vlVmState *state;
    const vlTextBlock *block;
    const vlLayoutOptions *options;
    vlTextLayout *out;
    int32_t lineHeight = 0;
    // While a run is open, lineX stays at that run's x; Close moves it past the run.
    int32_t lineX = 0, lineY = 0;
    size_t lineStart = 0;  // the first run of the current line (the runs behind it are on it)
    int32_t open = -1;          // the run receiving characters, or -1
    bool inWord = false;
    // Counts from 0 through the whole text, not per line, so an entry of a break list names the
    // same word wherever the lines fall.
    int32_t wordNumber = -1;
    int32_t wordStart = 0;      // work index of the current word's first character
    size_t nextBreak = 0;       // next entry of the block's word-break list
    size_t nextTab = 0;         // next entry of the block's tab-result list

    // The extent is cleared first, so an empty run measures 0 without a font call.
    int32_t Measure(vlTextRun &r) {
        r.extent = {};
        if (r.length == 0) return 0;
        return MeasureStyledText(out->work.data() + r.start, r.length, block->encoding, &r.style, &r.extent);
    }

    // A new run takes its place and style from its first character. Later characters join it
    // without a look at their style, so the caller must close the run before the style changes.
    int32_t Append(char c, const vlTextState &style) {
        if (open < 0) {
            vlTextRun r = {};
            r.start = static_cast<int32_t>(out->work.size());
            r.x = lineX;
            r.y = lineY;
            r.style = style;
            out->runs.push_back(r);
            open = static_cast<int32_t>(out->runs.size()) - 1;
        }
        out->work.push_back(c);
        out->runs[open].length++;
        return 0;
    }

    // The pending characters become a run; the line x moves past it.
    int32_t Close() {
        if (open < 0) return 0;
        vlTextRun &r = out->runs[open];
        open = -1;
        if (r.length == 0) {
            out->runs.pop_back();
            return 0;
        }
        const int32_t e = Measure(r);
        lineX = r.x + r.extent.advance;
        return e;
    }

    int32_t NewLine() {
        const int32_t e = Close();
        lineY += lineHeight;
        lineX = 0;
        // Set after Close, which may remove an empty run; the next run added is then the first of
        // the new line.
        lineStart = out->runs.size();
        return e;
    }

    // At the end of a word: moves it to a new line when the break list or
    // the wrap width says so.
    int32_t EndWord() {
        // A second space in a row arrives here with no word pending, and nothing has to be
        // decided.
        if (!inWord) return 0;
        inWord = false;
        bool move = false;
        // A break list replaces the width test altogether. It must be ascending, because nextBreak
        // advances only on a match: with {2, 5} the third and the sixth word start new lines.
        if (block->wordBreaks != nullptr) {
            if (nextBreak < static_cast<size_t>(block->wordBreakCount) && block->wordBreaks[nextBreak] == wordNumber) {
                move = true;
                nextBreak++;
            }
        } else if (options->wrapWidth > 0) {
            // The open run is otherwise measured only when it closes, but the sum below needs its
            // extent now.
            if (open >= 0) {
                const int32_t e = Measure(out->runs[open]);
                if (e != 0) return e;
            }
            // The furthest right that a run of this line reaches, in 64 bits so that the sum
            // cannot overflow. A word ending exactly at the wrap width stays: with 200, an edge of
            // 200 fits and 201 moves. The space behind the word is not appended yet and does not
            // count.
            int64_t edge = 0;
            for (size_t i = lineStart; i < out->runs.size(); i++) {
                const vlTextRun &r = out->runs[i];
                if (r.y != lineY) continue;
                const int64_t right = static_cast<int64_t>(r.x) + r.extent.styledWidth + r.extent.right;
                if (right > edge) edge = right;
            }
            move = options->wrapWidth < edge;
        }
        if (!move) return 0;
        // The run that holds the word's first character, and its x there.
        size_t first = out->runs.size();
        // The word may begin in an earlier run than the open one, as in "un[b]do[/b]", because a
        // tag does not end a word.
        for (size_t i = lineStart; i < out->runs.size(); i++) {
            const vlTextRun &r = out->runs[i];
            if (r.y == lineY && wordStart >= r.start && wordStart < r.start + r.length) first = i;
        }
        if (first == out->runs.size()) return 0;
        vlTextRun &holder = out->runs[first];
        int32_t wordX = holder.x;
        if (wordStart > holder.start) {
            vlTextExtent prefix = {};
            const int32_t e = MeasureStyledText(out->work.data() + holder.start, wordStart - holder.start,
                                                block->encoding, &holder.style, &prefix);
            if (e != 0) return e;
            wordX += prefix.advance;
        }
        // A word already at the line's start stays even when it is too wide, since moving it would
        // only leave an empty line above. A break list is followed regardless.
        if (wordX == 0 && block->wordBreaks == nullptr) return 0;
        if (block->wordBreaks == nullptr && options->recordBreaks) out->wordBreaks.push_back(wordNumber);
        if (wordStart > holder.start) {
            // The word begins inside the run: split it there.
            vlTextRun tail = holder;
            // With "the quick" as one run from 0, wordStart is 4: the holder keeps the 4
            // characters "the " and the tail gets start 4 and length 5.
            tail.start = wordStart;
            tail.length = holder.start + holder.length - wordStart;
            holder.length = wordStart - holder.start;
            int32_t e = Measure(holder);
            if (e != 0) return e;
            // The insert can move the runs in memory, so `holder` must not be used after it.
            out->runs.insert(out->runs.begin() + static_cast<long>(first) + 1, tail);
            // `open` is an index and follows the shift. When the open run itself was split, the
            // tail becomes the open one.
            if (open == static_cast<int32_t>(first)) open++;
            else if (open > static_cast<int32_t>(first)) open++;
            first++;
        }
        lineY += lineHeight;
        lineStart = first;
        int32_t x = 0;
        // The word's runs are lined up again from x 0 of the new line, each starting where the one
        // before it ends.
        for (size_t i = first; i < out->runs.size(); i++) {
            vlTextRun &r = out->runs[i];
            r.x = x;
            r.y = lineY;
            const int32_t e = Measure(r);
            if (e != 0) return e;
            x += r.extent.advance;
        }
        lineX = x;
        if (open >= 0) lineX = out->runs[open].x;  // the open run is measured again when it closes
        return 0;
    }

    // A tab leaves no character in the work buffer; it only moves the pen, to a stop or to the
    // start of the next line.
    int32_t Tab() {
        int32_t e = Close();
        if (e != 0) return e;
        int32_t used = -1;
        // Given results are replayed in order, one per tab; tabs past the end of the list are
        // searched for as usual.
        if (block->tabResults != nullptr && nextTab < static_cast<size_t>(block->tabResultCount)) {
            used = block->tabResults[nextTab++];
        } else {
            const int64_t width = static_cast<int64_t>(block->rightMargin) - block->leftMargin + 1;
            // The first stop beyond the pen is the only candidate, so the stops must be ascending.
            // lineX counts from the left margin: with margin 10, lineX 35 and stops 20, 40 and 80,
            // the pen is at 45, the stop at 80 is taken if it is below the width, and lineX
            // becomes 70.
            for (int32_t i = 0; i < block->tabCount && i < 32; i++) {
                if (block->tabStops[i] > static_cast<int64_t>(block->leftMargin) + lineX) {
                    if (block->tabStops[i] < width) used = i;
                    break;
                }
            }
        }
        out->tabResults.push_back(used);
        if (used >= 0 && used < 32) {
            lineX = block->tabStops[used] - block->leftMargin;
        } else {
            lineY += lineHeight;
            lineX = 0;
            lineStart = out->runs.size();
        }
        return 0;
    }
};

}  // namespace

// `text` must end in a NUL. After an error the result is 0 and only *error counts.
int32_t ParseTagValue(vlVmState *state, const char *text, int32_t *length, int32_t *error) {
    *error = 0;
    *length = 0;
    if (text[0] == '#') {
        const char *string = nullptr;
        double number = 0;
        *error = LookupConstantRef(state, text, length, &string, &number);
        if (*error != 0) return 0;
        if (string != nullptr) {
            *error = ERR_VALUEEXPECTED;
            return 0;
        }
        return VmArgToInt32(number);
    }
    if (text[0] == '"') {
        *error = ERR_VALUEEXPECTED;
        return 0;
    }
    int32_t end = 0, e = 0;
    const long double value = ParseNumberLiteral(text, &end, &e);
    if (e != 0) {
        *error = e;
        return 0;
    }
    *length = end;
    return VmArgToInt32(static_cast<double>(value));
}

int32_t LayoutText(vlVmState *state, const vlTextBlock *block, const vlLayoutOptions *options,
                   vlTextLayout *layout) {
    layout->work.clear();
    layout->runs.clear();
    layout->wordBreaks.clear();
    layout->tabResults.clear();
    Builder b{state, block, options, layout};
    vlFont *font = block->style.font != nullptr ? block->style.font : gTopazFont;
    b.lineHeight = font != nullptr ? font->height : 0;
    // Only the first line starts at startX; later lines start at 0.
    b.lineX = options->startX;
    const char *text = block->text;
    int32_t length = block->textLength;
    // An empty text is laid out as one space. When underlined or not aligned left, the trimming
    // below removes that space again and the layout ends with no runs.
    if (text == nullptr || length <= 0) {
        text = " ";
        length = 1;
    }
    const char *end = text + length;
    vlTextState style = block->style;
    // The colours to return to, one per open color tag. Shadow and edge have no such stack: their
    // closing tags clear only the flag, and changed colours and sizes stay.
    std::vector<uint32_t> colours;
    layout->work.reserve(static_cast<size_t>(length));
    int32_t e = 0;
    auto plain = [&](char c) {
        if (!b.inWord) {
            b.inWord = true;
            b.wordNumber++;
            b.wordStart = static_cast<int32_t>(layout->work.size());
        }
        return b.Append(c, style);
    };
    for (const char *p = text; p < end && e == 0;) {
        const char c = *p;
        // Dropped without ending the word, so "\r\n" acts as one line end.
        if (c == '\r') {
            p++;
        } else if (c == '\n') {
            e = b.EndWord();
            if (e == 0) e = b.NewLine();
            p++;
        } else if (c == ' ' || (c == '\t' && options->kind != TEXTKIND_PRINT)) {
            // The word ends before the space goes in, so the space follows the word if that moves
            // to a new line.
            e = b.EndWord();
            if (e == 0) e = b.Append(' ', style);
            p++;
        } else if (c == '\t') {
            e = b.EndWord();
            if (e == 0) e = b.Tab();
            p++;
        } else if ((c == '[' || c == ']') && p + 1 < end && p[1] == c) {
            // Tested ahead of the tag branches, so a doubled bracket gives one bracket with tags
            // on or off.
            e = plain(c);
            p += 2;
        } else if (c == ']' && !options->noTags) {
            e = ERR_TEXTSYNTAX;
        } else if (c == '[' && !options->noTags) {
            // The tag works on a copy, which becomes the current style only once its ']' is found.
            vlTextState next = style;
            const char *q = SkipBlanks(p + 1, end);
            bool closing = false;
            if (q < end && *q == '/') {
                closing = true;
                q = SkipBlanks(q + 1, end);
            }
            const char first = q < end ? static_cast<char>(std::tolower(static_cast<unsigned char>(*q))) : 0;
            if (first == 'b' || first == 'i' || first == 'u') {
                // The letter must stand alone: "[bold]" is an unknown format, not "[b]".
                if (q + 1 < end && !IsBlank(q[1]) && q[1] != ']') {
                    e = ERR_UNKTEXTFMT;
                    break;
                }
                const uint32_t bit = first == 'b' ? TEXTSTYLE_BOLD : first == 'i' ? TEXTSTYLE_ITALIC : TEXTSTYLE_UNDERLINED;
                next.flags = closing ? next.flags & ~bit : next.flags | bit;
                q++;
            } else {
                int32_t kind = -1;
                if (StartsNoCase(q, end, "color")) kind = 0, q += 5;
                else if (StartsNoCase(q, end, "shadow")) kind = 1, q += 6;
                else if (StartsNoCase(q, end, "edge")) kind = 2, q += 4;
                if (kind < 0) {
                    e = ERR_UNKTEXTFMT;
                    break;
                }
                q = SkipBlanks(q, end);
                int32_t values[3] = {0, 0, 0};
                int32_t count = 0;
                if (!closing && q < end && *q == '=') {
                    q++;
                    const int32_t most = kind == 0 ? 1 : kind == 1 ? 3 : 2;
                    while (count < most) {
                        q = SkipBlanks(q, end);
                        // The value must end inside the text.
                        char value[80];
                        // ParseTagValue needs a terminated string, so at most 79 characters are
                        // copied and a NUL is added.
                        const size_t n = static_cast<size_t>(end - q) < sizeof value - 1 ? static_cast<size_t>(end - q)
                                                                                          : sizeof value - 1;
                        std::memcpy(value, q, n);
                        value[n] = 0;
                        int32_t used = 0, error = 0;
                        values[count++] = ParseTagValue(state, value, &used, &error);
                        if (error != 0) {
                            e = error;
                            break;
                        }
                        q = SkipBlanks(q + used, end);
                        if (q < end && *q == ',' && count < most) q++;
                        else break;
                    }
                    // The break above left only the value loop; this one leaves the walk.
                    if (e != 0) break;
                }
                if (kind == 0) {
                    if (closing) {
                        if (colours.empty()) {
                            e = ERR_TEXTSYNTAX;
                            break;
                        }
                        next.colour = colours.back();
                        colours.pop_back();
                    } else if (count == 0) {
                        e = ERR_TEXTARG;
                        break;
                    } else {
                        // Pushed even when the colour stays the same, so that the closing tag
                        // finds its entry.
                        colours.push_back(next.colour);
                        next.colour = static_cast<uint32_t>(values[0]);
                    }
                } else {
                    const uint32_t bit = kind == 1 ? TEXTSTYLE_SHADOW : TEXTSTYLE_EDGE;
                    next.flags = closing ? next.flags & ~bit : next.flags | bit;
                    // Values not given keep their current setting: "[shadow=$FF0000,4,3]" sets
                    // colour, distance 4 and direction 3, while "[shadow]" only sets the flag.
                    if (kind == 1 && count >= 1) next.shadowColour = static_cast<uint32_t>(values[0]);
                    if (kind == 1 && count >= 2) {
                        if (values[1] < 1 || values[1] > 64) {
                            e = ERR_WRONGUSAGE;
                            break;
                        }
                        next.shadowDistance = values[1];
                    }
                    if (kind == 1 && count >= 3) next.shadowDirection = static_cast<uint32_t>(values[2]) & 0xFF;
                    if (kind == 2 && count >= 1) next.edgeColour = static_cast<uint32_t>(values[0]);
                    if (kind == 2 && count >= 2) {
                        if (values[1] < 1 || values[1] > 8) {
                            e = ERR_WRONGUSAGE;
                            break;
                        }
                        next.edgeSize = values[1];
                    }
                }
            }
            q = SkipBlanks(q, end);
            // Also catches leftovers, such as the second value in "[color=1,2]" or the "=" in
            // "[/edge=1]".
            if (q >= end || *q != ']') {
                e = ERR_SQBRACKETCLOSE;
                break;
            }
            p = q + 1;
            // A tag that changes nothing leaves the open run whole.
            if (!SameStyle(next, style)) {
                if (b.open >= 0 && !SameStyle(layout->runs[b.open].style, next)) e = b.Close();
                style = next;
            }
        } else {
            e = plain(c);
            p++;
        }
    }
    if (e == 0) e = b.EndWord();
    if (e == 0) e = b.Close();
    if (e != 0) return e;
    // Taken before the trimming, so the pen still counts spaces at the text's end.
    layout->endX = b.lineX;
    layout->endY = b.lineY;
    // Line ends lose their trailing spaces when underlined or not aligned left.
    std::vector<vlTextRun> &runs = layout->runs;
    for (size_t i = 0; i < runs.size();) {
        vlTextRun &r = runs[i];
        const bool endsLine = i + 1 == runs.size() || runs[i + 1].y != r.y;
        if (endsLine && ((r.style.flags & TEXTSTYLE_UNDERLINED) || (block->align != TEXTALIGN_LEFT))) {
            const int32_t before = r.length;
            while (r.length > 0 && layout->work[static_cast<size_t>(r.start + r.length - 1)] == ' ') r.length--;
            if (r.length == 0) {
                runs.erase(runs.begin() + static_cast<long>(i));
                // The next run has moved into this place, so the index stays.
                continue;
            }
            // The trimmed characters remain in the work buffer, which keeps the start of every
            // other run valid.
            if (r.length != before) {
                e = b.Measure(r);
                if (e != 0) return e;
            }
        }
        i++;
    }
    return 0;
}
