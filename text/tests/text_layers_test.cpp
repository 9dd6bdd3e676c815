// Text output on displays with layers on: TextOut and Print make layers
// that own their picture, DisplayTextObject a layer that shows the object;
// each layer's redraw equals the same text drawn with layers off, and a
// text object freed while a layer shows it lives on until the layer goes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/tests/support/layer_harness.h"
#include "text/tests/support/text_layers_fixture.h"
#include "imaging/bitmap.h"
#include "display/graphics/get_attribute.h"
#include "imaging/positions.h"
#include "libs/event/event_queue.h"
#include "text/render_text.h"
#include "text/text_layers.h"
#include "text/text_library.h"
#include "text/text_objects.h"

namespace {

using namespace layertest;

constexpr int32_t kBackground = 0x203040;

class TextLayers : public texttest::TextLayersFixture {
protected:
    // What the commands draw on a display of the same size without layers.
    template <typename F>
    static std::vector<uint32_t> WithoutLayers(F draw) {
        OffscreenDisplay plain(64, 48, {{"color", kBackground}});
        draw();
        return Pixels(plain.display->canvas);
    }
    // The number of pixels that differ (all of them for another size).
    static size_t Differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
        if (a.size() != b.size()) return std::max(a.size(), b.size());
        size_t n = 0;
        for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
        return n;
    }
    static int32_t CountTextObjects() {
        int32_t n = 0;
        for (vlObjectHeader *o = gTextObjectList; o != nullptr; o = o->next) n++;
        return n;
    }
};

// TextOut and Print (what Print and NPrint call) each make one layer at the front of their type;
// the composite equals the text drawn without layers and a full redraw.
TEST_F(TextLayers, TextOutputMakesLayersThatRedrawAsDrawnWithoutLayers) {
    auto textOut = [] { EXPECT_EQ(Error("TextOut", {3, 5, "Hi [b]there[/b]"}), 0); };
    auto print = [] {
        EXPECT_EQ(PrintText(Machine(), "one\n", 4, 0), 0);
        EXPECT_EQ(PrintText(Machine(), "two", 3, 0), 0);
    };
    const std::vector<uint32_t> expectedTextOut = WithoutLayers(textOut);
    const std::vector<uint32_t> expectedPrint = WithoutLayers(print);
    {
        LayersDisplay d(64, 48, kBackground);
        textOut();
        ASSERT_EQ(d.Count(), 1);
        EXPECT_EQ(d.Layer(1)->type, OBJ_TEXTOUT);
        EXPECT_EQ(Pixels(d.display->composite), expectedTextOut);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
    }
    {
        LayersDisplay d(64, 48, kBackground);
        print();
        ASSERT_EQ(d.Count(), 2);
        EXPECT_EQ(d.Layer(1)->type, OBJ_PRINT);
        EXPECT_EQ(d.Layer(2)->type, OBJ_PRINT);
        EXPECT_EQ(Pixels(d.display->composite), expectedPrint);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
        // Removing a layer leaves what is behind it.
        ASSERT_EQ(Error("RemoveLayer", {2}), 0);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
    }
}

// A text object shown by a layer: the redraw equals the object displayed
// without layers; freed, the object is no longer found by its id while the
// layer still shows it, and goes with the layer.
TEST_F(TextLayers, TextObjectLayersShowTheObjectUntilTheyGo) {
    auto show = [] { EXPECT_EQ(Error("DisplayTextObject", {1, 7, 9}), 0); };
    ASSERT_EQ(Error("CreateTextObject", {1, "Layer text"}), 0);
    const std::vector<uint32_t> expected = WithoutLayers(show);
    LayersDisplay d(64, 48, kBackground);
    show();
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Layer(1)->type, OBJ_TEXTOBJECT);
    EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);

    ASSERT_EQ(Error("FreeTextObject", {1}), 0);
    EXPECT_EQ(Error("DisplayTextObject", {1, 0, 0}), ERR_FINDTEXTOBJECT);
    EXPECT_EQ(CountTextObjects(), 1);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);

    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    EXPECT_EQ(CountTextObjects(), 0);
    for (uint32_t p : Pixels(d.display->composite)) ASSERT_EQ(p, static_cast<uint32_t>(kBackground));
}

// Turned and scaled text: the layer draws the text again at its transform,
// as the same TextOut without layers does (TrueType at the scale, the
// bitmap font transformed as a picture), and the composite equals a full
// redraw; turned back, the layer shows its picture at scale 1.
TEST_F(TextLayers, TurnedAndScaledTextIsDrawnAgainAtTheTransform) {
    struct Case {
        const char *font;
        int32_t size;
        std::vector<std::pair<std::string, Value>> tags;
    };
    const Case cases[] = {
        {":::default_bitmap", 8, {{"rotate", 30}}},
        {":::default_bitmap", 8, {{"scalex", 2}, {"scaley", 3}}},
        {":::default_sans", 12, {{"scalex", 2}, {"scaley", 2}}},
        {":::default_sans", 12, {{"rotate", 45}}},
        {":::default_sans", 12, {{"rotate", 90}, {"scalex", 1.5}, {"scaley", 1.5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + c.tags[0].first);
        ASSERT_EQ(Error("SetFont", {c.font, c.size}), 0);
        auto draw = [&] { EXPECT_EQ(Error("TextOut", {10, 8, "Tilt", Value::Fields(c.tags)}), 0); };
        const std::vector<uint32_t> expected = WithoutLayers(draw);
        const std::vector<uint32_t> plain =
            WithoutLayers([] { EXPECT_EQ(Error("TextOut", {10, 8, "Tilt"}), 0); });
        LayersDisplay d(64, 48, kBackground);
        draw();
        ASSERT_EQ(d.Count(), 1);
        vlLayer *l = d.Layer(1);
        EXPECT_NE(l->transformed, l->current);
        EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
        // Back to no transform: the picture at scale 1, as drawn plainly.
        ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"rotate", 0}, {"scalex", 1}, {"scaley", 1}})}), 0);
        EXPECT_EQ(l->transformed, l->current);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
        EXPECT_EQ(Differing(Pixels(d.display->composite), plain), 0);
    }
}

