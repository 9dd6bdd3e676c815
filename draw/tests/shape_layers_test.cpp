// Shapes drawn while layers are on: each becomes a layer whose redraw is
// the shape as drawn without layers, the draw style's effects become the
// layer's own, and the layer commands work on shape layers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/layers/layer_record.h"
#include "display/tests/support/layer_harness.h"
#include "draw/tests/support/layer_pixels.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"
#include "imaging/gradient_record.h"
#include "imaging/positions.h"

using namespace drawlayertest;

namespace {

class ShapeLayers : public DrawLayersTest {};

struct ShapeCase {
    const char *name;
    int32_t fillStyle, formStyle;
    const char *command;
    std::vector<Value> args;
    int32_t layerType;
    bool turned = false;  // drawn by the layer engine through the transform
};

TEST_F(ShapeLayers, LayerRedrawEqualsTheShapeDrawnWithoutLayers) {
    const Value tri = Value::List({0, 0, 20, 3, 6, 17});
    const Value skew = Value::List({1, 0.4, 0, 1});
    const ShapeCase cases[] = {
        {"box", FILLCOLOR, FORM_NORMAL, "Box", {5, 6, 20, 12, 0xFF8000}, OBJ_BOX},
        {"rounded box", FILLCOLOR, FORM_NORMAL, "Box", {3, 4, 30, 20, 0x00FF00, Value::Fields({{"roundlevel", 30}})},
         OBJ_BOX},
        {"outline box", FILLNONE, FORM_NORMAL, "Box", {-4, 2, 30, 20, 0xFFFFFF}, OBJ_BOX},
        {"aa circle", FILLCOLOR, FORM_ANTIALIAS, "Circle", {20, 10, 12, 0x3366FF}, OBJ_CIRCLE},
        {"ellipse", FILLCOLOR, FORM_NORMAL, "Ellipse", {30, 20, 20, 9, 0xFFFF00}, OBJ_ELLIPSE},
        {"aa arc", FILLCOLOR, FORM_ANTIALIAS, "Arc", {30, 20, 15, 10, 30, 250, 0xFF00FF}, OBJ_ARC},
        {"outline arc", FILLNONE, FORM_NORMAL, "Arc", {30, 20, 15, 10, 30, 250, 0x00FFFF}, OBJ_ARC},
        {"polygon", FILLCOLOR, FORM_NORMAL, "Polygon", {40, 25, tri, 3, 0x80FF80}, OBJ_POLYGON},
        {"gradient", FILLGRADIENT, FORM_ANTIALIAS, "Circle", {30, 22, 18, 0}, OBJ_CIRCLE},
        {"centred", FILLCOLOR, FORM_NORMAL, "Box", {VL_POS_CENTER, VL_POS_CENTER, 21, 11, 0xC0C0C0}, OBJ_BOX},
        {"box rotated", FILLCOLOR, FORM_NORMAL, "Box", {10, 8, 24, 12, 0xFF8000, Value::Fields({{"rotate", 30}})},
         OBJ_BOX, true},
        {"rounded box about its centre", FILLCOLOR, FORM_ANTIALIAS, "Box",
         {12, 6, 30, 20, 0x00FF00,
          Value::Fields({{"roundlevel", 40}, {"rotate", 45}, {"anchorx", 0.5}, {"anchory", 0.5}})},
         OBJ_BOX, true},
        {"outline ellipse scaled", FILLNONE, FORM_NORMAL, "Ellipse",
         {30, 20, 12, 6, 0xFFFFFF, Value::Fields({{"scalex", 1.5}, {"scaley", 2}})}, OBJ_ELLIPSE, true},
        {"aa circle skewed", FILLCOLOR, FORM_ANTIALIAS, "Circle",
         {20, 10, 10, 0x3366FF, Value::Fields({{"transform", skew}})}, OBJ_CIRCLE, true},
        {"arc legacy rotation", FILLCOLOR, FORM_NORMAL, "Arc", {30, 20, 15, 10, 30, 250, 0xFF00FF, 1, 70}, OBJ_ARC,
         true},
        {"polygon rotated", FILLGRADIENT, FORM_NORMAL, "Polygon",
         {30, 15, tri, 3, 0, Value::Fields({{"rotate", 200}})}, OBJ_POLYGON, true},
        {"line", FILLCOLOR, FORM_NORMAL, "Line", {3, 40, 50, 5, 0xFFFF00}, OBJ_LINE, false},
        {"thick aa line", FILLCOLOR, FORM_ANTIALIAS, "Line", {60, 2, 8, 30, 0x80FF80, Value::Fields({{"thickness", 5}})},
         OBJ_LINE, false},
        {"transparent line", FILLCOLOR, FORM_NORMAL, "Line",
         {0, 0, 63, 47, static_cast<int32_t>(0x60FF0000u), Value::Fields({{"thickness", 3}})}, OBJ_LINE, false},
        {"line rotated", FILLCOLOR, FORM_NORMAL, "Line",
         {10, 24, 50, 24, 0x00FFFF, Value::Fields({{"rotate", 60}, {"thickness", 2}})}, OBJ_LINE, true},
    };
    for (const ShapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        gDrawStyle.fillStyle = c.fillStyle;
        gDrawStyle.formStyle = c.formStyle;
        const std::vector<uint32_t> plain = DrawnWithoutLayers(c.command, c.args);
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error(c.command, c.args), 0);
        ASSERT_EQ(display.Count(), 1);
        EXPECT_EQ(display.Layer(1)->type, c.layerType);
        EXPECT_EQ(display.Layer(1)->border.on, 0);
        EXPECT_EQ(display.Layer(1)->transparency, 0);
        // A turned shape has no picture of its own: the layer engine draws
        // it through the transform into the transformed content.
        EXPECT_EQ(display.Layer(1)->current->picture.bitmap == nullptr, c.turned);
        EXPECT_EQ(display.Layer(1)->transformed != display.Layer(1)->current, c.turned);
        // What the window shows is the composite, which is the full redraw.
        EXPECT_EQ(Pixels(display.display->composite), plain);
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
    }
}


