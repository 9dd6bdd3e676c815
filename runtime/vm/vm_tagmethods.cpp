// Tag-method names, look-up and the absent-event cache.
#include "runtime/vm/vm_tagmethods.h"

#include "runtime/vm/vm_state.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"

// Metatable look-ups here are raw reads keyed by names that VmInitTagMethods interns once, so a
// hit is found by comparing string objects instead of bytes. A miss for a low event leaves a bit
// in the metatable, which VmCachedTagMethod tests before it searches. VmTableSet and VmTableSetInt
// zero that byte, so a method stored later is found again.
const char *const kVmTagMethodNames[VM_TM_COUNT] = {
    "__index", "__newindex", "__gc",  "__mode", "__eq",  "__add", "__sub", "__mul",
    "__div",   "__divint",   "__mod", "__lsh",  "__rsh", "__or",  "__and", "__xor",
    "__pow",   "__unm",      "__not", "__lt",   "__le",  "__concat", "__call",
};

void VmInitTagMethods(vlVmState *state) {
    vlVmGlobalState *g = state->global;
    for (int32_t i = 0; i < VM_TM_COUNT; i++) {
        g->tagMethodNames[i] = VmInternText(state, kVmTagMethodNames[i]);
        // The fixed mark exempts the name from collection, which keeps the pointer in the array
        // valid for later look-ups.
        g->tagMethodNames[i]->header.marks |= VM_MARK_FIXED;
    }
}

const vlVmValue *VmGetTagMethod(vlVmTable *metatable, int32_t event, vlVmString *name) {
    const vlVmValue *tm = VmTableGetStr(metatable, name);
    if (tm->type == VM_TNIL) {
        // Event 4 sets 0x10; events from 8 up have no bit in the byte and are searched each time.
        if (event < 8) metatable->absentTagMethods |= static_cast<uint8_t>(1u << event);
        return nullptr;
    }
    return tm;
}

const vlVmValue *VmCachedTagMethod(vlVmState *state, vlVmTable *metatable, int32_t event) {
    if (metatable->absentTagMethods & (1u << event)) return nullptr;
    return VmGetTagMethod(metatable, event, state->global->tagMethodNames[event]);
}

// Neither reads nor sets the cache bits, and never returns NULL, unlike the two look-ups above.
const vlVmValue *VmGetTagMethodOf(vlVmState *state, const vlVmValue *value, int32_t event) {
    vlVmTable *metatable;
    switch (value->type) {
        case VM_TTABLE: metatable = VmTableOf(value)->metatable; break;
        case VM_TUSERDATA: metatable = VmUserdataOf(value)->metatable; break;
        default: return &gVmAbsentValue;
    }
    return VmTableGetStr(metatable, state->global->tagMethodNames[event]);
}
