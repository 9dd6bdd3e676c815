/*
 * Forwards each call to the function installed in gAudioHooks or, when that member is NULL,
 * applies a small fallback. The table is global and starts out all NULL, and each wrapper tests
 * its own member at the time of the call, so members can be installed independently.
 */
#include "platform/linux/audio_hooks.h"

#include "platform/linux/audio_output.h"
#include "platform/linux/mutex.h"

vlAudioHooks gAudioHooks;

vlErrorCode InitMediaEventQueueHook() {
    return gAudioHooks.InitMediaEventQueue ? gAudioHooks.InitMediaEventQueue() : 0;
}

void FreeMediaEventQueueHook() {
    if (gAudioHooks.FreeMediaEventQueue) gAudioHooks.FreeMediaEventQueue();
}

void PostMediaEventHook(int32_t kind, const vlSoundOwner *owner, int32_t a, int32_t b, int32_t c) {
    if (gAudioHooks.PostMediaEvent) gAudioHooks.PostMediaEvent(kind, owner, a, b, c);
}

int32_t InitModulePlayerHook(vlModulePlayer *state, const uint8_t *image, int32_t size, int32_t rate) {
    if (gAudioHooks.InitModulePlayer) return gAudioHooks.InitModulePlayer(state, image, size, rate);
    // This size just passes the minimum test in StartModuleChannel, which then allocates and
    // copies that many bytes.
    return static_cast<int32_t>(sizeof(vlModulePlayer));
}

void RenderModuleFramesHook(vlModulePlayer *state, int16_t *out, int32_t frames) {
    if (gAudioHooks.RenderModuleFrames) {
        gAudioHooks.RenderModuleFrames(state, out, frames);
        return;
    }
    for (int32_t i = 0; out && i < frames * 2; i++) out[i] = 0;
}

int32_t RequestStreamDecodeHook(vlSoundChannel *channel) {
    return gAudioHooks.RequestStreamDecode ? gAudioHooks.RequestStreamDecode(channel) : 1;
}

void StopMusicChannelHook(vlMusicStream *stream, int32_t channel) {
    if (gAudioHooks.StopMusicChannel) {
        gAudioHooks.StopMusicChannel(stream, channel, 0, 0, 0, 0);
        return;
    }
    // StopChannel takes and releases gChannelMutex itself, so the clearing needs a second hold.
    StopChannel(channel);
    LockMutex(gChannelMutex);
    ClearSoundChannel(&gSoundChannels[channel]);
    UnlockMutex(gChannelMutex);
}
