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
#include "media/video/video_player.h"
#include "display/display_record.h"
#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include <unistd.h>
#include <algorithm>
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/tests/support/plugin_folder.h"

namespace {

using picture_test::ReadFile;
using picture_test::RunTool;

// The plug-in is installed in a folder of its own and scanned for before each test, then unloaded
// after it, so plug-ins do not carry over to other tests.
class VideoPlugin : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip here also leaves out the test body, but TearDown still runs, so FreePlugins is
        // called even when nothing was scanned.
        if (!picture_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        // The plug-in must be in place before the scan, which finds only what is in the folder at
        // that moment.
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
    // Three frames of 48 x 32 pixels at 4 bytes make 18432 bytes. The exact size is required
    // because the loop below indexes this data without further checks.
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

    // One converter serves all the frames and is freed once after the loop. It starts zeroed, with
    // only the picture size and the YUV flag set.
    vlVideoConverter c = {};
    c.nativeWidth = 48;
    c.nativeHeight = 32;
    c.yuv = 1;
    // Rows are 48 + 64 = 112 words apart although the picture is 48 wide, so a conversion that
    // took the width for the row length would put pixels in the wrong place and fail.
    std::vector<uint32_t> slot(size_t(48 + 64) * 32);
    vlVideoPacket packet;
    int32_t frames = 0;
    while (v.ops.NextPacket(v.source.handle, &packet) == 0) {
        EXPECT_EQ(packet.audio, 0);
        // At 10 frames a second the packets come at 0, 0.1 and 0.2 s.
        EXPECT_DOUBLE_EQ(packet.time, frames / 10.0);
        vlDecodedPicture picture = {};
        // The frame borrows the picture's plane and pitch arrays, so what the decoder writes
        // through it is what the converter then reads from the picture. The planes are pointers,
        // not copies, so the packet is kept until the conversion is done.
        vlVideoFrame frame = {picture.planes, picture.pitches, 0, 0, -1, -1};
        ASSERT_EQ(v.ops.DecodeVideoFrame(v.source.handle, packet.packet, &frame), 0);
        ASSERT_EQ(ConvertVideoFrame(&c, &picture, slot.data(), 48 + 64, 48, 32, 0), 0);
        int32_t worst = 0;
        for (int32_t y = 0; y < 32; y++)
            for (int32_t x = 0; x < 48; x++) {
                uint8_t px[4];
                // The converted pixel is read as bytes in memory order A, R, G, B, while ffmpeg's
                // are B, G, R, A. Hence px[1] is compared with t[2] and px[3] with t[0]; alpha is
                // not compared.
                std::memcpy(px, &slot[size_t(y) * (48 + 64) + x], 4);
                // Frames, rows and pixels lie packed one after another. Frame 1, row 2, column 3
                // is at ((1 * 32 + 2) * 48 + 3) * 4 = 6540.
                const uint8_t *t = &theirs[((size_t(frames) * 32 + y) * 48 + x) * 4];
                worst = std::max({worst, std::abs(px[1] - t[2]), std::abs(px[2] - t[1]),
                                  std::abs(px[3] - t[0])});
            }
        EXPECT_LE(worst, 3) << frames;
        v.ops.FreePacket(packet.packet);
        frames++;
    }
    // The loop ends on any result other than 0, an error included, so the count is needed to show
    // that all three frames came.
    EXPECT_EQ(frames, 3);
    // All packets have been read by now, so the seek must also bring the source back from its end.
    // At 100 ms the next packet is the second frame.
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

// The player plays the plug-in's YUV frames onto a display: the last
// frame shown, and a grabbed frame, within 3 of ffmpeg's bgra.
TEST_F(VideoPlugin, ThePlayerShowsAndGrabsYuvFrames) {
    const std::string y4m = folder_.Path("play.y4m"), bgra = folder_.Path("play.bgra");
    ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=40x24:rate=25",
                         "-frames:v", "6", "-pix_fmt", "yuv420p", y4m}));
    ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-i", y4m, "-f", "rawvideo", "-pix_fmt", "bgra", bgra}));
    const std::vector<uint8_t> theirs = ReadFile(bgra);
    // Six frames of 40 x 24 pixels at 4 bytes make 23040 bytes, which the comparison below relies
    // on.
    ASSERT_EQ(theirs.size(), size_t(40) * 24 * 4 * 6);
    // Word 0xAARRGGBB (or X) against frame n's bgra bytes.
    auto worst = [&](const uint32_t *words, int32_t rowLength, int32_t n) {
        int32_t w = 0;
        for (int32_t y = 0; y < 24; y++)
            for (int32_t x = 0; x < 40; x++) {
                // Here the pixel is taken apart by shifts, as a word value, unlike the byte order
                // in memory used for the converter's output above.
                const uint32_t word = words[size_t(y) * rowLength + x];
                const uint8_t *t = &theirs[((size_t(n) * 24 + y) * 40 + x) * 4];
                // The casts matter: subtracting from an unsigned value would wrap for a darker
                // pixel, and a difference of -1 would become a huge number.
                w = std::max({w, std::abs(int32_t(word >> 16 & 255) - t[2]), std::abs(int32_t(word >> 8 & 255) - t[1]),
                              std::abs(int32_t(word & 255) - t[0])});
            }
        return w;
    };
    gDisplayPixelFormat = PIXFMT_ARGB32;
    vlDisplay *display = static_cast<vlDisplay *>(AllocMemory(sizeof(vlDisplay), 1));
    display->width = 100;
    display->height = 100;
    display->mutex = NewMutex();
    vlVideoHandle handle{};
    int32_t w = 0, h = 0, duration = 0, seek = 0;
    ASSERT_EQ(OpenVideoHandle(y4m.c_str(), &handle, &w, &h, &duration, &seek), 0);
    ASSERT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, 0, 0, 40, 24, 64, 0), 0);
    // This waits at most 2500 * 2 ms = 5 s. Six frames at 25 a second need about a quarter of a
    // second, so only a stuck player uses it up.
    for (int32_t i = 0; i < 2500 && !IsVideoFinished(&handle); i++) usleep(2000);
    ASSERT_TRUE(IsVideoFinished(&handle));
    // The player can still reach this list, so it is detached under the mutex. After that the
    // frame belongs to the test, which frees it below.
    LockMutex(display->mutex);
    vlPendingVideoFrame *frame = display->pendingBlits;
    display->pendingBlits = nullptr;
    UnlockMutex(display->mutex);
    StopVideoPlayback(&handle);
    ASSERT_NE(frame, nullptr);
    vlBitMapLock lock{};
    ASSERT_TRUE(LockBitMap(frame->bitmap, &lock));
    // The bitmap's rows may be padded, so its own row length is passed. The grabbed picture
    // further down is packed and uses 40.
    EXPECT_LE(worst(lock.pixels, lock.pixelsPerRow, 5), 3);
    FreeBitMap(frame->bitmap);
    FreeMemory(frame);
    uint32_t *pixels = nullptr;
    // The video was stopped above, which a grab needs, because a playing video refuses it.
    ASSERT_EQ(GrabVideoFrame(&handle, 2, 0, 15, &pixels, &w, &h), 0);
    EXPECT_EQ(w, 40);
    EXPECT_LE(worst(pixels, 40, 2), 3);
    // The player goes before the mutex and the display, which it was given when playback started.
    FreeVideoHandle(&handle);
    FreeMutex(display->mutex);
    FreeMemory(display);
}

}  // namespace