// A layer turned or scaled later (RotateLayer, ScaleLayer) renders its
// text again: a Print layer scaled to 200 % equals the text printed with a
// font of twice the size; a text object's layer equals the object scaled
// with ScaleTextObject and displayed without layers.
TEST_F(TextLayers, LayersTransformedLaterRenderTheirTextAgain) {
    ASSERT_EQ(Error("SetFont", {":::default_sans", 12}), 0);
    {
        const std::vector<uint32_t> expected = WithoutLayers(
            [] { EXPECT_EQ(Error("TextOut", {4, 4, "Ab", Value::Fields({{"rotate", 20}, {"smoothscale", 1}})}), 0); });
        LayersDisplay d(64, 48, kBackground);
        ASSERT_EQ(Error("TextOut", {4, 4, "Ab"}), 0);
        ASSERT_EQ(Error("RotateLayer", {1, 20, 1}), 0);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
        EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);
        // Turned about its middle, it stays about its middle.
        ASSERT_EQ(Error("SetLayerAnchor", {1, 0.5, 0.5}), 0);
        ASSERT_EQ(Error("RotateLayer", {1, 180, 1}), 0);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
        const vlLayerContent *c = d.Layer(1)->current, *t = d.Layer(1)->transformed;
        EXPECT_NEAR(t->drawnX + t->drawnWidth / 2.0, c->drawnX + c->drawnWidth / 2.0, 1.5);
        EXPECT_NEAR(t->drawnY + t->drawnHeight / 2.0, c->drawnY + c->drawnHeight / 2.0, 1.5);
    }
    ASSERT_EQ(Error("CreateTextObject", {1, "Obj"}), 0);
    ASSERT_EQ(Error("CreateTextObject", {2, "Obj"}), 0);
    ASSERT_EQ(Error("ScaleTextObject", {2, "200%", "200%"}), 0);
    const std::vector<uint32_t> expected =
        WithoutLayers([] { EXPECT_EQ(Error("DisplayTextObject", {2, 3, 2}), 0); });
    LayersDisplay d(64, 48, kBackground);
    ASSERT_EQ(Error("DisplayTextObject", {1, 3, 2}), 0);
    ASSERT_EQ(Error("ScaleLayer", {1, "200%", "200%"}), 0);
    EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // The object scaled itself shows the same through a new layer.
    ASSERT_EQ(Error("DisplayTextObject", {2, 3, 2}), 0);
    ASSERT_EQ(Error("HideLayer", {1}), 0);
    EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);
}

// On a display whose layers are scaled, a text layer is drawn at the
// scale size: a TextOut layer equals the same text scaled by the factors
// without layers; a Print layer is drawn again when the scale changes.
TEST_F(TextLayers, LayerScaledDisplaysDrawTextAtTheScaleSize) {
    ASSERT_EQ(Error("SetFont", {":::default_sans", 12}), 0);
    std::vector<uint32_t> expected;
    {
        OffscreenDisplay plain(80, 60, {{"color", kBackground}});
        ASSERT_EQ(Error("TextOut", {8, 6, "Ab", Value::Fields({{"scalex", 2}, {"scaley", 2}})}), 0);
        expected = Pixels(plain.display->canvas);
    }
    OffscreenDisplay d(40, 30, {{"scalemode", 2}, {"scalewidth", 80}, {"scaleheight", 60}, {"color", kBackground}});
    ASSERT_EQ(d.display->layersOn, 1);
    RefreshDisplayRect(Machine(), 0, 0, 80, 60);
    ASSERT_EQ(Error("TextOut", {4, 3, "Ab"}), 0);
    vlLayer *l = GetLayerByIndex(d.display->bgpic, 1);
    ASSERT_NE(l->display, l->transformed);
    EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_EQ(Error("Locate", {2, 16}), 0);
    ASSERT_EQ(PrintText(Machine(), "Cd", 2, 0), 0);
    vlLayer *p = GetLayerByIndex(d.display->bgpic, 2);
    ASSERT_EQ(p->type, OBJ_PRINT);
    const int32_t width = p->current->drawnWidth;
    const int32_t doubled = p->display->drawnWidth;
    EXPECT_NEAR(doubled, 2 * width, 2);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_EQ(Error("SetDisplayAttributes", {Value::Fields({{"scalewidth", 120}, {"scaleheight", 90}})}), 0);
    p = GetLayerByIndex(d.display->bgpic, 2);
    // Set at 36 pixels (the glyphs' advances round differently at 12).
    EXPECT_GT(p->display->drawnWidth, doubled);
    EXPECT_NEAR(p->display->drawnWidth, 3 * width, width / 2);
    EXPECT_NEAR(p->display->drawnX, 3 * p->current->drawnX, 1);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // Turned and scaled by the display: drawn again at both.
    ASSERT_EQ(Error("TextOut", {20, 10, "Tu", Value::Fields({{"rotate", 30}})}), 0);
    vlLayer *turned = GetLayerByIndex(d.display->bgpic, 3);
    EXPECT_NE(turned->display, turned->transformed);
    EXPECT_NE(turned->transformed, turned->current);
    EXPECT_GT(turned->display->drawnWidth, 2 * turned->transformed->drawnWidth);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    FreeAllLayers(Machine(), d.display->bgpic, 1, 1);
}

// With layers on, the font style's edge becomes the layer's border, drawn
// around the text's own shape: one-bit text shows as the edged text
// without layers; anti-aliased text gets a spread alpha channel. The
// shadow becomes the layer's shadow, the colour's transparency its own.
TEST_F(TextLayers, TheStylesEffectsBecomeTheLayers) {
    ASSERT_EQ(Error("SetFontStyle", {64, 0xFF0000, 2}), 0);
    auto draw = [] { EXPECT_EQ(Error("TextOut", {10, 8, "Edge"}), 0); };
    const std::vector<uint32_t> expected = WithoutLayers(draw);
    {
        LayersDisplay d(64, 48, kBackground);
        draw();
        vlLayer *l = d.Layer(1);
        EXPECT_EQ(l->border.on, 1);
        EXPECT_EQ(l->border.size, 2);
        EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
        ASSERT_NE(l->display->border.bitmap, nullptr);
        EXPECT_EQ(l->display->borderWidth, l->display->drawnWidth + 5);
        EXPECT_NE(l->display->border.alpha, nullptr);
    }
    ASSERT_EQ(Error("SetFont", {":::default_sans", 12}), 0);
    ASSERT_EQ(Error("SetFontStyle", {16}), 0);
    ASSERT_EQ(Error("SetFontStyle", {64, 0x00FF00, 3}), 0);
    ASSERT_EQ(Error("SetFontStyle", {32, 0x000000, 3, 3}), 0);
    ASSERT_EQ(Error("SetFontColor", {0x40FFFFFF}), 0);
    LayersDisplay d(64, 48, kBackground);
    ASSERT_EQ(Error("TextOut", {10, 8, "Soft"}), 0);
    vlLayer *l = d.Layer(1);
    EXPECT_EQ(l->border.on, 1);
    EXPECT_EQ(l->border.colour, 0x00FF00);
    EXPECT_EQ(l->shadow.on, 1);
    EXPECT_EQ(l->shadow.size, 3);
    EXPECT_EQ(l->transparency, 0x40);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_NE(l->display->border.alpha, nullptr);
    EXPECT_EQ(l->display->borderLeft, 3);
    // Turned, the border follows the turned text.
    ASSERT_EQ(Error("RotateLayer", {1, 30}), 0);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    EXPECT_GE(l->display->borderWidth, l->display->drawnWidth + 7);
}

