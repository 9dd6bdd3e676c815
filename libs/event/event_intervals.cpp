/*
 * Keeps two lists of timer records, repeating and one-shot, and pairs each record with a platform
 * timer of the same id and handle. Find, Add, Remove and Discard do the work for both, steered by
 * a KindInfo, and the commands are mostly thin calls into them. A record owns the registry
 * references of its function and user data until ReleaseReferences drops them or TakeTimeout hands
 * them over. Creation links the record before starting the timer; removal unlinks it before
 * deleting the timer.
 */
#include "libs/event/event_intervals.h"

#include "libs/event/event_dispatch.h"
#include "platform/linux/memory.h"
#include "platform/linux/timer.h"
#include "platform/linux/wakeup.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"

vlObjectHeader *gIntervalList = nullptr;
vlObjectHeader *gTimeoutList = nullptr;

namespace {

// What differs between intervals and timeouts. The list field holds the address of the list head
// rather than its value, so a change of the first record is seen through it.
struct KindInfo {
    int32_t type;           // OBJ_INTERVAL or OBJ_TIMEOUT
    vlObjectHeader **list;
    int32_t timerKind;      // TIMER_INTERVAL or TIMER_TIMEOUT
    int32_t addOperation;
    int32_t removeOperation;
    vlErrorCode notFound;
};

const KindInfo kIntervalKind = {OBJ_INTERVAL, &gIntervalList, TIMER_INTERVAL, TIMER_ADD_INTERVAL,
                                TIMER_REMOVE_INTERVAL, ERR_FINDINTERVAL};
const KindInfo kTimeoutKind = {OBJ_TIMEOUT, &gTimeoutList, TIMER_TIMEOUT, TIMER_ADD_TIMEOUT, TIMER_REMOVE_TIMEOUT,
                               ERR_FINDTIMEOUT};

vlTimerIdPair TimerIds(const vlObjectHeader *h) { return vlTimerIdPair{h->id, h->handle}; }

int32_t Find(const KindInfo &kind, const vlObjectRef *ids, vlInterval **out) {
    *out = nullptr;
    for (vlObjectHeader *h = *kind.list; h != nullptr; h = h->next) {
        // Both parts must match. A script's own id 5 is {5, null}, while an automatic record is
        // {0, its address}, so a script's id 0 does not hit an automatic record.
        if (h->id == ids->id && h->handle == ids->handle) {
            *out = reinterpret_cast<vlInterval *>(h);
            return 0;
        }
    }
    if (ids->handle != nullptr) return ERR_FINDARRAY;
    SetErrorArgNumber(ids->id);
    return kind.notFound;
}

void ReleaseReferences(vlVmState *state, vlInterval *record) {
    VmUnref(state, VM_REGISTRY_INDEX, record->handler);
    VmUnref(state, VM_REGISTRY_INDEX, record->userdata);
    record->handler = record->userdata = -1;
}

// Unlinks the record and frees it with its object data; the dispatcher's
// timer cursor moves past its timer, which is then deleted.
void Discard(vlVmState *state, const KindInfo &kind, vlInterval *record) {
    // Copied out first because ControlTimer needs the pair after the record has been freed. The
    // handle of an automatic record then serves as a plain key, as the memory it points to is
    // gone.
    const vlTimerIdPair ids = TimerIds(&record->header);
    UnlinkObject(kind.list, &record->header);
    FreeObjectDataList(state, &record->header.objectData);
    vlTimerNode *successor = nullptr;
    // Looked up while the timer still exists: a cursor left on this node would point to a deleted
    // timer after the last line.
    vlTimerNode *node = FindTimer(kind.timerKind, &ids, &successor);
    if (node != nullptr) MoveTimerCursorPast(node, successor);
    FreeMemory(record);
    ControlTimer(kind.removeOperation, &ids, 0);
}

int32_t Remove(vlVmState *state, const KindInfo &kind, const vlObjectRef *ids) {
    vlInterval *record = nullptr;
    const int32_t e = Find(kind, ids, &record);
    if (e != 0) return e;
    ReleaseReferences(state, record);
    Discard(state, kind, record);
    return 0;
}

// Appends a record and starts its timer. A timer that cannot start leaves
// nothing behind: the record is unlinked and freed and its references are
// released. With `automatic` the record's address becomes its handle.
int32_t Add(vlVmState *state, const KindInfo &kind, const vlObjectRef &ids, bool automatic, int32_t period,
            int32_t handler, int32_t userdata, vlInterval **out) {
    // From here on the two references belong to Add: its error exits release them, so callers must
    // not release them again.
    vlInterval *record = static_cast<vlInterval *>(AllocMemory(sizeof(vlInterval), 1));
    if (record == nullptr) {
        VmUnref(state, VM_REGISTRY_INDEX, handler);
        VmUnref(state, VM_REGISTRY_INDEX, userdata);
        return ERR_MEM;
    }
    record->header.type = kind.type;
    record->header.id = automatic ? 0 : ids.id;
    record->header.handle = automatic ? record : ids.handle;
    record->handler = handler;
    record->userdata = userdata;
    record->period = period;
    vlErrorCode e = LinkObject(kind.list, &record->header);
    // Wake-ups are prepared before the timer can fire. The timer start comes last, so the clean-up
    // below has no timer to delete.
    if (e == 0) e = PrepareWakeups();
    if (e == 0) {
        const vlTimerIdPair timerIds = TimerIds(&record->header);
        e = ControlTimer(kind.addOperation, &timerIds, period);
    }
    if (e != 0) {
        ReleaseReferences(state, record);
        UnlinkObject(kind.list, &record->header);
        FreeMemory(record);
        return e;
    }
    if (out != nullptr) *out = record;
    return 0;
}

// SetInterval and SetTimeout.
int32_t SetTimerObject(vlVmState *state, const KindInfo &kind) {
    const int32_t arguments = VmGetTop(CheckArgCount(state, 3, 4));
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const int32_t period = GetArgInteger(state, 3);
    // The arguments are checked before the old record goes, so a rejected call leaves a running
    // timer with the same id in place.
    if (period < 1) return ERR_WRONGUSAGE;
    CheckArgFunction(state, 2);
    if (!isNil) {
        const vlObjectRef old{id, nullptr};
        // Setting an id again replaces its timer. The result is ignored, because an id not yet in
        // use is a normal case.
        Remove(state, kind, &old);
    }
    VmPushCopy(state, 2);
    const int32_t handler = VmRef(state, VM_REGISTRY_INDEX);
    int32_t userdata = -1;
    if (arguments == 4) {
        VmPushCopy(state, 4);
        userdata = VmRef(state, VM_REGISTRY_INDEX);
    }
    vlInterval *record = nullptr;
    const int32_t e = Add(state, kind, vlObjectRef{id, nullptr}, isNil != 0, period, handler, userdata, &record);
    if (e != 0) return e;
    // A script that chose the id already knows it and gets no result; with Nil the record's
    // address is returned as the value to clear it by.
    if (!isNil) return 0;
    VmPushLightUserdata(state, record);
    return 1;
}

int32_t ClearTimerObject(vlVmState *state, const KindInfo &kind) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ids = GetArgObjectRef(state, 1);
    return Remove(state, kind, &ids);
}

