// DebugPrint: every argument converted by the script's global "tostring",
// one blank between them, a line feed after them, on the log output.
#include "libs/system/commands/system_debug.h"

#include "platform/linux/log.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

int32_t PushJoinedArgumentStrings(vlVmState *state, const char *suffix) {
    const int32_t count = VmGetTop(state);
    if (!VmCheckStack(state, 8)) return ERR_STACK;
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    for (int32_t i = 1; i <= count; i++) {
        VmPushString(state, "tostring");
        VmGetTable(state, VM_GLOBALS_INDEX);
        VmPushCopy(state, i);
        const int32_t e = VmCall(state, 1, 1);
        if (e != 0) return e;
        if (!VmIsString(state, -1)) return ERR_STRCALLBACK;
        VmBufferAddValue(&buffer);
        if (i < count) VmBufferAddString(&buffer, " ");
    }
    VmBufferAddString(&buffer, suffix);
    VmBufferPushResult(&buffer);
    return 0;
}

int32_t CmdDebugPrint(vlVmState *state) {
    CheckArgCount(state, 1, 0);
    const int32_t count = VmGetTop(state);
    const int32_t e = PushJoinedArgumentStrings(state, "\n");
    if (e != 0) return e;
    // The text is handed over as an argument, never as the format, so a
    // "%" in it prints as it is.
    LogPrintf("%s", VmToString(state, -1));
    VmSetTop(state, count);
    return 0;
}
