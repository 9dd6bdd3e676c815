// Closures, prototypes and upvalues.
#include "runtime/vm/vm_function.h"

#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_memory.h"
#include "runtime/vm/vm_state.h"
#include "runtime/vm/vm_string.h"

// Builds and frees closures, prototypes and upvalue records, and tracks which stack slots are
// captured. Each constructor allocates a block, gives its fields neutral values and only then
// links it into the global object list, leaving the caller to fill in the rest. Upvalues start in
// the state's open list through VmFindUpvalue and move to the object list in VmCloseUpvalues. The
// free functions recompute block sizes from the stored counts and unlink nothing, so a count must
// still match its allocation.
uint64_t VmNativeClosureSize(int32_t upvalueCount) {
    return sizeof(vlVmClosure) + uint64_t(upvalueCount) * sizeof(vlVmValue);
}

uint64_t VmScriptClosureSize(int32_t upvalueCount) {
    return sizeof(vlVmClosure) + uint64_t(upvalueCount) * sizeof(vlVmUpvalue *);
}

namespace {

// Pushes at the head, so the newest object comes first; zero marks let the next collection decide
// afresh whether it is reachable.
void LinkObject(vlVmState *state, vlVmGcHeader *object, int32_t type) {
    object->type = static_cast<uint8_t>(type);
    object->marks = 0;
    object->next = state->global->objects;
    state->global->objects = object;
}

// A closure records its upvalue count in one byte.
void CheckUpvalueCount(vlVmState *state, int32_t upvalueCount) {
    // The count is later cast to a byte: 256 would be stored as 0, and VmFreeClosure would then
    // compute too small a size.
    if (upvalueCount < 0 || upvalueCount > 255) RaiseError(state, ERR_INTERNAL);
}

}  // namespace

vlVmClosure *VmNewNativeClosure(vlVmState *state, int32_t upvalueCount) {
    CheckUpvalueCount(state, upvalueCount);
    auto *c = static_cast<vlVmClosure *>(VmAllocBlock(state, VmNativeClosureSize(upvalueCount)));
    c->isNative = 1;
    c->upvalueCount = static_cast<uint8_t>(upvalueCount);
    c->gcLink = nullptr;
    c->native.function = nullptr;
    vlVmValue *upvalues = VmNativeUpvalues(c);
    // The collector reads each upvalue, even if the caller has not filled it yet.
    for (int32_t i = 0; i < upvalueCount; i++) VmSetNil(&upvalues[i]);
    LinkObject(state, &c->header, VM_TFUNCTION);
    return c;
}

vlVmClosure *VmNewScriptClosure(vlVmState *state, int32_t upvalueCount, const vlVmValue *environment) {
    CheckUpvalueCount(state, upvalueCount);
    auto *c = static_cast<vlVmClosure *>(VmAllocBlock(state, VmScriptClosureSize(upvalueCount)));
    c->isNative = 0;
    c->upvalueCount = static_cast<uint8_t>(upvalueCount);
    c->gcLink = nullptr;
    c->script.prototype = nullptr;
    c->script.environment = *environment;
    vlVmUpvalue **upvalues = VmScriptUpvalues(c);
    // The collector skips null pointers, so a partly filled closure can be traversed.
    for (int32_t i = 0; i < upvalueCount; i++) upvalues[i] = nullptr;
    LinkObject(state, &c->header, VM_TFUNCTION);
    return c;
}

// Null arrays with zero counts keep a half-built prototype traversable, since the collector's
// loops are bounded by these counts.
vlVmPrototype *VmNewPrototype(vlVmState *state) {
    auto *p = static_cast<vlVmPrototype *>(VmAllocBlock(state, sizeof(vlVmPrototype)));
    p->constants = nullptr;
    p->code = nullptr;
    p->nested = nullptr;
    p->lineInfo = nullptr;
    p->locals = nullptr;
    p->upvalueNames = nullptr;
    p->source = nullptr;
    p->upvalueNameCount = 0;
    p->constantCount = 0;
    p->codeCount = 0;
    p->lineInfoCount = 0;
    p->nestedCount = 0;
    p->localCount = 0;
    p->lineDefined = 0;
    p->gcLink = nullptr;
    p->upvalueCount = 0;
    p->parameterCount = 0;
    p->isVararg = 0;
    p->maxStackSize = 0;
    LinkObject(state, &p->header, VM_TPROTO);
    return p;
}

