// The audio output against ALSA file devices (tests/data/alsa/.asoundrc):
// what reaches each device, loops, end events, the device choice, module
// rings, music streams, video soundtracks, and failures injected through
// the binding table.
#include <sys/resource.h>
#include <sys/time.h>

#include <cerrno>
#include <random>
#include <thread>

#include "base/run_globals.h"
#include "platform/linux/audio_round.h"
#include "platform/linux/audio_volume.h"
#include "platform/linux/tests/support/audio_doubles.h"
#include "platform/linux/tests/support/audio_fixture.h"

namespace {

using namespace audio_test;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t> &v, int times) {
    std::vector<uint8_t> out;
    for (int i = 0; i < times; i++) out.insert(out.end(), v.begin(), v.end());
    return out;
}

using AudioOutput = AudioTest;

TEST_F(AudioOutput, LoopsWithoutHandlerPlayBackToBackThenOneEndEventAfterTheDrain) {
    gOnSampleEndHandler.store(1);
    std::vector<uint8_t> bytes = RandomBytes(4800 * 4, 1);
    vlSampleData sample = MakeSample(bytes, PCM_STEREO_S16, 0, 48000);
    ASSERT_EQ(StartAudioThread(), 0);
    ASSERT_EQ(PlaySample(0, &sample, 3, 64, 42), 0);
    ASSERT_TRUE(EventRecorder::Get().WaitFor(MEDIA_SAMPLE_END, 1, 3000));
    EXPECT_EQ(StateOf(0), CHANNEL_FREE);
    std::vector<RecordedEvent> events = EventRecorder::Get().Events();
    ASSERT_EQ(events.size(), 1u);  // no loop events without a handler
    EXPECT_EQ(events[0].id, 42);
    EXPECT_EQ(events[0].a, 100);  // loop length in ms
    EXPECT_EQ(events[0].b, 3);    // the last loop
    ShutdownAudio();
    EXPECT_EQ(ReadFile(Out("default.raw")), Repeat(bytes, 3));
    EXPECT_EQ(EventRecorder::Get().Count(MEDIA_SAMPLE_END), 1);
}

TEST_F(AudioOutput, WithoutAvailTheEndComesOneSecondAfterTheLastWrite) {
    gAlsa.snd_pcm_avail = nullptr;
    gOnSampleEndHandler.store(1);
    std::vector<uint8_t> bytes = RandomBytes(800, 2);
    vlSampleData sample = MakeSample(bytes, PCM_MONO_U8, 0, 8000);
    ASSERT_EQ(StartAudioThread(), 0);
    Clock::time_point start = Clock::now();
    ASSERT_EQ(PlaySample(1, &sample, 1, 64), 0);
    ASSERT_TRUE(EventRecorder::Get().WaitFor(MEDIA_SAMPLE_END, 1, 3000));
    // The unpaced device takes the whole sample at once: the last write is
    // right after the start.
    double seconds = std::chrono::duration<double>(EventRecorder::Get().Events()[0].when - start).count();
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 1.4);
}

TEST_F(AudioOutput, AudioDevNamesTheDeviceOfSamplesAndStreams) {
    strcpy(gAudioDeviceName, "vltest");
    gOnSampleEndHandler.store(1);
    gOnMusicEndHandler.store(1);
    std::vector<uint8_t> bytes = RandomBytes(3000, 3);
    vlSampleData sample = MakeSample(bytes, PCM_MONO_S8, 0, 22050);
    ASSERT_EQ(StartAudioThread(), 0);
    ASSERT_EQ(PlaySample(2, &sample, 1, 64), 0);
    ASSERT_TRUE(EventRecorder::Get().WaitFor(MEDIA_SAMPLE_END, 1, 3000));
    EXPECT_EQ(ReadFile(Out("vltest.raw")), bytes);
    EXPECT_TRUE(ReadFile(Out("default.raw")).empty());

    // A stream of 2.5 halves whose decoder refuses each refill once: every
    // frame arrives once and in order, and each refusal costs one request.
    RampStream stream;
    stream.refuseFirst = true;
    stream.Start(4000, 10000);
    ASSERT_EQ(PlayStream(3, &stream, 64), 0);
    ASSERT_TRUE(EventRecorder::Get().WaitFor(MEDIA_MUSIC_END, 1, 3000));
    EXPECT_EQ(stream.stops.load(), 1);
    EXPECT_EQ(StateOf(3), CHANNEL_FREE);
    EXPECT_EQ(stream.requests.load(), 2);  // one refill (the third half), refused once
    std::vector<uint8_t> out = ReadFile(Out("vltest.raw"));
    ASSERT_EQ(out.size(), 10000u * 4);
    for (int64_t k = 0; k < 10000; k++) ASSERT_EQ(RampIndex(out.data() + 4 * k), k) << k;
    EXPECT_TRUE(ReadFile(Out("default.raw")).empty());
}

