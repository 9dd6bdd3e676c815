// The layer style engine on a display without a window: moves and
// attributes in place, geometry through the transformed content, a new
// object drawn again as a layer that keeps the old one's place, name,
// style, buttons and data; the errors; the composite after every change.
#include <cstring>
#include <limits>

#include "display/render/transform_matrix.h"
#include "display/tests/support/layer_harness.h"
#include "libs/event/event_buttons.h"
#include "libs/system/commands/system_clipboard.h"

namespace {

using namespace layertest;

// Drives the layer commands by name through Error, where 0 means success, then reads the layer
// record back through d.Layer and checks the picture with CompositeDiffers, whose empty result
// means no difference. The steps of a test build on each other: the position, size, type and order
// that one command leaves are the start of the next, so a step added or moved changes the numbers
// expected further down. The matrix test needs no display and calls the transform functions
// directly.
constexpr uint32_t kBackground = 0x203040;

// A failed ASSERT in this helper returns from the helper alone; the calling test goes on and fails
// at the first command that needs the brush. The width is widened before the product, so the pixel
// count is computed as size_t.
void SolidBrush(int32_t id, int32_t width, int32_t height, uint32_t colour) {
    ASSERT_EQ(MakeBrush(id, width, std::vector<uint32_t>(size_t(width) * height, colour)), 0);
}

// Builds a matrix from known scales and an angle, then expects the decomposition to return the
// same two scales. 270 and -90 are the same rotation and must give the same answer.
TEST(LayerTransforms, DecomposeEveryQuarterTurnAndScale) {
    const double angles[] = {0, 30, 90, 180, 270, -90};
    const double scales[][2] = {{1, 1}, {2, 2}, {0.5, 0.5}, {2, 0.5}};
    for (double angle : angles)
        for (const auto &sc : scales) {
            SCOPED_TRACE("angle " + std::to_string(angle) + " scale " + std::to_string(sc[0]) + "/" +
                         std::to_string(sc[1]));
            // Each round starts from a fresh copy of the default, so no matrix carries over from
            // the round before.
            vlDrawTransform t = gDrawTransformDefault;
            BuildTransformMatrix(&t, 0, 0, 10, 10, sc[0], sc[1], angle);
            double s1 = 0, s2 = 0;
            // The scales mean something here just when the call reports an angle, so the round
            // stops on any other result.
            ASSERT_EQ(DecomposeTransform(&t, &s1, &s2), 1);
            EXPECT_NEAR(s1, sc[0], 1e-6);
            EXPECT_NEAR(s2, sc[1], 1e-6);
        }
    // A shear decomposes to no angle: the row lengths come out.
    vlDrawTransform skew = gDrawTransformDefault;
    // The rows are (1, 0) and (3, 4). Their dot product is 3, not 0, so no rotation with scales
    // can produce them; their lengths are 1 and sqrt(9 + 16) = 5.
    const double m[4] = {1, 0, 3, 4};
    std::memcpy(skew.matrix, m, sizeof m);
    double s1 = 0, s2 = 0;
    // The result 0 says that no angle was found, yet both outputs are still filled.
    EXPECT_EQ(DecomposeTransform(&skew, &s1, &s2), 0);
    EXPECT_DOUBLE_EQ(s1, 1);
    EXPECT_DOUBLE_EQ(s2, 5);
}

class LayerStyles : public LayersTest {
protected:
    // The hook is set after the base SetUp, so it stands whatever that call assigns.
    void SetUp() override {
        LayersTest::SetUp();
        gSystemObjectHooks.GetLayerObjectData = GetLayerObjectData;
    }
};

// A red 10 x 8 layer starts at (4, 4) and a green 6 x 6 layer at (30, 30). They stay apart while
// single pixels are read, so a sampled colour belongs to one layer or to the background.
TEST_F(LayerStyles, MovesAttributesAndGeometry) {
    LayersDisplay d(48, 40, kBackground);
    SolidBrush(1, 10, 8, 0xFF0000);
    SolidBrush(2, 6, 6, 0x00FF00);
    ASSERT_EQ(Error("DisplayBrush", {1, 4, 4}), 0);
    ASSERT_EQ(Error("DisplayBrush", {2, 30, 30}), 0);
    // Kept for the whole test: these changes must edit the record in place, so the pointer has to
    // stay valid even when the layer's number changes.
    vlLayer *back = d.Layer(1);
    // A move of the back layer: the same record, moved and shown.
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"x", 10}})}), 0);
    EXPECT_EQ(d.Layer(1), back);
    EXPECT_EQ(back->current->drawnX, 10);
    // The brush now covers x 10 to 19; y stays 4 because its key was absent.
    EXPECT_EQ(d.At(10, 4), 0xFF0000u);
    // This point lay inside the old area, x 4 to 13, so it shows that the move uncovered the
    // background.
    EXPECT_EQ(d.At(5, 4), kBackground);
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"translatex", 2}, {"translatey", 3}})}), 0);
    // translatey is relative: 4 + 3 = 7.
    EXPECT_EQ(back->current->drawnY, 7);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // A width of 50 percent halves the layer.
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"width", "50%"}})}), 0);
    // 50 percent of 10 is 5, and without a height key the 8 rows stay. The scaled size appears in
    // the transformed content.
    EXPECT_EQ(back->transformed->drawnWidth, 5);
    EXPECT_EQ(back->transformed->drawnHeight, 8);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // Rotation keeps its sign; 90 degrees is the matrix {0, -1, 1, 0}.
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"rotate", -90}})}), 0);
    // The angle is stored as given and not turned into 270.
    EXPECT_EQ(back->transform.rotate, -90);
    ASSERT_EQ(Error("RotateLayer", {2, 90}), 0);
    // Points into layer 2's record, so the four values are read before another command changes the
    // transform.
    const double *m = d.Layer(2)->transform.matrix;
    EXPECT_NEAR(m[0], 0, 1e-9);
    EXPECT_NEAR(m[1], -1, 1e-9);
    EXPECT_NEAR(m[2], 1, 1e-9);
    EXPECT_NEAR(m[3], 0, 1e-9);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // The identity matrix undoes the rotation.
    ASSERT_EQ(Error("TransformLayer", {2, 1, 0, 0, 1}), 0);
    // A layer without a transform has no second content: both pointers name the same one. Code
    // that releases or replaces one of them has to allow for that.
    EXPECT_EQ(d.Layer(2)->transformed, d.Layer(2)->current);
    // The arguments are target sizes in pixels, not factors: the 6 x 6 brush becomes 12 x 3, a
    // scale of 2 across and 0.5 down.
    ASSERT_EQ(Error("ScaleLayer", {2, 12, 3}), 0);
    EXPECT_EQ(d.Layer(2)->transformed->drawnWidth, 12);
    EXPECT_EQ(d.Layer(2)->transformed->drawnHeight, 3);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // The anchor moves the picture about the layer's point.
    ASSERT_EQ(Error("TransformLayer", {2, 1, 0, 0, 1}), 0);
    ASSERT_EQ(Error("SetLayerAnchor", {2, 0.5, 0.5}), 0);
    EXPECT_EQ(d.Layer(2)->current->x, 30);
    // The layer's own x stays 30, while the drawn edge moves left by half the width: 30 - 0.5 x 6
    // = 27. The reset to the identity just before makes 6 the width that counts.
    EXPECT_EQ(d.Layer(2)->current->drawnX, 27);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // Attributes: transparency, tint, filters, shadow, hidden, z.
    ASSERT_EQ(Error("SetLayerTransparency", {2, 128}), 0);
    EXPECT_EQ(d.Layer(2)->transparency, 128);
    ASSERT_EQ(Error("SetLayerTint", {2, 0xFF0000, "50%"}), 0);
    // The filters array has a fixed slot for each filter used here: 16 holds the tint, 7 invert
    // and 5 gamma. For the tint the first argument is the colour and the second the level.
    EXPECT_EQ(d.Layer(2)->filters[16].intArgs[0], 0xFF0000);
    // Half of 255 is 127.5, cut down to 127.
    EXPECT_EQ(d.Layer(2)->filters[16].intArgs[1], 127);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_EQ(Error("SetLayerFilter", {1, Value::List({Value::Fields({{"name", "invert"}})})}), 0);
    // The centre is computed from the transformed content because layer 1 is still scaled and
    // rotated, so its brush size would give the wrong point.
    const vlLayerContent *t = d.Layer(1)->transformed;
    // Inverting red 0xFF0000 gives 0x00FFFF.
    EXPECT_EQ(d.At(t->drawnX + t->drawnWidth / 2, t->drawnY + t->drawnHeight / 2), 0x00FFFFu);
    // A plain 0 in place of a list switches the filters off; the error table below shows that a
    // plain 1 is refused.
    ASSERT_EQ(Error("SetLayerFilter", {1, 0}), 0);
    EXPECT_EQ(d.Layer(1)->filters[7].active, 0);
    // A floating argument beyond the float range is clamped.
    ASSERT_EQ(Error("SetLayerFilter", {1, Value::List({Value::Fields({{"name", "gamma"},
                                                                      {"args", Value::List({1e300, -1e300, 2})}})})}),
              0);
    // 1e300 is far above the largest float, and C++ leaves the conversion of such a double
    // undefined, so the value has to be limited before it is stored.
    EXPECT_EQ(d.Layer(1)->filters[5].floatArgs[0], std::numeric_limits<float>::max());
    EXPECT_EQ(d.Layer(1)->filters[5].floatArgs[1], -std::numeric_limits<float>::max());
    ASSERT_EQ(Error("SetLayerFilter", {1, 0}), 0);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"shadow", 1}, {"z", 2}, {"hidden", 0}})}), 0);
    // Moving to z 2 swaps the order: the red layer is now number 2, still in the same record. The
    // calls below number the layers by this new order.
    EXPECT_EQ(d.Layer(2), back);
    EXPECT_EQ(back->shadow.on, 1);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // One call takes several pairs of layer and table; here the red layer is hidden and the green
    // one moves to the top edge.
    ASSERT_EQ(Error("SetLayerStyle", {2, Value::Fields({{"hidden", 1}}), 1, Value::Fields({{"y", 0}})}), 0);
    EXPECT_EQ(back->hidden, 1);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
}

