/*
 * Fills gAudioHooks with the sound core's functions; StopMusicChannel goes in through its hook
 * form, which drops the four trailing arguments and stops without keeping the play position.
 */
#include "media/sound/sound_hooks.h"

#include "media/sound/media_events.h"
#include "media/sound/module_player.h"
#include "media/sound/stream_decoder.h"
#include "platform/linux/audio_hooks.h"

void InstallSoundCoreHooks() {
    gAudioHooks.InitMediaEventQueue = InitMediaEventQueue;
    gAudioHooks.FreeMediaEventQueue = FreeMediaEventQueue;
    gAudioHooks.PostMediaEvent = PostMediaEvent;
    gAudioHooks.RequestStreamDecode = RequestStreamDecode;
    gAudioHooks.StopMusicChannel = StopMusicChannelFromOutput;
    gAudioHooks.InitModulePlayer = InitModulePlayer;
    gAudioHooks.RenderModuleFrames = RenderModuleFrames;
}
