// Text output on displays with layers on: TextOut and Print make layers
// that own their picture, DisplayTextObject a layer that shows the object;
// each layer's redraw equals the same text drawn with layers off, and a
// text object freed while a layer shows it lives on until the layer goes.
#include <vector>

#include "display/display_hooks.h"
#include "display/tests/support/layer_harness.h"
#include "text/tests/support/text_layers_fixture.h"
#include "imaging/bitmap.h"
#include "text/render_text.h"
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
    EXPECT_EQ(Pixels(d.display->composite), expected);

    ASSERT_EQ(Error("FreeTextObject", {1}), 0);
    EXPECT_EQ(Error("DisplayTextObject", {1, 0, 0}), ERR_FINDTEXTOBJECT);
    EXPECT_EQ(CountTextObjects(), 1);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    EXPECT_EQ(Pixels(d.display->composite), expected);

    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    EXPECT_EQ(CountTextObjects(), 0);
    for (uint32_t p : Pixels(d.display->composite)) ASSERT_EQ(p, static_cast<uint32_t>(kBackground));
}

// Refusals with layers on: a missing object, and a turned text, which the
// layer engine cannot draw again at its angle yet; neither leaves a layer.
TEST_F(TextLayers, RefusalsLeaveNoLayer) {
    LayersDisplay d(64, 48, kBackground);
    EXPECT_EQ(Error("DisplayTextObject", {5, 0, 0}), ERR_FINDTEXTOBJECT);
    EXPECT_EQ(Error("TextOut", {0, 0, "x", Value::Fields({{"rotate", 30}})}), ERR_UNIMPLCMD);
    EXPECT_EQ(d.Count(), 0);
}

}  // namespace
