// Latin-1 (ISO-8859-1) text utilities. Names that scripts see are compared
// without regard to case through one upper-case map, so accented letters
// behave like ASCII letters.
#pragma once

#include <array>
#include <cstdint>

// The fixed tables, indexed by character code.
typedef std::array<unsigned char, 256> vlLatin1Table;
extern const vlLatin1Table gLatin1LowerMap;     // A-Z, 0xC0-0xD6, 0xD8-0xDD -> +0x20
extern const vlLatin1Table gLatin1UpperMap;     // a-z, 0xE0-0xF6, 0xF8-0xFD -> -0x20
extern const vlLatin1Table gLatin1LetterClass;  // 1 for A-Z, a-z, 0xC0-0xFF except 0xF7
extern const vlLatin1Table gLatin1GraphicClass; // 1 for 0x21-0x7E, 0xA1-0xFF
// The two-byte UTF-8 form of each code 0x80..0xFF, indexed by code - 0x80.
extern const std::array<std::array<unsigned char, 2>, 128> gLatin1Utf8Pairs;

// Difference of the first differing bytes after upper-case mapping
// (negative, 0, positive). CompareNoCaseN looks at most at n characters.
int32_t CompareNoCase(const char *a, const char *b);
int32_t CompareNoCaseN(const char *a, const char *b, int32_t n);
// Lower-cases the string in place and returns it.
char *LowerCaseInPlace(char *text);
// A new allocation (free with FreeMemory) holding the UTF-8 form of the
// text; NULL when out of memory.
char *Latin1ToUtf8(const char *text);

// Character classes; 0 for any code outside 0..255.
int32_t IsLetter(uint32_t code);
int32_t IsLetterOrDigit(uint32_t code);
int32_t IsGraphicChar(uint32_t code);
