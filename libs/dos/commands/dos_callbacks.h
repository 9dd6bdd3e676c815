// Script callbacks of the dos library's long operations (patches, copies,
// deletions): one new table as the only argument, run in callback mode
// (run-time tag 11 raised around the protected call). Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;

// Calls the function at stack index `function` with a new table that
// `fill` (called with the table on the top) fills, keeping `results`
// results pushed. 0, ERR_STACK when the stack cannot take the call, or the
// error the call ended with (nothing pushed then).
vlErrorCode CallScriptCallback(vlVmState *state, int32_t function, int32_t results,
                               void (*fill)(vlVmState *state, const void *context), const void *context);
