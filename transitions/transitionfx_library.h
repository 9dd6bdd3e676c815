// The command library "transitionfx": objects brought onto the display (a
// new background, a brush, a part of a background picture, layers) through
// an animated effect. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/vm/vm_aux.h"

struct vlVmState;

// Registers the ten commands, the library and the 145 effect constants.
vlErrorCode RegisterTransitionfxLibrary(vlVmState *state);

extern const vlVmConstant kTransitionfxConstants[];  // ended by a NULL name

int32_t CmdDisplayTransitionFX(vlVmState *state);
int32_t CmdClearScreen(vlVmState *state);
int32_t CmdDisplayBrushFX(vlVmState *state);
int32_t CmdDisplayTextObjectFX(vlVmState *state);
int32_t CmdDisplayBGPicPartFX(vlVmState *state);
int32_t CmdShowLayerFX(vlVmState *state);
int32_t CmdHideLayerFX(vlVmState *state);
int32_t CmdRemoveLayerFX(vlVmState *state);
int32_t CmdUndoFX(vlVmState *state);
int32_t CmdGetRandomFX(vlVmState *state);
