// The clip region of turned and scaled text layers: TextOut, Print and
// text-object layers drawn again at their transform are clipped by the
// region turned or scaled with the layer (unless the layer keeps it
// untransformed), and on a layer-scaled display by the region at the
// display's scale, as picture layers are.
#include <string>
#include <vector>

#include "display/tests/support/layer_harness.h"
#include "text/tests/support/text_layers_fixture.h"

#include "display/graphics/clip_regions.h"
#include "display/graphics/graphics_objects.h"
#include "text/render_text.h"

namespace {

using namespace layertest;

constexpr int32_t kBackground = 0x203040;

struct Rect {
    double x, y, width, height;
    // Inside (or outside) by more than a pixel: the edges round either way.
    bool WellInside(int32_t px, int32_t py) const {
        return px > x + 1 && px + 1 < x + width - 1 && py > y + 1 && py + 1 < y + height - 1;
    }
    bool WellOutside(int32_t px, int32_t py) const {
        return px + 1 < x - 1 || px > x + width + 1 || py + 1 < y - 1 || py > y + height + 1;
    }
};

class TextLayerClip : public texttest::TextLayersFixture {
protected:
    void TearDown() override {
        FreeAllClipRegions(Machine());
        texttest::TextLayersFixture::TearDown();
    }
    // A 64 x 48 display with layers on; layer-scaled, its layers are drawn
    // at twice the size.
    static std::vector<std::pair<std::string, Value>> DisplayOptions(bool layerScaled) {
        if (layerScaled) return {{"scalemode", 2}, {"scalewidth", 128}, {"scaleheight", 96}, {"color", kBackground}};
        return {{"layers", 1}, {"color", kBackground}};
    }
    // The composite shows the unclipped picture well inside the region and
    // the background well outside it; the case means something: text shows
    // inside the region and is cut away outside it.
    static void ExpectClippedTo(const Rect &region, const vlBitMap *composite, const std::vector<uint32_t> &unclipped) {
        const std::vector<uint32_t> clipped = Pixels(composite);
        ASSERT_EQ(clipped.size(), unclipped.size());
        const int32_t w = composite->width, h = composite->height;
        int32_t textInside = 0, textOutside = 0;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                const size_t i = size_t(y) * w + x;
                const bool text = unclipped[i] != uint32_t(kBackground);
                if (region.WellInside(x, y)) {
                    ASSERT_EQ(clipped[i], unclipped[i]) << x << "," << y;
                    textInside += text;
                } else if (region.WellOutside(x, y)) {
                    ASSERT_EQ(clipped[i], uint32_t(kBackground)) << x << "," << y;
                    textOutside += text;
                }
            }
        EXPECT_GT(textInside, 0);
        EXPECT_GT(textOutside, 0);
    }
};

enum Transform { TURNED, SCALED, KEPT_UNTRANSFORMED, DISPLAY_SCALED };

TEST_F(TextLayerClip, TurnedAndScaledTextLayersAreClippedByTheRegionTransformedWithThem) {
    struct Kind {
        const char *name;
        int32_t type;
        void (*make)();
    };
    const Kind kinds[] = {
        {"TextOut", OBJ_TEXTOUT, [] { ASSERT_EQ(Error("TextOut", {32, 22, "Tilted"}), 0); }},
        {"Print", OBJ_PRINT,
         [] {
             ASSERT_EQ(Error("Locate", {8, 22}), 0);
             ASSERT_EQ(PrintText(Machine(), "Tilted", 6, 0), 0);
         }},
        {"text object", OBJ_TEXTOBJECT,
         [] {
             ASSERT_EQ(Error("CreateTextObject", {1, "Tilted"}), 0);
             ASSERT_EQ(Error("DisplayTextObject", {1, 32, 22}), 0);
         }},
    };
    const char *transformNames[] = {"turned", "scaled", "nocliptransform", "layer-scaled display"};
    for (const Kind &kind : kinds) {
        for (const Transform transform : {TURNED, SCALED, KEPT_UNTRANSFORMED, DISPLAY_SCALED}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + transformNames[transform]);
            OffscreenDisplay d(64, 48, DisplayOptions(transform == DISPLAY_SCALED));
            ASSERT_EQ(d.display->layersOn, 1);
            kind.make();
            vlLayer *l = GetLayerByIndex(d.display->bgpic, 1);
            ASSERT_NE(l, nullptr);
            ASSERT_EQ(l->type, kind.type);
            // Anchored at its middle, in the middle of the display.
            ASSERT_EQ(Error("SetLayerStyle",
                            {1, Value::Fields({{"anchorx", 0.5}, {"anchory", 0.5}, {"x", 32}, {"y", 24}})}),
                      0);
            // The region: the middle half of the text's box, as high as
            // the text, so that it turns or scales about its own middle as
            // the text does; kept untransformed, the whole box, which the
            // turned text crosses.
            const vlLayerContent *c = l->current;
            const bool whole = transform == KEPT_UNTRANSFORMED;
            const int32_t width = whole ? c->width : c->width / 2 & ~1, height = c->height;
            const int32_t bandX = c->anchoredX + (whole ? 0 : c->width / 4), bandY = c->anchoredY;
            ASSERT_GT(bandX, 0);
            ASSERT_GT(bandY, 0);
            ASSERT_EQ(Error("CreateClipRegion", {1, OBJ_BOX, bandX, bandY, width, height}), 0);
            if (transform == KEPT_UNTRANSFORMED) {
                ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"nocliptransform", 1}})}), 0);
            }
            const std::vector<std::pair<std::string, Value>> style =
                transform == SCALED ? std::vector<std::pair<std::string, Value>>{{"scalex", 2}, {"scaley", 2}}
                               : std::vector<std::pair<std::string, Value>>{{"rotate", 90}};
            // What the layer shows without a region.
            ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields(style)}), 0);
            RefreshDisplay(Machine(), d.display, 0);
            const std::vector<uint32_t> unclipped = Pixels(d.display->composite);
            ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"clipregion", 1}})}), 0);
            ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields(style)}), 0);
            l = GetLayerByIndex(d.display->bgpic, 1);
            const vlLayerContent *shown = transform == DISPLAY_SCALED ? l->display : l->transformed;
            ASSERT_NE(shown, l->current);
            ASSERT_NE(shown->clipRegion, nullptr);
            EXPECT_EQ(shown->ownsClipRegion, transform == KEPT_UNTRANSFORMED ? 0 : 1);
            EXPECT_TRUE(CompositeDiffers(d.display).empty());
            // The region covers the middle half of the text as shown: along
            // its length when turned, at the scale when scaled; kept
            // untransformed it stays where it was made.
            const double tx = shown->drawnX, ty = shown->drawnY, tw = shown->drawnWidth, th = shown->drawnHeight;
            const Rect region = transform == KEPT_UNTRANSFORMED ? Rect{double(bandX), double(bandY), double(width),
                                                                      double(height)}
                                : transform != SCALED ? Rect{tx, ty + th / 4, tw, th / 2}
                                                      : Rect{tx + tw / 4, ty, tw / 2, th};
            ExpectClippedTo(region, d.display->composite, unclipped);
            FreeAllLayers(Machine(), d.display->bgpic, 1, 1);
            ASSERT_EQ(Error("FreeClipRegion", {1}), 0);
            FreeTextObjects(Machine());
        }
    }
}

