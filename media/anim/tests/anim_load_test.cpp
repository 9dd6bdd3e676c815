// Loading anims through the commands: GIF anims made by ImageMagick in
// memory and from disk against `convert -coalesce` and `identify`'s delays,
// pictures as one frame and cut into grids (bounds in 64 bits), the options
// and their errors, IFF ANIM options (skiploopframes, deinterlace), the
// preload's raw frames converted when the first display opens (also when
// the conversion fails part way), and a picture that frame 0 took over
// freed once when the build fails later.
#include <gtest/gtest.h>

#include "display/brush/brush_record.h"
#include "display/sprite/sprite_record.h"
#include "media/anim/anim_file.h"
#include "media/anim/anim_load.h"
#include "media/anim/tests/anim_harness.h"
#include "media/tests/support/picture_tools.h"
#include "runtime/core/errors.h"
#include "runtime/core/runtime_tags.h"

namespace {

using animtest::Arg;
using animtest::Call;
using animtest::kNil;
using namespace picture_test;

// A three-frame GIF whose later frames cover parts of the screen.
std::string PartialGif() {
    return animtest::ConvertOnce(
        "partial.gif", {"-delay", "10", "-size", "24x16", "xc:red", "-delay", "5", "(", "xc:red", "-fill", "blue",
                        "-draw", "rectangle 3,3 10,10", ")", "-delay", "23", "(", "xc:red", "-fill", "lime",
                        "-draw", "rectangle 12,4 20,14", ")", "-layers", "Optimize"});
}

std::vector<uint32_t> PnmRgb(const Pnm &p) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < p.height; y++)
        for (int32_t x = 0; x < p.width; x++) out.push_back(p.Rgb(x, y));
    return out;
}

using animtest::Text;
using T = animtest::Options;

class AnimLoad : public ::testing::Test {
protected:
    void TearDown() override {
        for (int id = 1; id <= 9; id++) Call("FreeAnim", {id});
        SetRuntimeTag(animtest::Machine(), VL_TAG_PRELOADACTIVE, 0);
    }
};

TEST_F(AnimLoad, GifFramesAndDelaysAsImageMagickSeesThem) {
    if (!HaveTool(Convert())) GTEST_SKIP() << "needs ImageMagick";
    const std::string gif = PartialGif();
    ASSERT_TRUE(RunTool({Convert(), gif, "-coalesce", Scratch("partial_%d.ppm")}));
    ASSERT_TRUE(RunTool({"identify", "-format", "%T\n", gif}, "", Scratch("partial.delays")));
    std::vector<int32_t> delays;
    std::istringstream in(Text(Scratch("partial.delays")));
    for (int32_t d; in >> d;) delays.push_back(d * 10);
    ASSERT_EQ(3u, delays.size());
    ASSERT_EQ(0, Call("LoadAnim", {1, gif}).error);
    ASSERT_EQ(0, Call("LoadAnim", {2, gif, animtest::Options{{"fromdisk", 1}}}).error);
    vlAnim *memory = animtest::Anim(1), *disk = animtest::Anim(2);
    ASSERT_NE(nullptr, memory);
    ASSERT_NE(nullptr, disk);
    EXPECT_EQ(0, memory->diskBased);
    EXPECT_EQ(1, disk->diskBased);
    EXPECT_EQ(nullptr, memory->animFile);
    EXPECT_NE(nullptr, disk->animFile);
    ASSERT_EQ(3, memory->frameCount);
    ASSERT_EQ(3, disk->frameCount);
    for (int32_t f = 0; f < 3; f++) {
        SCOPED_TRACE(f);
        const Pnm ref = ReadPnm(Scratch("partial_" + std::to_string(f) + ".ppm"));
        ASSERT_TRUE(ref.ok);
        EXPECT_EQ(PnmRgb(ref), animtest::ReadFrame(memory, f).rgb);
        EXPECT_EQ(PnmRgb(ref), animtest::ReadFrame(disk, f).rgb);
        // Loaded from a file, the delays are the file's; disk-based anims ask the file.
        EXPECT_EQ(delays[size_t(f)], memory->delays[f]);
        EXPECT_EQ(-1, disk->delays[f]);
        EXPECT_EQ(delays[size_t(f)], ReadAnimFrameDelay(memory, f));
        EXPECT_EQ(delays[size_t(f)], ReadAnimFrameDelay(disk, f));
    }
    // A set delay replaces the file's.
    EXPECT_EQ(0, Call("SetAnimFrameDelay", {2, 2, 200}).error);
    EXPECT_EQ(200, ReadAnimFrameDelay(disk, 1));
    // An automatic id gives the handle.
    const animtest::Result r = Call("LoadAnim", {kNil, gif});
    ASSERT_EQ(0, r.error);
    ASSERT_NE(nullptr, animtest::AnimByHandle(r.handle));
    EXPECT_EQ(0, Call("FreeAnim", {Arg::Handle(r.handle)}).error);
    EXPECT_EQ(ERR_FINDARRAY, Call("FreeAnim", {Arg::Handle(r.handle)}).error);
}

