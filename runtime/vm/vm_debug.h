// What the call machinery needs of the debug interface: the activation
// record that a hook receives, the hook call itself, and the naming of the
// variable that a stack slot came from.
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
