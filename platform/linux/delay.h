// Timed wait that keeps windows responsive.
#pragma once

#include <cstdint>

struct vlVmState;

// Waits `ms` milliseconds while window-system events keep being handled.
// Returns 0; the stored error code of the event loop when quitting was
// requested (ERR_USERABORT when it stored none); ERR_TIMER when the wait's
// timer cannot be made. 0 or less returns 0 at once. Main thread only.
int32_t DelayWithEvents(vlVmState *state, int32_t ms);
