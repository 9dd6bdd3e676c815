// The preload pass: every entry of the applet's preload list becomes the
// library command that a script would have called, with the entry's id,
// file and an options table.
//
// The pass builds each call through a vlPreloadCaller: a small set of
// operations that mirror the virtual machine's stack (push the command,
// push arguments, build option tables, call). The start-up hands it the
// caller that works on the VM state; tests hand it one that records.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlAppletRecord;
struct vlRunSettings;

struct vlPreloadCaller {
    void *context;
    // Pushes the global function of that (lower-cased) name.
    void (*pushCommand)(void *context, const char *name);
    void (*pushNumber)(void *context, double number);
    void (*pushString)(void *context, const char *text);
    // Pushes a new empty table.
    void (*pushTable)(void *context);
    // t[name] = the top value, t the table below it; pops the value.
    void (*setField)(void *context, const char *name);
    // t[index] = the top value, t the table below it; pops the value.
    void (*setIndex)(void *context, int32_t index);
    // Calls the command pushed last with the `argumentCount` values above it
    // and no results: 0 or the command's error code. A name that is no
    // command fails like a missing command (ERR_UNKNOWNCMD with the name).
    vlErrorCode (*call)(void *context, int32_t argumentCount);
    // Checks that a plug-in of at least that version and revision is loaded
    // (the plug-in manager's RequirePlugin): 0 or its error code. NULL: no
    // plug-in manager, every requirement fails with ERR_REQUIREPLUGIN.
    vlErrorCode (*requirePlugin)(void *context, const char *name, int32_t version, int32_t revision);
    // The screen's width and height (for display 1 of a desktop applet).
    // NULL: the display block's own size is used.
    void (*screenSize)(void *context, int32_t *width, int32_t *height);
};

// The caller that works on the virtual machine's stack: commands are the
// global functions of their lower-cased names. The plug-in requirement is
// the plug-in manager's (gStartupHooks.RequirePlugin; without it
// requirements fail); the screen size is left to the platform layer (NULL
// until it exists: display 1 of a desktop applet keeps its own size).
vlPreloadCaller MakeVmPreloadCaller(vlVmState *state);

// Argument kinds of CallCommandByName, each followed by its value.
enum : int32_t {
    CALLARG_INT32 = 0,    // int32_t, pushed as a number
    CALLARG_UINT32 = 1,   // uint32_t, pushed as a number
    CALLARG_STRING = 2,   // const char *
    CALLARG_NIL = 3,      // no value follows
    CALLARG_POINTER = 4,  // void *, pushed as light userdata
    CALLARG_OBJECTREF = 5 // const vlObjectRef *: its handle when set, else its id
};
// Calls the global function of the lower-cased name (up to 71 characters)
// with `argumentCount` {kind, value} pairs: the call's result (0 or an error
// code); ERR_UNKNOWNCMD (the name as argument) when the name is no
// function. A NULL state returns 0.
vlErrorCode CallCommandByName(vlVmState *state, const char *name, int32_t resultCount, int32_t argumentCount,
                              ...);

// Whether the display library is registered: until it is, the pass creates
// no display (its second pass is passed over).
int32_t PreloadCanCreateDisplays();

// Runs the preparation and both passes over the record's preload list and,
// on success, frees the list. Returns 0 or the first error code; the error
// was recorded with the entry's source line and (except for buttons) the
// command's name, and run-time tag 23 stays on for the report.
vlErrorCode RunPreloadList(vlVmState *state, vlAppletRecord *record, const vlRunSettings *settings,
                           const vlPreloadCaller *caller);