// Scaling or turning a text object that a layer shows leaves the layer
// with a private copy of the object as it was, which goes with the layer.
TEST_F(TextLayers, LayersKeepTheObjectAsShownWhenItIsScaledOrTurned) {
    ASSERT_EQ(Error("CreateTextObject", {1, "Kept"}), 0);
    const std::vector<uint32_t> expected = WithoutLayers([] { EXPECT_EQ(Error("DisplayTextObject", {1, 5, 6}), 0); });
    LayersDisplay d(64, 48, kBackground);
    ASSERT_EQ(Error("DisplayTextObject", {1, 5, 6}), 0);
    ASSERT_EQ(Error("ScaleTextObject", {1, "300%", "300%"}), 0);
    ASSERT_EQ(Error("RotateTextObject", {1, 90}), 0);
    EXPECT_EQ(CountTextObjects(), 2);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);
    // The layer's copy is no object of the script's.
    EXPECT_EQ(Error("FreeTextObject", {1}), 0);
    EXPECT_EQ(CountTextObjects(), 1);
    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    EXPECT_EQ(CountTextObjects(), 0);
}

// SetLayerStyle's text keys draw the layer again in its place, keeping
// its name: each result equals the changed text drawn without layers; a
// bad key leaves the layer as it was.
TEST_F(TextLayers, TextKeysDrawTheLayerAgainInItsPlace) {
    using Steps = std::function<void()>;
    auto textOut = [](const char *text, std::vector<std::pair<std::string, Value>> tags = {}) {
        return [=] {
            if (tags.empty()) EXPECT_EQ(Error("TextOut", {10, 8, text}), 0);
            else EXPECT_EQ(Error("TextOut", {10, 8, text, Value::Fields(tags)}), 0);
        };
    };
    auto print = [](const char *text, int32_t x, int32_t y) {
        return [=] {
            EXPECT_EQ(Error("Locate", {x, y}), 0);
            EXPECT_EQ(PrintText(Machine(), text, static_cast<int32_t>(std::strlen(text)), 0), 0);
        };
    };
    struct Case {
        const char *name;
        Steps make;                                      // with layers on
        std::vector<std::pair<std::string, Value>> keys;
        Steps expected;                                  // without layers
    };
    const Case cases[] = {
        {"text", textOut("Old"), {{"text", "Newer"}}, textOut("Newer")},
        {"color", textOut("Red"), {{"color", 0xFF0000}},
         [&] {
             EXPECT_EQ(Error("SetFontColor", {0xFF0000}), 0);
             textOut("Red")();
         }},
        {"fontstyle", textOut("Bold"), {{"fontstyle", 2}},
         [&] {
             EXPECT_EQ(Error("SetFontStyle", {2}), 0);
             textOut("Bold")();
         }},
        {"font", textOut("Sans"), {{"font", ":::default_sans"}, {"fontsize", 12}},
         [&] {
             EXPECT_EQ(Error("SetFont", {":::default_sans", 12}), 0);
             textOut("Sans")();
         }},
        {"edge", textOut("E"), {{"fontstyle", 64}},
         [&] {
             EXPECT_EQ(Error("SetFontStyle", {64, 0xFF0000, 2}), 0);
             textOut("E")();
         }},
        {"turned", textOut("Old", {{"rotate", 30}}), {{"text", "New"}}, textOut("New", {{"rotate", 30}})},
        {"cursor", print("ab", 4, 4), {{"cursorx", 20}, {"cursory", 30}}, print("ab", 20, 30)},
        {"print text", print("ab", 4, 4), {{"text", "cd"}}, print("cd", 4, 4)},
    };
    {
        // GetLayerStyle reports the text's fields.
        LayersDisplay d(64, 48, kBackground);
        EXPECT_EQ(Error("TextOut", {1, 2, "Shown", Value::Fields({{"align", TEXTALIGN_RIGHT}})}), 0);
        ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"text", "Asked"}, {"rightmargin", 40}})}), 0);
        Outcome o = Call("GetLayerStyle", {1});
        ASSERT_EQ(o.error, 0);
        ASSERT_EQ(o.results.size(), 1u);
        const Value &t = o.results[0];
        ASSERT_NE(t.Field("text"), nullptr);
        EXPECT_EQ(t.Field("text")->text, "Asked");
        EXPECT_EQ(t.Field("rightmargin")->number, 40);
        EXPECT_EQ(t.Field("align")->number, TEXTALIGN_RIGHT);
        EXPECT_EQ(t.Field("color")->number, 0xFFFFFF);
        EXPECT_EQ(t.Field("fontsize")->number, 8);
        EXPECT_EQ(t.Field("type")->number, OBJ_TEXTOUT);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The edge's colour and size wait in the text state.
        auto prepare = [] {
            EXPECT_EQ(Error("SetFontStyle", {64, 0xFF0000, 2}), 0);
            EXPECT_EQ(Error("SetFontStyle", {0}), 0);
            EXPECT_EQ(Error("SetFont", {":::default_bitmap", 8}), 0);
            EXPECT_EQ(Error("SetFontColor", {0xFFFFFF}), 0);
        };
        prepare();
        const std::vector<uint32_t> expected = WithoutLayers(c.expected);
        prepare();
        LayersDisplay d(64, 48, kBackground);
        c.make();
        ASSERT_EQ(d.Count(), 1);
        ASSERT_EQ(Error("SetLayerName", {1, "words"}), 0);
        ASSERT_EQ(Error("SetLayerStyle", {"words", Value::Fields(c.keys)}), 0);
        ASSERT_EQ(d.Count(), 1);
        EXPECT_STREQ(d.Layer(1)->name, "words");
        EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
    }
    // Refusals: the layer stays as it was.
    LayersDisplay d(64, 48, kBackground);
    print("ab", 4, 4)();
    const vlLayer *before = d.Layer(1);
    std::vector<Value> tabs;
    for (int32_t i = 0; i < 32; i++) tabs.push_back(Value(8 * i));
    const std::pair<std::vector<std::pair<std::string, Value>>, int32_t> refusals[] = {
        {{{"encoding", 3}}, ERR_WRONGUSAGE},
        {{{"leftmargin", -1}}, ERR_WRONGUSAGE},
        {{{"cursorx", VL_POS_CENTER}}, ERR_NOCOORDCST},
        {{{"cursorx", 5}, {"x", 3}}, ERR_WRONGUSAGE},
        {{{"tabs", Value::List(tabs)}}, ERR_INTERNAL},
        {{{"tabs", Value::List({Value("a")})}}, ERR_NUMTABLEARG},
        {{{"text", "[bx]"}}, ERR_UNKTEXTFMT},
        {{{"font", "no such font"}}, ERR_OPENFONT},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.first[0].first);
        EXPECT_EQ(Error("SetLayerStyle", {1, Value::Fields(r.first)}), r.second);
        EXPECT_EQ(d.Layer(1), before);
    }
}

