// Stops that meet the output thread's own ends: samples and streams
// stopped while the output thread may be finishing them, a thousand times
// each, and a stream decoder thread serving refills beside the output;
// buffers appended to a script-fed stream while its decoder reads them.
// Every stop leaves the channel free, the decoder joined and nothing
// leaked or touched after its free.
#include <random>

#include "media/tests/support/sound_fixture.h"
#include "platform/linux/mutex.h"

namespace {

using namespace sound_test;

using SoundRaces = SoundTest;

TEST_F(SoundRaces, SampleStopsAgainstTheirEnds) {
    gOnSampleEndHandler.store(1);
    gOnSampleLoopHandler.store(1);
    ASSERT_EQ(StartAudioThread(), 0);
    vlSampleData *d = NewSample(Saw(400), PCM_MONO_U8, 8000);
    std::mt19937 rng(1);
    vlObjectRef owner{1, nullptr};
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(PlaySampleOnChannel(d, &owner, 0, 0, 8000, 64, 0, -1, 1 + i % 3), 0);
        StartClaimedChannels();
        for (uint32_t spin = rng() % 20000; spin > 0; spin--) asm volatile("");
        StopSampleChannels(d);
        ASSERT_FALSE(IsSampleDataPlaying(d));
        DrainWakePipe();
        PopAll();
    }
    FreeSampleData(d);
}

TEST_F(SoundRaces, StreamStopsAgainstTheOutputsStopAtTheEnd) {
    // 1.5 halves at 1000 Hz: a decoder runs and the end comes quickly.
    std::string path = WaveFile("r.wav", Saw(1500), PCM_MONO_U8, 1000);
    vlAudioStream *s = nullptr;
    ASSERT_EQ(OpenAudioStream(path.c_str(), 0, 1, &s), 0);
    gOnMusicEndHandler.store(1);
    ASSERT_EQ(StartAudioThread(), 0);
    std::mt19937 rng(2);
    vlObjectRef owner{2, nullptr};
    int ended = 0;
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(StartMusicOnChannel(MUSIC_STREAM, s, &owner, 1 + i % 2, 1, 64), 0);
        for (uint32_t spin = rng() % 200000; spin > 0; spin--) asm volatile("");
        int32_t pass = 0;
        int64_t frame = 0;
        StopMusicOnChannel(MUSIC_STREAM, s, i % 2, &pass, &frame);
        ASSERT_LT(FindMusicChannel(MUSIC_STREAM, s), 0);
        ASSERT_FALSE(IsStreamDecoderRunning());
        SeekAudioStream(s, 0);
        PopAll();
    }
    for (const PoppedEvent &e : events_) ended += e.kind == MEDIA_MUSIC_END;
    EXPECT_LE(ended, 1000);
    CloseAudioStream(s);
}

int QueuedNodes(vlAudioStream *s) {
    int n = 0;
    LockMutex(s->queueLock);
    for (const vlMusicBufferNode *node = s->queueHead; node; node = node->next) n++;
    UnlockMutex(s->queueLock);
    return n;
}

// The buffers read to their end leave the queue at the next append.
TEST_F(SoundRaces, AScriptFedStreamsReadBuffersLeaveItsQueue) {
    vlAudioStream *s = nullptr;
    ASSERT_EQ(NewUserFedStream(nullptr, 8000, PCM_MONO_S16, &s), 0);
    const int16_t frames[4] = {1, 2, 3, 4};
    for (int i = 0; i < 3; i++) ASSERT_EQ(AppendMusicBuffer(s, frames, 4), 0);
    int16_t out[10] = {};
    int32_t ended = 0;
    EXPECT_EQ(ReadStream(s, out, 10, &ended), 10);  // two whole buffers and half of the third
    ASSERT_EQ(AppendMusicBuffer(s, frames, 4), 0);
    EXPECT_EQ(QueuedNodes(s), 2);
    EXPECT_EQ(ReadStream(s, out, 6, &ended), 6);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 1);
    CloseAudioStream(s);
}

// Appends against the decoder and the output of a playing script-fed
// stream on the unpaced device, then its end marker.
TEST_F(SoundRaces, AppendsToAScriptFedStreamAgainstItsDecoder) {
    vlAudioStream *s = nullptr;
    ASSERT_EQ(NewUserFedStream(nullptr, 48000, PCM_STEREO_S16, &s), 0);
    gOnMusicEndHandler.store(1);
    ASSERT_EQ(StartAudioThread(), 0);
    vlObjectRef owner{3, nullptr};
    ASSERT_EQ(StartMusicOnChannel(MUSIC_STREAM, s, &owner, 1, 1, 64), 0);
    std::vector<int16_t> block(2 * 480, 7);
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(AppendMusicBuffer(s, block.data(), 480), 0);
        if (i % 50 == 0) PumpUntil([] { return false; }, 1);
    }
    ASSERT_EQ(AppendMusicBuffer(s, nullptr, 0), 0);
    ASSERT_TRUE(WaitForEvents(MEDIA_MUSIC_END, 1, 10000));
    int32_t pass = 0;
    int64_t frame = 0;
    StopMusicOnChannel(MUSIC_STREAM, s, 0, &pass, &frame);
    ASSERT_FALSE(IsStreamDecoderRunning());
    CloseAudioStream(s);
}

}  // namespace
