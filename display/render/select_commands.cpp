/*
 * Reads the script arguments of the two commands and hands over to the output-target functions,
 * whose error code becomes the result.
 */
#include "display/render/select_commands.h"

#include "display/display_list.h"
#include "display/render/output_target.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

int32_t CmdSelectBGPic(vlVmState *state) {
    CheckArgCount(state, 1, 3);
    const int32_t isNil = VmType(state, 1) == VM_TNIL;
    const vlObjectRef ref = isNil ? vlObjectRef{0, nullptr} : GetArgObjectRef(state, 1);
    // Without a mode the command adds layers; only that path turns Nil into the display's own
    // picture.
    const int32_t mode = GetArgIntegerOpt(state, 2, SELMODE_LAYERS);
    const int32_t value = GetArgIntegerOpt(state, 3, 0);
    if (mode == SELMODE_LAYERS) return SelectBGPicLayers(state, &ref, isNil);
    return SelectOutput(state, OBJ_BGPIC, &ref, OUTPUT_BRUSH, 0, mode, value);
}

int32_t CmdEndSelect(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    vlDisplay *d = gCurrentDisplay;
    if (!d || d->outputKind == OUTPUT_DISPLAY) return 0;
    // The double buffer is no selection to end; one made over it has another target and passes.
    if (d->doubleBuffer && gCurrentOutputTarget == d->doubleBufferDescriptor) return ERR_WRONGUSAGE;
    return RestoreOutputTarget(state, d, 0);
}

