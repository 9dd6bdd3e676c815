// The layers library on a display without a window: layers made by the
// drawing commands and by the layer commands, their order, the rectangles
// put into the window, the errors, and the composite after every change.
#include <cstring>

#include "display/tests/support/layer_harness.h"
#include "display/graphics/blit_core.h"
#include "display/layers/layers_library.h"
#include "libs/event/event_buttons.h"
#include "libs/system/commands/system_clipboard.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_data.h"

// The window blit, wrapped (see display/CMakeLists.txt): every rectangle
// put is recorded, then the real blit runs (which has no window here).
extern "C" void __real__Z17PutBitMapToWindowPK8vlBitMapiiP9vlDisplayiiiiiii(const vlBitMap *, int32_t, int32_t,
                                                                         vlDisplay *, int32_t, int32_t, int32_t,
                                                                         int32_t, int32_t, int32_t, int32_t);
extern "C" void __wrap__Z17PutBitMapToWindowPK8vlBitMapiiP9vlDisplayiiiiiii(
    const vlBitMap *bitmap, int32_t sx, int32_t sy, vlDisplay *display, int32_t tx, int32_t ty, int32_t width,
    int32_t height, int32_t scaledWidth, int32_t scaledHeight, int32_t flags) {
    layertest::WindowPuts().push_back({tx, ty, width, height});
    __real__Z17PutBitMapToWindowPK8vlBitMapiiP9vlDisplayiiiiiii(bitmap, sx, sy, display, tx, ty, width, height,
                                                                 scaledWidth, scaledHeight, flags);
}

namespace {

using namespace layertest;

constexpr int32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// A brush of one colour (with an alpha channel of that level when given).
void SolidBrush(int32_t id, int32_t width, int32_t height, uint32_t colour, int32_t alpha = -1) {
    std::vector<uint32_t> pixels(size_t(width) * height, alpha >= 0 ? (uint32_t(alpha) << 24) | colour : colour);
    ASSERT_EQ(MakeBrush(id, width, pixels, alpha >= 0 ? 30 : -1), 0);
}

std::vector<int32_t> ShownIds(const LayersDisplay &d) {
    std::vector<int32_t> ids;
    for (vlLayer *l = FirstLayer(&d.Picture()->layers); l; l = NextLayer(l)) ids.push_back(l->sourceId.id);
    return ids;
}

class LayerCommands : public LayersTest {
protected:
    void SetUp() override {
        LayersTest::SetUp();
        gSystemObjectHooks.GetLayerObjectData = GetLayerObjectData;
    }
};

TEST_F(LayerCommands, DrawnBrushesBecomeLayersAndRefreshOnlyWhatTheyNeed) {
    LayersDisplay d;
    SolidBrush(1, 10, 10, kRed);
    // A plain brush at the front is blitted at once: one put of its area.
    ASSERT_EQ(Error("DisplayBrush", {1, 5, 6}), 0);
    EXPECT_EQ(d.Count(), 1);
    ASSERT_EQ(WindowPuts().size(), 1u);
    EXPECT_EQ(WindowPuts()[0], (PutRect{5, 6, 10, 10}));
    EXPECT_EQ(d.At(5, 6), uint32_t(kRed));
    EXPECT_EQ(d.At(4, 6), 0x203040u);
    // The same with transparency 1 or a shadow: the layer's area (with the
    // shadow's) is refreshed by the layer code, nothing blitted directly.
    WindowPuts().clear();
    ASSERT_EQ(Error("DisplayBrush", {1, 30, 6, Value::Fields({{"transparency", 1}})}), 0);
    ASSERT_EQ(WindowPuts().size(), 1u);
    EXPECT_EQ(WindowPuts()[0], (PutRect{30, 6, 10, 10}));
    WindowPuts().clear();
    ASSERT_EQ(Error("DisplayBrush", {1, 30, 20, Value::Fields({{"shadow", 1}})}), 0);
    ASSERT_EQ(WindowPuts().size(), 1u);
    // Size 4 south-east, radius 5: grown by 5, moved 4 right and down.
    EXPECT_EQ(WindowPuts()[0], (PutRect{29, 19, 20, 20}));
    // A hidden layer is never refreshed, not even behind the others.
    WindowPuts().clear();
    ASSERT_EQ(Error("DisplayBrush", {1, 0, 0, Value::Fields({{"hidden", 1}, {"insertpos", 1}})}), 0);
    EXPECT_TRUE(WindowPuts().empty());
    EXPECT_EQ(d.Layer(1)->hidden, 1);
    // Insert position 99 with 4 layers: the front (position 5).
    ASSERT_EQ(Error("DisplayBrush", {1, 50, 30, Value::Fields({{"insertpos", 99}, {"name", "top"}})}), 0);
    EXPECT_EQ(FindLayerByName(d.Picture(), "top"), 5);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
}

TEST_F(LayerCommands, NewLayerPositionsAndSharedContents) {
    LayersDisplay d;
    SolidBrush(1, 8, 8, kRed);
    const vlObjectRef ref{1, nullptr};
    for (int32_t position : {-1, 0, -5, 1, 2, 7}) {
        SCOPED_TRACE(position);
        vlLayerContent *c = AllocLayerContent();
        c->x = position * 2 + 20;
        c->width = c->height = 8;
        ASSERT_EQ(NewLayer(Machine(), OBJ_BRUSH, &ref, c->x, 0, 8, 8, nullptr, nullptr, nullptr, nullptr, nullptr, c,
                           position, 0),
                  0);
        const int32_t expected = position == 1 ? 1 : position == 2 ? 2 : d.Count();
        EXPECT_EQ(GetLayerIndex(GetLayerByIndex(d.Picture(), expected)), expected);
        EXPECT_EQ(GetLayerByIndex(d.Picture(), expected)->current, c);
    }
    // NewLayer leaves a plain layer at the front to its drawing path's blit.
    EXPECT_FALSE(CompositeDiffers(d.display).empty());
    RefreshDisplayRect(Machine(), 0, 0, 64, 48);
    // Unrotated layers share one content; a rotated one has its own
    // transformed (and so display) content.
    vlLayer *plain = d.Layer(1);
    EXPECT_EQ(plain->current, plain->transformed);
    EXPECT_EQ(plain->transformed, plain->display);
    ASSERT_EQ(Error("DisplayBrush", {1, 30, 30, Value::Fields({{"rotate", 45}})}), 0);
    vlLayer *rotated = d.Layer(d.Count());
    EXPECT_NE(rotated->current, rotated->transformed);
    EXPECT_EQ(rotated->transformed, rotated->display);
    EXPECT_GT(rotated->transformed->drawnWidth, 8);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
}

TEST_F(LayerCommands, ReplacingKeepsButtonsAndDataWithTheOldLayerUntilTheNewOneIsBuilt) {
    LayersDisplay d;
    SolidBrush(1, 8, 8, kRed);
    ASSERT_EQ(Error("DisplayBrush", {1, 4, 4}), 0);
    ASSERT_EQ(Error("SetObjectData", {OBJ_LAYER, 1, "key", 42}), 0);
    vlLayer *old = d.Layer(1);
    vlBGPicButton *button = AddLayerButton(d.Picture(), old);
    const vlObjectRef ref{1, nullptr};
    auto replace = [&](double scale) {
        vlDrawTransform t = gDrawTransformDefault;
        t.matrix[0] = t.matrix[3] = scale;
        vlLayerContent *c = AllocLayerContent();
        c->x = c->y = 4;
        c->width = c->height = 8;
        return NewLayer(Machine(), OBJ_BRUSH, &ref, 4, 4, 8, 8, &t, nullptr, nullptr, nullptr, nullptr, c, 1,
                        NEWLAYER_REPLACE);
    };
    // A build that fails (a picture beyond the allocator) leaves the old
    // layer with its button and its data.
    EXPECT_EQ(replace(60000.0), ERR_MEM);
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Layer(1), old);
    EXPECT_EQ(button->layer, old);
    ASSERT_NE(old->objectData, nullptr);
    // A build that succeeds hands both over and frees the old layer.
    ASSERT_EQ(replace(2.0), 0);
    ASSERT_EQ(d.Count(), 1);
    vlLayer *fresh = d.Layer(1);
    EXPECT_NE(fresh->current, fresh->transformed);
    EXPECT_EQ(button->layer, fresh);
    EXPECT_NE(fresh->objectData, nullptr);
    Outcome o = Call("GetObjectData", {OBJ_LAYER, 1, "key"});
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(o.results.size(), 1u);
    EXPECT_EQ(o.results[0].number, 42);
    ReleaseButton(Machine(), &d.Picture()->buttons, button);
}

