// Print, NPrint, TextOut and the display of text objects on displays of a
// virtual X server: the window read back with xwd, anti-aliased text
// against PangoCairo setting the same face, the plain path that draws
// glyph by glyph against the picture path, the cursor, alignment and
// scaling, and the refusals.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <atomic>
#include <thread>

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/graphics/blit_core.h"
#include "display/layers/layer_record.h"
#include "display/tests/support/display_harness.h"
#include "display/x11/x11_event_pump.h"
#include "platform/linux/event_pump.h"
#include "imaging/bitmap.h"
#include "imaging/draw_state.h"
#include "libs/event/event_queue.h"
#include "text/font_ops.h"
#include "text/text_library.h"
#include "text/text_objects.h"
#include "text/text_state.h"
#include "text/truetype_face.h"

namespace {

using namespace displaytest;

const char *const kVeraDir = "/usr/share/fonts/truetype/ttf-bitstream-vera";

class TextOutput : public DisplayTest {
protected:
    static void SetUpTestSuite() {
        DisplayTest::SetUpTestSuite();
        static const bool registered = RegisterTextLibrary(Machine()) == 0;
        ASSERT_TRUE(registered);
        gDisplayHooks.FindTextObjectPicture = TextObjectPicture;
    }
    void SetUp() override {
        ASSERT_EQ(Call("SetFont", {":::default_bitmap", 8}).error, 0);
        ASSERT_EQ(Call("SetFontColor", {0xFFFFFF}).error, 0);
        ASSERT_EQ(Call("SetFontStyle", {1}).error, 0);
        ASSERT_EQ(Call("SetDefaultEncoding", {0}).error, 0);
    }
    void TearDown() override {
        FreeTextObjects(Machine());
        DisplayTest::TearDown();
    }
    // A black borderless display, current; opened (with a window) or not.
    vlDisplay *Black(int32_t width, int32_t height, bool open) {
        EXPECT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", width}, {"height", height}})})
                      .error,
                  0);
        if (open) {
            EXPECT_EQ(Call("OpenDisplay", {1}).error, 0);
        }
        EXPECT_EQ(Call("SelectDisplay", {1}).error, 0);
        return DisplayOf(1);
    }
    static std::vector<uint32_t> Canvas(const vlDisplay *d) {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < d->canvas->height; y++)
            for (int32_t x = 0; x < d->canvas->width; x++) out.push_back(ReadBitMapPixel(d->canvas, x, y, 0) & 0xFFFFFF);
        return out;
    }
    static void Clear(vlDisplay *d) {
        for (int32_t y = 0; y < d->canvas->height; y++)
            for (int32_t x = 0; x < d->canvas->width; x++) WriteBitMapPixel(d->canvas, x, y, 0, 0);
    }
};

// The box {x1, y1, x2, y2} (exclusive ends) of the non-black pixels.
struct Ink {
    int32_t x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
    bool empty() const { return x2 < 0; }
};
Ink InkOf(const std::vector<uint32_t> &pixels, int32_t w) {
    Ink box;
    for (size_t i = 0; i < pixels.size(); i++) {
        if ((pixels[i] & 0xFFFFFF) == 0) continue;
        const int32_t x = static_cast<int32_t>(i % w), y = static_cast<int32_t>(i / w);
        box.x1 = std::min(box.x1, x);
        box.y1 = std::min(box.y1, y);
        box.x2 = std::max(box.x2, x + 1);
        box.y2 = std::max(box.y2, y + 1);
    }
    return box;
}

// PangoCairo's coverage of the text in Vera Sans at pixel size p on a w x h
// plane, its baseline at (x, baselineY), hinting off.
std::vector<uint8_t> PangoCoverage(const std::string &text, int32_t p, int32_t w, int32_t h, int32_t x,
                                   int32_t baselineY) {
    char dir[] = "/tmp/vl_pango_XXXXXX";
    if (mkdtemp(dir) == nullptr) return {};
    const std::string d = dir;
    std::ofstream(d + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << kVeraDir << "</dir><cachedir>"
                                     << d << "/fc-cache</cachedir></fontconfig>\n";
    std::ofstream(d + "/pango.py") << R"(
import sys, gi
gi.require_version('Pango', '1.0')
gi.require_version('PangoCairo', '1.0')
from gi.repository import Pango, PangoCairo
import cairo
text, size, w, h, x, base, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]), sys.argv[7]
surface = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
cr = cairo.Context(surface)
options = cairo.FontOptions()
options.set_hint_style(cairo.HINT_STYLE_NONE)
options.set_hint_metrics(cairo.HINT_METRICS_OFF)
options.set_antialias(cairo.ANTIALIAS_GRAY)
context = PangoCairo.create_context(cr)
PangoCairo.context_set_font_options(context, options)
layout = Pango.Layout.new(context)
desc = Pango.FontDescription.from_string('Bitstream Vera Sans')
desc.set_absolute_size(size * Pango.SCALE)
layout.set_font_description(desc)
layout.set_text(text, -1)
cr.move_to(x, base - layout.get_baseline() / Pango.SCALE)
PangoCairo.show_layout(cr, layout)
surface.flush()
data, stride = surface.get_data(), surface.get_stride()
with open(out, 'wb') as f:
    for row in range(h):
        f.write(bytes(data[row * stride: row * stride + w]))
)";
    const std::string raw = d + "/coverage.raw";
    const std::string command = "FONTCONFIG_FILE='" + d + "/fonts.conf' /usr/bin/python3 '" + d + "/pango.py' '" + text +
                                "' " + std::to_string(p) + " " + std::to_string(w) + " " + std::to_string(h) + " " +
                                std::to_string(x) + " " + std::to_string(baselineY) + " '" + raw + "' 2>/dev/null";
    std::vector<uint8_t> out;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(raw, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::system(("rm -rf '" + d + "'").c_str());
    return out;
}

