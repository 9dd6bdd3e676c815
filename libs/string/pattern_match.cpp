/*
 * Matches byte patterns with classes, sets, repetition marks, captures, balanced runs and back
 * references, and finds or replaces their matches in a subject. MatchItem and DoMatch call each
 * other: DoMatch walks plain pattern items in a loop and hands the rest of the pattern back to
 * MatchItem where it may have to return and try another way. A match travels back as the subject
 * position behind it, while captures, depth, step budget and the first error sit in the shared
 * vlMatchState. InitMatchState comes first; the find and replace loops then try one start after
 * another and clear the capture level before each.
 */
#include "libs/string/pattern_match.h"

#include <cstdio>
#include <cstring>

#include "base/latin1.h"

namespace {

// Going through unsigned char gives 128..255 for the bytes from 0x80 up even where char is signed,
// so ranges in a set compare in byte order.
inline int32_t Byte(const char *p) { return static_cast<unsigned char>(*p); }

inline int32_t AsciiLower(int32_t c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }

// Records the first error; later ones are ignored so the cause stays visible.
inline const char *Fail(vlMatchState *ms, vlErrorCode code) {
    if (ms->error == 0) ms->error = code;
    return nullptr;
}

// Counts one step against the test budget; false when it ran out.
inline bool Step(vlMatchState *ms) {
    if (ms->stepBudget <= 0) return true;
    if (--ms->stepBudget > 0) return true;
    // The counter now stands at 0, which the first test above reads as "no limit". This flag is
    // what keeps the match stopped, so the retry loops and MatchItem test it and not the counter.
    ms->budgetExhausted = 1;
    return false;
}

// The end of the single-byte class starting at p, or NULL after an error.
const char *ClassEnd(vlMatchState *ms, const char *p) {
    char c = *p++;
    if (c == '%') {
        // A "%" with nothing behind it. Returning here keeps p + 1 from pointing past the NUL.
        if (*p == '\0') return Fail(ms, ERR_MALFORMPAT1);
        return p + 1;
    }
    if (c == '[') {
        if (*p == '^') p++;
        // The first member is taken before a "]" can end the set.
        do {
            if (*p == '\0') return Fail(ms, ERR_MALFORMPAT2);
            c = *p++;
            // The byte after "%" is passed over unseen, so "[%]]" is a set holding "]" and ends at
            // the second "]".
            if (c == '%' && *p != '\0') p++;
        } while (*p != ']');
        return p + 1;
    }
    return p;
}

// Whether the byte at s (before the subject end) is in the class p..ep.
bool SingleMatch(const vlMatchState *ms, const char *s, const char *p, const char *ep) {
    // The end is found by pointer because a zero byte is ordinary subject data. Callers may
    // therefore pass s at the subject end and get a plain "no".
    if (s >= ms->subjectEnd) return false;
    const int32_t c = Byte(s);
    switch (*p) {
        case '.': return true;
        case '%': return MatchClass(c, Byte(p + 1)) != 0;
        // ep lies just behind the "]", while MatchBracketClass wants the "]" itself.
        case '[': return MatchBracketClass(c, p, ep - 1) != 0;
        default: return Byte(p) == c;
    }
}

const char *DoMatch(vlMatchState *ms, const char *s, const char *p);

// Greedy repetition: counts how many bytes the class takes, then tries the rest of the pattern
// behind them and gives back one byte at a time. For "a*ab" on "aab" it takes two bytes, fails to
// find "ab" at offset 2, gives one back and matches "ab" at offset 1. With i at 0 the rest has
// been tried with no repetition at all, so nothing is left to give back.
const char *MatchLongest(vlMatchState *ms, const char *s, const char *p, const char *ep) {
    size_t i = 0;
    while (SingleMatch(ms, s + i, p, ep)) i++;
    for (;;) {
        const char *res = MatchItem(ms, s + i, ep + 1);
        if (res != nullptr) return res;
        // An error or a spent budget also arrives as NULL. It has to end the loop here and not
        // pass for a mismatch that a shorter run could cure.
        if (ms->error != 0 || ms->budgetExhausted) return nullptr;
        if (i == 0) return nullptr;
        i--;
    }
}

// Lazy repetition: tries the rest of the pattern first and takes one more byte only when that
// fails. "a-b" on "aab" tries "b" at offsets 0, 1 and 2 and returns offset 3.
const char *MatchShortest(vlMatchState *ms, const char *s, const char *p, const char *ep) {
    for (;;) {
        const char *res = MatchItem(ms, s, ep + 1);
        if (res != nullptr) return res;
        if (ms->error != 0 || ms->budgetExhausted) return nullptr;
        if (!SingleMatch(ms, s, p, ep)) return nullptr;
        s++;
    }
}

// Opens the next capture and matches the rest of the pattern inside this call, so a failure can
// take the capture back before the caller tries another way. `what` is a marker, not a length:
// CAPTURE_OPEN waits for its ")", CAPTURE_POSITION is complete at once.
const char *StartCapture(vlMatchState *ms, const char *s, const char *p, int32_t what) {
    if (ms->level >= VL_PATTERN_MAX_CAPTURES) return Fail(ms, ERR_TOOMANYCAPTURES);
    ms->capture[ms->level].start = s;
    ms->capture[ms->level].length = what;
    ms->level++;
    const char *res = MatchItem(ms, s, p);
    if (res == nullptr) ms->level--;
    return res;
}

// Closes the innermost capture that is still open: in "((a)b)" the first ")" finds index 1, the
// second passes over it and finds index 0. If the rest fails, the capture is marked open again,
// because a retry may reach this ")" at another subject position.
const char *EndCapture(vlMatchState *ms, const char *s, const char *p) {
    int32_t l = ms->level - 1;
    while (l >= 0 && ms->capture[l].length != CAPTURE_OPEN) l--;
    if (l < 0) return Fail(ms, ERR_INVPATCAP);
    ms->capture[l].length = static_cast<int32_t>(s - ms->capture[l].start);
    const char *res = MatchItem(ms, s, p);
    if (res == nullptr) ms->capture[l].length = CAPTURE_OPEN;
    return res;
}

// "%b" with the two bytes at p: the balanced run from s, or NULL.
const char *MatchBalance(vlMatchState *ms, const char *s, const char *p) {
    // The first byte is tested before the second, so a pattern that ends right after "%b" is not
    // read beyond its NUL.
    if (p[0] == '\0' || p[1] == '\0') return Fail(ms, ERR_UNBALANCEDPAT);
    if (s >= ms->subjectEnd || *s != p[0]) return nullptr;
    const char open = p[0], close = p[1];
    int64_t count = 1;
    while (++s < ms->subjectEnd) {
        // The closing byte is tested first so that equal delimiters work: with "%bxx" the second
        // "x" ends the run instead of nesting deeper. For "%b()" on "(a(b)c)" the count goes 1, 2,
        // 1, 0 and the result is offset 7.
        if (*s == close) {
            if (--count == 0) return s + 1;
        } else if (*s == open) {
            count++;
        }
    }
    return nullptr;
}

// "%1".."%9": a copy of a closed capture's text at s.
const char *MatchBackReference(vlMatchState *ms, const char *s, int32_t digit) {
    const int32_t l = digit - '1';
    // "%0" gives l = -1 and ends here as well. An open capture has no length yet, so "(a%1)" is an
    // error and not a mismatch.
    if (l < 0 || l >= ms->level || ms->capture[l].length == CAPTURE_OPEN) return Fail(ms, ERR_INVCAPIDX);
    // A position capture's -2 read as unsigned never fits.
    const size_t length = static_cast<size_t>(static_cast<int64_t>(ms->capture[l].length));
    if (static_cast<size_t>(ms->subjectEnd - s) >= length &&
        std::memcmp(ms->capture[l].start, s, length) == 0)
        return s + length;
    return nullptr;
}

const char *DoMatch(vlMatchState *ms, const char *s, const char *p) {
    for (;;) {
        if (!Step(ms)) return nullptr;
        switch (*p) {
            case '\0': return s;
            case '(':
                if (p[1] == ')') return StartCapture(ms, s, p + 2, CAPTURE_POSITION);
                return StartCapture(ms, s, p + 1, CAPTURE_OPEN);
            case ')': return EndCapture(ms, s, p + 1);
            case '$':
                // "$" is an anchor only as the last pattern byte; elsewhere it drops out of the
                // switch and is matched as a plain byte.
                if (p[1] == '\0') return s == ms->subjectEnd ? s : nullptr;
                break;
            case '%':
                if (p[1] == 'b') {
                    s = MatchBalance(ms, s, p + 2);
                    if (s == nullptr) return nullptr;
                    p += 4;
                    continue;
                }
                if (p[1] == 'f') {
                    p += 2;
                    if (*p != '[') return Fail(ms, ERR_MISSINGOPBRACK);
                    const char *ep = ClassEnd(ms, p);
                    if (ep == nullptr) return nullptr;
                    // "%f" matches a border and consumes nothing: the byte before s must be
                    // outside the set and the byte at s inside it. "%f[%d]" on "a12" holds at
                    // offset 1 but not at 2, where the byte before is a digit too. Both subject
                    // edges count as a zero byte, which also avoids reading outside the subject.
                    const int32_t previous = (s == ms->subjectStart) ? 0 : Byte(s - 1);
                    const int32_t current = (s < ms->subjectEnd) ? Byte(s) : 0;
                    if (MatchBracketClass(previous, p, ep - 1) || !MatchBracketClass(current, p, ep - 1))
                        return nullptr;
                    p = ep;
                    continue;
                }
                if (p[1] >= '0' && p[1] <= '9') {
                    s = MatchBackReference(ms, s, p[1]);
                    if (s == nullptr) return nullptr;
                    p += 2;
                    continue;
                }
                break;
            default: break;
        }
        // A single-byte class, possibly followed by a repetition mark.
        const char *ep = ClassEnd(ms, p);
        if (ep == nullptr) return nullptr;
        const bool m = SingleMatch(ms, s, p, ep);
        switch (*ep) {
            case '?': {
                if (m) {
                    const char *res = MatchItem(ms, s + 1, ep + 1);
                    if (res != nullptr) return res;
                    if (ms->error != 0 || ms->budgetExhausted) return nullptr;
                }
                // Going on without the optional byte needs no way back, so it stays in this loop
                // and costs no depth.
                p = ep + 1;
                continue;
            }
            case '*': return MatchLongest(ms, s, p, ep);
            // The required first byte is already checked by m, so MatchLongest may take none
            // beyond it.
            case '+': return m ? MatchLongest(ms, s + 1, p, ep) : nullptr;
            case '-': return MatchShortest(ms, s, p, ep);
            default:
                if (!m) return nullptr;
                s++;
                p = ep;
                continue;
        }
    }
}

// Whether every match of the pattern starts with its first byte: a plain
// byte that no repetition mark may leave out.
bool StartsWithRequiredByte(const char *pattern) {
    const char first = pattern[0];
    // The NUL is tested on its own because strchr would find it as the end of the list, and so
    // that pattern[1] is not read for an empty pattern. "+" as second byte is allowed since it
    // needs at least one copy: "a+b" must start with "a", while "a*b" may start with "b".
    return first != '\0' && std::strchr("^$*+?.([%-)", first) == nullptr && pattern[1] != '*' &&
           pattern[1] != '?' && pattern[1] != '-';
}

}  // namespace

