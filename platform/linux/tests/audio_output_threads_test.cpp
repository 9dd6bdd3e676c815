// The output thread beside the main thread and a video decoder: channels
// claimed, played and stopped, volumes stored without the lock, loop timers
// armed by the output thread and handled on the main thread, handler words
// switched. Built for ThreadSanitizer with the other thread tests; every
// device here is "null".
#include <atomic>
#include <random>
#include <thread>

#include "platform/linux/tests/support/audio_doubles.h"
#include "platform/linux/tests/support/audio_fixture.h"

namespace {

using namespace audio_test;

class AudioThreads : public AudioTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("alsa-null"); }
};

TEST_F(AudioThreads, ChannelsVolumesAndTimersBesideTheOutputThread) {
    gAudioHooks.InitModulePlayer = RampModule::Init;
    gAudioHooks.RenderModuleFrames = RampModule::Render;
    gOnSampleEndHandler.store(1);
    ASSERT_EQ(StartAudioThread(), 0);

    std::vector<uint8_t> bytes[3];
    vlSampleData samples[3];
    const int32_t codes[3] = {PCM_STEREO_S16, PCM_MONO_U8, PCM_STEREO_S8};
    for (int i = 0; i < 3; i++) {
        bytes[i].assign(2000 * 4, static_cast<uint8_t>(40 * i));
        samples[i] = MakeSample(bytes[i], codes[i], 0, 16000);
    }
    static const uint8_t image[8] = {};
    RampPlayer master{{image, sizeof image}, 0};
    LockMutex(gChannelMutex);
    gSoundChannels[3].module = &master.header;
    UnlockMutex(gChannelMutex);
    ASSERT_EQ(StartModuleChannel(3), 0);
    RampStream stream;
    stream.Start(1000, 1 << 30);
    ASSERT_EQ(PlayStream(4, &stream, 40), 0);

    // A video decoder queues soundtrack bytes under the buffer's mutex.
    vlMutex *videoMutex = NewMutex();
    std::vector<uint8_t> videoData(64 * 1024);
    vlVideoSoundtrack video{videoMutex, videoData.data(), 0, 2, 4, 5};
    const vlPcmFormat videoFormat = {16, 4, 2, PCM_FLAG_SIGNED};
    ASSERT_EQ(OpenChannelOutput(&videoFormat, 5, 48000), 0);
    LockMutex(gChannelMutex);
    gSoundChannels[5].video = &video;
    gSoundChannels[5].state = CHANNEL_VIDEO;
    UnlockMutex(gChannelMutex);
    std::atomic<bool> stop{false};
    std::thread decoder([&] {
        while (!stop.load()) {
            LockMutex(videoMutex);
            int32_t room = static_cast<int32_t>(videoData.size()) - video.bytesQueued;
            int32_t add = room < 4096 ? room : 4096;
            memset(videoData.data() + video.bytesQueued, 0x11, static_cast<size_t>(add));
            video.bytesQueued += add;
            UnlockMutex(videoMutex);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::mt19937 rng(5);
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(300);
    int restarts = 0;
    while (Clock::now() < end) {
        for (int32_t c = 0; c < VL_SOUND_CHANNELS; c++) SetChannelVolume(c, static_cast<int32_t>(rng() % 65));
        SetVideoChannelVolume(&video, static_cast<int32_t>(rng() % 65));
        gOnSampleLoopHandler.store(static_cast<int32_t>(rng() % 2));
        int32_t c = static_cast<int32_t>(rng() % 3);
        if (StateOf(c) == CHANNEL_FREE || rng() % 4 == 0) {
            StopChannel(c);
            ASSERT_EQ(PlaySample(c, &samples[c], static_cast<int32_t>(rng() % 4), 32, c), 0);
            restarts++;
        }
        // Loop timers that fired are handled here, as in the player.
        DrainWakePipe();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop = true;
    decoder.join();
    StopModuleChannel(3);
    for (int32_t c = 0; c < VL_SOUND_CHANNELS; c++) StopChannel(c);
    ShutdownAudio();
    FreeMutex(videoMutex);
    EXPECT_GT(restarts, 3);
    EXPECT_GT(stream.requests.load(), 0);
    EXPECT_GT(master.next, 0);
}

}  // namespace