TEST_F(ShapeLayers, ShapeLayersAreDrawnAgainWhenMovedOrTurned) {
    gDrawStyle.formStyle = FORM_ANTIALIAS;
    const Value turned = Value::Fields({{"rotate", 25}});
    struct Case {
        const char *name;
        const char *command;
        std::vector<Value> drawn;   // with layers on, then the style below
        Value style;
        std::vector<Value> equals;  // the same as drawn without layers
    };
    const Case cases[] = {
        {"turned box moved", "Box", {4, 4, 20, 10, 0xFF0000, turned}, Value::Fields({{"x", 30}, {"y", 20}}),
         {30, 20, 20, 10, 0xFF0000, turned}},
        {"box turned", "Box", {10, 10, 20, 10, 0xFF0000}, Value::Fields({{"rotate", 25}}),
         {10, 10, 20, 10, 0xFF0000, turned}},
        {"turned ellipse turned back", "Ellipse", {30, 20, 14, 8, 0x00FF00, turned}, Value::Fields({{"rotate", 0}}),
         {30, 20, 14, 8, 0x00FF00}},
        {"turned line moved", "Line", {5, 5, 40, 10, 0xFFFFFF, turned}, Value::Fields({{"x", 12}, {"y", 30}}),
         {12, 30, 47, 35, 0xFFFFFF, turned}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> plain = DrawnWithoutLayers(c.command, c.equals);
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error(c.command, c.drawn), 0);
        ASSERT_EQ(Error("SetLayerStyle", {1, c.style}), 0);
        ASSERT_EQ(display.Count(), 1);
        EXPECT_EQ(Pixels(display.display->composite), plain);
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
    }
}

