// Samples and streams on devices that play in real time: a PulseAudio null
// sink of the test's own behind "default" and "vlpulse"
// (media/tests/data/alsa-paced). Loop events follow the loops as they are
// heard, and a stream's and a module's position follow the wall clock.
#include "media/sound/module_player.h"
#include "media/sound/music_file.h"
#include "media/tests/support/sound_fixture.h"
#include "platform/linux/tests/support/pulse_server.h"

namespace {

using namespace sound_test;

class PacedSound : public SoundTest {
protected:
    static void SetUpTestSuite() {
        SetUpSuite("alsa");
        const char *source = std::getenv("VL_SOURCE_DIR");
        std::string home = std::string(source ? source : ".") + "/media/tests/data/alsa-paced";
        setenv("HOME", home.c_str(), 1);
    }
    void SetUp() override {
        SoundTest::SetUp();
        if (RunProgram({"sh", "-c", "command -v pulseaudio >/dev/null"}) != 0) GTEST_SKIP() << "no pulseaudio";
        ASSERT_TRUE(server_.Start(dir_)) << "pulseaudio did not start; see " << dir_ << "/pulse.log";
        setenv("VL_PULSE_SERVER", server_.Address().c_str(), 1);
    }
    void TearDown() override {
        SoundTest::TearDown();
        server_.Stop();
        unsetenv("VL_PULSE_SERVER");
    }
    static double Ms(Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    }
    // A half-second sample played three times at `rate` on the paced device:
    // the times its loops and its end were heard.
    void PlayHalfSecondLoops(int32_t rate, std::vector<PoppedEvent> *loops, Clock::time_point *end) {
        strcpy(gAudioDeviceName, "vlpulse");
        gOnSampleLoopHandler.store(1);
        gOnSampleEndHandler.store(1);
        vlSampleData *d = NewSample(std::vector<uint8_t>(4000, 0x80), PCM_MONO_U8, 8000);  // 500 ms
        ASSERT_EQ(StartAudioThread(), 0);
        vlObjectRef owner{1, nullptr};
        ASSERT_EQ(PlaySampleOnChannel(d, &owner, 0, 0, rate, 64, 0, -1, 3), 0);
        StartClaimedChannels();
        ASSERT_TRUE(WaitForEvents(MEDIA_SAMPLE_END, 1, 6000));
        for (const PoppedEvent &e : events_) {
            if (e.kind == MEDIA_SAMPLE_LOOP) loops->push_back(e);
            if (e.kind == MEDIA_SAMPLE_END) *end = e.when;
        }
        FreeSampleData(d);
    }
    PulseServer server_;
};

TEST_F(PacedSound, TheLoopsOfAHalfSecondSampleAreHalfASecondApart) {
    std::vector<PoppedEvent> loops;
    Clock::time_point end{};
    PlayHalfSecondLoops(8000, &loops, &end);
    ASSERT_EQ(loops.size(), 3u);
    // The server takes its time to start: the first interval is bounded
    // below only.
    EXPECT_GE(Ms(loops[0].when, loops[1].when), 440.0);
    // Within 120 ms: the events are stamped by threads that a loaded machine
    // can hold back (an unpaced device would bring them all at once).
    EXPECT_NEAR(Ms(loops[1].when, loops[2].when), 500.0, 120.0);
    EXPECT_NEAR(Ms(loops[2].when, end), 500.0, 120.0);
    EXPECT_EQ(events_.back().value1, 1500);
}

// Played at twice its rate, a half-second sample's loops are 250 ms apart.
TEST_F(PacedSound, LoopsFollowThePitchTheSampleIsPlayedAt) {
    std::vector<PoppedEvent> loops;
    Clock::time_point end{};
    PlayHalfSecondLoops(16000, &loops, &end);
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_NEAR(Ms(loops[1].when, loops[2].when), 250.0, 60.0);
    EXPECT_NEAR(Ms(loops[2].when, end), 250.0, 60.0);
    EXPECT_EQ(events_.back().value1, 750);
}

TEST_F(PacedSound, AStreamsPositionFollowsTheWallClockUntilItsEnd) {
    std::string path = WaveFile("p.wav", std::vector<uint8_t>(3 * 8000, 0x80), PCM_MONO_U8, 8000);  // 3 s
    vlAudioStream *s = nullptr;
    ASSERT_EQ(OpenAudioStream(path.c_str(), 0, 1, &s), 0);
    gOnMusicEndHandler.store(1);
    ASSERT_EQ(StartAudioThread(), 0);
    vlObjectRef owner{2, nullptr};
    ASSERT_EQ(StartMusicOnChannel(MUSIC_STREAM, s, &owner, 1, 1, 64), 0);
    ASSERT_TRUE(PumpUntil([&] { return StreamPositionMs(s) > 0; }, 3000));
    Clock::time_point first = Clock::now();
    int64_t p0 = StreamPositionMs(s);
    ASSERT_FALSE(PumpUntil([] { return false; }, 1000));
    int64_t p1 = StreamPositionMs(s);
    EXPECT_NEAR(static_cast<double>(p1 - p0), Ms(first, Clock::now()), 150.0);
    ASSERT_TRUE(WaitForEvents(MEDIA_MUSIC_END, 1, 6000));
    // The device played the three seconds in real time.
    EXPECT_GE(Ms(first, events_.back().when), 3000.0 - 150.0 - static_cast<double>(p0));
    ASSERT_TRUE(PumpUntil([&] { return FindMusicChannel(MUSIC_STREAM, s) < 0; }, 2000));
    CloseAudioStream(s);
}

// A module of four silent patterns at speed 1: a row every 960 frames
// (20 ms). The song position and row that GetSongPosition and
// GetPatternPosition read keep to the wall clock within two rows, from the
// start, while the device's buffer is still full of the first writes.
TEST_F(PacedSound, AModulesRowsFollowTheWallClock) {
    std::vector<uint8_t> image(1084 + 4 * 1024, 0);
    image[950] = 4;
    for (uint8_t i = 0; i < 4; i++) image[952 + i] = i;
    memcpy(image.data() + 1080, "M.K.", 4);
    image[1084 + 2] = 0x0F;  // row 0, voice 0: F01
    image[1084 + 3] = 0x01;
    const std::string path = Out("rows.mod");
    WriteFile(path, image);
    int32_t kind = 0, seekable = 0, subsongs = 0;
    void *music = nullptr;
    ASSERT_EQ(OpenMusicFile(path.c_str(), 0, &kind, &music, &seekable, &subsongs), 0);
    ASSERT_EQ(kind, MUSIC_MODULE);
    auto *player = static_cast<vlModulePlayer *>(music);
    auto rows = [&] {
        return ModulePosition(MUSIC_MODULE, player, 2, 0) * 64 + ModulePosition(MUSIC_MODULE, player, 1, 0);
    };
    ASSERT_EQ(StartAudioThread(), 0);
    vlObjectRef owner{3, nullptr};
    ASSERT_EQ(StartMusicOnChannel(MUSIC_MODULE, music, &owner, 0, 1, 64), 0);
    ASSERT_TRUE(PumpUntil([&] { return rows() >= 5; }, 3000));
    const int32_t r0 = rows();
    const Clock::time_point first = Clock::now();
    ASSERT_FALSE(PumpUntil([] { return false; }, 1500));
    const int32_t r1 = rows();
    EXPECT_NEAR(static_cast<double>(r1 - r0), Ms(first, Clock::now()) / 20.0, 2.0);
    int32_t pass = 0;
    int64_t frame = 0;
    StopMusicOnChannel(MUSIC_MODULE, music, 0, &pass, &frame);
    FreeMusic(kind, music);
}

}  // namespace
