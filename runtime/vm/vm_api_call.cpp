// The stack interface: calls and collector control. (VmLoad is in
// vm_api_load.cpp.)
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_api_index.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_gc.h"

namespace {

// The function slot below the arguments on the top.
vlVmValue *CallFunctionSlot(vlVmState *state, int32_t argumentCount) {
    VmApiNeed(state, argumentCount + 1, "a call without its function and arguments");
    return state->top - (argumentCount + 1);
}

// With all results kept, the frame's limit covers them.
void CoverResults(vlVmState *state) {
    if (state->top > state->currentCall->top) state->currentCall->top = state->top;
}

struct CallRequest {
    ptrdiff_t function;  // stack offset of the function slot
    int32_t resultCount;
    int32_t code;        // what VmDoCall returned
};

void ProtectedCallBody(vlVmState *state, void *data) {
    auto *request = static_cast<CallRequest *>(data);
    request->code = VmDoCall(state, state->stack + request->function, request->resultCount);
}

}  // namespace

int32_t VmCall(vlVmState *state, int32_t argumentCount, int32_t resultCount) {
    vlVmValue *func = CallFunctionSlot(state, argumentCount);
    int32_t code = VmDoCall(state, func, resultCount);
    CoverResults(state);
    return code;
}

int32_t VmPCall(vlVmState *state, int32_t argumentCount, int32_t resultCount, int32_t errorHandlerIndex) {
    vlVmValue *func = CallFunctionSlot(state, argumentCount);
    // Errors are codes here, so a handler index only travels with the call
    // record of the machinery; the player passes 0.
    int32_t handler = 0;
    if (errorHandlerIndex != 0)
        handler = static_cast<int32_t>(VmApiStackSlot(state, errorHandlerIndex, "VmPCall with an invalid handler index") -
                                       state->stack);
    CallRequest request{func - state->stack, resultCount, 0};
    int32_t code = VmProtectedCall(state, ProtectedCallBody, &request, request.function, handler);
    if (code != 0) return code;
    CoverResults(state);
    return request.code;
}

// ---- Collector control -----------------------------------------------------

uint32_t VmGetGcThreshold(vlVmState *state) { return state->global->gcThreshold / 1024; }

uint32_t VmGetGcCount(vlVmState *state) { return state->global->bytesInUse / 1024; }

void VmSetGcThreshold(vlVmState *state, uint32_t kilobytes) {
    vlVmGlobalState *g = state->global;
    g->gcThreshold = kilobytes >= 0x400000u ? 0xFFFFFFFFu : kilobytes * 1024u;
    if (g->bytesInUse >= g->gcThreshold) VmCollectGarbage(state);
}
