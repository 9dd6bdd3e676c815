// Moving objects on displays with layers on: MoveBrush and MoveTextObject
// move the front-most layer that shows the object (or a new one made at
// the front), MoveLayer moves a layer by position or name; each ends with
// the layer at the target and a composite equal to a full redraw. Without
// layers a text object is moved by its drawing offset, where
// DisplayTextObject puts it. A background MoveLayer keeps working after
// SetLayerStyle draws the moved layer again as a new record. TEXTOBJECT
// entries of move lists make and move text object layers; SetLayerStyle's
// "id" and "type" change what such a layer shows in its place.
#include <vector>

#include "display/display_hooks.h"
#include "display/graphics/async_draws.h"
#include "display/moveobject/move_record.h"
#include "display/moveobject/moveobject_library.h"
#include "display/tests/support/layer_harness.h"
#include "imaging/async_draw.h"
#include "text/tests/support/text_layers_fixture.h"

namespace {

using namespace layertest;

constexpr int32_t kBackground = 0x203040;
constexpr int32_t kKeep = 100000;  // USELAYERPOSITION

class MovesThroughLayers : public texttest::TextLayersFixture {
protected:
    static void SetUpTestSuite() {
        TextLayersFixture::SetUpTestSuite();
        static const bool registered = RegisterMoveobjectLibrary(Machine()) == 0;
        ASSERT_TRUE(registered);
    }
    void TearDown() override {
        FreeAsyncDraws(Machine());
        TextLayersFixture::TearDown();
    }
    static int32_t X(const vlLayer *l) { return l->current->x; }
    static int32_t Y(const vlLayer *l) { return l->current->y; }
};

// A brush shown by two layers moves the front-most of them; a brush no
// layer shows gets a new layer at the front; the layers library's other
// layers stay where they are.
TEST_F(MovesThroughLayers, MoveBrushMovesTheFrontLayerThatShowsTheBrush) {
    LayersDisplay d(96, 64, kBackground);
    ASSERT_EQ(Error("CreateBrush", {1, 10, 8, 0xFF0000}), 0);
    ASSERT_EQ(Error("CreateBrush", {2, 6, 6, 0x00FF00}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 0, 0}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 30, 2}), 0);
    ASSERT_EQ(Error("DisplayBrush", {2, 70, 40}), 0);
    ASSERT_EQ(Error("MoveBrush", {1, 5, 5, 60, 33, 7}), 0);
    ASSERT_EQ(d.Count(), 3);
    EXPECT_EQ(X(d.Layer(1)), 0);
    EXPECT_EQ(Y(d.Layer(1)), 0);
    EXPECT_EQ(X(d.Layer(2)), 60);
    EXPECT_EQ(Y(d.Layer(2)), 33);
    EXPECT_EQ(X(d.Layer(3)), 70);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    EXPECT_EQ(d.At(61, 34) & 0xFFFFFF, 0xFF0000u);
    // What the layer left behind is background again.
    EXPECT_EQ(d.At(31, 3) & 0xFFFFFF, uint32_t(kBackground));

    ASSERT_EQ(Error("CreateBrush", {3, 4, 4, 0x0000FF}), 0);
    ASSERT_EQ(Error("MoveBrush", {3, 0, 50, 40, 50}), 0);
    ASSERT_EQ(d.Count(), 4);
    EXPECT_EQ(d.Layer(4)->type, OBJ_BRUSH);
    EXPECT_EQ(X(d.Layer(4)), 40);
    EXPECT_EQ(Y(d.Layer(4)), 50);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // The brush is free again once the move ended.
    EXPECT_EQ(Error("FreeBrush", {3}), 0);
}

// MoveLayer by position and by name, USELAYERPOSITION keeping a
// coordinate, and its refusals.
TEST_F(MovesThroughLayers, MoveLayerByPositionOrName) {
    LayersDisplay d(96, 64, kBackground);
    ASSERT_EQ(Error("CreateBrush", {1, 10, 8, 0xFF0000}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 12, 20}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 50, 4}), 0);
    ASSERT_EQ(Error("SetLayerName", {2, "second"}), 0);
    ASSERT_EQ(Error("MoveLayer", {1, kKeep, kKeep, 40, kKeep, 3}), 0);
    EXPECT_EQ(X(d.Layer(1)), 40);
    EXPECT_EQ(Y(d.Layer(1)), 20);
    ASSERT_EQ(Error("MoveLayer", {"second", 50, 4, 0, 40, Value::Fields({{"speed", -2}, {"fx", 2}})}), 0);
    EXPECT_EQ(X(d.Layer(2)), 0);
    EXPECT_EQ(Y(d.Layer(2)), 40);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());

    EXPECT_EQ(Error("MoveLayer", {9, 0, 0, 10, 10}), ERR_LAYERRANGE);
    EXPECT_EQ(Error("MoveLayer", {"none", 0, 0, 10, 10}), ERR_FINDLAYER);
    EXPECT_EQ(Error("MoveLayer", {1, 0, 0, 10, 10, 0}), ERR_WRONGUSAGE);
    ASSERT_EQ(Error("DisableLayers", {}), 0);
    EXPECT_EQ(Error("MoveLayer", {1, 0, 0, 10, 10}), ERR_NOLAYERS);
}

