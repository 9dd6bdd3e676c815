// Running assembled listings in a virtual machine (tests and vlasm --run).
#pragma once

#include <string>

#include "base/error_codes.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_state.h"
#include "tools/vlasm/src/vlasm_listing.h"

// Builds the main function in `state` and calls it as a chunk's main code
// (a closure without upvalues over the globals table) in a protected call.
// `sourceName` is the source of a main function without ".source". Returns
// 0 or the error code the run ended with. The Gosub stack and the stop flag
// are left as the run left them; the state's top is restored.
vlErrorCode VlasmRun(vlVmState *state, const vlAsmFunction &main, const char *sourceName);

// Parses and runs a listing; a listing that does not assemble gives
// ERR_SYNTAXERROR with the parser's message in *error (when given).
vlErrorCode VlasmRunText(vlVmState *state, const std::string &listing, std::string *error);

// Sets the global `name` to a native function (in a protected call): 0 or
// the error code.
vlErrorCode VlasmSetGlobalFunction(vlVmState *state, const char *name, vlVmNativeFunction function);

// The global `name` in listing-like text: nil, a number by "%.14g", a string
// in double quotes with C escapes, true/false, or the type name (table,
// function, userdata, thread).
std::string VlasmGlobalText(vlVmState *state, const char *name);
std::string VlasmValueText(const vlVmValue *v);

// vlasm --run: runs the main function in a fresh state, prints the globals
// (sorted by name) on standard output and, when the run fails, the final
// error code and its message on standard error. Returns the process exit
// status: 0 when the main function ran to its end, 1 otherwise. With
// `timed`, "time: N ms" (the run alone) goes to standard error as well.
// With `runs` above 1 the listing runs that many times in the machine (a
// time line per run); before each further run the globals the earlier one
// added are set to nil and a collection runs. The last run's globals are
// printed.
int VlasmRunMain(const vlAsmFunction &main, const char *sourceName, bool timed = false, int32_t runs = 1);
