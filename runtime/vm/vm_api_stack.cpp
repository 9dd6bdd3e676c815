// The stack interface: stack manipulation, type tests and readers,
// comparisons and pushes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/latin1.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_api_index.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"
#include "runtime/vm/vm_valueops.h"

// Gives native code access to the current frame: an index is resolved to a slot, and the value
// there is read, moved, compared or pushed. Readers accept an index that names nothing and return
// a neutral result, while writers and movers end in VmApiMisuse, which aborts in checked builds,
// raises ERR_INTERNAL in others and does not return. Pushes through VmApiPushSlot do not grow the
// stack, so room must be made with VmCheckStack first. A collector step runs before a new object
// is created or, in the in-place text conversion, once its slot holds the new string.
[[noreturn]] void VmApiMisuse(vlVmState *state, const char *what) {
#ifdef VL_CHECKED_BUILD
    (void)state;
    std::fprintf(stderr, "virtual machine interface misused: %s\n", what);
    std::abort();
#else
    (void)what;
    RaiseError(state, ERR_INTERNAL);
#endif
}

void VmApiStackFull(vlVmState *state) { RaiseError(state, ERR_STACK); }

// ---- Stack manipulation ---------------------------------------------------

int32_t VmGetTop(vlVmState *state) { return static_cast<int32_t>(state->top - state->base); }

void VmSetTop(vlVmState *state, int32_t index) {
    if (index >= 0) {
        // Compares distances, so a huge index is refused before a pointer is formed from it. Every
        // build checks the end of the stack; the frame's own limit is checked in checked builds
        // alone.
        if (index > state->stackLimit - state->base) VmApiMisuse(state, "VmSetTop above the end of the stack");
        vlVmValue *newTop = state->base + index;
#ifdef VL_CHECKED_BUILD
        if (newTop > state->currentCall->top) VmApiMisuse(state, "VmSetTop above the frame's limit (VmCheckStack first)");
#endif
        while (state->top < newTop) VmSetNil(state->top++);
        // After growing, the loop has already brought the top here; this line does the work when
        // the frame shrinks.
        state->top = newTop;
        return;
    }
    // With three values the lowest index allowed is -4, which empties the frame: the top moves by
    // -4 + 1 = -3.
    if (index <= VM_REGISTRY_INDEX || index < state->base - state->top - 1)
        VmApiMisuse(state, "VmSetTop below the frame's base");
    state->top += index + 1;
}

void VmPushCopy(vlVmState *state, int32_t index) {
    vlVmValue v = *VmApiSlot(state, index, "VmPushCopy of an invalid index");
    *VmApiPushSlot(state) = v;
}

void VmRemove(vlVmState *state, int32_t index) {
    vlVmValue *p = VmApiStackSlot(state, index, "VmRemove of an invalid index");
    // From a, b, c, removing index 1 leaves b, c. For the top value nothing is copied and just the
    // top moves.
    for (; p + 1 < state->top; p++) p[0] = p[1];
    state->top--;
}

void VmInsert(vlVmState *state, int32_t index) {
    vlVmValue *p = VmApiStackSlot(state, index, "VmInsert of an invalid index");
    // The index named a slot of the frame, so there is at least one value to read here. Inserting
    // at index 1 turns a, b, c into c, a, b; the number of values stays the same.
    vlVmValue v = state->top[-1];
    for (vlVmValue *q = state->top - 1; q > p; q--) q[0] = q[-1];
    *p = v;
}

void VmReplace(vlVmState *state, int32_t index) {
    // Needed besides the slot check: a pseudo-index such as VM_GLOBALS_INDEX resolves even when
    // the frame is empty.
    VmApiNeed(state, 1, "VmReplace on an empty frame");
    // Resolved before the pop, because negative indices count from the present top: -2 is the
    // value just below the one being popped.
    vlVmValue *p = VmApiSlot(state, index, "VmReplace of an invalid index");
    *p = state->top[-1];
    state->top--;
}

int32_t VmCheckStack(vlVmState *state, int32_t n) {
    if (n < 0) n = 0;
    // Added in 64 bits, so a very large n is refused instead of wrapping round.
    if (int64_t(state->top - state->base) + n > VM_MAX_FRAME_VALUES) return 0;
    VmCheckStackSpace(state, n);
    // The limit is raised but not lowered, so room granted by an earlier, larger request is kept.
    if (state->currentCall->top < state->top + n) state->currentCall->top = state->top + n;
    return 1;
}