// "type" turns a layer into a TEXTOUT or PRINT layer in place: a brush
// layer needs a text and takes the current text style (TextOut's text at
// the layer's place, Print's at the cursor); a text layer keeps its text.
// The composite equals the same text drawn as a layer, without layers, and
// a full redraw.
TEST_F(TextLayers, TypeKeyTurnsALayerIntoATextLayer) {
    using Steps = std::function<void()>;
    auto textOut = [](const char *text, int32_t x, int32_t y) {
        return [=] { EXPECT_EQ(Error("TextOut", {x, y, text}), 0); };
    };
    auto print = [](const char *text, int32_t x, int32_t y) {
        return [=] {
            EXPECT_EQ(Error("Locate", {x, y}), 0);
            EXPECT_EQ(PrintText(Machine(), text, static_cast<int32_t>(std::strlen(text)), 0), 0);
        };
    };
    auto brush = [](int32_t x, int32_t y) {
        return [=] { EXPECT_EQ(Error("DisplayBrush", {1, x, y}), 0); };
    };
    auto then = [](Steps a, Steps b) {
        return [=] {
            a();
            b();
        };
    };
    auto locate = [](int32_t x, int32_t y) {
        return [=] { EXPECT_EQ(Error("Locate", {x, y}), 0); };
    };
    struct Case {
        const char *name;
        Steps make;  // with layers on
        std::vector<std::pair<std::string, Value>> keys;
        int32_t type;
        Steps expected;  // the same text drawn directly (the cursor set first)
        Steps styled = nullptr;  // the text style of both drawings
        struct {
            int32_t border, shadow, transparency;
        } effects = {0, 0, 0};  // the new layer's
        // Drawn as without layers (a layer's shadow is soft, the text's own
        // is not).
        bool asPlain = true;
    };
    const Case cases[] = {
        {"brush to textout", brush(10, 8), {{"type", OBJ_TEXTOUT}, {"text", "Hi"}}, OBJ_TEXTOUT, textOut("Hi", 10, 8)},
        {"brush to red textout", brush(12, 20), {{"type", OBJ_TEXTOUT}, {"text", "Ab"}, {"color", 0xFF0000}},
         OBJ_TEXTOUT,
         [&] {
             EXPECT_EQ(Error("SetFontColor", {0xFF0000}), 0);
             textOut("Ab", 12, 20)();
         }},
        {"brush to print", then(locate(20, 30), brush(2, 2)), {{"type", OBJ_PRINT}, {"text", "cd"}}, OBJ_PRINT,
         print("cd", 20, 30)},
        {"textout to print", then(locate(4, 20), textOut("ab", 10, 8)), {{"type", OBJ_PRINT}}, OBJ_PRINT,
         print("ab", 4, 20)},
        {"textout to print with a text", then(locate(6, 12), textOut("ab", 10, 8)),
         {{"type", OBJ_PRINT}, {"text", "xyz"}}, OBJ_PRINT, print("xyz", 6, 12)},
        {"print to textout", print("ab", 4, 4), {{"type", OBJ_TEXTOUT}}, OBJ_TEXTOUT, textOut("ab", 4, 4)},
        // The current style's edge, shadow and colour transparency become
        // the new layer's, as when the text is drawn with layers on.
        {"brush to edged textout", brush(10, 8), {{"type", OBJ_TEXTOUT}, {"text", "Ed"}}, OBJ_TEXTOUT,
         textOut("Ed", 10, 8), [] { EXPECT_EQ(Error("SetFontStyle", {64, 0xFF0000, 2}), 0); }, {1, 0, 0}},
        {"brush to shadowed textout", brush(10, 8), {{"type", OBJ_TEXTOUT}, {"text", "Sh"}}, OBJ_TEXTOUT,
         textOut("Sh", 10, 8), [] { EXPECT_EQ(Error("SetFontStyle", {32, 0x000000, 2, 3}), 0); }, {0, 1, 0},
         false},
        {"brush to see-through textout", brush(10, 8), {{"type", OBJ_TEXTOUT}, {"text", "Tr"}}, OBJ_TEXTOUT,
         textOut("Tr", 10, 8), [] { EXPECT_EQ(Error("SetFontColor", {0x60FFFFFF}), 0); }, {0, 0, 0x60}},
        {"brush to print with a see-through colour key", then(locate(20, 30), brush(2, 2)),
         {{"type", OBJ_PRINT}, {"text", "cd"}, {"color", 0x40FF8000}}, OBJ_PRINT,
         [&] {
             EXPECT_EQ(Error("SetFontColor", {0x40FF8000}), 0);
             print("cd", 20, 30)();
         },
         nullptr, {0, 0, 0x40}},
    };
    auto prepare = [] {
        EXPECT_EQ(Error("SetFontStyle", {0}), 0);
        EXPECT_EQ(Error("SetFont", {":::default_bitmap", 8}), 0);
        EXPECT_EQ(Error("SetFontColor", {0xFFFFFF}), 0);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto styled = [&] {
            prepare();
            if (c.styled) c.styled();
        };
        styled();
        const std::vector<uint32_t> plain = WithoutLayers(c.expected);
        styled();
        std::vector<uint32_t> direct;
        {
            LayersDisplay d(64, 48, kBackground);
            c.expected();
            direct = Pixels(d.display->composite);
        }
        prepare();
        LayersDisplay d(64, 48, kBackground);
        ASSERT_EQ(Error("CreateBrush", {1, 20, 12, 0x00FF00}), 0);
        c.make();
        ASSERT_EQ(d.Count(), 1);
        ASSERT_EQ(Error("SetLayerName", {1, "words"}), 0);
        styled();
        ASSERT_EQ(Error("SetLayerStyle", {"words", Value::Fields(c.keys)}), 0);
        ASSERT_EQ(d.Count(), 1);
        EXPECT_EQ(d.Layer(1)->type, c.type);
        EXPECT_STREQ(d.Layer(1)->name, "words");
        EXPECT_EQ(d.Layer(1)->border.on, c.effects.border);
        EXPECT_EQ(d.Layer(1)->shadow.on, c.effects.shadow);
        EXPECT_EQ(d.Layer(1)->transparency, c.effects.transparency);
        EXPECT_EQ(Differing(Pixels(d.display->composite), direct), 0);
        if (c.asPlain) {
            EXPECT_EQ(Differing(Pixels(d.display->composite), plain), 0);
        }
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
        ASSERT_EQ(Error("FreeBrush", {1}), 0);
    }
    // A layer of another kind becomes a text layer only with a text.
    for (int32_t type : {OBJ_TEXTOUT, OBJ_PRINT}) {
        SCOPED_TRACE(type);
        prepare();
        LayersDisplay d(64, 48, kBackground);
        ASSERT_EQ(Error("CreateBrush", {1, 20, 12, 0x00FF00}), 0);
        ASSERT_EQ(Error("DisplayBrush", {1, 10, 6}), 0);
        const vlLayer *before = d.Layer(1);
        const std::vector<uint32_t> shown = Pixels(d.display->composite);
        EXPECT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"type", type}, {"color", 0xFF0000}})}),
                  ERR_MISSINGPARAMTR);
        EXPECT_EQ(d.Layer(1), before);
        EXPECT_EQ(d.Layer(1)->type, OBJ_BRUSH);
        EXPECT_EQ(Pixels(d.display->composite), shown);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
        ASSERT_EQ(Error("FreeBrush", {1}), 0);
    }
}

