// The pattern matcher behind PatternFindStr and PatternReplaceStr: a
// recursive backtracking matcher over a byte subject (zero bytes allowed)
// and a NUL-terminated pattern.
//
// Matcher errors stop the match at once: the matcher records the first
// error code in the state and every level returns "no match"; the command
// that ran it then raises the code. Recursion is bounded by
// VL_PATTERN_MAX_DEPTH (ERR_STACK), so no pattern exhausts the native stack.
// Captures point into the subject; nothing is copied. Any thread, one state
// per match.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;

constexpr int32_t VL_PATTERN_MAX_CAPTURES = 32;
constexpr int32_t VL_PATTERN_MAX_DEPTH = 200;
constexpr int32_t CAPTURE_OPEN = -1;      // capture opened and not yet closed
constexpr int32_t CAPTURE_POSITION = -2;  // "()" position capture

struct vlMatchCapture {
    const char *start;
    int32_t length;  // bytes, CAPTURE_OPEN or CAPTURE_POSITION
};

struct vlMatchState {
    const char *subjectStart;
    const char *subjectEnd;  // just behind the last byte
    vlVmState *state;        // the command's machine (not used by the matcher itself)
    int32_t level;           // captures opened so far
    vlMatchCapture capture[VL_PATTERN_MAX_CAPTURES];
    int32_t depth;           // current recursion depth of MatchItem
    vlErrorCode error;       // first error met, 0 while none
    // Test tooling: when above 0, the number of matcher steps allowed; when
    // they run out the match ends as "no match" with budgetExhausted set.
    // Commands leave it at 0 (no limit).
    int64_t stepBudget;
    int32_t budgetExhausted;
};

// Prepares a state over the subject bytes.
void InitMatchState(vlMatchState *ms, vlVmState *state, const char *subject, size_t length);

// Single-byte tests. `cl` is a class letter ("a", "d", ... upper case
// inverts); any other byte matches itself. The set runs from its "[" at
// `set` to its closing "]" at `setEnd`.
int32_t MatchClass(int32_t c, int32_t cl);
int32_t MatchBracketClass(int32_t c, const char *set, const char *setEnd);

// The subject position just behind the match of the pattern from `p` to its
// end, starting at subject position `s`; NULL when it does not match or an
// error was recorded. The caller resets ms->level before each attempt.
const char *MatchItem(vlMatchState *ms, const char *s, const char *p);

// The next match at or after subject offset `*position` (up to the subject
// end inclusive). 1 with the match bounds and *position moved behind the
// match (one further for an empty match); 0 when nothing matches or an
// error was recorded (ms->error).
int32_t PatternFindNextMatch(vlMatchState *ms, const char *pattern, int64_t *position,
                             const char **matchStart, const char **matchEnd);

// The captures of a match from `start` to `end`: the count to push (the
// level, or 1 for the whole match when there are none).
int32_t CaptureCount(const vlMatchState *ms);

// One capture (index from 0) of a match, as PushCaptures gives it: with no
// captures index 0 is the whole match. Returns 0 and sets either
// *bytes/*length (a text) or *isPosition and *position (a 1-based position);
// ERR_UNFINISHEDCAPTURE for a capture still open, ERR_INVCAPIDX for an index
// outside the captures.
vlErrorCode GetMatchCapture(const vlMatchState *ms, int32_t index, const char *start, const char *end,
                            const char **bytes, size_t *length, int32_t *isPosition, int64_t *position);

// Where PatternReplaceStr sends its output and how it obtains the
// replacement of a function. All callbacks return 0 or an error code.
struct vlReplaceSink {
    void *context;
    vlErrorCode (*addBytes)(void *context, const char *bytes, size_t length);
    // Called for each match when the replacement is a function; appends what
    // the function returned (or nothing). NULL when the replacement is text.
    vlErrorCode (*replaceMatch)(void *context, vlMatchState *ms, const char *start, const char *end);
};

// The replacement of a text replacement for one match: its bytes, except
// that "%1".."%9" insert a capture (a position as its number), "%" and any
// other byte insert that byte, and a "%" at the very end inserts "%".
vlErrorCode AppendTextReplacement(vlMatchState *ms, const char *replacement, size_t replacementLength,
                                  const char *start, const char *end, const vlReplaceSink *sink);

// PatternReplaceStr over the subject: a leading "^" anchors; at most `max`
// replacements (0 or less: none). The text replacement is used when
// sink->replaceMatch is NULL. *count receives the number of matches replaced.
// Returns 0, a matcher error or an error of the sink.
vlErrorCode PatternReplace(vlMatchState *ms, const char *pattern, const char *replacement,
                           size_t replacementLength, int64_t max, const vlReplaceSink *sink, int64_t *count);
