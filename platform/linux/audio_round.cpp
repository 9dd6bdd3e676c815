// The audio output thread: every round writes each playing channel's next
// frames into its PCM, without blocking, under gChannelMutex.
#include "platform/linux/audio_round.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "platform/linux/audio_hooks.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/audio_volume.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/optional_libs_alsa.h"
#include "platform/linux/trace.h"
#include "platform/linux/wakeup.h"

namespace {

int64_t MicrosecondsBetween(const timeval &from, const timeval &to) {
    return (static_cast<int64_t>(to.tv_sec) - from.tv_sec) * 1000000 + (to.tv_usec - from.tv_usec);
}

snd_pcm_t *PcmOf(const vlSoundChannel *ch) { return static_cast<snd_pcm_t *>(ch->pcm); }

void Post(int32_t kind, const vlSoundChannel *ch, int32_t a, int32_t b, int32_t c) {
    PostMediaEventHook(kind, &ch->owner, a, b, c);
    WakeMainThread();
}

int64_t MonotonicMicroseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Notes the start of playing at the channel's first write that was taken.
void NoteWritten(vlSoundChannel *ch, long frames) {
    if (frames > 0 && ch->playStartUs == 0) ch->playStartUs = MonotonicMicroseconds();
}

// Microseconds since the PCM started playing, from its trigger time stamp
// (and the status's own time stamp, on the same clock); devices that keep
// none are measured from the channel's first write. -1 before that.
int64_t PlayedMicroseconds(const vlSoundChannel *ch, snd_pcm_status_t *status) {
    if (gAlsa.snd_pcm_status(PcmOf(ch), status) >= 0) {
        snd_timestamp_t trigger{}, now{};
        gAlsa.snd_pcm_status_get_trigger_tstamp(status, &trigger);
        gAlsa.snd_pcm_status_get_tstamp(status, &now);
        bool haveTrigger = trigger.tv_sec != 0 || trigger.tv_usec != 0;
        bool haveNow = now.tv_sec != 0 || now.tv_usec != 0;
        if (haveTrigger && haveNow) {
            int64_t us = MicrosecondsBetween(trigger, now);
            return us < 0 ? 0 : us;
        }
    }
    if (ch->playStartUs == 0) return -1;
    return MonotonicMicroseconds() - ch->playStartUs;
}

// A finished channel is drained when its PCM has (nearly) nothing left to
// play; without snd_pcm_avail, one second after its last write.
bool IsDrained(const vlSoundChannel *ch) {
    if (gAlsa.snd_pcm_avail) {
        snd_pcm_sframes_t avail = gAlsa.snd_pcm_avail(PcmOf(ch));
        return avail < 0 || avail >= ch->hwBufferFrames - 25;
    }
    timeval now;
    gettimeofday(&now, nullptr);
    return MicrosecondsBetween(ch->doneTime, now) >= 1000000;
}

// Generations of loop timers, unique over the run: a channel that was
// cleared and claimed again never hands out a token it had before.
uint32_t gLastLoopTimerGeneration = 0;  // under gChannelMutex

uint32_t NextLoopTimerGeneration() {
    if (++gLastLoopTimerGeneration == 0) gLastLoopTimerGeneration = 1;
    return gLastLoopTimerGeneration;
}

void FinishChannel(vlSoundChannel *ch) {
    CloseChannelPcm(ch);
    ClearSoundChannel(ch);
}

void ArmLoopTimer(int32_t index, snd_pcm_status_t *status) {
    vlSoundChannel *ch = &gSoundChannels[index];
    // The loop before this one is not heard yet (a loop shorter than the
    // PCM's buffer): its event is posted now, so that every loop has its
    // event in order, and the timer announces the loop that starts next.
    if (ch->loopTimerArmed) {
        Post(MEDIA_SAMPLE_LOOP, ch, ch->loopMs, ch->loopTimerLoop, ch->lastLoopMs);
        DeleteLoopTimer(ch);
    }
    int64_t queued = -1;
    if (gAlsa.snd_pcm_avail) {
        snd_pcm_sframes_t avail = gAlsa.snd_pcm_avail(PcmOf(ch));
        if (avail >= 0) queued = ch->hwBufferFrames > avail ? ch->hwBufferFrames - avail : 0;
    }
    int64_t playedUs = queued < 0 ? PlayedMicroseconds(ch, status) : 0;
    int32_t rate = ch->playRate > 0 ? ch->playRate : ch->sample->rate;
    int64_t delay = LoopTimerDelayMs(queued, rate, ch->currentLoop, ch->loopMs,
                                     playedUs < 0 ? 0 : playedUs / 1000);
    uint32_t generation = NextLoopTimerGeneration();
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGRTMIN + 1;
    ev.sigev_value.sival_ptr = reinterpret_cast<void *>(static_cast<uintptr_t>(LoopTimerToken(index, generation)));
    timer_t timer;
    if (timer_create(CLOCK_REALTIME, &ev, &timer) != 0) {
        TracePrintf("audio", "loop timer of channel %d not created (errno %d)", index, errno);
        return;
    }
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(delay / 1000);
    spec.it_value.tv_nsec = static_cast<long>(delay % 1000) * 1000000L;
    if (timer_settime(timer, 0, &spec, nullptr) != 0) {
        timer_delete(timer);
        return;
    }
    TracePrintf("audio", "channel %d: loop %d timer in %lld ms (queued %lld of %lld frames)", index, ch->currentLoop,
                static_cast<long long>(delay), static_cast<long long>(queued),
                static_cast<long long>(ch->hwBufferFrames));
    ch->loopTimer = timer;
    ch->loopTimerGeneration = generation;
    ch->loopTimerLoop = ch->currentLoop + 1;  // the loop that starts next
    ch->loopTimerArmed = 1;
}

void ServeSample(int32_t index, uint8_t *scratch, snd_pcm_status_t *status) {
    vlSoundChannel *ch = &gSoundChannels[index];
    const vlSampleData *sample = ch->sample;
    if (!sample || !ch->pcm) return;
    if (ch->done) {
        if (!IsDrained(ch)) return;
        // A loop whose timer has not fired yet is announced before the end.
        if (ch->loopTimerArmed && gOnSampleLoopHandler.load())
            Post(MEDIA_SAMPLE_LOOP, ch, ch->loopMs, ch->loopTimerLoop, ch->lastLoopMs);
        if (gOnSampleEndHandler.load()) Post(MEDIA_SAMPLE_END, ch, ch->loopMs, ch->currentLoop, ch->lastLoopMs);
        FinishChannel(ch);
        return;
    }
    // A round writes at most about one device buffer of loops: a device
    // that takes every write at once must not keep a looping sample here.
    int64_t budget = ch->hwBufferFrames > 0 ? ch->hwBufferFrames : 4800;
    for (;;) {
        int64_t left = sample->frameCount - ch->framesWritten;
        if (left > budget) left = budget;
        if (left > 0) {
            long n = WriteChannelFrames(ch->pcm, sample->frames + ch->framesWritten * sample->bytesPerFrame, left,
                                        ch->volume.load(std::memory_order_relaxed), sample->pcmCode, sample->flags,
                                        scratch);
            NoteWritten(ch, n);
            if (n > 0) {
                ch->framesWritten += n;
                budget -= n;
            } else {
                RecoverPcm(ch->pcm, n);
            }
        }
        if (ch->loopStartPending) {
            gettimeofday(&ch->loopStart, nullptr);
            if (gOnSampleLoopHandler.load())
                Post(MEDIA_SAMPLE_LOOP, ch, ch->loopMs, ch->currentLoop, ch->lastLoopMs);
            ch->loopStartPending = 0;
        }
        if (ch->framesWritten < sample->frameCount) return;  // the PCM is full, or the budget spent
        if (ch->currentLoop != ch->loopCount && sample->frameCount > 0) {
            bool handled = gOnSampleLoopHandler.load() != 0;
            if (handled) ArmLoopTimer(index, status);
            ch->framesWritten = 0;
            ch->currentLoop++;
            if (handled || budget <= 0) return;
            continue;
        }
        gettimeofday(&ch->doneTime, nullptr);
        ch->done = 1;
        return;
    }
}

// Keeps the master module state where the listener is: as many frames
// rendered as the PCM has played since it started.
void FollowModule(vlSoundChannel *ch, snd_pcm_status_t *status) {
    int64_t playedUs = PlayedMicroseconds(ch, status);
    if (playedUs < 0 || !ch->module) return;
    int64_t due = playedUs * VL_MODULE_RATE / 1000000;
    int64_t behind = due - ch->moduleFramesRendered;
    if (behind <= 0) return;
    if (behind > VL_MODULE_RING_FRAMES) behind = VL_MODULE_RING_FRAMES;
    RenderModuleFramesHook(ch->module, nullptr, static_cast<int32_t>(behind));
    ch->moduleFramesRendered += behind;
}

bool ServeModule(vlSoundChannel *ch, uint8_t *scratch, snd_pcm_status_t *status) {
    if (!ch->pcm || !ch->moduleRing || !ch->moduleCopy) return false;
    bool wrote = false;
    // At most one ring's worth per round: an unpaced device takes every
    // write, and the other channels must get their turn.
    int64_t budget = VL_MODULE_RING_FRAMES;
    while (budget > 0) {
        int64_t position = ch->framesWritten;
        int64_t count = VL_MODULE_RING_FRAMES - position;
        if (count > budget) count = budget;
        uint8_t *at = ch->moduleRing + position * 4;
        long n = WriteChannelFrames(ch->pcm, at, count, ch->volume.load(std::memory_order_relaxed), PCM_STEREO_S16,
                                    0, scratch);
        if (n <= 0) {
            RecoverPcm(ch->pcm, n);
            break;
        }
        NoteWritten(ch, n);
        RenderModuleFramesHook(ch->moduleCopy, reinterpret_cast<int16_t *>(at), static_cast<int32_t>(n));
        position += n;
        ch->framesWritten = position >= VL_MODULE_RING_FRAMES ? 0 : position;
        budget -= n;
        wrote = true;
        FollowModule(ch, status);
        if (n < count) break;
    }
    // Also while the device is full and takes nothing: the listener goes on.
    if (!wrote) FollowModule(ch, status);
    return wrote;
}

void ServeMusic(int32_t index, uint8_t *scratch) {
    vlSoundChannel *ch = &gSoundChannels[index];
    vlMusicStream *stream = ch->stream;
    if (!stream || !ch->pcm) return;
    if (ch->done) {
        if (!IsDrained(ch)) return;
        if (gOnMusicEndHandler.load()) Post(MEDIA_MUSIC_END, ch, 0, 0, 0);
        // The sound library stops the stream and its decoder; it takes the
        // channel lock itself.
        UnlockMutex(gChannelMutex);
        StopMusicChannelHook(stream, index);
        LockMutex(gChannelMutex);
        return;
    }
    // A refill that the decoder refused is asked for again, once a round.
    if (ch->decodePending && RequestStreamDecodeHook(ch)) ch->decodePending = 0;
    int64_t left = ch->halfFrames - ch->framesWritten;
    if (left > 0 && ch->currentHalf) {
        long n = WriteChannelFrames(ch->pcm, ch->currentHalf + ch->framesWritten * stream->bytesPerFrame, left,
                                    ch->volume.load(std::memory_order_relaxed), stream->pcmCode, stream->flags,
                                    scratch);
        if (n > 0)
            ch->framesWritten += n;
        else
            RecoverPcm(ch->pcm, n);
    }
    if (ch->loopStartPending) {
        gettimeofday(&stream->timeStamp, nullptr);
        ch->loopStartPending = 0;
    }
    if (ch->framesWritten < ch->halfFrames) return;
    vlStreamBuffer &buffer = stream->buffer;
    // The next half is still being filled (or its refill not yet taken):
    // it is played once the decoder is done with it, never half-written.
    if (buffer.refillsPending.load() > 0 || ch->decodePending) return;
    uint8_t *second = buffer.start + static_cast<int64_t>(buffer.halfFrames) * stream->bytesPerFrame;
    ch->currentHalf = ch->currentHalf == buffer.start ? second : buffer.start;
    ch->halfFrames = buffer.nextHalfFrames.load();
    ch->framesWritten = 0;
    switch (buffer.endState.load()) {
    case 2:
        gettimeofday(&ch->doneTime, nullptr);
        stream->timeStamp = ch->doneTime;
        ch->done = 1;
        break;
    case 1:
        buffer.endState.store(2);
        break;
    default:
        if (!RequestStreamDecodeHook(ch)) ch->decodePending = 1;
        break;
    }
}

bool ServeVideo(vlSoundChannel *ch, uint8_t *scratch) {
    vlVideoSoundtrack *video = ch->video;
    if (!video || !video->mutex || !ch->pcm) return false;
    int32_t code = video->channels == 2 ? PCM_STEREO_S16 : PCM_MONO_S16;
    int32_t frameSize = GetPcmFrameSize(code);
    bool wrote = false;
    // Tried, never waited for: the video's thread holds the lock only to
    // append, and the other channels must not wait behind it.
    if (pthread_mutex_trylock(&video->mutex->mutex) != 0) return false;
    int32_t frames = video->bytesQueued / frameSize;
    if (frames > 0 && video->data) {
        long n = WriteChannelFrames(ch->pcm, video->data, frames, ch->volume.load(std::memory_order_relaxed), code, 0,
                                    scratch);
        if (n > 0) {
            int32_t bytes = static_cast<int32_t>(n) * frameSize;
            memmove(video->data, video->data + bytes, static_cast<size_t>(video->bytesQueued - bytes));
            video->bytesQueued -= bytes;
            wrote = true;
        } else {
            RecoverPcm(ch->pcm, n);
        }
    }
    UnlockMutex(video->mutex);
    return wrote;
}

}  // namespace

