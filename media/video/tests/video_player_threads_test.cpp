// The video player's threads over CDXL files that python3 writes, on a
// display record without a window (the refresh thread's frames stay on the
// display's pending list, where the test reads them): every frame reaches
// the display up to the end, clipping, pause and resume, seeks, resizes
// while playing, stops and restarts, and frame grabs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <vector>
#include <string>
#include <thread>

#include "display/display_record.h"
#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "media/sound/media_events.h"
#include "media/tests/support/picture_tools.h"
#include "media/video/tests/support/wait_for.h"
#include "media/video/video_player.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"

namespace {

using picture_test::Pnm;
using picture_test::ReadPnm;

// Frames are numbered from 0, so the last picture is kFrames - 1 = 11, and 12 is the first index
// out of range.
constexpr int32_t kWidth = 64, kHeight = 32, kFrames = 12;

// A 64 x 32 CDXL of 12 frames at about 21.6 frames a second, no sound.
std::string MakeVideo(const std::string &name, int32_t frames = kFrames) {
    const std::string prefix = picture_test::Scratch(name);
    const bool ok = picture_test::RunTool({picture_test::Python(),
                                           picture_test::SourceDir() + "/media/video/tests/support/cdxl_tool.py",
                                           prefix, std::to_string(kWidth), std::to_string(kHeight), "4", "0",
                                           std::to_string(frames), "0", "6000"});
    // The ASSERT macros return without a value, which a function returning a string cannot do. A
    // failed tool run is recorded here and the test goes on.
    EXPECT_TRUE(ok);
    // Callers build the file names from this prefix: prefix + ".cdxl" is the video, and prefix +
    // "_5.ppm" is the tool's own picture of frame 5.
    return prefix;
}

using video_test::WaitFor;

// The state hook counts here while the test reads, possibly on different threads, hence the
// atomic. It is a global because the hook's lambda captures nothing.
std::atomic<int32_t> gFinishedCalls{0};

// Each test gets a hand-made display record and an empty handle. Frames gather in the record's
// pendingBlits until TakePending removes them, so a test that wants only new frames must empty the
// list first.
struct PlayerFixture : ::testing::Test {
    vlDisplay *display = nullptr;
    vlVideoHandle handle{};
    void SetUp() override {
        gDisplayPixelFormat = PIXFMT_ARGB32;
        ASSERT_EQ(InitMediaEventQueue(), 0);
        display = static_cast<vlDisplay *>(AllocMemory(sizeof(vlDisplay), 1));
        display->width = 200;
        display->height = 100;
        display->mutex = NewMutex();
        gFinishedCalls = 0;
        gVideoPlayerHooks.SetVideoStateByPlayer = [](vlVideoPlayer *, int32_t state) {
            // State 4 is the one the player reports at the end of a video. Counting it lets a test
            // show that the end was reported exactly once.
            if (state == 4) gFinishedCalls++;
        };
    }
    void TearDown() override {
        // The handle goes first, because a live player can still lock the display's mutex and add
        // to its list. Only then are the left-over frames freed, and after them the mutex and the
        // record.
        FreeVideoHandle(&handle);
        TakePending();
        FreeMutex(display->mutex);
        FreeMemory(display);
        // The hooks and the end handler are globals. Clearing them keeps one test's settings from
        // reaching the next.
        gVideoPlayerHooks = {};
        gOnVideoEndHandler.store(0);
        FreeMediaEventQueue();
    }
    void Open(const std::string &prefix) {
        int32_t w = 0, h = 0, duration = 0, seek = 0;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(OpenVideoHandle((prefix + ".cdxl").c_str(), &handle, &w, &h, &duration, &seek), 0);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        EXPECT_EQ(seek, 1);
    }
    // The newest pending frame's bitmap (the list is emptied), as 0xRRGGBB
    // words with its position.
    struct Frame {
        bool present = false;
        int32_t x = 0, y = 0, width = 0, height = 0;
        std::vector<uint32_t> rgb;
    };
    Frame TakePending() {
        Frame out;
        // The whole list is detached while the mutex is held and walked after it is released. From
        // then on the entries belong to the test alone, and the player is not held up while pixels
        // are copied.
        LockMutex(display->mutex);
        vlPendingVideoFrame *frame = display->pendingBlits;
        display->pendingBlits = nullptr;
        UnlockMutex(display->mutex);
        while (frame) {
            vlPendingVideoFrame *next = frame->next;
            // The newest frame is the tail of the list, the entry without a next. If the tail has
            // no bitmap, present stays false even when earlier entries had one.
            if (frame->bitmap && !next) {
                out.present = true;
                out.x = frame->x;
                out.y = frame->y;
                out.width = frame->width;
                out.height = frame->height;
                vlBitMapLock lock{};
                LockBitMap(frame->bitmap, &lock);
                // A bitmap's row can be longer than its width, so reading steps by pixelsPerRow.
                // The copy is packed, which is why later checks index it by width. The mask drops
                // the top byte, leaving only the colour.
                for (int32_t y = 0; y < lock.height; y++)
                    for (int32_t x = 0; x < lock.width; x++)
                        out.rgb.push_back(lock.pixels[y * lock.pixelsPerRow + x] & 0xFFFFFF);
                UnlockBitMap(&lock);
            }
            // Every entry is freed with its bitmap, the newest too, since its pixels have been
            // copied by now.
            if (frame->bitmap) FreeBitMap(frame->bitmap);
            FreeMemory(frame);
            frame = next;
        }
        return out;
    }
};

// The region of frame `n`'s pixels that a frame shows from column sx, row sy.
::testing::AssertionResult ShowsFrame(const std::string &prefix, int32_t n, const PlayerFixture::Frame &f,
                                      int32_t sx = 0, int32_t sy = 0) {
    const Pnm pnm = ReadPnm(prefix + "_" + std::to_string(n) + ".ppm");
    if (!pnm.ok) return ::testing::AssertionFailure() << "no ppm of frame " << n;
    if (!f.present) return ::testing::AssertionFailure() << "no frame shown";
    // Only the area that was shown is compared. With sx = 20 and sy = 4, the shown pixel (0, 0)
    // must equal the file's pixel (20, 4), so a clipped frame can be checked against the full
    // picture.
    for (int32_t y = 0; y < f.height; y++)
        for (int32_t x = 0; x < f.width; x++)
            if (f.rgb[size_t(y) * f.width + x] != pnm.Rgb(x + sx, y + sy))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs from frame " << n;
    return ::testing::AssertionSuccess();
}

TEST_F(PlayerFixture, PlaysToTheEndAndPostsTheEndOnce) {
    const std::string prefix = MakeVideo("play_end");
    Open(prefix);
    // The handler is set before playback starts, so that it is in place whenever the end comes.
    gOnVideoEndHandler.store(1);
    // The id 7 has no meaning beyond being recognisable: it must come back in the event's
    // reference below.
    const vlSoundOwner owner{7, nullptr};
    ASSERT_EQ(StartVideoPlayback(&handle, nullptr, &owner, display, 10, 5, kWidth, kHeight, 64, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return IsVideoFinished(&handle) != 0; }));
    const Frame last = TakePending();
    EXPECT_EQ(last.x, 10);
    EXPECT_EQ(last.y, 5);
    EXPECT_TRUE(ShowsFrame(prefix, kFrames - 1, last));
    const int32_t position = GetVideoPosition(&handle);
    // This is 10 * 1000 / 22 = 454 ms. The last frame starts near 508 ms, so the bound leaves
    // about one frame of slack for the clock.
    EXPECT_GE(position, (kFrames - 2) * 1000 / 22);
    // A clock still running would have moved on by about 30 ms, so an equal position shows that it
    // has stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(GetVideoPosition(&handle), position);
    EXPECT_EQ(gFinishedCalls.load(), 1);
    int32_t kind = 0, v1 = 0, v2 = 0;
    vlObjectRef ref{};
    ASSERT_TRUE(PopMediaEvent(&kind, &ref, &v1, &v2));
    EXPECT_EQ(kind, MEDIA_VIDEO_END);
    EXPECT_EQ(ref.id, 7);
    // The second pop must find the queue empty, otherwise the end was posted more than once.
    EXPECT_FALSE(PopMediaEvent(&kind, &ref, &v1, &v2));
    // Stopping keeps the final position; playing again starts over.
    StopVideoPlayback(&handle);
    EXPECT_EQ(GetVideoPosition(&handle), position);
    ASSERT_EQ(StartVideoPlayback(&handle, nullptr, &owner, display, 0, 0, kWidth, kHeight, 64, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return TakePending().present; }));
    // The first frame of the new run arrives long before the old final position, so a smaller
    // value means that playback began again instead of going on from the end.
    EXPECT_LT(GetVideoPosition(&handle), position);
}