// The ink sum and its centre of mass of a coverage 200 pixels wide.
struct Moments {
    double ink = 0, x = 0, y = 0;
};
template <typename Pixel>
Moments MomentsOf(const std::vector<Pixel> &plane) {
    Moments m;
    for (size_t i = 0; i < plane.size(); i++) {
        const double v = static_cast<double>(plane[i] & 0xFF);
        m.ink += v;
        m.x += v * static_cast<double>(i % 200);
        m.y += v * static_cast<double>(i / 200);
    }
    if (m.ink > 0) {
        m.x /= m.ink;
        m.y /= m.ink;
    }
    return m;
}

// Each glyph lands where Pango sets it: the ink's centre within a pixel
// (our hinting and Pango's unhinted outlines spread it differently) and as
// much ink.
TEST_F(TextOutput, AntialiasedTextOutInTheWindowMatchesPangoCairo) {
    vlDisplay *d = Black(200, 60, true);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("SetFont", {":::default_sans", 24}).error, 0);
    ASSERT_EQ(Call("SetFontStyle", {16}).error, 0);
    vlFont *font = GetCurrentFont();
    const int32_t p = static_cast<vlTrueTypeFace *>(font->engineData)->pixelSize;
    struct Case {
        const char *text;
        int32_t x, y;
    } cases[] = {{"H", 6, 12}, {"g", 50, 3}, {"W", 101, 20}, {"Ag", 150, 10}};
    for (const Case &c : cases) {
        Clear(d);
        RefreshDisplay(Machine(), d, 0);
        ASSERT_EQ(Call("TextOut", {c.x, c.y, c.text}).error, 0);
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
        ASSERT_EQ(w, 200);
        ASSERT_EQ(h, 60);
        // White on black: the window's grey is the coverage, and the window
        // shows what the canvas holds.
        EXPECT_EQ(shown, Canvas(d));
        const std::vector<uint8_t> pango = PangoCoverage(c.text, p, 200, 60, c.x, c.y + font->baseline);
        ASSERT_EQ(pango.size(), 200u * 60u);
        const Moments ours = MomentsOf(shown), theirs = MomentsOf(pango);
        EXPECT_NEAR(ours.x, theirs.x, 1.0) << c.text;  // each advance truncated
        EXPECT_NEAR(ours.y, theirs.y, 0.6) << c.text;
        EXPECT_NEAR(ours.ink / theirs.ink, 1.0, 0.12) << c.text;
    }
}

// The plain path (glyph by glyph into the canvas) and the picture path
// (forced by an empty format tag) put the same pixels in the same places.
TEST_F(TextOutput, PlainAndPicturePathsDrawAlike) {
    vlDisplay *d = Black(160, 60, false);
    ASSERT_NE(d, nullptr);
    struct Case {
        const char *font;
        int32_t size, style;
        int32_t x, y;
    } cases[] = {
        {":::default_bitmap", 8, 1, 5, 7},
        {":::default_sans", 17, 1, 3, 2},
        {":::default_sans", 17, 16, 11, 9},
        {":::default_serif", 22, 17, 0, 30},
        {":::default_mono", 13, 16, -3, -4},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Call("SetFont", {c.font, c.size}).error, 0);
        ASSERT_EQ(Call("SetFontStyle", {c.style}).error, 0);
        Clear(d);
        ASSERT_EQ(Call("TextOut", {c.x, c.y, "Wavy jig 9"}).error, 0);
        const std::vector<uint32_t> plain = Canvas(d);
        Clear(d);
        ASSERT_EQ(Call("TextOut", {c.x, c.y, "[b][/b]Wavy jig 9"}).error, 0);
        const std::vector<uint32_t> picture = Canvas(d);
        EXPECT_FALSE(InkOf(plain, 160).empty()) << c.font;
        EXPECT_EQ(plain, picture) << c.font << " " << c.size << " style " << c.style;
        // Print at the cursor draws the same as TextOut there.
        if (c.x < 0 || c.y < 0) continue;  // the cursor stays inside the display
        Clear(d);
        ASSERT_EQ(Call("Locate", {c.x, c.y}).error, 0);
        ASSERT_EQ(Call("Print", {"Wavy jig 9"}).error, 0);
        EXPECT_EQ(Canvas(d), plain) << c.font;
    }
}

