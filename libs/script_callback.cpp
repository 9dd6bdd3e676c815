/*
 * Runs a script function in protected mode with the callback tag raised around it, and lets a set
 * stop flag override the call's result.
 */
#include "libs/script_callback.h"

#include "base/error_codes.h"
#include "base/run_globals.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_api.h"

int32_t CallScriptCallback(vlVmState *state, int32_t arguments, int32_t results) {
    SetRuntimeTag(state, VL_TAG_CALLBACKDEPTH, 1);
    const int32_t code = VmPCall(state, arguments, results, 0);
    SetRuntimeTag(state, VL_TAG_CALLBACKDEPTH, 0);
    if (gStopFlag.load() == 1) return ERR_USERABORT;
    return code;
}
