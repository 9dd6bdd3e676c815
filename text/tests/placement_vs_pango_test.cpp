// Where the TrueType engine puts glyphs, against PangoCairo setting the
// same text in the same face (a fonts.conf of the test's own, hinting off,
// unrounded positions, pixel size P), and the glyph ink boxes against
// ImageMagick's label: at P - 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/tests/support/text_test_support.h"
#include "text/text_state.h"
#include "text/truetype_face.h"

namespace {

const char *const kVeraDir = "/usr/share/fonts/truetype/ttf-bitstream-vera";
const char *const kSample = "The quick brown fox jumps over the lazy dog. AVATAR Wolf; 0123456789 (Hamburgefonstiv)";

// Pango's advance (pixels) of each character of the text set alone, in
// Vera Sans at pixel size p, and last the width of the whole line.
std::vector<double> PangoAdvances(const std::string &text, int32_t p) {
    const std::string dir = texttest::TempDir();
    std::ofstream(dir + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << kVeraDir
                                       << "</dir><cachedir>" << dir << "/fc-cache</cachedir></fontconfig>\n";
    std::ofstream(dir + "/pango.py") << R"(
import sys, gi
gi.require_version('Pango', '1.0')
gi.require_version('PangoCairo', '1.0')
from gi.repository import Pango, PangoCairo
import cairo
text, size = sys.argv[1], int(sys.argv[2])
surface = cairo.ImageSurface(cairo.FORMAT_A8, 10, 10)
cr = cairo.Context(surface)
options = cairo.FontOptions()
options.set_hint_style(cairo.HINT_STYLE_NONE)
options.set_hint_metrics(cairo.HINT_METRICS_OFF)
context = PangoCairo.create_context(cr)
PangoCairo.context_set_font_options(context, options)
context.set_round_glyph_positions(False)
layout = Pango.Layout.new(context)
desc = Pango.FontDescription.from_string('Bitstream Vera Sans')
desc.set_absolute_size(size * Pango.SCALE)
layout.set_font_description(desc)
layout.set_text(text, -1)
out = []
# Each character set alone, then the whole line.
for ch in text:
    layout.set_text(ch, -1)
    out.append(layout.get_extents()[1].width / Pango.SCALE)
layout.set_text(text, -1)
out.append(layout.get_extents()[1].width / Pango.SCALE)
print(' '.join('%.4f' % a for a in out))
)";
    const std::string command = "FONTCONFIG_FILE='" + dir + "/fonts.conf' /usr/bin/python3 '" + dir + "/pango.py' '" +
                                text + "' " + std::to_string(p) + " 2>/dev/null";
    std::istringstream in(texttest::Shell(command));
    std::vector<double> out;
    for (double a; in >> a;) out.push_back(a);
    return out;
}

int32_t OurAdvance(vlFont *font, const char *text, size_t length) {
    vlTextExtent x = {};
    MeasureText(font, text, static_cast<int32_t>(length), TEXTSTYLE_ANTIALIAS, 0, &x);
    return x.advance;
}

TEST(PlacementVsPango, AdvancesAndLineWidths) {
    // Each step loses up to a pixel to truncation, so lines stay within the
    // bounds from 24 pixels on (at 16 pixels this sample is 6.4 % short).
    for (int32_t size : {24, 36, 48}) {
        vlFont *font = texttest::Open("Bitstream Vera Sans", size);
        const int32_t p = static_cast<vlTrueTypeFace *>(font->engineData)->pixelSize;
        const std::string text = kSample;
        const std::vector<double> pango = PangoAdvances(text, p);
        ASSERT_EQ(pango.size(), text.size() + 1) << "pango gave " << pango.size() << " widths";
        for (size_t i = 0; i < text.size(); i++) {
            // The pen truncates each step to a pixel; Pango keeps fractions.
            const double d = OurAdvance(font, &text[i], 1) - pango[i];
            EXPECT_GE(d, -1.5) << "size " << size << " char " << text[i];
            EXPECT_LE(d, 0.75) << "size " << size << " char " << text[i];
        }
        const double ratio = OurAdvance(font, text.data(), text.size()) / pango.back() - 1.0;
        EXPECT_GE(ratio, -0.06) << size;
        EXPECT_LE(ratio, 0.01) << size;
    }
}

TEST(PlacementVsPango, InkBoxesMatchImageMagickLabels) {
    const std::string dir = texttest::TempDir();
    for (int32_t size : {20, 40}) {
        vlFont *font = texttest::Open("Bitstream Vera Sans", size);
        const int32_t p = static_cast<vlTrueTypeFace *>(font->engineData)->pixelSize;
        for (const char *glyph : {"H", "g", "A", "W", "x", "Q", "j", "8"}) {
            vlTextExtent x = {};
            MeasureText(font, glyph, 1, TEXTSTYLE_ANTIALIAS, 0, &x);
            const std::string out = texttest::Shell("convert -background white -fill black -font '" + std::string(kVeraDir) +
                                          "/Vera.ttf' -pointsize " + std::to_string(p - 1) + " -density 72 label:'" +
                                          glyph + "' -trim -format '%w %h' info: 2>/dev/null");
            int w = 0, h = 0;
            ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &w, &h), 2) << out;
            EXPECT_NEAR(x.maxX - x.minX, w, 1) << glyph << " at " << size;
            EXPECT_NEAR(x.maxY - x.minY, h, 1) << glyph << " at " << size;
        }
    }
}

}  // namespace
