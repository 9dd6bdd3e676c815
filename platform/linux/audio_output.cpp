// Opening, configuring and closing the channels' PCMs, the output thread's
// start and stop, volumes, and the loop timers' main-thread side.
#include "platform/linux/audio_output.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>

#include "base/run_globals.h"
#include "platform/linux/audio_hooks.h"
#include "platform/linux/audio_round.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/optional_libs_alsa.h"
#include "platform/linux/thread.h"
#include "platform/linux/trace.h"
#include "platform/linux/wakeup.h"

char gAudioDeviceName[256] = "default";
// Guards the channels' PCM handles, states, buffers and loop timers. A channel's volume is atomic
// and is set without it.
vlMutex *gChannelMutex = nullptr;
vlMutex *gStreamLoopMutex = nullptr;
// Set while there is an output thread to join.
std::atomic<int32_t> gAudioStarted{0};

namespace {

pthread_t gAudioThread{};
std::atomic<int32_t> gAudioStop{0};

// A frame is two 16-bit samples, hence 4 bytes.
constexpr int32_t kModuleRingBytes = VL_MODULE_RING_FRAMES * 4;

// Byte order has no meaning for 8-bit samples, so it is ignored there. Any other width is treated
// as 16 bits.
snd_pcm_format_t AlsaFormat(const vlPcmFormat *format) {
    bool isSigned = (format->flags & PCM_FLAG_SIGNED) != 0;
    bool bigEndian = (format->flags & PCM_FLAG_BIGENDIAN) != 0;
    if (format->bits == 8) return isSigned ? SND_PCM_FORMAT_S8 : SND_PCM_FORMAT_U8;
    if (isSigned) return bigEndian ? SND_PCM_FORMAT_S16_BE : SND_PCM_FORMAT_S16_LE;
    return bigEndian ? SND_PCM_FORMAT_U16_BE : SND_PCM_FORMAT_U16_LE;
}

bool ValidChannel(int32_t channel) { return channel >= 0 && channel < VL_SOUND_CHANNELS; }

// Opens `name` for non-blocking playback and configures it; the handle or
// NULL with the error in *error.
snd_pcm_t *OpenConfiguredPcm(const char *name, const vlPcmFormat *format, int32_t rate, int64_t *bufferFrames,
                             vlErrorCode *error) {
    *error = 0;
    if (!gAlsa.complete) {
        *error = ERR_OPENAUDIO;
        return nullptr;
    }
    snd_pcm_t *pcm = nullptr;
    // With SND_PCM_NONBLOCK a device in use makes the open fail instead of holding up the caller
    // until it is free.
    int rc = gAlsa.snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0 || !pcm) {
        TracePrintf("audio", "snd_pcm_open(%s): %d", name, rc);
        *error = ERR_OPENAUDIO;
        return nullptr;
    }
    *error = SetupPcmHardware(pcm, format, rate, bufferFrames);
    if (*error) {
        // The handle is closed here, so the caller gets either a configured PCM or nothing to
        // clean up.
        gAlsa.snd_pcm_close(pcm);
        return nullptr;
    }
    gAlsa.snd_pcm_prepare(pcm);
    return pcm;
}

}  // namespace

vlErrorCode InitAudio() {
    vlErrorCode e = InitMediaEventQueueHook();
    if (e) return e;
    for (vlSoundChannel &channel : gSoundChannels) ClearSoundChannel(&channel);
    // Existing mutexes are kept, so a repeated call does not replace one that is in use.
    if (!gStreamLoopMutex) gStreamLoopMutex = NewMutex();
    if (!gChannelMutex) gChannelMutex = NewMutex();
    if (!gStreamLoopMutex || !gChannelMutex) return ERR_SEMAPHORE;
    // Installed last, because the handler locks gChannelMutex.
    SetSampleTimerHandler(OnSampleLoopTimer);
    return 0;
}

