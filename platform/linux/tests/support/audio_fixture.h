// The audio tests' environment: ALSA bound alone, HOME at the test tree's
// asoundrc (tests/data/alsa), whose devices write raw files into a fresh
// directory ($VL_AUDIO_DIR); a recorder of media events in place of the
// sound library's queue; and helpers that claim a channel the way the sound
// library does. Header-only.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/audio_hooks.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/mutex.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/optional_libs_alsa.h"
#include "platform/linux/wakeup.h"

namespace audio_test {

using Clock = std::chrono::steady_clock;

struct RecordedEvent {
    int32_t kind;
    int32_t id;
    int32_t a, b, c;
    Clock::time_point when;
};

// Media events as the output thread and the loop timers post them.
class EventRecorder {
public:
    static EventRecorder &Get() {
        static EventRecorder recorder;
        return recorder;
    }
    static void Post(int32_t kind, const vlSoundOwner *owner, int32_t a, int32_t b, int32_t c) {
        EventRecorder &r = Get();
        std::lock_guard<std::mutex> lock(r.mutex_);
        r.events_.push_back({kind, owner ? owner->id : -1, a, b, c, Clock::now()});
        r.changed_.notify_all();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    std::vector<RecordedEvent> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    int Count(int32_t kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const RecordedEvent &e : events_) n += e.kind == kind;
        return n;
    }
    // Waits until `count` events of `kind` were posted; false after `ms`.
    bool WaitFor(int32_t kind, int count, int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            int n = 0;
            for (const RecordedEvent &e : events_) n += e.kind == kind;
            return n >= count;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

inline const char *const kAlsaOnly[VL_LIB_COUNT] = {"libasound.so.2", nullptr, nullptr, nullptr,
                                                    nullptr,          nullptr, nullptr, nullptr};

// Points ALSA at an asoundrc of the test tree (tests/data/<folder>). Any
// PulseAudio server of the session would take over "default" (Debian's
// 99-pulse.conf), so the session's is hidden.
inline void UseTestAsoundrc(const char *folder) {
    const char *source = std::getenv("VL_SOURCE_DIR");
    std::string home = std::string(source ? source : ".") + "/platform/linux/tests/data/" + folder;
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("PULSE_SERVER");
}

inline std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a program (no shell); its exit status, -1 when it did not exit.
inline int RunProgram(const std::vector<std::string> &args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A sample's record with its format description filled from the code.
inline vlSampleData MakeSample(std::vector<uint8_t> &bytes, int32_t pcmCode, int32_t flags, int32_t rate) {
    vlSampleData s{};
    s.frames = bytes.data();
    s.bytesPerFrame = GetPcmFrameSize(pcmCode);
    s.flags = flags;
    s.frameCount = static_cast<int64_t>(bytes.size()) / s.bytesPerFrame;
    s.pcmCode = pcmCode;
    bool wide = pcmCode >= PCM_MONO_S16;
    bool stereo = pcmCode % 2 == 1;
    // Codes 2-5 are signed; 0 and 1 unsigned bytes.
    s.format = {wide ? 16 : 8, s.bytesPerFrame, stereo ? 2 : 1,
                (pcmCode >= PCM_MONO_S8 ? PCM_FLAG_SIGNED : 0) | (flags & PCM_FLAG_BIGENDIAN)};
    s.rate = rate;
    return s;
}

// The fixture: a fresh output directory, the recorder as the event queue,
// the audio output initialised (the thread is started by the test, after
// it changed the bindings it wants changed).
class AudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpSuite("alsa"); }
    static void SetUpSuite(const char *asoundrcFolder) {
        UseTestAsoundrc(asoundrcFolder);
        BindOptionalLibrariesFrom(kAlsaOnly, nullptr);
        ASSERT_EQ(gAlsa.complete, 1);
        ASSERT_EQ(CreateWakePipe(), 0);
        ASSERT_EQ(InstallTimerSignalHandlers(), 0);
    }
    static void TearDownTestSuite() { UnloadOptionalLibraries(); }

    void SetUp() override {
        char dir[] = "/tmp/vl-audio-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        setenv("VL_AUDIO_DIR", dir_.c_str(), 1);
        savedAlsa_ = gAlsa;
        EventRecorder::Get().Clear();
        gAudioHooks = {};
        gAudioHooks.PostMediaEvent = EventRecorder::Post;
        ASSERT_EQ(InitAudio(), 0);
    }
    void TearDown() override {
        ShutdownAudio();
        gAlsa = savedAlsa_;
        gAudioHooks = {};
        gOnSampleLoopHandler.store(0);
        gOnSampleEndHandler.store(0);
        gOnMusicEndHandler.store(0);
        strcpy(gAudioDeviceName, "default");
        DrainWakePipe();
        RunProgram({"rm", "-rf", dir_});
    }

    std::string Out(const std::string &name) const { return dir_ + "/" + name; }

    // Claims channel `index` for the sample as the sound library does and
    // lets it play; a loopMs of 0 or more replaces the loop length the
    // sample gives before the output thread can see the channel.
    vlErrorCode PlaySample(int32_t index, vlSampleData *sample, int32_t loops, int32_t volume, int32_t id = 1,
                           int32_t loopMs = -1) {
        vlSoundChannel &ch = gSoundChannels[index];
        LockMutex(gChannelMutex);
        ClearSoundChannel(&ch);
        ch.state = CHANNEL_CLAIMED;
        ch.sample = sample;
        ch.owner = {id, nullptr};
        ch.loopCount = loops;
        ch.currentLoop = 1;
        ch.loopMs = sample->rate > 0 ? static_cast<int32_t>(sample->frameCount * 1000 / sample->rate) : 0;
        ch.lastLoopMs = ch.loopMs;
        if (loopMs >= 0) ch.loopMs = loopMs;
        ch.lastLoopFrames = sample->frameCount;
        ch.loopStartPending = 1;
        ch.volume.store(volume);
        UnlockMutex(gChannelMutex);
        vlErrorCode e = OpenChannelOutput(&sample->format, index, sample->rate);
        LockMutex(gChannelMutex);
        ch.state = e ? CHANNEL_FREE : CHANNEL_SAMPLE;
        UnlockMutex(gChannelMutex);
        return e;
    }

    int32_t StateOf(int32_t index) {
        LockMutex(gChannelMutex);
        int32_t s = gSoundChannels[index].state;
        UnlockMutex(gChannelMutex);
        return s;
    }

    // Applies wake-up messages (loop timers) on this thread until `done`
    // holds or `ms` passed.
    template <typename Done>
    bool PumpUntil(Done done, int ms) {
        Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0) return false;
            pollfd p{gWakePipeRead.load(), POLLIN, 0};
            poll(&p, 1, left < 5 ? left : 5);
            DrainWakePipe();
        }
        return true;
    }

    std::string dir_;
    vlAlsaBindings savedAlsa_{};
};

}  // namespace audio_test
