// States of the virtual machine: a vlVmState is one thread (a value stack,
// an array of call records, hook settings); every state of one machine
// shares a vlVmGlobalState (string table, collector lists and counters,
// registry, default metatable, tag-method names).
//
// The player opens exactly one machine with one state at start-up (VmOpen)
// and closes it at shutdown (VmClose). Main thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/vm/vm_opcodes.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"
#include "runtime/vm/vm_tagmethods.h"
#include "runtime/vm/vm_value.h"

struct vlVmGlobalState;
struct vlVmActivation;
struct vlVmProtectedRecord;

// Bits of vlVmCallInfo::status.
constexpr int32_t VM_CI_NATIVE = 1;    // a native function runs in this frame
constexpr int32_t VM_CI_RUNNING = 2;   // an interpreter loop runs this frame
constexpr int32_t VM_CI_CALLING = 4;   // the loop that made this call continues it on return
constexpr int32_t VM_CI_SAVEDPC = 8;   // savedPc is valid
constexpr int32_t VM_CI_YIELD = 16;    // yielded (nothing in this system sets it)

// One record per active call.
struct vlVmCallInfo {
    vlVmValue *base;                      // first slot of the frame (after the function value)
    vlVmValue *top;                       // end of the slots the frame may use
    int32_t status;                       // VM_CI_* bits
    const vlVmInstruction *savedPc;       // script frames: where execution continues
    const vlVmInstruction **livePc;       // script frames: the interpreter's live position
    int32_t tailCalls;                    // script frames: calls lost to tail calls under this record
};

// Hook: called with the state, the activation record of the event, a
// pointer to an error code that it must set (0 or a code that is thrown at
// once) and the call record's top.
typedef void (*vlVmHookFunction)(vlVmState *state, vlVmActivation *activation, int32_t *errorCode,
                                 vlVmValue *top);
// Called by VmThrow when no protected call exists; the default returns 0.
typedef int32_t (*vlVmPanicFunction)(vlVmState *state);

// Hook mask bits.
constexpr uint8_t VM_HOOK_CALL = 1;
constexpr uint8_t VM_HOOK_RETURN = 2;
constexpr uint8_t VM_HOOK_LINE = 4;
constexpr uint8_t VM_HOOK_COUNT = 8;

// Stack geometry: slots beyond stackLimit (stack + size - 6) stay spare.
constexpr int32_t VM_STACK_SPARE = 6;
constexpr int32_t VM_BASIC_STACK_SIZE = 45;
constexpr int32_t VM_BASIC_CALL_RECORDS = 8;

struct vlVmState {
    vlVmGcHeader header;               // type VM_TTHREAD
    vlVmValue *top;                    // first free stack slot
    vlVmValue *base;                   // first slot of the running function's frame
    vlVmGlobalState *global;           // shared state
    vlVmCallInfo *currentCall;         // record of the running function
    vlVmValue *stackLimit;             // last usable slot: stack + stackSize - 6
    vlVmValue *stack;                  // the value stack
    int32_t stackSize;                 // slots in the stack
    vlVmCallInfo *callRecordsEnd;      // one past the last record of the array
    vlVmCallInfo *callRecords;         // the records; the first is the base record
    uint16_t callRecordCount;          // records in the array
    uint16_t nativeCallDepth;          // nesting of VmDoCall
    uint8_t hookMask;                  // VM_HOOK_* bits
    uint8_t hooksAllowed;              // 1 normally; 0 while a hook or a finaliser runs
    uint8_t hooksInitialised;          // 0 until the line hook has set up the saved positions
    int32_t baseHookCount;             // instructions between count events
    int32_t hookCount;                 // instructions left until the next count event
    vlVmHookFunction hook;             // NULL for none
    vlVmValue globals;                 // the globals table of this state
    vlVmGcHeader *openUpvalues;        // open vlVmUpvalue records, highest slot first
    vlVmGcHeader *gcLink;              // gray-list link of the collector
    vlVmProtectedRecord *errorJump;    // innermost protected call, NULL when none
    int32_t errorFunction;             // stack offset of an error handler; always 0 here
};

struct vlVmGlobalState {
    vlVmGcHeader **stringBuckets;           // bucket heads of the string table
    uint32_t stringCount;                   // interned strings
    int32_t stringBucketCount;              // a power of two, 32 at creation
    vlVmGcHeader *objects;                  // collectable objects except strings and full userdata
    vlVmGcHeader *userdataList;             // all full userdata
    vlVmGcHeader *finaliserList;            // userdata waiting for their "__gc" call
    vlVmByteBuffer concatBuffer;            // scratch of the interpreter's concatenation
    vlVmRecordSlab *recordSlabs;            // every slab of buffered-string records
    vlVmRecordSlab *recordSlab;             // the slab new records come from
    vlVmRecordSlab *slabsWithRoom;          // slabs with free records after the last sweep
    uint32_t gcThreshold;                   // a collection runs when bytesInUse reaches it
    uint32_t bytesInUse;                    // exact sum of the sizes of all live VM blocks
    vlVmPanicFunction panic;
    vlVmValue registry;                     // the registry table
    vlVmValue defaultMetatable;             // an empty table, its own metatable
    vlVmState *mainState;                   // the first state
    vlVmNode emptyNode;                     // shared hash part of tables without hash slots
    vlVmString *tagMethodNames[VM_TM_COUNT];
};

inline vlVmTable *VmDefaultMetatable(const vlVmState *state) {
    return VmTableOf(&state->global->defaultMetatable);
}

// Opens a machine: the first state, its global state, stack, call records,
// default metatable, globals table, registry, string table and fixed
// strings. NULL when memory runs out (everything made so far is released).
vlVmState *VmOpen();
// Closes the machine that the state belongs to: runs the pending "__gc"
// finalisers (an error in one does not stop the others) and frees all its
// memory.
void VmClose(vlVmState *state);
// Releases a thread's call records, stack and record (the collector does).
void VmFreeThread(vlVmState *state, vlVmState *thread);