void ShutdownAudio() {
    // The output thread is joined before anything else, as the PCMs and mutexes it works with are
    // taken apart below.
    if (gAudioStarted.load()) {
        gAudioStop.store(1);
        pthread_join(gAudioThread, nullptr);
        gAudioStarted.store(0);
    }
    // Loop timers lose their handler before the mutex that handler locks is freed.
    SetSampleTimerHandler(nullptr);
    if (gChannelMutex) {
        LockMutex(gChannelMutex);
        for (vlSoundChannel &channel : gSoundChannels) CloseChannelPcm(&channel);
        UnlockMutex(gChannelMutex);
    }
    FreeMutex(gChannelMutex);
    FreeMutex(gStreamLoopMutex);
    gChannelMutex = gStreamLoopMutex = nullptr;
    FreeMediaEventQueueHook();
    // Every device is closed: the configuration ALSA read for them goes too
    // (read again by the next open).
    if (gAlsa.complete && gAlsa.snd_config_update_free_global) gAlsa.snd_config_update_free_global();
}

vlErrorCode StartAudioThread() {
    if (gAudioStarted.load()) return 0;
    if (!gAlsa.complete) return ERR_OPENAUDIO;
    // The thread gets the address of this flag, so a stop left from an earlier run has to be
    // cleared before it starts.
    gAudioStop.store(0);
    gAudioThread = StartThread(AudioOutputThread, &gAudioStop, 25);
    if (gAudioThread == 0) return ERR_THREAD;
    gAudioStarted.store(1);
    return 0;
}

vlErrorCode SetupPcmHardware(void *pcmHandle, const vlPcmFormat *format, int32_t rate, int64_t *bufferFrames) {
    snd_pcm_t *pcm = static_cast<snd_pcm_t *>(pcmHandle);
    snd_pcm_hw_params_t *params = nullptr;
    if (gAlsa.snd_pcm_hw_params_malloc(&params) < 0 || !params) return ERR_MEM;
    unsigned int rateNear = rate > 0 ? static_cast<unsigned int>(rate) : 0;
    // In microseconds: 100 ms, which is 4800 frames at 48000 Hz. ALSA may choose a nearby value,
    // so step 7 asks for the size actually chosen.
    unsigned int bufferTime = 100000;
    snd_pcm_uframes_t size = 0;
    int32_t step = 0;
    int rc = 0;
    // The steps in order; the first that fails is reported.
    for (step = 1; step <= 8 && rc >= 0; step++) {
        switch (step) {
        case 1: rc = gAlsa.snd_pcm_hw_params_any(pcm, params); break;
        case 2: rc = gAlsa.snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED); break;
        case 3: rc = gAlsa.snd_pcm_hw_params_set_format(pcm, params, AlsaFormat(format)); break;
        case 4: rc = gAlsa.snd_pcm_hw_params_set_rate_near(pcm, params, &rateNear, nullptr); break;
        case 5:
            rc = gAlsa.snd_pcm_hw_params_set_channels(pcm, params, static_cast<unsigned int>(format->channels));
            break;
        case 6: rc = gAlsa.snd_pcm_hw_params_set_buffer_time_near(pcm, params, &bufferTime, nullptr); break;
        case 7:
            rc = gAlsa.snd_pcm_hw_params_get_buffer_size(params, &size);
            if (rc >= 0) *bufferFrames = static_cast<int64_t>(size);
            break;
        case 8: rc = gAlsa.snd_pcm_hw_params(pcm, params); break;
        }
        // Leaving here keeps `step` at the one that failed. The loop's own test comes after the
        // increment and would report 4 for a format refused in step 3.
        if (rc < 0) break;
    }
    gAlsa.snd_pcm_hw_params_free(params);
    if (rc >= 0) return 0;
    TracePrintf("audio", "PCM configuration step %d: %d", step, rc);
    // The number of the failed step goes into the error's argument.
    SetErrorArgNumber(step);
    return ERR_ALSAPCM;
}

vlErrorCode OpenChannelOutput(const vlPcmFormat *format, int32_t channel, int32_t rate) {
    return OpenChannelOutputOn(gAudioDeviceName, format, channel, rate);
}

