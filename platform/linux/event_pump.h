// The X event pump and the clipboard, as the platform's callers (the event
// library's waits, the line hook, the requesters, the clipboard commands)
// see them. Both work on the windows of the displays, which sit in a higher
// layer (display/x11): it installs its functions in gXInputHooks at
// start-up (InstallXInput, called by player/player_libraries.cpp). A member
// left NULL does the least that is true without windows: there are no X
// events to pump and nothing asks to quit, and the clipboard fails as it
// does without an open window (ERR_CLIPOPEN). Main thread only.
#pragma once

#include <cstdint>

#include "platform/linux/clipboard.h"

struct vlVmState;

struct vlXInputHooks {
    // Reads the joysticks and handles the pending X events for at most
    // 50 ms, posting key, button, wheel, window, clipboard, mode-switch and
    // drop events into the event queue and updating each display's input
    // state. 1 when the program is to quit (the stop flag is then set; the
    // word at errorOut may hold an error code), else 0.
    int32_t (*PumpXEvents)(int32_t *errorOut, vlVmState *state);
    int32_t (*SetClipboardContents)(int32_t type, const vlClipboardData *data);
    int32_t (*ClearClipboardContents)();
    int32_t (*PeekClipboardType)(vlVmState *state, int32_t *type);
    int32_t (*GetClipboardContents)(vlVmState *state, vlClipboardData *data, int32_t *type);
};
extern vlXInputHooks gXInputHooks;

// The pump through gXInputHooks; without one, 0 (errorOut untouched).
int32_t PumpXEventsHook(int32_t *errorOut, vlVmState *state);
