// The bitmap font engine on fonts the test writes: fixed and proportional
// fonts with spacing and kerning against a per-bit oracle, entries that
// must not load, codes outside the font, a two-plane colour font that
// waits for the first display, the built-in font, and the checks of
// damaged files and unsafe entry names.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "base/run_globals.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "platform/linux/memory.h"
#include "text/bitmap_font.h"
#include "text/tests/support/amiga_font_writer.h"
#include "text/tests/support/text_test_support.h"

namespace {

using texttest::AmigaFont;
using texttest::AmigaGlyph;
using texttest::Plane;

// A glyph of its own pattern, so that every glyph draws differently.
AmigaGlyph PatternGlyph(int32_t g, int32_t ySize) {
    AmigaGlyph glyph;
    glyph.width = 3 + g % 4;
    for (int32_t r = 0; r < ySize; r++) {
        std::string row;
        for (int32_t c = 0; c < glyph.width; c++) row += (r + c + g) % 3 == 0 || c == 0 ? '#' : '.';
        glyph.rows.push_back(row);
    }
    glyph.spacing = static_cast<int16_t>(glyph.width + 1);
    glyph.kerning = static_cast<int16_t>(g % 3 - 1);
    return glyph;
}

AmigaFont Proportional() {
    AmigaFont f;
    f.ySize = 6;
    f.baseline = 4;
    f.xSize = 5;
    f.flags = 0x20;
    f.lowest = 'A';
    f.highest = 'V';
    f.withSpacing = f.withKerning = true;
    for (int32_t g = 0; g < f.highest - f.lowest + 2; g++) f.glyphs.push_back(PatternGlyph(g, f.ySize));
    return f;
}

// Writes name.font (one entry per size given) and the font file name/<size>.
std::string Install(const std::string &name, const AmigaFont &font, const std::vector<texttest::ContentsEntry> &extra = {},
                    int32_t id = 0x0F00) {
    const std::string dir = texttest::TempDir();
    std::system(("mkdir -p '" + dir + "/" + name + "'").c_str());
    const std::string fileName = name + "/" + std::to_string(font.ySize);
    texttest::WriteFile(dir + "/" + fileName, texttest::AmigaFontFile(font));
    std::vector<texttest::ContentsEntry> entries = extra;
    entries.push_back({fileName, font.ySize});
    texttest::WriteFile(dir + "/" + name + ".font", texttest::AmigaContentsFile(id, entries));
    return dir + "/" + name;
}

// A two-plane colour font of one 4 x 2 glyph 'A' that uses all four colours.
AmigaFont TwoPlaneColourFont() {
    AmigaFont f;
    f.ySize = 2;
    f.baseline = 1;
    f.xSize = 4;
    f.style = 0x40;
    f.lowest = 'A';
    f.highest = 'A';
    f.glyphs = {{4, {"0123", "3210"}}, {4, {"1111", "1111"}}};
    f.colours = {0xFFF, 0xF00, 0x0F0, 0x00F};
    return f;
}

vlFont *Load(const std::string &path, int32_t size) {
    texttest::Engines();
    auto *font = static_cast<vlFont *>(AllocMemory(sizeof(vlFont), 1));
    font->scaleX = font->scaleY = 1;
    if (!LoadBitmapFont(path.c_str(), size, font, nullptr)) {
        FreeMemory(font);
        return nullptr;
    }
    return font;
}

void Close(vlFont *font) {
    if (font != nullptr) CloseFontRecord(font);
}

// The oracle: every set bit of each glyph at the pen the rules give.
Plane Oracle(const AmigaFont &f, const std::string &text, int32_t x, int32_t width, int32_t height) {
    Plane out(width, height);
    int32_t pen = x;
    for (unsigned char c : text) {
        const int32_t g = c < f.lowest || c > f.highest ? static_cast<int32_t>(f.glyphs.size()) - 1 : c - f.lowest;
        const AmigaGlyph &glyph = f.glyphs[g];
        if (f.withKerning) pen += glyph.kerning;
        for (int32_t r = 0; r < f.ySize; r++)
            for (int32_t col = 0; col < glyph.width; col++)
                if (glyph.rows[r][col] == '#') out.at(pen + col, r) = 255;
        pen += f.withSpacing ? glyph.spacing : f.xSize;
    }
    return out;
}

TEST(BitmapEngine, ProportionalTextAgainstThePerBitOracle) {
    const AmigaFont f = Proportional();
    vlFont *font = Load(Install("prop", f), 6);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, FONTKIND_BITMAP);
    EXPECT_EQ(font->height, 6);
    EXPECT_EQ(font->baseline, 4);
    EXPECT_STREQ(font->name, "prop");
    for (const std::string text : {"AV", "VA", "ABCDEFGHIJ", "A~Z\x01"}) {
        const Plane ours = texttest::RenderCoverage(font, text.c_str(), 0, 120, 8, 10, 0);
        EXPECT_EQ(ours.bytes, Oracle(f, text, 10, 120, 8).bytes) << text;
        // The measure follows the same pens.
        vlTextExtent x = {};
        ASSERT_EQ(MeasureText(font, text.data(), static_cast<int32_t>(text.size()), 0, 0, &x), 0);
        int32_t pen = 0, minX = 0, maxX = 0;
        for (unsigned char c : text) {
            const int32_t g = c < f.lowest || c > f.highest ? static_cast<int32_t>(f.glyphs.size()) - 1 : c - f.lowest;
            pen += f.glyphs[g].kerning;
            minX = std::min({minX, pen, pen + f.glyphs[g].width});
            maxX = std::max({maxX, pen, pen + f.glyphs[g].width});
            pen += f.glyphs[g].spacing;
            minX = std::min(minX, pen);
            maxX = std::max(maxX, pen);
        }
        EXPECT_EQ(x.advance, pen) << text;
        EXPECT_EQ(x.minX, minX) << text;
        EXPECT_EQ(x.maxX, maxX - 1) << text;
        EXPECT_EQ(x.minY, -4);
        EXPECT_EQ(x.maxY, 1);
    }
    Close(font);
}