TEST_F(TextOutput, PrintMovesTheCursorAndNPrintEndsTheLine) {
    vlDisplay *d = Black(200, 60, true);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("SetMargins", {16, 199}).error, 0);
    ASSERT_EQ(Call("Locate", {16, 4}).error, 0);
    ASSERT_EQ(Call("NPrint", {"a", 1}).error, 0);
    EXPECT_EQ(d->cursorX, 16);
    EXPECT_EQ(d->cursorY, 12);
    ASSERT_EQ(Call("Print", {"xy"}).error, 0);
    EXPECT_EQ(d->cursorX, 32);
    EXPECT_EQ(d->cursorY, 12);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
    EXPECT_EQ(shown, Canvas(d));
    // 'a 1' on the first line (topaz is 8 pixels a character), 'xy' below.
    std::vector<uint32_t> first(shown.begin(), shown.begin() + 200 * 12), second(shown.begin() + 200 * 12, shown.end());
    const Ink a = InkOf(first, 200), b = InkOf(second, 200);
    EXPECT_GE(a.x1, 16);
    EXPECT_LE(a.x2, 16 + 24);
    EXPECT_GE(a.x2, 16 + 17);
    EXPECT_GE(a.y1, 4);
    EXPECT_GE(b.x1, 16);
    EXPECT_LE(b.x2, 32);
    EXPECT_GE(b.y1, 0);
    EXPECT_LE(b.y2, 8);
    // A styled Print moves the cursor alike.
    ASSERT_EQ(Call("Print", {"[b]z[/b]"}).error, 0);
    EXPECT_EQ(d->cursorX, 40);
    ASSERT_EQ(Call("NPrint", {"[u]q[/u]"}).error, 0);
    EXPECT_EQ(d->cursorX, 16);
    EXPECT_EQ(d->cursorY, 20);
}

// Bitmap fonts ignore the encoding; a TrueType face shows it.
TEST_F(TextOutput, PrintReadsLatin1AndTextOutTheDefaultEncoding) {
    vlDisplay *d = Black(120, 40, false);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("SetFont", {":::default_mono", 16}).error, 0);
    vlTextExtent one = {};
    ASSERT_EQ(MeasureText(GetCurrentFont(), "\xE9", 1, 1, 0, &one), 0);
    ASSERT_EQ(Call("SetDefaultEncoding", {1}).error, 0);
    ASSERT_EQ(Call("Locate", {0, 0}).error, 0);
    ASSERT_EQ(Call("Print", {"\xC3\xA9"}).error, 0);
    EXPECT_EQ(d->cursorX, 2 * one.advance);  // two Latin-1 characters
    Clear(d);
    ASSERT_EQ(Call("TextOut", {0, 20, "\xC3\xA9"}).error, 0);
    const std::vector<uint32_t> utf8 = Canvas(d);
    Clear(d);
    ASSERT_EQ(Call("SetDefaultEncoding", {0}).error, 0);
    ASSERT_EQ(Call("TextOut", {0, 20, "\xE9"}).error, 0);
    const std::vector<uint32_t> latin1 = Canvas(d);
    EXPECT_FALSE(InkOf(latin1, 120).empty());
    EXPECT_EQ(utf8, latin1);
}

TEST_F(TextOutput, PositionConstantsAlignAndWrap) {
    vlDisplay *d = Black(200, 100, false);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("TextOut", {-100000, -100000, "xxxx"}).error, 0);
    // topaz x: ink in the middle of a 32 x 8 picture.
    const Ink c = InkOf(Canvas(d), 200);
    ASSERT_FALSE(c.empty());
    EXPECT_NEAR((c.x1 + c.x2) / 2.0, 100, 2);
    EXPECT_NEAR((c.y1 + c.y2) / 2.0, 50, 3);
    Clear(d);
    // RIGHT alignment with a wrap width of 40: two lines, right edges alike.
    ASSERT_EQ(Call("TextOut", {0, 0, "aa bbbb", -80000, 40}).error, 0);
    const std::vector<uint32_t> both = Canvas(d);
    std::vector<uint32_t> top(both.begin(), both.begin() + 200 * 8), low(both.begin() + 200 * 8, both.end());
    const Ink t = InkOf(top, 200), l = InkOf(low, 200);
    ASSERT_FALSE(t.empty());
    ASSERT_FALSE(l.empty());
    EXPECT_NEAR(t.x2, l.x2, 1);
    EXPECT_GT(t.x1, l.x1 + 8);
    // A word-break table decides the lines without widths.
    Clear(d);
    ASSERT_EQ(Call("TextOut", {0, 0, "a b c", Arg::Fields({{"wordwraptable", Arg::List({1, 2})}})}).error, 0);
    const Ink three = InkOf(Canvas(d), 200);
    EXPECT_EQ(three.x2 - three.x1 <= 8, true);
    EXPECT_GE(three.y2, 17);
}

