// Anim layers in a window of a virtual X server, read back with xwd: the
// frames an anim layer shows (DisplayAnimFrame with layers on, InsertLayer)
// equal ImageMagick's coalesced frames of the GIF, NextFrame steps forward,
// wraps after the last frame, jumps to a frame or the last one and moves the
// layer; SetLayerStyle's "frame" key and the NEXTFRAME move entries step the
// same way; a freed anim keeps showing; the errors.
#include <string>
#include <vector>

#include "display/brush/brush_record.h"
#include "display/graphics/async_draws.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/layers_library.h"
#include "display/tests/support/display_harness.h"
#include "libs/event/event_library.h"
#include "imaging/async_draw.h"
#include "media/anim/anim_library.h"
#include "media/anim/anim_playback.h"
#include "media/anim/anim_record.h"
#include "media/anim/tests/coalesced_frames.h"
#include "media/formats/picture_file.h"
#include "media/tests/support/picture_tools.h"

namespace {

using namespace displaytest;

constexpr int32_t kBackground = 0x336699;
constexpr int32_t kW = 24, kH = 16;

// Three frames that ImageMagick stores as smaller rectangles over the
// first one (so that the frames are only whole once coalesced).
std::string LayeredGif() {
    static const std::string path = [] {
        const std::string file = picture_test::Scratch("anim_layers.gif");
        picture_test::RunTool({picture_test::Convert(), "-delay", "10", "-dispose", "none", "(", "-size", "24x16",
                               "xc:#CC2020", "-fill", "#20CC20", "-draw", "rectangle 2,2 7,7", ")", "(", "-size",
                               "8x6", "xc:#2020CC", "-set", "page", "+10+4", ")", "(", "-size", "5x5", "xc:#E0E020",
                               "-set", "page", "+17+9", ")", file});
        return file;
    }();
    return path;
}

class AnimLayers : public DisplayTest {
protected:
    static void SetUpTestSuite() {
        StartServer("1920x1080x24", false);
        RegisterAnimLibrary(Machine());
        ASSERT_EQ(0, RegisterLayersLibrary(Machine()));
        ASSERT_EQ(0, RegisterEventLibrary(Machine()));
        InstallPictureFileHooks();
    }
    void TearDown() override {
        FreeAsyncDraws(Machine());
        DisplayTest::TearDown();
        FreeAllAnims(Machine());
        FreeAllBrushes(Machine());
    }
    // A 96x64 window with layers on, showing the background colour; anim 1
    // loaded from the GIF (`disk`: read from the file frame by frame).
    vlDisplay *Prepare(bool disk = false) {
        EXPECT_EQ(0, Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 96}, {"height", 64},
                                                             {"color", kBackground}, {"layers", 1}})})
                         .error);
        EXPECT_EQ(0, Call("OpenDisplay", {1}).error);
        EXPECT_EQ(0, Call("SelectDisplay", {1}).error);
        EXPECT_EQ(0, Call("LoadAnim", {1, LayeredGif(), Arg::Fields({{"fromdisk", disk ? 1 : 0}})}).error);
        return DisplayOf(1);
    }
    // The window shows coalesced frame k at (ax, ay) on the background.
    static void ExpectFrame(const vlDisplay *d, int32_t k, int32_t ax, int32_t ay) {
        static const std::vector<std::vector<uint32_t>> frames = animtest::Coalesced(LayeredGif());
        ASSERT_EQ(size_t(3), frames.size());
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
        ASSERT_EQ(size_t(96 * 64), shown.size());
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                const bool inside = x >= ax && x < ax + kW && y >= ay && y < ay + kH;
                const uint32_t want = inside ? frames[size_t(k)][size_t((y - ay) * kW + x - ax)] : uint32_t(kBackground);
                ASSERT_EQ(want, shown[size_t(y * w + x)]) << "frame " << k << " at " << x << "," << y;
            }
    }
    static int32_t Frame(const vlDisplay *d, int32_t layer) {
        const vlLayer *l = GetLayerByIndex(d->bgpic, layer);
        return l ? l->current->frame : -1;
    }
};

