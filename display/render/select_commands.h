// The bgpic library's selection commands, which belong with the output
// targets: SelectBGPic (drawing into a background picture, or adding
// layers to it) and EndSelect (back to the display or its double buffer).
#pragma once

#include <cstdint>

struct vlVmState;

int32_t CmdSelectBGPic(vlVmState *state);
int32_t CmdEndSelect(vlVmState *state);
