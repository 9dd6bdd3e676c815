#include "media/sound/stream_decoder.h"

#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cstring>

#include "media/sound/sample_data.h"
#include "platform/linux/audio_hooks.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/audio_round.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/thread.h"

namespace {

// The decoder's state. `request`, `quit` and `fillFirstHalf` are guarded by
// gDecoderMutex; `stream` and `thread` belong to the main thread (and to
// the output thread's stop at the end of a stream, under the channel lock).
pthread_mutex_t gDecoderMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gDecoderCond = PTHREAD_COND_INITIALIZER;
vlSoundChannel *gDecodeRequest = nullptr;
int32_t gDecoderQuit = 0;
int32_t gFillFirstHalf = 0;
pthread_t gDecoderThread{};
std::atomic<vlAudioStream *> gDecoderStream{nullptr};  // while a decoder thread runs
// Held for the whole of a stop, so that a second stopper (the main thread
// against the output thread's stop at the end) waits until the first has
// released everything, and then finds nothing to stop.
pthread_mutex_t gStreamStopMutex = PTHREAD_MUTEX_INITIALIZER;

uint8_t SilenceOf(const vlAudioStream *s) {
    return s->format.bits == 8 && !(s->format.flags & PCM_FLAG_SIGNED) ? 0x80 : 0;
}

uint8_t *HalfAt(vlAudioStream *s, bool first) {
    return s->buffer.start + (first ? 0 : static_cast<int64_t>(s->buffer.halfFrames) * s->decodeFrameBytes);
}

// Fills one half: `n` frames from the stream; a loop rewinds and completes
// the half from the top; without one the rest is silence and the stream's
// end is marked. Returns the frames that the half holds.
int64_t FillHalf(vlAudioStream *s, uint8_t *half, int64_t n, bool loop) {
    const int64_t halfFrames = s->buffer.halfFrames;
    const int32_t bpf = s->decodeFrameBytes;
    int32_t ended = 0;
    int64_t got = ReadStream(s, half, n, &ended);
    // A user-fed stream's end marker ends the music.
    bool endMarker = s->readerType == STREAM_USERFED && ended;
    int64_t frames = endMarker ? got : n;
    if (got < n && !endMarker) memset(half + got * bpf, SilenceOf(s), static_cast<size_t>((n - got) * bpf));
    if (frames < halfFrames) {
        if (loop && !endMarker) {
            LockMutex(gStreamLoopMutex);
            RewindStream(s);
            UnlockMutex(gStreamLoopMutex);
            int64_t more = halfFrames - frames;
            int64_t read = ReadStream(s, half + frames * bpf, more, nullptr);
            if (read < more) memset(half + (frames + read) * bpf, SilenceOf(s), static_cast<size_t>((more - read) * bpf));
            frames = halfFrames;
        } else {
            memset(half + frames * bpf, SilenceOf(s), static_cast<size_t>((halfFrames - frames) * bpf));
            s->buffer.endState.store(1);
        }
    }
    return frames;
}

// The frames a refill takes, and whether it loops into the next pass.
int64_t FramesForRefill(vlAudioStream *s, bool *loop) {
    *loop = false;
    const int64_t half = s->buffer.halfFrames;
    if (s->frames < 0) return half;  // user-fed: never ends by its length
    int64_t left = s->endFrame - s->framesRead / s->frameDivisor;
    if (left < 0) left = 0;
    if (left >= half) return half;
    int32_t pass = s->pass.load();
    if (pass != s->passes) {
        s->pass.store(pass + 1);
        *loop = true;
    }
    return left;
}

void *DecoderThread(void *arg) {
    vlAudioStream *s = static_cast<vlAudioStream *>(arg);
    for (;;) {
        pthread_mutex_lock(&gDecoderMutex);
        while (!gDecoderQuit && !gDecodeRequest) pthread_cond_wait(&gDecoderCond, &gDecoderMutex);
        if (gDecoderQuit) {
            pthread_mutex_unlock(&gDecoderMutex);
            break;
        }
        gDecodeRequest = nullptr;
        bool first = gFillFirstHalf != 0;
        pthread_mutex_unlock(&gDecoderMutex);

        bool loop = false;
        int64_t n = FramesForRefill(s, &loop);
        int64_t frames = FillHalf(s, HalfAt(s, first), n, loop);
        s->buffer.nextHalfFrames.store(static_cast<int32_t>(frames));

        pthread_mutex_lock(&gDecoderMutex);
        gFillFirstHalf = !gFillFirstHalf;
        pthread_mutex_unlock(&gDecoderMutex);
        s->buffer.refillsPending.fetch_sub(1);
    }
    return nullptr;
}

void PostRequest(vlSoundChannel *channel) {
    pthread_mutex_lock(&gDecoderMutex);
    gDecodeRequest = channel;
    pthread_cond_signal(&gDecoderCond);
    pthread_mutex_unlock(&gDecoderMutex);
}

void EndDecoder() {
    pthread_mutex_lock(&gDecoderMutex);
    gDecoderQuit = 1;
    pthread_cond_signal(&gDecoderCond);
    pthread_mutex_unlock(&gDecoderMutex);
    pthread_join(gDecoderThread, nullptr);
    gDecoderStream = nullptr;
    gDecodeRequest = nullptr;
}

void FreeBuffer(vlAudioStream *s) {
    FreeMemory(s->buffer.start);
    s->buffer.start = nullptr;
}

int64_t NowMinus(const timeval &since) {
    timeval now;
    gettimeofday(&now, nullptr);
    return MillisecondsBetween(since, now);
}

}  // namespace

