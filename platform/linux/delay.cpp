#include "platform/linux/delay.h"

#include <csignal>
#include <ctime>

#include "base/error_codes.h"
#include "platform/linux/event_hooks.h"
#include "platform/linux/wakeup.h"

int32_t DelayWithEvents(vlVmState *state, int32_t ms)
{
    if (ms <= 0)
        return 0;

    // A NULL signal value tells OnTimerSignal that this is the wait's timer.
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGRTMIN;
    ev.sigev_value.sival_ptr = nullptr;
    timer_t timer;
    if (timer_create(CLOCK_REALTIME, &ev, &timer) != 0)
        return ERR_TIMER;

    // Cleared before the timer is armed, so an early expiry is never lost.
    gDelayExpired.store(0);
    itimerspec spec{};
    spec.it_value.tv_sec = ms / 1000;
    spec.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    if (timer_settime(timer, 0, &spec, nullptr) != 0) {
        timer_delete(timer);
        return ERR_TIMER;
    }

    int32_t code = 0;
    for (;;) {
        WaitForEventHook(state, 0, nullptr);
        if (gDelayExpired.load())
            break;
        int32_t error = 0;
        if (ServiceEventsHook(state, nullptr, &error) != 0) {
            code = error != 0 ? error : ERR_USERABORT;
            break;
        }
    }
    timer_delete(timer);
    return code;
}