TEST_F(ShapeLayers, ShapeStyleKeysDrawTheLayerAgain) {
    const Value turned = Value::Fields({{"rotate", 30}});
    struct Case {
        const char *name;
        const char *command;
        std::vector<Value> drawn;
        Value style;
        std::vector<Value> equals;  // drawn without layers
        int32_t fill = FILLCOLOR;     // the draw style's when drawn
        int32_t endColour = -1;       // the gradient's end colour without layers
    };
    const Case cases[] = {
        {"gradient colour", "Box", {4, 4, 30, 20, 0}, Value::Fields({{"gradientendcolor", 0xFFFF00}}),
         {4, 4, 30, 20, 0}, FILLGRADIENT, 0xFFFF00},
        {"line end points", "Line", {3, 40, 50, 5, 0xFFFF00}, Value::Fields({{"x1", 10}, {"y2", 30}}),
         {10, 40, 50, 30, 0xFFFF00}},
        {"box size", "Box", {4, 4, 20, 10, 0xFF0000}, Value::Fields({{"sizex", 30}, {"sizey", 8}}),
         {4, 4, 30, 8, 0xFF0000}},
        {"box colour and corners", "Box", {4, 4, 30, 20, 0xFF0000},
         Value::Fields({{"color", 0x00FF00}, {"roundlevel", 40}}),
         {4, 4, 30, 20, 0x00FF00, Value::Fields({{"roundlevel", 40}})}},
        {"box outline", "Box", {4, 4, 30, 20, 0xFF0000}, Value::Fields({{"fillstyle", 0}}), {4, 4, 30, 20, 0xFF0000}},
        {"circle radius", "Circle", {10, 5, 6, 0x3366FF}, Value::Fields({{"radius", 14}}), {10, 5, 14, 0x3366FF}},
        {"turned ellipse", "Ellipse", {30, 20, 10, 10, 0xFFFF00, turned},
         Value::Fields({{"radiusa", 20}, {"radiusb", 6}, {"color", 0xFFFFFF}}),
         {30, 20, 20, 6, 0xFFFFFF, turned}},
        {"arc angles", "Arc", {30, 20, 15, 10, 30, 250, 0xFF00FF},
         Value::Fields({{"startangle", 0}, {"endangle", 180}}), {30, 20, 15, 10, 0, 180, 0xFF00FF}},
        {"polygon vertices", "Polygon", {10, 8, Value::List({0, 0, 20, 3, 6, 17}), 3, 0x80FF80},
         Value::Fields({{"vertices", Value::List({0, 0, 40, 10, 0, 30})}}),
         {10, 8, Value::List({0, 0, 40, 10, 0, 30}), 3, 0x80FF80}},
        {"line thickness", "Line", {3, 40, 50, 5, 0xFFFF00}, Value::Fields({{"thickness", 5}}),
         {3, 40, 50, 5, 0xFFFF00, Value::Fields({{"thickness", 5}})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InitDrawStyle(&gDrawStyle);
        gDrawStyle.fillStyle = c.fill;
        std::vector<uint32_t> plain;
        {
            // What the style keys ask for the draw style gives without layers.
            if (std::string(c.name) == "box outline") gDrawStyle.fillStyle = FILLNONE;
            const vlGradient gradient = gDrawStyle.gradient;
            if (c.endColour >= 0) gDrawStyle.gradient.endColour = c.endColour;
            plain = DrawnWithoutLayers(c.command, c.equals);
            gDrawStyle.fillStyle = c.fill;
            gDrawStyle.gradient = gradient;
        }
        LayersDisplay display(kWidth, kHeight, kBackground);
        std::vector<Value> args = c.drawn;
        ASSERT_EQ(Error(c.command, args), 0);
        ASSERT_EQ(Error("SetLayerName", {1, "shape"}), 0);
        ASSERT_EQ(Error("SetLayerStyle", {"shape", c.style}), 0);
        ASSERT_EQ(display.Count(), 1);
        EXPECT_STREQ(display.Layer(1)->name, "shape");
        EXPECT_EQ(Pixels(display.display->composite), plain);
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
    }
    // Refused keys leave the layer as it was.
    LayersDisplay display(kWidth, kHeight, kBackground);
    ASSERT_EQ(Error("Circle", {10, 5, 6, 0x3366FF}), 0);
    ASSERT_EQ(Error("Line", {1, 1, 20, 20, 0xFFFFFF}), 0);
    const std::vector<uint32_t> before = Pixels(display.display->composite);
    EXPECT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"radius", 0}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"fillstyle", 7}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"gradientstyle", 9}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Pixels(display.display->composite), before);
    EXPECT_EQ(display.Layer(1)->current->width, 13);
}

TEST_F(ShapeLayers, LayerScaledDisplaysDrawShapesAgainAtTheirScale) {
    // Layers scaled twice: a shape is drawn again at twice its size, not
    // its picture enlarged.
    OffscreenDisplay display(kWidth, kHeight, {{"layers", 1}, {"color", kBackground}, {"scalemode", 2},
                                               {"scalewidth", 2 * kWidth}, {"scaleheight", 2 * kHeight}});
    ASSERT_EQ(display.display->scaleX, 2.0);
    // The window's first picture.
    RefreshDisplayRect(Machine(), 0, 0, 2 * kWidth, 2 * kHeight);
    gDrawStyle.formStyle = FORM_ANTIALIAS;
    ASSERT_EQ(Error("Circle", {10, 10, 8, 0xFF0000}), 0);
    ASSERT_EQ(Error("Box", {30, 5, 20, 10, 0x00FF00, Value::Fields({{"rotate", 40}, {"border", 1}})}), 0);
    ASSERT_EQ(Error("Line", {2, 40, 60, 44, 0xFFFFFF}), 0);
    for (int32_t n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        vlLayer *l = GetLayerByIndex(display.display->bgpic, n);
        ASSERT_NE(l, nullptr);
        ASSERT_NE(l->display, l->transformed);
        EXPECT_GE(l->display->drawnWidth, 2 * l->transformed->drawnWidth - 6);
        EXPECT_LE(l->display->drawnWidth, 2 * l->transformed->drawnWidth + 6);
    }
    // Drawn again about the anchor point at twice its place.
    vlLayer *circle = GetLayerByIndex(display.display->bgpic, 1);
    EXPECT_EQ(circle->display->x, 2 * circle->transformed->x);
    EXPECT_TRUE(CompositeDiffers(display.display).empty());
}

