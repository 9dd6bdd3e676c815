// Where an error happened: the failing command's name, the source name and
// the line, taken from the virtual machine's call stack into the run's error
// state (base/run_globals.h); and the handling of a code that a command
// returned. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;

// Handles a code that a command returned and that no script error handler
// took: records it in gLastErrorCode; returns 0 when the script goes on
// (exit-on-error off); otherwise records the location and unwinds the
// virtual machine with the code (does not return).
int32_t RaiseCommandError(vlVmState *state, vlErrorCode code);

// Records where the error happened: the failing command's name, the source
// name and the line, from the virtual machine's call stack.
void CaptureErrorLocation(vlVmState *state);

// What the debug interface tells about one level of the call stack, from
// level 0 (the running function) upward.
struct vlErrorLevel {
    const char *source;    // source name of the function's chunk
    const char *nameWhat;  // "global", "local", "method", "field" or ""
    const char *name;      // the name it was called by, NULL when none
    const char *what;      // "Vallorium" (script function), "C" (native) or "main"
    int32_t currentLine;   // current line, -1 when none
};
// Applies the location rules to the levels of a call stack: fills
// gCurrentSourceName, gCurrentCommandName (while it is "----") and
// gCurrentLine (while it is -1).
void RecordErrorLocation(const vlErrorLevel *levels, int32_t count);

// How a native command is spelled in the location: its registered name for
// the name it was called by, NULL when none. The runtime core installs the
// look-up of its library registry when it registers a library;
// without one a native command reads "?".
typedef const char *(*vlCommandNameLookup)(const char *name);
void SetCommandNameLookup(vlCommandNameLookup lookup);
