// The video commands on a display of a virtual X server, over CDXL files
// that python3 writes: the window shows the video's last frame (read back
// with xwd), the states and their errors, seeks, sizes and volumes as the
// commands take them, frame grabs into brushes, GetAttribute, dumps
// (the frames read back with ImageMagick, the WAVE file with sox), and the
// display library's services (a display that closes stops its video).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "display/brush/brush_record.h"
#include "display/graphics/graphics_helpers.h"
#include "display/graphics/image_savers.h"
#include "media/formats/png_glue.h"
#include "display/tests/support/display_harness.h"
#include "media/tests/support/picture_tools.h"
#include "media/video/video_library.h"
#include "runtime/core/object_registry.h"

namespace {

using namespace displaytest;

constexpr int32_t kWidth = 64, kHeight = 32, kFrames = 12;
// 4 planes of 64 x 32, a 16-colour palette and the header: 1088 bytes.
constexpr int32_t kPictureBytes = 1088;

// Runs the python tool and returns the path prefix of what it wrote: prefix.cdxl, the expected
// pictures prefix_0.ppm and up, and prefix.sound where a test reads it. A failing tool is recorded
// as a test failure, but the prefix is still returned.
std::string MakeVideo(const std::string &name, int32_t sound = 0, int32_t frames = kFrames) {
    const std::string prefix = picture_test::Scratch(name);
    // Sound and padding together stay at 6000 bytes, so a frame takes 1088 + 6000 = 7088 bytes
    // with or without sound, and the playing time depends on the number of frames alone.
    const int32_t padding = 6000 - sound;
    EXPECT_TRUE(picture_test::RunTool({picture_test::Python(),
                                       picture_test::SourceDir() + "/media/video/tests/support/cdxl_tool.py", prefix,
                                       std::to_string(kWidth), std::to_string(kHeight), "4", "0",
                                       std::to_string(frames), std::to_string(sound), std::to_string(padding)}));
    return prefix;
}

// Gives each test a black, borderless display 1 of 200 x 100, open and ready to play on, and
// closes whatever videos the test left behind. Tests drive the library through its script commands
// and look into the vlVideo records for what the commands don't report.
class VideoLibrary : public DisplayTest {
protected:
    static void SetUpTestSuite() {
        DisplayTest::SetUpTestSuite();
        // The static makes the registration happen once in the process, even if the suite is set
        // up again.
        static bool registered = [] { return RegisterVideoLibrary(Machine()) == 0; }();
        // DumpVideo's PNG frames need this writer; it is installed before a test can dump.
        gPictureWriterHooks.SavePngFile = SavePngFile;
        ASSERT_TRUE(registered);
    }
    void SetUp() override {
        ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 200}, {"height", 100},
                                                         {"color", 0x000000}})})
                      .error,
                  0);
        ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    }
    void TearDown() override {
        // Takes the head of the list until none is left, so CloseVideo has to unlink the video or
        // the loop would not end. A video opened without an id is addressed by its handle, the
        // others by their number.
        while (gVideoList) {
            vlVideo *v = reinterpret_cast<vlVideo *>(gVideoList);
            if (v->header.handle)
                Call("CloseVideo", {static_cast<void *>(v->header.handle)});
            else
                Call("CloseVideo", {v->header.id});
        }
        // ForceVideoDriver changes this global, which would otherwise carry over into the next
        // test.
        gVideoDriverPreference = -1;
        DisplayTest::TearDown();
    }
    static vlVideo *VideoOf(int32_t id) {
        const vlObjectRef ref{id, nullptr};
        vlVideo *v = nullptr;
        FindVideo(&ref, &v);
        return v;
    }
    // Puts the queued frames into the window until the video finished.
    static bool PlayToTheEnd(int32_t id) {
        // Waits at least 2500 * 2 ms = 5 seconds before giving up. The flush happens here, on the
        // test's thread, so the queued frames reach the window while the loop waits.
        for (int32_t i = 0; i < 2500; i++) {
            FlushPendingWindowBlits();
            if (VideoOf(id)->state.load() == VIDEO_FINISHED) {
                // A last frame may have been queued between the flush above and the state check;
                // this second flush brings it to the window before the caller reads pixels.
                FlushPendingWindowBlits();
                return true;
            }
            usleep(2000);
        }
        return false;
    }
    // The window's rectangle against frame n's pixels.
    static int64_t Differences(const std::string &prefix, int32_t n, int32_t x, int32_t y) {
        int32_t w = 0, h = 0, pw = 0, ph = 0;
        const std::vector<uint32_t> shown = WindowPixels(DisplayOf(1), &w, &h);
        const std::vector<uint32_t> frame = ReadPpm(prefix + "_" + std::to_string(n) + ".ppm", &pw, &ph);
        if (pw != kWidth || ph != kHeight || int32_t(shown.size()) != w * h) return -1;
        int64_t wrong = 0;
        for (int32_t row = 0; row < ph && row + y < h; row++)
            for (int32_t col = 0; col < pw && col + x < w; col++)
                wrong += (shown[size_t(row + y) * w + col + x] & 0xFFFFFF) != (frame[size_t(row) * pw + col] & 0xFFFFFF);
        return wrong;
    }
};