TEST_F(ShapeLayers, LayerBordersAreTheShapesOwnEdge) {
    // Drawn with layers the edge (or a wide outline) becomes the layer's
    // border, which is the shape's own edge outline: the composite is the
    // shape drawn with its edge without layers.
    struct Case {
        const char *name;
        int32_t fillStyle, formStyle, lineWidth;
        const char *command;
        std::vector<Value> args;
        bool sameAsEdge;
    };
    const Case cases[] = {
        {"circle", FILLCOLOR, FORM_EDGE, 1, "Circle", {20, 10, 9, 0xFF0000}, true},
        {"turned box", FILLCOLOR, FORM_EDGE, 1, "Box", {14, 8, 24, 14, 0x00FF00, Value::Fields({{"rotate", 20}})},
         true},
        {"polygon", FILLCOLOR, FORM_EDGE, 1, "Polygon", {10, 8, Value::List({0, 0, 30, 5, 8, 25}), 3, 0xFFFF00},
         true},
        {"wide outline", FILLNONE, FORM_NORMAL, 6, "Box", {8, 8, 30, 20, 0xFFFFFF}, true},
        // The border of a turned outline is as wide as the turned border on
        // both sides; without layers the width is scaled by |m0|.
        {"wide outline turned", FILLNONE, FORM_NORMAL, 4, "Ellipse",
         {30, 20, 16, 9, 0x00FFFF, Value::Fields({{"rotate", 30}})}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InitDrawStyle(&gDrawStyle);
        gDrawStyle.fillStyle = c.fillStyle;
        gDrawStyle.lineWidth = c.lineWidth;
        ASSERT_EQ(Error("SetFormStyle", {FORM_EDGE, 0x3080FF, 3}), 0);
        ASSERT_EQ(Error("SetFormStyle", {c.formStyle}), 0);
        const std::vector<uint32_t> plain = DrawnWithoutLayers(c.command, c.args);
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error(c.command, c.args), 0);
        ASSERT_EQ(display.Count(), 1);
        EXPECT_EQ(display.Layer(1)->border.on, 1);
        if (c.sameAsEdge) {
            EXPECT_EQ(Pixels(display.display->composite), plain);
        }
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
    }
}

