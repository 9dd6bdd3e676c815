// Errors and protected execution. An error is a number (vlErrorCode): it is
// raised by recording its location and unwinding to the innermost protected
// call, which returns the code.
//
// The unwinding is a C++ exception of one private type that only
// VmRunProtected catches (see vm_error.cpp for why). Command, library and
// plug-in code never throws or catches it: it returns error codes, and the
// errors that the argument accessors and the machine raise simply pass
// through it. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"
#include "runtime/vm/vm_state.h"

// What VmRunProtected keeps for one protected call.
struct vlVmProtectedRecord {
    vlVmProtectedRecord *previous;  // the enclosing protected call
    int32_t code;                   // 0 until an error arrives
};

typedef void (*vlVmProtectedFunction)(vlVmState *state, void *userData);

// Unwinds to the innermost protected call with the code. Without one: calls
// the global panic function and ends the process with exit status 1.
[[noreturn]] void VmThrow(vlVmState *state, vlErrorCode code);

// Records the location (gCurrentLine, then CaptureErrorLocation) and throws.
[[noreturn]] void RaiseError(vlVmState *state, vlErrorCode code);

// RaiseError after putting the offending value's variable name (or "??")
// plus the suffix ("()" or "{}") into gErrorArgString.
[[noreturn]] void RaiseVariableError(vlVmState *state, const vlVmValue *value, vlErrorCode code,
                                     const char *suffix);

// Runs fn(state, userData); 0, or the code it was unwound with.
vlErrorCode VmRunProtected(vlVmState *state, vlVmProtectedFunction fn, void *userData);

// The API's protected call: VmRunProtected, and after an error restores the
// native call depth, the current call record, the base, the hook flag and
// the stack limit, closes the upvalues from oldTop (a stack offset) up and
// sets the top back to oldTop, so the frame that made the call is as it
// was below oldTop and no error value is pushed.
vlErrorCode VmProtectedCall(vlVmState *state, vlVmProtectedFunction fn, void *userData,
                            ptrdiff_t oldTop, int32_t errorFunction);