// "type" with an "id" turns a TextOut or Print layer into a brush, brush-part
// or text-object layer in its place: the composite equals the object drawn
// directly at the text layer's position, and a full redraw; the text's
// shadow, which the layer drew, stays the layer's.
TEST_F(TextLayers, TypeKeyTurnsATextLayerIntoAnObjectLayer) {
    constexpr int32_t kX = -70001, kY = -70002;
    struct Case {
        const char *name;
        bool print;  // made by Print at the cursor, else by TextOut
        int32_t shadow;
        std::vector<std::pair<std::string, Value>> keys;
        int32_t type;
        const char *equalsCommand;  // the object drawn directly, the layer's x, y at kX, kY
        std::vector<Value> equals;
    };
    const Case cases[] = {
        {"textout to brush", false, 0, {{"type", OBJ_BRUSH}, {"id", 1}}, OBJ_BRUSH, "DisplayBrush", {1, kX, kY}},
        {"print to brush part", true, 0,
         {{"type", OBJ_BRUSHPART}, {"id", 1}, {"partx", 2}, {"party", 1}, {"partwidth", 9}, {"partheight", 7}},
         OBJ_BRUSHPART, "DisplayBrushPart", {1, 2, 1, kX, kY, 9, 7}},
        {"textout to text object", false, 0, {{"type", OBJ_TEXTOBJECT}, {"id", 3}}, OBJ_TEXTOBJECT,
         "DisplayTextObject", {3, kX, kY}},
        {"shadowed textout to brush", false, 1, {{"type", OBJ_BRUSH}, {"id", 1}}, OBJ_BRUSH, "DisplayBrush",
         {1, kX, kY}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Error("SetFontStyle", {0}), 0);
        ASSERT_EQ(Error("SetFont", {":::default_bitmap", 8}), 0);
        ASSERT_EQ(Error("SetFontColor", {0xFFFFFF}), 0);
        ASSERT_EQ(Error("CreateBrush", {1, 20, 12, 0x00FF00}), 0);
        ASSERT_EQ(Error("CreateTextObject", {3, "Obj"}), 0);
        int32_t x = 0, y = 0;
        std::vector<uint32_t> shown;
        {
            LayersDisplay d(64, 48, kBackground);
            if (c.shadow) {
                ASSERT_EQ(Error("SetFontStyle", {32, 0x000000, 2, 3}), 0);
            }
            if (c.print) {
                ASSERT_EQ(Error("Locate", {6, 10}), 0);
                ASSERT_EQ(PrintText(Machine(), "ab", 2, 0), 0);
            } else {
                ASSERT_EQ(Error("TextOut", {10, 8, "Hi"}), 0);
            }
            ASSERT_EQ(d.Count(), 1);
            ASSERT_EQ(Error("SetLayerName", {1, "words"}), 0);
            x = d.Layer(1)->current->x;
            y = d.Layer(1)->current->y;
            ASSERT_EQ(Error("SetLayerStyle", {"words", Value::Fields(c.keys)}), 0);
            ASSERT_EQ(d.Count(), 1);
            EXPECT_EQ(d.Layer(1)->type, c.type);
            EXPECT_STREQ(d.Layer(1)->name, "words");
            EXPECT_EQ(d.Layer(1)->shadow.on, c.shadow);
            EXPECT_TRUE(CompositeDiffers(d.display).empty());
            shown = Pixels(d.display->composite);
        }
        ASSERT_EQ(Error("SetFontStyle", {0}), 0);
        LayersDisplay d(64, 48, kBackground);
        std::vector<Value> args = c.equals;
        for (Value &v : args)
            if (v.type == VM_TNUMBER && (v.number == kX || v.number == kY)) v = v.number == kX ? x : y;
        ASSERT_EQ(Error(c.equalsCommand, args), 0);
        // The text's shadow as the layer drew it.
        if (c.shadow) {
            const Value shadow =
                Value::Fields({{"shadow", 1}, {"shadowsize", 2}, {"shadowdir", 3}, {"shadowcolor", 0}});
            ASSERT_EQ(Error("SetLayerStyle", {1, shadow}), 0);
        }
        EXPECT_EQ(Differing(Pixels(d.display->composite), shown), 0);
        ASSERT_EQ(Error("FreeBrush", {1}), 0);
        ASSERT_EQ(Error("FreeTextObject", {3}), 0);
    }
}

