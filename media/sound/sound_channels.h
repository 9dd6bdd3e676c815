// The eight playback channels as the sound library uses them: claiming a
// channel, filling it for a sample or a music and starting it, stopping,
// volumes and positions. Channels are claimed, filled and read under
// gChannelMutex; the output thread (platform/linux/audio_round.cpp) plays
// them.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "base/object_header.h"
#include "platform/linux/sound_channel.h"

struct vlAudioStream;

// What a claim puts into the channel it takes.
struct vlChannelClaim {
    int32_t state;  // CHANNEL_CLAIMED for a sample; music and video channels stay 0 until started
    vlSampleData *sample;
    vlMusicStream *stream;
    vlModulePlayer *module;
    vlVideoSoundtrack *video;
    const vlObjectRef *owner;
    int32_t volume;
};
// Under gChannelMutex: the lowest free channel (one that holds a record
// counts as taken, whatever its state), cleared and filled from the claim;
// -1 when all eight are taken.
int32_t ClaimSoundChannel(const vlChannelClaim &claim);
// Clears a claimed channel again (after a failed start).
void FreeSoundChannel(int32_t index);

// Claims a channel for the sample, fills it (passes from `times`, or from
// `timeMs` when it is not -1) and opens its device (AUDIODEV) in state
// CHANNEL_CLAIMED: it starts with StartClaimedChannels. A sample without
// frames claims nothing. ERR_NOCHANNEL, ERR_OPENAUDIO, ERR_ALSAPCM; the
// channel is free again after a failure. formatCode, dataBytes and panning
// have no effect here.
vlErrorCode PlaySampleOnChannel(vlSampleData *data, const vlObjectRef *owner, int32_t formatCode, int32_t dataBytes,
                                int32_t rate, int32_t volume, int32_t panning, int32_t timeMs, int32_t times);
// Every claimed channel starts playing in the same output round.
vlErrorCode StartClaimedChannels();
// Frees every claimed channel that has not started (a failed start of
// several samples).
void ReleaseClaimedChannels();
// Stops the channels playing `data`, or with NULL every sample channel.
void StopSampleChannels(vlSampleData *data);
bool IsSampleDataPlaying(const vlSampleData *data);
void SetSampleChannelVolume(vlSampleData *data, int32_t pitch, int32_t volume, int32_t panning);
// Of the lowest channel of `data`: the ms since its first write (0 before
// it) and the pass index from 0. No channel: the outputs stay.
void GetSampleChannelPosition(vlSampleData *data, int32_t *ms, int32_t *passIndex);

// Kind 1 (a vlAudioStream) or 2 (a vlModulePlayer); other kinds do
// nothing. A user-fed stream after a stop first has its queue primed by
// the script's FillMusicBuffer handler (its error is returned).
// ERR_NOCHANNEL and the device's and decoder's errors.
vlErrorCode StartMusicOnChannel(int32_t kind, void *music, const vlObjectRef *owner, int32_t passes, int32_t pass,
                                int32_t volume);
// Stops the music's channel; with keepPosition the position stays (pause).
vlErrorCode StopMusicOnChannel(int32_t kind, void *music, int32_t keepPosition, int32_t *passOut,
                               int64_t *positionOut);
vlErrorCode SetMusicChannelVolume(int32_t kind, void *music, int32_t volume);
// The channel that plays the music, -1 when none.
int32_t FindMusicChannel(int32_t kind, const void *music);

// What primes a user-fed stream's queue: the script's FillMusicBuffer
// handler (the sound library sets it). NULL: nothing is primed.
extern vlErrorCode (*gPrimeUserFedStream)(vlAudioStream *stream, const vlObjectRef *owner, int32_t frames);