void InitMatchState(vlMatchState *ms, vlVmState *state, const char *subject, size_t length) {
    // Clears the error, depth and step budget too, so a caller that wants a budget sets it after
    // this call.
    std::memset(ms, 0, sizeof *ms);
    ms->subjectStart = subject;
    ms->subjectEnd = subject + length;
    ms->state = state;
}

// The lower-case form of cl picks the test, and an upper-case cl flips the result at the end: "D"
// with c = '5' passes the digit test and returns 0. A byte that is no class letter returns before
// the flip, so "%." matches just ".".
int32_t MatchClass(int32_t c, int32_t cl) {
    bool res;
    switch (AsciiLower(cl)) {
        case 'a': res = IsLetter(static_cast<uint32_t>(c)) != 0; break;
        case 'c': res = c < 32 || c == 127; break;
        case 'd': res = c >= '0' && c <= '9'; break;
        case 'l': res = c >= 'a' && c <= 'z'; break;
        case 'p': res = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                        (c >= 0x7B && c <= 0x7E);
            break;
        case 's': res = c == ' ' || (c >= '\t' && c <= '\r'); break;
        case 'u': res = c >= 'A' && c <= 'Z'; break;
        case 'w': res = IsLetterOrDigit(static_cast<uint32_t>(c)) != 0; break;
        case 'x': res = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); break;
        case 'z': res = c == 0; break;
        default: return cl == c;
    }
    if (cl >= 'A' && cl <= 'Z') res = !res;
    return res ? 1 : 0;
}

