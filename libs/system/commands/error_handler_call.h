// Running the script's RaiseOnError handler for a command error.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;

// Records where the error happened, builds its message and calls the
// handler (gErrorHandlerRef) with (code, message, command name, line) in a
// protected call with the callback flag raised; the recorded command name
// and line are reset to "----" and -1 before the call. Returns the
// protected call's result: 0 when the handler ran to its end (the error is
// handled), else its error code; ERR_USERABORT when the handler ended the
// script. The call machinery reaches it through
// CallRaiseOnErrorHandler.
int32_t RunRaiseOnErrorHandler(vlVmState *state, vlErrorCode code);

// Releases the handler's registry reference (at shutdown): gErrorHandlerRef
// becomes -1.
void ReleaseRaiseOnErrorHandler(vlVmState *state);
