// Opening and closing a machine.
#include "runtime/vm/vm_state.h"

#include <cstring>

#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_memory.h"

namespace {

int32_t DefaultPanic(vlVmState *) { return 0; }

void FreeObjectList(vlVmState *state, vlVmGcHeader *list) {
    while (list != nullptr) {
        // Read first, because the link lies inside the object being freed.
        vlVmGcHeader *next = list->next;
        VmFreeObject(state, list);
        list = next;
    }
}

// The blocks belong to thread, while the bytes are taken off through state. Null blocks are
// skipped by the allocator, so a state whose opening stopped before either array existed can be
// passed too.
void FreeStack(vlVmState *state, vlVmState *thread) {
    VmReallocArray(state, thread->callRecords, thread->callRecordCount, 0, sizeof(vlVmCallInfo));
    VmReallocArray(state, thread->stack, uint64_t(thread->stackSize), 0, sizeof(vlVmValue));
    thread->callRecords = nullptr;
    thread->callRecordCount = 0;
    thread->stack = nullptr;
    thread->stackSize = 0;
}

// Releases everything of the machine; also works on a half-opened one.
void VmFreeState(vlVmState *state) {
    // A null global means that opening failed on its first allocation; then only the state block
    // itself is released.
    vlVmGlobalState *g = state->global;
    if (g != nullptr) {
        // Open upvalues point into the stack, so they are closed while it still exists and before
        // the objects are freed.
        if (state->stack != nullptr) VmCloseUpvalues(state, state->stack);
        // Freeing a thread closes its upvalues into the object list: repeat
        // until nothing new arrived.
        while (g->objects != nullptr) {
            vlVmGcHeader *list = g->objects;
            // The list is detached before it is freed, so upvalues that arrive meanwhile start a
            // new list, which the next round picks up.
            g->objects = nullptr;
            FreeObjectList(state, list);
        }
        FreeObjectList(state, g->userdataList);
        g->userdataList = nullptr;
        FreeObjectList(state, g->finaliserList);
        g->finaliserList = nullptr;
        // Strings hang in the bucket chains and not in the object list. A bucket count of 0, as in
        // a half-opened machine, skips the loop.
        for (int32_t i = 0; i < g->stringBucketCount; i++) {
            FreeObjectList(state, g->stringBuckets[i]);
            g->stringBuckets[i] = nullptr;
        }
        VmReallocArray(state, g->stringBuckets, uint64_t(g->stringBucketCount), 0, sizeof(vlVmGcHeader *));
        VmFreeRecordSlabs(state);
        VmBufferResize(state, &g->concatBuffer, 0);
        // Goes before the global record, whose byte count the release still updates.
        FreeStack(state, state);
        // Only the two records are left; they were accounted by hand.
        VmRealloc(nullptr, g, sizeof(vlVmGlobalState), 0);
        state->global = nullptr;
    }
    VmRealloc(nullptr, state, sizeof(vlVmState), 0);
}

// Leaves global null, which the allocator takes as a sign to skip the accounting and VmFreeState
// as a sign that there is nothing else to free.
void ClearState(vlVmState *state) {
    std::memset(static_cast<void *>(state), 0, sizeof(vlVmState));
    state->header.type = VM_TTHREAD;
    state->hooksAllowed = 1;
    VmSetNil(&state->globals);
}

// The steps of VmOpen that may run out of memory.
void OpenStep(vlVmState *state, void *) {
    // With a null state the allocator returns null instead of throwing, so the failure is turned
    // into ERR_MEM here.
    auto *g = static_cast<vlVmGlobalState *>(VmRealloc(nullptr, nullptr, 0, sizeof(vlVmGlobalState)));
    if (g == nullptr) VmThrow(state, ERR_MEM);
    std::memset(static_cast<void *>(g), 0, sizeof(vlVmGlobalState));
    VmSetNil(&g->registry);
    VmSetNil(&g->defaultMetatable);
    VmSetNil(&g->emptyNode.key);
    VmSetNil(&g->emptyNode.value);
    g->emptyNode.next = nullptr;
    // Linked only once the record is zeroed. From here on a failure leaves null pointers and zero
    // counts for whatever was not yet made, and VmFreeState relies on that.
    state->global = g;
    g->mainState = state;
    g->panic = DefaultPanic;
    g->gcThreshold = 0;
    // Made before the global record existed, so counted here by hand.
    g->bytesInUse = sizeof(vlVmState) + sizeof(vlVmGlobalState);

    // Stack and call records; slot 0 is the base frame's pseudo function.
    state->stack = static_cast<vlVmValue *>(
        VmReallocArray(state, nullptr, 0, VM_BASIC_STACK_SIZE, sizeof(vlVmValue)));
    state->stackSize = VM_BASIC_STACK_SIZE;
    for (int32_t i = 0; i < VM_BASIC_STACK_SIZE; i++) VmSetNil(&state->stack[i]);
    state->stackLimit = state->stack + VM_BASIC_STACK_SIZE - VM_STACK_SPARE;
    state->callRecords = static_cast<vlVmCallInfo *>(
        VmReallocArray(state, nullptr, 0, VM_BASIC_CALL_RECORDS, sizeof(vlVmCallInfo)));
    std::memset(static_cast<void *>(state->callRecords), 0, VM_BASIC_CALL_RECORDS * sizeof(vlVmCallInfo));
    state->callRecordCount = VM_BASIC_CALL_RECORDS;
    state->callRecordsEnd = state->callRecords + VM_BASIC_CALL_RECORDS;
    state->currentCall = state->callRecords;
    // The native mark makes VmCallRecordPc return -1 for the base record before it looks at the
    // function slot.
    state->currentCall->status = VM_CI_NATIVE;
    state->base = state->top = state->stack + 1;
    state->currentCall->base = state->base;
    state->currentCall->top = state->base + 20;

    // The default metatable is its own metatable.
    vlVmTable *meta = VmCreateTable(state, 0, 0);
    meta->metatable = meta;
    VmSetTable(&g->defaultMetatable, meta);
    VmSetTable(&state->globals, VmCreateTable(state, 0, 4));
    VmSetTable(&g->registry, VmCreateTable(state, 4, 4));
    VmResizeStringTable(state, 32);
    VmInitTagMethods(state);
    // Interned in advance, since building the message when memory has run out could itself fail;
    // the fixed mark is meant to keep it through collections.
    VmInternText(state, "not enough memory")->header.marks |= VM_MARK_FIXED;
    // Replaces the 0 used while opening, at which every VmGcStep would collect. With 10000 bytes
    // in use now, the first collection waits for 40000.
    g->gcThreshold = 4 * g->bytesInUse;
}

void RunFinalisersStep(vlVmState *state, void *) { VmCallFinalisers(state); }

}  // namespace

