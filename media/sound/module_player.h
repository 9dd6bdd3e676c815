// The Protracker module player: four voices of an "M.K." module rendered
// as interleaved 16-bit stereo frames at 48000 Hz, through an internal rate
// of twice that. The state is one allocation without pointers into itself
// (patterns and the working copy of the sample bytes are found by offset),
// so that a byte copy of it is a second player that renders ahead.
#pragma once

#include <cstdint>

#include "platform/linux/sound_channel.h"

// With `state` NULL: the bytes a state for this image needs, 0 when the
// image is no module (shorter than its header and patterns). With a state
// of that size: builds it and returns 1.
int32_t InitModulePlayer(vlModulePlayer *state, const uint8_t *image, int32_t size, int32_t rate);
// Applies a pending song position, then renders `frames` frames into
// `out`, or only advances the replay when `out` is NULL.
void RenderModuleFrames(vlModulePlayer *state, int16_t *out, int32_t frames);
// Kind 2: op 1 the pattern row, op 2 the song position being heard (-1
// when the module does not play); op 0 sets a pending song position
// `value` (row 0) on the player and on its channel's copy. Other kinds and
// ops: 0.
int32_t ModulePosition(int32_t kind, vlModulePlayer *player, int32_t op, int32_t value);

// Inspection for tests and the music commands.
struct vlModuleInfo {
    int32_t patterns, songLength;
    int32_t songPosition, row;  // of the row last read
    int32_t speed, tempo, tickLength;
    int32_t filterOn, endCount, wrapped;
    int64_t rowsRead;
    int32_t voicePeriod[4], voiceVolume[4], voiceSample[4];
};
void GetModuleInfo(const vlModulePlayer *state, vlModuleInfo *info);
