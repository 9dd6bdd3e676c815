// Vector paths drawn while layers are on: each becomes a VECTORPATH layer
// whose composite is the path as drawn without layers, turned paths are
// drawn again through their transform by the layer engine, and the layer
// keeps its own copy of the path.
#include <gtest/gtest.h>

#include <vector>

#include "display/brush/brush_record.h"
#include "display/layers/layer_record.h"
#include "display/render/select_commands.h"
#include "display/tests/support/layer_harness.h"
#include "draw/tests/support/layer_pixels.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"
#include "draw/tests/support/fake_vector_plugin.h"
#include "draw/vector/path_record.h"
#include "draw/vector/path_render.h"
#include "draw/vector/vector_library.h"
#include "imaging/positions.h"
#include "runtime/plugins/plugin_manager.h"

using namespace drawlayertest;

namespace {

class PathLayers : public LayersTest {
protected:
    void SetUp() override {
        LayersTest::SetUp();
        static const bool registered =
            RegisterDrawLibrary(Machine()) == 0 && RegisterVectorGraphicsLibrary(Machine()) == 0;
        ASSERT_TRUE(registered);
        InitDrawStyle(&gDrawStyle);
        gDrawStyle.fillStyle = FILLCOLOR;
        gVectorEngineReady = 0;
        gVectorPlugin = fakevector::Plugin();
        fakevector::Reset();
        // Path 1: a circle and a box; path 2: a triangle.
        ASSERT_EQ(Error("StartPath", {1}), 0);
        ASSERT_EQ(Error("AddCircleToPath", {1, 12, 10, 8}), 0);
        ASSERT_EQ(Error("AddBoxToPath", {1, 16, 14, 12, 8}), 0);
        ASSERT_EQ(Error("StartPath", {2}), 0);
        ASSERT_EQ(Error("MoveTo", {2, 5, 7}), 0);
        ASSERT_EQ(Error("LineTo", {2, 30, 12}), 0);
        ASSERT_EQ(Error("LineTo", {2, 12, 30}), 0);
        ASSERT_EQ(Error("ClosePath", {2}), 0);
    }
    void TearDown() override {
        gVectorPlugin = nullptr;
        gVectorEngineReady = 0;
        FreeVectorGraphics(Machine());
        InitDrawStyle(&gDrawStyle);
        LayersTest::TearDown();
    }
};

TEST_F(PathLayers, PathLayerRedrawEqualsThePathDrawnWithoutLayers) {
    struct Case {
        const char *name;
        int32_t fillStyle, formStyle;
        std::vector<Value> args;
        bool turned;
    };
    const Case cases[] = {
        {"fill", FILLCOLOR, FORM_NORMAL, {1, 10, 8, 0xFF8000}, false},
        {"aa outline", FILLNONE, FORM_ANTIALIAS, {2, 20, 4, 0xFFFFFF}, false},
        {"gradient", FILLGRADIENT, FORM_ANTIALIAS, {1, 4, 4, 0}, false},
        {"centred", FILLCOLOR, FORM_NORMAL, {2, VL_POS_CENTER, VL_POS_CENTER, 0x00FF00}, false},
        {"turned", FILLCOLOR, FORM_ANTIALIAS, {1, 14, 6, 0x3366FF, Value::Fields({{"rotate", 35}})}, true},
        {"scaled about its centre", FILLNONE, FORM_NORMAL,
         {2, 20, 10, 0xFFFF00, Value::Fields({{"scalex", 1.5}, {"anchorx", 0.5}, {"anchory", 0.5}})}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gDrawStyle.fillStyle = c.fillStyle;
        gDrawStyle.formStyle = c.formStyle;
        const std::vector<uint32_t> plain = DrawnWithoutLayers("DrawPath", c.args);
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error("DrawPath", c.args), 0);
        ASSERT_EQ(display.Count(), 1);
        vlLayer *l = display.Layer(1);
        EXPECT_EQ(l->type, OBJ_VECTORPATH);
        EXPECT_EQ(l->transformed != l->current, c.turned);
        EXPECT_EQ(Pixels(display.display->composite), plain);
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
    }
}

TEST_F(PathLayers, PathLayersKeepTheirPathAndAreDrawnAgain) {
    gDrawStyle.formStyle = FORM_ANTIALIAS;
    const Value turned = Value::Fields({{"rotate", 50}});
    // Drawn, the path changed and freed: the layer draws its own copy, and
    // the extents' origin is added once (when the path was drawn).
    const std::vector<uint32_t> movedAndTurned = DrawnWithoutLayers("DrawPath", {2, 20, 10, 0xFF00FF, turned});
    const std::vector<uint32_t> moved = DrawnWithoutLayers("DrawPath", {2, 20, 10, 0xFF00FF});
    LayersDisplay display(kWidth, kHeight, kBackground);
    ASSERT_EQ(Error("DrawPath", {2, 3, 3, 0xFF00FF}), 0);
    ASSERT_EQ(Error("AddBoxToPath", {2, 0, 0, 60, 40}), 0);
    ASSERT_EQ(Error("FreePath", {2}), 0);
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"x", 25}, {"y", 17}})}), 0);
    EXPECT_EQ(Pixels(display.display->composite), moved);
    ASSERT_EQ(Error("SetLayerStyle", {1, turned}), 0);
    EXPECT_EQ(Pixels(display.display->composite), movedAndTurned);
    EXPECT_TRUE(CompositeDiffers(display.display).empty());
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"rotate", 0}})}), 0);
    EXPECT_EQ(Pixels(display.display->composite), moved);
}