TEST_F(AnimLoad, PicturesAndGrids) {
    if (!HaveTool(Convert())) GTEST_SKIP() << "needs ImageMagick";
    const std::string png = Scratch("grid.png");
    ASSERT_TRUE(RunTool({Convert(), "-size", "128x64", "gradient:red-blue", "-fill", "lime", "-draw",
                         "rectangle 40,5 70,50", png}));
    ASSERT_TRUE(RunTool({Convert(), png, Scratch("grid.ppm")}));
    const Pnm whole = ReadPnm(Scratch("grid.ppm"));
    ASSERT_TRUE(whole.ok);
    ASSERT_EQ(0, Call("LoadAnim", {1, png}).error);
    ASSERT_EQ(1, animtest::Anim(1)->frameCount);
    EXPECT_EQ(PnmRgb(whole), animtest::ReadFrame(animtest::Anim(1), 0).rgb);
    ASSERT_EQ(0, Call("LoadAnim", {2, png, T{{"width", 32}, {"height", 32}, {"frames", 8}, {"fpr", 4}}}).error);
    vlAnim *grid = animtest::Anim(2);
    ASSERT_EQ(8, grid->frameCount);
    ASSERT_EQ(32, grid->width);
    for (int32_t k = 0; k < 8; k++) {
        const animtest::FramePixels f = animtest::ReadFrame(grid, k);
        int32_t wrong = 0;
        for (int32_t y = 0; y < 32; y++)
            for (int32_t x = 0; x < 32; x++)
                wrong += f.rgb[size_t(y) * 32 + x] != whole.Rgb(k % 4 * 32 + x, k / 4 * 32 + y);
        EXPECT_EQ(0, wrong) << "frame " << k;
    }
    // An offset grid with fewer frames than cells, and the bounds.
    ASSERT_EQ(0, Call("LoadAnim", {3, png, T{{"width", 20}, {"height", 30}, {"frames", 5}, {"fpr", 3}, {"x", 68}, {"y", 4}}}).error);
    EXPECT_EQ(5, animtest::Anim(3)->frameCount);
    EXPECT_EQ(whole.Rgb(68 + 20 + 3, 4 + 30 + 2), animtest::ReadFrame(animtest::Anim(3), 5 - 1).rgb[2 * 20 + 3]);
    const struct {
        T options;
        int32_t error;
    } errors[] = {
        {T{{"width", 20}, {"height", 30}, {"frames", 5}, {"fpr", 3}, {"x", 69}, {"y", 4}}, ERR_BRUSHSIZE},
        {T{{"width", 20}, {"height", 30}, {"frames", 5}, {"fpr", 3}, {"x", 68}, {"y", 5}}, ERR_BRUSHSIZE},
        // fpr x width wraps in 32 bits (2 x 2^30 = 2^31).
        {T{{"width", 1 << 30}, {"height", 1}, {"frames", 2}, {"fpr", 2}}, ERR_BRUSHSIZE},
        {T{{"width", 1 << 30}, {"height", 1}, {"frames", 4}, {"fpr", 4}}, ERR_BRUSHSIZE},
        {T{{"width", 8}, {"height", 8}, {"frames", 2}, {"x", -1}}, ERR_NEGCOORDS},
        {T{{"width", 8}, {"height", 8}}, ERR_WRONGUSAGE},
        {T{{"frames", 2}, {"fromdisk", 1}}, ERR_WRONGUSAGE},
        {T{{"loadalpha", 1}, {"transparency", 0}}, ERR_MASKNALPHA},
        {T{{"loadalpha", 1}}, ERR_NOALPHA},
    };
    for (const auto &e : errors) {
        EXPECT_EQ(e.error, Call("LoadAnim", {4, png, e.options}).error);
        EXPECT_EQ(nullptr, animtest::Anim(4));
    }
    EXPECT_EQ(ERR_READFILE, Call("LoadAnim", {4, Scratch("missing.png")}).error);
    // A transparent colour gives masks: the lime rectangle becomes invisible.
    ASSERT_EQ(0, Call("LoadAnim", {5, png, 0x00FF00}).error);
    const animtest::FramePixels masked = animtest::ReadFrame(animtest::Anim(5), 0);
    EXPECT_TRUE(masked.hasMask);
    EXPECT_EQ(0, masked.visible[size_t(20) * 128 + 50]);
    EXPECT_EQ(1, masked.visible[size_t(60) * 128 + 10]);
    // "Numeric options 0 count as not given": the preload passes them all.
    ASSERT_EQ(0, Call("LoadAnim", {6, PartialGif(), T{{"frames", 0}, {"fromdisk", 1}, {"width", 0}, {"fpr", 0}}}).error);
    EXPECT_EQ(1, animtest::Anim(6)->diskBased);
    // A picture with alpha loads its alpha channel.
    const std::string alphaPng = Scratch("alpha.png");
    ASSERT_TRUE(RunTool({Convert(), "-size", "6x5", "xc:rgba(255,0,0,0.5)", alphaPng}));
    ASSERT_EQ(0, Call("LoadAnim", {7, alphaPng, T{{"loadalpha", 1}}}).error);
    vlAnim *alpha = animtest::Anim(7);
    ASSERT_NE(nullptr, alpha->alphas[0]);
    EXPECT_NEAR(128, alpha->alphas[0]->data[0], 1);
}

