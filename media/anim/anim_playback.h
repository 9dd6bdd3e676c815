// PlayAnim and PlayAnimDisk: an anim's frames one after another at a
// position on the current display, timed by a speed or by the anim's own
// frame delays, for a number of loops, synchronously or as an asynchronous
// draw object. Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;

int32_t CmdPlayAnim(vlVmState *state);
int32_t CmdPlayAnimDisk(vlVmState *state);
