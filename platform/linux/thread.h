// Threads: a bare start with an optional round-robin priority, and managed
// worker threads with a start handshake, a stop request and an exit
// handshake.
//
// A managed worker is written like this:
//
//     void *Worker(void *arg) {
//         vlThread *self = GetThreadStartArg(arg, nullptr);
//         ... set up; on failure: return ReportThreadResult(self, 1);
//         ReportThreadStarted(self);
//         while (!IsThreadStopRequested(self)) { ... work ... }
//         WaitForThreadExit(self);
//         return ReportThreadResult(self, 0);
//     }
//
// and its owner calls NewThread, later RequestThreadStop (waking the worker
// if it waits on a vlSignal) and FreeThread.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

struct vlDisplay;

typedef void *(*vlThreadEntry)(void *arg);

struct vlThread {
    pthread_t thread;                   // from StartThread
    pthread_cond_t condition;           // start handshake
    pthread_mutex_t mutex;              // recursive; guards `reported`
    void *userData;                     // as given to NewThread
    std::atomic<int32_t> failed;        // set by the worker when its start failed
    int32_t reported;                   // 1 once the worker reported (under mutex)
    std::atomic<int32_t> stopRequested; // set by the owner
    std::atomic<int32_t> exitAllowed;   // set by the owner in FreeThread
};

// Starts a joinable thread running entry(arg). Priority 0 uses default
// attributes. A non-zero priority asks for round-robin scheduling with that
// priority, clamped to the range the system allows; when real-time
// scheduling is not permitted the thread starts with normal scheduling.
// Returns the thread identifier, or 0 when no thread could be created.
pthread_t StartThread(vlThreadEntry entry, void *arg, int32_t priority);

// Owner side. NewThread returns once the worker reported that it started;
// NULL when the record or the thread cannot be made or the worker reported
// failure (the worker has then ended and been joined). `name`, `word` and
// `number` are accepted for the interface and not used on this platform.
vlThread *NewThread(const char *name, vlThreadEntry entry, void *userData,
                    intptr_t word, int32_t number, int32_t priority);
void RequestThreadStop(vlThread *thread);
// Lets the worker out of WaitForThreadExit, joins it and frees the record.
void FreeThread(vlThread *thread);

// Worker side (inside the entry function).
vlThread *GetThreadStartArg(void *arg, void *unused);
void *GetThreadUserData(vlThread *thread);
void ReportThreadStarted(vlThread *thread);
// Stores the failure flag; a non-zero flag also releases the owner. Returns
// NULL, which every entry function returns.
void *ReportThreadResult(vlThread *thread, int32_t failed);
int32_t IsThreadStopRequested(vlThread *thread);
// Sleeps 1 ms at a time until the owner allows the exit.
void WaitForThreadExit(vlThread *thread);

// Hooks the portable code calls at fixed points; nothing to do here.
void PrepareAudioThread();
void ResetInputState(vlDisplay *display);
