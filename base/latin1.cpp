#include "base/latin1.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr vlLatin1Table MakeLower()
{
    vlLatin1Table t{};
    for (int c = 0; c < 256; c++) {
        bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDD && c != 0xD7);
        t[c] = static_cast<unsigned char>(upper ? c + 0x20 : c);
    }
    return t;
}

constexpr vlLatin1Table MakeUpper()
{
    vlLatin1Table t{};
    for (int c = 0; c < 256; c++) {
        bool lower = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFD && c != 0xF7);
        t[c] = static_cast<unsigned char>(lower ? c - 0x20 : c);
    }
    return t;
}

constexpr vlLatin1Table MakeLetter()
{
    vlLatin1Table t{};
    for (int c = 0; c < 256; c++)
        t[c] = ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xF7)) ? 1 : 0;
    return t;
}

constexpr vlLatin1Table MakeGraphic()
{
    vlLatin1Table t{};
    for (int c = 0; c < 256; c++)
        t[c] = ((c >= 0x21 && c <= 0x7E) || c >= 0xA1) ? 1 : 0;
    return t;
}

constexpr std::array<std::array<unsigned char, 2>, 128> MakeUtf8Pairs()
{
    std::array<std::array<unsigned char, 2>, 128> t{};
    for (int i = 0; i < 128; i++) {
        int c = 0x80 + i;
        t[i][0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        t[i][1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    return t;
}

inline unsigned char Upper(const char *p)
{
    return gLatin1UpperMap[static_cast<unsigned char>(*p)];
}

} // namespace

// Built at compile time (constant initialisation), so they are ready before
// any other static initialiser runs.
constexpr vlLatin1Table gLatin1LowerMap = MakeLower();
constexpr vlLatin1Table gLatin1UpperMap = MakeUpper();
constexpr vlLatin1Table gLatin1LetterClass = MakeLetter();
constexpr vlLatin1Table gLatin1GraphicClass = MakeGraphic();
constexpr std::array<std::array<unsigned char, 2>, 128> gLatin1Utf8Pairs = MakeUtf8Pairs();

int32_t CompareNoCase(const char *a, const char *b)
{
    if (a == b)
        return 0;
    for (;; a++, b++) {
        int32_t d = static_cast<int32_t>(Upper(a)) - static_cast<int32_t>(Upper(b));
        if (d != 0 || *a == 0)
            return d;
    }
}

int32_t CompareNoCaseN(const char *a, const char *b, int32_t n)
{
    if (a == b)
        return 0;
    for (int32_t i = 0; i < n; i++, a++, b++) {
        int32_t d = static_cast<int32_t>(Upper(a)) - static_cast<int32_t>(Upper(b));
        if (d != 0 || *a == 0)
            return d;
    }
    return 0;
}

char *LowerCaseInPlace(char *text)
{
    for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; p++)
        *p = gLatin1LowerMap[*p];
    return text;
}

char *Latin1ToUtf8(const char *text)
{
    size_t len = std::strlen(text);
    // Every character takes at most two bytes; the size must fit the
    // allocator's 32-bit size.
    if (len > (static_cast<size_t>(INT32_MAX) - 1) / 2)
        return nullptr;
    // The player's allocator is the C library's, so FreeMemory releases this.
    char *out = static_cast<char *>(std::malloc(2 * len + 1));
    if (!out)
        return nullptr;
    char *w = out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (*p < 0x80) {
            *w++ = static_cast<char>(*p);
        } else {
            *w++ = static_cast<char>(gLatin1Utf8Pairs[*p - 0x80][0]);
            *w++ = static_cast<char>(gLatin1Utf8Pairs[*p - 0x80][1]);
        }
    }
    *w = 0;
    return out;
}

int32_t IsLetter(uint32_t code)
{
    return code < 256 ? gLatin1LetterClass[code] : 0;
}

int32_t IsLetterOrDigit(uint32_t code)
{
    if (code >= '0' && code <= '9')
        return 1;
    return IsLetter(code);
}

int32_t IsGraphicChar(uint32_t code)
{
    return code < 256 ? gLatin1GraphicClass[code] : 0;
}