// The border of a scaled outline is drawn at its transformed width once:
// an outline that fits after scaling keeps its border when the scale
// applied twice would pass the widest outline drawn.
TEST_F(ShapeLayers, ScaledOutlineBordersAreScaledOnce) {
    gDrawStyle.fillStyle = FILLNONE;
    gDrawStyle.lineWidth = 80;
    LayersDisplay display(kWidth, kHeight, kBackground);
    ASSERT_EQ(Error("Box", {24, 18, 8, 6, 0xFFFFFF, Value::Fields({{"scalex", 2}, {"scaley", 2}})}), 0);
    ASSERT_EQ(display.Count(), 1);
    EXPECT_EQ(display.Layer(1)->border.on, 1);
    // 80 pixels wide at twice the size: the border reaches the corners.
    EXPECT_EQ(display.At(2, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(display.At(kWidth - 3, kHeight - 3) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_TRUE(CompositeDiffers(display.display).empty());
}

TEST_F(ShapeLayers, StyleEffectsBecomeTheLayersOwn) {
    LayersDisplay display(kWidth, kHeight, kBackground);
    // EDGE and SHADOW of a filled shape: the layer's border and shadow.
    TurnOnEdgeAndShadow();
    ASSERT_EQ(Error("Circle", {20, 20, 8, 0xFF0000}), 0);
    vlLayer *l = display.Layer(1);
    ExpectEdgeAndShadowOfLayer(l);
    ASSERT_NE(l, nullptr);
    // The layer's picture is the plain circle: 17 x 17, no edge margin.
    EXPECT_EQ(l->current->drawnWidth, 17);
    EXPECT_EQ(l->current->drawnHeight, 17);
    EXPECT_EQ(display.At(28, 28) & 0xFFFFFF, 0xFF0000u);
    // The border above the circle (soft-edged) adds blue to the background.
    EXPECT_GT(display.At(28, 20 - 1) & 0xFF, uint32_t(kBackground & 0xFF));
    EXPECT_TRUE(CompositeDiffers(display.display).empty());
    // The draw style keeps its effects for later shapes.
    EXPECT_EQ(gDrawStyle.formStyle & (FORM_EDGE | FORM_SHADOW), FORM_EDGE | FORM_SHADOW);

    // An outline of width 6: a one-pixel outline with a border of size 3.
    InitDrawStyle(&gDrawStyle);
    gDrawStyle.lineWidth = 6;
    ASSERT_EQ(Error("Box", {30, 10, 20, 20, 0xFFFF00}), 0);
    l = display.Layer(2);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->border.on, 1);
    EXPECT_EQ(l->border.colour, 0xFFFF00);
    EXPECT_EQ(l->border.size, 3);
    EXPECT_EQ(l->shadow.on, 0);
    EXPECT_EQ(l->current->drawnWidth, 20);
    EXPECT_EQ(gDrawStyle.lineWidth, 6);

    // A transparent colour: the layer's transparency, an opaque picture.
    gDrawStyle.lineWidth = 1;
    gDrawStyle.fillStyle = FILLCOLOR;
    ASSERT_EQ(Error("Box", {2, 36, 10, 8, static_cast<int32_t>(0x80FF0000u)}), 0);
    l = display.Layer(3);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->transparency, 0x80);
    EXPECT_EQ(l->border.on, 0);
    EXPECT_EQ(ReadBitMapPixel(l->current->picture.bitmap, 4, 4, 0) & 0xFFFFFF, 0xFF0000u);
    const uint32_t mixed = display.At(6, 40);
    EXPECT_NE(mixed & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(mixed & 0xFFFFFF, static_cast<uint32_t>(kBackground));
    EXPECT_TRUE(CompositeDiffers(display.display).empty());
}

TEST_F(ShapeLayers, LayerCommandsWorkOnShapeLayers) {
    LayersDisplay display(kWidth, kHeight, kBackground);
    ASSERT_EQ(Error("Box", {4, 4, 10, 10, 0xFF0000, Value::Fields({{"name", "box"}})}), 0);
    ASSERT_EQ(Error("Circle", {30, 20, 6, 0x00FF00, Value::Fields({{"hidden", 1}})}), 0);
    ASSERT_EQ(display.Count(), 2);
    EXPECT_EQ(display.Layer(2)->hidden, 1);
    EXPECT_EQ(display.At(36, 26) & 0xFFFFFF, static_cast<uint32_t>(kBackground));
    // Moved, bordered, shown: the composite follows each step.
    ASSERT_EQ(Error("SetLayerStyle", {"box", Value::Fields({{"x", 20}, {"border", 1}, {"bordersize", 2},
                                                            {"bordercolor", 0xFFFFFF}})}),
              0);
    EXPECT_EQ(display.At(5, 5) & 0xFFFFFF, static_cast<uint32_t>(kBackground));
    EXPECT_EQ(display.At(25, 8) & 0xFFFFFF, 0xFF0000u);
    // The white border left of the box lightens every channel.
    for (int32_t shift : {0, 8, 16})
        EXPECT_GT((display.At(19, 8) >> shift) & 0xFF, uint32_t(kBackground >> shift) & 0xFF) << shift;
    ASSERT_EQ(Error("ShowLayer", {2}), 0);
    EXPECT_EQ(display.At(36, 26) & 0xFFFFFF, 0x00FF00u);
    EXPECT_TRUE(CompositeDiffers(display.display).empty());
    // A shape inserted behind the others.
    ASSERT_EQ(Error("Box", {0, 0, 64, 48, 0x000080, Value::Fields({{"insertpos", 1}})}), 0);
    ASSERT_EQ(display.Count(), 3);
    EXPECT_EQ(display.Layer(1)->type, OBJ_BOX);
    EXPECT_EQ(display.At(60, 44) & 0xFFFFFF, 0x000080u);
    EXPECT_EQ(display.At(36, 26) & 0xFFFFFF, 0x00FF00u);
    EXPECT_TRUE(CompositeDiffers(display.display).empty());
    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    EXPECT_EQ(display.At(60, 44) & 0xFFFFFF, static_cast<uint32_t>(kBackground));
}

TEST_F(ShapeLayers, RoadsNotTakenRefuseAndLeaveNoLayer) {
    LayersDisplay display(kWidth, kHeight, kBackground);
    struct Case {
        const char *command;
        std::vector<Value> args;
        int32_t error;
    };
    const Case cases[] = {
        {"Box", {0, 0, 0, 10, 0xFFFFFF}, ERR_WRONGUSAGE},
        {"Circle", {5, 5, 0, 0xFFFFFF}, ERR_WRONGUSAGE},
        {"Box", {0, 0, 5, 5, 0xFFFFFF, Value::Fields({{"bordersize", 0}, {"border", 1}})}, ERR_WRONGUSAGE},
    };
    for (const Case &c : cases) EXPECT_EQ(Error(c.command, c.args), c.error) << c.command;
    EXPECT_EQ(display.Count(), 0);
    // An outline wider than OpenCV draws draws nothing, as without layers.
    gDrawStyle.fillStyle = FILLNONE;
    gDrawStyle.lineWidth = 300;
    EXPECT_EQ(Error("Box", {0, 0, 30, 30, 0xFFFFFF}), 0);
    EXPECT_EQ(display.Count(), 0);
    // A selected brush is drawn into, not layered.
    gDrawStyle.fillStyle = FILLCOLOR;
    ASSERT_EQ(Error("CreateBrush", {1, 10, 10, 0}), 0);
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    EXPECT_EQ(Error("Box", {0, 0, 5, 5, 0xFFFFFF}), 0);
    ASSERT_EQ(Error("EndSelect", {}), 0);
    EXPECT_EQ(display.Count(), 0);
}

// "type" turns a picture or shape layer into a shape layer in place: the
// composite is the shape drawn where the layer was, as a shape layer drawn
// directly and a full redraw show it; a shape keeps its record.
TEST_F(ShapeLayers, TypeKeyTurnsALayerIntoAShapeLayer) {
    const Value tri = Value::List({0, 0, 20, 3, 6, 17});
    struct Case {
        const char *name;
        const char *command;
        std::vector<Value> drawn;  // with layers on (a brush layer when "DisplayBrush")
        Value style;
        int32_t type;
        const char *equalsCommand;
        std::vector<Value> equals;  // the same shape drawn directly
    };
    const Case cases[] = {
        {"brush to circle", "DisplayBrush", {1, 10, 6},
         Value::Fields({{"type", OBJ_CIRCLE}, {"radius", 8}, {"color", 0x3366FF}}), OBJ_CIRCLE, "Circle",
         {10, 6, 8, 0x3366FF}},
        {"brush to polygon", "DisplayBrush", {1, 12, 9},
         Value::Fields({{"type", OBJ_POLYGON}, {"vertices", tri}, {"color", 0x80FF80}}), OBJ_POLYGON, "Polygon",
         {12, 9, tri, 3, 0x80FF80}},
        {"circle to ellipse keeps the radius", "Circle", {20, 10, 9, 0xFF8000},
         Value::Fields({{"type", OBJ_ELLIPSE}}), OBJ_ELLIPSE, "Ellipse", {20, 10, 9, 9, 0xFF8000}},
        {"circle to flatter ellipse", "Circle", {20, 10, 9, 0xFF8000},
         Value::Fields({{"type", OBJ_ELLIPSE}, {"radiusb", 4}}), OBJ_ELLIPSE, "Ellipse", {20, 10, 9, 4, 0xFF8000}},
        {"circle to arc", "Circle", {30, 20, 9, 0x00FFFF},
         Value::Fields({{"type", OBJ_ARC}, {"startangle", 30}, {"endangle", 250}}), OBJ_ARC, "Arc",
         {30, 20, 9, 9, 30, 250, 0x00FFFF}},
        {"ellipse to circle", "Ellipse", {30, 20, 7, 12, 0xFFFF00}, Value::Fields({{"type", OBJ_CIRCLE}}),
         OBJ_CIRCLE, "Circle", {30, 20, 7, 0xFFFF00}},
        {"box to circle with a move", "Box", {4, 4, 20, 10, 0xFF0000},
         Value::Fields({{"type", OBJ_CIRCLE}, {"radius", 6}, {"x", 30}, {"y", 20}}), OBJ_CIRCLE, "Circle",
         {30, 20, 6, 0xFF0000}},
        {"circle to line keeps the colour", "Circle", {20, 10, 9, 0xFF8000},
         Value::Fields({{"type", OBJ_LINE}, {"x1", 2}, {"y1", 3}, {"x2", 40}, {"y2", 25}}), OBJ_LINE, "Line",
         {2, 3, 40, 25, 0xFF8000}},
        {"brush to thick line upwards", "DisplayBrush", {1, 10, 6},
         Value::Fields({{"type", OBJ_LINE}, {"x1", 5}, {"y1", 28}, {"x2", 33}, {"y2", 4}, {"color", 0x00FF00},
                        {"thickness", 3}}),
         OBJ_LINE, "Line", {5, 28, 33, 4, 0x00FF00, Value::Fields({{"thickness", 3}})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> plain = DrawnWithoutLayers(c.equalsCommand, c.equals);
        std::vector<uint32_t> direct;
        {
            LayersDisplay display(kWidth, kHeight, kBackground);
            ASSERT_EQ(Error(c.equalsCommand, c.equals), 0);
            direct = Pixels(display.display->composite);
        }
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error("CreateBrush", {1, 20, 12, 0xFFFFFF}), 0);
        ASSERT_EQ(Error(c.command, c.drawn), 0);
        ASSERT_EQ(Error("SetLayerName", {1, "shape"}), 0);
        ASSERT_EQ(Error("SetLayerStyle", {"shape", c.style}), 0);
        ASSERT_EQ(display.Count(), 1);
        EXPECT_EQ(display.Layer(1)->type, c.type);
        EXPECT_STREQ(display.Layer(1)->name, "shape");
        EXPECT_EQ(Pixels(display.display->composite), direct);
        EXPECT_EQ(Pixels(display.display->composite), plain);
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
        ASSERT_EQ(Error("FreeBrush", {1}), 0);
    }
    // A type without the keys it needs leaves the layer as it was.
    const struct {
        const char *name;
        Value style;
    } refused[] = {
        {"circle without radius", Value::Fields({{"type", OBJ_CIRCLE}})},
        {"ellipse without radiusb", Value::Fields({{"type", OBJ_ELLIPSE}, {"radiusa", 5}})},
        {"arc without angles", Value::Fields({{"type", OBJ_ARC}, {"radiusa", 5}, {"radiusb", 4}})},
        {"polygon without vertices", Value::Fields({{"type", OBJ_POLYGON}})},
        {"line without y2", Value::Fields({{"type", OBJ_LINE}, {"x1", 1}, {"y1", 2}, {"x2", 30}})},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error("CreateBrush", {1, 20, 12, 0xFFFFFF}), 0);
        ASSERT_EQ(Error("DisplayBrush", {1, 10, 6}), 0);
        const std::vector<uint32_t> before = Pixels(display.display->composite);
        EXPECT_EQ(Error("SetLayerStyle", {1, r.style}), ERR_MISSINGPARAMTR);
        EXPECT_EQ(display.Layer(1)->type, OBJ_BRUSH);
        EXPECT_EQ(Pixels(display.display->composite), before);
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
        ASSERT_EQ(Error("FreeBrush", {1}), 0);
    }
    // A box becomes a circle only with a radius.
    LayersDisplay display(kWidth, kHeight, kBackground);
    ASSERT_EQ(Error("Box", {4, 4, 20, 10, 0xFF0000}), 0);
    const std::vector<uint32_t> before = Pixels(display.display->composite);
    EXPECT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"type", OBJ_CIRCLE}})}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(display.Layer(1)->type, OBJ_BOX);
    EXPECT_EQ(Pixels(display.display->composite), before);
}


