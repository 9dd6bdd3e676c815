// Wildcard patterns of the dos library: MatchPattern, and the name filters
// of CopyFile and DeleteFile. Case-sensitive, byte by byte; the whole
// string must be used up.
//   ?      any one character
//   #      one digit 0-9
//   [set]  one character of the set; [!set] one outside it. A "]" in the
//          first place is an ordinary character; "a-z" is an inclusive range
//          (unsigned bytes) when the "-" is not first, the first end is
//          lower than the second and the second is not "]". A set without
//          its "]" matches nothing.
//   *      any run of characters, including none
// Any other character matches itself. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest pattern list that MatchPattern, CopyFile and DeleteFile take.
constexpr size_t VL_PATTERN_LIST_MAX = 1034;

// 1 when the whole string matches the pattern, else 0. Runs in
// O(pattern length x string length): only the latest "*" is retried.
int32_t WildcardMatch(const char *pattern, size_t patternLength, const char *text, size_t textLength);

// 1 when the string matches one item of the ";"-separated list, else 0. An
// empty list matches every string; an empty item ends the list (the items
// after it are never tried).
int32_t MatchPatternList(const char *list, size_t listLength, const char *text, size_t textLength);

// The name filter of the copy and delete walks: like MatchPatternList, but
// an empty list or an empty first item matches nothing.
int32_t MatchPatternItems(const char *list, size_t listLength, const char *text, size_t textLength);