// While the decoder refuses, the request is asked again each round and the
// channel lock stays free for the main thread.
TEST_F(AudioOutput, ARefusedRefillIsAskedAgainEachRoundWithoutHoldingTheLock) {
    RampStream stream;
    stream.Start(2000, 30000);
    stream.refuse.store(1);
    ASSERT_EQ(StartAudioThread(), 0);
    ASSERT_EQ(PlayStream(0, &stream, 64), 0);
    ASSERT_TRUE(PumpUntil([&] { return stream.requests.load() >= 3; }, 2000));
    for (int i = 0; i < 20; i++) {
        Clock::time_point t = Clock::now();
        LockMutex(gChannelMutex);
        UnlockMutex(gChannelMutex);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - t).count(), 0.05);
    }
    stream.refuse.store(0);
    gOnMusicEndHandler.store(1);
    ASSERT_TRUE(EventRecorder::Get().WaitFor(MEDIA_MUSIC_END, 1, 3000));
    std::vector<uint8_t> out = ReadFile(Out("default.raw"));
    // The half that was due while the decoder refused is played from what
    // the buffer held; every half after it follows the decoder.
    ASSERT_GE(out.size(), 30000u * 4);
}

TEST_F(AudioOutput, ModulesPlayOnDefaultWhateverAudioDevSaysAndTheRingWrapsSeamlessly) {
    strcpy(gAudioDeviceName, "vltest");
    gAudioHooks.InitModulePlayer = RampModule::Init;
    gAudioHooks.RenderModuleFrames = RampModule::Render;
    RampModule::Get().Reset();
    static const uint8_t image[16] = {};
    RampPlayer master{{image, sizeof image}, 0};
    LockMutex(gChannelMutex);
    gSoundChannels[4].module = &master.header;
    gSoundChannels[4].volume.store(64);
    UnlockMutex(gChannelMutex);
    ASSERT_EQ(StartModuleChannel(4), 0);
    EXPECT_EQ(StateOf(4), CHANNEL_MODULE);
    EXPECT_EQ(gSoundChannels[4].moduleRingBytes, 192000);
    ASSERT_EQ(StartAudioThread(), 0);
    // The first second was rendered before the start; two more wrap the
    // ring twice.
    ASSERT_TRUE(RampModule::Get().WaitForRingFrames(3 * 48000, 3000));
    StopModuleChannel(4);
    EXPECT_EQ(StateOf(4), CHANNEL_FREE);
    std::vector<uint8_t> out = ReadFile(Out("default.raw"));
    ASSERT_GE(out.size(), 2u * 48000 * 4);
    for (size_t k = 0; k < out.size() / 4; k++) ASSERT_EQ(RampIndex(out.data() + 4 * k), static_cast<int64_t>(k)) << k;
    EXPECT_TRUE(ReadFile(Out("vltest.raw")).empty());
    // The master state follows the time played, never what was rendered
    // ahead (the device takes every write at once).
    EXPECT_GT(master.next, 0);
    EXPECT_LT(master.next, static_cast<int64_t>(out.size() / 4));
}

