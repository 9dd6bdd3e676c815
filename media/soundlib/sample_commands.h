// The sample commands of the sound library.
#pragma once

#include <cstdint>

// Declares the script-callable commands that work on samples; they all take only the VM state and
// return an int32_t, because the sound library's command table stores them under script names as
// entries of one function type.
struct vlVmState;

int32_t CmdLoadSample(vlVmState *state);
int32_t CmdCreateSample(vlVmState *state);
int32_t CmdCopySample(vlVmState *state);
int32_t CmdFreeSample(vlVmState *state);
int32_t CmdIsSample(vlVmState *state);
int32_t CmdIsSound(vlVmState *state);
int32_t CmdPlaySample(vlVmState *state);
int32_t CmdStopSample(vlVmState *state);
int32_t CmdIsSamplePlaying(vlVmState *state);
int32_t CmdWaitSampleEnd(vlVmState *state);
int32_t CmdSetVolume(vlVmState *state);
int32_t CmdSetPitch(vlVmState *state);
int32_t CmdSetPanning(vlVmState *state);
int32_t CmdSetMasterVolume(vlVmState *state);
int32_t CmdGetSampleData(vlVmState *state);
int32_t CmdSaveSample(vlVmState *state);
int32_t CmdMixSample(vlVmState *state);
int32_t CmdInsertSample(vlVmState *state);