// A text object turned or scaled keeps its picture's corner at its
// origin, while its region is transformed about the anchor: the region's
// copy moves to the picture. Where the transformed copy reaches past the
// output's top or left edge and the picture lies further down or right,
// the part the move brings back into the output still clips as the region
// does: the text shows inside the whole region and nowhere outside it.
TEST_F(TextLayerClip, RegionsPastTheEdgeComeBackWithATextObjectsPicture) {
    struct Case {
        const char *name;
        int32_t x, y;  // the anchor point
        std::vector<std::pair<std::string, Value>> style;
        bool layerScaled;  // on a display whose layers are drawn at twice the size
    };
    // "Tilted" is 48 x 9: anchored at its middle its origin is 24, 4 before
    // the anchor point. Turned, the region's copy reaches above the top
    // edge and moves down; scaled, past the left edge and moves right.
    const Case cases[] = {
        {"turned at the top edge", 32, 6, {{"rotate", 90}}, false},
        {"scaled at the left edge", 14, 6, {{"scalex", 2}, {"scaley", 2}}, false},
        {"turned at the top edge of a layer-scaled display", 32, 6, {{"rotate", 90}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OffscreenDisplay d(64, 48, DisplayOptions(c.layerScaled));
        ASSERT_EQ(d.display->layersOn, 1);
        ASSERT_EQ(Error("CreateTextObject", {1, "Tilted"}), 0);
        ASSERT_EQ(Error("DisplayTextObject", {1, 0, 20}), 0);
        ASSERT_EQ(Error("SetLayerStyle",
                        {1, Value::Fields({{"anchorx", 0.5}, {"anchory", 0.5}, {"x", c.x}, {"y", c.y}})}),
                  0);
        vlLayer *l = GetLayerByIndex(d.display->bgpic, 1);
        const vlLayerContent *current = l->current;
        ASSERT_EQ(current->width, 48);
        // The middle half of the text's box, turning and scaling about the
        // text's own middle.
        const int32_t bandX = current->anchoredX + current->width / 4, bandY = current->anchoredY;
        ASSERT_GE(bandX, 0);
        ASSERT_GE(bandY, 0);
        ASSERT_EQ(Error("CreateClipRegion", {1, OBJ_BOX, bandX, bandY, current->width / 2, current->height}), 0);
        ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields(c.style)}), 0);
        RefreshDisplay(Machine(), d.display, 0);
        const std::vector<uint32_t> unclipped = Pixels(d.display->composite);
        ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"clipregion", 1}})}), 0);
        ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields(c.style)}), 0);
        l = GetLayerByIndex(d.display->bgpic, 1);
        const vlLayerContent *shown = c.layerScaled ? l->display : l->transformed;
        ASSERT_NE(shown, l->current);
        ASSERT_NE(shown->clipRegion, nullptr);
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
        const double tx = shown->drawnX, ty = shown->drawnY, tw = shown->drawnWidth, th = shown->drawnHeight;
        const bool turned = c.style[0].first == "rotate";
        const Rect region = turned ? Rect{tx, ty + th / 4, tw, th / 2} : Rect{tx + tw / 4, ty, tw / 2, th};
        // The cases mean something: the region lies inside the output, and
        // its copy turned or scaled about the anchor, before the move by
        // the picture's offset from there, reached past the edge.
        if (turned) {
            ASSERT_GE(region.y, 4);
            ASSERT_LT(region.y - (th / 2 - tw / 2), 0);
        } else {
            ASSERT_GE(region.x, 4);
            ASSERT_LT(region.x - tw / 4, 0);
        }
        ExpectClippedTo(region, d.display->composite, unclipped);
        FreeAllLayers(Machine(), d.display->bgpic, 1, 1);
        ASSERT_EQ(Error("FreeClipRegion", {1}), 0);
        FreeTextObjects(Machine());
    }
}

}  // namespace