// "type" with an "id" turns a shape or line layer into a brush,
// brush-part or picture-part layer in its place: the composite equals the
// object drawn directly as a layer at the shape layer's position, and a
// full redraw; the layer keeps its name and its own transparency.
TEST_F(ShapeLayers, TypeKeyTurnsAShapeLayerIntoAPictureLayer) {
    constexpr int32_t kX = -70001, kY = -70002;
    auto makePictures = [] {
        ASSERT_EQ(Error("CreateGradientBrush", {1, 24, 16, GRADIENT_LINEAR, 0xFF0000, 0x00FF00, 30}), 0);
        ASSERT_EQ(Error("CreateGradientBGPic", {7, GRADIENT_LINEAR, 0x0000FF, 0xFFFF00, 40, 30, 90}), 0);
    };
    struct Case {
        const char *name;
        const char *command;  // draws the shape layer
        std::vector<Value> args;
        Value style;
        int32_t type;
        const char *equalsCommand;  // the same object drawn directly at the layer's x, y
        std::vector<Value> equals;  // its arguments, the layer's x, y going at kX, kY
        int32_t transparency;       // set on the shape layer first
    };
    const Case cases[] = {
        {"circle to brush", "Circle", {20, 14, 9, 0xFF8000}, Value::Fields({{"type", OBJ_BRUSH}, {"id", 1}}),
         OBJ_BRUSH, "DisplayBrush", {1, kX, kY}, 0},
        {"box to brush part", "Box", {4, 6, 20, 10, 0xFFFFFF},
         Value::Fields({{"type", OBJ_BRUSHPART}, {"id", 1}, {"partx", 3}, {"party", 2}, {"partwidth", 12},
                        {"partheight", 9}}),
         OBJ_BRUSHPART, "DisplayBrushPart", {1, 3, 2, kX, kY, 12, 9}, 0},
        {"brush partx turns a line into a part", "Line", {2, 3, 40, 25, 0x00FFFF},
         Value::Fields({{"type", OBJ_BRUSH}, {"id", 1}, {"partx", 5}}), OBJ_BRUSHPART, "DisplayBrushPart",
         {1, 5, 0, kX, kY, 19, 16}, 0},
        {"polygon to picture part", "Polygon", {12, 9, Value::List({0, 0, 20, 3, 6, 17}), 3, 0x80FF80},
         Value::Fields({{"type", OBJ_BGPICPART}, {"id", 7}, {"partx", 4}, {"party", 5}, {"partwidth", 20},
                        {"partheight", 12}}),
         OBJ_BGPICPART, "DisplayBGPicPart", {7, 4, 5, 20, 12, kX, kY}, 0},
        {"circle to brush keeps the transparency", "Circle", {16, 12, 10, 0xFF00FF},
         Value::Fields({{"type", OBJ_BRUSH}, {"id", 1}}), OBJ_BRUSH, "DisplayBrush", {1, kX, kY}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makePictures();
        int32_t x = 0, y = 0;
        std::vector<uint32_t> shown;
        {
            LayersDisplay display(kWidth, kHeight, kBackground);
            ASSERT_EQ(Error(c.command, c.args), 0);
            ASSERT_EQ(display.Count(), 1);
            ASSERT_EQ(Error("SetLayerName", {1, "shape"}), 0);
            if (c.transparency) {
                ASSERT_EQ(Error("SetLayerTransparency", {1, c.transparency}), 0);
            }
            x = display.Layer(1)->current->x;
            y = display.Layer(1)->current->y;
            ASSERT_EQ(Error("SetLayerStyle", {"shape", c.style}), 0);
            ASSERT_EQ(display.Count(), 1);
            EXPECT_EQ(display.Layer(1)->type, c.type);
            EXPECT_STREQ(display.Layer(1)->name, "shape");
            EXPECT_EQ(display.Layer(1)->current->payload, nullptr);
            EXPECT_TRUE(CompositeDiffers(display.display).empty());
            shown = Pixels(display.display->composite);
        }
        LayersDisplay display(kWidth, kHeight, kBackground);
        std::vector<Value> args = c.equals;
        for (Value &v : args)
            if (v.type == VM_TNUMBER && (v.number == kX || v.number == kY)) v = v.number == kX ? x : y;
        if (c.transparency) args.push_back(Value::Fields({{"transparency", c.transparency}}));
        ASSERT_EQ(Error(c.equalsCommand, args), 0);
        EXPECT_EQ(shown, Pixels(display.display->composite));
        ASSERT_EQ(Error("FreeBrush", {1}), 0);
        ASSERT_EQ(Error("FreeBGPic", {7}), 0);
    }
    // Without "id" the shape layer stays as it was.
    LayersDisplay display(kWidth, kHeight, kBackground);
    ASSERT_EQ(Error("Circle", {20, 14, 9, 0xFF8000}), 0);
    const std::vector<uint32_t> before = Pixels(display.display->composite);
    EXPECT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"type", OBJ_BRUSH}})}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(display.Layer(1)->type, OBJ_CIRCLE);
    EXPECT_EQ(Pixels(display.display->composite), before);
    // A brush that does not exist: the error, and the shape layer kept.
    EXPECT_NE(Error("SetLayerStyle", {1, Value::Fields({{"type", OBJ_BRUSH}, {"id", 9}})}), 0);
    EXPECT_EQ(display.Layer(1)->type, OBJ_CIRCLE);
    EXPECT_EQ(Pixels(display.display->composite), before);
    EXPECT_TRUE(CompositeDiffers(display.display).empty());
}

}  // namespace
