// The clip region of a layer's transformed and display contents.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlLayer;
struct vlLayerContent;
struct vlDrawTransform;

// Gives `target` (a new transformed content, or a display content with
// displayPass) the clip region of the layer's current content: shared
// when there is none or when the layer keeps its region untransformed in
// the transform pass; otherwise a copy the content owns, turned, skewed or
// scaled with the layer (`t` is the transform the content is drawn with)
// and, in the display pass, taken to the display's scale, then moved by
// (moveX, moveY) (a picture its library places elsewhere than the
// transform does) and cut at the output's edges. 0 or ERR_MEM.
vlErrorCode SetContentClipRegion(vlVmState *state, const vlLayer *layer, vlLayerContent *target,
                                 const vlDrawTransform *t, bool displayPass, int32_t moveX, int32_t moveY);
