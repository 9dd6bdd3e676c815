// The command library "bgpic" (as far as it is built: CreateBGPic and
// FreeBGPic). Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;

// Registers the commands, the library "bgpic" and gBGPicList: 0 or ERR_MEM.
vlErrorCode RegisterBgpicLibrary(vlVmState *state);

int32_t CmdCreateBGPic(vlVmState *state);
int32_t CmdFreeBGPic(vlVmState *state);
