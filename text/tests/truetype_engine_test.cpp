// The TrueType engine against the test's own FreeType calls: sizing (P,
// pixel size, baseline, name), glyph coverage and pen positions, kerning,
// the glyph caches, UTF-8 decoding, faces read through the file layer,
// the sizes that give no pixel and the glyphs too large to render.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/run_globals.h"
#include "imaging/bitmap.h"
#include "platform/linux/file_handle.h"
#include "text/tests/support/text_test_support.h"
#include "text/text_state.h"
#include "text/truetype_face.h"
#include "text/utf8_decode.h"

namespace {

using texttest::Open;
using texttest::Plane;

vlTrueTypeFace *Face(vlFont *f) {
    return static_cast<vlTrueTypeFace *>(f->engineData);
}

// The reference: the same glyphs by FreeType alone at pixel size P - 1,
// placed at the engine's pen positions (advance relative to the em, laid
// out at P, plus unscaled kerning).
Plane ReferenceCoverage(const std::vector<uint8_t> &file, int32_t p, int32_t baseline, const char *text, bool aa,
                        int32_t width, int32_t height) {
    Plane out(width, height);
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Memory_Face(lib, file.data(), static_cast<FT_Long>(file.size()), 0, &face), 0);
    EXPECT_EQ(FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(p - 1), 0), 0);
    int64_t pen = 0;
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; i++) {
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<uint8_t>(text[i]));
        EXPECT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT), 0);
        EXPECT_EQ(FT_Render_Glyph(face->glyph, aa ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO), 0);
        const FT_Bitmap &b = face->glyph->bitmap;
        for (uint32_t r = 0; r < b.rows; r++) {
            for (uint32_t c = 0; c < b.width; c++) {
                const uint8_t *row = b.buffer + r * b.pitch;
                const uint8_t v = aa ? row[c] : ((row[c / 8] >> (7 - c % 8)) & 1) * 255;
                const int64_t x = pen + face->glyph->bitmap_left + c;
                const int64_t y = baseline - face->glyph->bitmap_top + static_cast<int64_t>(r);
                if (v != 0 && x >= 0 && y >= 0 && x < width && y < height) {
                    if (aa) out.at(static_cast<int32_t>(x), static_cast<int32_t>(y)) = v;
                    else out.at(static_cast<int32_t>(x), static_cast<int32_t>(y)) = 255;
                }
            }
        }
        FT_Vector k = {0, 0};
        if (i + 1 < n) {
            const FT_UInt next = FT_Get_Char_Index(face, static_cast<uint8_t>(text[i + 1]));
            FT_Get_Kerning(face, index, next, FT_KERNING_UNSCALED, &k);
        }
        const int64_t em = static_cast<int64_t>(face->glyph->advance.x) * 1024 / face->size->metrics.x_ppem +
                           static_cast<int64_t>(k.x) * 65536 / face->units_per_EM;
        pen += em * p / 65536;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return out;
}

TEST(TrueTypeEngine, VeraTwentySizesAsTheRuleSays) {
    vlFont *f = Open("Bitstream Vera Sans", 20);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, FONTKIND_TRUETYPE);
    EXPECT_EQ(Face(f)->pixelSize, 17);
    EXPECT_EQ(GetTrueTypeFace(f)->size->metrics.x_ppem, 16);
    EXPECT_EQ(f->baseline, 16);
    EXPECT_EQ(f->height, 20);
    EXPECT_STREQ(f->name, "Bitstream Vera Sans");
    EXPECT_TRUE(f->scalable);
    EXPECT_TRUE(f->canAntialias);
}

TEST(TrueTypeEngine, EightyTwentyFaceGetsPTwenty) {
    const std::string path = texttest::MakeBoxFont("box8020.ttf", "Box Test", "Bold");
    vlFont *f = Open(path.c_str(), 20);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Face(f)->pixelSize, 20);
    EXPECT_EQ(GetTrueTypeFace(f)->size->metrics.x_ppem, 19);
    EXPECT_STREQ(f->name, "Box Test Bold");
}

