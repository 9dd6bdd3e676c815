// The stack interface: tables, metatables, function environments and
// upvalues.
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_api_index.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_error_location.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_table.h"
#include "runtime/vm/vm_valueops.h"

namespace {

// Shared entry check of the raw accessors, VmNext and VmGetTableRoom: it looks at the slot's type
// alone and converts nothing, and a value that is not a table goes to VmApiMisuse with the
// operation text.
vlVmTable *TableAt(vlVmState *state, int32_t index, const char *operation) {
    vlVmValue *v = VmApiSlot(state, index, operation);
    if (v->type != VM_TTABLE) VmApiMisuse(state, operation);
    return VmTableOf(v);
}

void PushTable(vlVmState *state, vlVmTable *t) { VmSetTable(VmApiPushSlot(state), t); }

}  // namespace

// ---- Tables ------------------------------------------------------------------

void VmNewTable(vlVmState *state) {
#ifdef VL_CHECKED_BUILD
    if (state->top >= state->currentCall->top) VmApiMisuse(state, "push past the frame's free slots");
#endif
    // The collector step comes before the creation: a table that is not yet on the stack has
    // nothing to keep it alive, so a step between the two lines could free it.
    VmGcStep(state);
    PushTable(state, VmCreateTable(state, 0, 0));
}

void VmNewTableSized(vlVmState *state, int32_t arraySize, int32_t fields) {
#ifdef VL_CHECKED_BUILD
    if (state->top >= state->currentCall->top) VmApiMisuse(state, "push past the frame's free slots");
#endif
    // Node count 2^nodeLog2 (a log of 0 stands for no nodes at all); the
    // table keeps one node free, so `fields` keys need fields + 1 nodes.
    int32_t nodeLog2 = 0;
    if (fields > 0) {
        // Three fields need 4 nodes, so the loop stops at log 2; four fields need 5, which rounds
        // up to 8 nodes and log 3. VM_MAX_NODE_LOG2 caps the log for huge requests.
        nodeLog2 = 1;
        while (nodeLog2 < VM_MAX_NODE_LOG2 && (1 << nodeLog2) < fields + 1) nodeLog2++;
    }
    VmGcStep(state);
    // A negative array size counts as 0.
    PushTable(state, VmCreateTable(state, arraySize > 0 ? arraySize : 0, nodeLog2));
}

// Reports capacity, not the number of entries in use. A table made for 4 fields has 8 nodes and so
// reports 7.
void VmGetTableRoom(vlVmState *state, int32_t index, int32_t *arraySize, int32_t *fields) {
    const vlVmTable *t = TableAt(state, index, "VmGetTableRoom of a non-table");
    *arraySize = t->arraySize;
    // One node always stays free: the nodes hold one key fewer.
    *fields = t->nodes == &state->global->emptyNode ? 0 : VmTableNodeCount(t) - 1;
}

// VmNewTable without the collector step, for callers such as RegisterConstants that build tables
// without triggering one here.
void VmNewTableNoGc(vlVmState *state) {
#ifdef VL_CHECKED_BUILD
    if (state->top >= state->currentCall->top) VmApiMisuse(state, "push past the frame's free slots");
#endif
    PushTable(state, VmCreateTable(state, 0, 0));
}

void VmGetTable(vlVmState *state, int32_t index) {
    const vlVmValue t = *VmApiSlot(state, index, "VmGetTable of an invalid index");
    VmApiNeed(state, 1, "VmGetTable without a key");
    // The key's place is kept as an offset and added to state->stack again after the look-up, so
    // the result still lands in the right slot if the look-up reallocates the stack. For the same
    // reason the table and key are copied into locals.
    ptrdiff_t keyAt = (state->top - 1) - state->stack;
    const vlVmValue key = state->top[-1];
    vlVmValue v;
    // A look-up that returns 0 gives nil. The result replaces the key, so the stack height does
    // not change.
    if (!VmGetTableValue(state, &t, &key, 0, &v)) VmSetNil(&v);
    state->stack[keyAt] = v;
}

// Reads the table directly without its metatable, and overwrites the key with the value. The
// result of VmTableGet is dereferenced untested, so it has to be a valid slot for a missing key
// too.
void VmRawGet(vlVmState *state, int32_t index) {
    vlVmTable *t = TableAt(state, index, "VmRawGet of a value that is not a table");
    VmApiNeed(state, 1, "VmRawGet without a key");
    state->top[-1] = *VmTableGet(t, state->top - 1);
}

