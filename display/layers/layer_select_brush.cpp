#include "display/layers/layer_select_brush.h"

#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_geometry.h"
#include "display/layers/layer_record.h"
#include "display/render/draw_tags.h"
#include "display/render/shared_objects.h"
#include "imaging/bitmap.h"
#include "imaging/ops/image_frame.h"
#include "platform/linux/memory.h"

namespace {

// The layer types whose library draws the layer's picture.
bool IsDrawnLayerType(int32_t type) {
    switch (type) {
    case OBJ_TEXTOBJECT:
    case OBJ_TEXTOUT:
    case OBJ_PRINT:
    case OBJ_BOX:
    case OBJ_CIRCLE:
    case OBJ_ELLIPSE:
    case OBJ_LINE:
    case OBJ_POLYGON:
    case OBJ_ARC:
    case OBJ_VECTORPATH: return true;
    default: return false;
    }
}

// The layer's untransformed picture in planes the caller owns, with its
// drawn rectangle, in `out`: a copy of the current content's own picture
// (of the text object's for a TEXTOBJECT layer without a transform, whose
// object picture is what the layer shows), else the object drawn again by
// its library without the transform (a turned shape or path keeps no
// picture; a turned text object's own picture is turned already).
vlErrorCode TakePlainPicture(vlVmState *state, vlLayer *layer, vlLayerContent *out) {
    vlLayerContent *c = layer->current;
    const bool objectPicture = layer->type == OBJ_TEXTOBJECT && IsIdentityMatrix(layer->transform.matrix);
    if (!c->picture.bitmap && !objectPicture) {
        if (!c->payload) return ERR_WRONGUSAGE;
        const vlErrorCode e = RenderPlainLayerContent(state, layer, out);
        if (e) return e;
        if (out->picture.bitmap && out->drawnWidth > 0 && out->drawnHeight > 0) return 0;
        FreeContentPictures(state, out);
        return ERR_WRONGUSAGE;
    }
    vlBitMap *b = nullptr;
    vlMask *m = nullptr;
    vlAlphaChannel *a = nullptr;
    int32_t w = 0, h = 0;
    vlErrorCode e = GetLayerPicture(state, layer, c, 0, 0, -1, &b, &m, &a, &w, &h);
    if (e) return e;
    if (!b || c->drawnWidth <= 0 || c->drawnHeight <= 0) return ERR_WRONGUSAGE;
    *out = vlLayerContent{};
    if ((e = CopyBitMapRegion(b, m, a, 0, 0, c->drawnWidth, c->drawnHeight, 0, &out->picture.bitmap,
                              m ? &out->picture.mask : nullptr, a ? &out->picture.alpha : nullptr)))
        return e;
    out->drawnX = c->drawnX;
    out->drawnY = c->drawnY;
    out->drawnWidth = c->drawnWidth;
    out->drawnHeight = c->drawnHeight;
    return 0;
}

// The layer's transformed and display contents built from its brush when
// it is turned, scaled or shown scaled. 0 or the build's error.
vlErrorCode BuildBrushLayerContents(vlVmState *state, vlLayer *layer) {
    if (!IsIdentityMatrix(layer->transform.matrix)) return BuildLayerContent(state, layer, 0);
    if (LayerScalingApplies(gCurrentDisplay, gCurrentOutputTarget)) return BuildLayerContent(state, layer, 1 | 4);
    return 0;
}

void FreeLayerContents(vlVmState *state, int32_t type, vlLayerContent *c, vlLayerContent *t, vlLayerContent *d) {
    FreeLayerContent(state, type, c);
    if (t != c) FreeLayerContent(state, type, t);
    if (d != c && d != t) FreeLayerContent(state, type, d);
}

}  // namespace