// A background MoveLayer goes on with the record that SetLayerStyle made
// when it drew the layer with another brush.
TEST_F(MovesThroughLayers, ABackgroundMoveFollowsARedrawnLayer) {
    LayersDisplay d(96, 64, kBackground);
    ASSERT_EQ(Error("CreateBrush", {1, 10, 8, 0xFF0000}), 0);
    ASSERT_EQ(Error("CreateBrush", {2, 12, 6, 0x00FF00}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 0, 30}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 80, 0}), 0);
    const Outcome r = Call("MoveLayer", {1, 0, 30, 60, 30, Value::Fields({{"speed", 5}, {"async", 1}})});
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.results.size(), 1u);
    for (int32_t i = 0; i < 3; i++) ASSERT_EQ(Error("AsyncDrawFrame", {r.results[0]}), 0);
    const int32_t before = X(d.Layer(1));
    EXPECT_GT(before, 0);
    // The moved layer cannot be removed, only drawn again.
    EXPECT_EQ(Error("RemoveLayer", {1}), ERR_REMADLAYER);
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"id", 2}})}), 0);
    EXPECT_EQ(X(d.Layer(1)), before);
    bool finished = false;
    for (int32_t i = 0; i < 40 && !finished; i++) {
        const Outcome step = Call("AsyncDrawFrame", {r.results[0]});
        ASSERT_EQ(step.error, 0);
        finished = step.results.size() == 1 && step.results[0].number == 1;
    }
    EXPECT_TRUE(finished);
    ASSERT_EQ(d.Count(), 2);
    EXPECT_EQ(X(d.Layer(1)), 60);
    EXPECT_EQ(d.Layer(1)->current->width, 12);
    EXPECT_EQ(X(d.Layer(2)), 80);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
}

// MoveTextObject ends where DisplayTextObject puts the object: without
// layers its picture is drawn at the text's drawing offset; with layers
// the object's layer moves there.
TEST_F(MovesThroughLayers, MoveTextObjectEndsWhereDisplayTextObjectDraws) {
    // A shadow puts the picture's corner away from the text position.
    ASSERT_EQ(Error("SetFontStyle", {0x20, 0xFF00FF, 2, 7}), 0);
    ASSERT_EQ(Error("CreateTextObject", {1, "Move me"}), 0);
    vlTextObject *t = nullptr;
    const vlObjectRef ref{1, nullptr};
    ASSERT_EQ(FindTextObject(Machine(), &ref, &t, 0), 0);
    ASSERT_TRUE(t->leftOffset != 0 || t->topOffset != 0);
    std::vector<uint32_t> expected;
    {
        OffscreenDisplay plain(96, 64, {{"color", kBackground}});
        ASSERT_EQ(Error("DisplayTextObject", {1, 30, 20}), 0);
        expected = Pixels(plain.display->canvas);
    }
    {
        OffscreenDisplay plain(96, 64, {{"color", kBackground}});
        ASSERT_EQ(Error("MoveTextObject", {1, 0, 0, 30, 20}), 0);
        EXPECT_EQ(Pixels(plain.display->canvas), expected)
            << "offset " << t->leftOffset << "," << t->topOffset;
    }
    LayersDisplay d(96, 64, kBackground);
    ASSERT_EQ(Error("MoveTextObject", {1, 0, 0, 30, 20, 4}), 0);
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Layer(1)->type, OBJ_TEXTOBJECT);
    EXPECT_EQ(Pixels(d.display->composite), expected);
    // The next move takes that layer again.
    ASSERT_EQ(Error("MoveTextObject", {1, 30, 20, 10, 40}), 0);
    EXPECT_EQ(d.Count(), 1);
    EXPECT_EQ(X(d.Layer(1)), 10);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    EXPECT_EQ(Error("MoveTextObject", {7, 0, 0, 10, 40}), ERR_FINDTEXTOBJECT);
}