// The layer code makes text object layers too: InsertLayer, a move list's
// new entry, and the style key "id", which shows another object in the
// layer's place; each shows as DisplayTextObject without layers.
TEST_F(TextLayers, TextObjectLayersFromTheLayerCode) {
    ASSERT_EQ(Error("CreateTextObject", {1, "One"}), 0);
    ASSERT_EQ(Error("CreateTextObject", {2, "Two"}), 0);
    const std::vector<uint32_t> one = WithoutLayers([] { EXPECT_EQ(Error("DisplayTextObject", {1, 6, 4}), 0); });
    const std::vector<uint32_t> two = WithoutLayers([] { EXPECT_EQ(Error("DisplayTextObject", {2, 6, 4}), 0); });
    {
        LayersDisplay d(64, 48, kBackground);
        ASSERT_EQ(Error("InsertLayer", {0, OBJ_TEXTOBJECT, 1, 6, 4}), 0);
        ASSERT_EQ(d.Count(), 1);
        EXPECT_EQ(Differing(Pixels(d.display->composite), one), 0);
        ASSERT_EQ(Error("SetLayerName", {1, "shown"}), 0);
        ASSERT_EQ(Error("SetLayerStyle", {"shown", Value::Fields({{"id", 2}})}), 0);
        ASSERT_EQ(d.Count(), 1);
        EXPECT_STREQ(d.Layer(1)->name, "shown");
        EXPECT_EQ(d.Layer(1)->sourceId.id, 2);
        EXPECT_EQ(Differing(Pixels(d.display->composite), two), 0);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
        EXPECT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"id", 9}})}), ERR_FINDTEXTOBJECT);
        EXPECT_EQ(Error("InsertLayer", {0, OBJ_TEXTOBJECT, 9, 0, 0}), ERR_FINDTEXTOBJECT);
        EXPECT_EQ(d.Count(), 1);
    }
    LayersDisplay d(64, 48, kBackground);
    Outcome o = Call("AddMove", {Value(), OBJ_TEXTOBJECT, 1, 6, 4});
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(o.results.size(), 1u);
    ASSERT_EQ(Error("DoMove", {o.results[0]}), 0);
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Layer(1)->type, OBJ_TEXTOBJECT);
    EXPECT_EQ(Differing(Pixels(d.display->composite), one), 0);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
}

// InKeyStr with layers on: every echo is a PRINT layer of its own, which
// Backspace removes; at the end the echo becomes one PRINT layer of the
// typed line, as Print draws it.
TEST_F(TextLayers, InKeyStrEchoesAsPrintLayers) {
    const std::vector<uint32_t> expected = WithoutLayers([] {
        EXPECT_EQ(Error("Locate", {4, 6}), 0);
        EXPECT_EQ(PrintText(Machine(), "ac", 2, 1), 0);
    });
    LayersDisplay d(64, 48, kBackground);
    ASSERT_EQ(Error("TextOut", {30, 30, "keep"}), 0);
    ASSERT_EQ(Error("Locate", {4, 6}), 0);
    for (int32_t key : {int32_t('a'), int32_t('b'), 271, int32_t('c'), 274}) {
        PostEvent(d.display, EVT_KEY, 1, 0, key, nullptr);
        PostEvent(d.display, EVT_KEY, 0, 0, key, nullptr);
    }
    Outcome o = Call("InKeyStr", {0});
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(o.results.size(), 1u);
    EXPECT_EQ(o.results[0].text, "ac");
    ASSERT_EQ(d.Count(), 2);
    EXPECT_EQ(d.Layer(1)->type, OBJ_TEXTOUT);
    EXPECT_EQ(d.Layer(2)->type, OBJ_PRINT);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);
}

// A text layer selected for drawing becomes a brush layer holding its
// picture at scale 1, which looks as the text did; what is drawn into it
// then shows in the layer's place.
TEST_F(TextLayers, SelectedTextLayersBecomeBrushLayers) {
    ASSERT_EQ(Error("CreateTextObject", {1, "Obj"}), 0);
    LayersDisplay d(64, 48, kBackground);
    ASSERT_EQ(Error("TextOut", {10, 8, "Abc", Value::Fields({{"rotate", 90}})}), 0);
    ASSERT_EQ(Error("DisplayTextObject", {1, 20, 30}), 0);
    const std::vector<uint32_t> before = Pixels(d.display->composite);
    for (int32_t layer : {1, 2}) {
        ASSERT_EQ(Error("SelectLayer", {layer}), 0);
        ASSERT_EQ(Error("EndSelect", {}), 0);
        EXPECT_EQ(d.Layer(layer)->type, OBJ_BRUSH);
    }
    EXPECT_EQ(Differing(Pixels(d.display->composite), before), 0);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_EQ(Error("SelectLayer", {2}), 0);
    ASSERT_EQ(Error("SetFontColor", {0xFF0000}), 0);
    ASSERT_EQ(Error("TextOut", {0, 0, "###"}), 0);
    ASSERT_EQ(Error("EndSelect", {}), 0);
    EXPECT_GT(Differing(Pixels(d.display->composite), before), 0u);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // The text object the layer showed is the script's still.
    EXPECT_EQ(Error("DisplayTextObject", {1, 0, 0}), 0);
}