// `found` is the answer for a hit: 1 normally, 0 after "^"; running off the set gives the
// opposite. Expects bounds from ClassEnd, which has made sure that a "%" in the set is followed by
// a byte before setEnd.
int32_t MatchBracketClass(int32_t c, const char *set, const char *setEnd) {
    const char *p = set;
    int32_t found = 1;
    if (p[1] == '^') {
        found = 0;
        p++;
    }
    while (++p < setEnd) {
        if (*p == '%') {
            p++;
            if (MatchClass(c, Byte(p))) return found;
        } else if (p[1] == '-' && p + 2 < setEnd) {
            // A range needs its upper end before the "]"; in "[a-]" both "a" and "-" are plain
            // members.
            p += 2;
            if (Byte(p - 2) <= c && c <= Byte(p)) return found;
        } else if (Byte(p) == c) {
            return found;
        }
    }
    return !found;
}

// Each nested call adds one to depth and takes it off again on return, so the count is back at its
// old value for the next attempt. Plain bytes are looped over in DoMatch and add nothing; captures
// and repetition marks add a level each time they hand on the rest of the pattern.
const char *MatchItem(vlMatchState *ms, const char *s, const char *p) {
    if (ms->error != 0 || ms->budgetExhausted) return nullptr;
    if (ms->depth >= VL_PATTERN_MAX_DEPTH) return Fail(ms, ERR_STACK);
    ms->depth++;
    const char *res = DoMatch(ms, s, p);
    ms->depth--;
    return res;
}