TEST_F(TextOutput, ScaledTextOut) {
    vlDisplay *d = Black(200, 80, false);
    ASSERT_NE(d, nullptr);
    // A bitmap font is drawn at scale 1 and its picture scaled: every pixel
    // becomes a 2 x 2 block.
    ASSERT_EQ(Call("TextOut", {0, 0, "Ab"}).error, 0);
    const std::vector<uint32_t> once = Canvas(d);
    Clear(d);
    ASSERT_EQ(Call("TextOut", {40, 20, "Ab", Arg::Fields({{"scalex", 2}, {"scaley", 2}})}).error, 0);
    const std::vector<uint32_t> twice = Canvas(d);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 32; x++)
            ASSERT_EQ(twice[(20 + y) * 200 + 40 + x], once[(y / 2) * 200 + x / 2]) << x << "," << y;
    // A TrueType face is set to the scale: twice as high ink.
    ASSERT_EQ(Call("SetFont", {":::default_sans", 20}).error, 0);
    Clear(d);
    ASSERT_EQ(Call("TextOut", {0, 0, "H"}).error, 0);
    const Ink small = InkOf(Canvas(d), 200);
    Clear(d);
    ASSERT_EQ(Call("TextOut", {0, 0, "H", Arg::Fields({{"scalex", 2}, {"scaley", 2}})}).error, 0);
    const Ink big = InkOf(Canvas(d), 200);
    EXPECT_NEAR(big.y2 - big.y1, 2 * (small.y2 - small.y1), 2);
    EXPECT_NEAR(big.x2 - big.x1, 2 * (small.x2 - small.x1), 2);
    EXPECT_EQ(GetCurrentFont()->scaleX, 1.0);  // set back
    // Turned a quarter and mirrored: the face at scale 1, the picture turned.
    Clear(d);
    ASSERT_EQ(Call("TextOut", {100, 40, "Hy", Arg::Fields({{"rotate", 90}})}).error, 0);
    const Ink turned = InkOf(Canvas(d), 200);
    Clear(d);
    ASSERT_EQ(Call("TextOut", {20, 10, "Hy"}).error, 0);
    const Ink flat = InkOf(Canvas(d), 200);
    EXPECT_NEAR(turned.x2 - turned.x1, flat.y2 - flat.y1, 2);
    EXPECT_NEAR(turned.y2 - turned.y1, flat.x2 - flat.x1, 2);
    Clear(d);
    ASSERT_EQ(Call("TextOut", {20, 10, "Hy", Arg::Fields({{"scalex", -1}})}).error, 0);
    const Ink mirrored = InkOf(Canvas(d), 200);
    EXPECT_NEAR(mirrored.x2 - mirrored.x1, flat.x2 - flat.x1, 1);
    EXPECT_NEAR(mirrored.y2 - mirrored.y1, flat.y2 - flat.y1, 1);
}

TEST_F(TextOutput, TextObjectsShowScaleAndRotate) {
    vlDisplay *d = Black(200, 100, false);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("TextOut", {30, 40, "Obj"}).error, 0);
    const std::vector<uint32_t> direct = Canvas(d);
    Clear(d);
    ASSERT_EQ(Call("CreateTextObject", {1, "Obj"}).error, 0);
    ASSERT_EQ(Call("DisplayTextObject", {1, 30, 40}).error, 0);
    EXPECT_EQ(Canvas(d), direct);
    vlTextObject *t = nullptr;
    const vlObjectRef ref{1, nullptr};
    ASSERT_EQ(FindTextObject(Machine(), &ref, &t, 0), 0);
    EXPECT_EQ(t->width, 24);
    ASSERT_EQ(Call("ScaleTextObject", {1, "50%", "50%"}).error, 0);
    EXPECT_EQ(t->width, 12);
    EXPECT_EQ(t->height, 4);
    EXPECT_EQ(t->unscaledWidth, 24);
    ASSERT_EQ(Call("ScaleTextObject", {1, "100%", "100%"}).error, 0);
    ASSERT_EQ(Call("RotateTextObject", {1, 450}).error, 0);
    EXPECT_EQ(t->transform.rotate, 90);
    // The turned box may round a pixel up.
    EXPECT_NEAR(t->width, 8, 1);
    EXPECT_NEAR(t->height, 24, 1);
    ASSERT_EQ(Call("RotateTextObject", {1, 370}).error, 0);
    EXPECT_EQ(Call("RotateTextObject", {1, NAN}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ScaleTextObject", {1, INFINITY, 10}).error, ERR_WRONGUSAGE);
    EXPECT_NEAR(t->transform.rotate, 10, 1e-9);
    // A transparency option fades a copy; the object keeps its picture.
    Clear(d);
    ASSERT_EQ(Call("RotateTextObject", {1, 0}).error, 0);
    ASSERT_EQ(Call("DisplayTextObject", {1, 30, 40, Arg::Fields({{"transparency", 128}})}).error, 0);
    const std::vector<uint32_t> faded = Canvas(d);
    for (size_t i = 0; i < faded.size(); i++) {
        if (direct[i] == 0) ASSERT_EQ(faded[i], 0u);
        else ASSERT_NEAR(static_cast<int32_t>(faded[i] & 0xFF), 127, 2);
    }
    EXPECT_NE(t->mask, nullptr);
    // A wrapped TrueType object keeps its line breaks when scaled: twice
    // the size is twice as high, not re-wrapped at the doubled font.
    ASSERT_EQ(Call("SetFont", {":::default_sans", 12}).error, 0);
    ASSERT_EQ(Call("CreateTextObject", {3, "wrap these words here", -90000, 60}).error, 0);
    vlTextObject *w = nullptr;
    const vlObjectRef three{3, nullptr};
    ASSERT_EQ(FindTextObject(Machine(), &three, &w, 0), 0);
    const int32_t lines = w->height / GetCurrentFont()->height;
    EXPECT_GE(lines, 2);
    ASSERT_EQ(Call("ScaleTextObject", {3, "200%", "200%"}).error, 0);
    EXPECT_NE(w->block.wordBreaks, nullptr);
    EXPECT_NEAR(w->height, 2 * w->unscaledHeight, 3);
    ASSERT_EQ(Call("SetFont", {":::default_bitmap", 8}).error, 0);
    // ConvertToBrush copies the object's picture.
    ASSERT_EQ(Call("ConvertToBrush", {8, 1, 5}).error, 0);
    Clear(d);
    ASSERT_EQ(Call("DisplayBrush", {5, 30, 40}).error, 0);
    EXPECT_EQ(Canvas(d), direct);
    EXPECT_EQ(Call("ConvertToBrush", {8, 2, 6}).error, ERR_FINDTEXTOBJECT);
    ASSERT_EQ(Call("FreeBrush", {5}).error, 0);
}

TEST_F(TextOutput, Refusals) {
    vlDisplay *d = Black(100, 40, false);
    ASSERT_NE(d, nullptr);
    struct Case {
        std::vector<Arg> args;
        int32_t error;
    } cases[] = {
        {{0, 0, "x", -90000, -1}, ERR_WRONGUSAGE},
        {{0, 0, "x", Arg::Fields({{"encoding", 2}})}, ERR_WRONGUSAGE},
        {{0, 0, "x", Arg::Fields({{"wordwraptable", Arg::List({1, "two"})}})}, ERR_NUMTABLEARG},
        {{0, 0, "[bx]"}, ERR_UNKTEXTFMT},
        {{0, 0, "[b]a]b"}, ERR_TEXTSYNTAX},
        {{0, 0, "[color]x"}, ERR_TEXTARG},
    };
    for (const Case &c : cases) EXPECT_EQ(Call("TextOut", c.args).error, c.error);
    // Nothing was drawn by the failed calls.
    EXPECT_TRUE(InkOf(Canvas(d), 100).empty());
    // A word-break list of 32767 words is too long.
    std::vector<Arg> words(32767, Arg(1));
    EXPECT_EQ(Call("TextOut", {0, 0, "x", Arg::Fields({{"wordwraptable", Arg::List(words)}})}).error, ERR_INTERNAL);
    EXPECT_EQ(Call("SetFontStyle", {16}).error, 0);
    EXPECT_EQ(Call("TextOut", {0, 0, "x"}).error, ERR_ANTIALIAS);
    // Plain text on the plain path keeps its brackets.
    EXPECT_EQ(Call("SetFontStyle", {1}).error, 0);
    EXPECT_EQ(Call("TextOut", {0, 0, "a]]b"}).error, 0);
    EXPECT_EQ(InkOf(Canvas(d), 100).x2 - InkOf(Canvas(d), 100).x1 > 24, true);
}

}  // namespace