vlErrorCode OpenChannelOutputOn(const char *name, const vlPcmFormat *format, int32_t channel, int32_t rate) {
    if (!ValidChannel(channel) || !format) return ERR_OPENAUDIO;
    int64_t bufferFrames = 0;
    vlErrorCode e = 0;
    // The device is opened and configured before the mutex is taken, so the other channels are not
    // held up meanwhile.
    snd_pcm_t *pcm = OpenConfiguredPcm(name, format, rate, &bufferFrames, &e);
    if (!pcm) return e;
    LockMutex(gChannelMutex);
    // Handle and buffer size change under one hold, so no one holding the mutex sees the new PCM
    // with the old size.
    gSoundChannels[channel].pcm = pcm;
    gSoundChannels[channel].hwBufferFrames = bufferFrames;
    UnlockMutex(gChannelMutex);
    return 0;
}

vlErrorCode StartModuleChannel(int32_t channel) {
    if (!ValidChannel(channel)) return ERR_OPENAUDIO;
    vlSoundChannel *ch = &gSoundChannels[channel];
    if (!ch->module) return ERR_MEM;
    // 1. A private copy of the player renders ahead into the ring.
    int32_t size = InitModulePlayerHook(nullptr, ch->module->moduleImage, ch->module->moduleSize, VL_MODULE_RATE);
    vlModulePlayer *copy = nullptr;
    // The size covers the player state for this module and may exceed the struct. A smaller
    // result, such as an error value, leaves `copy` NULL and ends in ERR_MEM.
    if (size >= static_cast<int32_t>(sizeof(vlModulePlayer)))
        copy = static_cast<vlModulePlayer *>(AllocMemory(size, 0));
    if (!copy) return ERR_MEM;
    // Playback advances the copy and leaves ch->module as it was. The source block must itself be
    // at least `size` bytes long.
    memcpy(copy, ch->module, static_cast<size_t>(size));
    // 2.
    uint8_t *ring = static_cast<uint8_t *>(AllocMemory(kModuleRingBytes, 1));
    if (!ring) {
        FreeMemory(copy);
        return ERR_MEM;
    }
    // 3. Modules always play on "default".
    const vlPcmFormat format = {16, 4, 2, PCM_FLAG_SIGNED};
    int64_t bufferFrames = 0;
    vlErrorCode e = 0;
    snd_pcm_t *pcm = OpenConfiguredPcm("default", &format, VL_MODULE_RATE, &bufferFrames, &e);
    if (!pcm) {
        FreeMemory(ring);
        FreeMemory(copy);
        return e;
    }
    // 4.
    RenderModuleFramesHook(copy, reinterpret_cast<int16_t *>(ring), VL_MODULE_RING_FRAMES);
    // The ring is filled before this point and the fields are set in one hold, so the output
    // thread does not meet a half-prepared module channel. From here the channel owns the copy and
    // the ring, which StopModuleChannel frees.
    LockMutex(gChannelMutex);
    ch->moduleCopy = copy;
    ch->moduleRing = ring;
    ch->moduleRingBytes = kModuleRingBytes;
    ch->moduleFramesRendered = 0;
    ch->framesWritten = 0;
    ch->pcm = pcm;
    ch->hwBufferFrames = bufferFrames;
    ch->state = CHANNEL_MODULE;
    UnlockMutex(gChannelMutex);
    return 0;
}

void DeleteLoopTimer(vlSoundChannel *channel) {
    // The flag makes repeated calls harmless; deleting the same timer twice would not be.
    if (!channel->loopTimerArmed) return;
    timer_delete(channel->loopTimer);
    channel->loopTimerArmed = 0;
}

// Call with gChannelMutex held, as ShutdownAudio, StopChannelOutput and the loop timer's handler
// do for the timer or the PCM.
void CloseChannelPcm(vlSoundChannel *channel) {
    DeleteLoopTimer(channel);
    if (!channel->pcm) return;
    snd_pcm_t *pcm = static_cast<snd_pcm_t *>(channel->pcm);
    if (gAlsa.complete) {
        // Dropping discards the frames still queued, so the sound ends at once instead of playing
        // out.
        gAlsa.snd_pcm_drop(pcm);
        gAlsa.snd_pcm_close(pcm);
    }
    channel->pcm = nullptr;
}

