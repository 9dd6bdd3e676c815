// The command library "draw": the draw style commands and the pixel
// commands (Plot, ReadPixel, Cls). The shape commands join the table as
// their renderer is built. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;

// Fills gDrawStyle with its defaults, makes the rasteriser's work areas and
// registers the commands and constants of "draw": 0 or ERR_MEM.
vlErrorCode RegisterDrawLibrary(vlVmState *state);

int32_t CmdSetFillStyle(vlVmState *state);
int32_t CmdSetFormStyle(vlVmState *state);
int32_t CmdSetLineWidth(vlVmState *state);
int32_t CmdPlot(vlVmState *state);
int32_t CmdReadPixel(vlVmState *state);
int32_t CmdCls(vlVmState *state);
