// Shape and line layers selected for drawing: each becomes a brush layer
// holding the shape's picture at scale 1, which the layers own, and what is
// drawn into it shows in the layer's place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/brush/brush_record.h"
#include "display/layers/layer_record.h"
#include "display/tests/support/layer_harness.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"
#include "draw/tests/support/layer_pixels.h"

using namespace drawlayertest;

namespace {

class SelectedShapeLayers : public DrawLayersTest {};

// The brushes the layers own (freed by the script or made for a layer).
int32_t ReleasedBrushes() {
    int32_t n = 0;
    for (vlBrush *b = gBrushList; b; b = NextBrush(b)) n += b->freed ? 1 : 0;
    return n;
}

// The brush a brush layer shows.
vlBrush *ShownBrush(const vlLayer *l) {
    vlBrush *b = nullptr;
    EXPECT_EQ(FindBrush(Machine(), &l->shownId, &b, FINDBRUSH_RELEASED), 0);
    return b;
}

// Selects the layer, fills all of it with the colour (as far as its mask or
// alpha channel shows it) and ends the selection.
void FillSelectedLayer(int32_t layer, int32_t colour) {
    ASSERT_EQ(Error("SelectLayer", {layer}), 0);
    const vlDrawStyle style = gDrawStyle;
    gDrawStyle.formStyle = FORM_NORMAL;
    gDrawStyle.fillStyle = FILLCOLOR;
    ASSERT_EQ(Error("Box", {0, 0, 1000, 1000, colour}), 0);
    gDrawStyle = style;
    ASSERT_EQ(Error("EndSelect", {}), 0);
}

constexpr int32_t kFill = 0xFF2080;

struct Case {
    const char *name;
    int32_t fillStyle, formStyle;
    const char *command;
    std::vector<Value> args;    // the last one is the colour, unless tags follow
    int32_t colourIndex;
    int32_t layerType;
};

// An untransformed shape layer filled through SelectLayer shows the shape
// drawn without layers in the fill colour: the picture kept its place and
// its coverage.
TEST_F(SelectedShapeLayers, FilledLayersShowTheShapeInTheFillColour) {
    const Value tri = Value::List({0, 0, 20, 3, 6, 17});
    const Case cases[] = {
        {"box", FILLCOLOR, FORM_NORMAL, "Box", {5, 6, 20, 12, 0xFF8000}, 4, OBJ_BOX},
        {"outline box", FILLNONE, FORM_NORMAL, "Box", {-4, 2, 30, 20, 0xFFFFFF}, 4, OBJ_BOX},
        {"circle", FILLCOLOR, FORM_NORMAL, "Circle", {20, 10, 12, 0x3366FF}, 3, OBJ_CIRCLE},
        {"aa circle", FILLCOLOR, FORM_ANTIALIAS, "Circle", {20, 10, 12, 0x3366FF}, 3, OBJ_CIRCLE},
        {"ellipse", FILLCOLOR, FORM_NORMAL, "Ellipse", {30, 20, 20, 9, 0xFFFF00}, 4, OBJ_ELLIPSE},
        {"aa arc", FILLCOLOR, FORM_ANTIALIAS, "Arc", {30, 20, 15, 10, 30, 250, 0xFF00FF}, 6, OBJ_ARC},
        {"polygon", FILLCOLOR, FORM_NORMAL, "Polygon", {40, 25, tri, 3, 0x80FF80}, 4, OBJ_POLYGON},
        {"line", FILLCOLOR, FORM_NORMAL, "Line", {3, 40, 50, 5, 0xFFFF00}, 4, OBJ_LINE},
        {"thick aa line", FILLCOLOR, FORM_ANTIALIAS, "Line",
         {60, 2, 8, 30, 0x80FF80, Value::Fields({{"thickness", 5}})}, 4, OBJ_LINE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gDrawStyle.fillStyle = c.fillStyle;
        gDrawStyle.formStyle = c.formStyle;
        std::vector<Value> inFill = c.args;
        inFill[c.colourIndex] = kFill;
        const std::vector<uint32_t> expected = DrawnWithoutLayers(c.command, inFill);
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error(c.command, c.args), 0);
        ASSERT_EQ(display.Layer(1)->type, c.layerType);
        const std::vector<uint32_t> before = Pixels(display.display->composite);
        // Selected and let go, it looks as the shape did.
        ASSERT_EQ(Error("SelectLayer", {1}), 0);
        ASSERT_EQ(Error("EndSelect", {}), 0);
        vlLayer *l = display.Layer(1);
        ASSERT_EQ(l->type, OBJ_BRUSH);
        EXPECT_EQ(l->current->payload, nullptr);
        EXPECT_EQ(l->current->picture.bitmap, nullptr);  // the brush's picture is shown
        EXPECT_TRUE(l->current == l->transformed && l->transformed == l->display);
        vlBrush *b = ShownBrush(l);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->freed, 1);
        EXPECT_EQ(b->header.id, 0);
        EXPECT_EQ(b->width, l->current->drawnWidth);
        EXPECT_EQ(Pixels(display.display->composite), before);
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
        FillSelectedLayer(1, kFill);
        EXPECT_EQ(Pixels(display.display->composite), expected);
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
        // Selected again it draws into the same brush.
        const vlObjectRef shown = l->shownId;
        ASSERT_EQ(Error("SelectLayer", {1}), 0);
        ASSERT_EQ(Error("EndSelect", {}), 0);
        EXPECT_EQ(l->shownId.handle, shown.handle);
        EXPECT_EQ(ReleasedBrushes(), 1);
        ASSERT_EQ(Error("RemoveLayer", {1}), 0);
        EXPECT_EQ(ReleasedBrushes(), 0);
    }
}

