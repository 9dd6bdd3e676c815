/*
 * Keeps a singly linked list of nodes, each owning one POSIX timer and one slot whose token the
 * timer's signal carries. ControlTimer adds, removes and re-arms nodes. An expiry reaches a node
 * in two steps: MarkTimerFired or MarkAllPendingTimersFired trades the pending slot for its node
 * and sets the fired flag, and NextExpiredTimer later reads that flag while walking the list.
 */
#include "platform/linux/timer.h"

#include <csignal>
#include <cstring>

#include "base/error_codes.h"
#include "platform/linux/memory.h"
#include "platform/linux/timer_slots.h"

vlTimerNode *gTimerList = nullptr;

namespace {

bool SameIds(const vlTimerNode *n, const vlTimerIdPair *ids)
{
    return n->idPair.id == ids->id && n->idPair.handle == ids->handle;
}

// Splits milliseconds so that tv_nsec stays below one second: 1500 gives 1 s and 500000000 ns.
timespec MsToTimespec(int32_t ms)
{
    timespec ts{};
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return ts;
}

// `link` holds the address of the pointer to change, so an empty list needs no special case.
void AppendNode(vlTimerNode *node)
{
    vlTimerNode **link = &gTimerList;
    while (*link)
        link = &(*link)->next;
    node->next = nullptr;
    *link = node;
}

void UnlinkNode(vlTimerNode *node)
{
    for (vlTimerNode **link = &gTimerList; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            return;
        }
    }
}

// Compares addresses without reading through `node`, so the caller may pass a pointer whose node
// was already freed.
bool IsListed(const vlTimerNode *node)
{
    for (vlTimerNode *n = gTimerList; n; n = n->next)
        if (n == node)
            return true;
    return false;
}

// The node must be off the list already. Releasing the slot makes late signals with its token
// stale, so that happens before the memory goes.
void DestroyNode(vlTimerNode *node)
{
    timer_delete(node->timer);
    ReleaseTimerSlot(node->slotToken);
    FreeMemory(node);
}

void SetFired(vlTimerNode *node)
{
    node->fired = 1;
}

int32_t AddTimer(int32_t kind, const vlTimerIdPair *ids, int32_t ms)
{
    vlTimerNode *node = static_cast<vlTimerNode *>(AllocMemory(sizeof(vlTimerNode), 1));
    if (!node)
        return ERR_MEM;
    node->kind = kind;
    node->idPair = *ids;
    // The token has to exist before arming, since ArmPosixTimer puts it into the signal value.
    node->slotToken = AcquireTimerSlot(node);
    if (node->slotToken == 0) {
        FreeMemory(node);
        return ERR_MEM;
    }
    if (!ArmPosixTimer(kind == TIMER_INTERVAL, ms, node, &node->timer)) {
        ReleaseTimerSlot(node->slotToken);
        FreeMemory(node);
        return ERR_MEM;
    }
    AppendNode(node);
    return 0;
}

// Adding does not check for duplicates: among equal ids the oldest node is found, so one removal
// leaves the others running.
vlTimerNode *FindFirst(int32_t kind, const vlTimerIdPair *ids)
{
    for (vlTimerNode *n = gTimerList; n; n = n->next)
        if (n->kind == kind && SameIds(n, ids))
            return n;
    return nullptr;
}

} // namespace

namespace {
int32_t gFailingArms = 0;
} // namespace

void FailNextTimerArms(int32_t count)
{
    gFailingArms = count;
}

int32_t ArmPosixTimer(int32_t periodic, int32_t ms, vlTimerNode *node, timer_t *timerOut)
{
    if (gFailingArms > 0) {
        gFailingArms--;
        return 0;
    }
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGRTMIN;
    ev.sigev_value.sival_ptr = reinterpret_cast<void *>(static_cast<uintptr_t>(node->slotToken));
    timer_t id;
    if (timer_create(CLOCK_REALTIME, &ev, &id) != 0)
        return 0;

    itimerspec spec{};
    spec.it_value = MsToTimespec(ms);
    // An all-zero first expiry would disarm the timer: expire at once.
    if (ms <= 0) {
        spec.it_value.tv_sec = 0;
        spec.it_value.tv_nsec = 1;
    }
    if (periodic)
        spec.it_interval = MsToTimespec(ms > 0 ? ms : 1);
    if (timer_settime(id, 0, &spec, nullptr) != 0) {
        timer_delete(id);
        return 0;
    }
    *timerOut = id;
    return 1;
}

int32_t ControlTimer(int32_t operation, const vlTimerIdPair *ids, int32_t ms)
{
    switch (operation) {
    case TIMER_ADD_INTERVAL:
        return AddTimer(TIMER_INTERVAL, ids, ms);
    case TIMER_ADD_TIMEOUT:
        return AddTimer(TIMER_TIMEOUT, ids, ms);
    case TIMER_REMOVE_INTERVAL:
    case TIMER_REMOVE_TIMEOUT: {
        int32_t kind = operation == TIMER_REMOVE_INTERVAL ? TIMER_INTERVAL : TIMER_TIMEOUT;
        vlTimerNode *node = FindFirst(kind, ids);
        if (node) {
            UnlinkNode(node);
            DestroyNode(node);
        }
        return 0;
    }
    case TIMER_CHANGE_INTERVAL: {
        vlTimerNode *node = FindFirst(TIMER_INTERVAL, ids);
        if (!node)
            return 0;
        // The new timer carries the same slot token, so an expiry still pending from the old one
        // counts for this interval. The old timer is deleted only once the new one runs.
        timer_t fresh;
        if (!ArmPosixTimer(1, ms, node, &fresh))
            return ERR_TIMER;
        timer_delete(node->timer);
        node->timer = fresh;
        return 0;
    }
    default:
        return 0;
    }
}

vlTimerNode *NextExpiredTimer(vlTimerNode *from, int32_t *kindOut, vlTimerIdPair *idsOut)
{
    *kindOut = TIMER_NONE;
    vlTimerNode *node = from;
    if (!node || !IsListed(node))
        node = gTimerList;
    if (!node)
        return nullptr;
    // Read the successor now, because a fired timeout is freed below. A fired last node returns
    // null with *kindOut set, so callers must check the kind before ending the walk.
    vlTimerNode *succ = node->next;
    if (node->fired == 0)
        return succ;
    *kindOut = node->kind;
    *idsOut = node->idPair;
    if (node->kind == TIMER_TIMEOUT) {
        UnlinkNode(node);
        DestroyNode(node);
    } else {
        node->fired = 0;
    }
    return succ;
}

vlTimerNode *FindTimer(int32_t kind, const vlTimerIdPair *ids, vlTimerNode **nextOut)
{
    vlTimerNode *node = FindFirst(kind, ids);
    if (node)
        *nextOut = node->next;
    return node;
}

void FreeAllTimers()
{
    vlTimerNode *node = gTimerList;
    gTimerList = nullptr;
    while (node) {
        vlTimerNode *next = node->next;
        DestroyNode(node);
        node = next;
    }
}

// `fired` is a flag, not a count: several expiries before the next collection are reported once.
void MarkTimerFired(uint64_t slotToken)
{
    vlTimerNode *node = TakePendingTimer(slotToken);
    if (node)
        node->fired = 1;
}

void MarkAllPendingTimersFired()
{
    TakeAllPendingTimers(SetFired);
}
