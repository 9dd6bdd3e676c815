/*
 * Keeps input events in a fixed array whose front is the earliest post, and hands them from
 * posting threads to a reader. PostEvent stamps and appends under the mutex; a reader copies
 * entries with ReadQueuedEvent, optionally taking their data, and then drops them with
 * RemoveQueuedEvents. Removal and expiry both end in RemoveFront, which frees the data that was
 * not taken and closes the gap. Stamps and expiry share one replaceable clock.
 */
#include "libs/event/event_queue.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "libs/event/event_dispatch.h"
#include "libs/event/event_display.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/wakeup.h"
#include "base/run_globals.h"
#include "runtime/core/runtime_tags.h"

vlQueuedEvent gEventQueue[VL_EVENT_QUEUE_SIZE];
int32_t gEventQueueCount = 0;

namespace {

std::atomic<vlEventClock> gClock{nullptr};

pthread_t gMainThread;
// Set with release order after gMainThread is written, so a thread that reads true here also sees
// the finished thread id.
std::atomic<bool> gMainThreadKnown{false};

bool OnMainThread() {
    return gMainThreadKnown.load(std::memory_order_acquire) && pthread_equal(pthread_self(), gMainThread);
}

void FreeEventData(uint32_t type, void *data) {
    if (data != nullptr && EventOwnsData(type)) FreeMemory(data);
}

// Frees the data of entries 0 .. last (entries in use only) and removes
// them; the slots left behind hold no data pointer. Mutex held.
void RemoveFront(int32_t last) {
    const int32_t count = gEventQueueCount;
    // Clamping lets callers pass a last that is too large: with 3 entries, 256 becomes 2. On an
    // empty queue it becomes -1 and nothing is freed.
    if (last >= count - 1) last = count - 1;
    for (int32_t i = 0; i <= last; i++) {
        FreeEventData(gEventQueue[i].type, gEventQueue[i].data);
        gEventQueue[i].data = nullptr;
    }
    const int32_t removed = last + 1;
    const int32_t rest = count - removed;
    // With 5 entries and last = 1, entries 2 to 4 move to slots 0 to 2. Slots 3 and 4 still hold
    // copies of moved pointers, which the next loop clears so that no block is named twice.
    if (rest > 0) std::memmove(&gEventQueue[0], &gEventQueue[removed], sizeof(vlQueuedEvent) * rest);
    for (int32_t i = rest > 0 ? rest : 0; i < count; i++) gEventQueue[i].data = nullptr;
    gEventQueueCount = rest > 0 ? rest : 0;
}

}  // namespace

void SetEventClock(vlEventClock clock) { gClock.store(clock, std::memory_order_release); }

void EventClockNow(vlTimeval *now) {
    vlEventClock clock = gClock.load(std::memory_order_acquire);
    if (clock != nullptr) {
        clock(now);
        return;
    }
    // The time of day at the kernel's tick: ages are compared with a
    // time-out of the order of a second, and every post and every dispatch
    // cycle reads it.
    timespec ts;
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    now->seconds = static_cast<uint32_t>(ts.tv_sec);
    now->microseconds = static_cast<uint32_t>(ts.tv_nsec / 1000);
}

void SetEventMainThread() {
    gMainThread = pthread_self();
    gMainThreadKnown.store(true, std::memory_order_release);
}

int64_t EventAgeMs(const vlTimeval *stamp, const vlTimeval *now) {
    // The signed difference handles a microsecond borrow: from 10 s 900000 to 12 s 100000 it is
    // 2000000 - 800000 = 1200000, or 1200 ms.
    const int64_t micros = (static_cast<int64_t>(now->seconds) - stamp->seconds) * 1000000 +
                           (static_cast<int64_t>(now->microseconds) - stamp->microseconds);
    return micros > 0 ? micros / 1000 : 0;
}

