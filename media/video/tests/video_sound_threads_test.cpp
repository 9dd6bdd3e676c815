// A video's sound through the audio output onto the test tree's ALSA file
// device: every sound byte of a CDXL file reaches the device in order (as
// the high byte of 16-bit samples), the channel stops after the end, a
// pause plays silence between the same sound, and stopping mid-way frees
// the channel.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "display/display_record.h"
#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "media/sound/media_events.h"
#include "media/tests/support/picture_tools.h"
#include "media/video/tests/support/wait_for.h"
#include "media/video/video_player.h"
#include "platform/linux/memory.h"
#include "platform/linux/tests/support/audio_fixture.h"

namespace {

// Each frame carries 1000 sound bytes, so the whole sound is 12000 bytes.
constexpr int32_t kFrames = 12, kSound = 1000;

using video_test::WaitFor;

class VideoSound : public audio_test::AudioTest {
protected:
    vlDisplay *display = nullptr;
    vlVideoHandle handle{};
    std::string prefix;
    void SetUp() override {
        // The base class prepares the audio device before anything can open a sound channel, and
        // its TearDown comes last for the same reason.
        AudioTest::SetUp();
        gDisplayPixelFormat = PIXFMT_ARGB32;
        ASSERT_EQ(InitMediaEventQueue(), 0);
        display = static_cast<vlDisplay *>(AllocMemory(sizeof(vlDisplay), 1));
        display->width = 100;
        display->height = 100;
        display->mutex = NewMutex();
        prefix = picture_test::Scratch("video_sound");
        // The last two arguments add up to 6000, so adding sound does not change the frame time of
        // 7088 / 153600 s, which the position check below uses.
        ASSERT_TRUE(picture_test::RunTool({picture_test::Python(),
                                           picture_test::SourceDir() + "/media/video/tests/support/cdxl_tool.py",
                                           prefix, "64", "32", "4", "0", std::to_string(kFrames),
                                           std::to_string(kSound), std::to_string(6000 - kSound)}));
        int32_t w = 0, h = 0, duration = 0, seek = 0;
        ASSERT_EQ(OpenVideoHandle((prefix + ".cdxl").c_str(), &handle, &w, &h, &duration, &seek), 0);
    }
    void TearDown() override {
        // Freeing the handle first ends the player's use of the display. Only then is it certain
        // that no frame is added after the list has been emptied.
        FreeVideoHandle(&handle);
        LockMutex(display->mutex);
        while (vlPendingVideoFrame *f = display->pendingBlits) {
            display->pendingBlits = f->next;
            FreeBitMap(f->bitmap);
            FreeMemory(f);
        }
        UnlockMutex(display->mutex);
        FreeMutex(display->mutex);
        FreeMemory(display);
        FreeMediaEventQueue();
        AudioTest::TearDown();
    }
    // The audio pointer can be null, so it is tested before the flag. Without a channel the answer
    // is false, and a wait on it runs out instead of crashing.
    bool ChannelStopped() { return handle.player->audio && handle.player->audio->stopped.load() != 0; }
    // The device's samples' high bytes.
    std::vector<uint8_t> DeviceHighBytes() {
        const std::vector<uint8_t> raw = audio_test::ReadFile(Out("default.raw"));
        std::vector<uint8_t> high;
        // The samples are 16 bits with the low byte first, so the high bytes sit at the odd
        // offsets: 00 12 00 34 gives 12 34.
        for (size_t i = 1; i < raw.size(); i += 2) high.push_back(raw[i]);
        return high;
    }
};

TEST_F(VideoSound, EverySoundByteReachesTheDeviceAndTheChannelStops) {
    ASSERT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, 0, 0, 64, 32, 64, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return IsVideoFinished(&handle) != 0; }));
    // The end of the video and the end of its channel are separate events. Reading the device's
    // file after the first alone could miss the tail of the sound.
    ASSERT_TRUE(WaitFor([&] { return ChannelStopped(); }));
    const std::vector<uint8_t> sound = picture_test::ReadFile(prefix + ".sound");
    ASSERT_EQ(sound.size(), size_t(kFrames * kSound));
    const std::vector<uint8_t> device = DeviceHighBytes();
    // The device may receive more than the sound but never less. The size is checked first because
    // the comparison below reads that many bytes from the device's data.
    ASSERT_GE(device.size(), sound.size());
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), device.begin()));
    // Only silence after the sound.
    EXPECT_EQ(std::count(device.begin() + long(sound.size()), device.end(), 0), long(device.size() - sound.size()));
    // The sound clock gave the position: the whole sound.
    EXPECT_NEAR(GetVideoPosition(&handle), kFrames * 1000.0 * 7088 / 153600, 60);
    StopVideoPlayback(&handle);
    int32_t owners = 0;
    // After the stop, no entry of the global channel table may still name a video as its owner.
    for (const vlSoundChannel &ch : gSoundChannels) owners += ch.video != nullptr;
    EXPECT_EQ(owners, 0);
}

TEST_F(VideoSound, APausePlaysSilenceBetweenTheSound) {
    ASSERT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, 0, 0, 64, 32, 64, 0), 0);
    // Waiting past 100 ms puts the pause in the middle of the sound, with bytes already played and
    // more to come.
    ASSERT_TRUE(WaitFor([&] { return GetVideoPosition(&handle) > 100; }));
    PauseVideoPlayback(&handle);
    const int32_t paused = GetVideoPosition(&handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(GetVideoPosition(&handle), paused);
    ResumeVideoPlayback(&handle);
    ASSERT_TRUE(WaitFor([&] { return IsVideoFinished(&handle) != 0; }));
    ASSERT_TRUE(WaitFor([&] { return ChannelStopped(); }));
    std::vector<uint8_t> sound = picture_test::ReadFile(prefix + ".sound");
    std::vector<uint8_t> device = DeviceHighBytes();
    // Silence is zero bytes, but the sound may hold zeros of its own, so they are taken out of
    // both sides. A sound of 5 0 7 played as 5 0 0 0 7 0 leaves 5 7 on each. Any other byte lost,
    // repeated or out of order still shows.
    sound.erase(std::remove(sound.begin(), sound.end(), 0), sound.end());
    device.erase(std::remove(device.begin(), device.end(), 0), device.end());
    EXPECT_EQ(device, sound);
}

TEST_F(VideoSound, StoppingMidwayFreesTheChannel) {
    // Repeating this on one handle shows that a channel given up in the middle of playing can be
    // had again.
    for (int32_t round = 0; round < 3; round++) {
        ASSERT_EQ(StartVideoPlayback(&handle, nullptr, nullptr, display, 0, 0, 64, 32, 64, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return GetVideoPosition(&handle) > 50; }));
        // The volume is changed while the channel is sounding and the stop follows at once, so the
        // two have to work together without a pause between them.
        SetVideoVolumeLevel(&handle, 32);
        StopVideoPlayback(&handle);
        int32_t used = 0;
        // A channel counts as used if either its owner or its device handle is still set, so a
        // half-finished release is caught too.
        for (const vlSoundChannel &ch : gSoundChannels) used += ch.video != nullptr || ch.pcm != nullptr;
        EXPECT_EQ(used, 0);
    }
}

}  // namespace