TEST_F(AudioOutput, EightChannelsPlayAtOnce) {
    strcpy(gAudioDeviceName, "vlrate");
    gOnSampleEndHandler.store(1);
    struct Case {
        int32_t code, flags, volume;
    } cases[8] = {{0, 0, 32}, {1, 0, 64}, {2, 0, 17}, {3, 0, 64}, {4, 0, 40}, {5, 0, 64}, {4, 1, 32}, {5, 1, 1}};
    std::vector<uint8_t> bytes[8];
    vlSampleData samples[8];
    for (int i = 0; i < 8; i++) {
        bytes[i] = RandomBytes(2400 * 4, 10 + i);
        samples[i] = MakeSample(bytes[i], cases[i].code, cases[i].flags, 8000 + 1000 * i);
    }
    for (int i = 0; i < 8; i++) ASSERT_EQ(PlaySample(i, &samples[i], 2, cases[i].volume, 100 + i), 0) << i;
    ASSERT_EQ(StartAudioThread(), 0);
    ASSERT_TRUE(EventRecorder::Get().WaitFor(MEDIA_SAMPLE_END, 8, 5000));
    for (int i = 0; i < 8; i++) {
        std::vector<uint8_t> expected(bytes[i].size());
        ScalePcmFramesReference(bytes[i].data(), expected.data(), samples[i].frameCount, cases[i].volume,
                                cases[i].code, cases[i].flags);
        EXPECT_EQ(ReadFile(Out("rate-" + std::to_string(8000 + 1000 * i) + ".raw")), Repeat(expected, 2)) << i;
    }
}

// Each configuration step that fails is named in the error argument.
int gInjected = -EINVAL;
int FailAny(snd_pcm_t *, snd_pcm_hw_params_t *) { return gInjected; }
int FailAccess(snd_pcm_t *, snd_pcm_hw_params_t *, snd_pcm_access_t) { return gInjected; }
int FailFormat(snd_pcm_t *, snd_pcm_hw_params_t *, snd_pcm_format_t) { return gInjected; }
int FailRate(snd_pcm_t *, snd_pcm_hw_params_t *, unsigned int *, int *) { return gInjected; }
int FailChannels(snd_pcm_t *, snd_pcm_hw_params_t *, unsigned int) { return gInjected; }
int FailBufferTime(snd_pcm_t *, snd_pcm_hw_params_t *, unsigned int *, int *) { return gInjected; }
int FailBufferSize(const snd_pcm_hw_params_t *, snd_pcm_uframes_t *) { return gInjected; }
int FailInstall(snd_pcm_t *, snd_pcm_hw_params_t *) { return gInjected; }
int FailMalloc(snd_pcm_hw_params_t **) { return -ENOMEM; }

TEST_F(AudioOutput, ConfigurationFailuresNameTheirStep) {
    std::vector<uint8_t> bytes(100);
    vlSampleData sample = MakeSample(bytes, PCM_MONO_U8, 0, 8000);
    for (int32_t step = 1; step <= 8; step++) {
        gAlsa = savedAlsa_;
        switch (step) {
        case 1: gAlsa.snd_pcm_hw_params_any = FailAny; break;
        case 2: gAlsa.snd_pcm_hw_params_set_access = FailAccess; break;
        case 3: gAlsa.snd_pcm_hw_params_set_format = FailFormat; break;
        case 4: gAlsa.snd_pcm_hw_params_set_rate_near = FailRate; break;
        case 5: gAlsa.snd_pcm_hw_params_set_channels = FailChannels; break;
        case 6: gAlsa.snd_pcm_hw_params_set_buffer_time_near = FailBufferTime; break;
        case 7: gAlsa.snd_pcm_hw_params_get_buffer_size = FailBufferSize; break;
        case 8: gAlsa.snd_pcm_hw_params = FailInstall; break;
        }
        gErrorArgNumber = 0;
        EXPECT_EQ(OpenChannelOutput(&sample.format, 0, 8000), ERR_ALSAPCM) << step;
        EXPECT_EQ(gErrorArgNumber, step);
        EXPECT_EQ(gSoundChannels[0].pcm, nullptr);
    }
    gAlsa = savedAlsa_;
    gAlsa.snd_pcm_hw_params_malloc = FailMalloc;
    EXPECT_EQ(OpenChannelOutput(&sample.format, 0, 8000), ERR_MEM);
    // A module whose device cannot be configured leaves nothing behind.
    gAlsa = savedAlsa_;
    gAlsa.snd_pcm_hw_params_set_rate_near = FailRate;
    RampPlayer master{{nullptr, 0}, 0};
    gAudioHooks.InitModulePlayer = RampModule::Init;
    gAudioHooks.RenderModuleFrames = RampModule::Render;
    gSoundChannels[5].module = &master.header;
    EXPECT_EQ(StartModuleChannel(5), ERR_ALSAPCM);
    EXPECT_EQ(gErrorArgNumber, 4);
    EXPECT_EQ(gSoundChannels[5].moduleRing, nullptr);
    EXPECT_EQ(gSoundChannels[5].state, CHANNEL_FREE);
}

