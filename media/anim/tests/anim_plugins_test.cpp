// Anim plug-ins loaded by the plug-in manager from a folder of their own:
// a reader that accepts every file is asked before the built-in readers
// (even for a GIF), its frames, delays and alpha reach anims in memory, on
// disk and from the preload, and every frame goes back through its
// FreeFrame; a saver's formats take SaveAnim and anim streams, with the
// mode, the frame blocks and the errors of formats, alpha and refusals.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>

#include "media/anim/anim_file.h"
#include "media/anim/tests/anim_harness.h"
#include "media/tests/support/picture_tools.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/plugins/plugin_loader.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/tests/support/plugin_folder.h"

namespace {

using animtest::Call;
using animtest::kNil;
using animtest::Lines;
using T = animtest::Options;

class AnimPlugins : public ::testing::Test {
protected:
    void Load(const std::vector<std::string> &variants) {
        for (const std::string &v : variants) ASSERT_TRUE(folder_.Install(v, v + ".vlp"));
        ScanPlugins(folder_.ProgramPath().c_str(), nullptr);
        ASSERT_EQ(0, SetupLoadedPlugins(animtest::Machine()));
    }
    // Frames the reader handed out and has not had back.
    int32_t FramesOut() {
        for (vlPluginNode *n = gPluginList; n != nullptr; n = n->next) {
            if (n->handle == nullptr) continue;
            auto count = reinterpret_cast<int32_t (*)()>(dlsym(n->handle->library, "ReaderFramesOut"));
            if (count != nullptr) return count();
        }
        return -1;
    }
    void TearDown() override {
        for (int id = 1; id <= 6; id++) {
            Call("FreeAnim", {id});
            Call("FinishAnimStream", {id});
        }
        SetRuntimeTag(animtest::Machine(), VL_TAG_PRELOADACTIVE, 0);
        FreePlugins();
    }
    PluginFolder folder_;
};

TEST_F(AnimPlugins, ReaderIsAskedFirstAndFramesGoBack) {
    Load({"animreader"});
    const std::string gif = folder_.Path("real.gif");
    const uint8_t bytes[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0, 0x3B};
    picture_test::WriteFile(gif, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    vlAnimFile *file = nullptr;
    int32_t w = 0, h = 0, n = 0, alpha = 9;
    ASSERT_EQ(0, OpenAnimFile(gif.c_str(), 0, &file, &w, &h, &n, &alpha));
    EXPECT_EQ(ANIMREADER_PLUGIN, file->readerType);
    EXPECT_EQ(8, w);
    EXPECT_EQ(6, h);
    EXPECT_EQ(3, n);
    EXPECT_EQ(0, alpha);
    EXPECT_EQ(80, GetAnimFileFrameDelay(file, 1));
    uint32_t *pixels = GetAnimFileFrame(file, 2, 0);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(0x306090u, pixels[47]);
    EXPECT_EQ(1, FramesOut());
    FreeAnimFileFrame(file, pixels);
    EXPECT_EQ(0, FramesOut());
    CloseAnimFile(file);
    EXPECT_EQ(1, IsAnimFile(gif.c_str()));
    // Anims in memory and on disk, and the plug-in's delays.
    ASSERT_EQ(0, Call("LoadAnim", {1, gif}).error);
    ASSERT_EQ(0, Call("LoadAnim", {2, gif, T{{"fromdisk", 1}}}).error);
    for (int32_t id : {1, 2}) {
        vlAnim *a = animtest::Anim(id);
        ASSERT_EQ(3, a->frameCount);
        EXPECT_EQ(120, ReadAnimFrameDelay(a, 2));
        EXPECT_EQ(std::vector<uint32_t>(48, 0x204060), animtest::ReadFrame(a, 1).rgb);
    }
    EXPECT_EQ(0, FramesOut());
    EXPECT_EQ(ERR_NOALPHA, Call("LoadAnim", {3, gif, T{{"loadalpha", 1}}}).error);
    // Preloaded raw frames go back through the plug-in when they become
    // bitmaps, and when a still raw anim is freed.
    SetRuntimeTag(animtest::Machine(), VL_TAG_PRELOADACTIVE, 1);
    ASSERT_EQ(0, Call("LoadAnim", {3, gif}).error);
    ASSERT_EQ(0, Call("LoadAnim", {4, gif}).error);
    SetRuntimeTag(animtest::Machine(), VL_TAG_PRELOADACTIVE, 0);
    EXPECT_EQ(6, FramesOut());
    EXPECT_EQ(0, Call("FreeAnim", {4}).error);
    EXPECT_EQ(3, FramesOut());
    EXPECT_EQ(0, ConvertPreloadedAnims());
    EXPECT_EQ(0, FramesOut());
    EXPECT_EQ(std::vector<uint32_t>(48, 0x102030), animtest::ReadFrame(animtest::Anim(3), 0).rgb);
}

TEST_F(AnimPlugins, AlphaFromTheReader) {
    Load({"alphareader"});
    const std::string any = folder_.Path("any.bin");
    picture_test::WriteFile(any, {1, 2, 3});
    ASSERT_EQ(0, Call("LoadAnim", {1, any, T{{"loadalpha", 1}}}).error);
    vlAnim *a = animtest::Anim(1);
    ASSERT_NE(nullptr, a->alphas[0]);
    EXPECT_EQ(200, a->alphas[0]->data[5]);
    EXPECT_EQ(ERR_MASKNALPHA, Call("LoadAnim", {2, any, T{{"loadalpha", 1}, {"transparency", 0}}}).error);
    ASSERT_EQ(0, Call("LoadAnim", {2, any, T{{"loadalpha", 1}, {"fromdisk", 1}}}).error);
    const animtest::FramePixels f = animtest::ReadFrame(animtest::Anim(2), 1);
    EXPECT_TRUE(f.hasAlpha);
}

TEST_F(AnimPlugins, SaverFormatsModesAndFrames) {
    Load({"alphareader", "animsaver"});
    const std::string any = folder_.Path("source.bin");
    picture_test::WriteFile(any, {1});
    ASSERT_EQ(0, Call("LoadAnim", {1, any}).error);
    ASSERT_EQ(0, Call("LoadAnim", {2, any, T{{"loadalpha", 1}}}).error);
    ASSERT_EQ(0, Call("SetAnimFrameDelay", {1, 2, 70}).error);
    const std::string palette = folder_.Path("palette.txt"), truecolor = folder_.Path("truecolor.txt");
    ASSERT_EQ(0, Call("SaveAnim", {1, palette, 20, T{{"quality", 55}, {"fps", 12}}}).error);
    std::vector<std::string> lines = Lines(ReadWholeFile(palette));
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("begin 8 6 1 55 12", lines[0]);
    // Palette frames: 8 bytes a row, every index 0 (one colour), no
    // transparency; the frames' own delays.
    EXPECT_EQ("frame 8 2 0 40 0 20 0", lines[1]);
    EXPECT_EQ("frame 8 2 0 70 0 20 0", lines[2]);
    EXPECT_EQ("finish", lines[4]);
    ASSERT_EQ(0, Call("SaveAnim", {1, palette, 20, T{{"transparency", 0x102030}, {"colors", 16}}}).error);
    lines = Lines(ReadWholeFile(palette));
    ASSERT_EQ(5u, lines.size());
    // The transparent colour is index 1 of two: every pixel, flag 2.
    EXPECT_EQ("frame 8 2 1 40 2 20 48", lines[1]);
    // True colour with alpha: ARGB words, flag 1, the alpha bytes 40 x column.
    ASSERT_EQ(0, Call("SaveAnim", {2, truecolor, 21, T{{"usealpha", 1}}}).error);
    lines = Lines(ReadWholeFile(truecolor));
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("begin 8 6 4 90 25", lines[0]);
    uint32_t sum = 0;
    for (int32_t i = 0; i < 48; i++) sum += 0x10 + 0x20 + 0x30 + uint8_t(40 * (i % 8));
    EXPECT_EQ("frame 32 0 0 40 1 21 " + std::to_string(sum), lines[1]);
    const animtest::FramePixels f = animtest::ReadFrame(animtest::Anim(2), 0);
    EXPECT_EQ(0x102030u, f.rgb[0]);
    const std::vector<libtest::CommandCase> errors = {
        {"SaveAnim", {1, palette, 22}, {}, ERR_UNKNOWNANMOUT},
        {"SaveAnim", {1, folder_.Path("refuse.txt"), 20}, {}, ERR_SAVEANIM},
        {"BeginAnimStream", {3, folder_.Path("refuse.txt"), 4, 4, 21}, {}, ERR_SAVEANIM},
    };
    libtest::RunTable(errors);
    EXPECT_EQ(ERR_SAVERALPHA, Call("SaveAnim", {1, palette, 20, T{{"usealpha", 1}}}).error);
    // A frame the plug-in refuses stops SaveAnim, which still finishes the file.
    ASSERT_EQ(0, Call("SetAnimFrameDelay", {1, 2, 666}).error);
    EXPECT_EQ(ERR_SAVEANIM, Call("SaveAnim", {1, palette, 20}).error);
    lines = Lines(ReadWholeFile(palette));
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("finish", lines[2]);
    // A stream of the plug-in's format left open is finished at shutdown.
    const std::string stream = folder_.Path("stream.txt");
    ASSERT_EQ(0, Call("BeginAnimStream", {4, stream, 5, 3, 21, T{{"fps", 30}}}).error);
    FreeAllAnims(animtest::Machine());
    EXPECT_EQ((std::vector<std::string>{"begin 5 3 0 90 30", "finish"}), Lines(ReadWholeFile(stream)));
}

}  // namespace