TEST_F(PathLayers, PathStyleKeysDrawTheLayerAgain) {
    struct Case {
        const char *name;
        Value style;
        std::vector<Value> equals;  // drawn without layers
    };
    // Drawn at (10, 8): the extents' origin (4, 2) of path 1 puts its
    // top-left corner at (14, 10), where another path's goes too.
    const Case cases[] = {
        {"colour", Value::Fields({{"color", 0x00FF00}}), {1, 10, 8, 0x00FF00}},
        {"another path", Value::Fields({{"id", 2}}), {2, 9, 3, 0xFF8000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> plain = DrawnWithoutLayers("DrawPath", c.equals);
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error("DrawPath", {1, 10, 8, 0xFF8000}), 0);
        ASSERT_EQ(Error("SetLayerStyle", {1, c.style}), 0);
        ASSERT_EQ(display.Count(), 1);
        EXPECT_EQ(Pixels(display.display->composite), plain);
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
    }
    LayersDisplay display(kWidth, kHeight, kBackground);
    ASSERT_EQ(Error("DrawPath", {1, 10, 8, 0xFF8000}), 0);
    EXPECT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"id", 9}})}), ERR_FINDPATH);
    EXPECT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"dashes", Value::List({4, "x"})}})}), ERR_NUMTABLEARG);
    // Dashes of the layer's own: the outline is drawn again dashed.
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"fillstyle", 0}, {"dashes", Value::List({3, 3})}})}), 0);
    EXPECT_TRUE(CompositeDiffers(display.display).empty());
}

TEST_F(PathLayers, StyleEffectsBecomeTheLayersOwn) {
    LayersDisplay display(kWidth, kHeight, kBackground);
    TurnOnEdgeAndShadow();
    ASSERT_EQ(Error("DrawPath", {1, 10, 8, static_cast<int32_t>(0x40FF0000u), Value::Fields({{"name", "p"}})}), 0);
    vlLayer *l = display.Layer(1);
    ExpectEdgeAndShadowOfLayer(l);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->transparency, 0x40);
    EXPECT_STREQ(l->name, "p");
    EXPECT_TRUE(CompositeDiffers(display.display).empty());
    EXPECT_EQ(gDrawStyle.formStyle & (FORM_EDGE | FORM_SHADOW), FORM_EDGE | FORM_SHADOW);
    // A failed draw makes no layer; a selected brush is drawn into.
    fakevector::Recorded().failDraw = true;
    EXPECT_EQ(Error("DrawPath", {1, 0, 0}), ERR_DRAWPATH);
    fakevector::Recorded().failDraw = false;
    EXPECT_EQ(display.Count(), 1);
    ASSERT_EQ(Error("CreateBrush", {1, 40, 40, 0}), 0);
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    EXPECT_EQ(Error("DrawPath", {1, 0, 0, 0xFFFFFF}), 0);
    ASSERT_EQ(Error("EndSelect", {}), 0);
    EXPECT_EQ(display.Count(), 1);
}

