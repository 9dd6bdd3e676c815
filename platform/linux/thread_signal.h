// One-shot wake-up flags with a condition variable.
//
// A vlSignal has no mutex of its own: its users set it and wait for it under
// a vlMutex they share. A signal set before anyone waits is not lost: the
// next wait consumes it without blocking.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "platform/linux/mutex.h"

struct vlThread;

struct vlSignal {
    int32_t flag;             // 1 after SetSignal, 0 once a wait consumed it
    pthread_cond_t condition;
};

// Allocates a signal with flag 0; NULL when out of memory.
vlSignal *NewSignal();
// Sets the flag and wakes one waiter. Call with the users' mutex held.
void SetSignal(vlSignal *signal);
// Waits (with `mutex` held exactly once by the caller) until the flag is 1,
// then clears it. Returns at once when the signal was already set.
// `thread` is the calling worker; it is not used here. Returns 0.
int32_t WaitSignal(vlSignal *signal, vlMutex *mutex, vlThread *thread);
// Results of WaitSignalTimed.
constexpr int32_t SIGNALWAIT_TIMEOUT = 0;
constexpr int32_t SIGNALWAIT_STOP = 1;  // the calling worker was asked to stop
constexpr int32_t SIGNALWAIT_SET = 2;   // the flag was set (and is cleared)
// Like WaitSignal, for at most `milliseconds` on the monotonic clock (0 or
// less: no wait). A stop request of `thread` (NULL: none) wins over the
// flag; the owner that asks for the stop sets the signal to wake it.
int32_t WaitSignalTimed(vlSignal *signal, vlMutex *mutex, vlThread *thread, int64_t milliseconds);
// Destroys the condition and frees the record. NULL does nothing.
void FreeSignal(vlSignal *signal);