vlErrorCode ConvertDrawnLayerToBrush(vlVmState *state, vlLayer *layer) {
    if (!IsDrawnLayerType(layer->type)) return 0;
    vlLayerContent picture{};
    vlErrorCode e = TakePlainPicture(state, layer, &picture);
    if (e) return e;
    const int32_t w = picture.drawnWidth, h = picture.drawnHeight;
    vlLayerPlanes &planes = picture.picture;
    vlLayerContent *n = AllocLayerContent();
    vlObjectRef ref = AutomaticBrushRef();
    vlBrush *brush = nullptr;
    if (!n || (e = AddBrush(&ref, BRUSHKIND_BITMAP, w, h, w, 0, nullptr, planes.bitmap,
                            planes.mask ? MASKCOLOR_FROMLAYER : MASKCOLOR_NONE, planes.mask, planes.alpha, &brush))) {
        FreeMemory(n);
        FreeContentPictures(state, &picture);
        return e ? e : ERR_MEM;
    }
    // A released record from the start: the layers own it, and the purge
    // after the layer's removal frees it.
    brush->header.id = 0;
    brush->freed = 1;
    ref = BrushRef(brush);
    // The picture stays where it was drawn; the anchor point moves with it,
    // so that the transform turns and scales the picture about it.
    n->drawnX = n->anchoredX = picture.drawnX;
    n->drawnY = n->anchoredY = picture.drawnY;
    n->x = Sat32(int64_t(picture.drawnX) + SatTrunc(layer->anchorX * w));
    n->y = Sat32(int64_t(picture.drawnY) + SatTrunc(layer->anchorY * h));
    n->width = n->drawnWidth = w;
    n->height = n->drawnHeight = h;
    // The area the layer covered, with its border and shadow as drawn.
    vlLayerContent *c = layer->current, *t = layer->transformed, *d = layer->display;
    const int32_t type = layer->type;
    const vlObjectRef shown = layer->shownId, source = layer->sourceId;
    int32_t ox = 0, oy = 0, ow = 0, oh = 0;
    GetLayerBounds(state, layer, d, &ox, &oy, &ow, &oh);
    const int32_t turnedX = t->drawnX, turnedY = t->drawnY;
    const bool transformed = !IsIdentityMatrix(layer->transform.matrix);
    n->clipRegion = c->clipRegion;
    n->ownsClipRegion = c->ownsClipRegion;
    layer->current = layer->transformed = layer->display = n;
    layer->type = OBJ_BRUSH;
    layer->shownId = layer->sourceId = ref;
    if ((e = BuildBrushLayerContents(state, layer))) {
        // Back to the drawn layer; the brush goes.
        n->clipRegion = nullptr;
        n->ownsClipRegion = 0;
        FreeLayerContent(state, OBJ_BRUSH, n);
        layer->current = c;
        layer->transformed = t;
        layer->display = d;
        layer->type = type;
        layer->shownId = shown;
        layer->sourceId = source;
        DeleteBrushRecord(state, &ref);
        return e;
    }
    // A turned text object's picture starts at the text's origin, where a
    // turned brush is turned about its anchor point: the layer moves so
    // that the turned text stays where it was shown.
    if (type == OBJ_TEXTOBJECT && transformed) {
        const int64_t dx = int64_t(turnedX) - layer->transformed->drawnX;
        const int64_t dy = int64_t(turnedY) - layer->transformed->drawnY;
        PlaceLayer(state, layer, Sat32(dx), Sat32(dy), PLACE_XRELATIVE | PLACE_YRELATIVE, 1, nullptr);
    }
    c->clipRegion = nullptr;
    c->ownsClipRegion = 0;
    FreeLayerContents(state, type, c, t, d);
    // A text object freed while this layer showed it goes now.
    if (type == OBJ_TEXTOBJECT) PurgeReleasedObjects(state, PURGE_TEXTOBJECTS);
    MarkLayersChanged();
    if (layer->hidden || layer->pending) return 0;
    int32_t nx = 0, ny = 0, nw = 0, nh = 0;
    GetLayerBounds(state, layer, layer->display, &nx, &ny, &nw, &nh);
    if (ow > 0 && oh > 0) UnionRect(&nx, &ny, &nw, &nh, ox, oy, ow, oh);
    AddRefreshRect(state, nx, ny, nw, nh);
    return 0;
}
