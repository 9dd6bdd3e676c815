// A video-source plug-in (reading ffmpeg's .y4m files) loaded by the plug-in
// manager is asked before the built-in reader: its packets and YUV frames
// come through the operations of the plug-in interface and convert within
// 3 of ffmpeg's own bgra; files it refuses still reach the CDXL reader.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/tests/support/picture_tools.h"
#include "media/video/video_frames.h"
#include "media/video/video_open.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/tests/support/plugin_folder.h"

namespace {

using picture_test::ReadFile;
using picture_test::RunTool;

class VideoPlugin : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!picture_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        ASSERT_TRUE(folder_.Install("y4msource", "Y4msource.vlp"));
        ScanPlugins(folder_.ProgramPath().c_str(), nullptr);
    }
    void TearDown() override { FreePlugins(); }
    PluginFolder folder_;
};

TEST_F(VideoPlugin, PluginFramesAreAskedFirstAndConvert) {
    const std::string y4m = folder_.Path("clip.y4m"), bgra = folder_.Path("clip.bgra");
    ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=48x32:rate=10", "-frames:v", "3", "-pix_fmt", "yuv420p", y4m}));
    ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-i", y4m, "-f", "rawvideo", "-pix_fmt",
                         "bgra", bgra}));
    const std::vector<uint8_t> theirs = ReadFile(bgra);
    ASSERT_EQ(theirs.size(), size_t(48) * 32 * 4 * 3);

    vlOpenedVideo v;
    ASSERT_EQ(OpenVideoSource(y4m.c_str(), &v), 0);
    EXPECT_EQ(v.source.kind, VIDEOSOURCE_PLUGIN);
    ASSERT_NE(v.source.plugin, nullptr);
    EXPECT_EQ(v.info.width, 48);
    EXPECT_EQ(v.info.height, 32);
    EXPECT_EQ(v.info.pictureKind, 0);
    EXPECT_STREQ(v.ops.GetVideoFormat(v.source.handle), "Y4M");
    EXPECT_EQ(v.ops.GetVideoFrames(v.source.handle), 3);

    vlVideoConverter c = {};
    c.nativeWidth = 48;
    c.nativeHeight = 32;
    c.yuv = 1;
    std::vector<uint32_t> slot(size_t(48 + 64) * 32);
    vlVideoPacket packet;
    int32_t frames = 0;
    while (v.ops.NextPacket(v.source.handle, &packet) == 0) {
        EXPECT_EQ(packet.audio, 0);
        EXPECT_DOUBLE_EQ(packet.time, frames / 10.0);
        vlDecodedPicture picture = {};
        vlVideoFrame frame = {picture.planes, picture.pitches, 0, 0, -1, -1};
        ASSERT_EQ(v.ops.DecodeVideoFrame(v.source.handle, packet.packet, &frame), 0);
        ASSERT_EQ(ConvertVideoFrame(&c, &picture, slot.data(), 48 + 64, 48, 32, 0), 0);
        int32_t worst = 0;
        for (int32_t y = 0; y < 32; y++)
            for (int32_t x = 0; x < 48; x++) {
                uint8_t px[4];
                std::memcpy(px, &slot[size_t(y) * (48 + 64) + x], 4);
                const uint8_t *t = &theirs[((size_t(frames) * 32 + y) * 48 + x) * 4];
                worst = std::max({worst, std::abs(px[1] - t[2]), std::abs(px[2] - t[1]),
                                  std::abs(px[3] - t[0])});
            }
        EXPECT_LE(worst, 3) << frames;
        v.ops.FreePacket(packet.packet);
        frames++;
    }
    EXPECT_EQ(frames, 3);
    ASSERT_EQ(v.ops.SeekVideo(v.source.handle, 100, 0, 0), 0);
    ASSERT_EQ(v.ops.NextPacket(v.source.handle, &packet), 0);
    EXPECT_DOUBLE_EQ(packet.time, 0.1);
    v.ops.FreePacket(packet.packet);
    FreeVideoConverter(&c);
    CloseVideoSource(&v);

    // A file the plug-in refuses goes on to the CDXL reader.
    const std::string text = folder_.Path("other.bin");
    picture_test::WriteFile(text, std::vector<uint8_t>(64, 1));
    EXPECT_EQ(OpenVideoSource(text.c_str(), &v), ERR_LOADVIDEO);
}

}  // namespace
