// Stops that meet the output thread's own ends: samples and streams
// stopped while the output thread may be finishing them, a thousand times
// each, and a stream decoder thread serving refills beside the output.
// Every stop leaves the channel free, the decoder joined and nothing
// leaked or touched after its free.
#include <random>

#include "media/tests/support/sound_fixture.h"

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

}  // namespace
