#include "libs/dos/wildcard_match.h"

#include <cstring>

namespace {

// Where the set that opens at pattern[at] ("[") ends: the index of its "]",
// or `length` when it is not closed. The first character after "[" (after
// "[!") never closes it.
size_t SetEnd(const char *pattern, size_t length, size_t at)
{
    size_t p = at + 1;
    if (p < length && pattern[p] == '!')
        p++;
    if (p >= length)
        return length;
    p++;
    const void *close = p < length ? std::memchr(pattern + p, ']', length - p) : nullptr;
    return close != nullptr ? static_cast<size_t>(static_cast<const char *>(close) - pattern) : length;
}

// 1 when c belongs to the set between pattern[first] and pattern[end]
// ("]" excluded), the "!" already passed over.
bool InSet(const char *pattern, size_t first, size_t end, unsigned char c)
{
    size_t p = first;
    while (p < end) {
        const unsigned char low = static_cast<unsigned char>(pattern[p]);
        // "a-z" is a range when its second end lies inside the set and is higher.
        if (p + 2 < end && pattern[p + 1] == '-' && low < static_cast<unsigned char>(pattern[p + 2])) {
            if (c >= low && c <= static_cast<unsigned char>(pattern[p + 2]))
                return true;
            p += 3;
            continue;
        }
        if (c == low)
            return true;
        p++;
    }
    return false;
}

// Matches one single-character token at pattern[*p] against c: 1 and *p
// moved past the token, or 0. Unclosed sets match nothing.
bool MatchOne(const char *pattern, size_t length, size_t *p, unsigned char c)
{
    const char token = pattern[*p];
    if (token == '?') {
        (*p)++;
        return true;
    }
    if (token == '#') {
        (*p)++;
        return c >= '0' && c <= '9';
    }
    if (token == '[') {
        const size_t end = SetEnd(pattern, length, *p);
        if (end >= length)
            return false;
        size_t first = *p + 1;
        const bool negated = pattern[first] == '!';
        if (negated)
            first++;
        const bool in = InSet(pattern, first, end, c);
        *p = end + 1;
        return in != negated;
    }
    (*p)++;
    return static_cast<unsigned char>(token) == c;
}

bool OnlyStars(const char *pattern, size_t length, size_t p)
{
    for (; p < length; p++) {
        if (pattern[p] != '*')
            return false;
    }
    return true;
}

// Calls `match` with each item of the ";"-separated list until it answers
// true or an empty item ends the list.
template <typename Match>
bool AnyItem(const char *list, size_t length, Match match)
{
    size_t start = 0;
    for (;;) {
        const void *semi = start < length ? std::memchr(list + start, ';', length - start) : nullptr;
        const size_t end = semi != nullptr ? static_cast<size_t>(static_cast<const char *>(semi) - list) : length;
        if (end == start)
            return false;
        if (match(list + start, end - start))
            return true;
        if (semi == nullptr)
            return false;
        start = end + 1;
    }
}

}  // namespace

int32_t WildcardMatch(const char *pattern, size_t patternLength, const char *text, size_t textLength)
{
    size_t p = 0;
    size_t s = 0;
    // The latest "*": where the pattern goes on behind it and where the
    // string part it takes ends at present.
    bool haveStar = false;
    size_t starPattern = 0;
    size_t starText = 0;
    for (;;) {
        if (p < patternLength && pattern[p] == '*') {
            // The "*" and "?" that follow are one group; each "?" takes a character.
            while (p < patternLength && (pattern[p] == '*' || pattern[p] == '?')) {
                if (pattern[p] == '?') {
                    if (s >= textLength)
                        return OnlyStars(pattern, patternLength, p) ? 1 : 0;
                    s++;
                }
                p++;
            }
            if (p >= patternLength)
                return 1;
            haveStar = true;
            starPattern = p;
            starText = s;
            continue;
        }
        if (s >= textLength)
            return OnlyStars(pattern, patternLength, p) ? 1 : 0;
        if (p < patternLength && MatchOne(pattern, patternLength, &p, static_cast<unsigned char>(text[s]))) {
            s++;
            continue;
        }
        if (!haveStar)
            return 0;
        // Retry the rest behind the latest "*" one character further on; a
        // rest that begins with an ordinary character can only start at
        // the next occurrence of it.
        starText++;
        const char next = pattern[starPattern];
        if (next != '[' && next != '#') {
            const void *hit = starText < textLength ? std::memchr(text + starText, next, textLength - starText) : nullptr;
            if (hit == nullptr)
                return 0;
            starText = static_cast<size_t>(static_cast<const char *>(hit) - text);
        } else if (starText >= textLength) {
            return 0;
        }
        p = starPattern;
        s = starText;
    }
}

int32_t MatchPatternList(const char *list, size_t listLength, const char *text, size_t textLength)
{
    if (listLength == 0)
        return 1;
    return AnyItem(list, listLength,
                   [&](const char *item, size_t itemLength) {
                       return WildcardMatch(item, itemLength, text, textLength) != 0;
                   })
               ? 1
               : 0;
}

int32_t MatchPatternItems(const char *list, size_t listLength, const char *text, size_t textLength)
{
    return AnyItem(list, listLength,
                   [&](const char *item, size_t itemLength) {
                       return WildcardMatch(item, itemLength, text, textLength) != 0;
                   })
               ? 1
               : 0;
}