TEST(BitmapEngine, CodesOutsideTheFontUseTheLastGlyph) {
    const AmigaFont f = Proportional();
    vlFont *font = Load(Install("prop", f), 6);
    ASSERT_NE(font, nullptr);
    const Plane z = texttest::RenderCoverage(font, "Z", 0, 40, 8, 10);
    const Plane low = texttest::RenderCoverage(font, "\x05", 0, 40, 8, 10);
    const Plane high = texttest::RenderCoverage(font, "\xFF", 0, 40, 8, 10);
    EXPECT_EQ(z.bytes, Oracle(f, "Z", 10, 40, 8).bytes);
    EXPECT_EQ(z.bytes, low.bytes);
    EXPECT_EQ(z.bytes, high.bytes);
    Close(font);
}

TEST(BitmapEngine, FixedFontMeasuresBySize) {
    AmigaFont f;
    f.lowest = 'A';
    f.highest = 'C';
    for (int32_t g = 0; g < 4; g++) {
        AmigaGlyph glyph = PatternGlyph(g, 8);
        glyph.width = 8;
        for (std::string &row : glyph.rows) row.resize(8, '.');
        f.glyphs.push_back(glyph);
    }
    vlFont *font = Load(Install("fixed", f), 8);
    ASSERT_NE(font, nullptr);
    vlTextExtent x = {};
    MeasureText(font, "ABC", 3, 0, 0, &x);
    EXPECT_EQ(x.advance, 24);
    EXPECT_EQ(x.minX, 0);
    EXPECT_EQ(x.maxX, 23);
    EXPECT_EQ(texttest::RenderCoverage(font, "ABC", 0, 40, 8).bytes, Oracle(f, "ABC", 0, 40, 8).bytes);
    Close(font);
}

TEST(BitmapEngine, ProportionalWithoutSpacingAdvancesBySize) {
    // Measuring must advance as drawing does, or glyphs fall outside the
    // picture that the measure sized.
    AmigaFont f = Proportional();
    f.withSpacing = false;
    f.withKerning = false;
    vlFont *font = Load(Install("nospacing", f), 6);
    ASSERT_NE(font, nullptr);
    vlTextExtent x = {};
    MeasureText(font, "ABC", 3, 0, 0, &x);
    EXPECT_EQ(x.advance, 15);
    EXPECT_EQ(texttest::RenderCoverage(font, "ABC", 0, 40, 8).bytes, Oracle(f, "ABC", 0, 40, 8).bytes);
    Close(font);
}