TEST_F(AnimLoad, IffAnimOptions) {
    const std::string dir = Scratch("iffanim_load");
    if (!RunTool({Python(), SourceDir() + "/media/anim/tests/tools/iffanim.py", dir}))
        GTEST_SKIP() << "needs python3";
    ASSERT_EQ(0, Call("LoadAnim", {1, dir + "/loop.anim"}).error);
    ASSERT_EQ(0, Call("LoadAnim", {2, dir + "/loop.anim", T{{"skiploopframes", 1}}}).error);
    EXPECT_EQ(animtest::Anim(1)->frameCount - 2, animtest::Anim(2)->frameCount);
    ASSERT_EQ(0, Call("LoadAnim", {3, dir + "/loop.anim", T{{"skiploopframes", 1}, {"fromdisk", 1}}}).error);
    EXPECT_EQ(animtest::Anim(2)->frameCount, animtest::Anim(3)->frameCount);
    EXPECT_EQ(ERR_WRONGUSAGE, Call("LoadAnim", {4, dir + "/cmap300.anim", T{{"skiploopframes", 1}}}).error);
    ASSERT_EQ(0, Call("LoadAnim", {4, PartialGif(), T{{"skiploopframes", 1}}}).error);
    EXPECT_EQ(3, animtest::Anim(4)->frameCount);
    // The deinterlace option reaches the reader: the weave file read with
    // DEINTERLACE_DOUBLE shows the doubling case's frames.
    ASSERT_EQ(0, Call("LoadAnim", {5, dir + "/m100_weave.anim", T{{"deinterlace", 1}, {"fromdisk", 1}}}).error);
    ASSERT_EQ(0, Call("LoadAnim", {6, dir + "/m100_double.anim", T{{"deinterlace", 1}}}).error);
    ASSERT_EQ(0, Call("LoadAnim", {7, dir + "/m100_weave.anim"}).error);
    bool differs = false;
    for (int32_t f = 0; f < animtest::Anim(5)->frameCount; f++) {
        EXPECT_EQ(animtest::ReadFrame(animtest::Anim(6), f).rgb, animtest::ReadFrame(animtest::Anim(5), f).rgb);
        differs |= animtest::ReadFrame(animtest::Anim(7), f).rgb != animtest::ReadFrame(animtest::Anim(5), f).rgb;
    }
    EXPECT_TRUE(differs);
    // An anim copied from a disk-based one reopens the file with its mode.
    ASSERT_EQ(0, Call("CopyAnim", {5, 8}).error);
    EXPECT_EQ(1, animtest::Anim(8)->deinterlace);
    EXPECT_EQ(animtest::ReadFrame(animtest::Anim(6), 2).rgb, animtest::ReadFrame(animtest::Anim(8), 2).rgb);
    // A damaged delta fails the frame: in memory at load, on disk when read.
    EXPECT_EQ(ERR_LOADFRAME, Call("LoadAnim", {9, dir + "/dlta_huge.anim"}).error);
    ASSERT_EQ(0, Call("LoadAnim", {9, dir + "/dlta_huge.anim", T{{"fromdisk", 1}}}).error);
    vlBitMap *b = nullptr;
    vlMask *m = nullptr;
    vlAlphaChannel *a = nullptr;
    EXPECT_EQ(ERR_LOADFRAME, GetAnimFrameBitmaps(animtest::Anim(9), 2, 0, 0, &b, &m, &a));
    EXPECT_EQ(0, GetAnimFrameBitmaps(animtest::Anim(9), 1, 0, 0, &b, &m, &a));
    FreeBitMap(b);
}

