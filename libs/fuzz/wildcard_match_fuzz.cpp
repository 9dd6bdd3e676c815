// The wildcard matcher against a slow reference over arbitrary patterns and
// strings. Input: one byte giving the pattern length, the pattern, then the
// string. The reference tries every way a "*" can take characters
// (memoised over positions), so it defines the result by the rules alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/dos/wildcard_match.h"

namespace {

struct Reference {
    const unsigned char *p;
    size_t pn;
    const unsigned char *s;
    size_t sn;
    std::vector<int8_t> memo;  // -1 unknown, else the answer for (pattern position, string position)

    // The end of the set that opens at p[at], or pn when it is not closed.
    size_t SetEnd(size_t at) const {
        size_t q = at + 1;
        if (q < pn && p[q] == '!') q++;
        if (q >= pn) return pn;
        for (q++; q < pn; q++)
            if (p[q] == ']') return q;
        return pn;
    }

    bool InSet(size_t first, size_t end, unsigned char c) const {
        for (size_t i = first; i < end;) {
            if (i + 2 < end && p[i + 1] == '-' && p[i] < p[i + 2]) {
                if (c >= p[i] && c <= p[i + 2]) return true;
                i += 3;
            } else {
                if (c == p[i]) return true;
                i++;
            }
        }
        return false;
    }

    bool Match(size_t i, size_t j) {
        int8_t &m = memo[i * (sn + 1) + j];
        if (m >= 0) return m != 0;
        bool r;
        if (i == pn) {
            r = j == sn;
        } else if (p[i] == '*') {
            r = Match(i + 1, j) || (j < sn && Match(i, j + 1));
        } else if (j == sn) {
            r = false;
        } else if (p[i] == '?') {
            r = Match(i + 1, j + 1);
        } else if (p[i] == '#') {
            r = s[j] >= '0' && s[j] <= '9' && Match(i + 1, j + 1);
        } else if (p[i] == '[') {
            const size_t end = SetEnd(i);
            if (end >= pn) {
                r = false;
            } else {
                const bool negated = p[i + 1] == '!';
                const bool in = InSet(i + 1 + (negated ? 1 : 0), end, s[j]);
                r = in != negated && Match(end + 1, j + 1);
            }
        } else {
            r = p[i] == s[j] && Match(i + 1, j + 1);
        }
        m = r ? 1 : 0;
        return r;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    size_t pn = data[0];
    if (pn > size - 1) pn = size - 1;
    const size_t sn = size - 1 - pn;
    if (sn > 512) return 0;
    // Copies of their own size, so a read past either end is caught.
    std::vector<unsigned char> pattern(data + 1, data + 1 + pn), text(data + 1 + pn, data + size);
    const char *p = pn ? reinterpret_cast<const char *>(pattern.data()) : "";
    const char *s = sn ? reinterpret_cast<const char *>(text.data()) : "";
    Reference ref{pattern.data(), pn, text.data(), sn, std::vector<int8_t>((pn + 1) * (sn + 1), -1)};
    const bool expected = ref.Match(0, 0);
    if ((WildcardMatch(p, pn, s, sn) != 0) != expected) abort();
    MatchPatternList(p, pn, s, sn);
    MatchPatternItems(p, pn, s, sn);
    return 0;
}
