// Calling functions: VmPrecall opens a frame, VmPostcall closes it, VmDoCall
// does both around the interpreter for script functions.
#include "runtime/vm/vm_call.h"

#include <cstring>

#include "base/run_globals.h"
#include "base/url_mask.h"
#include "platform/linux/log.h"
#include "runtime/vm/vm_debug.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_event_services.h"
#include "runtime/vm/vm_execute.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_memory.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"
#include "runtime/vm/vm_tagmethods.h"

vlVmNativeFunction gVmGetLastErrorCommand = nullptr;

namespace {

// A value that is not a function: its "__call" tag method goes into the
// function slot and the value becomes the first argument.
vlVmValue *CallTagMethod(vlVmState *state, vlVmValue *func) {
    const vlVmValue *tm = VmGetTagMethodOf(state, func, VM_TM_CALL);
    if (tm->type != VM_TFUNCTION) RaiseVariableError(state, func, ERR_FUNCDECLA, "()");
    vlVmValue method = *tm;
    ptrdiff_t offset = func - state->stack;
    VmCheckStackSpace(state, 1);
    func = state->stack + offset;
    for (vlVmValue *p = state->top; p > func; p--) p[0] = p[-1];
    state->top++;
    *func = method;
    return func;
}

// More call records: doubled; past 4096 the error handling gets the extra
// records and ERR_STACK is raised.
void GrowCallRecords(vlVmState *state) {
    if (state->callRecordCount > VM_MAX_CALL_RECORDS) VmThrow(state, ERR_STACK);
    VmReallocCallInfo(state, 2 * state->callRecordCount);
    if (state->callRecordCount > VM_MAX_CALL_RECORDS) RaiseError(state, ERR_STACK);
}

// Arguments beyond the fixed parameters go into a table at keys 0..n-1 with
// "n" = n, which takes their place after the fixed parameters.
void AdjustVarargs(vlVmState *state, const vlVmPrototype *p, ptrdiff_t funcOffset) {
    vlVmValue *base = state->stack + funcOffset + 1;
    int32_t actual = static_cast<int32_t>(state->top - base);
    if (actual < p->parameterCount) {
        VmCheckStackSpace(state, p->parameterCount - actual);
        for (; actual < p->parameterCount; actual++) VmSetNil(state->top++);
    }
    VmCheckStackSpace(state, 1);
    int32_t extra = actual - p->parameterCount;
    vlVmTable *t = VmCreateTable(state, extra, 1);
    vlVmValue *first = state->stack + funcOffset + 1 + p->parameterCount;
    for (int32_t i = 0; i < extra; i++) *VmTableSetInt(state, t, i) = first[i];
    VmSetNumber(VmTableSetStr(state, t, VmInternString(state, "n", 1)), extra);
    state->top = first;
    VmSetTable(state->top++, t);
}

void TraceCall(vlVmState *state, const vlVmValue *func) {
    const char *name = VmFindGlobalName(state, func);
    LogPrintf("Now calling %s()", name != nullptr ? name : "?");
    int32_t count = static_cast<int32_t>(state->top - state->base);
    if (count > 0) LogPrintf(" with arguments ");
    for (int32_t i = 1; i <= count; i++) {
        const vlVmValue *v = state->base + i - 1;
        switch (v->type) {
            case VM_TNIL: LogPrintf("#%d=(NIL) ", i); break;
            case VM_TNUMBER: LogPrintf("#%d=(NUMBER)%g ", i, v->value.number); break;
            case VM_TSTRING: {
                // URL passwords never reach the log.
                const vlVmString *s = VmStringOf(v);
                const char *text = VmStringBytes(s);
                LogPrintf("#%d=(STRING)\"%s\" ", i, MaskUrlPasswords(text, strnlen(text, s->length)).c_str());
                break;
            }
            case VM_TTABLE: LogPrintf("#%d=(TABLE)%p ", i, static_cast<void *>(v->value.object)); break;
            case VM_TFUNCTION: LogPrintf("#%d=(FUNCPTR)%p ", i, static_cast<void *>(v->value.object)); break;
            default: LogPrintf("#%d=(INTERNAL)%d ", i, v->type); break;
        }
    }
    LogPrintf("\n");
}

// gInErrorHandler is 1 exactly while the handler runs, even when an error
// unwinds through the call.
struct ErrorHandlerScope {
    ErrorHandlerScope() { gInErrorHandler = 1; }
    ~ErrorHandlerScope() { gInErrorHandler = 0; }
};

vlVmValue *CallNative(vlVmState *state, vlVmClosure *closure, ptrdiff_t funcOffset, vlErrorCode *errorOut) {
    VmCheckStackSpace(state, VM_NATIVE_FREE_SLOTS);
    vlVmValue *func = state->stack + funcOffset;
    vlVmCallInfo *ci = ++state->currentCall;
    ci->base = func + 1;
    ci->top = state->top + VM_NATIVE_FREE_SLOTS;
    ci->status = VM_CI_NATIVE;
    ci->savedPc = nullptr;
    ci->livePc = nullptr;
    ci->tailCalls = 0;
    state->base = ci->base;
    if (state->hookMask & VM_HOOK_CALL) VmCallHook(state, VM_HOOK_EVENT_CALL, -1);
    if (gTraceCalls && !gStopFlag) TraceCall(state, state->stack + funcOffset);
    vlVmNativeFunction function = closure->native.function;
    if (function != gVmGetLastErrorCommand) gLastErrorCode = 0;
    int32_t r = function(state);
    if (gErrorHandlerRef != -1 && gCallbackDepth == 0 && gInErrorHandler == 0 && r > 999) {
        ErrorHandlerScope scope;
        r = CallRaiseOnErrorHandler(state, r);
    }
    if (r >= 0 && r <= 999) {
        // A native may claim more results than it pushed: results never
        // start below its own frame.
        ptrdiff_t pushed = state->top - state->currentCall->base;
        if (pushed < 0) pushed = 0;
        if (r > pushed) r = static_cast<int32_t>(pushed);
        return state->top - r;
    }
    if (r == VM_GOSUB_NEXT || r == VM_GOSUB_AGAIN) return VmGosubMarker(r);
    *errorOut = r;
    return state->top;
}

}  // namespace