TEST(BitmapEngine, EntriesThatDoNotLoad) {
    const AmigaFont f = Proportional();
    const std::string dir = texttest::TempDir();
    // Only "::incomplete" has the size.
    texttest::WriteFile(dir + "/incomplete.font", texttest::AmigaContentsFile(0x0F00, {{"::incomplete", 6}}));
    EXPECT_EQ(Load(dir + "/incomplete", 6), nullptr);
    // No entry of the size.
    EXPECT_EQ(Load(Install("prop", f), 7), nullptr);
    // A contents file of another id, and the outline id that only the scan lists.
    Install("otherid", f, {}, 0x0F01);
    EXPECT_EQ(Load(dir + "/otherid", 6), nullptr);
    Install("outline", f, {}, 0x0F03);
    EXPECT_EQ(Load(dir + "/outline", 6), nullptr);
    // "::incomplete" is skipped, the next entry of the size loads.
    vlFont *font = Load(Install("skip", f, {{"::incomplete", 6}}), 6);
    EXPECT_NE(font, nullptr);
    Close(font);
}

TEST(BitmapEngine, DamagedFilesAndUnsafeNamesFail) {
    const std::string dir = texttest::TempDir();
    struct Case {
        const char *what;
        AmigaFont font;
    };
    std::vector<Case> cases;
    AmigaFont reversed = Proportional();
    reversed.highest = reversed.lowest - 1;
    reversed.glyphs.resize(1);
    cases.push_back({"highest below lowest", reversed});
    AmigaFont wide = Proportional();
    wide.locationWidthExtra = 200;
    cases.push_back({"glyph past the strip row", wide});
    AmigaFont strip = Proportional();
    strip.stripOffsetOverride = 0x7FFFFF00;
    cases.push_back({"strip outside the file", strip});
    for (const Case &c : cases) EXPECT_EQ(Load(Install("damaged", c.font), 6), nullptr) << c.what;

    // A file cut short: the tables run past its end.
    std::vector<uint8_t> bytes = texttest::AmigaFontFile(Proportional());
    for (size_t cut : {size_t{60}, size_t{120}, bytes.size() - 3}) {
        texttest::WriteFile(dir + "/short/6", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        texttest::WriteFile(dir + "/short.font", texttest::AmigaContentsFile(0x0F00, {{"short/6", 6}}));
        EXPECT_EQ(Load(dir + "/short", 6), nullptr) << cut;
    }
    // Entry names: no terminating zero, absolute, "..", a linked chunk in a
    // plain contents file.
    Install("prop", Proportional());
    for (const texttest::ContentsEntry &e :
         std::vector<texttest::ContentsEntry>{{"", 6, true},
                                              {dir + "/prop/6", 6},
                                              {"../" + dir.substr(dir.rfind('/') + 1) + "/prop/6", 6},
                                              {"prop/../prop/6", 6},
                                              {":::chunk0:100*x/" + dir + "/prop/6", 6}}) {
        texttest::WriteFile(dir + "/names.font", texttest::AmigaContentsFile(0x0F00, {e}));
        EXPECT_EQ(Load(dir + "/names", 6), nullptr) << e.name;
    }
    // A count that the file cannot hold.
    std::vector<uint8_t> contents = texttest::AmigaContentsFile(0x0F00, {{"prop/6", 6}});
    contents[2] = 0xFF;
    texttest::WriteFile(dir + "/count.font", contents);
    EXPECT_EQ(Load(dir + "/count", 6), nullptr);
}

TEST(BitmapEngine, ColourFontWaitsForTheFirstDisplay) {
    AmigaFont f = TwoPlaneColourFont();
    texttest::Engines();
    gPreloadActive = 1;
    vlFont *font = Load(Install("colour", f), 2);
    gPreloadActive = 0;
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, FONTKIND_COLOURBITMAP);
    ASSERT_NE(font->pendingPixels, nullptr);
    EXPECT_EQ(font->colourGlyphs, nullptr);
    // Pending glyphs cannot be drawn yet; the first display converts them.
    vlBitMap *bitmap = AllocBitMap(8, 2);
    RectFillBitMap(bitmap, 0, 0, 8, 2, 0x808080);
    vlGlyphTarget target = {bitmap, nullptr, nullptr};
    const vlClipBox clip = {0, 0, 8, 2};
    RenderGlyphs(font, &target, 0, 0, "A", 1, 0, 0, &clip, 0xFFFFFF);
    EXPECT_EQ(ReadBitMapPixel(bitmap, 1, 0, 0), 0x808080u);
    vlFontCacheEntry entry = {};
    entry.font = font;
    vlFontCacheEntry *saved = gFontCacheList;
    gFontCacheList = &entry;
    EXPECT_EQ(ConvertPendingFontBitmaps(), 0);
    gFontCacheList = saved;
    EXPECT_EQ(font->pendingPixels, nullptr);
    ASSERT_NE(font->colourGlyphs, nullptr);
    RenderGlyphs(font, &target, 0, 0, "A", 1, 0, 0, &clip, 0xFFFFFF);
    // Index 0 is clear; the others keep their own colours.
    EXPECT_EQ(ReadBitMapPixel(bitmap, 0, 0, 0), 0x808080u);
    EXPECT_EQ(ReadBitMapPixel(bitmap, 1, 0, 0), 0xFF0000u);
    EXPECT_EQ(ReadBitMapPixel(bitmap, 2, 0, 0), 0x00FF00u);
    EXPECT_EQ(ReadBitMapPixel(bitmap, 3, 0, 0), 0x0000FFu);
    EXPECT_EQ(ReadBitMapPixel(bitmap, 3, 1, 0), 0x808080u);
    FreeBitMap(bitmap);
    Close(font);

    // A colour table of fewer entries leaves the rest black.
    f.colours = {0xFFF, 0xF00};
    font = Load(Install("colour", f), 2);
    ASSERT_NE(font, nullptr);
    bitmap = AllocBitMap(8, 2);
    RectFillBitMap(bitmap, 0, 0, 8, 2, 0x808080);
    target.bitmap = bitmap;
    RenderGlyphs(font, &target, 0, 0, "A", 1, 0, 0, &clip, 0xFFFFFF);
    EXPECT_EQ(ReadBitMapPixel(bitmap, 2, 0, 0), 0u);
    FreeBitMap(bitmap);
    Close(font);
}

