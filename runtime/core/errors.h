// Error reporting: the messages of built-in and registered codes, with the
// location of an error, and the start-up status lines. The placeholders of
// the next message (base/run_globals.h) and the handling of a code that a
// command returned (runtime/vm/vm_error_location.h) come with this header.
//
// Reporting an error is one statement that sets the argument and returns the
// code:   return SetErrorArgString(name), ERR_READFILE;
// Message texts are templates: their one "%s", "%d" or "%ld" is filled by
// hand, so no text from a script, plug-in, catalog or file is ever used as a
// printf format. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"
#include "base/run_globals.h"  // SetErrorArgString, SetErrorArgNumber
#include "runtime/vm/vm_error_location.h"  // RaiseCommandError, CaptureErrorLocation

struct vlVmState;

// Registers a message for a new code and returns the code (1512 for the
// first, then 1513 ...); ERR_MEM when out of memory. The text is copied.
vlErrorCode AddUserError(const char *text);
// Frees every registered user error (at shutdown, FreeRuntimeSupport).
void FreeUserErrors();

// Writes the message of a code into the buffer (always terminated, cut to
// size - 1 characters). Unknown codes give "Unknown error code!".
void ErrorMessageText(vlErrorCode code, char *buffer, size_t size);

// ErrorMessageText, then where the error happened: *fileOut (when given) the
// source file name or NULL when line numbers are not valid (tag 23 is 0);
// *lineOut (when given) the file line, 0 when line numbers are not valid.
// Returns the buffer.
char *ErrorMessageWithLocation(vlVmState *state, vlErrorCode code, char *buffer, size_t size,
                               const char **fileOut, int32_t *lineOut);
// The file line of gCurrentLine, -1 when no line-map entry holds it.
int32_t GetCurrentLine(vlVmState *state);

// Fills a message template by hand: "%%" becomes "%"; with a "%s" in it the
// first "%s" receives `text`; otherwise the first "%d" or "%ld" receives
// `number`; every other "%" sequence stays as it stands. A template without
// placeholders is copied unchanged. The buffer is always terminated.
void FillMessageTemplate(const char *format, const char *text, int32_t number, char *buffer,
                         size_t size);

// Start-up status lines on the log output, silent while tag 2 (quiet) is set.
// With an argument the format's "%s" receives the argument's file part; with
// the dots flag "..." follows. No line end: StatusDone or StatusFailed ends
// the line with "done" or "failed".
void StatusMessage(const char *format, const char *argument, int32_t dots);
void StatusDone();
void StatusFailed();
