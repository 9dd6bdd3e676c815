// Recursive mutexes: the thread that holds one may lock it again, and each
// lock needs its own unlock. Library code that already holds a mutex may
// therefore call functions that lock it again.
#pragma once

#include <pthread.h>

struct vlMutex {
    pthread_mutex_t mutex;
};

// Allocates and initialises a recursive mutex; NULL when out of memory.
vlMutex *NewMutex();
// Blocks until the calling thread holds the mutex (again, if it holds it).
void LockMutex(vlMutex *mutex);
// Releases one level of the calling thread's hold.
void UnlockMutex(vlMutex *mutex);
// Destroys and frees the mutex, which must not be held. NULL does nothing.
void FreeMutex(vlMutex *mutex);

// Initialises a caller-owned POSIX mutex as recursive (used by records that
// embed a mutex, such as the managed thread record). Returns 0 or an errno.
int InitRecursiveMutex(pthread_mutex_t *mutex);