TEST_F(LayerCommands, OrderCommands) {
    LayersDisplay d;
    for (int32_t i = 1; i <= 5; i++) {
        SolidBrush(i, 6, 6, uint32_t(0x101010 * i));
        ASSERT_EQ(Error("DisplayBrush", {i, i * 7, 3}), 0);
    }
    // LayerToBack on layer 4 of 5 swaps it with the back layer.
    ASSERT_EQ(Error("LayerToBack", {4}), 0);
    EXPECT_EQ(ShownIds(d), (std::vector<int32_t>{4, 2, 3, 1, 5}));
    ASSERT_EQ(Error("LayerToFront", {2}), 0);
    EXPECT_EQ(ShownIds(d), (std::vector<int32_t>{4, 5, 3, 1, 2}));
    ASSERT_EQ(Error("SwapLayers", {1, 2}), 0);  // neighbours
    EXPECT_EQ(ShownIds(d), (std::vector<int32_t>{5, 4, 3, 1, 2}));
    // SetLayerZPos: 0 is the front, beyond the list too.
    ASSERT_EQ(Error("SetLayerZPos", {1, 0}), 0);
    EXPECT_EQ(ShownIds(d), (std::vector<int32_t>{4, 3, 1, 2, 5}));
    ASSERT_EQ(Error("SetLayerZPos", {5, 2}), 0);
    EXPECT_EQ(ShownIds(d), (std::vector<int32_t>{4, 5, 3, 1, 2}));
    ASSERT_EQ(Error("SetLayerZPos", {5, 99}), 0);
    EXPECT_EQ(ShownIds(d), (std::vector<int32_t>{4, 5, 3, 1, 2}));
    EXPECT_TRUE(CompositeDiffers(d.display).empty());

    // A swap with a layer wholly off the target refreshes the other's area.
    ASSERT_EQ(Error("TranslateLayer", {1, 1000, 0}), 0);
    WindowPuts().clear();
    ASSERT_EQ(Error("SwapLayers", {1, 3}), 0);
    ASSERT_EQ(WindowPuts().size(), 1u);
    EXPECT_EQ(WindowPuts()[0], (PutRect{21, 3, 6, 6}));
    EXPECT_TRUE(CompositeDiffers(d.display).empty());

    // Undo counts matches from the front; none is no error.
    SolidBrush(9, 4, 4, kBlue);
    ASSERT_EQ(Error("DisplayBrush", {9, 0, 20}), 0);
    ASSERT_EQ(Error("DisplayBrush", {9, 10, 20}), 0);
    ASSERT_EQ(Error("DisplayBrush", {9, 20, 20}), 0);
    ASSERT_EQ(Error("Undo", {OBJ_BRUSH, 9, 2}), 0);
    EXPECT_EQ(d.Count(), 7);
    EXPECT_EQ(d.Layer(6)->current->x, 0);
    EXPECT_EQ(d.Layer(7)->current->x, 20);
    ASSERT_EQ(Error("Undo", {OBJ_BRUSH, 77}), 0);
    EXPECT_EQ(d.Count(), 7);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
}