TEST_F(PlayerFixture, ClipsToTheDisplayAndScales) {
    const std::string prefix = MakeVideo("clip", 3);
    Open(prefix);
    // On a display 30 wide, a 64 x 32 video at (-20, -4) shows its columns 20 to 49 and rows 4 to
    // 31. That gives a frame of 30 x 28 at (0, 0), as checked below.
    display->width = 30;
    ASSERT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, -20, -4, kWidth, kHeight, 64, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return IsVideoFinished(&handle) != 0; }));
    const Frame last = TakePending();
    EXPECT_EQ(last.x, 0);
    EXPECT_EQ(last.y, 0);
    EXPECT_EQ(last.width, 30);
    EXPECT_EQ(last.height, kHeight - 4);
    EXPECT_TRUE(ShowsFrame(prefix, 2, last, 20, 4));
    StopVideoPlayback(&handle);
    // Wholly outside: nothing is queued.
    ASSERT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, 40, 0, kWidth, kHeight, 64, 0), 0);
    // With its left edge at 40 the video lies beyond the 30 columns, yet it must still run to its
    // end. Clipping everything away stops the drawing, not the clock.
    ASSERT_TRUE(WaitFor([&] { return IsVideoFinished(&handle) != 0; }));
    EXPECT_FALSE(TakePending().present);
    StopVideoPlayback(&handle);
    // At twice the size, every pixel of the last frame doubled.
    display->width = 200;
    ASSERT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, 0, 0, kWidth * 2, kHeight * 2, 64, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return IsVideoFinished(&handle) != 0; }));
    const Frame big = TakePending();
    const Pnm pnm = ReadPnm(prefix + "_" + std::to_string(2) + ".ppm");
    ASSERT_EQ(big.width, kWidth * 2);
    int32_t wrong = 0;
    // Halving the coordinates maps columns 2k and 2k + 1 to source column k, so blended pixels
    // would count as wrong. Mismatches are summed to give one failure instead of thousands.
    for (int32_t y = 0; y < big.height; y++)
        for (int32_t x = 0; x < big.width; x++) wrong += big.rgb[size_t(y) * big.width + x] != pnm.Rgb(x / 2, y / 2);
    EXPECT_EQ(wrong, 0);
}

