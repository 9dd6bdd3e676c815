#include "runtime/vm/vm_event_services.h"

int32_t CallRaiseOnErrorHandler(vlVmState *, vlErrorCode code) {
    // The event library fills this in: it records the location, builds the
    // message, and calls the registered handler with the code, the message,
    // the command's name and the line. Until it exists no handler can be
    // installed (gErrorHandlerRef stays -1), and the error is reported as
    // not handled.
    return code;
}