TEST_F(LayerCommands, ShowHideGroupsAndMoves) {
    LayersDisplay d;
    SolidBrush(1, 4, 4, kRed);
    for (int32_t i = 0; i < 3; i++) ASSERT_EQ(Error("DisplayBrush", {1, 10 + 10 * i, 10 + i}), 0);
    // No command names groups: the records carry them.
    std::strcpy(d.Layer(1)->groupName, "g");
    std::strcpy(d.Layer(3)->groupName, "G");
    ASSERT_EQ(Error("HideLayer", {"g"}), 0);
    EXPECT_EQ(d.Layer(1)->hidden + d.Layer(3)->hidden, 2);
    EXPECT_EQ(d.Layer(2)->hidden, 0);
    EXPECT_EQ(d.At(11, 11), 0x203040u);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // Shown without coordinates, the group keeps its places.
    ASSERT_EQ(Error("ShowLayer", {"G"}), 0);
    EXPECT_EQ(d.Layer(1)->current->x, 10);
    EXPECT_EQ(d.Layer(3)->current->x, 30);
    EXPECT_EQ(d.At(11, 11), uint32_t(kRed));
    // Shown at a point, the group's box moves there as a whole.
    ASSERT_EQ(Error("ShowLayer", {"g", 0, 0}), 0);
    EXPECT_EQ(d.Layer(1)->current->x, 0);
    EXPECT_EQ(d.Layer(1)->current->y, 0);
    EXPECT_EQ(d.Layer(3)->current->x, 20);
    EXPECT_EQ(d.Layer(3)->current->y, 2);
    // One layer: its anchor goes to the point.
    ASSERT_EQ(Error("ShowLayer", {2, 40, 30}), 0);
    EXPECT_EQ(d.Layer(2)->current->drawnX, 40);
    ASSERT_EQ(Error("TranslateLayer", {2, -3, 4}), 0);
    EXPECT_EQ(d.Layer(2)->current->drawnX, 37);
    EXPECT_EQ(d.Layer(2)->current->drawnY, 34);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_EQ(Error("RemoveLayer", {"g"}), 0);
    EXPECT_EQ(d.Count(), 1);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
}

TEST_F(LayerCommands, NamesAndQueries) {
    LayersDisplay d;
    Outcome o = Call("GetLayerAtPos", {5, 5});
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0].number, 0);
    EXPECT_EQ(o.results[1].text, "");
    SolidBrush(1, 10, 10, kRed);
    ASSERT_EQ(Error("DisplayBrush", {1, 0, 0}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 5, 5}), 0);
    ASSERT_EQ(Error("SetLayerName", {0, "a"}), 0);  // the front-most
    EXPECT_STREQ(d.Layer(2)->name, "a");
    ASSERT_EQ(Error("SetLayerName", {1, "b"}), 0);
    std::strcpy(d.Layer(2)->groupName, "grp");
    EXPECT_EQ(Error("SetLayerName", {1, "GRP"}), ERR_NAMEUSED);
    EXPECT_EQ(Error("SetLayerName", {1, "A"}), ERR_NAMEUSED);
    EXPECT_STREQ(d.Layer(1)->name, "b");  // a refused name keeps the old one
    EXPECT_EQ(Error("SetLayerName", {1, std::string(256, 'n')}), ERR_NAMETOOLONG);
    ASSERT_EQ(Error("SetLayerName", {1, "b"}), 0);  // its own name again
    o = Call("LayerExists", {"B"});
    EXPECT_EQ(o.results[0].number, 1);
    o = Call("LayerExists", {"grp"});
    EXPECT_EQ(o.results[0].number, 0);
    o = Call("GetLayerAtPos", {6, 6});
    EXPECT_EQ(o.results[0].number, 2);
    EXPECT_EQ(o.results[1].text, "a");
    o = Call("GetLayerAtPos", {2, 2});
    EXPECT_EQ(o.results[0].number, 1);
    ASSERT_EQ(Error("SetLayerName", {1, ""}), 0);
    EXPECT_EQ(d.Layer(1)->name, nullptr);
    o = Call("GetLayerStyle", {"a"});
    ASSERT_EQ(o.error, 0);
    const Value &style = o.results[0];
    EXPECT_EQ(style.Field("z")->number, 2);
    EXPECT_EQ(style.Field("x")->number, 5);
    EXPECT_EQ(style.Field("partwidth")->number, 10);
    EXPECT_EQ(style.Field("id")->number, 1);
    EXPECT_EQ(style.Field("name")->text, "a");
    EXPECT_EQ(style.Field("group")->text, "grp");
    EXPECT_TRUE(style.Field("filters")->items.empty());
    EXPECT_EQ(style.Field("transform")->items.size(), 4u);
    EXPECT_EQ(style.Field("shadow")->number, 0);
    // DumpLayers prints one header and a line per layer.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(Error("DumpLayers", {}), 0);
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Layers: 2\n"), std::string::npos);
    EXPECT_NE(said.find("(2) "), std::string::npos);
    EXPECT_NE(said.find("\"a\") - X: 5 (5) - Y: 5 (5) - Width: 10 (10) - Height: 10 (10) - Visible: 1"),
              std::string::npos);
}