int32_t PatternFindNextMatch(vlMatchState *ms, const char *pattern, int64_t *position,
                             const char **matchStart, const char **matchEnd) {
    const int64_t length = ms->subjectEnd - ms->subjectStart;
    if (*position < 0) *position = 0;
    // A pattern that starts with a plain byte that must be present can only
    // match where that byte is: skip to it.
    const char first = pattern[0];
    const bool literalFirst = StartsWithRequiredByte(pattern);
    // The subject end is itself a valid start, since a pattern such as "a*" can match the empty
    // text there.
    for (int64_t at = *position; at <= length; at++) {
        if (literalFirst) {
            const void *hit = std::memchr(ms->subjectStart + at, first, static_cast<size_t>(length - at));
            if (hit == nullptr) return 0;
            at = static_cast<const char *>(hit) - ms->subjectStart;
        }
        const char *src = ms->subjectStart + at;
        // An earlier successful match leaves its captures counted for the caller to read, so the
        // level must go back to 0 here.
        ms->level = 0;
        const char *e = MatchItem(ms, src, pattern);
        if (e != nullptr) {
            *position = (e - ms->subjectStart) + (e == src ? 1 : 0);
            *matchStart = src;
            *matchEnd = e;
            return 1;
        }
        if (ms->error != 0 || ms->budgetExhausted) return 0;
    }
    return 0;
}

int32_t CaptureCount(const vlMatchState *ms) { return ms->level == 0 ? 1 : ms->level; }

vlErrorCode GetMatchCapture(const vlMatchState *ms, int32_t index, const char *start, const char *end,
                            const char **bytes, size_t *length, int32_t *isPosition, int64_t *position) {
    *isPosition = 0;
    if (ms->level == 0) {
        if (index != 0) return ERR_INVCAPIDX;
        *bytes = start;
        *length = static_cast<size_t>(end - start);
        return 0;
    }
    if (index < 0 || index >= ms->level) return ERR_INVCAPIDX;
    const vlMatchCapture &c = ms->capture[index];
    // Reaching the pattern end does not check for open captures: "(a" can match, and the missing
    // ")" shows up only when the capture is read.
    if (c.length == CAPTURE_OPEN) return ERR_UNFINISHEDCAPTURE;
    if (c.length == CAPTURE_POSITION) {
        *isPosition = 1;
        *position = (c.start - ms->subjectStart) + 1;
        return 0;
    }
    *bytes = c.start;
    *length = static_cast<size_t>(c.length);
    return 0;
}

