/*
 * Implements a flag that one wait consumes, paired with a condition variable. Setters and waiters
 * hold the same mutex, which the wait releases while it sleeps; that closes the gap between
 * testing the flag and going to sleep.
 */
#include "platform/linux/thread_signal.h"

#include <cerrno>
#include <ctime>

#include "platform/linux/memory.h"
#include "platform/linux/thread.h"

vlSignal *NewSignal()
{
    vlSignal *s = static_cast<vlSignal *>(AllocMemory(sizeof(vlSignal), 1));
    if (!s)
        return nullptr;
    if (pthread_cond_init(&s->condition, nullptr) != 0) {
        FreeMemory(s);
        return nullptr;
    }
    return s;
}

void SetSignal(vlSignal *signal)
{
    signal->flag = 1;
    pthread_cond_signal(&signal->condition);
}

int32_t WaitSignal(vlSignal *signal, vlMutex *mutex, vlThread *)
{
    // The loop absorbs spurious wake-ups.
    while (signal->flag == 0)
        pthread_cond_wait(&signal->condition, &mutex->mutex);
    signal->flag = 0;
    return 0;
}

int32_t WaitSignalTimed(vlSignal *signal, vlMutex *mutex, vlThread *thread, int64_t milliseconds)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (milliseconds > 0) {
        // The deadline is absolute, so repeated wake-ups do not extend it. For example, 1500 ms
        // from 10.7 s first gives 11 s and 1200000000 ns, then carries to 12.2 s.
        deadline.tv_sec += time_t(milliseconds / 1000);
        deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec++;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    auto stopped = [thread] { return thread != nullptr && IsThreadStopRequested(thread); };
    // The loop absorbs spurious wake-ups; the clock never jumps.
    while (signal->flag == 0 && !stopped() && milliseconds > 0) {
        if (pthread_cond_clockwait(&signal->condition, &mutex->mutex, CLOCK_MONOTONIC,
                                   &deadline) == ETIMEDOUT)
            break;
    }
    // Tested before the flag, which therefore stays set after a stop. A flag set just as the time
    // ran out still counts as set.
    if (stopped())
        return SIGNALWAIT_STOP;
    if (signal->flag != 0) {
        signal->flag = 0;
        return SIGNALWAIT_SET;
    }
    return SIGNALWAIT_TIMEOUT;
}

void FreeSignal(vlSignal *signal)
{
    if (!signal)
        return;
    pthread_cond_destroy(&signal->condition);
    FreeMemory(signal);
}