TEST(TrueTypeEngine, CoverageEqualsFreeTypeAtTheEnginePens) {
    const std::vector<uint8_t> vera = texttest::VeraSansFile();
    ASSERT_EQ(vera.size(), 65932u);
    for (int32_t size : {12, 20, 33}) {
        vlFont *f = Open("Bitstream Vera Sans", size);
        for (bool aa : {true, false}) {
            const uint32_t flags = aa ? uint32_t{TEXTSTYLE_ANTIALIAS} : 0u;
            // Twice: once filling the cache, once drawing from it.
            for (int pass = 0; pass < 2; pass++) {
                const Plane ours = texttest::RenderCoverage(f, "Hamburgefonstiv", flags, 400, 60);
                const Plane ref = ReferenceCoverage(vera, Face(f)->pixelSize, f->baseline, "Hamburgefonstiv", aa, 400, 60);
                EXPECT_EQ(ours.bytes, ref.bytes) << "size " << size << " aa " << aa << " pass " << pass;
            }
        }
    }
}

TEST(TrueTypeEngine, MeasureMatchesTheDrawnInk) {
    vlFont *f = Open("Bitstream Vera Sans", 20);
    vlTextExtent x = {};
    ASSERT_EQ(MeasureText(f, "Hamburgefonstiv", 15, TEXTSTYLE_ANTIALIAS, 0, &x), 0);
    const Plane p = texttest::RenderCoverage(f, "Hamburgefonstiv", TEXTSTYLE_ANTIALIAS, 400, 60);
    int32_t minX = 400, maxX = -1, minY = 60, maxY = -1;
    for (int32_t r = 0; r < 60; r++)
        for (int32_t c = 0; c < 400; c++)
            if (const_cast<Plane &>(p).at(c, r)) {
                minX = std::min(minX, c), maxX = std::max(maxX, c), minY = std::min(minY, r), maxY = std::max(maxY, r);
            }
    EXPECT_EQ(x.minX, minX);
    EXPECT_EQ(x.maxX, maxX + 1);  // the box ends behind the last column
    EXPECT_EQ(x.minY + f->baseline, minY);
    EXPECT_EQ(x.maxY + f->baseline, maxY + 1);
    EXPECT_EQ(x.height, 20);
    EXPECT_GT(x.advance, maxX - 2);
    // Nothing inked: the box is 0.
    ASSERT_EQ(MeasureText(f, "   ", 3, 0, 0, &x), 0);
    EXPECT_EQ(x.minX, 0);
    EXPECT_EQ(x.minY, 0);
    EXPECT_GT(x.advance, 0);
}

TEST(TrueTypeEngine, KerningOfToAtTwenty) {
    vlFont *f = Open("Bitstream Vera Sans", 20);
    EXPECT_EQ(GetKerning(f, "To", 2, 0, 0), -2);
    EXPECT_EQ(GetKerning(f, "T", 1, 0, 0), 0);
    EXPECT_EQ(GetKerning(f, "Tox", 3, 0, 0), 0);
    // A face without kerning data.
    vlFont *box = Open(texttest::MakeBoxFont("box_nokern.ttf", "Box NoKern", "Regular").c_str(), 20);
    EXPECT_EQ(GetKerning(box, "To", 2, 0, 0), 0);
}

TEST(TrueTypeEngine, CacheRules) {
    vlFont *f = Open("Bitstream Vera Sans", 18);
    vlTrueTypeFace *tt = Face(f);
    FreeFontGlyphCache(f);
    vlTextExtent x = {};
    MeasureText(f, "b", 1, TEXTSTYLE_BOLD | TEXTSTYLE_ANTIALIAS, 0, &x);
    EXPECT_EQ(tt->antialiased['b'].glyph, nullptr);  // bold is rendered each time
    MeasureText(f, "b", 1, TEXTSTYLE_ITALIC, 0, &x);
    EXPECT_EQ(tt->monochrome['b'].glyph, nullptr);
    MeasureText(f, "b", 1, TEXTSTYLE_ANTIALIAS, 0, &x);
    EXPECT_NE(tt->antialiased['b'].glyph, nullptr);
    EXPECT_EQ(tt->monochrome['b'].glyph, nullptr);
    MeasureText(f, "b", 1, 0, 0, &x);
    EXPECT_NE(tt->monochrome['b'].glyph, nullptr);
    // Codes of 256 and above are never cached (U+0100 in UTF-8).
    MeasureText(f, "\xC4\x80", 2, TEXTSTYLE_ANTIALIAS, 1, &x);
    EXPECT_EQ(tt->antialiased[0].glyph, nullptr);
    // A rescale drops the caches; the cache-off font never fills them.
    SetFontScale(f, 2, 2);
    EXPECT_EQ(tt->antialiased['b'].glyph, nullptr);
    SetFontScale(f, 1, 1);
    vlFont *off = Open("Bitstream Vera Sans", 18, FONTENGINE_INBUILT, 0);
    ASSERT_NE(off, f);
    MeasureText(off, "b", 1, TEXTSTYLE_ANTIALIAS, 0, &x);
    EXPECT_EQ(Face(off)->antialiased['b'].glyph, nullptr);
    FreeFontGlyphCache(f);
    EXPECT_EQ(tt->monochrome['b'].glyph, nullptr);
}

