// Hook calls and variable names for error messages and traces.
#include "runtime/vm/vm_debug.h"

#include <cstring>

#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_function.h"

void VmCallHook(vlVmState *state, int32_t event, int32_t line) {
    if (!state->hooksAllowed || state->hook == nullptr) return;
    ptrdiff_t top = state->top - state->stack;
    VmCheckStackSpace(state, VM_NATIVE_FREE_SLOTS);
    vlVmCallInfo *ci = state->currentCall;
    ptrdiff_t ciTop = ci->top - state->stack;
    ci->top = state->top + VM_NATIVE_FREE_SLOTS;
    state->hooksAllowed = 0;
    vlVmActivation activation;
    std::memset(&activation, 0, sizeof activation);
    activation.event = event;
    activation.currentLine = line;
    activation.callRecordIndex = static_cast<int32_t>(ci - state->callRecords);
    int32_t code = 0;
    state->hook(state, &activation, &code, ci->top);
    state->hooksAllowed = 1;
    ci = state->currentCall;
    ci->top = state->stack + ciTop;
    state->top = state->stack + top;
    if (code != 0) VmThrow(state, code);
}

const char *VmGetObjectName(vlVmCallInfo *ci, int32_t reg, const char **name) {
    *name = nullptr;
    const vlVmValue *func = VmCallRecordFunction(ci);
    if ((ci->status & VM_CI_NATIVE) || func->type != VM_TFUNCTION || VmClosureOf(func)->isNative) return nullptr;
    const vlVmPrototype *p = VmClosureOf(func)->script.prototype;
    int32_t pc = VmCallRecordPc(ci);
    const char *local = VmGetLocalName(p, reg + 1, pc);
    if (local != nullptr) {
        *name = local;
        return "local";
    }
    // Globals, fields and methods are named by the instruction that last set
    // the register; that search comes with the code verifier's symbolic
    // execution. Until then only locals have names.
    return nullptr;
}

const char *VmFindGlobalName(vlVmState *state, const vlVmValue *function) {
    if (state->globals.type != VM_TTABLE) return nullptr;
    const vlVmTable *t = VmTableOf(&state->globals);
    for (int32_t i = VmTableNodeCount(t) - 1; i >= 0; i--) {
        const vlVmNode *n = &t->nodes[i];
        if (n->key.type == VM_TSTRING && VmRawEqualValues(&n->value, function)) return VmStringOf(&n->key)->bytes;
    }
    return nullptr;
}
