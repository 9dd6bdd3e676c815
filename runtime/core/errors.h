// Error reporting: the placeholders of the next message, the messages of
// built-in and registered codes, the handling of a code that a command
// returned, the location of an error, and the start-up status lines.
//
// Reporting an error is one statement that sets the argument and returns the
// code:   return SetErrorArgString(name), ERR_READFILE;
// Message texts are templates: their one "%s", "%d" or "%ld" is filled by
// hand, so no text from a script, plug-in, catalog or file is ever used as a
// printf format. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/error_codes.h"

struct vlVmState;

// Copies the text into gErrorArgString, cut to 1023 characters (NULL: empty).
void SetErrorArgString(const char *text);
// Stores the number in gErrorArgNumber and returns it.
int32_t SetErrorArgNumber(int32_t number);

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
