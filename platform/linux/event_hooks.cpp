/*
 * Forwards calls to the functions installed in gEventHooks and supplies a fallback for a NULL
 * member. The member is tested on each call, so a function takes effect as soon as it is
 * installed.
 */
#include "platform/linux/event_hooks.h"

#include "platform/linux/memory.h"
#include "platform/linux/wakeup.h"

vlEventHooks gEventHooks = {nullptr, nullptr, nullptr, nullptr, nullptr};

int32_t ServiceEventsHook(vlVmState *state, void *hook, int32_t *errorOut) {
    if (gEventHooks.ServiceEvents) return gEventHooks.ServiceEvents(state, hook, errorOut);
    if (errorOut) *errorOut = 0;
    return 0;
}

int32_t WaitForEventHook(vlVmState *state, int32_t arg, int32_t *out) {
    if (gEventHooks.WaitForEvent) return gEventHooks.WaitForEvent(state, arg, out);
    WaitForWakeup(state, arg);
    if (out) *out = 0;
    return 0;
}

int32_t AddIntervalHook(vlVmState *state, const vlTimerIdPair *ids, int32_t ms, int32_t internal) {
    // The fallback 0 equals the success code, so the result does not show whether an interval was
    // started.
    return gEventHooks.AddInterval ? gEventHooks.AddInterval(state, ids, ms, internal) : 0;
}

int32_t RemoveIntervalHook(vlVmState *state, const vlTimerIdPair *ids) {
    return gEventHooks.RemoveInterval ? gEventHooks.RemoveInterval(state, ids) : 0;
}

// In the fallback, data of type 22 is freed and data of type 23 is left alone.
void PostEventHook(vlDisplay *display, uint32_t type, int32_t a, int32_t b, int32_t c, void *data) {
    // Event types from 23 on belong to plug-ins, whose data stays theirs.
    if (gEventHooks.PostEvent) gEventHooks.PostEvent(display, type, a, b, c, data);
    else if (type < 23) FreeMemory(data);
}