TEST_F(AnimLayers, NextFrameStepsWrapsJumpsAndMoves) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    for (bool disk : {false, true}) {
        SCOPED_TRACE(disk ? "from disk" : "in memory");
        vlDisplay *d = Prepare(disk);
        ASSERT_NE(nullptr, d);
        ASSERT_EQ(0, Call("DisplayAnimFrame", {1, 10, 8, 1}).error);
        ASSERT_EQ(1, CountLayers(d->bgpic));
        EXPECT_EQ(OBJ_ANIM, GetLayerByIndex(d->bgpic, 1)->type);
        ExpectFrame(d, 0, 10, 8);
        // Forward, one frame at a time, then around to the first.
        for (int32_t k : {1, 2, 0}) {
            ASSERT_EQ(0, Call("NextFrame", {1}).error);
            EXPECT_EQ(k, Frame(d, 1));
            ExpectFrame(d, k, 10, 8);
        }
        // The last frame, and a frame given by number with a new position.
        ASSERT_EQ(0, Call("NextFrame", {1, 100000, 100000, -1}).error);
        ExpectFrame(d, 2, 10, 8);
        ASSERT_EQ(0, Call("NextFrame", {1, 50, 30, 2}).error);
        ExpectFrame(d, 1, 50, 30);
        // Backward through the style engine; the layer keeps its name.
        ASSERT_EQ(0, Call("SetLayerName", {1, "walker"}).error);
        ASSERT_EQ(0, Call("SetLayerStyle", {"walker", Arg::Fields({{"frame", 1}, {"x", 4}})}).error);
        ExpectFrame(d, 0, 4, 30);
        ASSERT_EQ(0, Call("SetLayerStyle", {"walker", Arg::Fields({{"frame", 0}})}).error);
        ExpectFrame(d, 1, 4, 30);
        EXPECT_EQ(1, CountLayers(d->bgpic));
        EXPECT_STREQ("walker", GetLayerByIndex(d->bgpic, 1)->name);
        // Errors leave the layer as it was.
        for (int32_t bad : {4, -2}) {
            EXPECT_EQ(ERR_ANIMFRAME, Call("NextFrame", {1, 100000, 100000, bad}).error) << bad;
            EXPECT_EQ(ERR_ANIMFRAME, Call("SetLayerStyle", {1, Arg::Fields({{"frame", bad}})}).error) << bad;
        }
        EXPECT_EQ(1, Frame(d, 1));
        EXPECT_EQ(ERR_LAYERRANGE, Call("NextFrame", {2}).error);
        ASSERT_EQ(0, Call("CreateBrush", {5, 4, 4, 0xFFFFFF}).error);
        ASSERT_EQ(0, Call("DisplayBrush", {5, 80, 50}).error);
        EXPECT_EQ(ERR_NOANMLAYER, Call("NextFrame", {2}).error);
        ASSERT_EQ(0, Call("RemoveLayer", {2}).error);
        ExpectFrame(d, 1, 4, 30);
        // Freed by the script, the anim lives on while the layer shows it.
        ASSERT_EQ(0, Call("FreeAnim", {1}).error);
        EXPECT_EQ(ERR_FINDANIM, Call("DisplayAnimFrame", {1, 0, 0, 1}).error);
        ASSERT_EQ(0, Call("NextFrame", {1}).error);
        ExpectFrame(d, 2, 4, 30);
        FreeAllDisplays(Machine());
        FreeAllBGPics(Machine());
        FreeAllAnims(Machine());
        FreeAllBrushes(Machine());
    }
}

