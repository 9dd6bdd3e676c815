// The stack interface: loading a compiled chunk.
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_api_index.h"
#include "runtime/vm/vm_chunk.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_gc.h"

namespace {

struct LoadRequest {
    vlVmStream stream;
    vlVmByteBuffer buffer;  // the load's string buffer
};

void LoadBody(vlVmState *state, void *userData) {
    auto *request = static_cast<LoadRequest *>(userData);
    VmGcStep(state);
    vlVmPrototype *p = VmReadChunk(state, &request->stream, &request->buffer);
    // The closure of a chunk's main function has no upvalues, so a main
    // function that declares some could only read past its closure.
    if (p->upvalueCount != 0) RaiseError(state, ERR_BADUPVALUES);
    vlVmClosure *c = VmNewScriptClosure(state, 0, &state->globals);
    c->script.prototype = p;
    VmSetClosure(VmApiPushSlot(state), c);
}

}  // namespace

int32_t VmLoad(vlVmState *state, vlVmChunkReader reader, void *readerData, const char *chunkName) {
    LoadRequest request;
    VmStreamInit(&request.stream, reader, readerData, chunkName != nullptr ? chunkName : "?");
    request.buffer.data = nullptr;
    request.buffer.size = 0;
    ptrdiff_t top = state->top - state->stack;
    int32_t code = VmProtectedCall(state, LoadBody, &request, top, 0);
    VmBufferResize(state, &request.buffer, 0);
    // A failed load pushes nothing.
    if (code != 0) state->top = state->stack + top;
    return code;
}
