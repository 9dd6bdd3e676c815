// The anim library's commands that change, copy, free, query and show
// existing anims, and the frame-list change that the layers code uses.
// Ids, frame numbers and sizes given as numbers are truncated toward zero;
// frame numbers are 1-based. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlObjectRef;

// Inserts `count` black frames (count > 0) or removes -count frames at
// `position` (1-based; 0: at the end). With `layerFlag` the anim is found
// even when hidden and its lock and sharing are not looked at. 0,
// ERR_ANIMDISK, ERR_WRONGUSAGE, ERR_MEM (the anim then unchanged) or a
// lookup error.
vlErrorCode ModifyAnimFrameList(vlVmState *state, const vlObjectRef *ref, int32_t count,
                                int32_t position, int32_t layerFlag);

int32_t CmdModifyAnimFrames(vlVmState *state);
int32_t CmdScaleAnim(vlVmState *state);
int32_t CmdSetAnimFrameDelay(vlVmState *state);
int32_t CmdCopyAnim(vlVmState *state);
int32_t CmdFreeAnim(vlVmState *state);
int32_t CmdGetAnimFrame(vlVmState *state);
int32_t CmdSelectAnim(vlVmState *state);
int32_t CmdDisplayAnimFrame(vlVmState *state);
