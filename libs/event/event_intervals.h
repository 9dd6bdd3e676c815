// Intervals and timeouts: script objects (INTERVAL 41, TIMEOUT 42) backed by
// the platform's POSIX timers. The timer's signal only marks the timer
// fired; the dispatcher finds it and runs the object's function. The same
// objects give the event library its internal 20 ms ticker (AddInterval
// with `internal`, no function). Main thread only.
#pragma once

#include <cstdint>

#include "platform/linux/timer.h"
#include "runtime/core/object_registry.h"

struct vlVmState;

struct vlInterval {
    vlObjectHeader header;  // type OBJ_INTERVAL or OBJ_TIMEOUT
    int32_t handler;        // registry reference of the function; -1 for the ticker
    int32_t period;         // ms, as given at creation
    int32_t userdata;       // registry reference, -1 = none
};

extern vlObjectHeader *gIntervalList;
extern vlObjectHeader *gTimeoutList;

// 0 with the record; else *out = NULL and ERR_FINDARRAY for a handle, or
// ERR_FINDINTERVAL / ERR_FINDTIMEOUT with the id as the error's number.
int32_t FindInterval(const vlObjectRef *ids, vlInterval **out);
int32_t FindTimeout(const vlObjectRef *ids, vlInterval **out);

// Appends an INTERVAL with the id pair and starts its timer. With
// `internal` it has no function and no user data (the shared 20 ms ticker);
// otherwise the running command's argument 2 is the function and argument
// 4, when there are four, the user data. 0, or the error of the timer start
// (nothing is left listed then).
int32_t AddInterval(vlVmState *state, const vlTimerIdPair *ids, int32_t ms, int32_t internal);
// Unlinks and frees the INTERVAL with the id pair, releasing its references
// and stopping its timer: 0, or the errors of FindInterval.
int32_t RemoveInterval(vlVmState *state, const vlTimerIdPair *ids);

// Unlinks a timeout before its handler runs: its object data is freed with
// the record; the function and user-data references are handed to the
// caller (*function, *userdata), which releases them after the call.
void TakeTimeout(vlVmState *state, vlInterval *timeout, int32_t *function, int32_t *userdata);

// Unlinks and frees a timeout with its references and stops its timer
// (ClearTimeout): 0, or the errors of FindTimeout.
int32_t RemoveTimeout(vlVmState *state, const vlObjectRef *ids);

// Frees every interval and timeout with their references, object data and
// timers (the event library's shutdown).
void FreeIntervalsAndTimeouts(vlVmState *state);

int32_t CmdSetInterval(vlVmState *state);
int32_t CmdSetTimeout(vlVmState *state);
int32_t CmdClearInterval(vlVmState *state);
int32_t CmdClearTimeout(vlVmState *state);
int32_t CmdChangeInterval(vlVmState *state);
