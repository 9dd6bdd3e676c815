// The command library "event": event handlers and the dispatcher behind
// WaitEvent and CheckEvent, intervals and timeouts, legacy label events,
// buttons and the input commands, with the constants of the label kinds,
// joystick directions and button types.
#pragma once

#include <cstdint>

struct vlVmState;

// Sets the global handler slots to none, allocates the dispatcher's state,
// enters the commands as global commands, registers the library as "event",
// enters the constants and registers the interval and timeout lists: 0 or
// ERR_MEM.
int32_t RegisterEventLibrary(vlVmState *state);

// At shutdown (after the displays are gone, so no display is touched):
// frees the legacy events, every interval and timeout with their
// references, the plug-in event types, the queued events and the
// dispatcher's state.
void FreeEventLibrary(vlVmState *state);
