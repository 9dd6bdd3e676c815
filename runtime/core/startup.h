// The player's start-up sequence, the run of the applet's main code and the
// shutdown that frees everything in a fixed order and reports the final
// error. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"
#include "base/run_globals.h"  // gMainState, gRunningState

struct vlVmState;
struct vlRunSettings;
struct vlAppletRecord;

// The start-up in its fixed order (virtual machine, options and libraries,
// plug-ins, applet, code, preloads, first display), the run and the
// shutdown. Always returns 0: every failure goes to ShutdownAndReport.
int PortableMain(int argc, char **argv);

// Loads the applet's code section into the virtual machine and leaves the
// main function on the stack: 0 or the loader's error code.
vlErrorCode LoadAppletCode(vlVmState *state, const vlAppletRecord *record);

// Installs the line hook that keeps the windows alive during long loops.
void InstallLineHook(vlVmState *state);

// Calls the loaded main function (on the stack's top) with no arguments in
// a protected call: 0 or the error code that ended the main code.
vlErrorCode RunMainChunk(vlVmState *state);

// Frees everything in the fixed order, reports a code above 0 other than
// ERR_USERABORT, and returns 0. `settings` and `record` may be NULL only
// when the virtual machine was never created (then nothing else exists).
int32_t ShutdownAndReport(vlErrorCode code, vlVmState *state, vlRunSettings *settings,
                          vlAppletRecord *record);

// Shows the final error message in a requester titled "ValloriumPlayer",
// with the file and line (and the failing command) unless `plain` is set or
// line numbers are not valid. `kind` is passed to the message box.
void ShowErrorRequester(vlVmState *state, const char *message, int32_t plain, int32_t kind);

// Builds the requester text of ShowErrorRequester into `buffer`.
void FormatErrorRequesterText(vlVmState *state, const char *message, int32_t plain, char *buffer,
                              size_t size);
