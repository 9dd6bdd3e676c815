// Function values (native and script closures), the compiled prototypes
// that script closures run, and the upvalues through which closures share
// captured stack slots. Main thread only; allocation failures raise ERR_MEM.
#pragma once

#include <cstdint>

#include "runtime/vm/vm_opcodes.h"
#include "runtime/vm/vm_value.h"

// A native function: reads its arguments from the frame, pushes its results
// and returns their count (0..999), an error code (1000 and above), or -1/-2
// (the Gosub requests of the event dispatcher).
typedef int32_t (*vlVmNativeFunction)(vlVmState *state);

struct vlVmNativeClosurePart {
    vlVmNativeFunction function;
};
struct vlVmScriptClosurePart {
    vlVmPrototype *prototype;
    vlVmValue environment;  // a table: where the function's globals live
};

// The upvalues follow the record: upvalueCount vlVmValue for a native
// closure (VmNativeUpvalues), upvalueCount vlVmUpvalue pointers for a
// script closure (VmScriptUpvalues).
struct vlVmClosure {
    vlVmGcHeader header;    // type VM_TFUNCTION
    uint8_t isNative;       // 1 native closure, 0 script closure
    uint8_t upvalueCount;
    vlVmGcHeader *gcLink;   // gray-list link of the collector
    union {
        vlVmNativeClosurePart native;
        vlVmScriptClosurePart script;
    };
};

inline vlVmValue *VmNativeUpvalues(vlVmClosure *c) { return reinterpret_cast<vlVmValue *>(c + 1); }
inline vlVmUpvalue **VmScriptUpvalues(vlVmClosure *c) { return reinterpret_cast<vlVmUpvalue **>(c + 1); }
uint64_t VmNativeClosureSize(int32_t upvalueCount);
uint64_t VmScriptClosureSize(int32_t upvalueCount);

// Debug information of one local variable: active from instruction startPc
// up to, not including, endPc.
struct vlVmLocalVar {
    vlVmString *name;
    int32_t startPc;
    int32_t endPc;
};

struct vlVmPrototype {
    vlVmGcHeader header;          // type VM_TPROTO
    vlVmValue *constants;         // numbers, strings and nil only
    vlVmInstruction *code;
    vlVmPrototype **nested;       // the functions defined inside this one
    int32_t *lineInfo;            // source line of each instruction, or NULL
    vlVmLocalVar *locals;
    vlVmString **upvalueNames;
    vlVmString *source;           // chunk source name
    int32_t upvalueNameCount;     // 0 or upvalueCount
    int32_t constantCount;
    int32_t codeCount;
    int32_t lineInfoCount;        // 0 or codeCount
    int32_t nestedCount;
    int32_t localCount;
    int32_t lineDefined;          // first source line; 0 for a chunk's main function
    vlVmGcHeader *gcLink;
    uint8_t upvalueCount;         // upvalues of a closure over this prototype
    uint8_t parameterCount;       // fixed parameters
    uint8_t isVararg;             // 1: takes variable arguments
    uint8_t maxStackSize;         // registers the frame needs, at most 250
};

// A captured variable. While open, `value` points at the stack slot and the
// record sits in the state's open list (highest slot first, chained through
// header.next); once closed it points at `closed` and the record is in the
// object list.
struct vlVmUpvalue {
    vlVmGcHeader header;  // type VM_TUPVALUE; marks VM_MARK_OPEN while open
    vlVmValue *value;
    vlVmValue closed;
};

// A native closure with n upvalues (nil); the caller sets the function and
// the upvalues. Linked into the object list. n outside 0..255 raises
// ERR_INTERNAL (as for script closures).
vlVmClosure *VmNewNativeClosure(vlVmState *state, int32_t upvalueCount);
// A script closure with n NULL upvalue pointers and the environment copied;
// the caller sets the prototype and the upvalues.
vlVmClosure *VmNewScriptClosure(vlVmState *state, int32_t upvalueCount, const vlVmValue *environment);
// A prototype with every array NULL and every count 0.
vlVmPrototype *VmNewPrototype(vlVmState *state);

// The open upvalue of the slot, created (and put in order) when missing.
vlVmUpvalue *VmFindUpvalue(vlVmState *state, vlVmValue *slot);
// Closes every open upvalue whose slot is at or above `level`.
void VmCloseUpvalues(vlVmState *state, vlVmValue *level);

// The name of the n-th local (from 1) that is active at instruction index
// pc, or NULL.
const char *VmGetLocalName(const vlVmPrototype *p, int32_t n, int32_t pc);

// Release a closure, a prototype (with all its arrays) or an upvalue record.
void VmFreeClosure(vlVmState *state, vlVmClosure *c);
void VmFreePrototype(vlVmState *state, vlVmPrototype *p);
void VmFreeUpvalue(vlVmState *state, vlVmUpvalue *u);
