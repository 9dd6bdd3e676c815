// The event library's wait for the next event, which the platform's timed
// waits (DelayWithEvents) call between their checks. The event library
// fills this file with its dispatcher: until it is built there is no queue
// to look at, so waiting for an event is waiting for the next wake-up of
// the main thread (a timer signal, a worker's message or X input).
#include "platform/linux/event_seams.h"
#include "platform/linux/wakeup.h"

int32_t WaitForEvent(vlVmState *state, int32_t arg, int32_t *out) {
    WaitForWakeup(state, arg);
    if (out != nullptr) *out = 0;
    return 0;
}
