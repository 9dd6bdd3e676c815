// Index resolution and caller checks shared by the stack interface and the
// auxiliary library. Not part of the public interface.
#pragma once

#include <cstdint>

#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_state.h"

// A caller broke the rules of the interface (a write to an index that names
// no slot, a push past the frame's limit, a pop of values that are not
// there). Checked builds print what happened and abort, so a test catches it;
// other builds raise ERR_INTERNAL instead of touching memory they must not.
[[noreturn]] void VmApiMisuse(vlVmState *state, const char *what);

// The native closure of the running call, or NULL.
inline vlVmClosure *VmApiRunningNative(vlVmState *state) {
    const vlVmValue *func = state->currentCall->base - 1;
    if (func->type != VM_TFUNCTION) return nullptr;
    vlVmClosure *c = VmClosureOf(func);
    return c->isNative ? c : nullptr;
}

// The value an index names, or NULL for "none" (a positive index at or above
// the top, a negative one below the base, an upvalue the running closure
// does not have, 0).
inline vlVmValue *VmApiValue(vlVmState *state, int32_t index) {
    if (index > 0) {
        vlVmValue *p = state->base + (index - 1);
        return p < state->top ? p : nullptr;
    }
    if (index > VM_REGISTRY_INDEX) {
        if (index == 0 || index < state->base - state->top) return nullptr;
        return state->top + index;
    }
    if (index == VM_REGISTRY_INDEX) return &state->global->registry;
    if (index == VM_GLOBALS_INDEX) return &state->globals;
    int64_t n = int64_t(VM_GLOBALS_INDEX) - index;
    vlVmClosure *c = VmApiRunningNative(state);
    if (c == nullptr || n > c->upvalueCount) return nullptr;
    return VmNativeUpvalues(c) + (n - 1);
}

// The same for operations that write or move: "none" is a caller error.
inline vlVmValue *VmApiSlot(vlVmState *state, int32_t index, const char *operation) {
    vlVmValue *p = VmApiValue(state, index);
    if (p == nullptr) VmApiMisuse(state, operation);
    return p;
}

// A stack slot (not a pseudo-index) of the frame.
inline vlVmValue *VmApiStackSlot(vlVmState *state, int32_t index, const char *operation) {
    if (index <= VM_REGISTRY_INDEX) VmApiMisuse(state, operation);
    return VmApiSlot(state, index, operation);
}

// A push found no usable slot left in the stack: raises ERR_STACK.
[[noreturn]] void VmApiStackFull(vlVmState *state);

// The next free slot, which the caller fills; the top moves past it. Pushes
// never grow the stack. In every build a push at the stack's last usable
// slot raises ERR_STACK, so no push writes past the stack's block; checked
// builds also stop a push past the frame's free slots (VmCheckStack first).
inline vlVmValue *VmApiPushSlot(vlVmState *state) {
#ifdef VL_CHECKED_BUILD
    if (state->top >= state->currentCall->top)
        VmApiMisuse(state, "push past the frame's free slots (VmCheckStack first)");
#endif
    if (__builtin_expect(state->top >= state->stackLimit, 0)) VmApiStackFull(state);
    return state->top++;
}

// Makes sure n values are on the frame.
inline void VmApiNeed(vlVmState *state, int32_t n, const char *operation) {
    if (n < 0 || state->top - state->base < n) VmApiMisuse(state, operation);
}

// A relative index (-1 .. -9999) as an absolute one; others unchanged.
inline int32_t VmApiAbsIndex(vlVmState *state, int32_t index) {
    if (index < 0 && index > VM_REGISTRY_INDEX) return static_cast<int32_t>(state->top - state->base) + index + 1;
    return index;
}
