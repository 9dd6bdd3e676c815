// Raising errors and protected execution.
//
// Why an exception and not setjmp/longjmp: the frames between a throw and
// its protected call are C++ frames (the interpreter, natives, the API) and
// a longjmp over a frame that holds an object with a destructor is undefined
// behaviour. So the throw is one private exception type that carries no
// data beyond the protected-call record it is meant for, and only
// VmRunProtected catches it. Command, library and plug-in code neither
// throws nor catches anything; it returns error codes, and a VM error raised
// inside it passes through it like a longjmp would.
#include "runtime/vm/vm_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/run_globals.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_debug.h"
#include "runtime/vm/vm_error_location.h"
#include "runtime/vm/vm_function.h"

namespace {

struct VmUnwind {
    vlVmProtectedRecord *target;
};

// The name of the variable a value came from, or "??".
const char *VariableName(vlVmState *state, const vlVmValue *value) {
    vlVmCallInfo *ci = state->currentCall;
    // The value may live anywhere (a table node, a constant): compare addresses as numbers.
    uintptr_t at = reinterpret_cast<uintptr_t>(value);
    if (at >= reinterpret_cast<uintptr_t>(state->base) && at < reinterpret_cast<uintptr_t>(ci->top) &&
        !(ci->status & VM_CI_NATIVE)) {
        const char *name = nullptr;
        if (VmGetObjectName(ci, static_cast<int32_t>(value - state->base), &name) != nullptr && name != nullptr)
            return name;
    }
    return "??";
}

}  // namespace

[[noreturn]] void VmThrow(vlVmState *state, vlErrorCode code) {
    vlVmProtectedRecord *record = state->errorJump;
    if (record != nullptr) {
        record->code = code;
        throw VmUnwind{record};
    }
    // No protected call at all: an internal failure of the player.
    state->global->panic(state);
    std::exit(1);
}

[[noreturn]] void RaiseError(vlVmState *state, vlErrorCode code) {
    vlVmCallInfo *ci = state->currentCall;
    gCurrentLine = (ci->status & VM_CI_NATIVE) ? -1 : VmCallRecordLine(ci);
    CaptureErrorLocation(state);
    VmThrow(state, code);
}

[[noreturn]] void RaiseVariableError(vlVmState *state, const vlVmValue *value, vlErrorCode code,
                                     const char *suffix) {
    std::snprintf(gErrorArgString, sizeof gErrorArgString, "%s%s", VariableName(state, value), suffix);
    RaiseError(state, code);
}

vlErrorCode VmRunProtected(vlVmState *state, vlVmProtectedFunction fn, void *userData) {
    vlVmProtectedRecord record;
    record.previous = state->errorJump;
    record.code = 0;
    state->errorJump = &record;
    try {
        fn(state, userData);
    } catch (const VmUnwind &unwind) {
        if (unwind.target != &record) {
            // Meant for a protected call of another state further out.
            state->errorJump = record.previous;
            throw;
        }
    }
    state->errorJump = record.previous;
    return record.code;
}

vlErrorCode VmProtectedCall(vlVmState *state, vlVmProtectedFunction fn, void *userData, ptrdiff_t oldTop,
                            int32_t errorFunction) {
    uint16_t oldDepth = state->nativeCallDepth;
    ptrdiff_t oldCall = state->currentCall - state->callRecords;
    uint8_t oldHooksAllowed = state->hooksAllowed;
    int32_t oldErrorFunction = state->errorFunction;
    state->errorFunction = errorFunction;
    vlErrorCode code = VmRunProtected(state, fn, userData);
    if (code != 0) {
        VmCloseUpvalues(state, state->stack + oldTop);
        // The values above the old top belong to frames that no longer
        // exist; after an overflow they fill the stack to its limit.
        state->top = state->stack + oldTop;
        state->nativeCallDepth = oldDepth;
        state->currentCall = state->callRecords + oldCall;
        state->base = state->currentCall->base;
        state->hooksAllowed = oldHooksAllowed;
        // The stack limit keeps its invariant: the spare slots stay spare.
        state->stackLimit = state->stack + state->stackSize - VM_STACK_SPARE;
        int32_t inUse = static_cast<int32_t>(oldCall) + 1;
        if (state->callRecordCount > VM_MAX_CALL_RECORDS && inUse < VM_MAX_CALL_RECORDS - 1)
            VmReallocCallInfo(state, VM_MAX_CALL_RECORDS);
    }
    state->errorFunction = oldErrorFunction;
    return code;
}