// TEXTOBJECT entries of a move list: the first DoMove makes the object's
// layer at the front where DisplayTextObject draws it, the next one moves
// that layer; InsertLayer of a text object makes it at a position.
TEST_F(MovesThroughLayers, TextObjectMoveEntriesMakeAndMoveTheLayer) {
    ASSERT_EQ(Error("CreateTextObject", {1, "Listed"}), 0);
    std::vector<uint32_t> expected;
    {
        OffscreenDisplay plain(96, 64, {{"color", kBackground}});
        ASSERT_EQ(Error("DisplayTextObject", {1, 20, 30}), 0);
        expected = Pixels(plain.display->canvas);
    }
    LayersDisplay d(96, 64, kBackground);
    ASSERT_EQ(Error("CreateBrush", {1, 8, 8, 0xFF0000}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 80, 50}), 0);
    ASSERT_EQ(Error("AddMove", {4, OBJ_TEXTOBJECT, 1, 4, 4}), 0);
    ASSERT_EQ(Error("DoMove", {4}), 0);
    ASSERT_EQ(d.Count(), 2);
    EXPECT_EQ(d.Layer(2)->type, OBJ_TEXTOBJECT);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_EQ(Error("ClearMove", {4}), 0);
    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    ASSERT_EQ(Error("AddMove", {4, OBJ_TEXTOBJECT, 1, 20, 30}), 0);
    ASSERT_EQ(Error("DoMove", {4}), 0);
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(Pixels(d.display->composite), expected);
    ASSERT_EQ(Error("AddMove", {5, OBJ_TEXTOBJECT, 9, 0, 0}), 0);
    EXPECT_EQ(Error("DoMove", {5}), ERR_FINDTEXTOBJECT);
    // InsertLayer makes the same layer behind the others.
    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 80, 50}), 0);
    ASSERT_EQ(Error("InsertLayer", {1, OBJ_TEXTOBJECT, 1, 20, 30}), 0);
    ASSERT_EQ(d.Count(), 2);
    EXPECT_EQ(d.Layer(1)->type, OBJ_TEXTOBJECT);
    EXPECT_EQ(X(d.Layer(1)), 20);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_EQ(Error("RemoveLayer", {2}), 0);
    EXPECT_EQ(Pixels(d.display->composite), expected);
    EXPECT_EQ(Error("InsertLayer", {1, OBJ_TEXTOBJECT, 9, 0, 0}), ERR_FINDTEXTOBJECT);
}

// "id" gives a text object layer another object, "type" makes it a brush
// layer and back; each redraws as DisplayTextObject draws without layers.
TEST_F(MovesThroughLayers, IdAndTypeChangeWhatATextObjectLayerShows) {
    ASSERT_EQ(Error("CreateTextObject", {1, "First"}), 0);
    ASSERT_EQ(Error("CreateTextObject", {2, "Second one"}), 0);
    auto plain = [](int32_t id) {
        OffscreenDisplay off(96, 64, {{"color", kBackground}});
        EXPECT_EQ(Error("DisplayTextObject", {id, 7, 9}), 0);
        return Pixels(off.display->canvas);
    };
    const std::vector<uint32_t> first = plain(1), second = plain(2);
    LayersDisplay d(96, 64, kBackground);
    ASSERT_EQ(Error("CreateBrush", {1, 5, 5, 0xFF0000}), 0);
    ASSERT_EQ(Error("DisplayTextObject", {1, 7, 9}), 0);
    ASSERT_EQ(Error("SetLayerName", {1, "label"}), 0);
    ASSERT_EQ(Error("SetLayerStyle", {"label", Value::Fields({{"id", 2}})}), 0);
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(Pixels(d.display->composite), second);
    ASSERT_EQ(Error("SetLayerStyle", {"label", Value::Fields({{"type", OBJ_BRUSH}, {"id", 1}})}), 0);
    EXPECT_EQ(d.Layer(1)->type, OBJ_BRUSH);
    EXPECT_EQ(d.At(8, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Error("SetLayerStyle", {"label", Value::Fields({{"type", OBJ_TEXTOBJECT}})}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(Error("SetLayerStyle", {"label", Value::Fields({{"type", OBJ_TEXTOBJECT}, {"id", 5}})}),
              ERR_FINDTEXTOBJECT);
    ASSERT_EQ(Error("SetLayerStyle", {"label", Value::Fields({{"type", OBJ_TEXTOBJECT}, {"id", 1}})}), 0);
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Layer(1)->type, OBJ_TEXTOBJECT);
    EXPECT_STREQ(d.Layer(1)->name, "label");
    EXPECT_EQ(Pixels(d.display->composite), first);
}

}  // namespace