// Follows one video through playing, finished, moved, stopped and played again, comparing the
// window with the last frame's picture file. The finished state still owns its place in the
// window; StopVideo gives it back.
TEST_F(VideoLibrary, PlaysOnTheWindowAndKeepsTheLastFrame) {
    const std::string prefix = MakeVideo("lib_play");
    ASSERT_EQ(Call("OpenVideo", {1, prefix + ".cdxl"}).error, 0);
    ASSERT_EQ(Call("PlayVideo", {1, 30, 40}).error, 0);
    EXPECT_EQ(Call("IsVideoPlaying", {1}).results[0].number, 1);
    EXPECT_EQ(Call("PlayVideo", {1}).error, ERR_VIDPLAYING);
    ASSERT_TRUE(PlayToTheEnd(1));
    EXPECT_EQ(Differences(prefix, kFrames - 1, 30, 40), 0);
    EXPECT_EQ(Call("IsVideoPlaying", {1}).results[0].number, 0);
    // A redraw of the display (here: a move) shows the finished frame again.
    ASSERT_EQ(Call("SetVideoPosition", {1, 100, 10}).error, 0);
    EXPECT_EQ(Differences(prefix, kFrames - 1, 100, 10), 0);
    // Stopped, the window is the display's own again.
    ASSERT_EQ(Call("StopVideo", {1}).error, 0);
    // Stopping a stopped video is no error.
    EXPECT_EQ(Call("StopVideo", {1}).error, 0);
    EXPECT_EQ(VideoOf(1)->state.load(), VIDEO_STOPPED);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> shown = WindowPixels(DisplayOf(1), &w, &h);
    ASSERT_EQ(w, 200);
    // Pixel (110, 20) lay inside the video, which covered columns 100 to 163 and rows 10 to 41, so
    // black here means the display was redrawn.
    EXPECT_EQ(shown[size_t(20) * w + 110] & 0xFFFFFF, 0u);
    // Playing a finished video again starts from the beginning.
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}).error, 0);
    ASSERT_TRUE(PlayToTheEnd(1));
    EXPECT_EQ(Differences(prefix, kFrames - 1, 0, 0), 0);
}

