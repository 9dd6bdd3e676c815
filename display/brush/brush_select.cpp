// The selection commands of the brush library: drawing into a brush, its
// mask or its alpha channel, back to the display, and the modes of drawing
// into masks and alpha channels.
#include "display/brush/brush_commands.h"
#include "imaging/kernels/trunc_to_int.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

int32_t CmdSetMaskMode(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    // Any value is kept; drawing treats a mode it does not know as leaving
    // the mask unchanged.
    SetRuntimeTag(state, VL_TAG_MASKMODE, GetArgInteger(state, 1));
    return 0;
}

int32_t CmdSetAlphaIntensity(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t level = TruncToInt(GetArgNumberOrPercent(state, 1, 255, 0, nullptr));
    if (level < -1 || level > 255) return ERR_WRONGUSAGE;
    SetRuntimeTag(state, VL_TAG_ALPHAINTENSITY, level);
    return 0;
}
