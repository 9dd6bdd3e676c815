// The interpreter loop.
#pragma once

#include "runtime/vm/vm_state.h"

// Runs the frame of the current call record (opened by VmPrecall) and every
// script frame that it calls, in one loop. Returns the first result slot
// when a return leaves a frame that this loop was entered for, or NULL when
// the stop flag is set, a hook yielded or a run-time check failed.
vlVmValue *VmExecute(vlVmState *state);
