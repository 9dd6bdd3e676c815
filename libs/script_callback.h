// The protected call of a script callback (event handlers, the RaiseOnError
// handler): the callback flag (run-time attribute 11) is raised for the
// call, so that WaitEvent, CheckEvent and other commands that must not run
// inside a callback refuse, and a script that ended itself inside the
// callback is reported as a user abort.
#pragma once

#include <cstdint>

struct vlVmState;

// Calls the function below the `arguments` top values in a protected call
// (`results` results, -1 for all). Returns 0, the error code the call
// failed with, or ERR_USERABORT when the stop flag is set afterwards (the
// callback called End, or an error ended the script).
int32_t CallScriptCallback(vlVmState *state, int32_t arguments, int32_t results);
