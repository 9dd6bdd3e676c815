// The X event pump of the main thread: reads the joysticks and handles the
// pending X events for at most 50 ms, posting key, button, wheel, window,
// clipboard, mode-switch and drop events into the event library's queue
// and updating each display's input state. Returns 1 when the program is
// to quit (Ctrl+C with CtrlCQuit on, or a close request of a display
// without a close handler), else 0.
#pragma once

#include <cstdint>

struct vlVmState;

int32_t PumpXEvents(vlVmState *state);
