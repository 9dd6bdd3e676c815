// The sound track of a playing video: a channel opened for the video's
// frames (signed 16-bit, the video's channel count and rate on "default")
// and the hand-over buffer between the video's audio thread, which decodes
// chunks into it, and the audio output thread, which plays them.
//
// vlVideoSound is what the video player's record holds for its sound; the
// video player fills it and provides the decoder.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "platform/linux/sound_channel.h"

struct vlThread;
struct vlVideoSound;

enum : int32_t {
    VL_VIDEO_AUDIO_BYTES = 262144,  // two chunks at most
    VL_VIDEO_AUDIO_MAX_CHUNK = 131072,
};

// Decodes one chunk (framesPerDecode frames) into `out`: 0, or the
// decoder's non-zero result (the sound has ended or failed).
typedef int32_t (*vlVideoAudioDecoder)(vlVideoSound *video, uint8_t *out);

struct vlVideoSound {
    int32_t channels;          // 1 or 2
    int32_t rate;
    int32_t volume;            // 0-64
    int32_t framesPerDecode;   // frames of one chunk
    int32_t bytesPerFrame;     // 2 x channels
    vlVideoAudioDecoder FillVideoAudio;
    void *decoderData;         // the video player's own
    // Set by OpenVideoAudioChannel: the channel and its record.
    int32_t channelIndex;      // -1 none
    vlSoundChannel *channel;
    struct vlVideoAudioBuffer *buffer;
};

// The output thread sees the vlVideoSoundtrack part: the mutex, the queued
// bytes and their layout.
struct vlVideoAudioBuffer : vlVideoSoundtrack {
    int32_t started;   // 0 until the first chunk is in
    int32_t stopped;   // 1 once the channel was stopped
    vlThread *thread;  // the video's audio thread
    int32_t capacity;  // twice the chunk
    int32_t chunkBytes;
    vlVideoSound *video;
    uint8_t scratch[VL_VIDEO_AUDIO_MAX_CHUNK];  // a chunk decoded outside the lock
    uint8_t bytes[VL_VIDEO_AUDIO_BYTES];
};

// The buffer (zero-filled, with its mutex) for the video; NULL when memory
// or the mutex is missing or a chunk would exceed 131072 bytes.
vlVideoAudioBuffer *NewVideoAudioBuffer(vlVideoSound *video, vlThread *thread);
// Claims the lowest free channel for the video (after NewVideoAudioBuffer),
// opens "default" for its frames and prepares it; the channel stays in
// state 0 until the first chunk. ERR_NOCHANNEL, ERR_OPENAUDIO, ERR_ALSAPCM;
// on failure the channel is free again.
vlErrorCode OpenVideoAudioChannel(vlVideoSound *video);
// One step of the video's audio thread, repeated while it returns 0 or
// more: -1 once the thread was asked to stop, else the decoder's result.
int32_t FeedVideoAudio(vlThread *thread, vlVideoAudioBuffer *buffer, vlVideoSound *video);
// Stops the video's channel (its sound has ended).
void StopVideoAudio(vlVideoSound *video);
// Stops the channel unless stopped, clears it and frees the buffer.
void FreeVideoAudioBuffer(vlVideoAudioBuffer *buffer);
