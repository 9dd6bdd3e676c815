// Audio output through ALSA (bound at run time, optional_libs_alsa.h).
//
// Every playing channel (sound_channel.h) has a PCM of its own, opened
// non-blocking. One output thread (real-time round-robin, priority 25)
// writes all channels into their PCMs: it applies the channel volume, keeps
// sample loops and stream double buffers going, arms the loop timers, and
// posts the end events through the sound library's hooks (audio_hooks.h).
//
// The sound library claims and fills the channels on the main thread under
// gChannelMutex; the output thread works them under the same lock. Volumes
// are atomic words stored without the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/error_codes.h"
#include "platform/linux/sound_channel.h"

struct vlMutex;

// The PCM name for samples and streams: "default" unless the AUDIODEV
// option names another (at most 255 characters; the sound library copies
// the option here when it registers). Modules always play on "default".
extern char gAudioDeviceName[256];
extern vlMutex *gChannelMutex;
extern vlMutex *gStreamLoopMutex;
// 1 while the output thread runs.
extern std::atomic<int32_t> gAudioStarted;

// Creates the media event queue, clears the channels and creates the two
// mutexes: 0, the queue's error, or ERR_SEMAPHORE.
vlErrorCode InitAudio();
// Stops and joins the output thread, closes what is still open, frees the
// mutexes and the media event queue. Safe when nothing was started.
void ShutdownAudio();
// Starts the output thread once: 0, ERR_OPENAUDIO without ALSA, ERR_THREAD.
vlErrorCode StartAudioThread();

// Opens the channel's PCM on gAudioDeviceName for playback, non-blocking,
// configures it for the format and rate, and prepares it. 0, ERR_OPENAUDIO,
// ERR_MEM or ERR_ALSAPCM (the failing step as the error argument number).
vlErrorCode OpenChannelOutput(const vlPcmFormat *format, int32_t channel, int32_t rate);
// The same on the PCM of that name (music streams play on "default").
vlErrorCode OpenChannelOutputOn(const char *name, const vlPcmFormat *format, int32_t channel, int32_t rate);
// Applies the hardware parameters in eight steps (all parameters,
// interleaved read/write access, sample format, rate, channels, a buffer
// near 100 ms, the buffer size read back into *bufferFrames, install).
// 0, ERR_MEM, or ERR_ALSAPCM with the step (1-8) as the error argument.
vlErrorCode SetupPcmHardware(void *pcm, const vlPcmFormat *format, int32_t rate, int64_t *bufferFrames);
// Makes the channel's module copy and one second of rendered ring, opens
// "default" for 16-bit stereo at 48000 Hz and sets the state to
// CHANNEL_MODULE. 0, ERR_MEM, ERR_OPENAUDIO or ERR_ALSAPCM; on failure
// nothing is left behind.
vlErrorCode StartModuleChannel(int32_t channel);

// Under gChannelMutex: deletes an armed loop timer, drops and closes the
// PCM, state CHANNEL_FREE.
void StopChannel(int32_t channel);
void StopChannelOutput(vlSoundChannel *channel);
// StopChannel, then frees the module ring and copy and clears the channel.
void StopModuleChannel(int32_t channel);

// Volume 0-64 (clamped), stored without the lock.
void SetChannelVolume(int32_t channel, int32_t volume);
void SetChannelVolumeEx(int32_t channel, int32_t volume);
void SetVideoChannelVolume(vlVideoSoundtrack *video, int32_t volume);

// Samples of a native format do not exist on this platform.
vlErrorCode OpenNativeSample(const char *fileName);
int32_t ReadNativeSample(void *handle, void *buffer, int32_t bytes);
void SeekNativeSample(void *handle, int64_t position);
void CloseNativeSample(void *handle);
void StopNativeAudio();

// Main thread, from the wake-up pipe: a channel's loop timer fired. Posts
// the sample-loop event and deletes the timer when the token still names
// the channel's armed timer; a stale token changes nothing.
void OnSampleLoopTimer(uint64_t token);
