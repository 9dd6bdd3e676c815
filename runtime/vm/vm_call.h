// Calls: how a function value (native command or script function) is
// called, how frames and call records are laid out and grown, and how
// results come back. The player's special command results travel through
// here too: an error code (1000 and above) returned by a command, and the
// two Gosub requests -1 and -2 that the interpreter turns into jumps.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_state.h"

// Wanted-results value meaning "all of them".
constexpr int32_t VM_MULTRET = -1;

// Limits.
constexpr int32_t VM_MAX_NATIVE_DEPTH = 200;       // ERR_STACK at exactly this VmDoCall depth
constexpr int32_t VM_MAX_NATIVE_DEPTH_HARD = 224;  // above it ERR_STACK without a location
constexpr int32_t VM_MAX_CALL_RECORDS = 4096;
constexpr int32_t VM_NATIVE_FREE_SLOTS = 20;       // free slots a native frame gets

// The Gosub requests a command may return. VmPrecall passes them on as
// marker pointers, which are never stack slots.
constexpr int32_t VM_GOSUB_NEXT = -1;   // return address: the instruction after the call
constexpr int32_t VM_GOSUB_AGAIN = -2;  // return address: the instruction before the call
inline vlVmValue *VmGosubMarker(int32_t request) {
    return reinterpret_cast<vlVmValue *>(static_cast<intptr_t>(request));
}
// -1 or -2 for a marker, 0 for anything else.
inline int32_t VmGosubRequestOf(const vlVmValue *r) {
    intptr_t v = reinterpret_cast<intptr_t>(r);
    return (v == VM_GOSUB_NEXT || v == VM_GOSUB_AGAIN) ? static_cast<int32_t>(v) : 0;
}

// Set by the system library to its GetLastError command: the only native
// before which gLastErrorCode is not cleared.
extern vlVmNativeFunction gVmGetLastErrorCommand;

// Calls the value in `func` with the arguments above it up to the top and
// leaves `wanted` results (VM_MULTRET: all) in place of the function. Returns
// 0, or the error code that a native command returned and that no script
// error handler took.
vlErrorCode VmDoCall(vlVmState *state, vlVmValue *func, int32_t wanted);

// Opens the call. NULL: a script frame was set up and the interpreter runs
// it. A Gosub marker: a command returned -1 or -2. Otherwise the first
// result slot (a command's error code goes to *errorOut, with no results).
vlVmValue *VmPrecall(vlVmState *state, vlVmValue *func, vlErrorCode *errorOut);

// Finishes the running call: pops its record and moves at most `wanted`
// results (VM_MULTRET: all) from firstResult up to the top into place of the
// function, filling the rest with nil. A NULL firstResult or a Gosub marker
// gives no results.
void VmPostcall(vlVmState *state, int32_t wanted, vlVmValue *firstResult);

// Resizes the stack to `slots` and moves every pointer into it (top, base,
// open upvalues, call records).
void VmReallocStack(vlVmState *state, int32_t slots);
// Grows the stack for n more slots: to twice its size when n fits in it,
// else by n + 5.
void VmGrowStack(vlVmState *state, int32_t n);
// Makes sure n slots are free above the top.
inline void VmCheckStackSpace(vlVmState *state, int32_t n) {
    if (state->stackLimit - state->top <= n) VmGrowStack(state, n);
}
// Resizes the call-record array, keeping the current record.
void VmReallocCallInfo(vlVmState *state, int32_t records);

// Position of a call record: the index of the instruction before its
// position (the one running or last run), -1 when none has run yet or the
// frame is native.
int32_t VmCallRecordPc(const vlVmCallInfo *ci);
// Source line of that instruction: 0 without a line table, -1 as above.
int32_t VmCallRecordLine(const vlVmCallInfo *ci);
// The function value of a call record (the slot before its base).
inline vlVmValue *VmCallRecordFunction(const vlVmCallInfo *ci) { return ci->base - 1; }

// Opens the call record of a script function whose value is in `func`: the
// frame starts after it, holds the prototype's maximum stack size, and its
// slots above the arguments read nil. The caller has made room on the stack
// and in the record array.
inline vlVmCallInfo *VmOpenScriptFrame(vlVmState *state, vlVmValue *func, const vlVmPrototype *p) {
    vlVmCallInfo *ci = ++state->currentCall;
    ci->base = func + 1;
    ci->top = ci->base + p->maxStackSize;
    ci->savedPc = p->code;
    ci->livePc = nullptr;
    ci->tailCalls = 0;
    ci->status = VM_CI_SAVEDPC;
    state->base = ci->base;
    for (vlVmValue *v = state->top; v < ci->top; v++) VmSetNil(v);
    state->top = ci->top;
    return ci;
}
