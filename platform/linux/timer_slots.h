// The table through which timer signals reach the main thread.
//
// A timer's signal value is not its list node but a token naming a slot of
// this table: the node may be freed while a signal is still on its way, and
// a signal handler must not touch freed memory. Slots live until the
// process ends, so a handler can always look at one; the token carries the
// slot's generation, so a signal of a removed timer is recognised and
// ignored. The handler marks its slot pending and writes a wake-up message
// only when the slot was not pending yet: expiries of one timer coalesce
// until the main thread collects them, and a wake-up message that was lost
// to a full pipe is made up for by a scan of the pending slots.
//
// Token layout: generation << 32 | index; index 0 and generation 0 are never
// used, so token 0 names no slot. Timers of the timer list and the timed
// waits (each wait its own slot, so nested waits never share one) take
// their tokens from here.
#pragma once

#include <cstdint>

struct vlTimerNode;

// Main thread only. Binds a free slot to `node`; 0 when the table is full
// or out of memory.
uint64_t AcquireTimerSlot(vlTimerNode *node);
// Main thread only. Frees the slot; later signals with its token are ignored.
void ReleaseTimerSlot(uint64_t token);

// Async-signal-safe. Marks the token's slot pending; true when it was not
// pending before (the caller then writes a wake-up message). False for an
// unknown or stale token.
bool MarkTimerSlotPending(uint64_t token);

// Main thread only. Clears the pending mark of a valid token and returns
// its node; NULL when the token is stale or not pending.
vlTimerNode *TakePendingTimer(uint64_t token);
// Main thread only. Takes every pending slot, calling `fired` for its node.
void TakeAllPendingTimers(void (*fired)(vlTimerNode *node));
