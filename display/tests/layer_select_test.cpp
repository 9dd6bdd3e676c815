// Drawing into a selected layer that shows a part of a background picture:
// the layer draws into a picture it alone owns, the script's picture stays
// as it was, and the copy goes with the layer.
#include "display/tests/support/layer_harness.h"

#include "runtime/core/errors.h"

namespace {

using namespace layertest;

constexpr uint32_t kGreen = 0x00FF00, kBlue = 0x0000FF, kBack = 0x203040;

class LayerSelect : public LayersTest {};

int32_t CountBGPics() {
    int32_t n = 0;
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) n++;
    return n;
}

// Brush 1 drawn at (x, y) into the selected layer.
void DrawIntoLayer(int32_t layer, int32_t x, int32_t y) {
    ASSERT_EQ(Error("SelectLayer", {layer}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, x, y}), 0);
    ASSERT_EQ(Error("EndSelect", {}), 0);
}

vlBGPic *Pic(int32_t id) {
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next))
        if (p->header.id == id && !p->header.handle && !p->freedButShown) return p;
    return nullptr;
}

TEST_F(LayerSelect, ABGPicPartLayerDrawsIntoAPictureOfItsOwn) {
    LayersDisplay d;
    ASSERT_EQ(Error("CreateBGPic", {7, 16, 12, kGreen}), 0);
    ASSERT_EQ(MakeBrush(1, 2, {kBlue, kBlue, kBlue, kBlue}), 0);
    const int32_t pictures = CountBGPics();
    // The part (2, 2) 8x6 of picture 7 at (10, 10).
    ASSERT_EQ(Error("DisplayBGPicPart", {7, 2, 2, 8, 6, 10, 10}), 0);
    vlLayer *l = d.Layer(1);
    ASSERT_EQ(l->type, OBJ_BGPICPART);
    ASSERT_EQ(l->current->picture.bitmap, nullptr);
    // Drawing goes to the picture in its own coordinates: (3, 3) is the
    // part's (1, 1).
    DrawIntoLayer(1, 3, 3);
    EXPECT_EQ(CountBGPics(), pictures + 1);
    EXPECT_EQ(d.At(11, 11), kBlue);
    EXPECT_EQ(d.At(12, 12), kBlue);
    EXPECT_EQ(d.At(10, 10), kGreen);
    EXPECT_EQ(d.At(13, 13), kGreen);
    EXPECT_EQ(d.At(9, 10), kBack);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_NE(Pic(7), nullptr);
    EXPECT_EQ(ReadBitMapPixel(Pic(7)->scaledBitMap, 3, 3, 0), kGreen);
    // The layer owns its copy now: a second selection draws into it.
    DrawIntoLayer(1, 8, 6);
    EXPECT_EQ(CountBGPics(), pictures + 1);
    EXPECT_EQ(d.At(16, 14), kBlue);
    EXPECT_EQ(d.At(11, 11), kBlue);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    // The copy goes with the layer.
    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    EXPECT_EQ(CountBGPics(), pictures);
}

TEST_F(LayerSelect, APictureTheLayersAloneOwnIsDrawnIntoInPlace) {
    LayersDisplay d;
    ASSERT_EQ(Error("CreateBGPic", {7, 16, 12, kGreen}), 0);
    ASSERT_EQ(MakeBrush(1, 2, {kBlue, kBlue, kBlue, kBlue}), 0);
    ASSERT_EQ(Error("DisplayBGPicPart", {7, 0, 0, 16, 12, 0, 0}), 0);
    ASSERT_EQ(Error("DisplayBGPicPart", {7, 0, 0, 16, 12, 20, 0}), 0);
    const int32_t pictures = CountBGPics();
    // Freed by the script, the picture stays for the two layers; the first
    // to draw gets a copy, the other keeps the released picture, which it
    // alone shows then and draws into in place.
    ASSERT_EQ(Error("FreeBGPic", {7}), 0);
    DrawIntoLayer(1, 0, 0);
    EXPECT_EQ(CountBGPics(), pictures + 1);
    DrawIntoLayer(2, 14, 10);
    EXPECT_EQ(CountBGPics(), pictures + 1);
    EXPECT_EQ(d.At(0, 0), kBlue);
    EXPECT_EQ(d.At(14, 10), kGreen);
    EXPECT_EQ(d.At(20, 0), kGreen);
    EXPECT_EQ(d.At(34, 10), kBlue);
    EXPECT_TRUE(CompositeDiffers(d.display).empty());
    ASSERT_EQ(Error("FreeLayers", {}), 0);
    EXPECT_EQ(CountBGPics(), pictures - 1);
}

}  // namespace
