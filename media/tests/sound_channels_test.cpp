// Samples and music streams on the eight channels, through the real output
// thread into ALSA file devices, with the sound core's media event queue.
#include <sys/stat.h>
#include <sys/time.h>

#include <thread>

#include "media/sound/music_fill.h"
#include "media/sound/video_sound.h"
#include "media/tests/support/sound_fixture.h"

namespace {

using namespace sound_test;

using SoundChannels = SoundTest;

vlObjectRef Ref(int32_t id) { return vlObjectRef{id, nullptr}; }

// Gives -1 as long as stat fails, so a wait for a minimum size simply goes on until the output
// file exists.
int64_t FileSize(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t> &v, int times) {
    std::vector<uint8_t> out;
    for (int i = 0; i < times; i++) out.insert(out.end(), v.begin(), v.end());
    return out;
}

// 4800 frames at 48000 Hz last 100 ms, so the expected times are 0, 100 and 200 ms for the
// beginnings of the three passes and 300 ms for the end. The second value counts passes from 1,
// and the end event repeats the last one, 3.
TEST_F(SoundChannels, ThreePassesGiveThreeLoopEventsThenOneEnd) {
    // Events are queued only when their handler is set, so both are set before the sample can
    // start.
    gOnSampleLoopHandler.store(1);
    gOnSampleEndHandler.store(1);
    std::vector<uint8_t> bytes = Saw(4800 * 4);
    vlSampleData *d = NewSample(bytes, PCM_STEREO_S16, 48000);
    ASSERT_EQ(StartAudioThread(), 0);
    vlObjectRef owner = Ref(7);
    ASSERT_EQ(PlaySampleOnChannel(d, &owner, 5, 0, 48000, 64, 128, -1, 3), 0);
    // PlaySampleOnChannel only claims a channel and sets it up; nothing of it is heard until this
    // call.
    ASSERT_EQ(StartClaimedChannels(), 0);
    ASSERT_TRUE(WaitForEvents(MEDIA_SAMPLE_END, 1, 3000));
    ASSERT_EQ(events_.size(), 4u);
    const int32_t expect[4][3] = {{MEDIA_SAMPLE_LOOP, 0, 1}, {MEDIA_SAMPLE_LOOP, 100, 2}, {MEDIA_SAMPLE_LOOP, 200, 3},
                                  {MEDIA_SAMPLE_END, 300, 3}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(events_[i].kind, expect[i][0]) << i;
        EXPECT_EQ(events_[i].value1, expect[i][1]) << i;
        EXPECT_EQ(events_[i].value2, expect[i][2]) << i;
        EXPECT_EQ(events_[i].id, 7);
    }
    EXPECT_FALSE(IsSampleDataPlaying(d));
    ShutdownAudio();
    // Compared after the shutdown, when the output thread writes no more: 3 times 19200 bytes with
    // nothing between or behind them, unlike a music stream, whose end is padded with silence.
    EXPECT_EQ(ReadFile(Out("default.raw")), Repeat(bytes, 3));
    FreeSampleData(d);
}

// Checks how PlaySampleOnChannel turns a time in ms or a number of passes into a pass count and a
// length for the last pass. StartClaimedChannels is not called, so the values are read as the
// claim left them.
TEST_F(SoundChannels, TimesAndDurationsFixThePassesEvenBelowOneMillisecond) {
    struct Case {
        int64_t frames;
        int32_t rate, timeMs, times;
        // 1200 ms of a 500 ms sample are two whole passes and 200 ms, that is 1600 frames at 8000
        // Hz, so 3 passes. One ms at 48000 Hz is 48 frames: four passes of 10 and a fifth of 8,
        // whose length in ms rounds down to 0. With a time of -1 the number of passes decides, and
        // the last pass is a whole one.
        int32_t passes, lastMs;
        int64_t lastFrames;
        int32_t endValue;
    } cases[] = {
        {4000, 8000, 1200, 0, 3, 200, 1600, 1200},  // 500 ms asked for 1200 ms
        {800, 8000, 300, 0, 4, 0, 0, 300},          // an exact multiple: the last pass is empty
        {10, 48000, 1, 0, 5, 0, 8, 0},              // passes of 0 ms count in frames
        {800, 8000, -1, 2, 2, 100, 800, 200},
    };
    gOnSampleEndHandler.store(1);
    ASSERT_EQ(StartAudioThread(), 0);
    for (const Case &c : cases) {
        vlSampleData *d = NewSample(Saw(static_cast<size_t>(c.frames)), PCM_MONO_U8, c.rate);
        vlObjectRef owner = Ref(1);
        ASSERT_EQ(PlaySampleOnChannel(d, &owner, 0, 0, c.rate, 64, 0, c.timeMs, c.times), 0);
        LockMutex(gChannelMutex);
        EXPECT_EQ(gSoundChannels[0].loopCount, c.passes) << c.frames;
        EXPECT_EQ(gSoundChannels[0].lastLoopMs, c.lastMs) << c.frames;
        EXPECT_EQ(gSoundChannels[0].lastLoopFrames, c.lastFrames) << c.frames;
        UnlockMutex(gChannelMutex);
        // The channel refers to the sample, so it is let go before the sample is freed; that also
        // makes channel 0 the first free one for the next case.
        StopSampleChannels(d);
        FreeSampleData(d);
    }
    // A sample without frames claims nothing.
    vlSampleData empty{};
    vlObjectRef owner = Ref(1);
    EXPECT_EQ(PlaySampleOnChannel(&empty, &owner, 0, 0, 8000, 64, 0, -1, 1), 0);
    EXPECT_FALSE(IsSampleDataPlaying(&empty));
}

TEST_F(SoundChannels, TheNinthSampleFindsNoChannelAndAFreedChannelIsTheNextOne) {
    ASSERT_EQ(StartAudioThread(), 0);
    std::vector<vlSampleData *> samples;
    for (int i = 0; i < 9; i++) samples.push_back(NewSample(Saw(8000), PCM_MONO_U8, 8000));
    vlObjectRef owner = Ref(1);
    for (int i = 0; i < 8; i++) ASSERT_EQ(PlaySampleOnChannel(samples[i], &owner, 0, 0, 8000, 64, 0, -1, 0), 0);
    StartClaimedChannels();
    EXPECT_EQ(PlaySampleOnChannel(samples[8], &owner, 0, 0, 8000, 64, 0, -1, 0), ERR_NOCHANNEL);
    // Channels are handed out lowest index first, so sample i sits on channel i. Channel 5 is
    // freed before channel 2, which tells the lowest free index, 2, from the one freed first.
    StopSampleChannels(samples[5]);
    StopSampleChannels(samples[2]);
    StopSampleChannels(samples[2]);  // not playing: nothing happens
    ASSERT_EQ(PlaySampleOnChannel(samples[8], &owner, 0, 0, 8000, 64, 0, -1, 0), 0);
    LockMutex(gChannelMutex);
    EXPECT_EQ(gSoundChannels[2].sample, samples[8]);
    EXPECT_EQ(gSoundChannels[2].state, CHANNEL_CLAIMED);
    UnlockMutex(gChannelMutex);
    // Claimed and not started: position 0, pass index 0.
    int32_t ms = -5, pass = -5;
    GetSampleChannelPosition(samples[8], &ms, &pass);
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(pass, 0);
    // A second sample of the same call finds no channel: the first is let go.
    EXPECT_EQ(PlaySampleOnChannel(samples[2], &owner, 0, 0, 8000, 64, 0, -1, 0), 0);
    // The claim before took channel 5, the last free one, so this one fails.
    // ReleaseClaimedChannels then drops the claims not yet started, here samples 8 and 2 on
    // channels 2 and 5.
    EXPECT_EQ(PlaySampleOnChannel(samples[5], &owner, 0, 0, 8000, 64, 0, -1, 0), ERR_NOCHANNEL);
    ReleaseClaimedChannels();
    EXPECT_FALSE(IsSampleDataPlaying(samples[8]));
    EXPECT_FALSE(IsSampleDataPlaying(samples[2]));
    SetSampleChannelVolume(samples[0], 0, 20, 0);
    EXPECT_EQ(gSoundChannels[0].volume.load(), 20);
    // Null stops the channels of all samples, which must come before the loop frees the frames
    // those channels play from.
    StopSampleChannels(nullptr);
    for (vlSampleData *d : samples) {
        EXPECT_FALSE(IsSampleDataPlaying(d));
        FreeSampleData(d);
    }
}

TEST_F(SoundChannels, TwoSamplesOfOneCallStartInTheSameRound) {
    ASSERT_EQ(StartAudioThread(), 0);
    vlSampleData *a = NewSample(Saw(4000), PCM_MONO_U8, 8000);
    vlSampleData *b = NewSample(Saw(4000, 3), PCM_MONO_U8, 11025);
    // This device writes one file per sample rate, so two samples of different rates can be
    // compared apart from each other.
    strcpy(gAudioDeviceName, "vlrate");
    vlObjectRef owner = Ref(1);
    ASSERT_EQ(PlaySampleOnChannel(a, &owner, 0, 0, 8000, 64, 0, -1, 1), 0);
    ASSERT_EQ(PlaySampleOnChannel(b, &owner, 0, 0, 11025, 64, 0, -1, 1), 0);
    // The output thread has 30 ms in which it could play the claimed channels; the empty files
    // show that it leaves them alone until StartClaimedChannels, which releases both with one
    // call.
    SleepMilliseconds(30);
    EXPECT_TRUE(ReadFile(Out("rate-8000.raw")).empty());
    EXPECT_TRUE(ReadFile(Out("rate-11025.raw")).empty());
    gOnSampleEndHandler.store(1);
    StartClaimedChannels();
    ASSERT_TRUE(WaitForEvents(MEDIA_SAMPLE_END, 2, 3000));
    ShutdownAudio();
    EXPECT_EQ(ReadFile(Out("rate-8000.raw")), Saw(4000));
    EXPECT_EQ(ReadFile(Out("rate-11025.raw")), Saw(4000, 3));
    FreeSampleData(a);
    FreeSampleData(b);
}

TEST_F(SoundChannels, WithoutHandlersNoEventIsQueuedAndAnEmptyQueueLeavesTheOutputsAlone) {
    ASSERT_EQ(StartAudioThread(), 0);
    vlSampleData *d = NewSample(Saw(800), PCM_MONO_U8, 8000);
    vlObjectRef owner = Ref(1);
    ASSERT_EQ(PlaySampleOnChannel(d, &owner, 0, 0, 8000, 64, 0, -1, 2), 0);
    StartClaimedChannels();
    ASSERT_TRUE(PumpUntil([&] { return !IsSampleDataPlaying(d); }, 3000));
    int32_t kind = 99, v1 = 98, v2 = 97;
    vlObjectRef ref{96, nullptr};
    EXPECT_FALSE(PopMediaEvent(&kind, &ref, &v1, &v2));
    EXPECT_EQ(kind, 99);
    EXPECT_EQ(v1, 98);
    EXPECT_EQ(v2, 97);
    EXPECT_EQ(ref.id, 96);
    // The first call sets the handler to 5; the second differs only in letter case and would clear
    // it to 0 if names were compared loosely.
    SetMediaEventHandler("onvideoend", 5);
    SetMediaEventHandler("OnVideoEnd", 0);  // exact names only
    EXPECT_EQ(gOnVideoEndHandler.load(), 5);
    FreeSampleData(d);
}

// ---- Streams ----------------------------------------------------------------

struct StreamCase {
    const char *name;
    int32_t rate;
    int64_t frames;
    int32_t passes;
    // Whether a decoder must be running as soon as StartMusicOnChannel returns: it must for the
    // files of 10 s and 2.5 s, but not for the one of 0.9 s.
    bool decoder;
};

class StreamPlays : public SoundTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamPlays, TheDeviceGetsTheFileOncePerPassAndOneEndEvent) {
    const StreamCase &c = GetParam();
    std::vector<uint8_t> bytes = Saw(static_cast<size_t>(c.frames) * 2, 5);
    std::string path = WaveFile("m.wav", bytes, PCM_MONO_S16, c.rate);
    vlAudioStream *s = nullptr;
    ASSERT_EQ(OpenAudioStream(path.c_str(), 0, 1, &s), 0);
    gOnMusicEndHandler.store(1);
    ASSERT_EQ(StartAudioThread(), 0);
    vlObjectRef owner = Ref(3);
    ASSERT_EQ(StartMusicOnChannel(MUSIC_STREAM, s, &owner, c.passes, 1, 64), 0);
    EXPECT_EQ(IsStreamDecoderRunning(), c.decoder);
    ASSERT_TRUE(WaitForEvents(MEDIA_MUSIC_END, 1, 5000));
    // The output's stop at the end joins the decoder.
    ASSERT_TRUE(PumpUntil([&] { return FindMusicChannel(MUSIC_STREAM, s) < 0 && !IsStreamDecoderRunning(); }, 2000));
    ShutdownAudio();
    std::vector<uint8_t> out = ReadFile(Out("default.raw"));
    std::vector<uint8_t> expect = Repeat(bytes, c.passes);
    // The last half is filled up with silence.
    ASSERT_GE(out.size(), expect.size());
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), out.begin()));
    for (size_t i = expect.size(); i < out.size(); i++) ASSERT_EQ(out[i], 0) << i;
    int popped = 0;
    // Two passes still give a single end event, and it carries the owner's id 3 handed to
    // StartMusicOnChannel.
    for (const PoppedEvent &e : events_) popped += e.kind == MEDIA_MUSIC_END && e.id == 3;
    EXPECT_EQ(popped, 1);
    CloseAudioStream(s);
}

