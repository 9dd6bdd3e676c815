// Stand-ins for the sound library's module player and stream decoder:
// a ramp renderer (frame k is {k & 0xFFFF, k >> 16} as 16-bit words) and a
// decoder that fills the half of a double buffer that was just played with
// the next ramp values. Header-only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/linux/audio_hooks.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/mutex.h"

namespace audio_test {

// Frame k of the ramp.
inline void RampFrame(int64_t k, int16_t *out) {
    uint16_t lo = static_cast<uint16_t>(k & 0xFFFF), hi = static_cast<uint16_t>((k >> 16) & 0xFFFF);
    memcpy(out, &lo, 2);
    memcpy(out + 1, &hi, 2);
}

inline int64_t RampIndex(const uint8_t *frame) {
    uint16_t lo, hi;
    memcpy(&lo, frame, 2);
    memcpy(&hi, frame + 2, 2);
    return static_cast<int64_t>(hi) << 16 | lo;
}

// The module player state: the header the output copies, then the next
// frame to render.
struct RampPlayer {
    vlModulePlayer header;
    int64_t next;
};

// Counts the frames rendered into the ring (by the copy) and wakes waiters.
class RampModule {
public:
    static RampModule &Get() {
        static RampModule m;
        return m;
    }
    static int32_t Init(vlModulePlayer *state, const uint8_t *, int32_t, int32_t) {
        if (state) reinterpret_cast<RampPlayer *>(state)->next = 0;
        return static_cast<int32_t>(sizeof(RampPlayer));
    }
    static void Render(vlModulePlayer *state, int16_t *out, int32_t frames) {
        RampPlayer *p = reinterpret_cast<RampPlayer *>(state);
        if (out)
            for (int32_t i = 0; i < frames; i++) RampFrame(p->next + i, out + 2 * i);
        p->next += frames;
        if (!out) return;
        RampModule &m = Get();
        std::lock_guard<std::mutex> lock(m.mutex_);
        m.ringFrames_ += frames;
        m.changed_.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        ringFrames_ = 0;
    }
    bool WaitForRingFrames(int64_t frames, int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ringFrames_ >= frames; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t ringFrames_ = 0;
};

// A 16-bit stereo stream of `totalFrames` ramp frames through a double
// buffer of two `halfFrames` halves. The decoder refuses a request while
// `refuse` is set and the first time it is asked for each half when
// `refuseFirst` is set.
struct RampStream {
    vlMusicStream stream{};
    std::vector<uint8_t> buffer;
    int64_t totalFrames = 0;
    int64_t decoded = 0;  // frames put into the buffer so far
    std::atomic<int32_t> requests{0};
    std::atomic<int32_t> refuse{0};
    bool refuseFirst = false;
    bool refusedThisHalf = false;
    std::atomic<int32_t> stops{0};

    void Start(int32_t halfFrames, int64_t frames) {
        totalFrames = frames;
        buffer.assign(static_cast<size_t>(halfFrames) * 8, 0);
        stream.pcmCode = PCM_STEREO_S16;
        stream.flags = 0;
        stream.bytesPerFrame = 4;
        stream.buffer.start = buffer.data();
        stream.buffer.halfFrames = halfFrames;
        stream.buffer.endState.store(0);
        int32_t first = Fill(buffer.data());
        int32_t second = Fill(buffer.data() + static_cast<size_t>(halfFrames) * 4);
        stream.buffer.nextHalfFrames.store(second);
        firstHalfFrames = first;
    }
    // Fills one half; its frame count. The source running out marks the
    // last half queued.
    int32_t Fill(uint8_t *half) {
        int64_t n = totalFrames - decoded;
        if (n > stream.buffer.halfFrames) n = stream.buffer.halfFrames;
        for (int64_t i = 0; i < n; i++) RampFrame(decoded + i, reinterpret_cast<int16_t *>(half + 4 * i));
        decoded += n;
        if (decoded >= totalFrames && stream.buffer.endState.load() == 0) stream.buffer.endState.store(1);
        return static_cast<int32_t>(n);
    }
    int32_t firstHalfFrames = 0;
};

inline RampStream *gRampStream = nullptr;

inline int32_t RampDecode(vlSoundChannel *channel) {
    RampStream *s = gRampStream;
    s->requests++;
    if (s->refuse.load()) return 0;
    if (s->refuseFirst && !s->refusedThisHalf) {
        s->refusedThisHalf = true;
        return 0;
    }
    s->refusedThisHalf = false;
    // The half just played is the one not being played now.
    uint8_t *start = s->stream.buffer.start;
    uint8_t *second = start + static_cast<size_t>(s->stream.buffer.halfFrames) * 4;
    uint8_t *idle = channel->currentHalf == start ? second : start;
    s->stream.buffer.nextHalfFrames.store(s->Fill(idle));
    return 1;
}

inline void RampStopMusic(vlMusicStream *, int32_t channel, int32_t, int32_t, int32_t, int32_t) {
    gRampStream->stops++;
    StopChannel(channel);
    LockMutex(gChannelMutex);
    ClearSoundChannel(&gSoundChannels[channel]);
    UnlockMutex(gChannelMutex);
}

// Claims a channel for the stream (first half queued) and lets it play.
inline vlErrorCode PlayStream(int32_t index, RampStream *s, int32_t volume) {
    gRampStream = s;
    gAudioHooks.RequestStreamDecode = RampDecode;
    gAudioHooks.StopMusicChannel = RampStopMusic;
    vlSoundChannel &ch = gSoundChannels[index];
    LockMutex(gChannelMutex);
    ClearSoundChannel(&ch);
    ch.state = CHANNEL_CLAIMED;
    ch.stream = &s->stream;
    ch.owner = {7, nullptr};
    ch.currentHalf = s->stream.buffer.start;
    ch.halfFrames = s->firstHalfFrames;
    ch.volume.store(volume);
    UnlockMutex(gChannelMutex);
    const vlPcmFormat format = {16, 4, 2, PCM_FLAG_SIGNED};
    vlErrorCode e = OpenChannelOutput(&format, index, 48000);
    LockMutex(gChannelMutex);
    ch.state = e ? CHANNEL_FREE : CHANNEL_MUSIC;
    UnlockMutex(gChannelMutex);
    return e;
}

}  // namespace audio_test