TEST_F(LayerCommands, ShadowBorderAndFreeing) {
    LayersDisplay d;
    SolidBrush(1, 10, 10, kGreen);
    ASSERT_EQ(Error("DisplayBrush", {1, 20, 20}), 0);
    WindowPuts().clear();
    // South-east, size 5, radius 3: the drawn box moved 5, 5 and grown by 3.
    ASSERT_EQ(Error("SetLayerShadow", {1, 1, 0x80000000u, 3, 5, 3}), 0);
    ASSERT_EQ(WindowPuts().size(), 1u);
    EXPECT_EQ(WindowPuts()[0], (PutRect{20, 20, 18, 18}));
    int64_t sx, sy, sw, sh;
    GetShadowRect(d.Layer(1), d.Layer(1)->display, &sx, &sy, &sw, &sh);
    EXPECT_EQ(sx, 22);
    EXPECT_EQ(sy, 22);
    EXPECT_EQ(sw, 16);
    EXPECT_EQ(sh, 16);
    EXPECT_NE(d.At(33, 33), 0x203040u);  // shadowed
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // Off again: the old bounds are refreshed.
    WindowPuts().clear();
    ASSERT_EQ(Error("SetLayerShadow", {1, 0}), 0);
    EXPECT_EQ(WindowPuts()[0], (PutRect{20, 20, 18, 18}));
    EXPECT_EQ(d.At(33, 33), 0x203040u);
    ASSERT_EQ(Error("SetLayerBorder", {1, 1, 0xFF0000, 2}), 0);
    EXPECT_EQ(d.At(18, 18), uint32_t(kRed));
    EXPECT_EQ(d.At(21, 21), uint32_t(kGreen));
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // A border beyond the allocator is refused and leaves the layer as it was.
    EXPECT_EQ(Error("SetLayerBorder", {1, 1, 0xFF0000, 2000000000}), ERR_MEM);
    EXPECT_EQ(d.Layer(1)->border.size, 2);
    // The layers go and their pixels stay (FreeLayers keeps by default).
    ASSERT_EQ(Error("FreeLayers", {}), 0);
    EXPECT_EQ(d.Count(), 0);
    EXPECT_EQ(ReadBitMapPixel(d.display->canvas, 18, 18, 0), uint32_t(kRed));
    SolidBrush(2, 4, 4, kBlue);
    ASSERT_EQ(Error("DisplayBrush", {2, 0, 0}), 0);
    ASSERT_EQ(Error("FreeLayers", {0}), 0);
    EXPECT_EQ(ReadBitMapPixel(d.display->canvas, 1, 1, 0), 0x203040u);
    // A freed brush that a layer shows lives on until the layer goes.
    ASSERT_EQ(Error("DisplayBrush", {2, 0, 0}), 0);
    ASSERT_EQ(Error("FreeBrush", {2}), 0);
    EXPECT_EQ(CountBrushRecords(), 2);
    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    EXPECT_EQ(CountBrushRecords(), 1);
}

TEST_F(LayerCommands, CreateLayerAndInsertLayer) {
    LayersDisplay d;
    ASSERT_EQ(Error("CreateLayer", {2, 3, 5, 4, Value::Fields({{"color", 0x112233}})}), 0);
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.At(2, 3), 0x112233u);
    EXPECT_EQ(d.Layer(1)->current->width, 5);
    // The brush went with the layer: freed once the layer is.
    EXPECT_EQ(CountBrushRecords(), 1);
    ASSERT_EQ(Error("CreateLayer", {10, 10, 4, 4, Value::Fields({{"alphachannel", 1}, {"clear", 1}})}), 0);
    EXPECT_EQ(d.At(11, 11), 0x203040u);  // all transparent
    SolidBrush(1, 3, 3, kRed);
    // An insert position beyond the list is the front; the area is shown.
    WindowPuts().clear();
    ASSERT_EQ(Error("InsertLayer", {9, OBJ_BRUSH, 1, 40, 40}), 0);
    EXPECT_EQ(d.Count(), 3);
    EXPECT_EQ(d.Layer(3)->current->x, 40);
    EXPECT_EQ(d.At(41, 41), uint32_t(kRed));
    ASSERT_EQ(Error("InsertLayer", {1, OBJ_BRUSH, 1, 41, 41, 1}), 0);
    EXPECT_EQ(d.Layer(1)->hidden, 1);
    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    EXPECT_EQ(CountBrushRecords(), 2);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
}