INSTANTIATE_TEST_SUITE_P(Lengths, StreamPlays,
                         ::testing::Values(StreamCase{"TenSeconds", 8000, 80000, 1, true},
                                           StreamCase{"UnderOneSecond", 8000, 7200, 1, false},
                                           StreamCase{"TwoAndAHalfSecondsTwice", 8000, 20000, 2, true}),
                         [](const ::testing::TestParamInfo<StreamCase> &i) { return std::string(i.param.name); });

TEST_F(SoundChannels, AStreamsDurationIsItsFramesTimesAThousandOverItsRate) {
    std::string path = WaveFile("d.wav", Saw(20000), PCM_MONO_U8, 8000);
    vlAudioStream *s = nullptr;
    ASSERT_EQ(OpenAudioStream(path.c_str(), 0, 1, &s), 0);
    EXPECT_EQ(StreamDurationMs(s), 2500);
    EXPECT_STREQ(StreamFormatName(s), "RIFF WAVE");
    CloseAudioStream(s);
}

TEST_F(SoundChannels, AUserFedStreamPlaysSilenceWhenDryAndEndsAtItsEndMarker) {
    vlAudioStream *s = nullptr;
    ASSERT_EQ(NewUserFedStream(nullptr, 8000, PCM_MONO_U8, &s), 0);
    EXPECT_STREQ(StreamFormatName(s), "Custom stream");
    // GetMusicFillRequest answers for the current music, which is set by hand here because the
    // test starts the stream at channel level. It returns the frames missing up to 8000, one
    // second at this rate, so with 3000 queued it asks for 5000.
    gCurrentMusic = {MUSIC_STREAM, s, Ref(9)};
    vlObjectRef who{};
    int32_t queued = -1;
    EXPECT_EQ(GetMusicFillRequest(&who, &queued), 8000);
    EXPECT_EQ(who.id, 9);
    EXPECT_EQ(queued, 0);
    ASSERT_EQ(StartAudioThread(), 0);
    vlObjectRef owner = Ref(9);
    ASSERT_EQ(StartMusicOnChannel(MUSIC_STREAM, s, &owner, 0, 1, 64), 0);
    // Dry: unsigned silence, and the music goes on. (The file device takes
    // frames as fast as they come: the file is only measured while the
    // music plays, and the music is paused at once.)
    ASSERT_TRUE(PumpUntil([&] { return FileSize(Out("default.raw")) >= 24000; }, 3000));
    EXPECT_GE(FindMusicChannel(MUSIC_STREAM, s), 0);
    int32_t pass = 0;
    int64_t frame = -1;
    // The 1 keeps the position for a later start, and the call hands back the pass and the frame
    // reached. The 0 further down drops the position.
    ASSERT_EQ(StopMusicOnChannel(MUSIC_STREAM, s, 1, &pass, &frame), 0);
    std::vector<uint8_t> dry = ReadFile(Out("default.raw"));
    ASSERT_GE(dry.size(), 24000u);
    for (size_t i = 0; i < dry.size(); i++) ASSERT_EQ(dry[i], 0x80) << i;
    // Paused, the position is the time played (no duration) and stays.
    int64_t paused = StreamPositionMs(s);
    // At 8000 Hz one millisecond is 8 frames, so a time in whole milliseconds may be off by up to
    // 8 frames.
    EXPECT_NEAR(static_cast<double>(frame), static_cast<double>(paused) * 8, 8.0);  // the kept time in frames
    SleepMilliseconds(30);
    EXPECT_EQ(StreamPositionMs(s), paused);
    // Frames, then the end marker: on resuming they play and the music
    // ends once.
    gOnMusicEndHandler.store(1);
    std::vector<uint8_t> tune = Saw(3000, 1);
    ASSERT_EQ(AppendMusicBuffer(s, tune.data(), 3000), 0);
    EXPECT_EQ(GetMusicFillRequest(&who, &queued), 5000);
    EXPECT_EQ(queued, 3000);
    // A null buffer of zero frames is the end marker; it is queued behind the 3000 frames and so
    // takes effect only after they have played.
    ASSERT_EQ(AppendMusicBuffer(s, nullptr, 0), 0);
    ASSERT_EQ(StartMusicOnChannel(MUSIC_STREAM, s, &owner, 0, 1, 64), 0);
    EXPECT_GE(StreamPositionMs(s), paused);
    ASSERT_TRUE(WaitForEvents(MEDIA_MUSIC_END, 1, 5000));
    ASSERT_TRUE(PumpUntil([&] { return FindMusicChannel(MUSIC_STREAM, s) < 0; }, 2000));
    // After a stop that drops the position, the next start primes the queue.
    StopMusicOnChannel(MUSIC_STREAM, s, 0, nullptr, nullptr);
    EXPECT_EQ(s->refill, 1);
    ShutdownAudio();
    std::vector<uint8_t> out = ReadFile(Out("default.raw"));
    // How much silence comes before the tune depends on the timing of the threads, so the tune is
    // searched for, not expected at an offset. Its 3000 bytes must lie together, with nothing but
    // silence after them.
    auto at = std::search(out.begin(), out.end(), tune.begin(), tune.end());
    ASSERT_NE(at, out.end());
    for (auto i = at + 3000; i != out.end(); ++i) ASSERT_EQ(*i, 0x80);
    int ends = 0;
    for (const PoppedEvent &e : events_) ends += e.kind == MEDIA_MUSIC_END;
    EXPECT_EQ(ends, 1);
    // The global still points to the stream, so it is cleared before the stream is closed.
    gCurrentMusic = {};
    CloseAudioStream(s);
}

