// Release of single objects, the finaliser list, and the collector entry.
#include "runtime/vm/vm_gc.h"

#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"
#include "runtime/vm/vm_tagmethods.h"

void VmFreeObject(vlVmState *state, vlVmGcHeader *object) {
    switch (object->type) {
        case VM_TSTRING: VmFreeString(state, reinterpret_cast<vlVmString *>(object)); break;
        case VM_TTABLE: VmFreeTable(state, reinterpret_cast<vlVmTable *>(object)); break;
        case VM_TFUNCTION: VmFreeClosure(state, reinterpret_cast<vlVmClosure *>(object)); break;
        case VM_TUSERDATA: VmFreeUserdata(state, reinterpret_cast<vlVmUserdata *>(object)); break;
        case VM_TTHREAD: VmFreeThread(state, reinterpret_cast<vlVmState *>(object)); break;
        case VM_TPROTO: VmFreePrototype(state, reinterpret_cast<vlVmPrototype *>(object)); break;
        case VM_TUPVALUE: VmFreeUpvalue(state, reinterpret_cast<vlVmUpvalue *>(object)); break;
        default: break;
    }
}

namespace {

bool HasFinaliser(vlVmState *state, vlVmUserdata *u) {
    return VmCachedTagMethod(state, u->metatable, VM_TM_GC) != nullptr;
}

}  // namespace

void VmSeparateFinalisable(vlVmState *state, int32_t all) {
    vlVmGlobalState *g = state->global;
    vlVmGcHeader **link = &g->userdataList;
    // The finaliser list keeps the userdata list's order.
    vlVmGcHeader **tail = &g->finaliserList;
    while (*tail != nullptr) tail = &(*tail)->next;
    while (*link != nullptr) {
        vlVmGcHeader *object = *link;
        bool dark = (object->marks & (VM_MARK_MARKED | VM_MARK_FIXED)) != 0;
        if ((!all && dark) || !(object->marks & VM_MARK_FINALISE)) {
            link = &object->next;
            continue;
        }
        auto *u = reinterpret_cast<vlVmUserdata *>(object);
        if (!HasFinaliser(state, u)) {
            object->marks &= static_cast<uint8_t>(~VM_MARK_FINALISE);  // no finaliser will run
            link = &object->next;
            continue;
        }
        *link = object->next;
        object->next = nullptr;
        *tail = object;
        tail = &object->next;
    }
}

void VmCallFinalisers(vlVmState *state) {
    vlVmGlobalState *g = state->global;
    uint8_t hooksAllowed = state->hooksAllowed;
    state->hooksAllowed = 0;
    VmCheckStackSpace(state, 1);
    while (g->finaliserList != nullptr) {
        vlVmGcHeader *object = g->finaliserList;
        g->finaliserList = object->next;
        object->next = g->userdataList;
        g->userdataList = object;
        object->marks &= static_cast<uint8_t>(~(VM_MARK_MARKED | VM_MARK_FINALISE));
        auto *u = reinterpret_cast<vlVmUserdata *>(object);
        const vlVmValue *tm = VmCachedTagMethod(state, u->metatable, VM_TM_GC);
        if (tm == nullptr) continue;
        VmCheckStackSpace(state, 2);
        vlVmValue *func = state->top;
        func[0] = *tm;
        VmSetUserdata(&func[1], u);
        state->top = func + 2;
        VmDoCall(state, func, 0);
    }
    state->hooksAllowed = hooksAllowed;
}

void VmCollectGarbage(vlVmState *) {
    // The mark-and-sweep collector fills this in. Until it does, unreachable
    // objects are kept and everything is released by VmClose.
}
