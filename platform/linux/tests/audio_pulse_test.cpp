// Loop timers on a device that plays in real time: a PulseAudio null sink
// of the test's own, reached through ALSA's pulse plugin ("vlpulse" in the
// test tree's asoundrc). Each loop event comes once its loop is heard.
#include "platform/linux/tests/support/audio_fixture.h"
#include "platform/linux/tests/support/pulse_server.h"

namespace {

using namespace audio_test;

using PacedAudio = AudioTest;

TEST_F(PacedAudio, EachLoopEventComesOnceItsLoopIsHeard) {
    if (RunProgram({"sh", "-c", "command -v pulseaudio >/dev/null"}) != 0) GTEST_SKIP() << "pulseaudio not installed";
    PulseServer server;
    ASSERT_TRUE(server.Start(dir_)) << "pulseaudio did not start; see " << dir_ << "/pulse.log";
    setenv("VL_PULSE_SERVER", server.Address().c_str(), 1);
    strcpy(gAudioDeviceName, "vlpulse");
    gOnSampleLoopHandler.store(1);
    gOnSampleEndHandler.store(1);
    std::vector<uint8_t> bytes(12000 * 4, 0);  // 250 ms of 48 kHz stereo silence
    vlSampleData sample = MakeSample(bytes, PCM_STEREO_S16, 0, 48000);
    ASSERT_EQ(PlaySample(0, &sample, 3, 64), 0);
    ASSERT_EQ(StartAudioThread(), 0);
    ASSERT_TRUE(PumpUntil([] { return EventRecorder::Get().Count(MEDIA_SAMPLE_END) == 1; }, 5000));
    std::vector<RecordedEvent> loops;
    Clock::time_point end{};
    for (const RecordedEvent &e : EventRecorder::Get().Events()) {
        if (e.kind == MEDIA_SAMPLE_LOOP) loops.push_back(e);
        if (e.kind == MEDIA_SAMPLE_END) end = e.when;
    }
    // The first loop's event comes as its first frames are written, the
    // next two from the loop timer as each loop begins to be heard, and the
    // end once the last loop was heard. The server takes its time to start
    // playing, so the first interval is only bounded below; the others
    // follow the loop length.
    ASSERT_EQ(loops.size(), 3u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(loops[i].b, i + 1);
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    EXPECT_GE(ms(loops[0].when, loops[1].when), 245.0);
    EXPECT_GE(ms(loops[1].when, loops[2].when), 245.0);
    EXPECT_LE(ms(loops[1].when, loops[2].when), 350.0);
    // The end comes two loops after the second loop was heard; measured
    // from there, a third loop event that reached the main thread late
    // (a loaded machine) does not shorten the interval.
    EXPECT_GE(ms(loops[1].when, end), 490.0);
    EXPECT_LE(ms(loops[2].when, end), 350.0);
    ShutdownAudio();
    unsetenv("VL_PULSE_SERVER");
}

}  // namespace