TEST_F(SoundChannels, APluginStreamIsOfferedTheFileFirstAndPlays) {
    InstallRampPlugin(12000);
    std::string path = Out("x.ramp");
    WriteFile(path, {1, 2, 3});
    vlAudioStream *s = nullptr;
    ASSERT_EQ(OpenAudioStream(path.c_str(), 0, 1, &s), 0);
    EXPECT_EQ(s->readerType, STREAM_PLUGIN);
    EXPECT_STREQ(StreamFormatName(s), "Ramp");
    EXPECT_EQ(s->formatCode, PCM_STEREO_S16);
    EXPECT_EQ(s->seekable, 1);
    gOnMusicEndHandler.store(1);
    ASSERT_EQ(StartAudioThread(), 0);
    vlObjectRef owner = Ref(4);
    ASSERT_EQ(StartMusicOnChannel(MUSIC_STREAM, s, &owner, 1, 1, 64), 0);
    ASSERT_TRUE(WaitForEvents(MEDIA_MUSIC_END, 1, 5000));
    ASSERT_TRUE(PumpUntil([&] { return FindMusicChannel(MUSIC_STREAM, s) < 0; }, 2000));
    ShutdownAudio();
    std::vector<uint8_t> out = ReadFile(Out("default.raw"));
    ASSERT_GE(out.size(), 12000u * 4);
    // RampIndex reads a frame's number back from its four bytes, so a lost, repeated or swapped
    // block would fail at its first frame.
    for (int64_t k = 0; k < 12000; k++) ASSERT_EQ(RampIndex(out.data() + 4 * k), k) << k;
    CloseAudioStream(s);
    // Loaded whole into a sample; without the plug-in no reader takes it.
    vlSampleData *d = nullptr;
    ASSERT_EQ(LoadSampleData(path.c_str(), &d, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(d->frameCount, 12000);
    EXPECT_EQ(RampIndex(d->frames + 4 * 11999), 11999);
    FreeSampleData(d);
    gPluginList = nullptr;
    EXPECT_EQ(LoadSampleData(path.c_str(), &d, nullptr, nullptr, nullptr), ERR_OPENSOUND2);
}

}  // namespace

// ---- Video sound ------------------------------------------------------------

namespace {

// A decoder for the tests that writes numbered frames. `decoderData` points back to the object, so
// the object must stay at its address while the sound is in use; a copy would still point to the
// original.
struct RampVideo {
    vlVideoSound sound{};
    int64_t next = 0;
    int32_t chunks = 0;     // chunks to give before the end
    int32_t blockMs = 0;    // each decode takes this long
    // Fills one chunk of framesPerDecode frames, two 16-bit values each, continuing the numbering
    // from `next`. It returns 1 with the chunk that brings `chunks` to zero: with 10 chunks, calls
    // 1 to 9 return 0 and the tenth returns 1.
    static int32_t Fill(vlVideoSound *v, uint8_t *out) {
        RampVideo *r = static_cast<RampVideo *>(v->decoderData);
        if (r->blockMs) SleepMilliseconds(r->blockMs);
        for (int32_t i = 0; i < v->framesPerDecode; i++) RampFrame(r->next + i, reinterpret_cast<int16_t *>(out) + 2 * i);
        r->next += v->framesPerDecode;
        return --r->chunks > 0 ? 0 : 1;
    }
    RampVideo(int32_t frames, int32_t count) {
        sound.channels = 2;
        sound.rate = 48000;
        sound.volume = 64;
        sound.framesPerDecode = frames;
        sound.bytesPerFrame = 4;
        sound.FillVideoAudio = Fill;
        sound.decoderData = this;
        chunks = count;
    }
};

}  // namespace

TEST_F(SoundChannels, AVideosSoundTrackHoldsItsChannelAndPlaysEveryChunk) {
    RampVideo big(40000, 1);  // 160000 bytes: more than a chunk may hold
    EXPECT_EQ(NewVideoAudioBuffer(&big.sound, nullptr), nullptr);
    RampVideo video(4800, 10);
    vlVideoAudioBuffer *b = NewVideoAudioBuffer(&video.sound, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(OpenVideoAudioChannel(&video.sound), 0);
    EXPECT_EQ(video.sound.channelIndex, 0);
    // The state is still CHANNEL_FREE although the channel is the video's, so the state alone does
    // not tell whether a sample may take it; the sample below therefore lands on channel 1.
    EXPECT_EQ(gSoundChannels[0].state, CHANNEL_FREE);
    // Opened and not yet fed, the channel is not free for a sample.
    vlSampleData *d = NewSample(Saw(4000), PCM_MONO_U8, 8000);
    vlObjectRef owner = Ref(1);
    ASSERT_EQ(PlaySampleOnChannel(d, &owner, 0, 0, 8000, 64, 0, -1, 1), 0);
    EXPECT_EQ(gSoundChannels[1].sample, d);
    StopSampleChannels(d);
    ASSERT_EQ(StartAudioThread(), 0);
    int32_t result = 0;
    while ((result = FeedVideoAudio(nullptr, b, &video.sound)) == 0) {
    }
    EXPECT_EQ(result, 1);
    // Stopping at once could cut off chunks still queued, so the test first waits until the output
    // has taken them all. The count is shared with the output thread and read under the buffer's
    // mutex.
    ASSERT_TRUE(PumpUntil([&] {
        LockMutex(b->mutex);
        int32_t left = b->bytesQueued;
        UnlockMutex(b->mutex);
        return left == 0;
    }, 3000));
    StopVideoAudio(&video.sound);
    FreeVideoAudioBuffer(b);
    EXPECT_EQ(video.sound.buffer, nullptr);
    EXPECT_EQ(gSoundChannels[0].video, nullptr);
    ShutdownAudio();
    // Nine chunks were appended (the tenth decode reported the end).
    std::vector<uint8_t> out = ReadFile(Out("default.raw"));
    ASSERT_EQ(out.size(), 9u * 4800 * 4);
    for (int64_t k = 0; k < 9 * 4800; k++) ASSERT_EQ(RampIndex(out.data() + 4 * k), k) << k;
    FreeSampleData(d);
}

TEST_F(SoundChannels, AVideoDecoderThatWaitsDoesNotStallTheOtherChannels) {
    RampVideo video(4800, 1000);
    vlVideoAudioBuffer *b = NewVideoAudioBuffer(&video.sound, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(OpenVideoAudioChannel(&video.sound), 0);
    ASSERT_EQ(StartAudioThread(), 0);
    ASSERT_EQ(FeedVideoAudio(nullptr, b, &video.sound), 0);  // the first chunk: the track plays
    std::atomic<int32_t> stop{0};
    video.blockMs = 300;
    std::thread feeder([&] {
        while (!stop.load() && FeedVideoAudio(nullptr, b, &video.sound) == 0) {
        }
    });
    SleepMilliseconds(20);  // the feeder now sits in its slow decode
    gOnSampleEndHandler.store(1);
    vlSampleData *d = NewSample(Saw(800), PCM_MONO_U8, 8000);
    vlObjectRef owner = Ref(5);
    Clock::time_point start = Clock::now();
    ASSERT_EQ(PlaySampleOnChannel(d, &owner, 0, 0, 8000, 64, 0, -1, 1), 0);
    StartClaimedChannels();
    ASSERT_TRUE(WaitForEvents(MEDIA_SAMPLE_END, 1, 3000));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The sample lasts 100 ms, while the decode still had about 280 ms to go when the clock
    // started. If the channels had to wait for it, the end event would come later than 250 ms.
    EXPECT_LT(ms, 250.0);
    // `stop` is looked at only between feeds, so the join may wait for a running decode. It must
    // come before the buffer is freed, because the feeder uses both the sound and the buffer.
    stop.store(1);
    feeder.join();
    StopVideoAudio(&video.sound);
    FreeVideoAudioBuffer(b);
    FreeSampleData(d);
}
