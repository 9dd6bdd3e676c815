// The system library's debug output: DebugPrint (also named DebugStr and
// DebugVal), and the joining of a command's arguments that it shares with
// Print.
#pragma once

#include <cstdint>

struct vlVmState;

int32_t CmdDebugPrint(vlVmState *state);

// Every argument converted by the script's global "tostring", joined with
// one blank between them and the suffix after them, pushed as one string:
// 0, ERR_STACK, ERR_STRCALLBACK or the call's error.
int32_t PushJoinedArgumentStrings(vlVmState *state, const char *suffix);
