// A music stream on a channel: the two-half buffer that the output thread
// plays while the decoder thread refills the half just played. One stream
// plays at a time (the decoder's state is the program's).
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "media/sound/audio_stream.h"

// Opens "default" for the stream, fills the first half and, unless the
// whole stream fits in it, starts the decoder thread for the second; the
// channel (claimed and filled by the caller) becomes CHANNEL_MUSIC.
// ERR_OPENAUDIO, ERR_ALSAPCM, ERR_MEM, ERR_THREAD (also while another
// stream's decoder runs); on failure nothing is left behind.
vlErrorCode StartStreamChannel(vlAudioStream *stream, int32_t channel);
// Stops the stream's channel (`channel`, or -1 to look for it) when it
// still plays that stream: the device is closed, the decoder joined, the
// buffer freed and the channel cleared. With keepPosition the play
// position is kept (reported through positionOut in frames, the pass
// through passOut). Whoever takes the channel's stream first stops it; a
// second call waits for that stop and finds nothing. Not to be called
// while holding gChannelMutex.
void StopMusicChannel(vlAudioStream *stream, int32_t channel, int32_t keepPosition, int32_t *passOut,
                      int64_t *positionOut);
// The output thread's request to refill the half it just left: false when
// the decoder is busy (asked again later).
int32_t RequestStreamDecode(vlSoundChannel *channel);
// The hook form of StopMusicChannel (audio_hooks.h).
void StopMusicChannelFromOutput(vlMusicStream *stream, int32_t channel, int32_t, int32_t, int32_t, int32_t);

// Creates and frees the decoder's mutex and condition.
vlErrorCode InitStreamDecoder();
void FreeStreamDecoder();
// True while a decoder thread runs (tests).
bool IsStreamDecoderRunning();
