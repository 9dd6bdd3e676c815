// Tag methods: the 23 events through which a metatable changes how the
// machine treats a table or a full userdata, their interned names, the
// look-up and the per-metatable cache of events known to be absent.
#pragma once

#include <cstdint>

#include "runtime/vm/vm_value.h"

// Events in the order of the global state's name array.
enum vlVmTagEvent : int32_t {
    VM_TM_INDEX = 0,
    VM_TM_NEWINDEX,
    VM_TM_GC,
    VM_TM_MODE,
    VM_TM_EQ,  // last event looked up through the cache
    VM_TM_ADD,
    VM_TM_SUB,
    VM_TM_MUL,
    VM_TM_DIV,
    VM_TM_DIVINT,
    VM_TM_MOD,
    VM_TM_LSH,
    VM_TM_RSH,
    VM_TM_OR,
    VM_TM_AND,
    VM_TM_XOR,
    VM_TM_POW,
    VM_TM_UNM,
    VM_TM_NOT,
    VM_TM_LT,
    VM_TM_LE,
    VM_TM_CONCAT,
    VM_TM_CALL,
    VM_TM_COUNT
};

// "__index", "__newindex", ... "__call" in event order.
extern const char *const kVmTagMethodNames[VM_TM_COUNT];

// Interns the 23 names into the global state and fixes them.
void VmInitTagMethods(vlVmState *state);

// Raw look-up of `name` in the metatable. A nil result sets the event's bit
// of the metatable's cache byte (events 0..7) and gives NULL.
const vlVmValue *VmGetTagMethod(vlVmTable *metatable, int32_t event, vlVmString *name);

// Cached look-up for events 0..4: NULL at once when the cache bit says the
// event is absent, otherwise VmGetTagMethod.
const vlVmValue *VmCachedTagMethod(vlVmState *state, vlVmTable *metatable, int32_t event);

// The event's tag method of a value: for a table or a full userdata the raw
// look-up in its metatable (a nil slot or &gVmAbsentValue when absent); for
// every other type &gVmAbsentValue. Either way the result reads as nil.
const vlVmValue *VmGetTagMethodOf(vlVmState *state, const vlVmValue *value, int32_t event);