// A turned, scaled or skewed shape layer becomes a brush layer of the
// shape's untransformed picture with the layer's transform: it looks as
// the same picture shown as a brush with those tags.
TEST_F(SelectedShapeLayers, TurnedLayersShowTheirPictureThroughTheTransform) {
    const Value skew = Value::List({1, 0.4, 0, 1});
    struct Turned {
        const char *name;
        int32_t formStyle;
        const char *command;
        std::vector<Value> args;
        Value tags;
    };
    const Value rotate = Value::Fields({{"rotate", 30}});
    const Value middle = Value::Fields({{"rotate", 45}, {"anchorx", 0.5}, {"anchory", 0.5}});
    const Value scaled = Value::Fields({{"scalex", 1.5}, {"scaley", 2}});
    const Value skewed = Value::Fields({{"transform", skew}});
    const Value line = Value::Fields({{"rotate", 60}, {"thickness", 2}});
    const Turned cases[] = {
        {"box rotated", FORM_NORMAL, "Box", {10, 8, 24, 12, 0xFF8000, rotate}, rotate},
        {"aa box about its middle", FORM_ANTIALIAS, "Box", {12, 6, 30, 20, 0x00FF00, middle}, middle},
        {"ellipse scaled", FORM_NORMAL, "Ellipse", {30, 20, 12, 6, 0xFFFFFF, scaled}, scaled},
        {"aa circle skewed", FORM_ANTIALIAS, "Circle", {20, 10, 10, 0x3366FF, skewed}, skewed},
        {"line rotated", FORM_NORMAL, "Line", {10, 24, 50, 24, 0x00FFFF, line}, Value::Fields({{"rotate", 60}})},
    };
    for (const Turned &c : cases) {
        SCOPED_TRACE(c.name);
        gDrawStyle.formStyle = c.formStyle;
        std::vector<uint32_t> converted;
        int32_t x = 0, y = 0;
        {
            LayersDisplay display(kWidth, kHeight, kBackground);
            ASSERT_EQ(Error(c.command, c.args), 0);
            ASSERT_EQ(display.Layer(1)->current->picture.bitmap, nullptr);
            FillSelectedLayer(1, kFill);
            vlLayer *l = display.Layer(1);
            ASSERT_EQ(l->type, OBJ_BRUSH);
            EXPECT_NE(l->transformed, l->current);
            EXPECT_TRUE(CompositeDiffers(display.display).empty());
            converted = Pixels(display.display->composite);
            EXPECT_NE(converted, std::vector<uint32_t>(converted.size(), kBackground));
            // A copy of the layer's brush, shown as a brush with the tags.
            vlObjectRef copyRef{90, nullptr};
            vlBrush *copy = nullptr;
            ASSERT_EQ(CopyBrushRecord(Machine(), ShownBrush(l), &copyRef, 0, &copy), 0);
            x = l->current->x;
            y = l->current->y;
        }
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error("DisplayBrush", {90, x, y, c.tags}), 0);
        EXPECT_EQ(Pixels(display.display->composite), converted);
        ASSERT_EQ(Error("FreeBrush", {90}), 0);
    }
}

