// Run-time tags, tag hooks, host hooks and the library registry.
//
// A handful of run-wide switches are read and written through one tagged
// interface; switches that belong to a library are forwarded to the hooks
// that the library registered. The library registry keeps every command
// table under its library name, in registration order. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "base/run_tags.h"

struct vlVmState;
struct vlRunSettings;
struct vlAppletRecord;

// SetRuntimeTags(state, tag, value, tag, value, ..., 0): applies the int32
// pairs in order; core tags are stored, other tags are offered to the setter
// hooks in order until one serves them. Returns the number of tags served.
int32_t SetRuntimeTags(vlVmState *state, ...);
// GetRuntimeTags(state, tag, int32_t *out, ..., 0): core tags 1, 2, 6, 11 and
// 12 are written directly, any other (23 included) is asked of the getter
// hooks; an out that nobody serves is left unchanged. Returns the number served.
int32_t GetRuntimeTags(vlVmState *state, ...);
// One tag each: the same rules as the lists above.
int32_t SetRuntimeTag(vlVmState *state, int32_t tag, int32_t value);
int32_t GetRuntimeTag(vlVmState *state, int32_t tag, int32_t *value);

// Append a hook (called after the hooks registered before it): 0 or ERR_MEM.
vlErrorCode AddTagSetter(vlTagSetter callback);
vlErrorCode AddTagGetter(vlTagGetter callback);

// Appends a host hook of kind 0 with the three values and returns 1; any
// other kind returns 0 and stores nothing. Nothing reads the list.
int32_t AddHostHook(int32_t kind, int32_t value1, int32_t value2, int32_t value3);

// A command function: returns its result count (0..999) or an error code.
typedef int32_t (*vlCommandFunction)(vlVmState *state);
// A row of a command table; the table ends with a row whose name is NULL.
struct vlCommandEntry {
    const char *name;
    vlCommandFunction function;
};

// Appends a library (its command table and a name of at most 63 characters;
// the table is not copied and must live until shutdown): 0 or ERR_MEM.
vlErrorCode RegisterLibrary(const vlCommandEntry *table, const char *libraryName);

// A registered library, in registration order.
struct vlLibraryEntry {
    vlLibraryEntry *next;
    const vlCommandEntry *commands;
    char name[64];
};
// The first registered library (walk with ->next); NULL when none.
const vlLibraryEntry *FirstRegisteredLibrary();
// The name of a registered command as its table spells it, compared without
// regard to case, searched in registration order; NULL when none has it.
const char *FindRegisteredCommandName(const char *name);

// Writes the command export: per library "::name", the command count and
// each command name, one per line, then "::end". A file that cannot be
// opened for writing is silently skipped.
void ExportCommandNames(const char *fileName);

// Writes the name of every entry of the registry table "constants" (the
// command libraries' constants, lower-cased), one per line, in the table's
// order; the applet's user constants are not listed. A file that cannot be
// opened for writing is silently skipped.
void WriteConstantNames(vlVmState *state, const char *fileName);
// The start-up's constant export ("-exportconstants"): WriteConstantNames.
void ExportConstantNames(vlVmState *state, const char *fileName);

// The run's two records. A NULL state means the main state.
vlAppletRecord *GetAppletRecord(vlVmState *state);
vlRunSettings *GetRunSettings(vlVmState *state);
// Remembers the run's records (the start-up also stores them in the
// registry under "applet" and "clargs").
void SetRunRecords(vlAppletRecord *applet, vlRunSettings *settings);

// Creates the event queue's recursive mutex (gEventQueueMutex): 0 or
// ERR_SEMAPHORE. FreeRuntimeSupport frees it with the tag hooks, the
// library registry, the host hooks and the user errors.
struct vlMutex;
// Guards the input event queue against the input pump and worker threads;
// NULL before InitRuntimeSupport.
extern vlMutex *gEventQueueMutex;
vlErrorCode InitRuntimeSupport();
void FreeRuntimeSupport();