namespace {

// Text drawn into a selected brush lands as on the display; with double
// buffering the window shows it only after Flip.
TEST_F(TextOutput, BrushesAndTheDoubleBuffer) {
    vlDisplay *d = Black(120, 40, true);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("SetFont", {":::default_sans", 15}).error, 0);
    for (const char *text : {"Brush 42", "[u]Brush[/u] 42"}) {
        Clear(d);
        ASSERT_EQ(Call("TextOut", {4, 6, text}).error, 0);
        const std::vector<uint32_t> onDisplay = Canvas(d);
        ASSERT_EQ(Call("CreateBrush", {1, 120, 40, 0}).error, 0);
        ASSERT_EQ(Call("SelectBrush", {1}).error, 0);
        ASSERT_EQ(Call("TextOut", {4, 6, text}).error, 0);
        ASSERT_EQ(Call("EndSelect", {}).error, 0);
        Clear(d);
        ASSERT_EQ(Call("DisplayBrush", {1, 0, 0}).error, 0);
        EXPECT_EQ(Canvas(d), onDisplay) << text;
        ASSERT_EQ(Call("FreeBrush", {1}).error, 0);
    }
    Clear(d);
    RefreshDisplay(Machine(), d, 0);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> before = WindowPixels(d, &w, &h);
    ASSERT_EQ(Call("BeginDoubleBuffer", {}).error, 0);
    ASSERT_EQ(Call("TextOut", {4, 6, "Flip"}).error, 0);
    ASSERT_EQ(Call("TextOut", {60, 6, "[b]Flop[/b]"}).error, 0);
    EXPECT_EQ(WindowPixels(d, &w, &h), before);
    ASSERT_EQ(Call("Flip", {0}).error, 0);
    const std::vector<uint32_t> after = WindowPixels(d, &w, &h);
    const Ink left = InkOf(std::vector<uint32_t>(after.begin(), after.end()), 120);
    EXPECT_LT(left.x1, 10);
    EXPECT_GT(left.x2, 70);
    ASSERT_EQ(Call("EndDoubleBuffer", {}).error, 0);
}

}  // namespace

namespace {

// Keys posted to the input queue as the window system's pump posts them.
void PostKeys(vlDisplay *d, const std::vector<int32_t> &codes) {
    for (int32_t code : codes) {
        PostEvent(d, EVT_KEY, 1, 0, code, nullptr);
        PostEvent(d, EVT_KEY, 0, 0, code, nullptr);
    }
}

constexpr int32_t kBackspace = 271, kTab = 272, kEnter = 273, kReturn = 274, kSpace = 276, kUp = 280;

std::string TypedLine(const std::vector<Arg> &args) {
    const Result r = Call("InKeyStr", args);
    EXPECT_EQ(r.error, 0);
    return r.results.size() == 1 ? r.results[0].text : "<none>";
}

TEST_F(TextOutput, InKeyStrEchoesFiltersAndEndsOnReturn) {
    ASSERT_EQ(InitRuntimeSupport(), 0);
    vlDisplay *d = Black(200, 40, true);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("Locate", {8, 10}).error, 0);
    PostKeys(d, {'a', 'b', kBackspace, 'c', kReturn});
    EXPECT_EQ(TypedLine({0}), "ac");
    // One printed 'ac' at the input's start, the cursor behind it.
    EXPECT_EQ(d->cursorX, 8 + 16);
    EXPECT_EQ(d->cursorY, 10);
    const std::vector<uint32_t> typed = Canvas(d);
    int32_t w = 0, h = 0;
    EXPECT_EQ(WindowPixels(d, &w, &h), typed);
    Clear(d);
    ASSERT_EQ(Call("TextOut", {8, 10, "ac"}).error, 0);
    EXPECT_EQ(Canvas(d), typed);

