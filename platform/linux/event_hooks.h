// What the platform's timed waits, the requesters, the shared ticker and the
// runtime's line hook ask of the event library, which sits above them. The
// event library installs its functions in gEventHooks at start-up (see
// player/player_libraries.cpp). A member left NULL does the least that is
// true without an event library: there is no window-system input to
// service, waiting for an event is waiting for the next wake-up of the main
// thread, and no interval is kept.
#pragma once

#include <cstdint>

#include "platform/linux/timer.h"

struct vlVmState;
struct vlDisplay;

struct vlEventHooks {
    // Lets pending window-system input be handled once; stores 0 (or the
    // error code of a quit) through errorOut; 1 when the program is to quit.
    int32_t (*ServiceEvents)(vlVmState *state, void *hook, int32_t *errorOut);
    // Blocks until the next event or wake-up; stores 0 through `out` when
    // given; returns 0.
    int32_t (*WaitForEvent)(vlVmState *state, int32_t arg, int32_t *out);
    // Appends an interval of the event library and starts its timer through
    // ControlTimer; with `internal` no script function is attached. 0 or ERR_MEM.
    int32_t (*AddInterval)(vlVmState *state, const vlTimerIdPair *ids, int32_t ms, int32_t internal);
    // Removes the event library's interval with that id pair and stops its timer.
    int32_t (*RemoveInterval)(vlVmState *state, const vlTimerIdPair *ids);
    // Appends an event to the input queue (any thread). The queue owns the
    // data (event types 22 and below) from the call on, also when it drops
    // the event: the poster never frees it.
    void (*PostEvent)(vlDisplay *display, uint32_t type, int32_t a, int32_t b, int32_t c, void *data);
};
extern vlEventHooks gEventHooks;

// The calls through gEventHooks, with the behaviour above for a NULL member.
int32_t ServiceEventsHook(vlVmState *state, void *hook, int32_t *errorOut);
int32_t WaitForEventHook(vlVmState *state, int32_t arg, int32_t *out);
int32_t AddIntervalHook(vlVmState *state, const vlTimerIdPair *ids, int32_t ms, int32_t internal);
int32_t RemoveIntervalHook(vlVmState *state, const vlTimerIdPair *ids);
// Without an event library the event is dropped and its data (types 22 and
// below) freed.
void PostEventHook(vlDisplay *display, uint32_t type, int32_t a, int32_t b, int32_t c, void *data);