vlVmState *VmOpen() {
    auto *state = static_cast<vlVmState *>(VmRealloc(nullptr, nullptr, 0, sizeof(vlVmState)));
    if (state == nullptr) return nullptr;
    ClearState(state);
    // A throw from any allocation in OpenStep ends up here as a nonzero result, and the partly
    // built machine is released.
    if (VmRunProtected(state, OpenStep, nullptr) != 0) {
        VmFreeState(state);
        return nullptr;
    }
    return state;
}

void VmClose(vlVmState *state) {
    // Closing may be requested through any thread, but the final teardown works on the main
    // state's stack and records.
    state = state->global->mainState;
    // Done before the finalisers run, because they reuse the stack from its base and would
    // overwrite captured slots.
    VmCloseUpvalues(state, state->stack);
    // The 1 also selects userdata that are still reachable, so their finalisers run before
    // everything is freed.
    VmSeparateFinalisable(state, 1);
    state->errorFunction = 0;
    // A failing finaliser does not stop the others: run them again until
    // the list is done.
    do {
        // An error can leave the state deep in a call, so each attempt restarts at the base record
        // with an empty frame.
        state->currentCall = state->callRecords;
        state->base = state->top = state->currentCall->base;
        state->nativeCallDepth = 0;
    } while (VmRunProtected(state, RunFinalisersStep, nullptr) != 0);
    VmFreeState(state);
}

void VmFreeThread(vlVmState *state, vlVmState *thread) {
    // Must precede FreeStack, or the thread's open upvalues would point into released memory.
    VmCloseUpvalues(thread, thread->stack);
    FreeStack(state, thread);
    VmFreeBlock(state, thread, sizeof(vlVmState));
}