TEST(BitmapEngine, ColourStripLargerThanItsFileFails) {
    // Without planes (offsets 0) the colour strip reads as clear; its size
    // still has to fit the file, not 4096 x 8 by 1024 pixels of a header.
    AmigaFont f = TwoPlaneColourFont();
    texttest::Engines();
    const std::string path = Install("noplanes", f);
    std::vector<uint8_t> file = texttest::ReadFile(path + "/2");
    std::fill(file.begin() + 154, file.begin() + 186, 0);  // the eight plane offsets
    struct Case {
        uint16_t modulo, ySize;
        bool loads;
    };
    const uint16_t modulo = static_cast<uint16_t>(file[128] << 8 | file[129]);
    for (const Case &c : {Case{modulo, 2, true}, Case{4096, 1024, false}, Case{65535, 65535, false}}) {
        file[110] = static_cast<uint8_t>(c.ySize >> 8);
        file[111] = static_cast<uint8_t>(c.ySize);
        file[128] = static_cast<uint8_t>(c.modulo >> 8);
        file[129] = static_cast<uint8_t>(c.modulo);
        texttest::WriteFile(path + "/2", file);
        vlFont *font = Load(path, 2);
        EXPECT_EQ(font != nullptr, c.loads) << c.modulo << " x " << c.ySize;
        if (font != nullptr) Close(font);
    }
}

TEST(BitmapEngine, BuiltinTopaz) {
    vlFont *topaz = texttest::Engines();
    ASSERT_NE(topaz, nullptr);
    EXPECT_STREQ(topaz->name, "topaz");
    EXPECT_EQ(topaz->height, 8);
    EXPECT_EQ(topaz->baseline, 6);
    EXPECT_FALSE(topaz->canAntialias);
    vlTextExtent x = {};
    MeasureText(topaz, "abc", 3, 0, 0, &x);
    EXPECT_EQ(x.advance, 24);
    EXPECT_EQ(x.maxX, 23);
    EXPECT_EQ(x.minY, -6);
    EXPECT_EQ(x.maxY, 1);
    // Codes without a glyph of their own share one image; every glyph of
    // its own differs from it, and the Latin-1 letters differ from their bases.
    const Plane shared = texttest::RenderCoverage(topaz, "\x7F", 0, 8, 8);
    for (const char *same : {"\x05", "\x80", "\x9F"}) EXPECT_EQ(texttest::RenderCoverage(topaz, same, 0, 8, 8).bytes, shared.bytes);
    std::vector<std::vector<uint8_t>> seen;
    for (int32_t c = 33; c < 256; c++) {
        if (c >= 127 && c <= 160) continue;
        const char text[2] = {static_cast<char>(c), 0};
        const Plane p = texttest::RenderCoverage(topaz, text, 0, 8, 8);
        EXPECT_NE(p.bytes, shared.bytes) << c;
        for (const auto &other : seen) EXPECT_NE(p.bytes, other) << c;
        seen.push_back(p.bytes);
    }
}

}  // namespace
