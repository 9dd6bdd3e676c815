/*
 * Gives the tests their fonts, scratch files and drawing surfaces. Fonts are opened only after
 * Engines has run, and everything written by the helpers that build their own paths goes into the
 * one folder TempDir creates. RenderCoverage turns either kind of glyph target into the same byte
 * plane, so tests can compare pixels without knowing which one was used. MakeBoxFont generates a
 * font whose metrics are known exactly.
 */
#include "text/tests/support/text_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "text/text_state.h"

namespace texttest {

vlFont *Engines() {
    // Bitmaps of the tests hold 0x00RRGGBB words, as on a 24-bit visual.
    if (gDisplayPixelFormat < 0) gDisplayPixelFormat = 10;
    vlFont *builtin = nullptr;
    EXPECT_EQ(InitFontEngines(&builtin), 0);
    return builtin;
}

// The error check does not stop the test, so after a failure the caller still receives whatever
// OpenFontCached left in the pointer, null at the start.
vlFont *Open(const char *name, int32_t size, int32_t engine, int32_t cache) {
    Engines();
    vlFont *font = nullptr;
    const int32_t e = OpenFontCached(name, size, engine, cache, 0, &font);
    EXPECT_EQ(e, 0) << name << " " << size;
    return font;
}

// The process number keeps test programs that run side by side apart: process 1234 without
// VL_TEST_TMP gets /tmp/vl_text_test_1234. The folder is emptied only on the first call and is
// left in place at exit.
std::string TempDir() {
    static std::string dir = [] {
        const char *base = std::getenv("VL_TEST_TMP");
        std::string d = std::string(base != nullptr ? base : "/tmp") + "/vl_text_test_" + std::to_string(getpid());
        std::string command = "rm -rf '" + d + "' && mkdir -p '" + d + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return d;
    }();
    return dir;
}

// Creates or replaces the file but not the folders above it, which must exist already.
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty vector.
std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Shell(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    char buffer[4096];
    while (p != nullptr && fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    if (p != nullptr) pclose(p);
    return out;
}

int RunPython(const std::string &script) {
    const std::string path = TempDir() + "/script.py";
    // The unnamed stream closes at the end of this statement, so the whole script is on disk
    // before the interpreter starts.
    std::ofstream(path) << script;
    return std::system(("/usr/bin/python3 '" + path + "'").c_str());
}

Plane RenderCoverage(vlFont *font, const char *text, uint32_t flags, int32_t width, int32_t height, int32_t x,
                     int32_t y, int32_t encoding) {
    Plane out(width, height);
    vlGlyphTarget target = {};
    // Both the caller's flag and the font must allow anti-aliasing; otherwise the text is drawn
    // into a one-bit mask.
    const bool aa = (flags & TEXTSTYLE_ANTIALIAS) && font->canAntialias;
    if (aa) target.alpha = AllocAlphaChannel(width, height, 1);
    else target.mask = AllocMask(nullptr, width, height, 1);
    const vlClipBox clip = {0, 0, width, height};
    RenderGlyphs(font, &target, x, y, text, static_cast<int32_t>(std::strlen(text)), flags, encoding, &clip, -1);
    for (int32_t r = 0; r < height; r++) {
        for (int32_t c = 0; c < width; c++) {
            // Rows are bytesPerRow apart, which may be more than the width needs. In the mask the
            // leftmost pixel is the highest bit: column 10 is bit 5 of byte 1.
            if (aa) out.at(c, r) = target.alpha->data[r * target.alpha->bytesPerRow + c];
            else out.at(c, r) = (target.mask->data[r * target.mask->bytesPerRow + c / 8] >> (7 - c % 8)) & 1 ? 255 : 0;
        }
    }
    FreeAlphaChannel(target.alpha);
    FreeMask(target.mask);
    return out;
}

}  // namespace texttest

namespace texttest {

// With ascent 800 and descent 200 each box spans 50 to 550 across and -200 to 800 up. Code 32 is
// empty but has the same advance of 600.
std::string MakeBoxFont(const std::string &fileName, const std::string &family, const std::string &style,
                        int32_t ascent, int32_t descent) {
    const std::string path = TempDir() + "/" + fileName;
    const std::string script = R"(
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
import sys
path, family, style, asc, desc = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
names = ['.notdef', 'space'] + ['g%d' % c for c in range(33, 256)]
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(names)
cmap = {32: 'space'}
cmap.update({c: 'g%d' % c for c in range(33, 256)})
fb.setupCharacterMap(cmap)
def box():
    pen = TTGlyphPen(None)
    pen.moveTo((50, -desc)); pen.lineTo((50, asc)); pen.lineTo((550, asc)); pen.lineTo((550, -desc)); pen.closePath()
    return pen.glyph()
empty = TTGlyphPen(None).glyph()
glyphs = {n: (empty if n in ('.notdef', 'space') else box()) for n in names}
fb.setupGlyf(glyphs)
fb.setupHorizontalMetrics({n: (600, 50) for n in names})
fb.setupHorizontalHeader(ascent=asc, descent=-desc)
fb.setupNameTable({'familyName': family, 'styleName': style})
fb.setupOS2(sTypoAscender=asc, sTypoDescender=-desc, usWinAscent=asc, usWinDescent=desc)
fb.setupPost()
fb.save(path)
)";
    const std::string scriptPath = TempDir() + "/make_box_font.py";
    std::ofstream(scriptPath) << script;
    // The quotes let family and style names contain spaces; a single quote inside a name would end
    // the argument early.
    const std::string command = "/usr/bin/python3 '" + scriptPath + "' '" + path + "' '" + family + "' '" + style +
                                "' " + std::to_string(ascent) + " " + std::to_string(descent);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// Empty when the font is not installed at this path.
std::vector<uint8_t> VeraSansFile() {
    return ReadFile("/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf");
}

}  // namespace texttest
