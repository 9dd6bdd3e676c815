// The command library "anim": anim objects and anim streams, their 18
// commands and the constants DEINTERLACE_DEFAULT and DEINTERLACE_DOUBLE.
// Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;

// Enters the commands, registers the library as "anim", its constants and
// the lists of anims and anim streams: 0 or ERR_MEM.
int32_t RegisterAnimLibrary(vlVmState *state);
