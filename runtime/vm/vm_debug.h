// The debug interface: the hook (a native function called on call, return,
// line and count events), the activation records that describe a call level
// (to locate errors and name functions in traces and messages), and the
// naming of the variable that a stack slot came from. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/vm/vm_state.h"

// Hook events (vlVmActivation::event).
constexpr int32_t VM_HOOK_EVENT_CALL = 0;
constexpr int32_t VM_HOOK_EVENT_RETURN = 1;
constexpr int32_t VM_HOOK_EVENT_LINE = 2;
constexpr int32_t VM_HOOK_EVENT_COUNT = 3;
constexpr int32_t VM_HOOK_EVENT_TAILRETURN = 4;

constexpr int32_t VM_SHORT_SOURCE_SIZE = 60;

// One level of the call stack as the debug interface describes it.
struct vlVmActivation {
    int32_t event;                            // VM_HOOK_EVENT_*
    const char *name;                         // function name or NULL ("n")
    const char *nameWhat;                     // "global", "local", "method", "field" or "" ("n")
    const char *what;                         // "Vallorium", "main", "C" or "tail" ("S")
    const char *source;                       // the prototype's source; "=[C]" for natives ("S")
    int32_t currentLine;                      // ("l"), -1 when unknown
    int32_t upvalueCount;                     // ("u")
    int32_t lineDefined;                      // ("S"), -1 for natives
    char shortSource[VM_SHORT_SOURCE_SIZE];   // printable form of the source ("S")
    int32_t callRecordIndex;                  // set by VmGetStack; 0 stands for a lost tail call
};

// Installs the hook: a NULL hook or a mask of 0 switches hooks off (both
// stored as NULL and 0). The base count and the count become `count`; the
// line hook sets up its saved positions again before its next call.
// Returns 1.
int32_t VmSetHook(vlVmState *state, vlVmHookFunction hook, int32_t mask, int32_t count);

// Fills the record's call record index for call level `level` (0: the
// running function; lost tail calls count as levels). 1 when the level
// exists (index 0 then stands for a lost tail call), 0 otherwise.
int32_t VmGetStack(vlVmState *state, int32_t level, vlVmActivation *activation);

// Fills the fields that the option letters ask for: "S" what, source, line
// defined, short source; "l" current line; "u" upvalue count; "n" name and
// name kind; "f" pushes the function. With a leading ">" the function is
// popped from the top of the stack instead of taken from the call level that
// VmGetStack recorded; a value that is not a function raises
// ERR_FUNCEXPECTED. 1, or 0 when a letter is unknown (the others are still
// served).
int32_t VmGetInfo(vlVmState *state, const char *options, vlVmActivation *activation);

// The printable form of a source name in a buffer of `size` characters:
// "=name" gives the name, "@file" the file name (its tail after "..." when
// too long), anything else [string "first line..."].
void VmChunkId(char *out, const char *source, int32_t size);

// Calls the state's hook with the event (line: the line for a line event,
// else -1) when hooks are allowed: with 20 free slots, the record's top
// raised to top + 20 and hooks disabled meanwhile; restores them after.
// A non-zero code stored by the hook is thrown at once.
void VmCallHook(vlVmState *state, int32_t event, int32_t line);

// The name of the value in register `reg` of a script call record at its
// current instruction; returns the kind ("local", "global", "field",
// "method") and sets *name, or returns NULL.
const char *VmGetObjectName(vlVmCallInfo *ci, int32_t reg, const char **name);

// The name of a global whose value is raw-equal to the function: the hash
// part of the state's globals table is searched from its last node to its
// first. NULL when none.
const char *VmFindGlobalName(vlVmState *state, const vlVmValue *function);