void VmPushValue(vlVmState *state, const vlVmValue *value) {
    // Copied first because the value may itself lie in the stack, which can move when it grows.
    vlVmValue v = *value;
    if (state->top >= state->stackLimit) VmGrowStack(state, 1);
    // Unlike the other pushes, this one raises the frame's limit itself, so callers need no
    // VmCheckStack.
    if (state->top >= state->currentCall->top) state->currentCall->top = state->top + 1;
    *state->top++ = v;
}

// ---- Type tests and readers -------------------------------------------------

int32_t VmType(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    return v == nullptr ? VM_TNONE : v->type;
}

int32_t VmIsNumber(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    if (v == nullptr) return 0;
    vlVmValue scratch;
    return VmToNumberValue(v, &scratch) != nullptr;
}

int32_t VmIsString(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    return v != nullptr && (v->type == VM_TSTRING || v->type == VM_TNUMBER);
}

int32_t VmIsNativeFunction(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    return v != nullptr && v->type == VM_TFUNCTION && VmClosureOf(v)->isNative;
}

int32_t VmIsUserdata(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    return v != nullptr && (v->type == VM_TUSERDATA || v->type == VM_TLIGHTUSERDATA);
}

double VmToNumber(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    if (v == nullptr) return 0;
    vlVmValue scratch;
    const vlVmValue *n = VmToNumberValue(v, &scratch);
    // A result of 0 may mean zero, nil or a value that does not convert; VmIsNumber picks out the
    // last case.
    return n != nullptr ? n->value.number : 0;
}

int32_t VmToBoolean(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    if (v == nullptr || v->type == VM_TNIL) return 0;
    // Only a boolean can be false at this point, so the number 0 and the empty string count as
    // true.
    return !(v->type == VM_TBOOLEAN && v->value.boolean == 0);
}

const char *VmToString(vlVmState *state, int32_t index) {
    vlVmValue *v = VmApiValue(state, index);
    if (v == nullptr) return nullptr;
    if (v->type == VM_TSTRING) return VmStringText(state, VmStringOf(v));
    if (v->type != VM_TNUMBER && v->type != VM_TNIL) return nullptr;
    // This changes the caller's value, not a copy. During a walk with VmNext, a number key
    // converted this way is no longer the key the table holds, so convert a pushed copy instead.
    VmToStringInPlace(state, v);
    // The slot anchors the new string through the collection.
    vlVmString *s = VmStringOf(v);
    VmGcStep(state);
    return VmStringText(state, s);
}

size_t VmStringLength(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    if (v != nullptr && v->type == VM_TSTRING) return VmStringOf(v)->length;
    // Numbers and nil become strings in their slot here, so asking for a length can change the
    // type of the value.
    if (VmToString(state, index) == nullptr) return 0;
    // The slot is looked up again since it was first resolved before the conversion and its
    // collector step.
    return VmStringOf(VmApiValue(state, index))->length;
}

vlVmNativeFunction VmToNativeFunction(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    // The native part of a closure may be read only after isNative is known to be set.
    if (v == nullptr || v->type != VM_TFUNCTION || !VmClosureOf(v)->isNative) return nullptr;
    return VmClosureOf(v)->native.function;
}

void *VmToUserdata(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    if (v == nullptr) return nullptr;
    if (v->type == VM_TUSERDATA) return VmUserdataPayload(VmUserdataOf(v));
    if (v->type == VM_TLIGHTUSERDATA) return v->value.pointer;
    return nullptr;
}

vlVmState *VmToThread(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    return v != nullptr && v->type == VM_TTHREAD ? VmThreadOf(v) : nullptr;
}

const void *VmToPointer(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    if (v == nullptr) return nullptr;
    switch (v->type) {
        case VM_TTABLE:
        case VM_TFUNCTION:
        case VM_TTHREAD: return v->value.object;
        case VM_TUSERDATA:
        // Gives the payload address and not that of the object, so the result agrees with
        // VmToUserdata.
        case VM_TLIGHTUSERDATA: return VmToUserdata(state, index);
        default: return nullptr;
    }
}

// ---- Comparisons ---------------------------------------------------------------

int32_t VmRawEqual(vlVmState *state, int32_t index1, int32_t index2) {
    const vlVmValue *a = VmApiValue(state, index1);
    const vlVmValue *b = VmApiValue(state, index2);
    if (a == nullptr || b == nullptr) return 0;
    return VmRawEqualValues(a, b);
}

int32_t VmEqual(vlVmState *state, int32_t index1, int32_t index2) {
    const vlVmValue *pa = VmApiValue(state, index1);
    const vlVmValue *pb = VmApiValue(state, index2);
    // Mixed types stop here, so VmEqualValues receives only pairs of one type.
    if (pa == nullptr || pb == nullptr || pa->type != pb->type) return 0;
    // Copies: an "__eq" call may move the stack.
    const vlVmValue a = *pa, b = *pb;
    return VmEqualValues(state, &a, &b);
}