TEST_F(AnimLayers, InsertLayerAndTransformedLayersStep) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(0, Call("InsertLayer", {0, OBJ_ANIM, 1, 30, 20}).error);
    ExpectFrame(d, 0, 30, 20);
    EXPECT_EQ(3, GetLayerByIndex(d->bgpic, 1)->current->frameCount);
    EXPECT_EQ(ERR_FINDANIM, Call("InsertLayer", {0, OBJ_ANIM, 7, 30, 20}).error);
    // A layer scaled twice its size steps through its frames scaled.
    ASSERT_EQ(0, Call("ScaleLayer", {1, 2 * kW, 2 * kH}).error);
    EXPECT_EQ(48, GetLayerByIndex(d->bgpic, 1)->transformed->drawnWidth);
    ASSERT_EQ(0, Call("NextFrame", {1}).error);
    const vlLayer *l = GetLayerByIndex(d->bgpic, 1);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(1, l->current->frame);
    EXPECT_EQ(48, l->transformed->drawnWidth);
    static const std::vector<std::vector<uint32_t>> frames = animtest::Coalesced(LayeredGif());
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
    const int32_t x0 = l->transformed->drawnX, y0 = l->transformed->drawnY;
    for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++)
            ASSERT_EQ(frames[1][size_t(y * kW + x)], shown[size_t((y0 + 2 * y) * w + x0 + 2 * x)]) << x << "," << y;
}

TEST_F(AnimLayers, MoveListsStepAnimLayersAndMakeNewOnes) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    // No layer shows the anim: a new layer at the front with frame 2.
    ASSERT_EQ(0, Call("AddMove", {1, OBJ_NEXTFRAME, 1, 6, 6}).error);
    ASSERT_EQ(0, Call("DoMove", {1}).error);
    ASSERT_EQ(1, CountLayers(d->bgpic));
    ExpectFrame(d, 1, 6, 6);
    // Then the same entry steps that layer and moves it.
    ASSERT_EQ(0, Call("ClearMove", {1}).error);
    ASSERT_EQ(0, Call("AddMove", {1, OBJ_NEXTFRAME, 1, 40, 20}).error);
    ASSERT_EQ(0, Call("DoMove", {1}).error);
    ASSERT_EQ(1, CountLayers(d->bgpic));
    ExpectFrame(d, 2, 40, 20);
    // By position, to a frame given by number; a brush layer refuses.
    ASSERT_EQ(0, Call("ClearMove", {1}).error);
    ASSERT_EQ(0, Call("AddMove", {1, OBJ_NEXTFRAME2, 1, 12, 30, 1}).error);
    ASSERT_EQ(0, Call("DoMove", {1}).error);
    ExpectFrame(d, 0, 12, 30);
    ASSERT_EQ(0, Call("CreateBrush", {5, 4, 4, 0xFFFFFF}).error);
    ASSERT_EQ(0, Call("DisplayBrush", {5, 80, 50}).error);
    ASSERT_EQ(0, Call("ClearMove", {1}).error);
    ASSERT_EQ(0, Call("AddMove", {1, OBJ_NEXTFRAME2, 2, 0, 0}).error);
    EXPECT_EQ(ERR_WRONGUSAGE, Call("DoMove", {1}).error);
    ASSERT_EQ(0, Call("ClearMove", {1}).error);
    ASSERT_EQ(0, Call("AddMove", {1, OBJ_NEXTFRAME, 9, 0, 0}).error);
    EXPECT_EQ(ERR_FINDANIM, Call("DoMove", {1}).error);
    ASSERT_EQ(0, Call("ClearMove", {1}).error);
    // A new layer at a frame beyond the anim.
    ASSERT_EQ(0, Call("RemoveLayer", {1}).error);
    ASSERT_EQ(0, Call("AddMove", {1, OBJ_NEXTFRAME, 1, 0, 0, 5}).error);
    EXPECT_EQ(ERR_ANIMFRAME, Call("DoMove", {1}).error);
    ASSERT_EQ(0, Call("ClearMove", {1}).error);
}