TEST_F(AnimLoad, PreloadKeepsRawFramesUntilTheFirstDisplay) {
    if (!HaveTool(Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlVmState *state = animtest::Machine();
    SetRuntimeTag(state, VL_TAG_PRELOADACTIVE, 1);
    ASSERT_EQ(0, Call("LoadAnim", {1, PartialGif(), 0x0000FF}).error);
    ASSERT_EQ(0, Call("LoadAnim", {2, PartialGif(), animtest::Options{{"width", 8}, {"height", 8}, {"frames", 3}}}).error);
    ASSERT_EQ(0, Call("LoadAnim", {3, PartialGif()}).error);
    SetRuntimeTag(state, VL_TAG_PRELOADACTIVE, 0);
    vlAnim *a = animtest::Anim(1);
    ASSERT_NE(nullptr, a->rawFrames[0]);
    EXPECT_EQ(nullptr, a->bitmaps[0]);
    EXPECT_NE(nullptr, a->animFile);
    EXPECT_EQ(50, a->delays[1]);
    EXPECT_NE(nullptr, animtest::Anim(2)->rawFrames[2]);
    EXPECT_EQ(nullptr, animtest::Anim(2)->animFile);
    // The conversion stops at the first failure (the third anim asks for a
    // bitmap too large to allocate), leaving the rest unconverted.
    vlAnim *third = animtest::Anim(3);
    third->width = 1 << 20;
    third->height = 1 << 20;
    EXPECT_EQ(ERR_MEM, ConvertPreloadedAnims());
    third->width = 24;
    third->height = 16;
    EXPECT_EQ(nullptr, a->rawFrames[0]);
    EXPECT_EQ(nullptr, a->animFile);
    ASSERT_NE(nullptr, a->bitmaps[2]);
    ASSERT_NE(nullptr, a->masks[2]);
    EXPECT_NE(nullptr, third->rawFrames[0]);
    EXPECT_NE(nullptr, third->animFile);
    ASSERT_TRUE(RunTool({Convert(), PartialGif(), "-coalesce", Scratch("preload_%d.ppm")}));
    EXPECT_EQ(PnmRgb(ReadPnm(Scratch("preload_1.ppm"))), animtest::ReadFrame(a, 1).rgb);
    // A second conversion finishes the rest.
    EXPECT_EQ(0, ConvertPreloadedAnims());
    EXPECT_EQ(PnmRgb(ReadPnm(Scratch("preload_2.ppm"))), animtest::ReadFrame(third, 2).rgb);
    // Freed anims with raw frames still held give them back (checked by ASan).
    SetRuntimeTag(state, VL_TAG_PRELOADACTIVE, 1);
    ASSERT_EQ(0, Call("LoadAnim", {4, PartialGif()}).error);
    SetRuntimeTag(state, VL_TAG_PRELOADACTIVE, 0);
    EXPECT_EQ(0, Call("FreeAnim", {4}).error);
}

int32_t LoadSpriteTest(vlVmState *state) { return LoadAnimOrSprite(state, ANIMTARGET_SPRITE, nullptr); }

TEST_F(AnimLoad, PictureTakenOverByFrameZeroBelongsToTheSprite) {
    if (!HaveTool(Convert())) GTEST_SKIP() << "needs ImageMagick";
    const std::string png = Scratch("sprite.png");
    ASSERT_TRUE(RunTool({Convert(), "-size", "9x7", "xc:orange", png}));
    vlVmState *state = animtest::Machine();
    VmPushString(state, "loadspritetest");
    VmPushNativeClosure(state, LoadSpriteTest, 0);
    VmSetTable(state, VM_GLOBALS_INDEX);
    // Frame 0 takes the loaded picture over; loading the id again frees the
    // first sprite, and each picture is freed exactly once (ASan checks).
    EXPECT_EQ(0, Call("loadspritetest", {1, png}).error);
    EXPECT_EQ(0, Call("loadspritetest", {1, png, 0xFFA500}).error);
    const vlObjectRef ref{1, nullptr};
    vlSprite *sprite = nullptr;
    ASSERT_EQ(0, FindSprite(&ref, &sprite, 0));
    EXPECT_EQ(9, sprite->width);
    EXPECT_EQ(7, sprite->height);
    EXPECT_EQ(1, sprite->frameCount);
    ASSERT_NE(nullptr, sprite->masks[0]);  // the orange is transparent
    EXPECT_EQ(0u, ReadBitMapPixel(sprite->masks[0], 4, 3, 1));
    EXPECT_EQ(0, FreeSpriteById(state, &ref, 1));
}

TEST_F(AnimLoad, IsAnimAndLoadAnimFrame) {
    if (!HaveTool(Convert())) GTEST_SKIP() << "needs ImageMagick";
    const std::string one = Scratch("isanim_one.gif");
    ASSERT_TRUE(RunTool({Convert(), "-size", "3x3", "xc:red", one}));
    const std::vector<std::pair<std::string, double>> cases = {
        {PartialGif(), 1}, {one, 0}, {Scratch("none.gif"), 0}};
    for (const auto &c : cases) {
        const animtest::Result r = Call("IsAnim", {c.first});
        ASSERT_EQ(0, r.error);
        EXPECT_EQ(c.second, r.values[0].number) << c.first;
    }
    EXPECT_EQ(ERR_ANIMFRAME, Call("LoadAnimFrame", {1, 0, PartialGif()}).error);
    EXPECT_EQ(ERR_ANIMFRAME, Call("LoadAnimFrame", {1, 4, PartialGif()}).error);
    // Frame -1 is the last one; the brush holds it as the anim shows it.
    ASSERT_EQ(0, Call("LoadAnim", {7, PartialGif()}).error);
    ASSERT_EQ(0, Call("LoadAnimFrame", {71, -1, PartialGif()}).error);
    const vlObjectRef brush{71, nullptr};
    vlBitMap *bitmap = nullptr;
    int32_t width = 0, height = 0;
    ASSERT_EQ(1, GetBrushBitMaps(nullptr, &brush, &bitmap, nullptr, nullptr, &width, &height));
    const animtest::FramePixels last = animtest::ReadFrame(animtest::Anim(7), 2);
    ASSERT_EQ(last.width, width);
    ASSERT_EQ(last.height, height);
    uint32_t *argb = BitMapToARGB(bitmap, width, height);
    ASSERT_NE(nullptr, argb);
    for (int32_t i = 0; i < width * height; i++) ASSERT_EQ(last.rgb[size_t(i)], argb[i] & 0xFFFFFF) << i;
    FreeMemory(argb);
    ASSERT_EQ(0, Call("FreeAnim", {7}).error);
    EXPECT_EQ(ERR_NOALPHA, Call("LoadAnimFrame", {1, 1, PartialGif(), animtest::Options{{"loadalpha", 1}}}).error);
    EXPECT_EQ(ERR_READFILE, Call("LoadAnimFrame", {1, 1, Scratch("none.gif")}).error);
    EXPECT_EQ(ERR_OPENANIM2, Call("LoadAnimFrame", {1, 1, Scratch("grid.ppm")}).error);
}

}  // namespace