// A layer of a turned text object becomes a brush of the text at scale 1
// turned by the layer (not the object's turned picture turned again); a
// text object freed while the layer showed it goes then, and the brush
// goes with the layer.
TEST_F(TextLayers, SelectedTurnedTextObjectLayersTurnTheirTextOnce) {
    ASSERT_EQ(Error("CreateTextObject", {1, "Turn"}), 0);
    ASSERT_EQ(Error("RotateTextObject", {1, 90}), 0);
    const std::vector<uint32_t> expected = WithoutLayers([] { EXPECT_EQ(Error("DisplayTextObject", {1, 5, 6}), 0); });
    LayersDisplay d(64, 48, kBackground);
    ASSERT_EQ(Error("DisplayTextObject", {1, 5, 6}), 0);
    ASSERT_EQ(Differing(Pixels(d.display->composite), expected), 0);
    ASSERT_EQ(Error("FreeTextObject", {1}), 0);
    EXPECT_EQ(CountTextObjects(), 1);  // kept for the layer
    ASSERT_EQ(Error("SelectLayer", {1}), 0);
    ASSERT_EQ(Error("EndSelect", {}), 0);
    vlLayer *l = d.Layer(1);
    ASSERT_EQ(l->type, OBJ_BRUSH);
    EXPECT_EQ(CountTextObjects(), 0);
    EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    vlBrush *brush = nullptr;
    ASSERT_EQ(FindBrush(Machine(), &l->shownId, &brush, FINDBRUSH_RELEASED), 0);
    EXPECT_EQ(brush->freed, 1);
    // The brush is the unturned text: as wide as the turned one is high.
    EXPECT_EQ(brush->width, l->transformed->drawnHeight);
    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    EXPECT_EQ(gBrushList, nullptr);
}

// GetAttribute answers for text objects, fonts, the current font and text
// layers.
TEST_F(TextLayers, GetAttributeDescribesTextsAndFonts) {
    auto number = [](int32_t type, Value object, int32_t attribute) {
        Outcome o = Call("GetAttribute", {type, object, attribute});
        EXPECT_EQ(o.error, 0);
        return o.results.size() == 1 ? o.results[0].number : -1.0;
    };
    auto text = [](int32_t type, Value object, int32_t attribute) {
        Outcome o = Call("GetAttribute", {type, object, attribute});
        EXPECT_EQ(o.error, 0);
        return o.results.size() == 1 ? o.results[0].text : std::string("<none>");
    };
    LayersDisplay d(64, 48, kBackground);
    ASSERT_EQ(Error("CreateTextObject", {1, "Hi"}), 0);
    vlTextObject *object = nullptr;
    const vlObjectRef one = {1, nullptr};
    ASSERT_EQ(FindTextObject(Machine(), &one, &object, 0), 0);
    EXPECT_EQ(number(OBJ_TEXTOBJECT, 1, ATTRWIDTH), object->width);
    EXPECT_EQ(number(OBJ_TEXTOBJECT, 1, ATTRHEIGHT), object->height);
    EXPECT_EQ(text(OBJ_TEXTOBJECT, 1, ATTRTEXT), "Hi");
    EXPECT_EQ(number(OBJ_TEXTOBJECT, 1, ATTRFONTSIZE), 8);
    EXPECT_EQ(number(OBJ_TEXTOBJECT, 1, ATTRFONTSCALABLE), 0);
    EXPECT_EQ(Call("GetAttribute", {OBJ_TEXTOBJECT, 2, ATTRWIDTH}).error, ERR_FINDTEXTOBJECT);
    ASSERT_EQ(Error("OpenFont", {3, ":::default_sans", 12}), 0);
    EXPECT_EQ(number(OBJ_FONT, 3, ATTRFONTSCALABLE), 1);
    EXPECT_EQ(number(OBJ_FONT, 3, ATTRFONTAA), 1);
    EXPECT_EQ(number(OBJ_FONT, 3, ATTRFONTSIZE), 12);
    EXPECT_EQ(Call("GetAttribute", {OBJ_FONT, 3, ATTRTEXT}).error, ERR_UNKNOWNATTR);
    ASSERT_EQ(Error("SetFont", {":::default_sans", 12}), 0);
    const int32_t display = d.display->header.id;
    EXPECT_EQ(number(OBJ_DISPLAY, display, ATTRFONTSIZE), 12);
    const double ascender = number(OBJ_DISPLAY, display, ATTRFONTASCENDER);
    EXPECT_GT(ascender, 0);
    EXPECT_EQ(ascender + number(OBJ_DISPLAY, display, ATTRFONTDESCENDER), number(OBJ_FONT, 3, ATTRFONTASCENDER) +
                                                                         number(OBJ_FONT, 3, ATTRFONTDESCENDER));
    ASSERT_EQ(Error("TextOut", {0, 0, "Layer"}), 0);
    ASSERT_EQ(Error("DisplayTextObject", {1, 0, 20}), 0);
    EXPECT_EQ(text(OBJ_LAYER, 1, ATTRTEXT), "Layer");
    EXPECT_EQ(number(OBJ_LAYER, 1, ATTRFONTSIZE), 12);
    EXPECT_EQ(text(OBJ_LAYER, 2, ATTRTEXT), "Hi");
}