TEST_F(AnimLayers, ModifyLayerFramesChangesTheLayersOwnAnim) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(0, Call("DisplayAnimFrame", {1, 10, 8, 2}).error);
    ASSERT_EQ(0, Call("DisplayAnimFrame", {1, 50, 30, 3}).error);
    // Two frames before the first: layer 1 still shows its frame.
    ASSERT_EQ(0, Call("ModifyLayerFrames", {1, 2, 1}).error);
    const vlLayer *l = GetLayerByIndex(d->bgpic, 1);
    EXPECT_EQ(3, l->current->frame);
    EXPECT_EQ(5, l->current->frameCount);
    EXPECT_NE(nullptr, l->shownId.handle);
    vlAnim *script = nullptr;
    const vlObjectRef one{1, nullptr};
    ASSERT_EQ(0, FindAnim(Machine(), &one, &script, 0));
    EXPECT_EQ(3, script->frameCount);
    EXPECT_EQ(3, GetLayerByIndex(d->bgpic, 2)->current->frameCount);
    // Stepping goes over the layer's five frames.
    ASSERT_EQ(0, Call("NextFrame", {1}).error);
    EXPECT_EQ(4, Frame(d, 1));
    ASSERT_EQ(0, Call("NextFrame", {1}).error);
    EXPECT_EQ(0, Frame(d, 1));
    ASSERT_EQ(0, Call("NextFrame", {1, 100000, 100000, 4}).error);
    // Removing the shown frame shows the first; the copy is the layer's
    // alone now and is changed in place.
    const void *own = GetLayerByIndex(d->bgpic, 1)->shownId.handle;
    ASSERT_EQ(0, Call("ModifyLayerFrames", {1, -2, 3}).error);
    l = GetLayerByIndex(d->bgpic, 1);
    EXPECT_EQ(own, l->shownId.handle);
    EXPECT_EQ(0, l->current->frame);
    EXPECT_EQ(3, l->current->frameCount);
    // The removal of the two blank frames leaves the anim's own three.
    ASSERT_EQ(0, Call("ModifyLayerFrames", {1, -2, 1}).error);
    EXPECT_EQ(1, GetLayerByIndex(d->bgpic, 1)->current->frameCount);
    ASSERT_EQ(0, Call("ModifyLayerFrames", {1, 2, 1}).error);
    ASSERT_EQ(0, Call("NextFrame", {1, 100000, 100000, 3}).error);
    // Errors: a brush layer, a count that removes every frame.
    EXPECT_EQ(ERR_WRONGUSAGE, Call("ModifyLayerFrames", {1, -3}).error);
    EXPECT_EQ(ERR_LAYERRANGE, Call("ModifyLayerFrames", {3, 1}).error);
    ASSERT_EQ(0, Call("CreateBrush", {5, 4, 4, 0xFFFFFF}).error);
    ASSERT_EQ(0, Call("DisplayBrush", {5, 80, 50}).error);
    EXPECT_EQ(ERR_NOANMLAYER, Call("ModifyLayerFrames", {3, 1}).error);
}