int32_t VmLessThan(vlVmState *state, int32_t index1, int32_t index2, int32_t caseSensitive) {
    const vlVmValue *pa = VmApiValue(state, index1);
    const vlVmValue *pb = VmApiValue(state, index2);
    if (pa == nullptr || pb == nullptr) return 0;
    const vlVmValue a = *pa, b = *pb;
    // The flag matters for two strings alone; other pairs go to the general comparison whatever it
    // says.
    if (!caseSensitive && a.type == VM_TSTRING && b.type == VM_TSTRING)
        return CompareNoCase(VmStringText(state, VmStringOf(&a)), VmStringText(state, VmStringOf(&b))) < 0;
    // This is the overload that takes values, not a recursive call.
    return VmLessThan(state, &a, &b);
}

// ---- Pushing values ---------------------------------------------------------------

void VmPushNil(vlVmState *state) { VmSetNil(VmApiPushSlot(state)); }

void VmPushNumber(vlVmState *state, double number) { VmSetNumber(VmApiPushSlot(state), number); }

void VmPushLightUserdata(vlVmState *state, void *pointer) { VmSetLightUserdata(VmApiPushSlot(state), pointer); }

vlVmString *VmPushBytes(vlVmState *state, const char *bytes, size_t length) {
#ifdef VL_CHECKED_BUILD
    if (state->top >= state->currentCall->top) VmApiMisuse(state, "push past the frame's free slots");
#endif
    // The step comes before the string exists: until it is pushed, only a C variable refers to it
    // and a collection could free it.
    VmGcStep(state);
    // An empty string may be pushed with a null pointer, as bytes is not used when length is 0.
    vlVmString *s = VmInternString(state, length != 0 ? bytes : "", length);
    VmSetString(VmApiPushSlot(state), s);
    return s;
}

void VmPushString(vlVmState *state, const char *text) {
    if (text == nullptr) {
        VmPushNil(state);
        return;
    }
    VmPushBytes(state, text, std::strlen(text));
}

void VmPushStringNoGc(vlVmState *state, const char *text) {
    // Starts no collector step, so this push does not endanger objects the caller still holds only
    // in C variables.
    vlVmString *s = VmInternText(state, text);
    VmSetString(VmApiPushSlot(state), s);
}

vlVmClosure *VmPushNativeClosure(vlVmState *state, vlVmNativeFunction function, int32_t n) {
    if (n < 0 || n > 255) VmApiMisuse(state, "VmPushNativeClosure with an upvalue count outside 0..255");
    VmApiNeed(state, n, "VmPushNativeClosure with fewer values than upvalues");
    // The upvalues are still in the frame during this step and so stay reachable, and the closure
    // does not exist yet.
    VmGcStep(state);
    vlVmClosure *c = VmNewNativeClosure(state, n);
    c->native.function = function;
    vlVmValue *first = state->top - n;
    for (int32_t i = 0; i < n; i++) VmNativeUpvalues(c)[i] = first[i];
    // Dropped only after copying. For n of 1 or more the closure takes the place of the first
    // upvalue; with n = 0 it needs a free slot.
    state->top = first;
    VmSetClosure(VmApiPushSlot(state), c);
    return c;
}

void VmConcat(vlVmState *state, int32_t n) {
    VmApiNeed(state, n, "VmConcat of more values than the frame holds");
    if (n >= 2) {
        VmGcStep(state);
        // The last argument is the top value's position counted from 0 at the base: 2 for a frame
        // of three values.
        VmConcatValues(state, n, static_cast<int32_t>(state->top - state->base) - 1);
        // The result replaces the lowest of the n values, so n - 1 slots go: joining two of three
        // values leaves two.
        state->top -= n - 1;
    } else if (n == 0) {
        VmPushBytes(state, "", 0);
    }
}

void *VmNewUserdata(vlVmState *state, size_t size) {
#ifdef VL_CHECKED_BUILD
    if (state->top >= state->currentCall->top) VmApiMisuse(state, "push past the frame's free slots");
#endif
    VmGcStep(state);
    vlVmUserdata *u = VmNewUserdataBlock(state, size);
    VmSetUserdata(VmApiPushSlot(state), u);
    // The pushed value keeps the block alive. Once it is popped and stored nowhere else, a
    // collection may free the memory behind this pointer.
    return VmUserdataPayload(u);
}