TEST_F(LayerCommands, ConvertToBrushTakesTheLayersPicture) {
    LayersDisplay d;
    std::vector<uint32_t> pixels;
    for (uint32_t i = 0; i < 64; i++) pixels.push_back(i * 0x030201u);
    ASSERT_EQ(MakeBrush(1, 8, pixels), 0);
    ASSERT_EQ(Error("DisplayBrushPart", {1, 2, 3, 10, 10, 4, 5, Value::Fields({{"name", "part"}})}), 0);
    ASSERT_EQ(Error("ConvertToBrush", {OBJ_LAYER, "part", 5}), 0);
    ASSERT_NE(Brush(5), nullptr);
    EXPECT_EQ(Brush(5)->width, 4);
    EXPECT_EQ(Brush(5)->height, 5);
    EXPECT_EQ(Pixel(Brush(5), 0, 0), pixels[3 * 8 + 2]);
    EXPECT_EQ(Pixel(Brush(5), 3, 4), pixels[7 * 8 + 5]);
    EXPECT_EQ(Error("ConvertToBrush", {OBJ_LAYER, 2, 6}), ERR_LAYERRANGE);
}

TEST_F(LayerCommands, LayerScalingDrawsDisplayContentsAtTheScaleSize) {
    OffscreenDisplay d(40, 30, {{"scalemode", 2}, {"scalewidth", 80}, {"scaleheight", 60}, {"color", 0x203040}});
    ASSERT_EQ(d.display->layersOn, 1);
    ASSERT_EQ(d.display->bgpic->shownWidth, 80);
    RefreshDisplayRect(Machine(), 0, 0, 80, 60);
    SolidBrush(1, 5, 4, kRed);
    ASSERT_EQ(Error("DisplayBrush", {1, 10, 6}), 0);
    vlLayer *l = GetLayerByIndex(d.display->bgpic, 1);
    ASSERT_NE(l->display, l->transformed);
    EXPECT_EQ(l->display->drawnX, 20);
    EXPECT_EQ(l->display->drawnY, 12);
    EXPECT_EQ(l->display->drawnWidth, 10);
    EXPECT_EQ(l->display->drawnHeight, 8);
    EXPECT_EQ(ReadBitMapPixel(d.display->composite, 20, 12, 0), uint32_t(kRed));
    EXPECT_EQ(ReadBitMapPixel(d.display->composite, 29, 19, 0), uint32_t(kRed));
    EXPECT_EQ(ReadBitMapPixel(d.display->composite, 30, 19, 0), 0x203040u);
    // Moves and queries work in picture coordinates.
    ASSERT_EQ(Error("TranslateLayer", {1, 5, 0}), 0);
    EXPECT_EQ(l->display->drawnX, 30);
    Outcome o = Call("GetLayerAtPos", {16, 7});
    EXPECT_EQ(o.results[0].number, 1);
    ASSERT_EQ(Error("DisplayBrush", {1, 0, 0, Value::Fields({{"rotate", 90}})}), 0);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    EXPECT_EQ(Error("DisableLayers", {}), ERR_NODISLAYERS);
    // Back to the picture's own size: the display contents go.
    ASSERT_EQ(Error("ChangeDisplaySize", {40, 30}), 0);
    FreeAllLayers(Machine(), d.display->bgpic, 1, 1);
}