    struct Case {
        std::vector<int32_t> keys;
        std::vector<Arg> args;
        const char *result, *shown;
    } cases[] = {
        {{'s', 'e', 'c', kReturn}, {0, 0, 1}, "sec", "***"},
        {{'1', 'x', kSpace, '2', '.', '3', kEnter}, {3}, "123", "123"},
        {{'a', kSpace, '\x07', kTab, 'b', kUp, kReturn}, {0}, "a  b", "a  b"},
        {{'f', 'G', '9', 'z', kReturn}, {4}, "f9", "f9"},
        {{'a', '1', kSpace, '?', kReturn}, {1}, "a1 ", "a1 "},
        {{'a', '1', kSpace, 0xE9, kReturn}, {2}, "a \xE9", "a \xE9"},
        {{'1', '2', '3', '4', kBackspace, '5', kReturn}, {0, 3}, "125", "125"},
        {{kBackspace, kBackspace, 'q', kReturn}, {0}, "q", "q"},
        {{kReturn}, {0}, "", ""},
    };
    for (const Case &c : cases) {
        Clear(d);
        ASSERT_EQ(Call("Locate", {0, 0}).error, 0);
        PostEvent(d, EVT_LEFTMOUSE, 5, 5, 1, nullptr);
        PostKeys(d, c.keys);
        EXPECT_EQ(TypedLine(c.args), c.result);
        // Mouse events queued meanwhile are gone with the keys; the
        // release of the Return stays.
        EXPECT_EQ(gEventQueueCount, 1);
        RemoveQueuedEvents(Machine(), -1, 1);
        const std::vector<uint32_t> got = Canvas(d);
        Clear(d);
        if (*c.shown) {
            ASSERT_EQ(Call("TextOut", {0, 0, c.shown}).error, 0);
        }
        EXPECT_EQ(Canvas(d), got) << c.result;
    }
    // Keys behind the Return of one batch are the next line's.
    Clear(d);
    ASSERT_EQ(Call("Locate", {0, 0}).error, 0);
    PostKeys(d, {'a', kReturn, 'x', kReturn});
    EXPECT_EQ(TypedLine({0}), "a");
    EXPECT_EQ(TypedLine({0}), "x");
    RemoveQueuedEvents(Machine(), -1, 1);
    // The echo prints without format tags.
    Clear(d);
    ASSERT_EQ(Call("Locate", {0, 0}).error, 0);
    PostKeys(d, {'[', 'b', ']', kReturn});
    EXPECT_EQ(TypedLine({0}), "[b]");
    EXPECT_EQ(d->cursorX, 24);
}

TEST_F(TextOutput, InKeyStrRefusesOtherOutputs) {
    ASSERT_EQ(InitRuntimeSupport(), 0);
    vlDisplay *d = Black(60, 40, false);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("CreateBrush", {1, 10, 10, 0}).error, 0);
    ASSERT_EQ(Call("SelectBrush", {1}).error, 0);
    EXPECT_EQ(Call("InKeyStr", {0}).error, ERR_SELECTBRUSH);
    ASSERT_EQ(Call("EndSelect", {}).error, 0);
    ASSERT_EQ(Call("BeginDoubleBuffer", {}).error, 0);
    EXPECT_EQ(Call("InKeyStr", {0}).error, ERR_ENDDOUBLEBUFFER);
    ASSERT_EQ(Call("EndDoubleBuffer", {}).error, 0);
    ASSERT_EQ(Call("FreeBrush", {1}).error, 0);
}

}  // namespace