// SelectLayer of an anim layer draws into a frame of the layer's own copy
// of the anim (the script's anim stays as it was); once the script freed
// the anim the layer alone shows it and draws into it in place. The frame
// argument is needed and must lie in the anim; brush layers take none.
TEST_F(AnimLayers, SelectLayerDrawsIntoAFrameOfTheLayersOwnAnim) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(0, Call("DisplayAnimFrame", {1, 10, 8, 1}).error);
    ASSERT_EQ(0, Call("CreateBrush", {5, 4, 4, 0xFFFFFF}).error);
    ASSERT_EQ(0, Call("DisplayBrush", {5, 80, 50}).error);
    EXPECT_EQ(ERR_MISSINGPARAMTR, Call("SelectLayer", {1}).error);
    EXPECT_EQ(ERR_ANIMFRAME, Call("SelectLayer", {1, 4}).error);
    EXPECT_EQ(ERR_NOANMLAYER, Call("SelectLayer", {2, 1}).error);
    EXPECT_EQ(ERR_LAYERRANGE, Call("SelectLayer", {3, 1}).error);
    const vlObjectRef one{1, nullptr};
    vlAnim *script = nullptr;
    ASSERT_EQ(0, FindAnim(Machine(), &one, &script, 0));
    const uint32_t original = ReadBitMapPixel(script->bitmaps[0], 1, 1, 0);

    ASSERT_EQ(0, Call("SelectLayer", {1, 1}).error);
    ASSERT_EQ(0, Call("DisplayBrush", {5, 0, 0}).error);
    ASSERT_EQ(0, Call("EndSelect", {}).error);
    const vlLayer *l = GetLayerByIndex(d->bgpic, 1);
    EXPECT_NE(nullptr, l->shownId.handle);
    EXPECT_EQ(original, ReadBitMapPixel(script->bitmaps[0], 1, 1, 0));
    int32_t w = 0, h = 0;
    std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
    ASSERT_EQ(size_t(96 * 64), shown.size());
    EXPECT_EQ(0xFFFFFFu, shown[size_t(9 * w + 11)]);
    EXPECT_EQ(original & 0xFFFFFF, shown[size_t(18 * w + 20)]);

    // Freed by the script: the layer's own copy is drawn into in place.
    const void *own = l->shownId.handle;
    ASSERT_EQ(0, Call("FreeAnim", {1}).error);
    ASSERT_EQ(0, Call("SelectLayer", {1, 1}).error);
    ASSERT_EQ(0, Call("DisplayBrush", {5, 8, 8}).error);
    ASSERT_EQ(0, Call("EndSelect", {}).error);
    EXPECT_EQ(own, GetLayerByIndex(d->bgpic, 1)->shownId.handle);
    shown = WindowPixels(d, &w, &h);
    EXPECT_EQ(0xFFFFFFu, shown[size_t(17 * w + 19)]);
    EXPECT_EQ(0xFFFFFFu, shown[size_t(9 * w + 11)]);
}

// "type" turns a brush layer into an anim layer in its place (the first
// frame, or the one named) and back.
TEST_F(AnimLayers, TypeTurnsABrushLayerIntoAnAnimLayer) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(0, Call("CreateBrush", {5, 4, 4, 0xFFFFFF}).error);
    ASSERT_EQ(0, Call("DisplayBrush", {5, 10, 8}).error);
    ASSERT_EQ(0, Call("SetLayerName", {1, "it"}).error);
    ASSERT_EQ(0, Call("SetLayerStyle", {"it", Arg::Fields({{"type", OBJ_ANIM}, {"id", 1}})}).error);
    EXPECT_EQ(OBJ_ANIM, GetLayerByIndex(d->bgpic, 1)->type);
    ExpectFrame(d, 0, 10, 8);
    ASSERT_EQ(0, Call("SetLayerStyle", {"it", Arg::Fields({{"frame", 0}})}).error);
    ExpectFrame(d, 1, 10, 8);
    ASSERT_EQ(0, Call("SetLayerStyle", {"it", Arg::Fields({{"type", OBJ_BRUSH}, {"id", 5}})}).error);
    ASSERT_EQ(0, Call("SetLayerStyle", {"it", Arg::Fields({{"type", OBJ_ANIM}, {"id", 1}, {"frame", 3}})}).error);
    ExpectFrame(d, 2, 10, 8);
    // "frame" belongs to anim layers; out of range the layer stays as it is.
    EXPECT_EQ(0, Call("SetLayerStyle", {"it", Arg::Fields({{"type", OBJ_BRUSH}, {"id", 5}, {"frame", 9}})}).error);
    EXPECT_EQ(OBJ_BRUSH, GetLayerByIndex(d->bgpic, 1)->type);
    EXPECT_EQ(ERR_ANIMFRAME,
              Call("SetLayerStyle", {"it", Arg::Fields({{"type", OBJ_ANIM}, {"id", 1}, {"frame", 9}})}).error);
    EXPECT_EQ(OBJ_BRUSH, GetLayerByIndex(d->bgpic, 1)->type);
    EXPECT_STREQ("it", GetLayerByIndex(d->bgpic, 1)->name);
}

