// Growing the value stack and the call-record array, and reading a call
// record's position.
#include <cstring>

#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_memory.h"

namespace {

// Moves a pointer into the old stack array to the same slot of the new one.
// Computed on integers: the old block is gone by now.
vlVmValue *Moved(vlVmValue *p, uintptr_t oldStack, vlVmValue *newStack) {
    // The byte distance divided by the slot size is the slot index, so a pointer three slots above
    // the old start becomes newStack + 3.
    return newStack + (reinterpret_cast<uintptr_t>(p) - oldStack) / sizeof(vlVmValue);
}

}  // namespace

// Every pointer the state keeps into the stack is rebuilt here: top, base, open upvalues and call
// records. A slot pointer held by a caller may be stale afterwards and must be derived again.
void VmReallocStack(vlVmState *state, int32_t slots) {
    if (slots <= 0) RaiseError(state, ERR_MEM);
    // Taken before the reallocation, which may free the old block.
    uintptr_t old = reinterpret_cast<uintptr_t>(state->stack);
    int32_t oldSize = state->stackSize;
    auto *stack = static_cast<vlVmValue *>(
        VmReallocArray(state, state->stack, uint64_t(oldSize), uint64_t(slots), sizeof(vlVmValue)));
    // Runs only when growing; kept slots hold their values.
    for (int32_t i = oldSize; i < slots; i++) VmSetNil(&stack[i]);
    state->stack = stack;
    state->stackSize = slots;
    state->stackLimit = stack + slots - VM_STACK_SPARE;
    state->top = Moved(state->top, old, stack);
    state->base = Moved(state->base, old, stack);
    for (vlVmGcHeader *p = state->openUpvalues; p != nullptr; p = p->next) {
        auto *u = reinterpret_cast<vlVmUpvalue *>(p);
        u->value = Moved(u->value, old, stack);
    }
    // Records above currentCall are not adjusted, so their base and top must be set before they
    // are used.
    for (vlVmCallInfo *ci = state->callRecords; ci <= state->currentCall; ci++) {
        ci->base = Moved(ci->base, old, stack);
        ci->top = Moved(ci->top, old, stack);
    }
}

void VmGrowStack(vlVmState *state, int32_t n) {
    int64_t size = state->stackSize;
    // Doubling is enough while n fits in the current size: 100 slots and n = 30 give 200. With n =
    // 150 doubling would fall short, so the result is 100 + 150 + 5 = 255.
    int64_t wanted = n <= size ? 2 * size : size + n + 5;
    if (wanted > int64_t(VM_MAX_BLOCK_SIZE / sizeof(vlVmValue))) RaiseError(state, ERR_MEM);
    VmReallocStack(state, static_cast<int32_t>(wanted));
}

void VmReallocCallInfo(vlVmState *state, int32_t records) {
    // Kept as an index because the array may move.
    ptrdiff_t current = state->currentCall - state->callRecords;
    int32_t oldCount = state->callRecordCount;
    auto *ci = static_cast<vlVmCallInfo *>(
        VmReallocArray(state, state->callRecords, uint64_t(oldCount), uint64_t(records), sizeof(vlVmCallInfo)));
    if (records > oldCount)
        std::memset(static_cast<void *>(ci + oldCount), 0, size_t(records - oldCount) * sizeof(vlVmCallInfo));
    state->callRecords = ci;
    state->callRecordCount = static_cast<uint16_t>(records);
    state->callRecordsEnd = ci + records;
    state->currentCall = ci + current;
}

int32_t VmCallRecordPc(const vlVmCallInfo *ci) {
    if (ci->status & VM_CI_NATIVE) return -1;
    const vlVmValue *func = VmCallRecordFunction(ci);
    if (func->type != VM_TFUNCTION || VmClosureOf(func)->isNative) return -1;
    const vlVmPrototype *p = VmClosureOf(func)->script.prototype;
    const vlVmInstruction *pc = ci->savedPc;
    // A running record's current position is read through livePc, as savedPc may lag behind it.
    if ((ci->status & VM_CI_RUNNING) && ci->livePc != nullptr) pc = *ci->livePc;
    if (pc == nullptr || p == nullptr) return -1;
    // The pointer is one past the instruction being executed, so code + 1 yields index 0.
    return static_cast<int32_t>(pc - p->code) - 1;
}

// Returns -1 when the record has no script position and 0 when the position is known but has no
// line entry.
int32_t VmCallRecordLine(const vlVmCallInfo *ci) {
    int32_t pc = VmCallRecordPc(ci);
    if (pc < 0) return -1;
    const vlVmPrototype *p = VmClosureOf(VmCallRecordFunction(ci))->script.prototype;
    if (p->lineInfo == nullptr || pc >= p->lineInfoCount) return 0;
    return p->lineInfo[pc];
}