namespace {

vlBrush *BrushOf(int32_t id) {
    for (vlBrush *b = gBrushList; b; b = NextBrush(b))
        if (b->header.id == id && !b->header.handle) return b;
    return nullptr;
}

// Text into a selected mask sets the bits under its glyphs; into a selected
// alpha channel it writes its coverage. Both follow the text's ink on the
// display.
TEST_F(TextOutput, MasksAndAlphaChannelsTakeTheTextShape) {
    vlDisplay *d = Black(64, 24, false);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("TextOut", {2, 3, "Mask"}).error, 0);
    const std::vector<uint32_t> ink = Canvas(d);
    ASSERT_EQ(Call("CreateBrush", {1, 64, 24, 0}).error, 0);
    // The mask made for the selection is opaque; the glyphs cut it.
    gMaskMode = MASKINVISIBLE;
    ASSERT_EQ(Call("SelectMask", {1}).error, 0);
    ASSERT_EQ(Call("TextOut", {2, 3, "Mask"}).error, 0);
    ASSERT_EQ(Call("EndSelect", {}).error, 0);
    gMaskMode = MASKVISIBLE;
    vlBrush *b = BrushOf(1);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->mask, nullptr);
    for (int32_t y = 0; y < 24; y++)
        for (int32_t x = 0; x < 64; x++)
            ASSERT_EQ(ReadBitMapPixel(b->mask, x, y, 1) != 0, ink[y * 64 + x] == 0) << x << "," << y;
    // Anti-aliased into an alpha channel: the coverage follows the grey.
    ASSERT_EQ(Call("SetFont", {":::default_sans", 14}).error, 0);
    ASSERT_EQ(Call("SetFontStyle", {16}).error, 0);
    Clear(d);
    ASSERT_EQ(Call("TextOut", {2, 3, "Alpha"}).error, 0);
    const std::vector<uint32_t> grey = Canvas(d);
    ASSERT_EQ(Call("CreateBrush", {2, 64, 24, 0}).error, 0);
    gAlphaIntensity = VANILLACOPY;  // the text's own coverage
    ASSERT_EQ(Call("SelectAlphaChannel", {2}).error, 0);
    ASSERT_EQ(Call("TextOut", {2, 3, "Alpha"}).error, 0);
    ASSERT_EQ(Call("EndSelect", {}).error, 0);
    gAlphaIntensity = 128;
    vlBrush *a = BrushOf(2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->alpha, nullptr);
    int32_t inked = 0;
    for (int32_t y = 0; y < 24; y++)
        for (int32_t x = 0; x < 64; x++) {
            const int32_t v = a->alpha->data[y * a->alpha->bytesPerRow + x], g = static_cast<int32_t>(grey[y * 64 + x] & 0xFF);
            if (g == 0) continue;
            ASSERT_NEAR(v, g, 2) << x << "," << y;
            inked++;
        }
    EXPECT_GT(inked, 40);
    ASSERT_EQ(Call("FreeBrush", {1}).error, 0);
    ASSERT_EQ(Call("FreeBrush", {2}).error, 0);
}

}  // namespace

namespace {

// Print wraps words at the right margin and jumps to tab stops; a tab past
// the last stop ends the line. TextOut takes a tab as a space.
TEST_F(TextOutput, PrintWrapsAtTheMarginAndHonoursTabStops) {
    vlDisplay *d = Black(120, 60, false);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("SetMargins", {8, 47}).error, 0);  // 40 pixels: five topaz characters
    ASSERT_EQ(Call("Locate", {8, 0}).error, 0);
    ASSERT_EQ(Call("Print", {"aaa bbb"}).error, 0);
    EXPECT_EQ(d->cursorX, 8 + 24);
    EXPECT_EQ(d->cursorY, 8);
    const Ink wrapped = InkOf(Canvas(d), 120);
    EXPECT_GE(wrapped.x1, 8);
    EXPECT_LE(wrapped.x2, 8 + 32);
    EXPECT_GT(wrapped.y2, 8);
    ASSERT_EQ(Call("ResetTabs", {}).error, 0);
    ASSERT_EQ(Call("AddTab", {24}).error, 0);
    ASSERT_EQ(Call("Locate", {8, 20}).error, 0);
    ASSERT_EQ(Call("Print", {"a\tb"}).error, 0);
    EXPECT_EQ(d->cursorX, 24 + 8);
    EXPECT_EQ(d->cursorY, 20);
    ASSERT_EQ(Call("Print", {"\tc"}).error, 0);  // no stop behind the cursor: the next line
    EXPECT_EQ(d->cursorX, 8 + 8);
    EXPECT_EQ(d->cursorY, 28);
    ASSERT_EQ(Call("SetMargins", {0, 119}).error, 0);
    Clear(d);
    ASSERT_EQ(Call("TextOut", {0, 40, "a\tb"}).error, 0);
    const std::vector<uint32_t> tabbed = Canvas(d);
    Clear(d);
    ASSERT_EQ(Call("TextOut", {0, 40, "a b"}).error, 0);
    EXPECT_EQ(Canvas(d), tabbed);
}

}  // namespace