// Gives a named layer another brush and checks what has to survive the exchange, then turns it
// into a part layer and last styles two layers as a group.
TEST_F(LayerStyles, ANewObjectKeepsTheLayersPlaceNameStyleButtonsAndData) {
    LayersDisplay d(48, 40, kBackground);
    SolidBrush(1, 10, 8, 0xFF0000);
    SolidBrush(2, 6, 6, 0x00FF00);
    ASSERT_EQ(Error("DisplayBrush", {1, 4, 4, Value::Fields({{"name", "hero"}, {"transparency", 10}})}), 0);
    ASSERT_EQ(Error("DisplayBrush", {2, 20, 20}), 0);
    ASSERT_EQ(Error("SetObjectData", {OBJ_LAYER, "hero", "k", 5}), 0);
    vlLayer *old = d.Layer(1);
    // The button refers to the layer by pointer, so a replaced layer record leaves it dangling
    // unless the engine points it at the new one.
    vlBGPicButton *button = AddLayerButton(d.Picture(), old);
    ASSERT_EQ(Error("SetLayerStyle", {"hero", Value::Fields({{"id", 2}})}), 0);
    ASSERT_EQ(d.Count(), 2);
    // Fetched again, because the new brush is drawn as a new record; old is not used after the
    // command.
    vlLayer *fresh = d.Layer(1);
    EXPECT_EQ(fresh->shownId.id, 2);
    ASSERT_NE(fresh->name, nullptr);
    EXPECT_STREQ(fresh->name, "hero");
    EXPECT_EQ(fresh->transparency, 10);
    EXPECT_EQ(fresh->current->x, 4);
    EXPECT_EQ(button->layer, fresh);
    // The data is looked up by the layer's name, so this needs both the name and the stored value
    // to have moved across.
    Outcome o = Call("GetObjectData", {OBJ_LAYER, "hero", "k"});
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0].number, 5);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // A part of the brush: the layer becomes a part layer.
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"id", 1}, {"partx", 2}, {"partwidth", 3}})}), 0);
    EXPECT_EQ(d.Layer(1)->type, OBJ_BRUSHPART);
    // The part starts at column 2 and is 3 wide, so the content is 3 wide too. The id and part
    // keys were enough to change the type, without a type key.
    EXPECT_EQ(d.Layer(1)->current->width, 3);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // A group ignores the keys of what is drawn.
    std::strcpy(d.Layer(1)->groupName, "g");
    std::strcpy(d.Layer(2)->groupName, "g");
    // Brush 7 was never made, so the result 0 shows that the id key is not even looked up for a
    // group, while translatex still applies: 20 + 1 = 21.
    ASSERT_EQ(Error("SetLayerStyle", {"g", Value::Fields({{"id", 7}, {"translatex", 1}})}), 0);
    EXPECT_EQ(d.Layer(2)->shownId.id, 2);
    EXPECT_EQ(d.Layer(2)->current->x, 21);
    // Released while the display and its picture still exist, since the list it hangs in belongs
    // to the picture.
    ReleaseButton(Machine(), &d.Picture()->buttons, button);
}

