// The clip region of transformed layers: the layer's transformed contents
// are clipped by the region turned and scaled with the layer, unless the
// layer keeps it untransformed, and the display contents of a layer-scaled
// display by the region at the display's scale.
#include "display/tests/support/layer_harness.h"

#include "display/graphics/clip_regions.h"
#include "display/graphics/graphics_objects.h"
#include "runtime/core/errors.h"

namespace {

using namespace layertest;

constexpr uint32_t kRed = 0xFF0000, kBack = 0x203040;

class LayerClip : public LayersTest {
protected:
    void TearDown() override {
        FreeAllClipRegions(Machine());
        LayersTest::TearDown();
    }
};

void RedBrush(int32_t id, int32_t width, int32_t height) {
    ASSERT_EQ(MakeBrush(id, width, std::vector<uint32_t>(size_t(width) * height, kRed)), 0);
}

struct Probe {
    int32_t x, y;
    uint32_t colour;
};

void ExpectPixels(const vlDisplay *d, const std::vector<Probe> &probes, const char *what) {
    SCOPED_TRACE(what);
    for (const Probe &p : probes)
        EXPECT_EQ(ReadBitMapPixel(d->composite, p.x, p.y, 0), p.colour) << p.x << "," << p.y;
    EXPECT_TRUE(CompositeDiffers(d).empty());
}

TEST_F(LayerClip, ATurnedLayerIsClippedByTheRegionTurnedWithIt) {
    LayersDisplay d;
    // A 20x10 brush anchored by its middle at (40, 20), turned by 90 degrees
    // covers (35, 11) to (44, 30); the region is the brush's own unturned
    // box.
    RedBrush(1, 20, 10);
    ASSERT_EQ(Error("CreateClipRegion", {1, OBJ_BOX, 30, 15, 20, 10}), 0);
    ASSERT_EQ(Error("SetClipRegion", {1}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 40, 20, Value::Fields({{"rotate", 90}, {"anchorx", 0.5}, {"anchory", 0.5}})}),
              0);
    ASSERT_EQ(Error("SetClipRegion", {0}), 0);
    vlLayer *l = d.Layer(1);
    ASSERT_NE(l->transformed, l->current);
    const vlClipRegion *own = l->transformed->clipRegion;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(l->transformed->ownsClipRegion, 1);
    EXPECT_EQ(own->transformed, 1);
    EXPECT_EQ(l->current->clipRegion, gClipRegionList);
    RefreshDisplayRect(Machine(), 0, 0, 64, 48);
    // The whole turned brush shows, nothing of the region's unturned box
    // outside it.
    ExpectPixels(d.display,
                 {{36, 12, kRed}, {43, 29, kRed}, {40, 20, kRed}, {31, 16, kBack}, {47, 20, kBack}, {40, 32, kBack}},
                 "transformed");
    // Kept untransformed: only the overlap of the turned brush and the box.
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"nocliptransform", 1}, {"rotate", 0}})}), 0);
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"rotate", 90}})}), 0);
    EXPECT_EQ(l->transformed->clipRegion, l->current->clipRegion);
    EXPECT_EQ(l->transformed->ownsClipRegion, 0);
    RefreshDisplayRect(Machine(), 0, 0, 64, 48);
    ExpectPixels(d.display, {{36, 12, kBack}, {43, 29, kBack}, {40, 20, kRed}, {36, 16, kRed}, {31, 16, kBack}},
                 "untransformed");
    // Transformed again, then the region taken away: the copies go with it
    // (the sanitizer build finds a copy left behind).
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"nocliptransform", 0}, {"rotate", 0}})}), 0);
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"rotate", 90}})}), 0);
    EXPECT_EQ(l->transformed->ownsClipRegion, 1);
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"clipregion", -1}})}), 0);
    EXPECT_EQ(l->transformed->clipRegion, nullptr);
    RefreshDisplayRect(Machine(), 0, 0, 64, 48);
    ExpectPixels(d.display, {{36, 12, kRed}, {43, 29, kRed}}, "no region");
    // A region freed while a layer uses it waits for the layer.
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"clipregion", 1}})}), 0);
    EXPECT_EQ(l->transformed->ownsClipRegion, 1);
    ASSERT_EQ(Error("FreeClipRegion", {1}), 0);
    ASSERT_EQ(Error("FreeLayers", {}), 0);
}

TEST_F(LayerClip, LayerScalingTakesTheRegionToTheDisplaysScale) {
    OffscreenDisplay d(40, 30, {{"scalemode", 2}, {"scalewidth", 80}, {"scaleheight", 60}, {"color", kBack}});
    RedBrush(1, 10, 5);
    ASSERT_EQ(Error("CreateClipRegion", {1, OBJ_BOX, 10, 5, 10, 5}), 0);
    for (int32_t keep = 0; keep < 2; keep++) {
        SCOPED_TRACE(keep ? "nocliptransform" : "transformed");
        ASSERT_EQ(Error("SetClipRegion", {1}), 0);
        ASSERT_EQ(Error("DisplayBrush", {1, 10, 5}), 0);
        ASSERT_EQ(Error("SetClipRegion", {0}), 0);
        vlLayer *l = GetLayerByIndex(d.display->bgpic, 1);
        if (keep) {
            ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"nocliptransform", 1}})}), 0);
            RebuildLayerDisplayContents(Machine(), d.display, d.display->bgpic);
        }
        ASSERT_NE(l->display, l->current);
        const vlClipRegion *r = l->display->clipRegion;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(l->display->ownsClipRegion, 1);
        EXPECT_EQ(r->x, 20);
        EXPECT_EQ(r->y, 10);
        EXPECT_EQ(r->width, 20);
        EXPECT_EQ(r->height, 10);
        RefreshDisplay(Machine(), d.display, 0);
        ExpectPixels(d.display, {{20, 10, kRed}, {39, 19, kRed}, {40, 19, kBack}, {19, 10, kBack}}, "scaled");
        ASSERT_EQ(Error("FreeLayers", {}), 0);
    }
}

}  // namespace
