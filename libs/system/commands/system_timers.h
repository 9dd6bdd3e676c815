// The system library's stopwatch objects (TIMER, object type 53) and its
// waits: StartTimer, StopTimer, GetTimer, PauseTimer, ResumeTimer,
// ResetTimer, WaitTimer and Wait. Main thread only.
#pragma once

#include <cstdint>

#include "platform/linux/time_locale.h"
#include "runtime/core/object_registry.h"

struct vlVmState;

// A stopwatch. Its elapsed time is accumulated + (now - start) while it
// runs, accumulated alone while it is paused.
struct vlTimer {
    vlObjectHeader header;  // type OBJ_TIMER; lives in gTimerObjectList
    vlTimeval start;
    vlTimeval accumulated;
    int32_t paused;
};

// The elapsed milliseconds of a timer at the time `now`.
int64_t TimerElapsedMs(const vlTimer *timer, const vlTimeval *now);

// Frees every timer with its object data (shutdown of the system library).
void FreeSystemTimers(vlVmState *state);

int32_t CmdWait(vlVmState *state);
int32_t CmdGetTimer(vlVmState *state);
int32_t CmdPauseTimer(vlVmState *state);
int32_t CmdResumeTimer(vlVmState *state);
int32_t CmdStartTimer(vlVmState *state);
int32_t CmdStopTimer(vlVmState *state);
int32_t CmdWaitTimer(vlVmState *state);
int32_t CmdResetTimer(vlVmState *state);
