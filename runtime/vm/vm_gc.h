// The collector's entry points as the rest of the machine uses them, and the
// release of single objects by type.
#pragma once

#include "runtime/vm/vm_state.h"

// One full collection, then the finalisers.
void VmCollectGarbage(vlVmState *state);

// A GC step: a collection when the bytes in use have reached the threshold.
inline void VmGcStep(vlVmState *state) {
    if (state->global->bytesInUse >= state->global->gcThreshold) VmCollectGarbage(state);
}

// Moves the full userdata that still wait for their "__gc" finaliser (and
// have one) from the userdata list to the finaliser list. With `all` every
// such userdata moves (closing); otherwise only those not marked.
void VmSeparateFinalisable(vlVmState *state, int32_t all);

// Runs the pending finalisers with hooks disabled; a finaliser's error
// unwinds to the enclosing protected call.
void VmCallFinalisers(vlVmState *state);

// Frees one object by its type (string, table, closure, userdata, thread,
// prototype, upvalue). The caller has unlinked it.
void VmFreeObject(vlVmState *state, vlVmGcHeader *object);