// "type" turns a picture layer into another kind of picture layer in its
// place: it needs "id"; a part without a size runs to the picture's edges.
TEST_F(LayerStyles, TypeMakesAnotherKindOfPictureLayer) {
    LayersDisplay d(48, 40, kBackground);
    SolidBrush(1, 10, 8, 0xFF0000);
    SolidBrush(2, 6, 6, 0x00FF00);
    ASSERT_EQ(Error("DisplayBrush", {1, 4, 4, Value::Fields({{"name", "hero"}})}), 0);
    ASSERT_EQ(Error("DisplayBrush", {2, 30, 30}), 0);
    struct Step {
        std::vector<std::pair<std::string, Value>> keys;
        // The rows run in order on one layer, and a refused row expects the type and size that the
        // row before it left. Sizes of open parts are what remains: 10 - 3 = 7 by 8 - 2 = 6 for
        // the brush, 48 - 10 = 38 by 40 - 12 = 28 for the background.
        int32_t error, type, width, height;
    } const steps[] = {
        {{{"type", OBJ_BRUSHPART}}, ERR_MISSINGPARAMTR, OBJ_BRUSH, 10, 8},
        {{{"type", OBJ_BOX}, {"id", 1}}, ERR_WRONGUSAGE, OBJ_BRUSH, 10, 8},
        {{{"type", OBJ_BRUSHPART}, {"id", 1}, {"partx", 3}, {"party", 2}}, 0, OBJ_BRUSHPART, 7, 6},
        {{{"type", OBJ_BGPICPART}, {"id", -1}, {"partx", 10}, {"party", 12}}, 0, OBJ_BGPICPART, 38, 28},
        {{{"type", OBJ_BRUSH}, {"id", 9}}, ERR_FINDBRUSH, OBJ_BGPICPART, 38, 28},
        {{{"type", OBJ_BRUSH}, {"id", 2}}, 0, OBJ_BRUSH, 6, 6},
        {{{"type", OBJ_BRUSHPART}, {"id", 1}, {"partwidth", 4}, {"partheight", 4}}, 0, OBJ_BRUSHPART, 4, 4},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE("type " + std::to_string(s.type) + " error " + std::to_string(s.error));
        EXPECT_EQ(Error("SetLayerStyle", {"hero", Value::Fields(s.keys)}), s.error);
        ASSERT_EQ(d.Count(), 2);
        // The record is looked up again in each step, as a new type may have replaced it.
        const vlLayer *l = d.Layer(1);
        EXPECT_EQ(l->type, s.type);
        EXPECT_EQ(l->current->width, s.width);
        EXPECT_EQ(l->current->height, s.height);
        EXPECT_EQ(l->current->x, 4);
        ASSERT_NE(l->name, nullptr);
        EXPECT_STREQ(l->name, "hero");
        EXPECT_TRUE(CompositeDiffers(d.display).empty());
    }
    // Without a part: the whole picture.
    EXPECT_EQ(Error("SetLayerStyle", {"hero", Value::Fields({{"type", OBJ_BGPICPART}, {"id", -1}})}), 0);
    // The 4 x 4 part of the last step is not carried over: absent part keys mean the full width of
    // 48.
    EXPECT_EQ(d.Layer(1)->current->width, 48);
}

