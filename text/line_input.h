// InKeyStr: a line typed on the keyboard at the display's text cursor,
// read from the input event queue, echoed character by character (Backspace
// takes the last one back), filtered, and printed once as a whole when
// Return or Enter ends it. Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;

int32_t CmdInKeyStr(vlVmState *state);
