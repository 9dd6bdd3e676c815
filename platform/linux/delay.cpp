#include "platform/linux/delay.h"

#include <csignal>
#include <ctime>

#include "base/error_codes.h"
#include "platform/linux/event_hooks.h"
#include "platform/linux/timer.h"
#include "platform/linux/timer_slots.h"
#include "platform/linux/wakeup.h"

int32_t DelayWithEvents(vlVmState *state, int32_t ms)
{
    if (ms <= 0)
        return 0;

    // Each wait has a timer slot of its own, bound to a node on this stack
    // frame: the wake-up drain marks this node fired when its expiry
    // arrives, also when the drain runs in a wait nested in an event handler
    // of this one. Not being in the timer list, the node is seen by nothing
    // else; its slot is released before the frame ends.
    vlTimerNode node{};
    node.kind = TIMER_TIMEOUT;
    node.slotToken = AcquireTimerSlot(&node);
    if (node.slotToken == 0)
        return ERR_TIMER;
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGRTMIN;
    ev.sigev_value.sival_ptr = reinterpret_cast<void *>(static_cast<uintptr_t>(node.slotToken));
    if (timer_create(CLOCK_REALTIME, &ev, &node.timer) != 0) {
        ReleaseTimerSlot(node.slotToken);
        return ERR_TIMER;
    }
    itimerspec spec{};
    spec.it_value.tv_sec = ms / 1000;
    spec.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    int32_t code = 0;
    if (timer_settime(node.timer, 0, &spec, nullptr) != 0)
        code = ERR_TIMER;

    // The expiry is looked at before every sleep: a nested wait may have
    // taken its message from the pipe already.
    while (code == 0 && !node.fired) {
        WaitForEventHook(state, 0, nullptr);
        if (node.fired)
            break;
        int32_t error = 0;
        if (ServiceEventsHook(state, nullptr, &error) != 0)
            code = error != 0 ? error : ERR_USERABORT;
    }
    timer_delete(node.timer);
    ReleaseTimerSlot(node.slotToken);
    return code;
}
