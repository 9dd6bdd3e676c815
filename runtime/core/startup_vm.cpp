// The applet's code in the virtual machine: loading the code section, the
// line hook, and the protected run of the main function.
#include <cstddef>

#include "platform/linux/event_hooks.h"
#include "runtime/core/applet.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_debug.h"
#include "runtime/vm/vm_state.h"


namespace {

// The reader hands over the whole code buffer once, then ends the input.
struct CodeReader {
    const uint8_t *data;
    size_t size;
    bool given;
};

const char *ReadCode(vlVmState *, void *data, size_t *size) {
    CodeReader *r = static_cast<CodeReader *>(data);
    if (r->given || r->size == 0) {
        *size = 0;
        return nullptr;
    }
    r->given = true;
    *size = r->size;
    return reinterpret_cast<const char *>(r->data);
}

// The line hook: lets pending window-system input be handled on every line.
// A quit request stores its code, which the interpreter throws.
void LineHook(vlVmState *state, vlVmActivation *activation, int32_t *errorCode, vlVmValue *) {
    ServiceEventsHook(state, activation, errorCode);
}

}  // namespace

vlErrorCode LoadAppletCode(vlVmState *state, const vlAppletRecord *record) {
    CodeReader reader{record->code, record->code && record->codeSize > 0 ? static_cast<size_t>(record->codeSize) : 0,
                      false};
    return VmLoad(state, ReadCode, &reader, nullptr);
}

void InstallLineHook(vlVmState *state) {
    VmSetHook(state, LineHook, VM_HOOK_LINE, 0);
}

vlErrorCode RunMainChunk(vlVmState *state) {
    // The main function lies on the top of the stack (LoadAppletCode).
    gRunningState = state;
    vlErrorCode code = VmPCall(state, 0, 0, 0);
    gRunningState = nullptr;
    return code;
}