void StopChannelOutput(vlSoundChannel *channel) {
    LockMutex(gChannelMutex);
    CloseChannelPcm(channel);
    channel->state = CHANNEL_FREE;
    UnlockMutex(gChannelMutex);
}

void StopChannel(int32_t channel) {
    if (ValidChannel(channel)) StopChannelOutput(&gSoundChannels[channel]);
}

void StopModuleChannel(int32_t channel) {
    if (!ValidChannel(channel)) return;
    // This takes gChannelMutex itself, so it comes before the lock below.
    StopChannel(channel);
    LockMutex(gChannelMutex);
    vlSoundChannel *ch = &gSoundChannels[channel];
    // The pointers are saved before the channel is cleared, and the memory is freed once the
    // channel no longer refers to it.
    uint8_t *ring = ch->moduleRing;
    vlModulePlayer *copy = ch->moduleCopy;
    ClearSoundChannel(ch);
    UnlockMutex(gChannelMutex);
    FreeMemory(ring);
    FreeMemory(copy);
}

void SetChannelVolume(int32_t channel, int32_t volume) {
    if (!ValidChannel(channel)) return;
    // Volumes run from 0 to 64: 100 becomes 64 and -5 becomes 0. Nothing else depends on the order
    // of this store, so relaxed is enough.
    gSoundChannels[channel].volume.store(volume < 0 ? 0 : volume > 64 ? 64 : volume, std::memory_order_relaxed);
}

void SetChannelVolumeEx(int32_t channel, int32_t volume) { SetChannelVolume(channel, volume); }

void SetVideoChannelVolume(vlVideoSoundtrack *video, int32_t volume) {
    if (video) SetChannelVolume(video->channel, volume);
}

// Fails for every name and leaves the name as the error's argument; the functions below are
// matching stubs that do nothing.
vlErrorCode OpenNativeSample(const char *fileName) {
    SetErrorArgString(fileName);
    return ERR_OPENSOUND2;
}

int32_t ReadNativeSample(void *, void *, int32_t) { return 0; }
void SeekNativeSample(void *, int64_t) {}
void CloseNativeSample(void *) {}
void StopNativeAudio() {}

// A token is the channel index plus one in the low word and the timer's
// generation (never 0) in the high word; 0 is never a token.
uint64_t LoopTimerToken(int32_t channel, uint32_t generation) {
    // Channel 2 with generation 5 gives 0x0000000500000003. The added one keeps the low word of
    // channel 0 from being zero.
    return (static_cast<uint64_t>(generation) << 32) | static_cast<uint32_t>(channel + 1);
}

bool SplitLoopTimerToken(uint64_t token, int32_t *channel, uint32_t *generation) {
    uint32_t index = static_cast<uint32_t>(token & 0xFFFFFFFFu);
    *generation = static_cast<uint32_t>(token >> 32);
    // On false *channel is left untouched, though *generation has already been written.
    if (index < 1 || index > VL_SOUND_CHANNELS || *generation == 0) return false;
    *channel = static_cast<int32_t>(index) - 1;
    return true;
}

void OnSampleLoopTimer(uint64_t token) {
    int32_t index = 0;
    uint32_t generation = 0;
    // A timer that fires after ShutdownAudio finds no mutex and is ignored.
    if (!gChannelMutex || !SplitLoopTimerToken(token, &index, &generation)) return;
    LockMutex(gChannelMutex);
    vlSoundChannel *ch = &gSoundChannels[index];
    // An expiry can arrive after its timer was deleted or replaced. The generation tells it from
    // the current timer, so a late one does not end a newer loop.
    if (ch->loopTimerArmed && ch->loopTimerGeneration == generation) {
        // The timer is removed even when no event follows, so it reports at most once.
        DeleteLoopTimer(ch);
        if (ch->state == CHANNEL_SAMPLE && gOnSampleLoopHandler.load())
            PostMediaEventHook(MEDIA_SAMPLE_LOOP, &ch->owner, ch->loopMs, ch->loopTimerLoop, ch->lastLoopMs);
    }
    UnlockMutex(gChannelMutex);
}
