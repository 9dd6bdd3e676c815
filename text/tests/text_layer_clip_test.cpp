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

class TextLayerClip : public texttest::TextLayersFixture {
protected:
    void TearDown() override {
        FreeAllClipRegions(Machine());
        texttest::TextLayersFixture::TearDown();
    }
};

enum Transform { TURNED, SCALED, KEPT_UNTRANSFORMED, DISPLAY_SCALED };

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
            // A layer-scaled display draws everything at twice the size.
            OffscreenDisplay d(64, 48,
                               transform == DISPLAY_SCALED
                                   ? std::vector<std::pair<std::string, Value>>{{"scalemode", 2},
                                                                                {"scalewidth", 128},
                                                                                {"scaleheight", 96},
                                                                                {"color", kBackground}}
                                   : std::vector<std::pair<std::string, Value>>{{"layers", 1},
                                                                                {"color", kBackground}});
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
            const std::vector<uint32_t> clipped = Pixels(d.display->composite);
            ASSERT_EQ(clipped.size(), unclipped.size());
            const int32_t w = d.display->composite->width, h = d.display->composite->height;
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
            // The cases mean something: text shows inside the region and
            // is cut away outside it.
            EXPECT_GT(textInside, 0);
            EXPECT_GT(textOutside, 0);
            FreeAllLayers(Machine(), d.display->bgpic, 1, 1);
            ASSERT_EQ(Error("FreeClipRegion", {1}), 0);
            FreeTextObjects(Machine());
        }
    }
}

}  // namespace