// Relies on the list running from highest slot to lowest. With slots 9, 5 and 2 open, a search for
// 7 stops at 5 and inserts between 9 and 5.
vlVmUpvalue *VmFindUpvalue(vlVmState *state, vlVmValue *slot) {
    vlVmGcHeader **link = &state->openUpvalues;
    while (*link != nullptr) {
        auto *u = reinterpret_cast<vlVmUpvalue *>(*link);
        if (u->value < slot) break;
        // Closures capturing the same slot get the same record, so each sees the other's writes.
        if (u->value == slot) return u;
        link = &u->header.next;
    }
    auto *u = static_cast<vlVmUpvalue *>(VmAllocBlock(state, sizeof(vlVmUpvalue)));
    u->header.type = VM_TUPVALUE;
    u->header.marks = VM_MARK_OPEN;
    u->value = slot;
    VmSetNil(&u->closed);
    u->header.next = *link;
    *link = &u->header;
    return u;
}

void VmCloseUpvalues(vlVmState *state, vlVmValue *level) {
    vlVmGlobalState *g = state->global;
    while (state->openUpvalues != nullptr) {
        auto *u = reinterpret_cast<vlVmUpvalue *>(state->openUpvalues);
        // Descending order means that no later record can qualify: with slots 9, 5 and 2 open,
        // level 5 closes 9 and 5 and leaves 2.
        if (u->value < level) break;
        // Copy before redirecting; afterwards `value` no longer leads to the stack slot.
        u->closed = *u->value;
        u->value = &u->closed;
        // Advance the open list first, because joining the object list overwrites the same `next`
        // field.
        state->openUpvalues = u->header.next;
        // Closed upvalues are ordinary collectable objects.
        u->header.marks &= static_cast<uint8_t>(~VM_MARK_OPEN);
        u->header.next = g->objects;
        g->objects = &u->header;
    }
}

// The early stop needs locals sorted by startPc. For ranges 0-10, 2-5 and 5-10, pc 6 with n = 2
// skips the second and returns the third.
const char *VmGetLocalName(const vlVmPrototype *p, int32_t n, int32_t pc) {
    for (int32_t i = 0; i < p->localCount && p->locals[i].startPc <= pc; i++) {
        if (pc < p->locals[i].endPc) {
            if (--n == 0) return p->locals[i].name != nullptr ? p->locals[i].name->bytes : nullptr;
        }
    }
    return nullptr;
}

void VmFreeClosure(vlVmState *state, vlVmClosure *c) {
    VmFreeBlock(state, c, c->isNative ? VmNativeClosureSize(c->upvalueCount) : VmScriptClosureSize(c->upvalueCount));
}

// Releases only the array of nested pointers; the nested prototypes are objects in their own right
// and are swept separately.
void VmFreePrototype(vlVmState *state, vlVmPrototype *p) {
    VmReallocArray(state, p->constants, uint64_t(p->constantCount), 0, sizeof(vlVmValue));
    VmReallocArray(state, p->code, uint64_t(p->codeCount), 0, sizeof(vlVmInstruction));
    VmReallocArray(state, p->nested, uint64_t(p->nestedCount), 0, sizeof(vlVmPrototype *));
    VmReallocArray(state, p->lineInfo, uint64_t(p->lineInfoCount), 0, sizeof(int32_t));
    VmReallocArray(state, p->locals, uint64_t(p->localCount), 0, sizeof(vlVmLocalVar));
    VmReallocArray(state, p->upvalueNames, uint64_t(p->upvalueNameCount), 0, sizeof(vlVmString *));
    VmFreeBlock(state, p, sizeof(vlVmPrototype));
}

void VmFreeUpvalue(vlVmState *state, vlVmUpvalue *u) { VmFreeBlock(state, u, sizeof(vlVmUpvalue)); }