vlVmValue *VmPrecall(vlVmState *state, vlVmValue *func, vlErrorCode *errorOut) {
    // The arguments run up to the top. A top below the function's slot (left
    // there by an earlier call that returned fewer values, or by a Gosub
    // request) means no arguments; the frame then starts at the top, so the
    // stack check below covers it.
    if (state->top <= func) state->top = func + 1;
    if (func->type != VM_TFUNCTION) func = CallTagMethod(state, func);
    ptrdiff_t funcOffset = func - state->stack;
    if (state->currentCall + 1 == state->callRecordsEnd) GrowCallRecords(state);
    vlVmClosure *closure = VmClosureOf(func);
    if (closure->isNative) return CallNative(state, closure, funcOffset, errorOut);

    const vlVmPrototype *p = closure->script.prototype;
    if (p->isVararg) AdjustVarargs(state, p, funcOffset);
    VmCheckStackSpace(state, p->maxStackSize);
    VmOpenScriptFrame(state, state->stack + funcOffset, p);
    return nullptr;
}

void VmPostcall(vlVmState *state, int32_t wanted, vlVmValue *firstResult) {
    bool none = firstResult == nullptr || VmGosubRequestOf(firstResult) != 0;
    ptrdiff_t first = none ? -1 : firstResult - state->stack;
    if (state->hookMask & VM_HOOK_RETURN) {
        VmCallHook(state, VM_HOOK_EVENT_RETURN, -1);
        vlVmCallInfo *ci = state->currentCall;
        if (!(ci->status & VM_CI_NATIVE))
            for (int32_t i = 0; i < ci->tailCalls; i++) VmCallHook(state, VM_HOOK_EVENT_TAILRETURN, -1);
    }
    vlVmCallInfo *ci = state->currentCall--;
    ptrdiff_t res = (ci->base - 1) - state->stack;
    state->base = state->currentCall->base;
    // The slots for the wanted results must exist, whatever the caller asked.
    if (wanted > 0 && res + wanted + VM_STACK_SPARE > state->stackSize) {
        int64_t slots = res + int64_t(wanted) + VM_STACK_SPARE;
        if (slots < 2 * int64_t(state->stackSize)) slots = 2 * int64_t(state->stackSize);
        if (slots > int64_t(VM_MAX_BLOCK_SIZE / sizeof(vlVmValue))) RaiseError(state, ERR_MEM);
        VmReallocStack(state, static_cast<int32_t>(slots));
    }
    vlVmValue *to = state->stack + res;
    vlVmValue *from = none ? state->top : state->stack + first;
    while (wanted != 0 && from < state->top) {
        *to++ = *from++;
        wanted--;
    }
    while (wanted-- > 0) VmSetNil(to++);
    state->top = to;
}

vlErrorCode VmDoCall(vlVmState *state, vlVmValue *func, int32_t wanted) {
    uint16_t depth = ++state->nativeCallDepth;
    if (depth >= VM_MAX_NATIVE_DEPTH) {
        if (depth == VM_MAX_NATIVE_DEPTH)
            RaiseError(state, ERR_STACK);
        else if (depth > VM_MAX_NATIVE_DEPTH_HARD)
            VmThrow(state, ERR_STACK);
    }
    vlErrorCode code = 0;
    ptrdiff_t frame = (state->currentCall - state->callRecords) + 1;
    vlVmValue *first = VmPrecall(state, func, &code);
    if (first == nullptr) {
        first = VmExecute(state);
        if (first == nullptr) {
            // The loop stopped: this call's frame and the script frames that
            // the loop called itself end without their RETURN. Their open
            // upvalues are closed before the slots are given up, so none
            // is left pointing above the top.
            if (state->openUpvalues != nullptr) VmCloseUpvalues(state, state->callRecords[frame].base);
            if (state->currentCall - state->callRecords > frame) {
                // Only this call's record is left to pop.
                state->currentCall = state->callRecords + frame;
                state->base = state->currentCall->base;
            }
        }
    }
    VmPostcall(state, wanted, first);
    state->nativeCallDepth--;
    VmGcStep(state);
    return code;
}
