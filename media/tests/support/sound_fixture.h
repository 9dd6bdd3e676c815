// The sound core's test environment: the audio tests' ALSA file devices
// (platform/linux/tests/support/audio_fixture.h) with the sound core's own
// hooks and media event queue in place of the recorder, helpers that make
// samples and WAVE files, and a sound-stream plug-in of the test's own
// (a ramp) in the plug-in list. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/sound/audio_stream.h"
#include "media/sound/media_events.h"
#include "media/sound/sample_data.h"
#include "media/sound/sound_channels.h"
#include "media/sound/sound_hooks.h"
#include "media/sound/stream_decoder.h"
#include "media/sound/wave_writer.h"
#include "platform/linux/memory.h"
#include "platform/linux/tests/support/audio_doubles.h"
#include "platform/linux/tests/support/audio_fixture.h"
#include "runtime/plugins/plugin_manager.h"

namespace sound_test {

using namespace audio_test;

struct PoppedEvent {
    int32_t kind, id, value1, value2;
    Clock::time_point when;  // when it was popped
};

inline vlSampleData *NewSample(const std::vector<uint8_t> &bytes, int32_t code, int32_t rate) {
    uint8_t *block = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes.size()), 0));
    memcpy(block, bytes.data(), bytes.size());
    vlPcmFormat format;
    PcmFormatOfCode(code, false, &format);
    vlSampleData *d = nullptr;
    NewSampleData(block, static_cast<int64_t>(bytes.size()) / format.bytesPerFrame, rate, &format, &d);
    return d;
}

// Bytes k * 7 + seed (as unsigned 8-bit frames they are a saw).
inline std::vector<uint8_t> Saw(size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> v(n);
    for (size_t k = 0; k < n; k++) v[k] = static_cast<uint8_t>(k * 7 + seed + (k >> 8));
    return v;
}

// The ramp plug-in: frame k of a 16-bit stereo stream is RampFrame(k).
struct RampPlugin {
    static int64_t &Frames() {
        static int64_t frames = 0;
        return frames;
    }
    static int64_t &Position() {
        static int64_t position = 0;
        return position;
    }
    static void *Open(const char *name, vlPluginStreamInfo *info) {
        if (!strstr(name, ".ramp")) return nullptr;
        info->frames = static_cast<int32_t>(Frames());
        info->channels = 2;
        info->bits = 16;
        info->rate = 8000;
        info->flags = 2 | 4;
        info->subsongs = 1;
        Position() = 0;
        return &Position();
    }
    static void Close(void *) {}
    static void Seek(void *, int32_t frame) { Position() = frame; }
    static int32_t Read(void *, vlPluginStreamRead *r) {
        int64_t left = Frames() - Position();
        int32_t n = r->frames < left ? r->frames : static_cast<int32_t>(left);
        for (int32_t i = 0; i < n; i++) RampFrame(Position() + i, static_cast<int16_t *>(r->buffer) + 2 * i);
        Position() += n;
        r->ended = n < r->frames;
        return n;
    }
    static const char *Name(void *) { return "Ramp"; }
};

class SoundTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        InstallSoundCoreHooks();
        ASSERT_EQ(InitMediaEventQueue(), 0);
    }
    void TearDown() override {
        gPluginList = nullptr;
        gOnVideoEndHandler.store(0);
        AudioTest::TearDown();
    }

    // Pops media events (applying loop timers) until `count` of `kind`
    // arrived or `ms` passed; all popped events are kept in events_.
    bool WaitForEvents(int32_t kind, int count, int ms) {
        return PumpUntil([&] {
            PopAll();
            int n = 0;
            for (const PoppedEvent &e : events_) n += e.kind == kind;
            return n >= count;
        }, ms);
    }
    void PopAll() {
        int32_t kind, v1, v2;
        vlObjectRef owner;
        while (PopMediaEvent(&kind, &owner, &v1, &v2)) events_.push_back({kind, owner.id, v1, v2, Clock::now()});
    }

    std::string WaveFile(const std::string &name, const std::vector<uint8_t> &bytes, int32_t code, int32_t rate) {
        vlSampleData *d = NewSample(bytes, code, rate);
        std::string path = Out(name);
        EXPECT_EQ(WriteWaveFile(path.c_str(), d), 0);
        FreeSampleData(d);
        return path;
    }

    void InstallRampPlugin(int64_t frames) {
        RampPlugin::Frames() = frames;
        pluginInfo_ = vlPluginInfo{};
        pluginInfo_.OpenStream = reinterpret_cast<vlPluginFunction>(RampPlugin::Open);
        pluginInfo_.CloseStream = reinterpret_cast<vlPluginFunction>(RampPlugin::Close);
        pluginInfo_.SeekStream = reinterpret_cast<vlPluginFunction>(RampPlugin::Seek);
        pluginInfo_.StreamSamples = reinterpret_cast<vlPluginFunction>(RampPlugin::Read);
        pluginInfo_.GetFormatName = reinterpret_cast<vlPluginFunction>(RampPlugin::Name);
        pluginHandle_ = vlPluginHandle{PLUGINCAPS_SOUND, &pluginInfo_, nullptr};
        pluginNode_ = vlPluginNode{};
        pluginNode_.capabilities = PLUGINCAPS_SOUND;
        pluginNode_.handle = &pluginHandle_;
        gPluginList = &pluginNode_;
    }

    std::vector<PoppedEvent> events_;
    vlPluginInfo pluginInfo_{};
    vlPluginHandle pluginHandle_{};
    vlPluginNode pluginNode_{};
};

}  // namespace sound_test
