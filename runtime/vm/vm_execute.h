// The interpreter loop and the Gosub stack.
#pragma once

#include <cstdint>

#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_state.h"

// Runs the frame of the current call record (opened by VmPrecall) and every
// script frame that it calls, in one loop. Returns the first result slot
// when a return leaves a frame that this loop was entered for, or NULL when
// the stop flag is set or a hook yielded.
vlVmValue *VmExecute(vlVmState *state);

// Prepares the saved positions for the line hook: every script record with a
// running interpreter loop, from the current record down to the base record,
// takes its live position as saved position; then hooksInitialised = 1.
void VmInitHooks(vlVmState *state);

// One return position of the Gosub stack: the function and the index of the
// instruction to continue at. Positions are kept as {prototype, index}, so
// they stay valid on any host and a return can check that the position
// belongs to the function that runs.
struct vlVmGosubEntry {
    const vlVmPrototype *prototype;
    int32_t pc;
};

constexpr int32_t VM_GOSUB_STACK_SIZE = 4096;

// The global Gosub stack shared by all frames: a Jump of kind 2 and a Gosub
// request of a command push, a Return with C = 1 pops.
extern vlVmGosubEntry gGosubStack[VM_GOSUB_STACK_SIZE];
extern int32_t gGosubDepth;  // 0 .. 4096
// Index of the instruction after the call that is running a command, counted
// from the function's first instruction (the event dispatcher reads it).
extern int32_t gCurrentPcIndex;
// Instructions to advance after a Gosub request: the dispatcher sets it to
// the label's instruction index minus gCurrentPcIndex.
extern int32_t gWaitEventJumpOffset;