// A path layer selected for drawing becomes a brush layer of its picture at
// scale 1 (a turned one keeps its transform): filled through the selection
// it shows the path in the fill colour, and its brush goes with it.
TEST_F(PathLayers, SelectedPathLayersBecomeBrushLayers) {
    gDrawStyle.formStyle = FORM_ANTIALIAS;
    const int32_t fill = 0xFF2080;
    const std::vector<uint32_t> filled = DrawnWithoutLayers("DrawPath", {1, 10, 8, fill});
    for (const Value &tags : {Value::Fields({}), Value::Fields({{"rotate", 35}})}) {
        const bool turned = tags.fields.size() > 0;
        SCOPED_TRACE(turned ? "turned" : "plain");
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error("DrawPath", {1, 10, 8, 0x3366FF, tags}), 0);
        const std::vector<uint32_t> before = Pixels(display.display->composite);
        ASSERT_EQ(Error("SelectLayer", {1}), 0);
        ASSERT_EQ(Error("EndSelect", {}), 0);
        vlLayer *l = display.Layer(1);
        ASSERT_EQ(l->type, OBJ_BRUSH);
        EXPECT_EQ(l->transformed != l->current, turned);
        if (!turned) {
            EXPECT_EQ(Pixels(display.display->composite), before);
        }
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
        ASSERT_EQ(Error("SelectLayer", {1}), 0);
        gDrawStyle.formStyle = FORM_NORMAL;
        ASSERT_EQ(Error("Box", {0, 0, 1000, 1000, fill}), 0);
        gDrawStyle.formStyle = FORM_ANTIALIAS;
        ASSERT_EQ(Error("EndSelect", {}), 0);
        if (!turned) {
            EXPECT_EQ(Pixels(display.display->composite), filled);
        }
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
        vlBrush *brush = nullptr;
        ASSERT_EQ(FindBrush(Machine(), &l->shownId, &brush, FINDBRUSH_RELEASED), 0);
        EXPECT_EQ(brush->freed, 1);
        ASSERT_EQ(Error("RemoveLayer", {1}), 0);
        EXPECT_EQ(gBrushList, nullptr);
    }
}

// "type" turns a brush layer into a VECTORPATH layer in place: the path
// "id" with the current draw style, its top-left corner where the brush's
// was, as the path drawn as a layer directly and a full redraw show it;
// and the path layer back into a brush layer.
TEST_F(PathLayers, TypeKeyTurnsABrushLayerIntoAPathLayerAndBack) {
    gDrawStyle.formStyle = FORM_ANTIALIAS;
    // Path 2's extents start at (5, 7).
    const std::vector<Value> equals = {2, 15, 5, 0xFF8000};
    const std::vector<uint32_t> plain = DrawnWithoutLayers("DrawPath", equals);
    std::vector<uint32_t> direct;
    {
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error("DrawPath", equals), 0);
        direct = Pixels(display.display->composite);
    }
    int32_t x = 0, y = 0;
    std::vector<uint32_t> brushed;
    {
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error("CreateBrush", {1, 20, 12, 0xFFFFFF}), 0);
        ASSERT_EQ(Error("DisplayBrush", {1, 20, 12}), 0);
        const std::vector<uint32_t> before = Pixels(display.display->composite);
        EXPECT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"type", OBJ_VECTORPATH}})}), ERR_MISSINGPARAMTR);
        EXPECT_EQ(display.Layer(1)->type, OBJ_BRUSH);
        EXPECT_EQ(Pixels(display.display->composite), before);
        ASSERT_EQ(Error("SetLayerStyle",
                        {1, Value::Fields({{"type", OBJ_VECTORPATH}, {"id", 2}, {"color", 0xFF8000}})}),
                  0);
        ASSERT_EQ(display.Count(), 1);
        EXPECT_EQ(display.Layer(1)->type, OBJ_VECTORPATH);
        EXPECT_EQ(Pixels(display.display->composite), direct);
        EXPECT_EQ(Pixels(display.display->composite), plain);
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
        // And back: the brush where the path layer is, as drawn directly.
        x = display.Layer(1)->current->x;
        y = display.Layer(1)->current->y;
        ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"type", OBJ_BRUSH}, {"id", 1}})}), 0);
        ASSERT_EQ(display.Count(), 1);
        EXPECT_EQ(display.Layer(1)->type, OBJ_BRUSH);
        EXPECT_EQ(display.Layer(1)->current->payload, nullptr);
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
        brushed = Pixels(display.display->composite);
    }
    LayersDisplay display(kWidth, kHeight, kBackground);
    ASSERT_EQ(Error("DisplayBrush", {1, x, y}), 0);
    EXPECT_EQ(Pixels(display.display->composite), brushed);
    // The brush is the script's still.
    ASSERT_EQ(Error("FreeBrush", {1}), 0);
}

}  // namespace