vlErrorCode InitStreamDecoder() { return 0; }
void FreeStreamDecoder() {}
bool IsStreamDecoderRunning() { return gDecoderStream != nullptr; }

namespace {

vlErrorCode StartStreamChannelLocked(vlAudioStream *s, int32_t channel) {
    if (channel < 0 || channel >= VL_SOUND_CHANNELS || s->rate <= 0 || s->decodeFrameBytes <= 0) return ERR_OPENAUDIO;
    if (gDecoderStream) return ERR_THREAD;
    vlSoundChannel *ch = &gSoundChannels[channel];
    // 1. The device: streams always play on "default".
    vlErrorCode e = OpenChannelOutputOn("default", &s->format, channel, s->rate);
    if (e) return e;
    // 2.-4.
    s->playedMs = s->framesRead * 1000 / s->rate;
    int64_t half = s->rate / s->frameDivisor;
    s->buffer.halfFrames = static_cast<int32_t>(half);
    s->wholeStreamBuffered = s->frames >= 0 && s->endFrame - s->framesRead <= half && s->pass.load() == s->passes;
    int64_t bytes = SampleBytes(2 * half, s->decodeFrameBytes);
    s->buffer.start = bytes > 0 ? static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes), 0)) : nullptr;
    if (!s->buffer.start) {
        StopChannel(channel);
        return ERR_MEM;
    }
    // 5. The first half, from the read position.
    timeval position = s->positionTime, start = s->timeStamp;
    SeekAudioStream(s, s->framesRead);
    s->positionTime = position;
    s->timeStamp = start;
    s->buffer.endState.store(0);
    s->buffer.refillsPending.store(0);
    bool loop = false;
    int64_t n = FramesForRefill(s, &loop);
    int64_t frames = FillHalf(s, s->buffer.start, n, loop);
    s->buffer.nextHalfFrames.store(static_cast<int32_t>(frames));
    gFillFirstHalf = 0;
    // 6. The output ends after the first half when it holds everything.
    if (s->wholeStreamBuffered || s->buffer.endState.load() == 1) {
        s->wholeStreamBuffered = 1;
        s->buffer.endState.store(2);
    } else {
        gDecoderQuit = 0;
        gDecodeRequest = nullptr;
        pthread_t thread = StartThread(DecoderThread, s, 100);
        if (thread == 0) {
            FreeBuffer(s);
            StopChannel(channel);
            return ERR_THREAD;
        }
        gDecoderThread = thread;
        gDecoderStream = s;
    }
    // 7. The channel plays; the decoder fills the second half at once.
    LockMutex(gChannelMutex);
    ch->stream = s;
    ch->currentHalf = s->buffer.start;
    ch->halfFrames = static_cast<int32_t>(frames);
    ch->framesWritten = 0;
    ch->loopStartPending = 1;
    if (gDecoderStream == s) {
        s->buffer.refillsPending.fetch_add(1);
        PostRequest(ch);
    }
    ch->state = CHANNEL_MUSIC;
    UnlockMutex(gChannelMutex);
    return 0;
}

}  // namespace

