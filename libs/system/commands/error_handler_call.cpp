/*
 * Hands a command error to the script's own handler, whose registry reference sits in
 * gErrorHandlerRef with -1 meaning none; without a handler the code goes back to the caller
 * unchanged.
 */
#include "libs/system/commands/error_handler_call.h"

#include <cstring>

#include "base/run_globals.h"
#include "libs/script_callback.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

int32_t RunRaiseOnErrorHandler(vlVmState *state, vlErrorCode code) {
    if (gErrorHandlerRef == -1) return code;
    CaptureErrorLocation(state);
    char message[1024];
    ErrorMessageText(code, message, sizeof message);
    // Copied before the global name is overwritten below, so the handler still gets the failing
    // command's name.
    char command[sizeof gCurrentCommandName];
    std::memcpy(command, gCurrentCommandName, sizeof command);
    command[sizeof command - 1] = '\0';
    const int32_t line = GetCurrentLine(state);
    std::strcpy(gCurrentCommandName, "----");
    gCurrentLine = -1;
    if (!VmCheckStack(state, 5)) return ERR_STACK;
    VmRawGetIndex(state, VM_REGISTRY_INDEX, gErrorHandlerRef);
    VmPushNumber(state, code);
    VmPushString(state, message);
    VmPushString(state, command);
    VmPushNumber(state, line);
    // The four values pushed above are the arguments, and no result is kept.
    return CallScriptCallback(state, 4, 0);
}

void ReleaseRaiseOnErrorHandler(vlVmState *state) {
    // The -1 test makes a second release harmless.
    if (gErrorHandlerRef != -1) VmUnref(state, VM_REGISTRY_INDEX, gErrorHandlerRef);
    gErrorHandlerRef = -1;
}
