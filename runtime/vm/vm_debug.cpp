// Hook calls and variable names for error messages and traces.
#include "runtime/vm/vm_debug.h"

#include <cstring>

#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_verify.h"

int32_t VmSetHook(vlVmState *state, vlVmHookFunction hook, int32_t mask, int32_t count) {
    // Hook and mask are cleared together: VmCallHook tests the hook but not the mask, so a mask of
    // 0 has to drop the hook too.
    if (hook == nullptr || mask == 0) {
        hook = nullptr;
        mask = 0;
    }
    state->hook = hook;
    state->baseHookCount = count;
    state->hookCount = count;
    state->hookMask = static_cast<uint8_t>(mask);
    state->hooksInitialised = 0;
    return 1;
}

void VmCallHook(vlVmState *state, int32_t event, int32_t line) {
    if (!state->hooksAllowed || state->hook == nullptr) return;
    // Kept as an offset, because the stack may move when space is reserved or while the hook runs,
    // and a saved pointer would then dangle.
    ptrdiff_t top = state->top - state->stack;
    VmCheckStackSpace(state, VM_NATIVE_FREE_SLOTS);
    vlVmCallInfo *ci = state->currentCall;
    ptrdiff_t ciTop = ci->top - state->stack;
    ci->top = state->top + VM_NATIVE_FREE_SLOTS;
    // An event raised by the hook's own work now returns at the first test above, so the hook does
    // not re-enter itself.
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
    // Thrown last, once both tops and the hook permission are restored, since nothing after the
    // throw would run.
    if (code != 0) VmThrow(state, code);
}

const char *VmGetObjectName(vlVmCallInfo *ci, int32_t reg, const char **name) {
    *name = nullptr;
    const vlVmValue *func = VmCallRecordFunction(ci);
    if ((ci->status & VM_CI_NATIVE) || func->type != VM_TFUNCTION || VmClosureOf(func)->isNative) return nullptr;
    const vlVmPrototype *p = VmClosureOf(func)->script.prototype;
    int32_t pc = VmCallRecordPc(ci);
    // Registers count from 0 but locals from 1, so register 0 is asked for as local 1.
    const char *local = VmGetLocalName(p, reg + 1, pc);
    if (local != nullptr) {
        *name = local;
        return "local";
    }
    if (pc < 0) return nullptr;
    // Otherwise the instruction that last set the register names it.
    vlVmInstruction i = 0;
    if (!VmSymbolicExecute(p, pc, reg, &i)) return nullptr;
    switch (VmGetOpcode(i)) {
        case VM_OP_GETGLOBAL: {
            const uint32_t g = VmGetBx(i);
            if (int64_t(g) >= p->constantCount || p->constants[g].type != VM_TSTRING) return nullptr;
            *name = VmStringOf(&p->constants[g])->bytes;
            return "global";
        }
        case VM_OP_MOVE: {
            const int32_t a = static_cast<int32_t>(VmGetA(i));
            const int32_t b = static_cast<int32_t>(VmGetB(i));
            // The value was copied from register b, so b's name serves. Only a lower register is
            // followed: a MOVE from 2 to 5 continues at 2, and the falling number ends the
            // recursion.
            if (b < a) return VmGetObjectName(ci, b, name);
            return nullptr;
        }
        case VM_OP_GETTABLE:
        case VM_OP_SELF: {
            const uint32_t c = VmGetC(i);
            *name = "?";
            // A constant key is encoded as VM_RK_CONSTANT plus its index. A key in a register, or
            // a constant that is no string, leaves the name "?" but still reports the kind.
            if (VmIsConstantRK(c) && int64_t(c - VM_RK_CONSTANT) < p->constantCount) {
                const vlVmValue *k = &p->constants[c - VM_RK_CONSTANT];
                if (k->type == VM_TSTRING) *name = VmStringOf(k)->bytes;
            }
            return VmGetOpcode(i) == VM_OP_SELF ? "method" : "field";
        }
        default: return nullptr;
    }
}

const char *VmFindGlobalName(vlVmState *state, const vlVmValue *function) {
    if (state->globals.type != VM_TTABLE) return nullptr;
    const vlVmTable *t = VmTableOf(&state->globals);
    // A function held under two global names gets the one in the later node. The result points
    // into the key string and is not a copy.
    for (int32_t i = VmTableNodeCount(t) - 1; i >= 0; i--) {
        const vlVmNode *n = &t->nodes[i];
        if (n->key.type == VM_TSTRING && VmRawEqualValues(&n->value, function)) return VmStringOf(&n->key)->bytes;
    }
    return nullptr;
}
