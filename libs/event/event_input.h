// The event library's input commands that need no wait for the window
// system: the polls of the current display's input state, the event
// time-out, clearing the queue, the joysticks, and the message ports (which
// Linux does not offer).
#pragma once

#include <cstddef>
#include <cstdint>

struct vlVmState;

int32_t CmdSetEventTimeout(vlVmState *state);
int32_t CmdFreeEventCache(vlVmState *state);
int32_t CmdCreatePort(vlVmState *state);
int32_t CmdSendMessage(vlVmState *state);
int32_t CmdIsLeftMouse(vlVmState *state);
int32_t CmdIsRightMouse(vlVmState *state);
int32_t CmdIsMidMouse(vlVmState *state);
int32_t CmdMouseX(vlVmState *state);
int32_t CmdMouseY(vlVmState *state);
int32_t CmdIsKeyDown(vlVmState *state);
int32_t CmdResetKeyStates(vlVmState *state);
int32_t CmdJoyDir(vlVmState *state);
int32_t CmdJoyFire(vlVmState *state);
int32_t CmdCountJoysticks(vlVmState *state);

// The text SendMessage sends: the command, then for every further argument
// a blank and the argument in quotation marks. Returns the text's length;
// writes it (and a terminator) to `out` when given, which must hold that
// length plus one.
size_t BuildPortMessage(const char *command, size_t commandLength, const char *const *arguments,
                        const size_t *lengths, int32_t count, char *out);