TEST_F(PlayerFixture, PauseHoldsThePositionAndResumeGoesOn) {
    const std::string prefix = MakeVideo("pause");
    Open(prefix);
    ASSERT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, 0, 0, kWidth, kHeight, 64, 0), 0);
    // At 100 ms the third of twelve frames is showing, at about 46 ms a frame. The pause thus
    // falls well inside the video, with much left to play.
    ASSERT_TRUE(WaitFor([&] { return GetVideoPosition(&handle) >= 100; }));
    PauseVideoPlayback(&handle);
    const int32_t paused = GetVideoPosition(&handle);
    // Frames queued before the pause are thrown away here, or the check after the sleep would take
    // an old one for a new one.
    TakePending();
    // The sleep spans more than three frame times, so a player that had not really paused would
    // queue something and move its position.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(GetVideoPosition(&handle), paused);
    EXPECT_FALSE(TakePending().present);
    EXPECT_FALSE(IsVideoFinished(&handle));
    // A seek while paused shows that frame at once (frame 9 starts at
    // 9 / 21.6 s) and stays paused.
    SeekVideoPlayback(&handle, 9 * 1000 * 7088 / 153600 + 1);
    // Frame 9 starts at 415.3 ms. The integer division gives 415, which still belongs to frame 8,
    // so the added 1 moves the target to 416, inside frame 9.
    EXPECT_EQ(GetVideoPosition(&handle), 9 * 1000 * 7088 / 153600 + 1);
    ResumeVideoPlayback(&handle);
    // Frames 9 to 11 last about 140 ms, while going on from the pause near 100 ms would take about
    // 450 ms. The 400 ms limit below therefore tells whether the seek took effect.
    const auto resumed = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return IsVideoFinished(&handle) != 0; }));
    // Only the last frames were left to play.
    EXPECT_LT(std::chrono::steady_clock::now() - resumed, std::chrono::milliseconds(400));
    EXPECT_TRUE(ShowsFrame(prefix, kFrames - 1, TakePending()));
}