TEST_F(AudioOutput, MissingDevicesAndAMissingLibraryCannotOpenAudio) {
    std::vector<uint8_t> bytes(100);
    vlSampleData sample = MakeSample(bytes, PCM_MONO_U8, 0, 8000);
    strcpy(gAudioDeviceName, "nosuchpcm");
    EXPECT_EQ(OpenChannelOutput(&sample.format, 0, 8000), ERR_OPENAUDIO);
    strcpy(gAudioDeviceName, "default");
    gAlsa.complete = 0;
    EXPECT_EQ(StartAudioThread(), ERR_OPENAUDIO);
    EXPECT_EQ(gAudioStarted.load(), 0);
    EXPECT_EQ(OpenChannelOutput(&sample.format, 0, 8000), ERR_OPENAUDIO);
    RampPlayer master{{nullptr, 0}, 0};
    gSoundChannels[6].module = &master.header;
    EXPECT_EQ(StartModuleChannel(6), ERR_OPENAUDIO);
    EXPECT_EQ(gSoundChannels[6].moduleCopy, nullptr);
}

// Write errors of a suspended device: one resume a round, never a sleep
// under the channel lock; a failed resume prepares the device again.
std::atomic<int32_t> gResumes{0}, gPrepares{0}, gResumeResult{-EAGAIN};
snd_pcm_sframes_t SuspendedWrite(snd_pcm_t *, const void *, snd_pcm_uframes_t) { return -ESTRPIPE; }
int CountedResume(snd_pcm_t *) {
    gResumes++;
    return gResumeResult.load();
}
int CountedPrepare(snd_pcm_t *) {
    gPrepares++;
    return 0;
}

TEST_F(AudioOutput, RecoveryFromWriteErrors) {
    gAlsa.snd_pcm_resume = CountedResume;
    gAlsa.snd_pcm_prepare = CountedPrepare;
    struct Case {
        long error;
        int32_t resumeResult;
        int resumes, prepares;
    } cases[] = {
        {-EAGAIN, 0, 0, 0},        {-EPIPE, 0, 0, 1},         {-ESTRPIPE, -EAGAIN, 1, 0},
        {-ESTRPIPE, 0, 1, 0},      {-ESTRPIPE, -ENOSYS, 1, 1}, {-EIO, 0, 0, 0},
    };
    for (const Case &c : cases) {
        gResumes = gPrepares = 0;
        gResumeResult = c.resumeResult;
        RecoverPcm(nullptr, c.error);
        EXPECT_EQ(gResumes.load(), c.resumes) << c.error;
        EXPECT_EQ(gPrepares.load(), c.prepares) << c.error;
    }
}

TEST_F(AudioOutput, ASuspendedDeviceIsResumedOnceARoundWithoutHoldingTheLock) {
    std::vector<uint8_t> bytes(8000);
    vlSampleData sample = MakeSample(bytes, PCM_MONO_U8, 0, 8000);
    ASSERT_EQ(PlaySample(0, &sample, 1, 64), 0);
    gResumes = gPrepares = 0;
    gResumeResult = -EAGAIN;
    gAlsa.snd_pcm_writei = SuspendedWrite;
    gAlsa.snd_pcm_resume = CountedResume;
    gAlsa.snd_pcm_prepare = CountedPrepare;
    ASSERT_EQ(StartAudioThread(), 0);
    ASSERT_TRUE(PumpUntil([] { return gResumes.load() >= 5; }, 2000));
    for (int i = 0; i < 10; i++) {
        Clock::time_point t = Clock::now();
        LockMutex(gChannelMutex);
        UnlockMutex(gChannelMutex);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - t).count(), 0.05);
    }
    EXPECT_EQ(gPrepares.load(), 0);
    gResumeResult = -ENOSYS;
    ASSERT_TRUE(PumpUntil([] { return gPrepares.load() >= 1; }, 2000));
}