TEST_F(LayerCommands, MoveListsApplyAFrameAndRefreshEachAreaOnce) {
    LayersDisplay d;
    SolidBrush(1, 8, 8, kRed);
    SolidBrush(2, 6, 6, kGreen);
    SolidBrush(3, 4, 4, kBlue);
    ASSERT_EQ(Error("DisplayBrush", {1, 0, 0}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 20, 0}), 0);
    Outcome o = Call("AddMove", {Value(), OBJ_LAYER, 1, 4, 2});
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(o.results.size(), 1u);
    const Value list = o.results[0];
    ASSERT_EQ(list.type, VM_TLIGHTUSERDATA);
    // Layer 2 moves next to layer 1's new place: the areas overlap.
    ASSERT_EQ(Error("AddMove", {list, OBJ_LAYER, 2, 10, 2}), 0);
    // A brush no layer shows becomes a new layer at the front.
    ASSERT_EQ(Error("AddMove", {list, OBJ_BRUSH, 2, 40, 30}), 0);
    WindowPuts().clear();
    ASSERT_EQ(Error("DoMove", {list}), 0);
    EXPECT_EQ(d.Count(), 3);
    EXPECT_EQ(d.Layer(1)->current->x, 4);
    EXPECT_EQ(d.Layer(2)->current->x, 10);
    EXPECT_EQ(d.Layer(3)->sourceId.id, 2);
    // Layer 1 from 0..7 to 4..11, layer 2 from 20..27 to 10..17: one union;
    // the new layer apart.
    ASSERT_EQ(WindowPuts().size(), 2u);
    EXPECT_EQ(WindowPuts()[0], (PutRect{0, 0, 28, 10}));
    EXPECT_EQ(WindowPuts()[1], (PutRect{40, 30, 6, 6}));
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // Played again, the brush entry moves the layer that shows it now.
    ASSERT_EQ(Error("DoMove", {list}), 0);
    EXPECT_EQ(d.Count(), 3);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // UNDO with level 0 removes the front-most match and keeps level 1.
    Outcome u = Call("AddMove", {Value(), OBJ_UNDO, OBJ_BRUSH, 1, 0});
    ASSERT_EQ(u.error, 0);
    ASSERT_EQ(Error("AddMove", {u.results[0], OBJ_HIDELAYER, 1}), 0);
    ASSERT_EQ(Error("DoMove", {u.results[0]}), 0);
    EXPECT_EQ(d.Count(), 2);
    EXPECT_EQ(d.Layer(1)->current->x, 4);
    EXPECT_EQ(d.Layer(1)->hidden, 1);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // A brush to hide that no layer shows: 1055, what came before stays.
    ASSERT_EQ(Error("AddMove", {7, OBJ_REMOVELAYER, 1}), 0);
    ASSERT_EQ(Error("AddMove", {7, OBJ_HIDEBRUSH, 3}), 0);
    EXPECT_EQ(Error("DoMove", {7}), ERR_WRONGUSAGE);
    EXPECT_EQ(d.Count(), 1);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // Lists by number and by handle; a handle that names none.
    for (int32_t i = 2; i < 512; i++) ASSERT_EQ(Error("AddMove", {7, OBJ_LAYER, 1, i, 0}), 0);
    EXPECT_EQ(Error("AddMove", {7, OBJ_LAYER, 1, 0, 0}), ERR_INTERNAL);
    ASSERT_EQ(Error("ClearMove", {7}), 0);
    EXPECT_EQ(Error("ClearMove", {7}), ERR_FINDMOVE);
    char text[256];
    ErrorMessageText(ERR_FINDMOVE, text, sizeof text);
    EXPECT_STREQ(text, "Could not find move queue 7!");
    ASSERT_EQ(Error("ClearMove", {list}), 0);
    EXPECT_EQ(Error("AddMove", {list, OBJ_LAYER, 1, 0, 0}), ERR_FINDARRAY);
    EXPECT_EQ(Error("DoMove", {list}), ERR_FINDARRAY);
    EXPECT_EQ(Error("ClearMove", {list}), ERR_FINDARRAY);
    EXPECT_EQ(Error("NextFrame", {1}), ERR_NOANMLAYER);
    ASSERT_EQ(Error("ClearMove", {u.results[0]}), 0);
}

TEST_F(LayerCommands, GetAttributeOfLayers) {
    {
        OffscreenDisplay plain;
        EXPECT_EQ(Error("GetAttribute", {OBJ_LAYER, 1, 0}), ERR_NOLAYERS);
    }
    LayersDisplay d;
    SolidBrush(1, 7, 5, kRed);
    for (int32_t i = 0; i < 3; i++) ASSERT_EQ(Error("DisplayBrush", {1, 10 * i, 3}), 0);
    std::strcpy(d.Layer(2)->groupName, "grp");
    auto attribute = [](std::vector<Value> args) {
        Outcome o = Call("GetAttribute", args);
        return o.error ? Value(-o.error) : o.results[0];
    };
    constexpr int32_t kWidth = 0, kXPos = 7, kLayers = 6, kNumFrames = 11, kZPos = 74, kGroup = 62;
    EXPECT_EQ(attribute({OBJ_LAYER, 2, kWidth}).number, 7);
    EXPECT_EQ(attribute({OBJ_LAYER, 2, kXPos}).number, 10);
    EXPECT_EQ(attribute({OBJ_LAYER, 3, kZPos}).number, 3);
    EXPECT_EQ(attribute({OBJ_LAYER, 1, kLayers}).number, 3);
    EXPECT_EQ(attribute({OBJ_LAYER, 2, kGroup}).text, "grp");
    EXPECT_EQ(attribute({OBJ_LAYER, 5, kWidth}).number, -ERR_LAYERRANGE);
    EXPECT_EQ(attribute({OBJ_LAYER, 1, kNumFrames}).number, -ERR_NOANMLAYER);
}

