// The event library's commands that wait on the window system: until a
// mouse button or key has been pressed and released (WaitLeftMouse ...,
// WaitKeyDown), while a button or key is held (WhileMouseDown ...), and the
// quit inputs that the X event pump obeys (CtrlCQuit, LeftMouseQuit,
// EscapeQuit). Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;

int32_t CmdWaitLeftMouse(vlVmState *state);
int32_t CmdWaitRightMouse(vlVmState *state);
int32_t CmdWaitMidMouse(vlVmState *state);
int32_t CmdWaitKeyDown(vlVmState *state);
int32_t CmdWhileMouseDown(vlVmState *state);
int32_t CmdWhileRightMouseDown(vlVmState *state);
int32_t CmdWhileKeyDown(vlVmState *state);
int32_t CmdCtrlCQuit(vlVmState *state);
int32_t CmdLeftMouseQuit(vlVmState *state);
int32_t CmdEscapeQuit(vlVmState *state);