TEST(TrueTypeEngine, ScaleWidensThePenOnce) {
    vlFont *f = Open("Bitstream Vera Sans", 24);
    vlTextExtent one = {}, two = {};
    MeasureText(f, "Hamburgefonstiv", 15, TEXTSTYLE_ANTIALIAS, 0, &one);
    SetFontScale(f, 2, 2);
    EXPECT_EQ(f->height, 48);
    MeasureText(f, "Hamburgefonstiv", 15, TEXTSTYLE_ANTIALIAS, 0, &two);
    SetFontScale(f, 1, 1);
    EXPECT_EQ(f->height, 24);
    // Truncating each step costs up to a pixel a character at either scale.
    EXPECT_NEAR(two.advance, 2.0 * one.advance, 15);
    EXPECT_NEAR(two.maxX, 2.0 * one.maxX, 15);
}

TEST(TrueTypeEngine, Utf8Table) {
    struct Case {
        const char *bytes;
        int32_t encoding;
        std::vector<uint32_t> codes;
    };
    const Case cases[] = {
        {"abc", 1, {'a', 'b', 'c'}},
        {"\xC3\xA9t\xC3\xA9", 1, {0xE9, 't', 0xE9}},
        {"\xE2\x82\xAC", 1, {0x20AC}},
        {"\xF0\x9F\x98\x80", 1, {0x1F600}},
        {"\xF8\x88\x80\x80\x80", 1, {0x200000}},
        {"a\x80" "b", 1, {'a', 0x80, 'b'}},            // stray continuation: Latin-1 bytes
        {"\xC3", 1, {0xC3}},                           // missing continuation
        {"\xC3(", 1, {0xC3, '('}},                     // wrong continuation
        {"\xFC\x80\x80\x80\x80\x80", 1, {0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}},  // 111111xx leads nothing
        {"\xC3\xA9", 0, {0xC3, 0xA9}},                 // ISO-8859-1
    };
    for (const Case &c : cases) {
        vlCodePoints cp;
        ASSERT_EQ(DecodeText(c.bytes, static_cast<int32_t>(std::strlen(c.bytes)), c.encoding, &cp), 0);
        EXPECT_EQ(std::vector<uint32_t>(cp.codes, cp.codes + cp.count), c.codes) << c.bytes;
        FreeCodePoints(&cp);
    }
    // More than 256 characters go into an allocated block.
    std::string long_text(300, 'x');
    long_text += "\xC3\xA9";
    vlCodePoints cp;
    ASSERT_EQ(DecodeText(long_text.data(), static_cast<int32_t>(long_text.size()), 1, &cp), 0);
    EXPECT_EQ(cp.count, 301);
    EXPECT_EQ(cp.allocated, 1);
    EXPECT_EQ(cp.codes[300], 0xE9u);
    FreeCodePoints(&cp);
    // Measured alike: a stray continuation byte reads as ISO-8859-1.
    vlFont *f = Open("Bitstream Vera Sans", 20);
    vlTextExtent a = {}, b = {};
    MeasureText(f, "a\x80" "b", 3, 0, 1, &a);
    MeasureText(f, "a\x80" "b", 3, 0, 0, &b);
    EXPECT_EQ(a.advance, b.advance);
}

TEST(TrueTypeEngine, FacesReadThroughTheFileLayer) {
    // A memory file and a slice of a bigger file open like a plain file.
    const std::vector<uint8_t> vera = texttest::VeraSansFile();
    ASSERT_EQ(RegisterMemoryFile(4711, vera.data(), vera.size()), 0);
    char name[1100];
    std::snprintf(name, sizeof name, ":::chunkS4711:%zu*Vera.ttf/%llx", vera.size(),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(vera.data())));
    vlFont *mem = Open(name, 20);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(Face(mem)->pixelSize, 17);
    std::vector<uint8_t> padded(1000 + vera.size() + 777, 0x55);
    std::memcpy(padded.data() + 1000, vera.data(), vera.size());
    const std::string path = texttest::TempDir() + "/padded.bin";
    texttest::WriteFile(path, padded);
    std::snprintf(name, sizeof name, ":::chunk1000:%zu*Vera.ttf/%s", vera.size(), path.c_str());
    vlFont *slice = Open(name, 20);
    ASSERT_NE(slice, nullptr);
    const Plane a = texttest::RenderCoverage(mem, "Slice", TEXTSTYLE_ANTIALIAS, 100, 30);
    const Plane b = texttest::RenderCoverage(slice, "Slice", TEXTSTYLE_ANTIALIAS, 100, 30);
    EXPECT_EQ(a.bytes, b.bytes);
    UnregisterMemoryFile(4711);
}

