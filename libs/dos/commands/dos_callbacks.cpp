/*
 * Calls a script function with one newly filled table, checking for stack room before anything is
 * pushed.
 */
#include "libs/dos/commands/dos_callbacks.h"

#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

vlErrorCode CallScriptCallback(vlVmState *state, int32_t function, int32_t results,
                               void (*fill)(vlVmState *state, const void *context), const void *context) {
    if (!VmCheckStack(state, 8)) return ERR_STACK;
    VmPushCopy(state, function);
    VmNewTable(state);
    fill(state, context);
    // Raised after `fill`, so only the call itself runs in callback mode.
    SetRuntimeTag(state, VL_TAG_CALLBACKDEPTH, 1);
    const int32_t e = VmPCall(state, 1, results, 0);
    SetRuntimeTag(state, VL_TAG_CALLBACKDEPTH, 0);
    return e;
}