TEST_F(PlayerFixture, SeeksResizesAndStopsWhilePlaying) {
    const std::string prefix = MakeVideo("busy");
    Open(prefix);
    // One handle serves all three rounds. The first two are stopped in the middle of playing and
    // the last runs to its end, so a stop must leave the handle fit for another start.
    for (int32_t round = 0; round < 3; round++) {
        ASSERT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, 0, 0, kWidth, kHeight, 64, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return TakePending().present; }));
        // Two changes of geometry with a seek between them follow at once, without waiting for a
        // frame. The later call must win, which is why the last round expects the frame at (7, 8)
        // in full size.
        SetVideoGeometry(&handle, display, 5, 6, kWidth / 2, kHeight / 2, 1);
        SeekVideoPlayback(&handle, 100);
        SetVideoGeometry(&handle, display, 7, 8, kWidth, kHeight, 0);
        if (round == 2) {
            // Resized and moved: the last frame at the new place and size.
            ASSERT_TRUE(WaitFor([&] { return IsVideoFinished(&handle) != 0; }));
            const Frame last = TakePending();
            EXPECT_EQ(last.x, 7);
            EXPECT_EQ(last.y, 8);
            EXPECT_TRUE(ShowsFrame(prefix, kFrames - 1, last));
            // Resizing a finished video rebuilds its last frame.
            SetVideoGeometry(&handle, display, 0, 0, kWidth * 2, kHeight * 2, 0);
            RepresentVideoFrame(&handle);
        }
        StopVideoPlayback(&handle);
        // The list is emptied after the stop, when no more frames arrive. Otherwise the next
        // round's wait for a first frame could be met by one from this round.
        TakePending();
    }
}

TEST_F(PlayerFixture, GrabsFramesByIndexAndTime) {
    const std::string prefix = MakeVideo("grab");
    Open(prefix);
    // Mode 0 takes the position as a frame index and mode 1 as milliseconds. The result is
    // compared with the tool's picture of the expected frame, leaving out the top byte.
    auto grabbed = [&](int32_t position, int32_t mode, int32_t expected) -> ::testing::AssertionResult {
        uint32_t *pixels = nullptr;
        int32_t w = 0, h = 0;
        const vlErrorCode e = GrabVideoFrame(&handle, position, mode, 3, &pixels, &w, &h);
        if (e != 0) return ::testing::AssertionFailure() << "error " << e;
        const Pnm pnm = ReadPnm(prefix + "_" + std::to_string(expected) + ".ppm");
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                if ((pixels[y * w + x] & 0xFFFFFF) != pnm.Rgb(x, y))
                    return ::testing::AssertionFailure() << "not frame " << expected;
        return ::testing::AssertionSuccess();
    };
    // The grabs go one frame on, then to the same frame again, then back, so a correct result
    // cannot depend on simply decoding onwards from the last grab.
    EXPECT_TRUE(grabbed(5, 0, 5));
    EXPECT_TRUE(grabbed(6, 0, 6));
    EXPECT_TRUE(grabbed(6, 0, 6));
    EXPECT_TRUE(grabbed(3, 0, 3));
    // By time: the second picture at 0, else the skip count's picture
    // after the seek.
    EXPECT_TRUE(grabbed(0, 1, 1));
    // At about 46 ms a frame, 100 ms falls in frame 2, and the skip count of 3 passed to the grab
    // leads on to frame 5.
    EXPECT_TRUE(grabbed(100, 1, 2 + 3));
    uint32_t *pixels = nullptr;
    int32_t w = 0, h = 0;
    // Index 12 is one past the last frame, the smallest index that must be refused.
    EXPECT_EQ(GrabVideoFrame(&handle, kFrames, 0, 3, &pixels, &w, &h), ERR_VIDEOFRAME);
    // Playing starts from the beginning after grabs.
    ASSERT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, 0, 0, kWidth, kHeight, 64, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return TakePending().present; }));
    // A video that is playing refuses a grab, since both would draw on the same source. After the
    // stop below, grabbing works again and frame 0 is found although playback had moved on.
    EXPECT_EQ(GrabVideoFrame(&handle, 1, 0, 3, &pixels, &w, &h), ERR_FGRABVIDSTATE);
    StopVideoPlayback(&handle);
    EXPECT_TRUE(grabbed(0, 0, 0));
}

