// The system library's debug output: DebugPrint (also named DebugStr and
// DebugVal).
#pragma once

#include <cstdint>

struct vlVmState;

int32_t CmdDebugPrint(vlVmState *state);