// Refusals with layers on leave no layer.
TEST_F(TextLayers, RefusalsLeaveNoLayer) {
    LayersDisplay d(64, 48, kBackground);
    EXPECT_EQ(Error("DisplayTextObject", {5, 0, 0}), ERR_FINDTEXTOBJECT);
    EXPECT_EQ(Error("TextOut", {0, 0, "[bx]"}), ERR_UNKTEXTFMT);
    EXPECT_EQ(d.Count(), 0);
}

}  // namespace
namespace {

// A text layer's anchor point sits at x, y; TextOut without layers puts the
// text's corner there (the anchor only sets the turning point). So a layer
// with an anchor, plain, turned or scaled, equals the same text drawn
// without layers the anchor's share of its size up and to the left, and a
// full redraw, also after moves.
TEST_F(TextLayers, AnchoredTextLayersSitTheAnchorsShareBeforeThePlainText) {
    ASSERT_EQ(Error("SetFont", {":::default_sans", 12}), 0);
    int32_t w = 0, h = 0;
    {
        LayersDisplay probe(64, 48, kBackground);
        ASSERT_EQ(Error("TextOut", {30, 20, "Tilt"}), 0);
        w = probe.Layer(1)->current->width;
        h = probe.Layer(1)->current->height;
    }
    ASSERT_GT(w, 0);
    for (double anchor : {0.0, 0.5, 1.0})
        for (int32_t transform = 0; transform < 3; transform++) {
            SCOPED_TRACE("anchor " + std::to_string(anchor) + " transform " + std::to_string(transform));
            std::vector<std::pair<std::string, Value>> tags = {{"anchorx", anchor}, {"anchory", anchor}};
            if (transform == 1) tags.push_back({"rotate", 30});
            if (transform == 2) {
                tags.push_back({"scalex", 2});
                tags.push_back({"scaley", 2});
            }
            const int32_t x = 30 - static_cast<int32_t>(anchor * w), y = 20 - static_cast<int32_t>(anchor * h);
            const std::vector<uint32_t> expected =
                WithoutLayers([&] { EXPECT_EQ(Error("TextOut", {x, y, "Tilt", Value::Fields(tags)}), 0); });
            LayersDisplay d(64, 48, kBackground);
            ASSERT_EQ(Error("TextOut", {30, 20, "Tilt", Value::Fields(tags)}), 0);
            EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);
            EXPECT_TRUE(CompositeDiffers(d.display).empty());
            ASSERT_EQ(Error("TranslateLayer", {1, 4, 3}), 0);
            ASSERT_EQ(Error("TranslateLayer", {1, -4, -3}), 0);
            EXPECT_EQ(Differing(Pixels(d.display->composite), expected), 0);
            EXPECT_TRUE(CompositeDiffers(d.display).empty());
        }
}

}  // namespace
namespace {

// On a display whose layers are scaled, a text layer's display copy is
// built from the anchor point at the scale: the text's corner is the
// anchor's share of the layer's own size before it, and the text at the
// scale is placed about the anchor from that size, so a TextOut or Print
// layer sits trunc(size x anchor) + (factor - 1) x size x anchor (cut
// toward zero) before the same layer anchored at 0 (the factor times the
// share for anchor 1; a row more for half of an odd size). A text object
// keeps its picture's corner at its origin: its display copy is its
// transformed one at the scale. The composite equals a full redraw, also
// after moves, which take the display copy to the transformed place times
// the factors.
TEST_F(TextLayers, AnchoredTextLayersOnLayerScaledDisplaysSitTheScaledShare) {
    ASSERT_EQ(Error("SetFont", {":::default_sans", 12}), 0);
    struct Kind {
        const char *name;
        void (*make)();
        bool object;
    };
    const Kind kinds[] = {
        {"TextOut", [] { ASSERT_EQ(Error("TextOut", {10, 10, "Tilt"}), 0); }, false},
        {"Print",
         [] {
             ASSERT_EQ(Error("Locate", {10, 10}), 0);
             ASSERT_EQ(PrintText(Machine(), "Tilt", 4, 0), 0);
         },
         false},
        {"text object",
         [] {
             ASSERT_EQ(Error("CreateTextObject", {1, "Tilt"}), 0);
             ASSERT_EQ(Error("DisplayTextObject", {1, 10, 10}), 0);
         },
         true},
    };
    for (int32_t factor : {2, 3})
        for (const Kind &kind : kinds) {
            // The layer anchored at 0 and at `anchor`, its anchor point at 32, 24.
            auto show = [&](OffscreenDisplay &d, double anchor) {
                RefreshDisplayRect(Machine(), 0, 0, 64 * factor, 48 * factor);
                kind.make();
                EXPECT_EQ(Error("SetLayerStyle",
                                {1, Value::Fields({{"anchorx", anchor}, {"anchory", anchor}, {"x", 32}, {"y", 24}})}),
                          0);
                vlLayer *l = GetLayerByIndex(d.display->bgpic, 1);
                EXPECT_NE(l->display, l->transformed);
                return l;
            };
            auto display = [&] {
                return std::make_unique<OffscreenDisplay>(
                    64, 48,
                    std::vector<std::pair<std::string, Value>>{{"scalemode", 2},
                                                               {"scalewidth", 64 * factor},
                                                               {"scaleheight", 48 * factor},
                                                               {"color", kBackground}});
            };
            std::vector<uint32_t> plain;
            int32_t plainX = 0, plainY = 0, w = 0, h = 0;
            {
                auto d = display();
                const vlLayer *l = show(*d, 0);
                plain = Pixels(d->display->composite);
                plainX = l->display->drawnX;
                plainY = l->display->drawnY;
                w = l->current->width;
                h = l->current->height;
                FreeAllLayers(Machine(), d->display->bgpic, 1, 1);
                FreeTextObjects(Machine());
            }
            const int32_t W = 64 * factor, H = 48 * factor;
            for (double anchor : {0.5, 1.0}) {
                SCOPED_TRACE(std::string(kind.name) + " factor " + std::to_string(factor) + " anchor " +
                             std::to_string(anchor));
                auto share = [&](int32_t size) {
                    const double unscaled = std::trunc(size * anchor);
                    if (kind.object) return static_cast<int32_t>(factor * unscaled);
                    return static_cast<int32_t>(unscaled + std::ceil((factor - 1) * size * anchor));
                };
                const int32_t sx = share(w), sy = share(h);
                if (anchor == 1.0) {
                    EXPECT_EQ(sx, factor * w);
                    EXPECT_EQ(sy, factor * h);
                }
                std::vector<uint32_t> expected(plain.size(), uint32_t(kBackground));
                for (int32_t y = 0; y < H; y++)
                    for (int32_t x = 0; x < W; x++)
                        if (x + sx < W && y + sy < H) expected[size_t(y) * W + x] = plain[size_t(y + sy) * W + x + sx];
                auto d = display();
                vlLayer *l = show(*d, anchor);
                EXPECT_EQ(l->display->drawnX, plainX - sx);
                EXPECT_EQ(l->display->drawnY, plainY - sy);
                EXPECT_EQ(Differing(Pixels(d->display->composite), expected), 0);
                EXPECT_TRUE(CompositeDiffers(d->display).empty());
                for (const int32_t step : {1, -1}) {
                    ASSERT_EQ(Error("TranslateLayer", {1, 4 * step, 3 * step}), 0);
                    l = GetLayerByIndex(d->display->bgpic, 1);
                    EXPECT_EQ(l->display->drawnX, static_cast<int32_t>(l->transformed->drawnX * factor));
                    EXPECT_EQ(l->display->drawnY, static_cast<int32_t>(l->transformed->drawnY * factor));
                    EXPECT_TRUE(CompositeDiffers(d->display).empty());
                }
                // Where both rules agree, the moved text is back where it was.
                if (anchor == 1.0 || kind.object) {
                    EXPECT_EQ(Differing(Pixels(d->display->composite), expected), 0);
                }
                FreeAllLayers(Machine(), d->display->bgpic, 1, 1);
                FreeTextObjects(Machine());
            }
        }
}

}  // namespace
