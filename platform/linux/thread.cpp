/*
 * Starts POSIX threads and runs the handshakes between an owner and its worker. NewThread blocks
 * on a condition until the worker reports, then hands out the record or, after a failure, joins
 * the worker and frees everything. Stop and exit requests travel through atomics that the worker
 * polls. The owner calls RequestThreadStop before FreeThread, since FreeThread only permits the
 * exit and then joins.
 */
#include "platform/linux/thread.h"

#include <cerrno>
#include <new>
#include <sched.h>
#include <unistd.h>

#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"

namespace {

// Creates the thread with round-robin scheduling at `priority`, clamped to
// what the system allows (Linux: 1 to 99). The policy is set explicitly so
// that the creating thread's own scheduling is not inherited.
int CreateRealtimeThread(pthread_t *out, vlThreadEntry entry, void *arg, int32_t priority)
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0)
        return rc;
    int lo = sched_get_priority_min(SCHED_RR);
    int hi = sched_get_priority_max(SCHED_RR);
    // With limits 1 and 99, a request for 200 becomes 99 and one for -5 becomes 1. A limit that
    // could not be read is negative and is skipped.
    int prio = priority;
    if (hi >= 0 && prio > hi)
        prio = hi;
    if (lo >= 0 && prio < lo)
        prio = lo;
    sched_param param{};
    param.sched_priority = prio;
    rc = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    if (rc == 0)
        rc = pthread_attr_setschedpolicy(&attr, SCHED_RR);
    if (rc == 0)
        rc = pthread_attr_setschedparam(&attr, &param);
    if (rc == 0)
        rc = pthread_create(out, &attr, entry, arg);
    pthread_attr_destroy(&attr);
    return rc;
}

} // namespace

// Only refusals of the scheduling lead to the second attempt. Other errors, such as EAGAIN for
// lack of resources, return 0 at once.
pthread_t StartThread(vlThreadEntry entry, void *arg, int32_t priority)
{
    pthread_t id{};
    int rc = EPERM;
    if (priority != 0)
        rc = CreateRealtimeThread(&id, entry, arg, priority);
    // Without a priority, or when real-time scheduling is refused (a normal
    // user gets EPERM), the thread runs with normal scheduling.
    if (priority == 0 || rc == EPERM || rc == EINVAL || rc == ENOTSUP)
        rc = pthread_create(&id, nullptr, entry, arg);
    if (rc != 0)
        return 0;
    return id;
}

vlThread *NewThread(const char *, vlThreadEntry entry, void *userData,
                    intptr_t, int32_t, int32_t priority)
{
    void *mem = AllocMemory(sizeof(vlThread), 1);
    if (!mem)
        return nullptr;
    vlThread *t = new (mem) vlThread();
    t->userData = userData;
    if (InitRecursiveMutex(&t->mutex) != 0) {
        FreeMemory(t);
        return nullptr;
    }
    if (pthread_cond_init(&t->condition, nullptr) != 0) {
        pthread_mutex_destroy(&t->mutex);
        FreeMemory(t);
        return nullptr;
    }

    // The mutex and condition must exist by now, because the worker may report before this call
    // returns.
    t->thread = StartThread(entry, t, priority);
    if (t->thread == 0) {
        pthread_cond_destroy(&t->condition);
        pthread_mutex_destroy(&t->mutex);
        FreeMemory(t);
        return nullptr;
    }

    // An early report is not lost, as the loop tests the flag before it waits. A worker that
    // neither reports success nor failure blocks the owner here for good.
    pthread_mutex_lock(&t->mutex);
    while (t->reported == 0)
        pthread_cond_wait(&t->condition, &t->mutex);
    pthread_mutex_unlock(&t->mutex);

    if (t->failed.load() == 0)
        return t;

    // The worker gave up during its set-up: no thread outlives a failed start.
    pthread_join(t->thread, nullptr);
    pthread_cond_destroy(&t->condition);
    pthread_mutex_destroy(&t->mutex);
    FreeMemory(t);
    return nullptr;
}

void RequestThreadStop(vlThread *thread)
{
    thread->stopRequested.store(1);
}

void FreeThread(vlThread *thread)
{
    if (!thread)
        return;
    // Set before the join; a worker in WaitForThreadExit would otherwise never end and the join
    // would hang.
    thread->exitAllowed.store(1);
    pthread_join(thread->thread, nullptr);
    pthread_cond_destroy(&thread->condition);
    pthread_mutex_destroy(&thread->mutex);
    thread->~vlThread();
    FreeMemory(thread);
}

vlThread *GetThreadStartArg(void *arg, void *)
{
    return static_cast<vlThread *>(arg);
}

void *GetThreadUserData(vlThread *thread)
{
    return thread->userData;
}

void ReportThreadStarted(vlThread *thread)
{
    pthread_mutex_lock(&thread->mutex);
    thread->reported = 1;
    pthread_cond_signal(&thread->condition);
    pthread_mutex_unlock(&thread->mutex);
}

void *ReportThreadResult(vlThread *thread, int32_t failed)
{
    // Stored before the report, so the owner woken by it already sees the failure. A result of 0
    // wakes nobody, since a successful start was reported earlier.
    thread->failed.store(failed);
    if (failed != 0)
        ReportThreadStarted(thread);
    return nullptr;
}

int32_t IsThreadStopRequested(vlThread *thread)
{
    return thread->stopRequested.load();
}

void WaitForThreadExit(vlThread *thread)
{
    while (thread->exitAllowed.load() == 0)
        usleep(1000);
}

void PrepareAudioThread()
{
}

void ResetInputState(vlDisplay *)
{
}
