// The system library's core command functions, in the order of its table.
#pragma once

#include <cstdint>

struct vlVmState;

// The functions below share one contract: they check and read their arguments on the stack, push
// their results, and return the number of results or an error code.
int32_t CmdEnd(vlVmState *state);
int32_t CmdExitOnError(vlVmState *state);
int32_t CmdGetLastError(vlVmState *state);
int32_t CmdDebugOutput(vlVmState *state);
int32_t CmdGetType(vlVmState *state);
int32_t CmdIIf(vlVmState *state);
// Always returns an error code, with its argument recorded for the message.
int32_t CmdError(vlVmState *state);
int32_t CmdNextItem(vlVmState *state);
int32_t CmdGetVersion(vlVmState *state);
int32_t CmdGetPlugins(vlVmState *state);
int32_t CmdGetProgramInfo(vlVmState *state);
int32_t CmdGetFileArgument(vlVmState *state);
int32_t CmdAssert(vlVmState *state);
// Both loops end early when the function returns something other than nil, and pass that on.
int32_t CmdForEach(vlVmState *state);
int32_t CmdForEachI(vlVmState *state);
int32_t CmdGetObjectType(vlVmState *state);
int32_t CmdGetObjectData(vlVmState *state);
int32_t CmdSetObjectData(vlVmState *state);
int32_t CmdClearObjectData(vlVmState *state);
int32_t CmdCopyObjectData(vlVmState *state);
int32_t CmdGetObjects(vlVmState *state);
int32_t CmdRaiseOnError(vlVmState *state);
int32_t CmdHaveObject(vlVmState *state);
int32_t CmdGetSystemInfo(vlVmState *state);