// ---- A scripted source: frame i has times A and B of the script and
// decodes to a picture of colour i (or fails with the script's result).
struct ScriptedFrame {
    // These go out as the frame's timeA and timeB. A negative number or NaN stands for a missing
    // time, and a result other than 0 makes the decode fail.
    double a, b;
    int32_t result;
    int32_t stallMs = 0;  // the decoder takes this long
};
// The callbacks below ignore the handle they are given and work on this one global, so only one
// scripted player can be open at a time. Each decode overwrites the same 8 x 4 pixels, so a
// picture is good only until the next decode.
struct ScriptedSource {
    std::vector<ScriptedFrame> frames;
    size_t next = 0;
    bool frameSeeks = false;      // SeekVideo takes frame numbers
    std::vector<int64_t> seeks;   // the positions SeekVideo was given
    uint32_t pixels[8 * 4] = {};
} gScript;

const vlVideoSourceOps kScriptedOps = {
    nullptr,
    [](void *) {},
    [](void *, vlVideoPacket *packet) -> int32_t {
        if (gScript.next >= gScript.frames.size()) return VIDEOPACKET_END;
        *packet = vlVideoPacket{new size_t(gScript.next++), 0, 100, 0, -1};
        return 0;
    },
    [](void *packet) { delete static_cast<size_t *>(packet); },
    [](void *, void *packet, vlVideoFrame *frame) -> int32_t {
        // The packet is a heap-allocated frame index, deleted by the packet-freeing callback
        // above. Decoding reads the index from it, not from next, which may have moved on if
        // packets are read ahead.
        const size_t i = *static_cast<size_t *>(packet);
        if (gScript.frames[i].stallMs) std::this_thread::sleep_for(std::chrono::milliseconds(gScript.frames[i].stallMs));
        // Bytes A, R, G, B in memory: 0xFF, 0, i, 0.
        for (uint32_t &word : gScript.pixels) word = 0xFFu | uint32_t(i) << 16;
        // The pitch is in bytes: 8 pixels of 4 bytes make 32.
        frame->planes[0] = gScript.pixels;
        frame->pitches[0] = 8 * 4;
        frame->timeA = gScript.frames[i].a;
        frame->timeB = gScript.frames[i].b;
        frame->frameNumber = int32_t(i);
        // The times are filled in even when the result reports a failure, so the player sees a
        // failed frame with a plausible time.
        return gScript.frames[i].result;
    },
    [](void *, void *, vlAudioFrame *) -> int32_t { return 1; },
    [](void *, int64_t position, int32_t, int32_t) -> int32_t {
        gScript.seeks.push_back(position);
        // Time seeks count 40 ms a frame, so 100 ms gives frame 2. Frame seeks use the number as
        // it is. A target past the script is not caught here: the next read finds no frame there
        // and reports the end.
        gScript.next = size_t(gScript.frameSeeks ? position : position / 40);
        return 0;
    },
    [](void *) {},
    [](void *) {},
    [](void *) -> int32_t { return int32_t(gScript.frames.size()); },
    [](void *) -> const char * { return "scripted"; },
};

