// The command library "sound": samples, musics and modules, their commands, the constants
// MONO8 .. SMPFMT_WAVE, the sound tags and the library's shutdown. Main
// thread only.
#pragma once

#include <cstdint>

struct vlVmState;

// Enters the commands, registers the library as "sound", its constants and
// the sample list, then prepares the audio output (InitAudio): 0 or the
// first error.
int32_t RegisterSoundLibrary(vlVmState *state);
// Tag 3 (no sound), 4 (a word for the output thread), 13, 14, 19 and 24
// (the media event handlers): 1 when served.
int32_t SetSoundTag(vlVmState *state, int32_t tag, int32_t value);
int32_t GetSoundTag(vlVmState *state, int32_t tag, int32_t *value);
// Once audio started: the current music and every sample channel stop.
void StopAllSound(vlVmState *state);
// Frees every sample and music, then shuts the audio output down.
void FreeAllSoundObjects(vlVmState *state);