namespace {

// The window as xwd reads it, without touching this process's X connection
// (for a helper thread while the main thread waits in InKeyStr).
std::vector<uint32_t> ReadWindow(const std::string &server, unsigned long window, const std::string &stem,
                                 int32_t *w, int32_t *h) {
    const std::string xwd = "/tmp/" + stem + ".xwd", ppm = "/tmp/" + stem + ".ppm";
    RunCapture({"xwd", "-silent", "-id", std::to_string(window), "-out", xwd}, server);
    RunCapture({"convert", "xwd:" + xwd, "-depth", "8", ppm}, "");
    std::vector<uint32_t> pixels = ReadPpm(ppm, w, h);
    unlink(xwd.c_str());
    unlink(ppm.c_str());
    return pixels;
}

// While InKeyStr waits, keys posted from another thread wake it; each echo
// shows in the window at once and Backspace takes it back there.
TEST_F(TextOutput, InKeyStrEchoesInTheWindowWhileItWaits) {
    ASSERT_EQ(InitRuntimeSupport(), 0);
    vlDisplay *d = Black(120, 30, true);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Call("Locate", {10, 10}).error, 0);
    XSync(gXDisplay, False);
    const std::string server = server_->Name(), stem = "vl_inkey_" + std::to_string(getpid());
    const unsigned long window = d->window->window;
    // The ink's right edge in the window once it reaches `wanted` (5 s at most).
    auto waitForInk = [&](int32_t wanted) {
        int32_t right = -1;
        for (int32_t tries = 0; tries < 250 && right != wanted; tries++) {
            int32_t w = 0, h = 0;
            const std::vector<uint32_t> shown = ReadWindow(server, window, stem, &w, &h);
            if (w == 120) right = InkOf(shown, 120).x2;
            if (right != wanted) usleep(20000);
        }
        return right;
    };
    int32_t afterTwo = 0, afterBack = 0;
    std::thread typist([&] {
        PostEvent(d, EVT_KEY, 1, 0, 'a', nullptr);
        PostEvent(d, EVT_KEY, 1, 0, 'b', nullptr);
        afterTwo = waitForInk(10 + 15);  // 'b' ends 7 pixels into its cell
        PostEvent(d, EVT_KEY, 1, 0, kBackspace, nullptr);
        afterBack = waitForInk(10 + 7);
        PostEvent(d, EVT_KEY, 1, 0, 'c', nullptr);
        PostEvent(d, EVT_KEY, 1, 0, kReturn, nullptr);
    });
    const std::string line = TypedLine({0});
    typist.join();
    EXPECT_EQ(line, "ac");
    EXPECT_EQ(afterTwo, 25);
    EXPECT_EQ(afterBack, 17);
    EXPECT_EQ(d->cursorX, 26);
}

}  // namespace

namespace {

// Keys typed into the window with xdotool reach InKeyStr through the X
// event pump. The display has no layers: they are switched on for the
// length of the input, so each echo is a layer over the picture, which
// BackSpace takes away; after Return the echo layers are gone, the layers
// are off again and the window shows the typed line printed once over the
// picture, as Print draws it.
TEST_F(TextOutput, InKeyStrReadsKeysTypedIntoTheWindow) {
    ASSERT_EQ(InitRuntimeSupport(), 0);
    const vlXInputHooks saved = gXInputHooks;
    InstallXInput();
    vlDisplay *d = Black(120, 30, true);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->layersOn, 0);
    // A picture under the text that no echo may spoil.
    auto paint = [d] {
        for (int32_t y = 0; y < d->canvas->height; y++)
            for (int32_t x = 0; x < d->canvas->width; x++)
                WriteBitMapPixel(d->canvas, x, y, uint32_t(x * 2) << 16 | uint32_t(y * 8) << 8 | 0x40, 0);
    };
    auto printed = [&](const char *text) {
        paint();
        EXPECT_EQ(Call("TextOut", {10, 10, text}).error, 0);
        return Canvas(d);
    };
    const std::vector<uint32_t> echoAB = printed("ab"), echoA = printed("a"), line = printed("ac");
    paint();
    const std::vector<uint32_t> picture = Canvas(d);
    RefreshDisplayArea(Machine(), 0, 0, d, 0, 0, 120, 30);
    ASSERT_EQ(Call("Locate", {10, 10}).error, 0);
    XSync(gXDisplay, False);
    const std::string server = server_->Name(), stem = "vl_typed_" + std::to_string(getpid());
    const std::string window = std::to_string(d->window->window);
    // Whether the window comes to show `wanted` (5 s at most).
    auto shows = [&](const std::vector<uint32_t> &wanted) {
        for (int32_t tries = 0; tries < 250; tries++) {
            int32_t w = 0, h = 0;
            if (ReadWindow(server, d->window->window, stem, &w, &h) == wanted) return true;
            usleep(20000);
        }
        return false;
    };
    std::atomic<bool> finished{false};
    bool showedAB = false, showedA = false, pictureKept = false;
    std::thread typist([&] {
        RunCapture({"xdotool", "windowfocus", "--sync", window}, server);
        RunCapture({"xdotool", "type", "--delay", "20", "ab"}, server);
        showedAB = shows(echoAB);
        // The echo is a layer over the picture: the canvas under it is as
        // it was (the main thread waits for input and draws nothing now).
        pictureKept = Canvas(d) == picture;
        RunCapture({"xdotool", "key", "BackSpace"}, server);
        showedA = shows(echoA);
        RunCapture({"xdotool", "key", "--delay", "20", "c", "Return"}, server);
        // Keys that never arrived fail the test instead of hanging it.
        for (int32_t tries = 0; tries < 250 && !finished; tries++) usleep(20000);
        if (!finished) PostEvent(d, EVT_KEY, 1, 0, kReturn, nullptr);
    });
    const std::string typed = TypedLine({0});
    finished = true;
    typist.join();
    EXPECT_EQ(typed, "ac");
    EXPECT_TRUE(showedAB);
    EXPECT_TRUE(showedA);
    EXPECT_TRUE(pictureKept);
    EXPECT_EQ(d->cursorX, 26);
    EXPECT_EQ(d->cursorY, 10);
    EXPECT_EQ(d->layersOn, 0);
    EXPECT_EQ(FirstLayer(&d->bgpic->layers), nullptr);
    EXPECT_EQ(Canvas(d), line);
    EXPECT_NE(line, picture);
    XSync(gXDisplay, False);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> shown = ReadWindow(server, d->window->window, stem, &w, &h);
    ASSERT_EQ(w, 120);
    ASSERT_EQ(h, 30);
    EXPECT_EQ(shown, line);
    gXInputHooks = saved;
}

}  // namespace