struct ScriptedPlayer : PlayerFixture {
    void OpenScript(std::vector<ScriptedFrame> frames, bool frameSeeks = false) {
        gScript.frames = std::move(frames);
        gScript.next = 0;
        gScript.frameSeeks = frameSeeks;
        gScript.seeks.clear();
        // The opened-video record is filled by hand, so no file is involved and the player gets
        // exactly the scripted times.
        vlOpenedVideo source{};
        source.source = {nullptr, &gScript, VIDEOSOURCE_PLUGIN};
        source.ops = kScriptedOps;
        source.info.width = 8;
        source.info.height = 4;
        // Duration, frameDuration and fps all describe 40 ms a frame, whatever times the script
        // gives. The player falls back on this rate when frames carry no times.
        source.info.duration = int32_t(gScript.frames.size() * 40);
        source.info.pictureKind = 1;
        source.info.flags = VL_VIDEOINFO_CANSEEK;
        source.info.frameDuration = 0.04;
        source.info.seekMode = frameSeeks ? 1 : 0;
        source.info.fps = 25;
        vlVideoPlayer *player = nullptr;
        ASSERT_EQ(OpenVideoPlayerOn(&source, &player), 0);
        // Storing the player in the fixture's handle hands it to TearDown, which frees it like a
        // player opened from a file.
        handle = vlVideoHandle{VIDEODRIVER_PLAYER, player};
    }
    // Plays to the end; the wall time it took in seconds.
    double PlayToTheEnd() {
        // The measured time covers starting as well as playing, so the limits that tests put on it
        // need some slack.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, 0, 0, 8, 4, 64, 0), 0);
        EXPECT_TRUE(WaitFor([&] { return IsVideoFinished(&handle) != 0; }));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

TEST_F(ScriptedPlayer, TheTimeThatFaultsLessWins) {
    struct Case {
        const char *name;
        std::vector<ScriptedFrame> frames;
        double lastShown;
    };
    std::vector<ScriptedFrame> aBackwards, bStill, onlyA, none;
    for (int32_t i = 0; i < 10; i++) {
        // Time A falls back to 0.001 at frames 2, 5 and 8, while B rises evenly. At frame 9 A is
        // 0.135 and B 0.09, so the expected 0.09 shows that B was followed.
        aBackwards.push_back({i % 3 == 2 ? 0.001 : i * 0.015, i * 0.01, 0});
        // B stays at 0.1 while A climbs to 0.09. The two end close together, but the tolerance of
        // 1e-9 still tells them apart.
        bStill.push_back({i * 0.01, 0.1, 0});
        onlyA.push_back({i * 0.012, -1, 0});
        // The two ways of having no time, negative and NaN, are tried together. The last frame is
        // then expected at 9 * 0.04 = 0.36 s.
        none.push_back({-1, std::numeric_limits<double>::quiet_NaN(), 0});
    }
    const Case cases[] = {{"B monotonic, A not", aBackwards, 9 * 0.01},
                          {"B standing still", bStill, 9 * 0.01},
                          {"only A", onlyA, 9 * 0.012},
                          // Without times each frame takes the expected one.
                          {"none", none, 9 * 0.04}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenScript(c.frames);
        PlayToTheEnd();
        EXPECT_NEAR(handle.player->screenMediaTime.load(), c.lastShown, 1e-9);
        EXPECT_EQ(handle.player->currentFrame.load(), 9);
        // The player is freed before the next round replaces the script, because its callbacks
        // read that same global.
        FreeVideoHandle(&handle);
        TakePending();
    }
}

TEST_F(ScriptedPlayer, LongGapsReuseTheLastDurationAndFailedDecodesAreSkipped) {
    // Taken literally, the jumps to 20 s and 40 s would make this a 40 second video. Each must
    // instead count as one ordinary frame time, so 1.5 s is ample. The fourth frame, at 20.04,
    // fails to decode and must not end playback.
    OpenScript({{0, -1, 0}, {0.04, -1, 0}, {20.0, -1, 0}, {20.04, -1, 1}, {20.08, -1, 0}, {40.0, -1, 0}});
    gOnVideoEndHandler.store(1);
    EXPECT_LT(PlayToTheEnd(), 1.5);
    EXPECT_NEAR(handle.player->screenMediaTime.load(), 40.0, 1e-9);
    const Frame last = TakePending();
    ASSERT_TRUE(last.present);
    // The last frame is number 5, and the decoder puts that number in the green byte. As 0xRRGGBB
    // this is 0x000500, or 5 << 8.
    EXPECT_EQ(last.rgb[0], 5u << 8);
    int32_t kind = 0, v1 = 0, v2 = 0, ends = 0;
    vlObjectRef ref{};
    while (PopMediaEvent(&kind, &ref, &v1, &v2)) ends += kind == MEDIA_VIDEO_END;
    EXPECT_EQ(ends, 1);
}

TEST_F(ScriptedPlayer, AfterAStallLateFramesAreDroppedToCatchUp) {
    // 1.2 s of frames; the sixth takes 0.7 s to decode. Showing every
    // frame would take 1.9 s; dropping the late ones catches up.
    std::vector<ScriptedFrame> frames;
    for (int32_t i = 0; i < 60; i++) frames.push_back({i * 0.02, -1, 0, i == 5 ? 700 : 0});
    OpenScript(frames);
    // The limit lies between the two times above, so it is met only if time was made up. Frames
    // run to 1.18 s, and the check below asks for 1.0 s, which lets up to nine frames at the end
    // be dropped.
    EXPECT_LT(PlayToTheEnd(), 1.7);
    // The skip factor may drop the last pictures too.
    EXPECT_GE(handle.player->screenMediaTime.load(), 1.0);
}

TEST_F(ScriptedPlayer, FrameBasedSourcesSeekByFrameNumbers) {
    std::vector<ScriptedFrame> frames;
    for (int32_t i = 0; i < 40; i++) frames.push_back({i * 0.04, -1, 0});
    OpenScript(frames, true);
    // Stopped: the start position, from frame 0 at 0 ms.
    SeekVideoPlayback(&handle, 1000);
    ASSERT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, 0, 0, 8, 4, 64, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return handle.player->currentFrame.load() >= 25; }));
    // At 40 ms a frame, 1000 ms becomes frame 25. The seek was asked for before playback began, so
    // the start has to carry it out.
    EXPECT_EQ(gScript.seeks.back(), 25);
    // Paused on frame n at n x 40 ms: 400 ms further on is 10 frames on.
    PauseVideoPlayback(&handle);
    const int32_t frame = handle.player->currentFrame.load();
    const int32_t position = GetVideoPosition(&handle);
    SeekVideoPlayback(&handle, position + 400);
    // The 400 ms are turned into 10 frames, counted from the frame on show. One frame of tolerance
    // covers a position that does not lie exactly on that frame's start.
    EXPECT_NEAR(double(gScript.seeks.back()), frame + 10, 1);
    // Past the end of the file the reference is the end: the frame count
    // at the duration.
    ResumeVideoPlayback(&handle);
    ASSERT_TRUE(WaitFor([&] { return IsVideoFinished(&handle) != 0; }));
    SeekVideoPlayback(&handle, 1000);
    // The duration is 40 * 40 = 1600 ms. Seeking to 1000 goes back 600 ms from the end, which is
    // 15 frames, so the target is 40 - 15 = 25.
    EXPECT_EQ(gScript.seeks.back(), 40 - 15);
}