// The layer's effects stay with it: a shape's border and shadow are drawn
// around the brush's picture, and the area of the old border is drawn
// again; on a layer-scaled display the brush is shown at the scale.
TEST_F(SelectedShapeLayers, EffectsAndLayerScalingStay) {
    gDrawStyle.formStyle = FORM_EDGE | FORM_SHADOW | FORM_ANTIALIAS;
    {
        LayersDisplay display(kWidth, kHeight, kBackground);
        ASSERT_EQ(Error("Circle", {20, 10, 9, 0xFF0000}), 0);
        ASSERT_EQ(Error("Box", {14, 8, 24, 14, 0x00FF00, Value::Fields({{"rotate", 20}})}), 0);
        for (int32_t n : {1, 2}) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(display.Layer(n)->border.on);
            ASSERT_TRUE(display.Layer(n)->shadow.on);
            FillSelectedLayer(n, kFill);
            EXPECT_EQ(display.Layer(n)->type, OBJ_BRUSH);
            EXPECT_TRUE(display.Layer(n)->border.on);
            EXPECT_TRUE(display.Layer(n)->shadow.on);
            EXPECT_TRUE(CompositeDiffers(display.display).empty());
        }
        EXPECT_EQ(ReleasedBrushes(), 2);
        ASSERT_EQ(Error("FreeLayers", {0}), 0);
        EXPECT_EQ(ReleasedBrushes(), 0);
    }
    gDrawStyle.formStyle = FORM_ANTIALIAS;
    OffscreenDisplay display(kWidth, kHeight, {{"layers", 1}, {"color", kBackground}, {"scalemode", 2},
                                               {"scalewidth", 2 * kWidth}, {"scaleheight", 2 * kHeight}});
    RefreshDisplayRect(Machine(), 0, 0, 2 * kWidth, 2 * kHeight);
    ASSERT_EQ(Error("Circle", {10, 10, 8, 0xFF0000}), 0);
    ASSERT_EQ(Error("Box", {30, 5, 20, 10, 0x00FF00, Value::Fields({{"rotate", 40}})}), 0);
    ASSERT_EQ(Error("Line", {2, 40, 60, 44, 0xFFFFFF}), 0);
    for (int32_t n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        FillSelectedLayer(n, kFill);
        vlLayer *l = GetLayerByIndex(display.display->bgpic, n);
        ASSERT_EQ(l->type, OBJ_BRUSH);
        ASSERT_NE(l->display, l->transformed);
        EXPECT_GE(l->display->drawnWidth, 2 * l->transformed->drawnWidth - 2);
        EXPECT_LE(l->display->drawnWidth, 2 * l->transformed->drawnWidth + 2);
        if (n <= 2) {  // the middle of the circle and of the box
            EXPECT_EQ(ReadBitMapPixel(display.display->composite, l->display->drawnX + l->display->drawnWidth / 2,
                                      l->display->drawnY + l->display->drawnHeight / 2, 0) &
                          0xFFFFFF,
                      static_cast<uint32_t>(kFill));
        }
        EXPECT_TRUE(CompositeDiffers(display.display).empty());
    }
}

}  // namespace