// Takes the key as a parameter, so unlike VmRawGet it leaves the stack one value higher.
void VmRawGetIndex(vlVmState *state, int32_t index, int32_t n) {
    vlVmTable *t = TableAt(state, index, "VmRawGetIndex of a value that is not a table");
    *VmApiPushSlot(state) = *VmTableGetInt(t, n);
}

void VmSetTable(vlVmState *state, int32_t index) {
    const vlVmValue t = *VmApiSlot(state, index, "VmSetTable of an invalid index");
    VmApiNeed(state, 2, "VmSetTable without a key and a value");
    const vlVmValue key = state->top[-2], value = state->top[-1];
    ptrdiff_t keyAt = (state->top - 2) - state->stack;
    int32_t code = VmSetTableValue(state, &t, &key, &value);
    // Key and value are dropped before any error is raised, through the offset because the store
    // may have moved the stack.
    state->top = state->stack + keyAt;
    // A native "__newindex" that returned an error code is handled like any
    // command's error.
    if (code != 0) RaiseCommandError(state, code);
}

void VmRawSet(vlVmState *state, int32_t index) {
    vlVmTable *t = TableAt(state, index, "VmRawSet of a value that is not a table");
    VmApiNeed(state, 2, "VmRawSet without a key and a value");
    const vlVmValue value = state->top[-1];
    *VmTableSet(state, t, state->top - 2) = value;
    // The pop comes last, so key and value are still on the stack while VmTableSet may be making
    // room for a new key.
    state->top -= 2;
}

void VmRawSetIndex(vlVmState *state, int32_t index, int32_t n) {
    vlVmTable *t = TableAt(state, index, "VmRawSetIndex of a value that is not a table");
    VmApiNeed(state, 1, "VmRawSetIndex without a value");
    const vlVmValue value = state->top[-1];
    *VmTableSetInt(state, t, n) = value;
    state->top--;
}

int32_t VmNext(vlVmState *state, int32_t index) {
    vlVmTable *t = TableAt(state, index, "VmNext of a value that is not a table");
    VmApiNeed(state, 1, "VmNext without a key");
    // The key slot and the one above it receive the next key and value.
    vlVmValue *keySlot = state->top - 1;
    // Pushing and dropping a slot claims the place above the key and sets it to nil, so
    // VmTableNext can write the value there. The height is back to normal before the call.
    VmApiPushSlot(state);
    VmSetNil(state->top - 1);
    state->top--;
    if (VmTableNext(state, t, keySlot)) {
        // On success the key slot holds the next key and the new top its value. At the end of the
        // table the key is popped instead, so a loop finishes with nothing left over.
        state->top++;
        return 1;
    }
    state->top--;
    return 0;
}

// ---- Metatables, environments and upvalues --------------------------------------

int32_t VmGetMetatable(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    if (v == nullptr) return 0;
    vlVmTable *meta = nullptr;
    if (v->type == VM_TTABLE) meta = VmTableOf(v)->metatable;
    else if (v->type == VM_TUSERDATA) meta = VmUserdataOf(v)->metatable;
    // The default metatable counts as none, which matches VmSetMetatable storing it for nil: after
    // setting nil, this returns 0 and pushes nothing.
    if (meta == nullptr || meta == VmDefaultMetatable(state)) return 0;
    PushTable(state, meta);
    return 1;
}

int32_t VmSetMetatable(vlVmState *state, int32_t index) {
    VmApiNeed(state, 1, "VmSetMetatable without a metatable");
    // The index is resolved while the metatable is still on the stack, so a relative index must
    // count it: the value just below it is -2.
    vlVmValue *v = VmApiSlot(state, index, "VmSetMetatable of an invalid index");
    const vlVmValue *m = state->top - 1;
    vlVmTable *meta = nullptr;
    if (m->type == VM_TTABLE) meta = VmTableOf(m);
    else if (m->type == VM_TNIL) meta = VmDefaultMetatable(state);
    int32_t done = 0;
    if (meta != nullptr) {
        if (v->type == VM_TTABLE) {
            VmTableOf(v)->metatable = meta;
            done = 1;
        } else if (v->type == VM_TUSERDATA) {
            VmUserdataOf(v)->metatable = meta;
            done = 1;
        }
    }
    // The metatable is popped even when nothing was set, so callers need not tidy up after a 0.
    state->top--;
    return done;
}

