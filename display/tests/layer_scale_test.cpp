// Layer-scaled displays whose picture or window changes size: the picture
// on show keeps the scale size, the canvas and composite keep its size, and
// the layers are drawn again at the new factors.
#include "display/tests/support/layer_harness.h"

#include "display/display_library.h"
#include "runtime/core/errors.h"

namespace {

using namespace layertest;

constexpr int32_t kRed = 0xFF0000, kBack = 0x203040;

class LayerScale : public LayersTest {};

// The picture and layer sizes a step leaves.
struct ScaleStep {
    const char *what;
    const char *command;
    std::vector<std::pair<std::string, Value>> fields;  // SetDisplayAttributes
    int32_t width, height;                              // ChangeDisplaySize
    int32_t logicalWidth, logicalHeight, shownWidth, shownHeight;
    int32_t layerX, layerY, layerWidth, layerHeight;  // where the layer is drawn on the shown picture
};

void CheckSizes(const ScaleStep &step, const vlDisplay *d) {
    SCOPED_TRACE(step.what);
    const vlBGPic *p = d->bgpic;
    EXPECT_EQ(p->width, step.logicalWidth);
    EXPECT_EQ(p->height, step.logicalHeight);
    EXPECT_EQ(p->shownWidth, step.shownWidth);
    EXPECT_EQ(p->shownHeight, step.shownHeight);
    ASSERT_NE(d->canvas, nullptr);
    EXPECT_EQ(d->canvas->width, p->shownWidth);
    EXPECT_EQ(d->canvas->height, p->shownHeight);
    ASSERT_NE(d->composite, nullptr);
    EXPECT_EQ(d->composite->width, p->shownWidth);
    EXPECT_EQ(d->composite->height, p->shownHeight);
    ASSERT_NE(p->shownBitMap, nullptr);
    EXPECT_EQ(p->shownBitMap->width, p->shownWidth);
    EXPECT_EQ(p->shownBitMap->height, p->shownHeight);
    const vlLayer *l = GetLayerByIndex(const_cast<vlBGPic *>(p), 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->display->drawnX, step.layerX);
    EXPECT_EQ(l->display->drawnY, step.layerY);
    EXPECT_EQ(l->display->drawnWidth, step.layerWidth);
    EXPECT_EQ(l->display->drawnHeight, step.layerHeight);
    // The picture drawn again shows the layer there and the backfill around.
    RefreshDisplay(Machine(), const_cast<vlDisplay *>(d), 0);
    EXPECT_TRUE(CompositeDiffers(d).empty());
    const int32_t right = step.layerX + step.layerWidth - 1, bottom = step.layerY + step.layerHeight - 1;
    EXPECT_EQ(ReadBitMapPixel(d->composite, step.layerX, step.layerY, 0), uint32_t(kRed));
    EXPECT_EQ(ReadBitMapPixel(d->composite, right, bottom, 0), uint32_t(kRed));
    EXPECT_EQ(ReadBitMapPixel(d->composite, right + 1, bottom, 0), uint32_t(kBack));
    EXPECT_EQ(ReadBitMapPixel(d->composite, 0, 0, 0), uint32_t(kBack));
    EXPECT_EQ(ReadBitMapPixel(d->composite, p->shownWidth - 1, p->shownHeight - 1, 0), uint32_t(kBack));
}

TEST_F(LayerScale, PictureAndWindowSizeChangesKeepCanvasPictureAndLayersTogether) {
    // The scale size starts equal to the picture's own: the logical picture
    // is the one on show.
    OffscreenDisplay d(40, 30, {{"scalemode", 2}, {"scalewidth", 40}, {"scaleheight", 30}, {"color", kBack}});
    ASSERT_EQ(d.display->layersOn, 1);
    std::vector<uint32_t> red(20, uint32_t(kRed));
    ASSERT_EQ(MakeBrush(1, 5, red), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 10, 6}), 0);
    const ScaleStep steps[] = {
        // The resolution halves while the window keeps 40x30: the picture on
        // show is made at the scale size, the layer drawn twice as large.
        {"ChangeDisplaySize to half", "ChangeDisplaySize", {}, 20, 15, 20, 15, 40, 30, 20, 12, 10, 8},
        // Back to the scale size: factors 1, the layer at its own size.
        {"ChangeDisplaySize back", "ChangeDisplaySize", {}, 40, 30, 40, 30, 40, 30, 10, 6, 5, 4},
        // The same through SetDisplayAttributes' picture size.
        {"SetDisplayAttributes width", "SetDisplayAttributes", {{"width", 20}, {"height", 15}}, 0, 0, 20, 15, 40,
         30, 20, 12, 10, 8},
        // A larger scale size: the window and the picture on show follow.
        {"SetDisplayAttributes scale size", "SetDisplayAttributes", {{"scalewidth", 80}, {"scaleheight", 60}}, 0,
         0, 20, 15, 80, 60, 40, 24, 20, 16},
        // The window at the picture's own size again: the logical picture
        // is on show, no copy at the old scale size stays.
        {"SetDisplayAttributes scale size = picture", "SetDisplayAttributes",
         {{"scalewidth", 20}, {"scaleheight", 15}}, 0, 0, 20, 15, 20, 15, 10, 6, 5, 4},
        // The resolution grows beyond the window.
        {"ChangeDisplaySize to double", "ChangeDisplaySize", {}, 40, 30, 40, 30, 20, 15, 5, 3, 2, 2},
    };
    for (const ScaleStep &step : steps) {
        const int32_t e = step.fields.empty() ? Error(step.command, {step.width, step.height})
                                              : Error(step.command, {Value::Fields(step.fields)});
        ASSERT_EQ(e, 0) << step.what;
        CheckSizes(step, d.display);
    }
    FreeAllLayers(Machine(), d.display->bgpic, 1, 1);
}

}  // namespace