// A layer of an anim read from disk has no frame to draw into.
TEST_F(AnimLayers, SelectLayerRefusesAnAnimReadFromDisk) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare(true);
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(0, Call("DisplayAnimFrame", {1, 10, 8, 1}).error);
    EXPECT_EQ(ERR_ANIMDISK, Call("SelectLayer", {1, 1}).error);
}

TEST_F(AnimLayers, CreateLayerWithFramesMakesAnAnimThatGoesWithItsLayer) {
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(0, Call("CreateLayer", {20, 10, 8, 6, Arg::Fields({{"frames", 3}, {"mask", 1}, {"color", 0xFF8000}})})
                     .error);
    ASSERT_EQ(1, CountLayers(d->bgpic));
    const vlLayer *l = GetLayerByIndex(d->bgpic, 1);
    EXPECT_EQ(OBJ_ANIM, l->type);
    EXPECT_EQ(3, l->current->frameCount);
    vlAnim *a = nullptr;
    ASSERT_EQ(0, FindAnim(Machine(), &l->shownId, &a, FINDANIM_HIDDEN));
    EXPECT_EQ(1, a->hidden);
    for (int32_t k = 0; k < 3; k++) {
        ASSERT_NE(nullptr, a->masks[k]);
        EXPECT_EQ(nullptr, a->alphas[k]);
    }
    int32_t w = 0, h = 0;
    std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
    EXPECT_EQ(0xFF8000u, shown[size_t(12 * w + 24)]);
    EXPECT_EQ(uint32_t(kBackground), shown[size_t(12 * w + 28)]);
    ASSERT_EQ(0, Call("NextFrame", {1, 100000, 100000, -1}).error);
    EXPECT_EQ(2, Frame(d, 1));
    // Clear frames with alpha channels show nothing.
    ASSERT_EQ(0, Call("CreateLayer", {40, 30, 8, 6, Arg::Fields({{"frames", 2}, {"alphachannel", 1}, {"clear", 1},
                                                                  {"color", 0xFFFFFF}})})
                     .error);
    shown = WindowPixels(d, &w, &h);
    EXPECT_EQ(uint32_t(kBackground), shown[size_t(32 * w + 42)]);
    // Removing the layer frees its anim.
    ASSERT_EQ(0, Call("RemoveLayer", {1}).error);
    int32_t anims = 0;
    for (vlObjectHeader *o = gAnimList; o; o = o->next) anims++;
    EXPECT_EQ(2, anims);  // the script's anim 1 and the second layer's
    EXPECT_EQ(ERR_WRONGUSAGE, Call("CreateLayer", {0, 0, 8, 6, Arg::Fields({{"frames", -1}})}).error);
    EXPECT_EQ(ERR_BADDIMENSIONS, Call("CreateLayer", {0, 0, 0, 6, Arg::Fields({{"frames", 2}})}).error);
}

TEST_F(AnimLayers, PlaybackStepsItsLayer) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(0, Call("PlayAnim", {1, 20, 12, -2, 2}).error);
    ASSERT_EQ(1, CountLayers(d->bgpic));
    ExpectFrame(d, 2, 20, 12);
    // Asynchronously: every step shows the next frame in the same layer.
    const Result r = Call("PlayAnim", {1, 40, 30, Arg::Fields({{"speed", -2}, {"async", 1}})});
    ASSERT_EQ(0, r.error);
    ASSERT_FALSE(r.results.empty());
    auto *job = static_cast<vlAsyncDraw *>(r.results[0].pointer);
    for (int32_t k = 0; k < 3; k++) {
        int32_t done = 0;
        static_cast<vlAnimPlayback *>(job->userData)->stamp = vlTimeval{0, 0};
        ASSERT_EQ(0, job->step(job->userData, &done));
        EXPECT_EQ(k, Frame(d, 2));
        EXPECT_EQ(2, CountLayers(d->bgpic));
    }
}

}  // namespace