void PostEvent(vlDisplay *display, uint32_t type, int32_t a, int32_t b, int32_t c, void *data) {
    vlMutex *mutex = gEventQueueMutex;
    if (mutex == nullptr) {
        FreeEventData(type, data);
        return;
    }
    LockMutex(mutex);
    bool queued = false;
    // Has to be read before the append and under the same lock, as the count is at least 1
    // afterwards.
    const bool wasEmpty = gEventQueueCount == 0;
    if (gEventQueueCount < VL_EVENT_QUEUE_SIZE && !(type == EVT_SIZEWINDOW && DisplayScalesItself(display))) {
        vlQueuedEvent &e = gEventQueue[gEventQueueCount];
        e.type = type;
        e.a = a;
        e.b = b;
        e.c = c;
        e.display = display;
        e.data = data;
        EventClockNow(&e.stamp);
        gEventQueueCount++;
        queued = true;
    }
    UnlockMutex(mutex);
    // A main thread that waits has found the queue empty: the post that
    // makes it non-empty wakes it; later ones find it awake or about to
    // look at the queue anyway.
    if (!queued) FreeEventData(type, data);
    else if (wasEmpty && !OnMainThread()) WakeMainThread();
}

int32_t ReadQueuedEvent(vlVmState *, int32_t n, vlEventInfo *info, int32_t take) {
    if (n < 0 || n >= VL_EVENT_QUEUE_SIZE || n >= gEventQueueCount) return 0;
    vlQueuedEvent &e = gEventQueue[n];
    *info = vlEventInfo{};
    info->display = e.display;
    info->type = e.type;
    info->data = e.data;
    switch (e.type) {
    case EVT_LEFTMOUSE:
    case EVT_RIGHTMOUSE:
    case EVT_MIDMOUSE:
        info->x = e.a;
        info->y = e.b;
        info->down = e.c;
        break;
    case EVT_DROPFILES:
    case EVT_TOUCH:
        info->x = e.a;
        info->y = e.b;
        break;
    case EVT_KEY:
        info->down = e.a;
        info->key2 = e.b;
        info->key = e.c;
        break;
    default:
        break;
    }
    // The entry itself stays queued without its data, so a later RemoveFront has nothing to free
    // and the block stays with the reader.
    if (take) e.data = nullptr;
    return n + 1;
}

int32_t RemoveQueuedEvents(vlVmState *, int32_t n, int32_t lock) {
    vlMutex *mutex = gEventQueueMutex;
    if (n != -1 && (n < 0 || n >= VL_EVENT_QUEUE_SIZE)) return 0;
    if (lock && mutex) LockMutex(mutex);
    RemoveFront(n == -1 ? VL_EVENT_QUEUE_SIZE : n);
    if (lock && mutex) UnlockMutex(mutex);
    return 0;
}

int32_t ExpireQueuedEventsLocked(vlVmState *) {
    if (gEventQueueCount == 0) return 0;
    vlTimeval now;
    EventClockNow(&now);
    int32_t last = -1;
    // The scan runs to the end because a clock change can leave an older stamp behind a younger
    // one. Ages of 100, 3000 and 50 ms with a time-out of 1000 give last = 1, so the 100 ms entry
    // goes too.
    for (int32_t i = 0; i < gEventQueueCount; i++) {
        if (EventAgeMs(&gEventQueue[i].stamp, &now) > gEventTimeout) last = i;
    }
    if (last >= 0) RemoveFront(last);
    return 0;
}

int32_t ExpireQueuedEvents(vlVmState *state) {
    vlMutex *mutex = gEventQueueMutex;
    if (mutex) LockMutex(mutex);
    ExpireQueuedEventsLocked(state);
    if (mutex) UnlockMutex(mutex);
    return 0;
}

void ForgetDisplayEvents(vlDisplay *display) {
    if (display == nullptr) return;
    vlMutex *mutex = gEventQueueMutex;
    if (mutex) LockMutex(mutex);
    // The entries stay queued without a display, which keeps their order and numbering for a
    // reader.
    for (vlQueuedEvent &e : gEventQueue) {
        if (e.display == display) e.display = nullptr;
    }
    if (mutex) UnlockMutex(mutex);
    ForgetDispatchDisplay(display);
}
