// A layer's display content takes a new drawn size, position and picture
// (a layer drawn again with new geometry): the caches made for the old
// size go, and the old and new areas are shown again.
#include "base/lists.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_geometry.h"
#include "display/layers/layer_record.h"
#include "display/render/display_object.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"

namespace {

// A transition effect's working picture is made again, cleared, at the new
// size (only where it existed).
void RemakeWorkPlanes(vlLayerPlanes *work, int32_t width, int32_t height) {
    if (!work->bitmap) return;
    const bool mask = work->mask != nullptr, alpha = work->alpha != nullptr;
    FreeLayerPlanes(work);
    work->bitmap = AllocBitMap(width, height);
    if (!work->bitmap) return;
    if (mask) work->mask = AllocMask(work->bitmap, width, height, 1);
    if (alpha) work->alpha = AllocAlphaChannel(width, height, 1);
}

}  // namespace

vlErrorCode RepositionLayer(vlVmState *state, vlLayer *layer, vlAreaRect *old, int32_t x, int32_t y, int32_t width,
                            int32_t height, vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, int32_t flags) {
    vlLayerContent *c = layer->display;
    // An old area not known yet is the one the layer covers now (so that
    // what it leaves is drawn again too).
    vlAreaRect area{0, 0, 0, 0};
    if (old && old->width == -1) GetLayerBounds(state, layer, c, &old->x, &old->y, &old->width, &old->height);
    if (old) area = *old;
    // 1.
    c->drawnWidth = width;
    c->drawnHeight = height;
    if (layer->type != OBJ_LINE) {
        c->drawnX = Sat32(int64_t(x) - SatTrunc(width * layer->anchorX));
        c->drawnY = Sat32(int64_t(y) - SatTrunc(height * layer->anchorY));
    } else if (!(flags & REPOSITION_KEEPLINE)) {
        c->drawnX = x;
        c->drawnY = y;
    }
    // 2.
    if (bitmap) {
        FreeLayerPlanes(&c->picture);
        c->picture = vlLayerPlanes{bitmap, mask, alpha};
    }
    // 4. What was made for the old size.
    if (IsLayerUsedByAsyncDraw(nullptr, layer)) {
        NotifyAsyncDraws(ADM_LAYERCHANGED, layer);
    } else {
        RemakeWorkPlanes(&c->work, width, height);
        FreeLayerPlanes(&c->filtered);
        FreeLayerPlanes(&c->border);
        FreeAlphaChannel(c->shadowAlpha);
        c->shadowAlpha = nullptr;
    }
    // 5.
    if (layer->hidden || layer->pending) return 0;
    int32_t nx, ny, nw, nh;
    GetLayerBounds(state, layer, c, &nx, &ny, &nw, &nh);
    if (area.width > 0 && area.height > 0) UnionRect(&nx, &ny, &nw, &nh, area.x, area.y, area.width, area.height);
    AddRefreshRect(state, nx, ny, nw, nh);
    return 0;
}
