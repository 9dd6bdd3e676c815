// What the call machinery hands to the event library: a command error that
// a script's RaiseOnError handler may take.
#pragma once

#include "base/error_codes.h"

struct vlVmState;

// Calls the script function installed by RaiseOnError (gErrorHandlerRef)
// for the error in a protected call. Returns 0 when the handler ran to its
// end (the error counts as handled), otherwise an error code. Only called
// while gErrorHandlerRef is not -1.
int32_t CallRaiseOnErrorHandler(vlVmState *state, vlErrorCode code);

// What CallRaiseOnErrorHandler runs: set by the system library when it
// registers (RunRaiseOnErrorHandler); NULL until then.
typedef int32_t (*vlRaiseOnErrorRunner)(vlVmState *state, vlErrorCode code);
extern vlRaiseOnErrorRunner gRaiseOnErrorRunner;