// The video is opened without an id, so the commands here take the returned handle. The table runs
// first on the stopped video, then sizes and volume are set, then the playing and paused states
// are tried in turn, so later steps depend on the state that earlier ones left.
TEST_F(VideoLibrary, StatesAndArgumentsGiveTheirErrors) {
    const std::string prefix = MakeVideo("lib_states");
    const Result opened = Call("OpenVideo", {Arg(), prefix + ".cdxl"});
    ASSERT_EQ(opened.error, 0);
    ASSERT_EQ(opened.results.size(), 1u);
    void *handle = opened.results[0].pointer;
    ASSERT_NE(handle, nullptr);
    const vlVideo *v = static_cast<const vlVideo *>(handle);
    const int32_t duration = v->duration;
    // 7088 bytes a frame give 153600 / 7088 = 21.67 frames a second; 12 frames last 553.75 ms, cut
    // to 553.
    EXPECT_EQ(duration, int32_t(kFrames / (153600.0 / 7088) * 1000));
    struct Case {
        const char *command;
        std::vector<Arg> args;
        int32_t error;
    };
    // The duration itself is out of range and duration - 1 is the last valid position.
    // GetVideoFrame counts frames from 1, so 0 fails, but with a final 1 it takes a position,
    // where 0 is valid. A missing file and a file that is no video give different errors.
    const Case stopped[] = {
        {"SeekVideo", {handle, duration}, ERR_SEEKRANGE},
        {"SeekVideo", {handle, -1}, ERR_SEEKRANGE},
        {"SeekVideo", {handle, duration - 1}, 0},
        {"GetVideoFrame", {Arg(), 0, handle}, ERR_VIDEOFRAME},
        {"GetVideoFrame", {Arg(), 0, handle, 1}, 0},
        {"GetVideoFrame", {Arg(), duration, handle, 1}, ERR_SEEKRANGE},
        {"GetVideoFrame", {Arg(), 1, handle, 2}, ERR_WRONGUSAGE},
        {"PauseVideo", {handle}, ERR_VIDNOTPLAYING},
        {"ResumeVideo", {handle}, ERR_VIDNOTPAUSED},
        {"SetVideoSize", {handle, 0, 10}, ERR_BADDIMENSIONS},
        {"DumpVideo", {handle, 0, 0, Arg(), 5}, ERR_WRONGUSAGE},
        // A frame that cannot be written ends the dump.
        {"DumpVideo", {handle, 0, 0, "/nonexistent/dir/f", 1}, ERR_WRITEFILE},
        {"DumpVideo", {handle, 0, 0, std::string(1200, 'a'), 1}, ERR_WRITEFILE},
        {"StopVideo", {9}, ERR_FINDVIDEO},
        {"PlayVideo", {static_cast<void *>(&handle)}, ERR_FINDARRAY},
        {"OpenVideo", {2, "/nonexistent/video.cdxl"}, ERR_READFILE},
        {"OpenVideo", {2, prefix + "_0.ppm"}, ERR_LOADVIDEO},
    };
    for (const Case &c : stopped) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Call(c.command, c.args).error, c.error);
    }
    // The message names the id that failed, so the failing call is made once more right before the
    // text is read.
    Call("StopVideo", {9});
    EXPECT_EQ(Message(ERR_FINDVIDEO), "Could not find video 9!");
    // 50% of 64.
    ASSERT_EQ(Call("SetVideoVolume", {handle, "50%"}).error, 0);
    EXPECT_EQ(v->volume, 32);
    // Volumes above 64 are cut to 64.
    ASSERT_EQ(Call("SetVideoVolume", {handle, 99}).error, 0);
    EXPECT_EQ(v->volume, 64);
    // Percentages refer to the video's own 64 x 32: this gives 32 x 64.
    ASSERT_EQ(Call("SetVideoSize", {handle, "50%", "200%"}).error, 0);
    EXPECT_EQ(v->width, kWidth / 2);
    EXPECT_EQ(v->height, kHeight * 2);
    // The width is 32 again and not 16, since the percentage does not build on the size set
    // before. The height then follows the native ratio: 32 * 32 / 64 = 16.
    ASSERT_EQ(Call("SetVideoSize", {handle, "50%", KEEPASPRAT}).error, 0);
    EXPECT_EQ(v->width, kWidth / 2);
    EXPECT_EQ(v->height, kHeight / 2);
    ASSERT_EQ(Call("SetVideoSize", {handle, kWidth, kHeight}).error, 0);
    // Playing and paused (from the start: the seek above left the start
    // position near the end).
    ASSERT_EQ(Call("SeekVideo", {handle, 0}).error, 0);
    ASSERT_EQ(Call("PlayVideo", {handle}).error, 0);
    // Grabbing and dumping are refused while the video plays, with different errors.
    EXPECT_EQ(Call("GetVideoFrame", {Arg(), 1, handle}).error, ERR_FGRABVIDSTATE);
    EXPECT_EQ(Call("DumpVideo", {handle}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ResumeVideo", {handle}).error, ERR_VIDNOTPAUSED);
    ASSERT_EQ(Call("PauseVideo", {handle}).error, 0);
    EXPECT_EQ(Call("IsVideoPlaying", {handle}).results[0].number, 0);
    // A paused video has to be resumed: PlayVideo answers with an error of its own, and a second
    // pause counts as not playing.
    EXPECT_EQ(Call("PlayVideo", {handle}).error, ERR_VIDPAUSED);
    EXPECT_EQ(Call("PauseVideo", {handle}).error, ERR_VIDNOTPLAYING);
    ASSERT_EQ(Call("ResumeVideo", {handle}).error, 0);
    EXPECT_EQ(Call("IsVideoPlaying", {handle}).results[0].number, 1);
    // The native driver of this platform plays nothing.
    ASSERT_EQ(Call("ForceVideoDriver", {0}).error, 0);
    EXPECT_EQ(Call("OpenVideo", {3, prefix + ".cdxl"}).error, ERR_LOADVIDEO);
    EXPECT_EQ(Call("IsVideo", {prefix + ".cdxl"}).results[0].number, 0);
    // The preference applies to later opens and checks; the video opened above stays open
    // throughout.
    ASSERT_EQ(Call("ForceVideoDriver", {1}).error, 0);
    EXPECT_EQ(Call("IsVideo", {prefix + ".cdxl"}).results[0].number, 1);
    EXPECT_EQ(Call("IsVideo", {prefix + "_0.ppm"}).results[0].number, 0);
}

TEST_F(VideoLibrary, GrabsFramesIntoBrushesAndAnswersAttributes) {
    const std::string prefix = MakeVideo("lib_grab");
    ASSERT_EQ(Call("OpenVideo", {1, prefix + ".cdxl"}).error, 0);
    // The order covers a jump ahead, the very next frame and a step back. The three grabs go to
    // the same brush id, so a later one has to replace the earlier picture.
    for (int32_t frame : {6, 7, 2}) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(Call("GetVideoFrame", {5, frame, 1}).error, 0);
        const vlObjectRef ref{5, nullptr};
        vlBrush *brush = nullptr;
        ASSERT_EQ(FindBrush(Machine(), &ref, &brush, 0), 0);
        int32_t pw = 0, ph = 0;
        // Frames count from 1 in the command and from 0 in the file names: frame 6 is compared
        // with prefix_5.ppm.
        const std::vector<uint32_t> expected = ReadPpm(prefix + "_" + std::to_string(frame - 1) + ".ppm", &pw, &ph);
        int32_t wrong = 0;
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++)
                wrong += (ReadBitMapPixel(brush->bitmap, x, y, 0) & 0xFFFFFF) != (expected[size_t(y) * pw + x] & 0xFFFFFF);
        EXPECT_EQ(wrong, 0);
    }
    // Without a brush id the command returns a handle for the new brush.
    const Result automatic = Call("GetVideoFrame", {Arg(), 1, 1});
    ASSERT_EQ(automatic.error, 0);
    ASSERT_EQ(automatic.results.size(), 1u);
    EXPECT_NE(automatic.results[0].pointer, nullptr);
    struct Case {
        int32_t attribute;
        Arg value;
    };
    const Case cases[] = {{0, kWidth},      {1, kHeight}, {11, kFrames}, {14, VideoOf(1)->duration},
                          {19, "CDXL"},     {72, 1},      {75, 1},       {18, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attribute);
        const Result r = Call("GetAttribute", {50, 1, c.attribute});
        ASSERT_EQ(r.error, 0);
        ASSERT_EQ(r.results.size(), 1u);
        // Kind, number and text are compared for each attribute, so a number given back as text
        // would fail even if it reads the same.
        EXPECT_EQ(r.results[0].kind, c.value.kind);
        EXPECT_EQ(r.results[0].number, c.value.number);
        EXPECT_EQ(r.results[0].text, c.value.text);
    }
    EXPECT_EQ(Call("GetAttribute", {50, 4, 0}).error, ERR_FINDVIDEO);
    EXPECT_EQ(Call("GetAttribute", {50, 1, 5}).error, ERR_UNKNOWNATTR);
    EXPECT_EQ(Call("GetAttribute", {50, 0, 60}).results[0].number, 1);
}

