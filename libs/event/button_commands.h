// The button commands: MakeButton, DeleteButton, EnableButton,
// DisableButton and DumpButtons, on the buttons of the current output
// target, which must be a background picture or a display. Main thread
// only.
#pragma once

#include <cstdint>

struct vlVmState;

int32_t CmdMakeButton(vlVmState *state);
int32_t CmdDeleteButton(vlVmState *state);
int32_t CmdEnableButton(vlVmState *state);
int32_t CmdDisableButton(vlVmState *state);
int32_t CmdDumpButtons(vlVmState *state);
