// The clip region of a layer's transformed and display contents: the
// region of its current content, transformed with the layer.
#include "display/layers/layer_clip.h"

#include "display/graphics/clip_regions.h"
#include "display/graphics/draw_tags.h"
#include "display/layers/layer_record.h"
#include "runtime/core/errors.h"

namespace {

bool IsIdentity(const double m[4]) { return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1; }

}  // namespace

vlErrorCode SetContentClipRegion(vlVmState *state, const vlLayer *layer, vlLayerContent *target,
                                 const vlDrawTransform *t, bool displayPass, int32_t moveX, int32_t moveY) {
    const vlClipRegion *region = layer->current->clipRegion;
    target->clipRegion = nullptr;
    target->ownsClipRegion = 0;
    if (!region) return 0;
    const bool untransformed = layer->noClipTransform != 0;
    if (!displayPass && (untransformed || IsIdentity(t->matrix))) {
        target->clipRegion = const_cast<vlClipRegion *>(region);
        return 0;
    }
    // The display pass draws with the layer's matrix times the display's
    // scale factors; the region's position follows the layer's own matrix
    // taken to the display's scale. A region kept untransformed only takes
    // the display's scale.
    vlClipRegion *copy =
        TransformClipRegion(state, region, layer->anchorX, layer->anchorY, t->matrix, layer->transform.matrix,
                            displayPass && !untransformed ? 1 : 0, displayPass && untransformed ? 1 : 0, moveX, moveY);
    if (!copy) return ERR_MEM;
    target->clipRegion = copy;
    target->ownsClipRegion = 1;
    return 0;
}