// Checks the three results of a dump: the last frame in the window, one PNG for each frame and a
// WAVE file. The sound size is chosen so that the WAVE data needs padding.
TEST_F(VideoLibrary, DumpsFramesAndPadsTheWaveData) {
    // 301 sound bytes a frame: an odd total.
    const int32_t sound = 301, frames = 5;
    const std::string prefix = MakeVideo("lib_dump", sound, frames);
    ASSERT_EQ(Call("OpenVideo", {1, prefix + ".cdxl"}).error, 0);
    const std::string base = DisplayTest::Temp("dump");
    ASSERT_EQ(Call("DumpVideo", {1, 10, 10, base, 1}).error, 0);
    EXPECT_EQ(Differences(prefix, frames - 1, 10, 10), 0);
    for (int32_t n = 0; n < frames; n++) {
        SCOPED_TRACE(n);
        int32_t w = 0, h = 0, pw = 0, ph = 0;
        // The dump adds the frame number, from 0, and the ending to the base name; the PPM name is
        // used again in each round.
        const std::string png = base + std::to_string(n) + ".png", ppm = base + ".ppm";
        RunCapture({"convert", png, "-depth", "8", ppm}, "");
        const std::vector<uint32_t> saved = ReadPpm(ppm, &w, &h);
        const std::vector<uint32_t> expected = ReadPpm(prefix + "_" + std::to_string(n) + ".ppm", &pw, &ph);
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
        int32_t wrong = 0;
        for (size_t i = 0; i < saved.size(); i++) wrong += (saved[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF);
        EXPECT_EQ(wrong, 0);
        unlink(png.c_str());
        unlink(ppm.c_str());
    }
    const std::vector<uint8_t> wave = picture_test::ReadFile(base + ".wav");
    const int64_t data = int64_t(sound) * frames * 2;  // 16-bit samples
    // 301 * 5 = 1505 samples make 3010 data bytes, filled up to 3012, so the file has 44 + 3012 =
    // 3056 bytes.
    ASSERT_EQ(int64_t(wave.size()), 44 + (data + 3) / 4 * 4);
    // The top byte is widened to unsigned before the shift, since a value of 128 or more would not
    // fit a signed int.
    auto le32 = [&](size_t at) { return wave[at] | wave[at + 1] << 8 | wave[at + 2] << 16 | uint32_t(wave[at + 3]) << 24; };
    // The outer size counts the padding, 3012 + 36 = 3048, while the data size below stays at the
    // true 3010, so readers don't take the fill bytes for samples.
    EXPECT_EQ(le32(4), uint32_t((data + 3) / 4 * 4 + 36));
    EXPECT_EQ(le32(40), uint32_t(data));
    // sox reads the samples: the tool's sound bytes as the high bytes.
    const std::string soxInfo = RunCapture({"soxi", "-s", base + ".wav"}, "");
    EXPECT_EQ(std::stoll(soxInfo), data / 2);
    const std::vector<uint8_t> bytes = picture_test::ReadFile(prefix + ".sound");
    ASSERT_EQ(int64_t(bytes.size()), data / 2);
    int32_t wrong = 0;
    // An 8-bit sound byte becomes the high byte of a little-endian sample with a low byte of 0:
    // 0x12 is stored as 00 12.
    for (size_t i = 0; i < bytes.size(); i++) wrong += wave[44 + 2 * i] != 0 || wave[45 + 2 * i] != bytes[i];
    EXPECT_EQ(wrong, 0);
    unlink((base + ".wav").c_str());
    (void)kPictureBytes;
}

// While the video plays, its display can neither start double buffering nor close. Showing another
// picture detaches the video, after which the same CloseDisplay succeeds.
TEST_F(VideoLibrary, ANewPictureStopsTheVideoAndAWindowIsNeeded) {
    const std::string prefix = MakeVideo("lib_close");
    ASSERT_EQ(Call("OpenVideo", {1, prefix + ".cdxl"}).error, 0);
    ASSERT_EQ(Call("PlayVideo", {1}).error, 0);
    EXPECT_EQ(Call("BeginDoubleBuffer", {}).error, ERR_VIDATTACHED);
    EXPECT_EQ(Call("CloseDisplay", {1}).error, ERR_VIDATTACHED);
    // The display shows another picture: its video stops.
    ASSERT_EQ(Call("CreateBGPic", {2, 200, 100}).error, 0);
    ASSERT_EQ(Call("DisplayBGPic", {2}).error, 0);
    EXPECT_EQ(VideoOf(1)->state.load(), VIDEO_STOPPED);
    // The video stays open but must let go of the display, which is closed next.
    EXPECT_EQ(VideoOf(1)->display, nullptr);
    ASSERT_EQ(Call("CloseDisplay", {1}).error, 0);
    // Without an open window there is nothing to play on.
    EXPECT_EQ(Call("PlayVideo", {1}).error, ERR_WRONGUSAGE);
}

// The display is 100 x 50 but its window 200 x 100, so positions and sizes double: the video at
// (10, 5) is shown at (20, 10) with 128 x 64 pixels.
TEST_F(VideoLibrary, AScaledDisplayShowsTheVideoScaled) {
    ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"borderless", 1}, {"width", 100}, {"height", 50},
                                                     {"color", 0x000000}, {"scalemode", 1}, {"scalewidth", 200},
                                                     {"scaleheight", 100}})})
                  .error,
              0);
    ASSERT_EQ(Call("OpenDisplay", {2}).error, 0);
    // PlayVideo names no display, so display 2 has to be the selected one first.
    ASSERT_EQ(Call("SelectDisplay", {2}).error, 0);
    const std::string prefix = MakeVideo("lib_scaled", 0, 4);
    ASSERT_EQ(Call("OpenVideo", {1, prefix + ".cdxl"}).error, 0);
    ASSERT_EQ(Call("PlayVideo", {1, 10, 5}).error, 0);
    const vlVideo *v = VideoOf(1);
    EXPECT_EQ(v->shownX, 20);
    EXPECT_EQ(v->shownY, 10);
    EXPECT_EQ(v->shownWidth, kWidth * 2);
    ASSERT_TRUE(PlayToTheEnd(1));
    int32_t w = 0, h = 0, pw = 0, ph = 0;
    const std::vector<uint32_t> shown = WindowPixels(DisplayOf(2), &w, &h);
    const std::vector<uint32_t> frame = ReadPpm(prefix + "_3.ppm", &pw, &ph);
    ASSERT_EQ(w, 200);
    // A frame pixel fills a 2 x 2 block: window pixel (23, 11) shows frame pixel (1, 0).
    int64_t wrong = 0;
    for (int32_t y = 10; y < 10 + kHeight * 2; y++)
        for (int32_t x = 20; x < 20 + kWidth * 2; x++)
            wrong += (shown[size_t(y) * w + x] & 0xFFFFFF) != (frame[size_t((y - 10) / 2) * pw + (x - 20) / 2] & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
    // A new display size changes the scale: the finished frame follows,
    // rebuilt from the kept frame and clipped to the window.
    ASSERT_EQ(Call("ChangeDisplaySize", {50, 25}).error, 0);
    EXPECT_EQ(v->shownX, 40);
    EXPECT_EQ(v->shownWidth, kWidth * 4);
    const std::vector<uint32_t> resized = WindowPixels(DisplayOf(2), &w, &h);
    ASSERT_EQ(w, 200);
    wrong = 0;
    // The loops stop at the window's edges: columns 40 to 199 and rows 20 to 99 show the upper
    // left 40 x 20 pixels of the frame.
    for (int32_t y = 20; y < h; y++)
        for (int32_t x = 40; x < w; x++)
            wrong += (resized[size_t(y) * w + x] & 0xFFFFFF) != (frame[size_t((y - 20) / 4) * pw + (x - 40) / 4] & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(Call("StopVideo", {1}).error, 0);
    // Selects the display from SetUp again before the fixture cleans up.
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
}

}  // namespace
