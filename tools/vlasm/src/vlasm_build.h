// Turning an assembled listing into prototypes in VM memory.
#pragma once

#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_state.h"
#include "tools/vlasm/src/vlasm_listing.h"

// Builds the prototype of `fn` and its nested functions. A function without
// its own ".source" takes `parentSource`. Allocation failures raise ERR_MEM
// through the VM, so call it inside a protected call. Nothing runs a GC step
// meanwhile, so the half-built prototypes need no anchor.
vlVmPrototype *VlasmBuildPrototype(vlVmState *state, const vlAsmFunction &fn, vlVmString *parentSource);
