// Stopwatch objects and the waits of the system library.
#include "libs/system/commands/system_timers.h"

#include <cmath>
#include <cstring>

#include "libs/library_objects.h"
#include "libs/system/commands/system_library.h"
#include "platform/linux/delay.h"
#include "platform/linux/memory.h"
#include "platform/linux/wakeup.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Units of Wait (the system constants SECONDS, MILLISECONDS and TICKS).
enum : int32_t { UNIT_SECONDS = 0, UNIT_MILLISECONDS = 1, UNIT_TICKS = 2 };
constexpr int32_t kTickMs = 20;

vlObjectHeader **TimerList() { return &gTimerObjectList; }

int32_t Delay(vlVmState *state, int32_t ms) {
    if (ms <= 0) return 0;
    // The waits sleep in the wake-up pipe and are woken by the timer
    // signal; both must exist before the first timer is armed.
    vlErrorCode e = PrepareWakeups();
    if (e != 0) return e;
    return DelayWithEvents(state, ms);
}

// The timer named by the argument at `index`: 0 with *out set, else
// ERR_FINDARRAY for a handle or ERR_FINDTIMER with the id.
vlErrorCode TimerArgument(vlVmState *state, int32_t index, vlTimer **out) {
    const vlObjectRef ref = GetArgObjectRef(state, index);
    vlObjectHeader *object = nullptr;
    vlErrorCode e = FindObjectOrError(OBJ_TIMER, &ref, ERR_FINDTIMER, &object);
    if (e != 0) return e;
    *out = reinterpret_cast<vlTimer *>(object);
    return 0;
}

// Clears a timer except its identity and list link, and starts it now.
// Its object data is released first, so that nothing it held leaks.
void RestartTimer(vlVmState *state, vlTimer *timer) {
    FreeObjectDataList(state, &timer->header.objectData);
    timer->accumulated = vlTimeval{0, 0};
    timer->paused = 0;
    GetTimeval(&timer->start);
}

void FreeTimer(vlVmState *state, vlTimer *timer) {
    FreeObjectDataList(state, &timer->header.objectData);
    FreeMemory(timer);
}

void ReleaseTimer(vlVmState *state, vlObjectHeader *object) { FreeTimer(state, reinterpret_cast<vlTimer *>(object)); }

}  // namespace

int64_t TimerElapsedMs(const vlTimer *timer, const vlTimeval *now) {
    int64_t seconds = timer->accumulated.seconds;
    int64_t micros = timer->accumulated.microseconds;
    if (!timer->paused) {
        seconds += static_cast<int64_t>(now->seconds) - timer->start.seconds;
        micros += static_cast<int64_t>(now->microseconds) - timer->start.microseconds;
    }
    return seconds * 1000 + micros / 1000;
}

void FreeSystemTimers(vlVmState *state) { FreeLibraryObjects(state, TimerList(), ReleaseTimer); }

int32_t CmdStartTimer(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    if (!isNil) {
        for (vlObjectHeader *o = gTimerObjectList; o != nullptr; o = o->next) {
            if (o->id == id && o->handle == nullptr) {
                RestartTimer(state, reinterpret_cast<vlTimer *>(o));
                return 0;
            }
        }
    }
    auto *timer = static_cast<vlTimer *>(NewLibraryObject(TimerList(), sizeof(vlTimer), OBJ_TIMER, id, isNil));
    if (timer == nullptr) return ERR_MEM;
    GetTimeval(&timer->start);
    return ReturnNewObject(state, timer, isNil);
}

int32_t CmdStopTimer(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return FreeObjectArgument(state, 1, OBJ_TIMER, ERR_FINDTIMER, TimerList(), ReleaseTimer);
}

int32_t CmdGetTimer(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlTimer *timer = nullptr;
    vlErrorCode e = TimerArgument(state, 1, &timer);
    if (e != 0) return e;
    vlTimeval now;
    GetTimeval(&now);
    VmPushNumber(state, static_cast<double>(TimerElapsedMs(timer, &now)));
    return 1;
}

int32_t CmdPauseTimer(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlTimer *timer = nullptr;
    vlErrorCode e = TimerArgument(state, 1, &timer);
    if (e != 0) return e;
    if (timer->paused) return 0;
    vlTimeval now;
    GetTimeval(&now);
    SubtractTimeval(&now, &timer->start);
    AddTimeval(&timer->accumulated, &now);
    timer->paused = 1;
    timer->start = vlTimeval{0, 0};
    return 0;
}

int32_t CmdResumeTimer(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlTimer *timer = nullptr;
    vlErrorCode e = TimerArgument(state, 1, &timer);
    if (e != 0) return e;
    if (!timer->paused) return 0;
    timer->paused = 0;
    GetTimeval(&timer->start);
    return 0;
}

int32_t CmdResetTimer(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    vlTimer *timer = nullptr;
    vlErrorCode e = TimerArgument(state, 1, &timer);
    if (e != 0) return e;
    int32_t ms = GetArgIntegerOpt(state, 2, 0);
    // A negative time cannot be held by the accumulated seconds; it starts at 0.
    if (ms < 0) ms = 0;
    timer->accumulated.seconds = static_cast<uint32_t>(ms / 1000);
    timer->accumulated.microseconds = static_cast<uint32_t>(ms % 1000) * 1000u;
    timer->paused = 0;
    GetTimeval(&timer->start);
    return 0;
}

int32_t CmdWaitTimer(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    vlTimer *timer = nullptr;
    vlErrorCode e = TimerArgument(state, 1, &timer);
    if (e != 0) return e;
    const int32_t ms = GetArgInteger(state, 2);
    const int32_t restart = GetArgIntegerOpt(state, 3, 1);
    if (timer->paused) return ERR_WRONGUSAGE;
    vlTimeval now;
    GetTimeval(&now);
    const int64_t left = static_cast<int64_t>(ms) - TimerElapsedMs(timer, &now);
    if (left > 0) {
        e = Delay(state, static_cast<int32_t>(left));
        if (e != 0) return e;
    }
    // The wait ran script handlers: the timer may be gone.
    if (restart != 0 && TimerArgument(state, 1, &timer) == 0) RestartTimer(state, timer);
    return 0;
}

int32_t CmdWait(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    const double amount = std::trunc(GetArgNumber(state, 1));
    const int32_t unit = GetArgIntegerOpt(state, 2, UNIT_TICKS);
    if (!(amount > 0)) return 0;
    double ms = amount;
    if (unit == UNIT_TICKS) ms = amount * kTickMs;
    else if (unit == UNIT_SECONDS) ms = amount * 1000;
    // Waits beyond the range of a millisecond count wait as long as it goes.
    const int32_t wait = ms >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(ms);
    return Delay(state, wait);
}