TEST_F(AudioOutput, StopChannelDeletesAnArmedLoopTimerAndItsLateSignalIsIgnored) {
    // Without snd_pcm_avail the delay follows the loop length, which is
    // made long here: the timer stays armed until the channel stops.
    gAlsa.snd_pcm_avail = nullptr;
    gOnSampleLoopHandler.store(1);
    std::vector<uint8_t> bytes(800);
    vlSampleData sample = MakeSample(bytes, PCM_MONO_U8, 0, 8000);
    ASSERT_EQ(PlaySample(0, &sample, 3, 64, 5), 0);
    LockMutex(gChannelMutex);
    gSoundChannels[0].loopMs = 60000;
    UnlockMutex(gChannelMutex);
    ASSERT_EQ(StartAudioThread(), 0);
    uint64_t token = 0;
    timer_t timer{};
    ASSERT_TRUE(PumpUntil(
        [&] {
            LockMutex(gChannelMutex);
            vlSoundChannel &ch = gSoundChannels[0];
            bool armed = ch.loopTimerArmed != 0;
            if (armed) {
                token = LoopTimerToken(0, ch.loopTimerGeneration);
                timer = ch.loopTimer;
            }
            UnlockMutex(gChannelMutex);
            return armed;
        },
        2000));
    itimerspec left{};
    ASSERT_EQ(timer_gettime(timer, &left), 0);
    EXPECT_GT(left.it_value.tv_sec, 50);
    StopChannel(0);
    EXPECT_EQ(gSoundChannels[0].loopTimerArmed, 0);
    EXPECT_EQ(timer_gettime(timer, &left), -1);  // deleted
    EXPECT_EQ(errno, EINVAL);
    // The channel is reused; the old timer's late signal must not reach it.
    // The long loop is set with the claim (the running output thread must
    // not arm the timer for the sample's own 100 ms loop first), and many
    // loops keep the channel playing.
    ASSERT_EQ(PlaySample(0, &sample, 1000, 64, 6, 60000), 0);
    ASSERT_TRUE(PumpUntil(
        [&] {
            LockMutex(gChannelMutex);
            const bool armed = gSoundChannels[0].loopTimerArmed != 0;
            UnlockMutex(gChannelMutex);
            return armed;
        },
        2000));
    // The output thread re-arms the timer at each loop it writes: it stays
    // off the channels while the tokens are tried.
    LockMutex(gChannelMutex);
    if (!gSoundChannels[0].loopTimerArmed) {
        UnlockMutex(gChannelMutex);
        FAIL() << "the loop timer went before the tokens were tried";
    }
    const uint64_t fresh = LoopTimerToken(0, gSoundChannels[0].loopTimerGeneration);
    EXPECT_NE(fresh, token);
    const int loopsBefore = EventRecorder::Get().Count(MEDIA_SAMPLE_LOOP);
    OnSampleLoopTimer(token);
    EXPECT_EQ(EventRecorder::Get().Count(MEDIA_SAMPLE_LOOP), loopsBefore);
    EXPECT_EQ(gSoundChannels[0].loopTimerArmed, 1);
    // The live token posts the loop event and deletes its timer.
    OnSampleLoopTimer(fresh);
    EXPECT_EQ(EventRecorder::Get().Count(MEDIA_SAMPLE_LOOP), loopsBefore + 1);
    EXPECT_EQ(gSoundChannels[0].loopTimerArmed, 0);
    std::vector<RecordedEvent> events = EventRecorder::Get().Events();
    EXPECT_EQ(events.back().id, 6);
    EXPECT_EQ(events.back().a, 60000);
    UnlockMutex(gChannelMutex);
    StopChannel(0);
}

