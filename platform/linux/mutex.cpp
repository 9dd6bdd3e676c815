/*
 * Wraps POSIX mutexes in heap records. NewMutex allocates a record and has InitRecursiveMutex set
 * it up; FreeMutex destroys the mutex before releasing its memory.
 */
#include "platform/linux/mutex.h"

#include "platform/linux/memory.h"

int InitRecursiveMutex(pthread_mutex_t *mutex)
{
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0)
        return rc;
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0)
        rc = pthread_mutex_init(mutex, &attr);
    // The attributes matter only during initialisation, so they are destroyed on success and
    // failure alike; rc keeps the earlier result.
    pthread_mutexattr_destroy(&attr);
    return rc;
}

vlMutex *NewMutex()
{
    vlMutex *m = static_cast<vlMutex *>(AllocMemory(sizeof(vlMutex), 1));
    if (!m)
        return nullptr;
    if (InitRecursiveMutex(&m->mutex) != 0) {
        FreeMemory(m);
        return nullptr;
    }
    return m;
}

void LockMutex(vlMutex *mutex)
{
    pthread_mutex_lock(&mutex->mutex);
}

void UnlockMutex(vlMutex *mutex)
{
    pthread_mutex_unlock(&mutex->mutex);
}

void FreeMutex(vlMutex *mutex)
{
    if (!mutex)
        return;
    pthread_mutex_destroy(&mutex->mutex);
    FreeMemory(mutex);
}
