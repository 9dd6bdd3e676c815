// The garbage collector: a stop-the-world mark and sweep that frees
// unreachable strings, tables, closures, prototypes, upvalues, threads and
// full userdata. A collection runs to completion at a GC step when the bytes
// in use have reached the threshold; afterwards the threshold is about twice
// the surviving bytes. Tables hold their keys or values weakly through a
// "__mode" string in their metatable ("k", "v" or both); full userdata with
// a "__gc" tag method are finalised by the collection that finds them
// unreachable and freed by the one after. Main thread only: any operation
// that allocates may run finalisers (script code) and may move the stack.
#pragma once

#include "runtime/vm/vm_state.h"

// One full collection, then the finalisers. A finaliser's error unwinds
// through it to the enclosing protected call.
void VmCollectGarbage(vlVmState *state);

// A GC step: a collection when the bytes in use have reached the threshold.
inline void VmGcStep(vlVmState *state) {
    if (state->global->bytesInUse >= state->global->gcThreshold) VmCollectGarbage(state);
}

// Moves the full userdata that still wait for their "__gc" finaliser (and
// have one) from the userdata list to the finaliser list. With `all` every
// such userdata moves (closing); otherwise only those not marked. Returns
// the bytes of the userdata moved.
uint64_t VmSeparateFinalisable(vlVmState *state, int32_t all);

// Runs the pending finalisers with hooks disabled; a finaliser's error
// unwinds to the enclosing protected call.
void VmCallFinalisers(vlVmState *state);

// Frees one object by its type (string, table, closure, userdata, thread,
// prototype, upvalue). The caller has unlinked it.
void VmFreeObject(vlVmState *state, vlVmGcHeader *object);