void VmGetFunctionEnv(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    // Native functions, values that are not functions and invalid indexes all report the state's
    // globals; only script closures carry an environment of their own.
    vlVmValue env = state->globals;
    if (v != nullptr && v->type == VM_TFUNCTION && !VmClosureOf(v)->isNative) env = VmClosureOf(v)->script.environment;
    *VmApiPushSlot(state) = env;
}

int32_t VmSetFunctionEnv(vlVmState *state, int32_t index) {
    VmApiNeed(state, 1, "VmSetFunctionEnv without a table");
    const vlVmValue *v = VmApiValue(state, index);
    const vlVmValue env = state->top[-1];
    // The table is popped on the refused path too. The index was resolved before the pop and
    // therefore counts the table.
    state->top--;
    if (env.type != VM_TTABLE || v == nullptr || v->type != VM_TFUNCTION || VmClosureOf(v)->isNative) return 0;
    VmClosureOf(v)->script.environment = env;
    return 1;
}

int32_t VmPushUpvalues(vlVmState *state) {
    vlVmClosure *c = VmApiRunningNative(state);
    if (c == nullptr) return 0;
    int32_t n = c->upvalueCount;
    int32_t need = n + VM_NATIVE_FREE_SLOTS;
    vlVmCallInfo *ci = state->currentCall;
    // Two limits are tested: the frame's own top and the end of the whole stack. The frame can
    // have too little room while the stack still has plenty.
    if (ci->top - state->top < need || state->stackLimit - state->top <= need) {
        VmCheckStackSpace(state, need);
        // The call record and closure are fetched again after the growth, since pointers taken
        // before it may be stale. The frame's top is then raised to cover the new slots.
        ci = state->currentCall;
        if (ci->top < state->top + need) ci->top = state->top + need;
        c = VmApiRunningNative(state);
    }
    // Upvalue 1 ends up deepest and upvalue n on top.
    for (int32_t i = 0; i < n; i++) *state->top++ = VmNativeUpvalues(c)[i];
    return n;
}

namespace {

// The upvalue slot and name of VmGetUpvalue / VmSetUpvalue; NULL name when
// there is none.
const char *FindUpvalue(vlVmState *state, int32_t functionIndex, int32_t n, vlVmValue **slot) {
    const vlVmValue *f = VmApiValue(state, functionIndex);
    if (f == nullptr || f->type != VM_TFUNCTION) return nullptr;
    vlVmClosure *c = VmClosureOf(f);
    // Upvalues are numbered from 1: with two of them, 1 and 2 are accepted and map to elements 0
    // and 1.
    if (n < 1 || n > c->upvalueCount) return nullptr;
    if (c->isNative) {
        *slot = VmNativeUpvalues(c) + (n - 1);
        // The callers test only for null, so a native upvalue must return a non-null name to count
        // as found.
        return "";
    }
    const vlVmPrototype *p = c->script.prototype;
    // A script upvalue is reachable only if the prototype has a name for it; without one it is
    // reported as missing even though the closure holds it.
    if (p == nullptr || n > p->upvalueNameCount || p->upvalueNames == nullptr || p->upvalueNames[n - 1] == nullptr)
        return nullptr;
    // The slot is taken from the upvalue's own value pointer, so VmSetUpvalue writes to the place
    // the upvalue refers to and not to a copy.
    vlVmUpvalue *u = VmScriptUpvalues(c)[n - 1];
    if (u == nullptr) return nullptr;
    *slot = u->value;
    return p->upvalueNames[n - 1]->bytes;
}

}  // namespace

const char *VmGetUpvalue(vlVmState *state, int32_t functionIndex, int32_t n) {
    vlVmValue *slot = nullptr;
    const char *name = FindUpvalue(state, functionIndex, n, &slot);
    if (name != nullptr) *VmApiPushSlot(state) = *slot;
    return name;
}

const char *VmSetUpvalue(vlVmState *state, int32_t functionIndex, int32_t n) {
    vlVmValue *slot = nullptr;
    const char *name = FindUpvalue(state, functionIndex, n, &slot);
    if (name != nullptr) {
        VmApiNeed(state, 1, "VmSetUpvalue without a value");
        *slot = state->top[-1];
        // The value is popped only when the upvalue exists. After a null result it is still on the
        // stack and the caller has to remove it.
        state->top--;
    }
    return name;
}