void RecoverPcm(void *pcmHandle, long error) {
    snd_pcm_t *pcm = static_cast<snd_pcm_t *>(pcmHandle);
    if (error == -EPIPE) {
        gAlsa.snd_pcm_prepare(pcm);
    } else if (error == -ESTRPIPE) {
        int rc = gAlsa.snd_pcm_resume(pcm);
        if (rc < 0 && rc != -EAGAIN) gAlsa.snd_pcm_prepare(pcm);
    }
}

int64_t LoopTimerDelayMs(int64_t queuedFrames, int32_t rate, int32_t currentLoop, int32_t loopMs,
                         int64_t elapsedMs) {
    int64_t delay;
    if (queuedFrames >= 0 && rate > 0)
        delay = (queuedFrames * 1000 + rate - 1) / rate;
    else
        delay = static_cast<int64_t>(currentLoop) * loopMs - elapsedMs;
    return delay < 1 ? 1 : delay;
}

bool ServeChannels(uint8_t *scratch, void *statusRecord) {
    snd_pcm_status_t *status = static_cast<snd_pcm_status_t *>(statusRecord);
    bool busy = false;
    for (int32_t i = 0; i < VL_SOUND_CHANNELS; i++) {
        vlSoundChannel *ch = &gSoundChannels[i];
        switch (ch->state) {
        case CHANNEL_SAMPLE: ServeSample(i, scratch, status); break;
        case CHANNEL_MODULE: busy |= ServeModule(ch, scratch, status); break;
        case CHANNEL_MUSIC: ServeMusic(i, scratch); break;
        case CHANNEL_VIDEO: busy |= ServeVideo(ch, scratch); break;
        default: break;
        }
    }
    return busy;
}

void *AudioOutputThread(void *arg) {
    std::atomic<int32_t> *stop = static_cast<std::atomic<int32_t> *>(arg);
    uint8_t *scratch = static_cast<uint8_t *>(AllocMemory(VL_VOLUME_SCRATCH_BYTES, 0));
    snd_pcm_status_t *status = nullptr;
    if (!scratch || gAlsa.snd_pcm_status_malloc(&status) < 0 || !status) {
        TracePrintf("audio", "output thread: out of memory");
        FreeMemory(scratch);
        return nullptr;
    }
    while (!stop->load()) {
        LockMutex(gChannelMutex);
        bool busy = ServeChannels(scratch, status);
        UnlockMutex(gChannelMutex);
        if (stop->load()) break;
        // After a busy round the thread still steps off the lock for a
        // moment: a device that takes every write at once (a file, "null")
        // would otherwise keep the main thread from the channels.
        timespec nap{0, busy ? 20 * 1000 : 500 * 1000};
        nanosleep(&nap, nullptr);
    }
    gAlsa.snd_pcm_status_free(status);
    FreeMemory(scratch);
    return nullptr;
}
