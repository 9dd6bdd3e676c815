/*
 * Builds Amiga bitmap fonts and their contents files as byte vectors in memory, so tests can feed
 * known input to the text library. AmigaFontFile fills a 200-byte header, appends the pixel data
 * and tables, and writes the position of each back into the header as it goes. Both the pixel
 * strip and the location table take their x positions from AmigaGlyphOffsets, which keeps them in
 * step. Numbers are stored high byte first through Put16 and Put32.
 */
#include "text/tests/support/amiga_font_writer.h"

#include <cstring>

namespace texttest {

namespace {

void Put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    // Growing zero-fills the gap, so tables can be written straight past the end and b.size() then
    // gives the next free position.
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    Put16(b, at, v >> 16);
    Put16(b, at + 2, v & 0xFFFF);
}

}  // namespace

std::vector<int32_t> AmigaGlyphOffsets(const AmigaFont &f) {
    std::vector<int32_t> offsets;
    int32_t at = 0;
    for (const AmigaGlyph &g : f.glyphs) {
        offsets.push_back(at);
        at += g.width;
    }
    // The extra last entry is the total width, so back() is valid even without glyphs: widths 8
    // and 5 give 0, 8, 13.
    offsets.push_back(at);
    return offsets;
}

std::vector<uint8_t> AmigaFontFile(const AmigaFont &f) {
    std::vector<uint8_t> b(200, 0);
    const std::vector<int32_t> offsets = AmigaGlyphOffsets(f);
    // Bytes per row, rounded up to whole 16-bit words: 17 pixels take 4 bytes.
    const int32_t modulo = (offsets.back() + 15) / 16 * 2;
    const bool colour = (f.style & 0x40) != 0;
    Put16(b, 50, 0x0F80);
    Put16(b, 110, static_cast<uint32_t>(f.ySize));
    b[112] = static_cast<uint8_t>(f.style);
    b[113] = static_cast<uint8_t>(f.flags);
    Put16(b, 114, static_cast<uint32_t>(f.xSize));
    Put16(b, 116, static_cast<uint32_t>(f.baseline));
    Put16(b, 118, 1);
    Put16(b, 120, 0);
    b[122] = static_cast<uint8_t>(f.lowest);
    b[123] = static_cast<uint8_t>(f.highest);
    Put16(b, 128, static_cast<uint32_t>(modulo));
    const size_t n = f.glyphs.size();
    // Data from offset 200 on; offsets count from 32.
    size_t at = 200;
    auto plane = [&](int32_t bit) {
        std::vector<uint8_t> p(static_cast<size_t>(modulo) * f.ySize, 0);
        for (size_t g = 0; g < n; g++)
            for (int32_t r = 0; r < f.ySize; r++)
                for (int32_t c = 0; c < f.glyphs[g].width; c++) {
                    const char ch = f.glyphs[g].rows[r][c];
                    // In a colour font a digit is the colour index and its bits are spread over
                    // the planes, so '2' sets a pixel in plane 1 only. Otherwise '#' alone sets a
                    // pixel.
                    const int32_t index = colour ? (ch >= '0' && ch <= '9' ? ch - '0' : 0) : (ch == '#');
                    if ((index >> bit) & 1) {
                        const int32_t x = offsets[g] + c;
                        p[static_cast<size_t>(r) * modulo + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    }
                }
        return p;
    };
    if (!colour) {
        const std::vector<uint8_t> strip = plane(0);
        // An override changes only the stored offset; the strip itself still starts at 200,
        // normally stored as 168.
        Put32(b, 124, f.stripOffsetOverride ? f.stripOffsetOverride : static_cast<uint32_t>(at - 32));
        b.resize(at);
        b.insert(b.end(), strip.begin(), strip.end());
        at = b.size();
    }
    Put32(b, 130, static_cast<uint32_t>(at - 32));
    for (size_t g = 0; g < n; g++) {
        uint32_t width = static_cast<uint32_t>(f.glyphs[g].width);
        if (g + 1 == n) width += static_cast<uint32_t>(f.locationWidthExtra);
        // Pixel offset in the high half, width in the low: offset 8 and width 5 give 0x00080005.
        // Only the last glyph's width takes the extra.
        Put32(b, at + 4 * g, static_cast<uint32_t>(offsets[g]) << 16 | width);
    }
    at = b.size();
    if (f.withSpacing) {
        Put32(b, 134, static_cast<uint32_t>(at - 32));
        // The cast keeps negative values as two's complement, so -1 is stored as 0xFFFF.
        for (size_t g = 0; g < n; g++) Put16(b, at + 2 * g, static_cast<uint16_t>(f.glyphs[g].spacing));
        at = b.size();
    }
    if (f.withKerning) {
        Put32(b, 138, static_cast<uint32_t>(at - 32));
        for (size_t g = 0; g < n; g++) Put16(b, at + 2 * g, static_cast<uint16_t>(f.glyphs[g].kerning));
        at = b.size();
    }
    if (colour) {
        b[144] = 2;     // depth
        b[148] = 3;     // plane pick: planes 0 and 1
        const size_t record = at;
        Put32(b, 150, static_cast<uint32_t>(record - 32));
        Put16(b, record + 2, static_cast<uint32_t>(f.colours.size()));
        Put32(b, record + 4, static_cast<uint32_t>(record + 8 - 32));
        for (size_t i = 0; i < f.colours.size(); i++) Put16(b, record + 8 + 2 * i, f.colours[i]);
        at = b.size();
        for (int32_t p = 0; p < 2; p++) {
            const std::vector<uint8_t> bits = plane(p);
            Put32(b, 154 + 4 * static_cast<size_t>(p), static_cast<uint32_t>(at - 32));
            b.insert(b.end(), bits.begin(), bits.end());
            at = b.size();
        }
    }
    return b;
}

std::vector<uint8_t> AmigaContentsFile(int32_t id, const std::vector<ContentsEntry> &entries) {
    std::vector<uint8_t> b;
    Put16(b, 0, static_cast<uint32_t>(id));
    Put16(b, 2, static_cast<uint32_t>(entries.size()));
    for (const ContentsEntry &e : entries) {
        std::vector<uint8_t> entry(260, 0);
        // Filling all 256 name bytes leaves no terminator; the other branch copies at most 255, so
        // a zero always follows the name.
        if (e.unterminated) std::memset(entry.data(), 'x', 256);
        else std::memcpy(entry.data(), e.name.data(), e.name.size() < 255 ? e.name.size() : 255);
        entry[256] = static_cast<uint8_t>(e.ySize >> 8);
        entry[257] = static_cast<uint8_t>(e.ySize);
        b.insert(b.end(), entry.begin(), entry.end());
    }
    return b;
}

}  // namespace texttest
