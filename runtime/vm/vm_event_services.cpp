#include "runtime/vm/vm_event_services.h"

vlRaiseOnErrorRunner gRaiseOnErrorRunner = nullptr;

int32_t CallRaiseOnErrorHandler(vlVmState *state, vlErrorCode code) {
    // The system library installs the runner: it records the location,
    // builds the message, and calls the registered handler with the code,
    // the message, the command's name and the line. Without it the error is
    // reported as not handled.
    if (gRaiseOnErrorRunner == nullptr) return code;
    return gRaiseOnErrorRunner(state, code);
}
