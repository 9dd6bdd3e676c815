// The wake-up pipe and the main thread's one place of sleep.
//
// The main thread sleeps only in WaitForWakeup, a wait (poll) on the X
// connection and the read end of the wake-up pipe. Whatever must wake it
// and is not an X event (a timer that fired, a sample loop timer, pointer
// movement, a worker thread's message) writes a vlWakeMessage into the
// pipe. Signal handlers and threads only write the pipe and set atomic
// flags; every reaction runs on the main thread when it drains the pipe.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;

enum : int32_t {
    WAKE_ONLY = 0,
    WAKE_TIMER = 1,        // value: the timer's slot token (timer_slots.h)
    WAKE_SAMPLE_TIMER = 2, // value: the loop timer's token (audio_round.h)
    WAKE_POINTER = 3,      // value: 0
};

// One unit on the pipe, in host byte order. The value word is 64 bits wide
// so that it holds a pointer or a timer token; 16 bytes are written with
// one write(), which a pipe delivers whole, so writers never interleave.
struct vlWakeMessage {
    int32_t kind;
    int32_t reserved; // 0
    uint64_t value;
};
static_assert(sizeof(vlWakeMessage) == 16, "wake-up message layout");

// The two ends of the pipe (non-blocking, close-on-exec); -1 until
// CreateWakePipe ran. Read by signal handlers and other threads.
extern std::atomic<int32_t> gWakePipeRead;
extern std::atomic<int32_t> gWakePipeWrite;
// Descriptor of the main X connection; -1 until the display is open.
extern int32_t gXConnectionFd;
// Set by the X event pump when it stopped after its time budget with events
// still pending; the next WaitForWakeup then returns without blocking.
extern int32_t gPumpOutOfTime;

// Main thread, during platform start-up. CreateWakePipe: 0 or ERR_PIPE
// (a second call keeps the existing pipe). InstallTimerSignalHandlers:
// OnTimerSignal for SIGRTMIN and OnSampleTimerSignal for SIGRTMIN+1;
// 0 or ERR_SIGNAL.
vlErrorCode CreateWakePipe();
vlErrorCode InstallTimerSignalHandlers();
// Both of the above once (main thread): what a timer or a wait needs before
// the first timer signal can arrive. Later calls return 0 at once.
vlErrorCode PrepareWakeups();

// Writes {0, 0}; for worker threads that queued work for the main thread.
// Any thread; async-signal-safe.
void WakeMainThread();
// Writes one message; a full pipe loses it (the timer and sample-timer
// paths make up for that, see timer_slots.h). Async-signal-safe.
bool WriteWakeMessage(int32_t kind, uint64_t value);

// SA_SIGINFO handlers. OnTimerSignal: the value is a timer slot token
// (writes {1, token} unless that timer's expiry is already pending; a value
// that names no live slot is ignored). OnSampleTimerSignal: records the loop
// timer's token (its signal value: a channel and a generation) as pending
// and writes {2, token}; the main thread then hands it to the sample-timer
// handler. Both ignore signals that do not come from a timer
// (sigqueue or kill from elsewhere).
void OnTimerSignal(int signo, siginfo_t *info, void *context);
void OnSampleTimerSignal(int signo, siginfo_t *info, void *context);

// Main-thread reactions that belong to later code, installed by it:
// the audio output posts the sample-loop event of a channel and deletes its
// loop timer (a stale token, of a timer deleted meanwhile, changes nothing); the display code marks the focused display's pointer as
// moved. While none is installed the message is dropped (no channel plays,
// no display has the focus).
typedef void (*vlSampleTimerHandler)(uint64_t token);
typedef void (*vlPointerMovedHandler)();
void SetSampleTimerHandler(vlSampleTimerHandler handler);
void SetPointerMovedHandler(vlPointerMovedHandler handler);

// Blocks until the X connection or the pipe is readable, then applies every
// message in the pipe. Returns at once when the pump ran out of time (and
// clears that flag), or when there is nothing to wait on. Returns 0.
int32_t WaitForWakeup(vlVmState *state, int32_t arg = 0);

// Applies every message now in the pipe without waiting (part of
// WaitForWakeup).
void DrainWakePipe();

// Sleeps ms/1000 whole seconds, then the rest in microseconds; signals do
// not cut the sleep short. Runs no events. 0 or less returns at once.
void SleepMilliseconds(int32_t ms);