vlErrorCode StartStreamChannel(vlAudioStream *s, int32_t channel) {
    // Never beside a stop that is still releasing a stream.
    pthread_mutex_lock(&gStreamStopMutex);
    vlErrorCode e = StartStreamChannelLocked(s, channel);
    pthread_mutex_unlock(&gStreamStopMutex);
    return e;
}

int32_t RequestStreamDecode(vlSoundChannel *channel) {
    if (pthread_mutex_trylock(&gDecoderMutex) != 0) return 0;
    vlAudioStream *s = static_cast<vlAudioStream *>(channel->stream);
    if (s) s->buffer.refillsPending.fetch_add(1);
    gDecodeRequest = channel;
    pthread_cond_signal(&gDecoderCond);
    pthread_mutex_unlock(&gDecoderMutex);
    return 1;
}

void StopMusicChannel(vlAudioStream *s, int32_t channel, int32_t keepPosition, int32_t *passOut,
                      int64_t *positionOut) {
    // 1.-2. Whoever finds the stream on its channel takes it and stops it.
    pthread_mutex_lock(&gStreamStopMutex);
    LockMutex(gChannelMutex);
    if (channel < 0 || channel >= VL_SOUND_CHANNELS || gSoundChannels[channel].stream != s) {
        channel = -1;
        for (int32_t i = 0; i < VL_SOUND_CHANNELS && channel < 0; i++)
            if (gSoundChannels[i].stream == s) channel = i;
    }
    if (channel < 0 || gSoundChannels[channel].state != CHANNEL_MUSIC) {
        UnlockMutex(gChannelMutex);
        pthread_mutex_unlock(&gStreamStopMutex);
        return;
    }
    vlSoundChannel *ch = &gSoundChannels[channel];
    timeval started = s->timeStamp;
    if (passOut) *passOut = s->pass.load();
    CloseChannelPcm(ch);
    ClearSoundChannel(ch);
    UnlockMutex(gChannelMutex);
    // 3. The position reached, as a time within the pass.
    bool playing = started.tv_sec != 0 || started.tv_usec != 0;
    if (keepPosition && playing) {
        int64_t passMs = StreamDurationMs(s);
        int64_t sinceStart = NowMinus(started);
        s->playedMs += sinceStart;
        int64_t at = sinceStart + s->positionTime.tv_sec * 1000LL + s->positionTime.tv_usec / 1000;
        if (passMs > 0) {
            if (passOut) *passOut = static_cast<int32_t>(s->playedMs / passMs + 1);
            at %= passMs;
        }
        s->positionTime.tv_sec = static_cast<time_t>(at / 1000);
        s->positionTime.tv_usec = static_cast<suseconds_t>(at % 1000 * 1000);
    }
    // 4.-5.
    if (gDecoderStream == s) EndDecoder();
    FreeBuffer(s);
    // 6.-7.
    if (keepPosition) {
        int64_t frame = (s->positionTime.tv_sec * 1000000LL + s->positionTime.tv_usec) * s->rate / 1000000;
        s->framesRead = frame;
        if (positionOut) *positionOut = frame;
    } else {
        s->framesRead = 0;
        s->positionTime = timeval{0, 0};
    }
    LockMutex(gChannelMutex);
    s->timeStamp = timeval{0, 0};
    UnlockMutex(gChannelMutex);
    pthread_mutex_unlock(&gStreamStopMutex);
}

void StopMusicChannelFromOutput(vlMusicStream *stream, int32_t channel, int32_t, int32_t, int32_t, int32_t) {
    StopMusicChannel(static_cast<vlAudioStream *>(stream), channel, 0, nullptr, nullptr);
}

int64_t StreamPositionMs(vlAudioStream *s) {
    // The output thread stamps the start under the channel lock (there is
    // none before the audio starts, and then no output thread either).
    if (gChannelMutex) LockMutex(gChannelMutex);
    timeval started = s->timeStamp;
    if (gChannelMutex) UnlockMutex(gChannelMutex);
    int64_t at = s->positionTime.tv_sec * 1000LL + s->positionTime.tv_usec / 1000;
    if (started.tv_sec == 0 && started.tv_usec == 0) return at;
    at += NowMinus(started);
    int64_t duration = StreamDurationMs(s);
    return duration > 0 ? at % duration : at;
}