TEST(LoopTimer, DelayIsTheTimeUntilTheQueuedLoopIsHeard) {
    struct Case {
        int64_t queued;
        int32_t rate, loop, loopMs;
        int64_t elapsed, delay;
    } cases[] = {
        {4800, 48000, 1, 500, 0, 100},   // the PCM still holds 100 ms
        {4801, 48000, 1, 500, 0, 101},   // never before the loop is heard
        {0, 48000, 1, 500, 0, 1},        // all heard: at once, but not 0
        {-1, 48000, 1, 500, 120, 380},   // no avail: loop end less elapsed
        {-1, 48000, 2, 500, 600, 400},
        {-1, 48000, 1, 500, 0, 500},     // nothing played yet: no division
        {-1, 48000, 1, 500, 900, 1},     // late: at once
        {4800, 0, 3, 200, 100, 500},     // no rate: from the loop lengths
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoopTimerDelayMs(c.queued, c.rate, c.loop, c.loopMs, c.elapsed), c.delay)
            << c.queued << " " << c.loop << " " << c.elapsed;
    int32_t channel = -1;
    uint32_t generation = 0;
    EXPECT_TRUE(SplitLoopTimerToken(LoopTimerToken(7, 3), &channel, &generation));
    EXPECT_EQ(channel, 7);
    EXPECT_EQ(generation, 3u);
    EXPECT_FALSE(SplitLoopTimerToken(LoopTimerToken(8, 3), &channel, &generation));
    EXPECT_FALSE(SplitLoopTimerToken(LoopTimerToken(0, 0), &channel, &generation));
    EXPECT_FALSE(SplitLoopTimerToken(0, &channel, &generation));
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(AudioOutput, VideoSoundtrackWritesWhatIsQueuedAndRestsWhileItsBufferIsEmpty) {
    vlMutex *mutex = NewMutex();
    std::vector<uint8_t> queued = RandomBytes(4000 * 4, 20);
    std::vector<uint8_t> data(queued.size() * 2);
    memcpy(data.data(), queued.data(), queued.size());
    vlVideoSoundtrack video{mutex, data.data(), static_cast<int32_t>(queued.size()), 2, 4, 1};
    const vlPcmFormat format = {16, 4, 2, PCM_FLAG_SIGNED};
    LockMutex(gChannelMutex);
    gSoundChannels[1].video = &video;
    gSoundChannels[1].volume.store(64);
    UnlockMutex(gChannelMutex);
    ASSERT_EQ(OpenChannelOutput(&format, 1, 44100), 0);
    LockMutex(gChannelMutex);
    gSoundChannels[1].state = CHANNEL_VIDEO;
    UnlockMutex(gChannelMutex);
    ASSERT_EQ(StartAudioThread(), 0);
    ASSERT_TRUE(PumpUntil(
        [&] {
            LockMutex(mutex);
            bool empty = video.bytesQueued == 0;
            UnlockMutex(mutex);
            return empty;
        },
        2000));
    // With nothing queued the thread naps between rounds rather than spin.
    double cpu = ProcessCpuSeconds();
    Clock::time_point t = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double wall = std::chrono::duration<double>(Clock::now() - t).count();
    EXPECT_LT(ProcessCpuSeconds() - cpu, wall * 0.5);
    StopChannel(1);
    EXPECT_EQ(ReadFile(Out("default.raw")), queued);
    FreeMutex(mutex);
}

TEST_F(AudioOutput, VolumesAreClampedAndVideoVolumesReachTheirChannel) {
    SetChannelVolume(2, 200);
    EXPECT_EQ(gSoundChannels[2].volume.load(), 64);
    SetChannelVolumeEx(2, -5);
    EXPECT_EQ(gSoundChannels[2].volume.load(), 0);
    vlVideoSoundtrack video{};
    video.channel = 3;
    SetVideoChannelVolume(&video, 33);
    EXPECT_EQ(gSoundChannels[3].volume.load(), 33);
    video.channel = -1;
    SetVideoChannelVolume(&video, 10);  // no channel: nothing
    SetChannelVolume(8, 10);
    EXPECT_EQ(OpenNativeSample("x.snd"), ERR_OPENSOUND2);
    EXPECT_STREQ(gErrorArgString, "x.snd");
}

}  // namespace