// With a first capture "ab", the replacement "<%1>" sends "<", "ab" and ">". An error leaves the
// pieces sent before it in the sink.
vlErrorCode AppendTextReplacement(vlMatchState *ms, const char *replacement, size_t replacementLength,
                                  const char *start, const char *end, const vlReplaceSink *sink) {
    size_t i = 0;
    while (i < replacementLength) {
        // Copy the run up to the next "%" in one piece.
        const char *percent =
            static_cast<const char *>(std::memchr(replacement + i, '%', replacementLength - i));
        const size_t run = percent ? static_cast<size_t>(percent - (replacement + i)) : replacementLength - i;
        if (run > 0) {
            vlErrorCode e = sink->addBytes(sink->context, replacement + i, run);
            if (e != 0) return e;
            i += run;
        }
        if (i >= replacementLength) break;
        i++;  // the "%"
        if (i >= replacementLength) return sink->addBytes(sink->context, "%", 1);
        const char c = replacement[i++];
        if (c < '0' || c > '9') {
            vlErrorCode e = sink->addBytes(sink->context, &c, 1);
            if (e != 0) return e;
            continue;
        }
        // A capture of this match; a pattern without captures has none.
        const int32_t l = c - '1';
        // "%0" becomes -1 and is refused here like a number above the captures of the match.
        if (l < 0 || l >= ms->level) return ERR_INVCAPIDX;
        const char *bytes = nullptr;
        size_t length = 0;
        int32_t isPosition = 0;
        int64_t position = 0;
        vlErrorCode e = GetMatchCapture(ms, l, start, end, &bytes, &length, &isPosition, &position);
        if (e != 0) return e;
        if (isPosition) {
            char text[32];
            int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(position));
            e = sink->addBytes(sink->context, text, static_cast<size_t>(n));
        } else {
            e = sink->addBytes(sink->context, bytes, length);
        }
        if (e != 0) return e;
    }
    return 0;
}

// Walks src through the subject and sends the unmatched bytes between matches along with the
// replacements. With "x*" and "-" on "abc", empty matches at offsets 0 to 3 give "-a-b-c-" and a
// count of 4. *count stays 0 when an error is returned, though the sink may already hold part of
// the output.
vlErrorCode PatternReplace(vlMatchState *ms, const char *pattern, const char *replacement,
                           size_t replacementLength, int64_t max, const vlReplaceSink *sink, int64_t *count) {
    *count = 0;
    const char *src = ms->subjectStart;
    const bool anchor = (*pattern == '^');
    // DoMatch has no case for "^" and would compare it as a plain byte, so it is taken off here.
    if (anchor) pattern++;
    const bool skip = !anchor && StartsWithRequiredByte(pattern);
    int64_t n = 0;
    vlErrorCode e = 0;
    // Unmatched bytes are sent in runs: from `copied` up to src.
    const char *copied = src;
    while (n < max) {
        if (skip) {
            // No match can start before the next copy of the first byte.
            const void *hit = std::memchr(src, pattern[0], static_cast<size_t>(ms->subjectEnd - src));
            if (hit == nullptr) break;
            src = static_cast<const char *>(hit);
        }
        ms->level = 0;
        const char *end = MatchItem(ms, src, pattern);
        if (ms->error != 0) return ms->error;
        // A spent budget is no error: the matches replaced so far stand and the rest of the
        // subject is copied unchanged.
        if (ms->budgetExhausted) break;
        if (end != nullptr) {
            n++;
            e = sink->addBytes(sink->context, copied, static_cast<size_t>(src - copied));
            if (e != 0) return e;
            e = sink->replaceMatch ? sink->replaceMatch(sink->context, ms, src, end)
                                   : AppendTextReplacement(ms, replacement, replacementLength, src, end, sink);
            if (e != 0) return e;
            copied = src;
        }
        if (end != nullptr && end > src) {
            // Moving both pointers leaves the matched bytes out of the output. After an empty
            // match src advances by one byte instead, or the same empty match would repeat until
            // max.
            src = copied = end;
        } else if (src < ms->subjectEnd) {
            src++;  // the byte stays in the run of copied bytes
        } else {
            break;
        }
        // An anchored pattern gets one attempt, at the subject start, whether it matched or not.
        if (anchor) break;
    }
    e = sink->addBytes(sink->context, copied, static_cast<size_t>(ms->subjectEnd - copied));
    if (e != 0) return e;
    *count = n;
    return 0;
}
