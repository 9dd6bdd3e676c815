// The audio output thread's pieces, shared by the output code and its
// tests: one round over the channels, the recovery from write errors and
// the loop timers.
#pragma once

#include <cstdint>

#include "platform/linux/sound_channel.h"

// The output thread: rounds under gChannelMutex until `stop` is set, with a
// 500-microsecond nap after a round in which no channel was busy.
void *AudioOutputThread(void *stop);

// One round over the eight channels; gChannelMutex is held by the caller
// (it is let go only while a finished music stream is stopped). `scratch`
// holds VL_VOLUME_SCRATCH_BYTES, `status` is an ALSA status record. True
// when a module or video channel wrote frames.
bool ServeChannels(uint8_t *scratch, void *status);

// After a write error: -EPIPE (underrun) prepares the PCM again; -ESTRPIPE
// (suspended) asks snd_pcm_resume once and prepares the PCM when that
// fails with anything but -EAGAIN (the next round asks again); -EAGAIN
// (the PCM is full) and other errors change nothing.
void RecoverPcm(void *pcm, long error);

// The delay of a loop timer in ms, at least 1: the time until the frames
// still queued in the PCM (queuedFrames, -1 when unknown) are heard at
// `rate`, else currentLoop x loopMs less the ms since the PCM started.
int64_t LoopTimerDelayMs(int64_t queuedFrames, int32_t rate, int32_t currentLoop, int32_t loopMs,
                         int64_t elapsedMs);

// The signal value of a channel's loop timer and its inverse.
uint64_t LoopTimerToken(int32_t channel, uint32_t generation);
bool SplitLoopTimerToken(uint64_t token, int32_t *channel, uint32_t *generation);

// Deletes the channel's loop timer when one is armed (under gChannelMutex).
void DeleteLoopTimer(vlSoundChannel *channel);
// Drops and closes the channel's PCM and deletes its loop timer.
void CloseChannelPcm(vlSoundChannel *channel);
