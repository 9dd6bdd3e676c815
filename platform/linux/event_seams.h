// Entry points of the event library that the platform's waits and the
// shared ticker call. They are defined by the event library (libs/); a
// program that uses DelayWithEvents, EnableTicker or DisableTicker links it.
#pragma once

#include <cstdint>

#include "platform/linux/timer.h"

struct vlVmState;
struct vlDisplay;

// Lets pending window-system input be handled once; stores 0 (or the error
// code of a quit) through errorOut; 1 when the program is to quit.
int32_t ServiceEvents(vlVmState *state, void *hook, int32_t *errorOut);
// Blocks in WaitForWakeup; stores its result (0) through `out` when given;
// returns 0.
int32_t WaitForEvent(vlVmState *state, int32_t arg, int32_t *out);
// Appends an interval of the event library and starts its timer through
// ControlTimer; with `internal` no script function is attached. 0 or ERR_MEM.
int32_t AddInterval(vlVmState *state, const vlTimerIdPair *ids, int32_t ms, int32_t internal);
// Removes the event library's interval with that id pair and stops its timer.
int32_t RemoveInterval(vlVmState *state, const vlTimerIdPair *ids);

// The event library's input queue, as the window-system pump reaches it:
// the library installs its PostEvent when it registers. PostInputEvent
// hands an event to it; the queue owns the data (event types 22 and below)
// from the call on, also when it drops the event, so the caller never
// frees it. Without an installed queue the event is dropped and such data
// is freed here.
typedef void (*vlPostEventHook)(vlDisplay *display, uint32_t type, int32_t a, int32_t b, int32_t c, void *data);
void SetPostEventHook(vlPostEventHook hook);
void PostInputEvent(vlDisplay *display, uint32_t type, int32_t a, int32_t b, int32_t c, void *data);
