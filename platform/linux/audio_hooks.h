// What the audio output asks of the sound library, which sits above it:
// the media event queue, the module player, the music stream decoder. The
// sound library installs its functions in gAudioHooks when it registers. A
// member left NULL does the least that is true without a sound library:
// there is no event queue (InitMediaEventQueue succeeds, events are
// dropped), a module renders silence of one state's header, a refill
// request is taken (nothing decodes), and a finished music channel is
// stopped and cleared by the output itself.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "platform/linux/sound_channel.h"

struct vlAudioHooks {
    // Creates the media event queue's mutex and the stream decoder's mutex
    // and condition: 0 or ERR_SEMAPHORE.
    vlErrorCode (*InitMediaEventQueue)();
    // Frees pending media events and what InitMediaEventQueue made.
    void (*FreeMediaEventQueue)();
    // Appends an event (MEDIA_...) for the owner with three values; any
    // thread. The caller then wakes the main thread.
    void (*PostMediaEvent)(int32_t kind, const vlSoundOwner *owner, int32_t a, int32_t b, int32_t c);
    // With `state` NULL: the byte size of a player state for the module
    // image at `rate`. With a state: sets it up and returns the same size.
    int32_t (*InitModulePlayer)(vlModulePlayer *state, const uint8_t *image, int32_t size, int32_t rate);
    // Renders `frames` interleaved 16-bit signed stereo frames at 48000 Hz
    // into `out`, or only advances the state when `out` is NULL.
    void (*RenderModuleFrames)(vlModulePlayer *state, int16_t *out, int32_t frames);
    // Asks the decoder thread to refill the half of the channel's stream
    // that was just played; 0 when the decoder is busy (asked again later).
    int32_t (*RequestStreamDecode)(vlSoundChannel *channel);
    // Stops the stream's output (taking gChannelMutex itself), ends and
    // joins its decoder, frees its buffers and clears the channel.
    void (*StopMusicChannel)(vlMusicStream *stream, int32_t channel, int32_t, int32_t, int32_t, int32_t);
};
extern vlAudioHooks gAudioHooks;

// The calls through gAudioHooks with the behaviour above for NULL members.
vlErrorCode InitMediaEventQueueHook();
void FreeMediaEventQueueHook();
void PostMediaEventHook(int32_t kind, const vlSoundOwner *owner, int32_t a, int32_t b, int32_t c);
int32_t InitModulePlayerHook(vlModulePlayer *state, const uint8_t *image, int32_t size, int32_t rate);
void RenderModuleFramesHook(vlModulePlayer *state, int16_t *out, int32_t frames);
int32_t RequestStreamDecodeHook(vlSoundChannel *channel);
void StopMusicChannelHook(vlMusicStream *stream, int32_t channel);