TEST_F(LayerCommands, LayerButtonsFollowTheirLayers) {
    gButtonLayerHooks = {FindButtonLayerArg, ButtonLayerVisibleNow, ButtonLayerHitAt, ButtonLayerPositionOf,
                         ButtonLayerNameOf};
    LayersDisplay d;
    std::vector<uint32_t> dot(16, 0);
    dot[5] = 0xFF00FF00;  // pixel 1, 1 of a 4x4 brush
    ASSERT_EQ(MakeBrush(1, 4, dot, OBJ_ALPHACHANNEL), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 10, 10, Value::Fields({{"name", "b"}})}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 20, 10}), 0);
    const Value handlers = Value::Fields({{"onmousedown", Value::Fields({})}});
    // MakeButton looks the layer up first.
    ASSERT_EQ(Error("MakeButton", {1, 1, 9, 0, 0, handlers}), ERR_LAYERRANGE);
    vlBGPicButton *exact = AddLayerButton(d.Picture(), d.Layer(1));
    exact->pixelExact = 1;
    vlBGPicButton *plain = AddLayerButton(d.Picture(), d.Layer(2));
    EXPECT_TRUE(HitTestButton(Machine(), 11, 11, exact));
    EXPECT_FALSE(HitTestButton(Machine(), 10, 10, exact));  // transparent there
    EXPECT_TRUE(HitTestButton(Machine(), 20, 10, plain));
    EXPECT_FALSE(HitTestButton(Machine(), 24, 10, plain));
    EXPECT_EQ(ButtonLayerPosition(plain->layer), 2);
    EXPECT_STREQ(ButtonLayerName(exact->layer), "b");
    ASSERT_EQ(Error("HideLayer", {2}), 0);
    EXPECT_FALSE(ButtonQualifies(plain));
    // The button goes with its layer; a replaced layer keeps it.
    ASSERT_EQ(Error("SetLayerStyle", {"b", Value::Fields({{"id", 1}, {"partx", 1}, {"partwidth", 2}})}), 0);
    EXPECT_EQ(exact->layer, d.Layer(1));
    ASSERT_EQ(Error("RemoveLayer", {2}), 0);
    EXPECT_EQ(d.Picture()->buttons, exact);
    EXPECT_EQ(exact->next, nullptr);
    ReleaseButton(Machine(), &d.Picture()->buttons, exact);
    gButtonLayerHooks = {};
}

TEST_F(LayerCommands, InsertLayerOnAnEmptyListClamps) {
    LayersDisplay d;
    SolidBrush(1, 3, 3, kRed);
    WindowPuts().clear();
    ASSERT_EQ(Error("InsertLayer", {5, OBJ_BRUSH, 1, 1, 1}), 0);
    EXPECT_EQ(d.Count(), 1);
    ASSERT_FALSE(WindowPuts().empty());
    EXPECT_EQ(d.At(1, 1), uint32_t(kRed));
}

TEST_F(LayerCommands, Errors) {
    {
        OffscreenDisplay plain;  // layers off
        for (const char *command : {"SwapLayers", "GetLayerAtPos"})
            EXPECT_EQ(Error(command, {1, 1}), ERR_NOLAYERS) << command;
        EXPECT_EQ(Error("TranslateLayer", {1, 1, 1}), ERR_NOLAYERS);
        for (const char *command : {"LayerToBack", "RemoveLayer", "FreeLayers", "HideLayer", "DumpLayers"})
            EXPECT_EQ(Error(command, {1}), ERR_NOLAYERS) << command;
        EXPECT_EQ(Error("CreateLayer", {0, 0, 4, 4}), ERR_NOLAYERS);
        EXPECT_EQ(Error("SetObjectData", {OBJ_LAYER, 1, "k", 1}), ERR_NOLAYERS);
    }
    LayersDisplay d;
    SolidBrush(1, 4, 4, kRed);
    for (int32_t i = 0; i < 3; i++) ASSERT_EQ(Error("DisplayBrush", {1, i, i}), 0);
    struct Case {
        const char *command;
        std::vector<Value> arguments;
        int32_t error;
    } const cases[] = {
        {"SwapLayers", {1, 1}, ERR_WRONGUSAGE},
        {"SwapLayers", {1, 9}, ERR_LAYERRANGE},
        {"SwapLayers", {"nobody", 1}, ERR_FINDLAYER},
        {"SwapLayers", {Value::Fields({}), 1}, ERR_STRORNUM},
        {"ShowLayer", {"nobody"}, ERR_FINDLAYER},
        {"ShowLayer", {0}, ERR_LAYERRANGE},
        {"HideLayer", {Value::Fields({})}, ERR_STRORNUM},
        {"SetLayerZPos", {2, 2}, ERR_WRONGUSAGE},
        {"SetLayerZPos", {2, -1}, ERR_WRONGUSAGE},
        {"SetLayerShadow", {9, 1, 0, 0}, ERR_WRONGUSAGE},  // radius checked before the layer
        {"SetLayerShadow", {1, 1, 0, 5, -1}, ERR_WRONGUSAGE},
        {"SetLayerShadow", {1, 1, 0, 5, 4, 3, 0}, ERR_WRONGUSAGE},
        {"SetLayerShadow", {9, 1}, ERR_LAYERRANGE},
        {"SetLayerBorder", {1, 1, 0, 0}, ERR_WRONGUSAGE},
        {"SetLayerBorder", {4, 1}, ERR_LAYERRANGE},
        {"InsertLayer", {-1, OBJ_BRUSH, 1, 0, 0}, ERR_INVINSERT},
        {"InsertLayer", {1, OBJ_BOX, 1, 0, 0}, ERR_WRONGUSAGE},
        {"InsertLayer", {1, OBJ_BRUSH, 7, 0, 0}, ERR_FINDBRUSH},
        {"InsertLayer", {1, OBJ_ANIM, 7, 0, 0}, ERR_FINDANIM},
        {"TranslateLayer", {4, 1, 1}, ERR_LAYERRANGE},
        {"SetLayerName", {4, "x"}, ERR_LAYERRANGE},
        {"GetLayerStyle", {0}, ERR_LAYERRANGE},
        {"ModifyLayerFrames", {1, 1}, ERR_NOANMLAYER},
        {"CreateLayer", {0, 0, 4, 4, Value::Fields({{"mask", 1}, {"alphachannel", 1}})}, ERR_WRONGUSAGE},
        {"CreateLayer", {0, 0, 4, 4, Value::Fields({{"frames", -1}})}, ERR_WRONGUSAGE},
        {"CreateLayer", {0, 0, 4, 4, Value::Fields({{"frames", 3}})}, ERR_UNSUPPORTEDFEAT},
        {"CreateLayer", {0, 0, 0, 4}, ERR_BADDIMENSIONS},
        {"SelectLayer", {7}, ERR_LAYERRANGE},
        {"GetObjectData", {OBJ_LAYER, 9, "k"}, ERR_LAYERRANGE},
    };
    for (const Case &c : cases) EXPECT_EQ(Error(c.command, c.arguments), c.error) << c.command;
    EXPECT_EQ(d.Count(), 3);
    // The name of a layer that is not there goes into the message.
    EXPECT_EQ(Error("HideLayer", {"ghost"}), ERR_FINDLAYER);
    char text[256];
    ErrorMessageText(ERR_FINDLAYER, text, sizeof text);
    EXPECT_STREQ(text, "Cannot find layer \"ghost\" in current BGPic!");
    // RemoveLayer of a group of 257 removes none.
    for (int32_t i = 0; i < 254; i++) ASSERT_EQ(Error("DisplayBrush", {1, 0, 0}), 0);
    for (vlLayer *l = FirstLayer(&d.Picture()->layers); l; l = NextLayer(l)) std::strcpy(l->groupName, "all");
    EXPECT_EQ(Error("RemoveLayer", {"all"}), ERR_INTERNAL);
    EXPECT_EQ(d.Count(), 257);
    // The layer commands refuse while a brush is selected.
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    EXPECT_EQ(Error("SwapLayers", {1, 2}), ERR_SELECTBRUSH);
    ASSERT_EQ(Error("EndSelect", {}), 0);
}