// With one layer on the display, numbers 2 and 5 are out of range. Each bad key or number has to
// be refused with its own error.
TEST_F(LayerStyles, Errors) {
    LayersDisplay d;
    SolidBrush(1, 4, 4, 0xFF0000);
    ASSERT_EQ(Error("DisplayBrush", {1, 0, 0}), 0);
    struct Case {
        const char *command;
        std::vector<Value> arguments;
        int32_t error;
    } const cases[] = {
        {"SetLayerStyle", {1, Value::Fields({{"width", -1}})}, ERR_BADDIMENSIONS},
        {"SetLayerStyle", {1, Value::Fields({{"scalex", 0}})}, ERR_BADDIMENSIONS},
        {"SetLayerStyle", {1, Value::Fields({{"anchorx", 2}})}, ERR_WRONGUSAGE},
        {"SetLayerStyle", {1, Value::Fields({{"transform", Value::List({0, 1, 1, 1})}})}, ERR_WRONGUSAGE},
        {"SetLayerStyle", {1, Value::Fields({{"filters", Value::List({Value::Fields({{"name", "foo"}})})}})},
         ERR_UNKNOWNFILTER},
        {"SetLayerStyle", {1, Value::Fields({{"id", 9}})}, ERR_FINDBRUSH},
        {"SetLayerStyle", {1, Value::Fields({{"type", OBJ_BOX}})}, ERR_WRONGUSAGE},
        {"SetLayerStyle", {1, Value::Fields({{"clipregion", 3}})}, ERR_FINDCLIPREGION},
        {"SetLayerStyle", {5, Value::Fields({})}, ERR_LAYERRANGE},
        {"SetLayerFilter", {1, 1}, ERR_WRONGUSAGE},
        {"RotateLayer", {2, 10}, ERR_LAYERRANGE},
    };
    for (const Case &c : cases) EXPECT_EQ(Error(c.command, c.arguments), c.error) << c.command;
    // After all the refusals the layer must be as it was drawn: scalex 0 and brush 9 have left no
    // trace in the record.
    EXPECT_EQ(d.Layer(1)->transform.scaleX, 1);
    EXPECT_EQ(d.Layer(1)->shownId.id, 1);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
}

}  // namespace