TEST_F(ScriptedPlayer, ResizingAHundredTimesWhilePlaying) {
    std::vector<ScriptedFrame> frames;
    for (int32_t i = 0; i < 60; i++) frames.push_back({i * 0.01, -1, 0});
    OpenScript(frames);
    ASSERT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, 0, 0, 8, 4, 64, 0), 0);
    for (int32_t i = 0; i < 100; i++) {
        // The width is 8 + i % 13, so it differs from one call to the next and each call asks for
        // a new size while frames are being made. Position and height run through cycles of other
        // lengths, which keeps the combinations varied.
        SetVideoGeometry(&handle, display, i % 7, i % 5, 8 + i % 13, 4 + i % 9, i & 1);
        // The list is emptied only on every tenth pass, so frames of older sizes can still be
        // waiting when the geometry changes.
        if (i % 10 == 0) TakePending();
    }
    SetVideoGeometry(&handle, display, 3, 2, 16, 8, 0);
    ASSERT_TRUE(WaitFor([&] { return IsVideoFinished(&handle) != 0; }));
    const Frame last = TakePending();
    // Nothing need be pending at this point, so size and place are checked only if a frame was
    // there. A frame that is there must have the last geometry, not one from the loop.
    if (last.present) {
        EXPECT_EQ(last.width, 16);
        EXPECT_EQ(last.x, 3);
    }
    // The finished frame at the last size, rebuilt for a redraw.
    SetVideoGeometry(&handle, display, 0, 0, 4, 2, 0);
    RepresentVideoFrame(&handle);
    StopVideoPlayback(&handle);
}

}  // namespace