void FreeAll(vlVmState *state, const KindInfo &kind) {
    // Discard unlinks the head, so reading the head again each round gives the next record and
    // ends the loop once the list is empty.
    while (*kind.list != nullptr) {
        vlInterval *record = reinterpret_cast<vlInterval *>(*kind.list);
        ReleaseReferences(state, record);
        Discard(state, kind, record);
    }
}

}  // namespace

int32_t FindInterval(const vlObjectRef *ids, vlInterval **out) { return Find(kIntervalKind, ids, out); }

int32_t FindTimeout(const vlObjectRef *ids, vlInterval **out) { return Find(kTimeoutKind, ids, out); }

// Unlike SetTimerObject it neither checks the period nor removes an interval that already has this
// pair.
int32_t AddInterval(vlVmState *state, const vlTimerIdPair *ids, int32_t ms, int32_t internal) {
    int32_t handler = -1;
    int32_t userdata = -1;
    if (!internal) {
        const int32_t arguments = VmGetTop(state);
        VmPushCopy(state, 2);
        handler = VmRef(state, VM_REGISTRY_INDEX);
        if (arguments == 4) {
            VmPushCopy(state, 4);
            userdata = VmRef(state, VM_REGISTRY_INDEX);
        }
    }
    return Add(state, kIntervalKind, vlObjectRef{ids->id, ids->handle}, false, ms, handler, userdata, nullptr);
}

int32_t RemoveInterval(vlVmState *state, const vlTimerIdPair *ids) {
    const vlObjectRef ref{ids->id, ids->handle};
    return Remove(state, kIntervalKind, &ref);
}

int32_t RemoveTimeout(vlVmState *state, const vlObjectRef *ids) { return Remove(state, kTimeoutKind, ids); }

void TakeTimeout(vlVmState *state, vlInterval *timeout, int32_t *function, int32_t *userdata) {
    *function = timeout->handler;
    *userdata = timeout->userdata;
    // The timer node and the cursor are left alone, unlike in Discard. With the record gone before
    // the handler runs, a handler that sets a timeout under its own id gets a fresh record. The
    // timeout pointer is invalid afterwards.
    UnlinkObject(&gTimeoutList, &timeout->header);
    FreeObjectDataList(state, &timeout->header.objectData);
    FreeMemory(timeout);
}

void FreeIntervalsAndTimeouts(vlVmState *state) {
    FreeAll(state, kIntervalKind);
    FreeAll(state, kTimeoutKind);
}

int32_t CmdSetInterval(vlVmState *state) { return SetTimerObject(state, kIntervalKind); }

int32_t CmdSetTimeout(vlVmState *state) { return SetTimerObject(state, kTimeoutKind); }

int32_t CmdClearInterval(vlVmState *state) { return ClearTimerObject(state, kIntervalKind); }

int32_t CmdClearTimeout(vlVmState *state) { return ClearTimerObject(state, kTimeoutKind); }

int32_t CmdChangeInterval(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const vlObjectRef ids = GetArgObjectRef(state, 1);
    const int32_t period = GetArgInteger(state, 2);
    vlInterval *record = nullptr;
    // Searches intervals only, so a timeout's id is reported as not found. The record's period
    // stays as it was, and the new value goes to the timer alone.
    const int32_t e = FindInterval(&ids, &record);
    if (e != 0) return e;
    const vlTimerIdPair timerIds = TimerIds(&record->header);
    return ControlTimer(TIMER_CHANGE_INTERVAL, &timerIds, period);
}