TEST(TrueTypeEngine, SizesWithoutAPixelFail) {
    texttest::Engines();
    vlFont *f = nullptr;
    // Size 1 gives P = 0 (FreeType would read P - 1 as 65535 pixels).
    for (int32_t size : {0, 1, -5, 2000000000}) {
        EXPECT_EQ(OpenFontCached("Bitstream Vera Sans", size, FONTENGINE_INBUILT, 1, 0, &f), ERR_OPENFONT) << size;
    }
    EXPECT_STREQ(gErrorArgString, "Cannot open font Bitstream Vera Sans with size 2000000000!");
    ASSERT_EQ(OpenFontCached("Bitstream Vera Sans", 2, FONTENGINE_INBUILT, 1, 0, &f), 0);
    EXPECT_EQ(Face(f)->pixelSize, 1);
}

// The widest and tallest bitmap LoadGlyph gives for the codes, or -1 when
// none renders.
int64_t LargestGlyph(vlFont *f, const char *codes) {
    int64_t largest = -1;
    for (const char *c = codes; *c != 0; c++) {
        const uint32_t code = static_cast<unsigned char>(*c);
        const FT_UInt index = FT_Get_Char_Index(GetTrueTypeFace(f), code);
        int32_t left = 0, top = 0;
        FT_Pos advance = 0;
        const FT_Bitmap *bitmap = nullptr;
        if (LoadGlyph(Face(f), code, index, TEXTSTYLE_ANTIALIAS, &left, &top, &advance, &bitmap) != 0) continue;
        const int64_t pixels = static_cast<int64_t>(bitmap->width) * bitmap->rows;
        if (pixels > largest) largest = pixels;
    }
    return largest;
}

TEST(TrueTypeEngine, GlyphsLargerThanAnyScreenDoNotRender) {
    // FreeType renders glyphs up to 32767 pixels a side; past 4096 x 4096
    // pixels the engine refuses them instead of having it allocate and
    // clear up to a gigabyte for one glyph.
    constexpr int64_t kLimit = int64_t{1} << 24;
    vlFont *f = Open("Bitstream Vera Sans", 40, FONTENGINE_INBUILT, 0);
    struct Case {
        double scale;
        bool renders;
    };
    for (const Case &c : {Case{1, true}, Case{30, true}, Case{200, false}, Case{1, true}}) {
        SetFontScale(f, c.scale, c.scale);
        const int64_t largest = LargestGlyph(f, "W");
        if (c.renders) {
            EXPECT_GT(largest, 0) << c.scale;
            EXPECT_LE(largest, kLimit) << c.scale;
        } else {
            EXPECT_EQ(largest, -1) << c.scale;
        }
    }

    // A face whose em is 16 font units: Vera's glyphs measured at 100
    // pixels become about 9,000 pixels a side. None renders large enough to
    // measure, so the face fails to open, without rendering any of them.
    std::vector<uint8_t> vera = texttest::VeraSansFile();
    const uint32_t tables = vera[4] << 8 | vera[5];
    for (uint32_t i = 0; i < tables; i++) {
        const uint8_t *entry = vera.data() + 12 + 16 * i;
        if (std::memcmp(entry, "head", 4) != 0) continue;
        const uint32_t offset = entry[8] << 24 | entry[9] << 16 | entry[10] << 8 | entry[11];
        vera[offset + 18] = 0;
        vera[offset + 19] = 16;
    }
    const std::string path = texttest::TempDir() + "/em16.ttf";
    texttest::WriteFile(path, vera);
    vlFont *huge = nullptr;
    EXPECT_EQ(OpenFontCached(path.c_str(), 20, FONTENGINE_INBUILT, 0, 0, &huge), ERR_OPENFONT);
}

}  // namespace
