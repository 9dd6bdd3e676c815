// Writes Amiga bitmap fonts for the tests: a contents file and font files
// with a disk font header, glyph strip, location, spacing and kerning
// tables, and optionally planes and a colour table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texttest {

struct AmigaGlyph {
    int32_t width;                  // pixels
    std::vector<std::string> rows;  // ySize strings of '#' and '.', `width` long
    int16_t spacing = 0;
    int16_t kerning = 0;
};

struct AmigaFont {
    int32_t ySize = 8, xSize = 8, baseline = 6;
    int32_t style = 0, flags = 0;   // style 0x40 colour, flags 0x20 proportional
    int32_t lowest = 65, highest = 66;
    bool withSpacing = false, withKerning = false;
    // highest - lowest + 2 glyphs; the last serves every other code.
    std::vector<AmigaGlyph> glyphs;
    // Colour fonts: the index of each pixel comes from two planes; `pixels`
    // gives the colour index per glyph pixel ('0' to '3').
    std::vector<uint16_t> colours;  // 0x0RGB
    // Damage for the mends' tests.
    int32_t locationWidthExtra = 0;  // added to the last location's width
    uint32_t stripOffsetOverride = 0;
};

// The font file's bytes.
std::vector<uint8_t> AmigaFontFile(const AmigaFont &font);
// The strip's bit offset of each glyph (glyphs packed left to right).
std::vector<int32_t> AmigaGlyphOffsets(const AmigaFont &font);

struct ContentsEntry {
    std::string name;  // relative file name
    int32_t ySize;
    bool unterminated = false;  // 256 name bytes without a zero
};
std::vector<uint8_t> AmigaContentsFile(int32_t id, const std::vector<ContentsEntry> &entries);

}  // namespace texttest
