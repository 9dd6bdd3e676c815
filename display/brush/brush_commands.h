// The commands of the brush library, and what they share. Every command
// reads its arguments through the validating readers, returns its result
// count or an error code, and leaves nothing allocated on failure.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlBrush;

// ---- Loading and creation ----------------------------------------------
int32_t CmdLoadBrush(vlVmState *state);
int32_t CmdCopyBrush(vlVmState *state);
int32_t CmdCreateBorderBrush(vlVmState *state);
int32_t CmdCreateShadowBrush(vlVmState *state);
int32_t CmdRGBArrayToBrush(vlVmState *state);
int32_t CmdGrabDesktop(vlVmState *state);
int32_t CmdReplaceColors(vlVmState *state);
int32_t CmdConvertToBrush(vlVmState *state);
int32_t CmdGetBrushLink(vlVmState *state);
int32_t CmdCreateBrush(vlVmState *state);
int32_t CmdFreeBrush(vlVmState *state);

// ---- Image effects -----------------------------------------------------
int32_t CmdWaterRippleBrush(vlVmState *state);
int32_t CmdBrushToMonochrome(vlVmState *state);
int32_t CmdPixelateBrush(vlVmState *state);
int32_t CmdSwirlBrush(vlVmState *state);
int32_t CmdSepiaToneBrush(vlVmState *state);
int32_t CmdGammaBrush(vlVmState *state);
int32_t CmdSolarizeBrush(vlVmState *state);
int32_t CmdBrushToGray(vlVmState *state);
int32_t CmdInvertBrush(vlVmState *state);
int32_t CmdTintBrush(vlVmState *state);
int32_t CmdContrastBrush(vlVmState *state);
int32_t CmdModulateBrush(vlVmState *state);
int32_t CmdSharpenBrush(vlVmState *state);
int32_t CmdEdgeBrush(vlVmState *state);
int32_t CmdEmbossBrush(vlVmState *state);
int32_t CmdBlurBrush(vlVmState *state);
int32_t CmdCharcoalBrush(vlVmState *state);
int32_t CmdOilPaintBrush(vlVmState *state);
int32_t CmdMixBrush(vlVmState *state);
int32_t CmdRasterizeBrush(vlVmState *state);

// ---- Geometry ----------------------------------------------------------
int32_t CmdTransformBrush(vlVmState *state);
int32_t CmdRotateBrush(vlVmState *state);
int32_t CmdScaleBrush(vlVmState *state);
int32_t CmdFlipBrush(vlVmState *state);
int32_t CmdCropBrush(vlVmState *state);
int32_t CmdTrimBrush(vlVmState *state);
int32_t CmdPerspectiveDistortBrush(vlVmState *state);
int32_t CmdArcDistortBrush(vlVmState *state);
int32_t CmdPolarDistortBrush(vlVmState *state);
int32_t CmdBarrelDistortBrush(vlVmState *state);

// ---- Pixels, masks and alpha channels ------------------------------------
int32_t CmdReadBrushPixel(vlVmState *state);
int32_t CmdWriteBrushPixel(vlVmState *state);
int32_t CmdBrushToRGBArray(vlVmState *state);
int32_t CmdSaveBrush(vlVmState *state);
int32_t CmdFloodFill(vlVmState *state);
int32_t CmdChangeBrushTransparency(vlVmState *state);
int32_t CmdSetBrushTransparency(vlVmState *state);
int32_t CmdDeleteAlphaChannel(vlVmState *state);
int32_t CmdDeleteMask(vlVmState *state);
int32_t CmdInvertAlphaChannel(vlVmState *state);
int32_t CmdInvertMask(vlVmState *state);

// ---- Output targets, display and double buffering -------------------------
int32_t CmdSelectBrush(vlVmState *state);
int32_t CmdSelectMask(vlVmState *state);
int32_t CmdSelectAlphaChannel(vlVmState *state);
int32_t CmdSetMaskMode(vlVmState *state);
int32_t CmdSetAlphaIntensity(vlVmState *state);
int32_t CmdDisplayBrush(vlVmState *state);
int32_t CmdDisplayBrushPart(vlVmState *state);
int32_t CmdBeginDoubleBuffer(vlVmState *state);
int32_t CmdEndDoubleBuffer(vlVmState *state);
int32_t CmdFlip(vlVmState *state);

// ---- Shared steps ----------------------------------------------------------
// The brush to change in place: the output-target guard (ERR_MODIFYABR),
// the lookup with FindBrush's refusals by the flags (vector, hardware,
// locked) and the copy for the layers that show it (the copy becomes a
// released record). 0 or an error.
vlErrorCode FindBrushToModify(vlVmState *state, const vlObjectRef *ref, int32_t refuseVector, vlBrush **out);
// FindBrushToModify of the brush that argument 1 names, vector brushes refused.
vlErrorCode ModifiedBrush(vlVmState *state, vlBrush **out);
// The change of a command of that frame: ModifiedBrush's error, or what
// `change` gives for the brush.
template <typename Change>
int32_t ChangeBrush(vlVmState *state, Change change) {
    vlBrush *b = nullptr;
    const vlErrorCode e = ModifiedBrush(state, &b);
    return e != 0 ? e : change(b);
}
// The brush only read: released records passed over, hardware refused.
vlErrorCode FindBrushToRead(vlVmState *state, const vlObjectRef *ref, vlBrush **out);
// The identifier of a creating command: a numeric id (whose old brush goes
// through the release protocol) or an automatic reference for Nil. 0 or the
// release protocol's error.
vlErrorCode PrepareNewBrushId(vlVmState *state, int32_t index, vlObjectRef *ref, int32_t *automatic);
// The result of a creating command: the handle pushed for an automatic id.
int32_t ReturnBrush(vlVmState *state, const vlObjectRef *ref, int32_t automatic);
