// The output commands of the brush library: drawing into a brush, its mask
// or its alpha channel and back to the display, the modes of drawing into
// masks and alpha channels, displaying brushes, and double buffering.
#include "display/brush/brush_commands.h"
#include "display/display_list.h"
#include "display/render/display_object.h"
#include "display/render/double_buffer.h"
#include "display/render/output_target.h"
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

namespace {

// SelectMask and SelectAlphaChannel: type (default BRUSH) and frame.
int32_t SelectPlane(vlVmState *state, int32_t kind) {
    CheckArgCount(state, 1, 3);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const int32_t type = GetArgIntegerOpt(state, 2, OBJ_BRUSH);
    if (type == OBJ_ANIM && VmGetTop(state) < 3) return ERR_MISSINGPARAMTR;
    const int32_t frame = GetArgIntegerOpt(state, 3, 0);
    return SelectOutput(state, type, &ref, kind, frame, 0, 0);
}

}  // namespace

int32_t CmdSelectBrush(vlVmState *state) {
    CheckArgCount(state, 1, 3);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const int32_t mode = GetArgIntegerOpt(state, 2, SELMODE_NORMAL);
    const int32_t value = GetArgIntegerOpt(state, 3, 0);
    return SelectOutput(state, OBJ_BRUSH, &ref, OUTPUT_BRUSH, 0, mode, value);
}

int32_t CmdSelectMask(vlVmState *state) { return SelectPlane(state, OUTPUT_MASK); }
int32_t CmdSelectAlphaChannel(vlVmState *state) { return SelectPlane(state, OUTPUT_ALPHACHANNEL); }

int32_t CmdDisplayBrush(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    return DisplayBrushTagged(state, &ref, GetArgInteger(state, 2), GetArgInteger(state, 3), 4);
}

int32_t CmdDisplayBrushPart(vlVmState *state) {
    CheckArgCount(state, 7, 8);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlDisplayObjectRequest r{};
    r.state = state;
    r.type = OBJ_BRUSHPART;
    r.ref = &ref;
    r.srcX = GetArgInteger(state, 2);
    r.srcY = GetArgInteger(state, 3);
    r.x = GetArgInteger(state, 4);
    r.y = GetArgInteger(state, 5);
    r.width = GetArgInteger(state, 6);
    r.height = GetArgInteger(state, 7);
    r.tagIndex = 8;
    return DisplayObject(r);
}

int32_t CmdBeginDoubleBuffer(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    return BeginDoubleBuffer(state, GetArgIntegerOpt(state, 1, 0));
}

int32_t CmdEndDoubleBuffer(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    if (!gCurrentDisplay) return ERR_NODOUBLEBUFFER;
    return StopDoubleBuffer(state, gCurrentDisplay);
}

int32_t CmdFlip(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    return FlipDoubleBuffer(state, GetArgIntegerOpt(state, 1, 1));
}