TEST_F(LayerCommands, SwitchingLayers) {
    LayersDisplay d;
    // While double buffering layers can be switched off but not on.
    ASSERT_EQ(Error("DisableLayers", {}), 0);
    ASSERT_EQ(Error("BeginDoubleBuffer", {}), 0);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
    EXPECT_EQ(Error("EnableLayers", {}), ERR_ENDDOUBLEBUFFER);
    ASSERT_EQ(Error("EndDoubleBuffer", {}), 0);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    SolidBrush(1, 4, 4, kRed);
    ASSERT_EQ(Error("SelectBrush", {1}), 0);
    EXPECT_EQ(Error("EnableLayers", {}), ERR_LAYERSON);
    EXPECT_EQ(Error("DisableLayers", {}), ERR_LAYERSON);
    ASSERT_EQ(Error("EndSelect", {}), 0);
    // The picture keeps its layers while they are off.
    ASSERT_EQ(Error("DisplayBrush", {1, 0, 0}), 0);
    ASSERT_EQ(Error("DisableLayers", {}), 0);
    EXPECT_EQ(d.Count(), 1);
}

TEST_F(LayerCommands, DrawingIntoASelectedLayerChangesOnlyThatLayer) {
    LayersDisplay d;
    SolidBrush(1, 8, 8, kRed);
    ASSERT_EQ(Error("DisplayBrush", {1, 0, 0}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 20, 0}), 0);
    SolidBrush(2, 2, 2, kBlue);
    ASSERT_EQ(Error("SelectLayer", {2}), 0);
    ASSERT_EQ(Error("DisplayBrush", {2, 1, 1}), 0);
    ASSERT_EQ(Error("EndSelect", {}), 0);
    EXPECT_EQ(d.At(21, 1), uint32_t(kBlue));
    EXPECT_EQ(d.At(1, 1), uint32_t(kRed));
    EXPECT_EQ(Pixel(Brush(1), 1, 1), uint32_t(kRed));  // the script's brush is unchanged
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_EQ(Error("RemoveLayer", {2}), 0);
    EXPECT_EQ(CountBrushRecords(), 2);  // the layer's private copy went with it
}

TEST_F(LayerCommands, SelectedPictureQueuesItsLayersUntilEndSelect) {
    LayersDisplay d;
    SolidBrush(1, 6, 6, kRed);
    ASSERT_EQ(Error("SelectBGPic", {Value()}), 0);
    WindowPuts().clear();
    ASSERT_EQ(Error("DisplayBrush", {1, 3, 3}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 9, 3}), 0);
    EXPECT_TRUE(WindowPuts().empty());
    EXPECT_EQ(d.Layer(1)->pending, 1);
    ASSERT_EQ(Error("EndSelect", {}), 0);
    EXPECT_EQ(d.Layer(1)->pending, 0);
    // The two touching areas were merged into one put.
    ASSERT_EQ(WindowPuts().size(), 1u);
    EXPECT_EQ(WindowPuts()[0], (PutRect{3, 3, 12, 6}));
    EXPECT_EQ(d.At(10, 4), uint32_t(kRed));
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
}

}  // namespace
