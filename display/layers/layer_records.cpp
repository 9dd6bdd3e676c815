// Making, rebuilding and freeing layers: NewLayer (the one constructor of
// every drawing path), the transformed and display contents, and the
// deletion of one or all layers of a picture.
#include <cstring>

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_seams.h"
#include "display/graphics/draw_tags.h"
#include "display/render/transform_matrix.h"
#include "display/display_hooks.h"
#include "display/graphics/get_attribute.h"
#include "imaging/positions.h"
#include "display/layers/layer_clip.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_geometry.h"
#include "display/layers/layer_record.h"
#include "display/layers/redraw.h"
#include "display/render/draw_tags.h"
#include "display/render/filters.h"
#include "display/render/shared_objects.h"
#include "display/render/transform_picture.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"
#include "runtime/core/object_data.h"

// Builds layers from pictures or redrawable records, rebuilds their transformed and display
// contents, and takes them apart again. The Add and Insert functions fill a content and pass it to
// NewLayer, which links the layer and calls BuildLayerContent when a matrix or display scale is in
// force. Up to three content pointers may share one record, so replacing or freeing one compares
// it with the others first. New contents are made complete before old ones are released, so a
// failed build leaves the layer as it was. The global display and output target steer the scaling,
// and must be set before drawing.
vlErrorCode GetLayerSourcePicture(vlVmState *state, vlLayer *layer, vlLayerSource *out) {
    vlLayerContent *c = layer->current;
    *out = vlLayerSource{c->picture.bitmap, c->picture.mask, c->picture.alpha, PICTURE_BITMAP, nullptr, 0, 0};
    if (c->picture.bitmap) return 0;
    int32_t w = 0, h = 0;
    const vlErrorCode e = GetLayerPicture(state, layer, c, 0, 0, -1, &out->bitmap, &out->mask, &out->alpha, &w, &h);
    if (e) return e;
    out->partX = c->partX;
    out->partY = c->partY;
    if (layer->type == OBJ_BRUSH) {
        vlBrush *brush = nullptr;
        if (FindBrush(state, &layer->shownId, &brush, FINDBRUSH_RELEASED) == 0 && brush->kind == BRUSHKIND_VECTOR) {
            out->kind = PICTURE_VECTOR;
            out->source = brush->source;
        }
    }
    return 0;
}

namespace {

// The types whose content is drawn from a picture (an anim's from its frame).
bool IsPictureType(int32_t type) {
    return type == OBJ_BRUSH || type == OBJ_BRUSHPART || type == OBJ_BGPICPART || type == OBJ_ANIM;
}

// Zero means that the type names no object that could be waiting for its last layer to go, and
// DeleteLayer then skips the purge.
int32_t PurgeBitOf(int32_t type) {
    switch (type) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART: return PURGE_BRUSHES;
    case OBJ_ANIM: return PURGE_ANIMS;
    case OBJ_TEXTOBJECT: return PURGE_TEXTOBJECTS;
    case OBJ_BGPICPART: return PURGE_BGPICS;
    default: return 0;
    }
}

void FreeGivenPlanes(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha) {
    if (bitmap) FreeBitMap(bitmap);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
}

// Refreshes the area that is either old or new (both given as bounds).
void RefreshBoth(vlVmState *state, int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2,
                 int32_t w2, int32_t h2) {
    // An empty old area must stay out of the union: it is given as (0, 0, 0, 0) when nothing was
    // measured, and would stretch the refresh to the picture's corner.
    if (w1 > 0 && h1 > 0) UnionRect(&x2, &y2, &w2, &h2, x1, y1, w1, h1);
    AddRefreshRect(state, x2, y2, w2, h2);
}

// Renders the object of a picture layer through the matrix into a new
// content at the anchor point (x, y). 0 or an error (the content is then
// without a picture).
vlErrorCode RenderPictureContent(vlVmState *state, vlLayer *layer, vlLayerContent *target, const vlDrawTransform *t,
                                 int32_t x, int32_t y) {
    // The source is always the current content, never the previous transformed one, so repeated
    // transforms do not pile up losses. The target is written only after TransformPicture has
    // succeeded.
    vlLayerContent *c = layer->current;
    vlLayerSource s{};
    if (const vlErrorCode e = GetLayerSourcePicture(state, layer, &s)) return e;
    const int32_t kind = s.kind, sx = s.partX, sy = s.partY;
    vlRawImage *source = s.source;
    const vlBitMap *bitmap = s.bitmap;
    const vlMask *mask = s.mask;
    const vlAlphaChannel *alpha = s.alpha;
    vlBitMap *ob = nullptr;
    vlMask *om = nullptr;
    vlAlphaChannel *oa = nullptr;
    int32_t tx = 0, ty = 0, tw = 0, th = 0;
    const vlErrorCode e = TransformPicture(state, kind, source, bitmap, mask, alpha, sx, sy, x, y, c->width, c->height,
                                           layer->anchorX, layer->anchorY, t->matrix, t->smoothScale, &ob, &om, &oa,
                                           &tx, &ty, &tw, &th);
    if (e) return e;
    target->picture = vlLayerPlanes{ob, om, oa};
    // The transform keeps the anchor point of the untransformed box where
    // it was; that box starts the anchor's share before the layer's x, y.
    target->drawnX = Sat32(int64_t(tx) - SatTrunc(layer->anchorX * c->width));
    // The share is taken from the untransformed height. With height 40 and anchor 0.5 it is 20, so
    // a ty of 100 puts the picture's top at 80.
    target->drawnY = Sat32(int64_t(ty) - SatTrunc(layer->anchorY * c->height));
    target->drawnWidth = tw;
    target->drawnHeight = th;
    return 0;
}

// Frees a record only if none of the other pointers still names it. Pass every content that stays
// in use, or NULL for places not needed.
void FreeContentIfDistinct(vlVmState *state, int32_t type, vlLayerContent *c, const vlLayerContent *a,
                           const vlLayerContent *b, const vlLayerContent *d) {
    if (c && c != a && c != b && c != d) FreeLayerContent(state, type, c);
}

}  // namespace

vlRectVector gLayerRects = {};

// NewPlacedContent sets only the position and size, so the rest, above all the cache pointers and
// ownsClipRegion, has to start out as zero.
vlLayerContent *AllocLayerContent() {
    return static_cast<vlLayerContent *>(AllocMemory(sizeof(vlLayerContent), 1));
}

// Scaling concerns only the background picture that the display is showing; layers of another
// picture keep their transformed content as the display content. Factors of exactly 1 on both axes
// count as no scaling. A missing display gives 0.
int32_t LayerScalingApplies(const vlDisplay *d, const vlBGPic *p) {
    return d && d->layerScale && d->scaleWidth && d->scaleHeight && d->bgpic == p &&
           (d->scaleX != 1.0 || d->scaleY != 1.0);
}

void FreeLayerContent(vlVmState *state, int32_t, vlLayerContent *c) {
    if (!c) return;
    FreeContentPictures(state, c);
    // A working picture that a transition effect left in the content.
    FreeLayerPlanes(&c->work);
    // The current content alone holds the payload and the others carry NULL, so the record is
    // freed once, through its library's own function.
    if (c->payload) c->payload->free(c->payload);
    FreeMemory(c);
}

// Releases what the layer owns but neither unlinks nor frees the layer itself; callers do both.
// The pointers are saved first, and each later one is compared with the earlier ones so that a
// shared record is freed once.
void FreeLayerRecord(vlVmState *state, vlLayer *layer) {
    vlLayerContent *current = layer->current, *transformed = layer->transformed, *display = layer->display;
    FreeLayerContent(state, layer->type, current);
    FreeContentIfDistinct(state, layer->type, transformed, current, nullptr, nullptr);
    FreeContentIfDistinct(state, layer->type, display, current, transformed, nullptr);
    layer->current = layer->transformed = layer->display = nullptr;
    FreeMemory(layer->name);
    layer->name = nullptr;
    FreeObjectDataList(state, &layer->objectData);
}

// Takes over the content and the three planes whatever the outcome: on an error they are freed
// here and the caller must not touch them again. The x and y arguments say where the picture was
// drawn, while content->x and content->y hold the position the script gave.
vlErrorCode NewLayer(vlVmState *state, int32_t type, const vlObjectRef *id, int32_t x, int32_t y, int32_t width,
                     int32_t height, const vlDrawTransform *transform, vlDrawTags *tags, vlBitMap *bitmap,
                     vlMask *mask, vlAlphaChannel *alpha, vlLayerContent *content, int32_t position, int32_t flags) {
    vlDisplay *d = gCurrentDisplay;
    vlBGPic *target = gCurrentOutputTarget;
    // 1.
    auto *layer = static_cast<vlLayer *>(AllocMemory(sizeof(vlLayer), 1));
    // The planes are not in the content yet, so they are freed separately. After step 2 they
    // belong to it, and fail releases everything through the layer.
    if (!layer || !target || !d) {
        FreeMemory(layer);
        FreeLayerContent(state, type, content);
        FreeGivenPlanes(bitmap, mask, alpha);
        return layer ? ERR_WRONGUSAGE : ERR_MEM;
    }
    // 2.
    content->picture = vlLayerPlanes{bitmap, mask, alpha};
    content->anchoredX = content->x;
    content->anchoredY = content->y;
    content->drawnX = x;
    content->drawnY = y;
    content->drawnWidth = width;
    content->drawnHeight = height;
    layer->type = OBJ_NOOBJECT;
    // With the three pointers on one record the layer can be freed from here on, at whatever step
    // a failure comes.
    layer->current = layer->transformed = layer->display = content;
    auto fail = [&](vlErrorCode e) {
        layer->type = type;
        FreeLayerRecord(state, layer);
        FreeMemory(layer);
        return e;
    };
    // 3.
    if (tags) {
        layer->transparency = tags->transparency;
        layer->shadow = tags->shadow;
        layer->border = tags->border;
        std::memcpy(layer->filters, tags->filters, sizeof layer->filters);
        for (int32_t i = 0; i < VL_FILTER_SLOTS; i++)
            if (layer->filters[i].active && IsGeometricFilter(i)) layer->geometryFilter = 1;
        // The length is bounded by the array because a name that fills it has no terminating zero.
        const size_t length = strnlen(tags->name, sizeof tags->name);
        if (length > 0) {
            const vlErrorCode e = SetLayerNameCore(layer, tags->name, length);
            if (e) return fail(e);
        }
        if (tags->hidden) flags |= NEWLAYER_HIDDEN;
        // A position in the tags overrides the argument. It is cut to one past the front layer and
        // written back, so the caller learns the real place: with three layers, 9 becomes 4.
        if (tags->insertPos > 0) {
            const int32_t top = CountLayers(target) + 1;
            position = tags->insertPos < top ? tags->insertPos : top;
            tags->insertPos = position;
        }
    } else {
        // Without tags only the shadow and border come from the defaults; transparency, filters
        // and name stay empty.
        layer->shadow = gDrawTagsDefault.shadow;
        layer->border = gDrawTagsDefault.border;
    }
    // 4.
    layer->type = type;
    layer->hidden = flags & NEWLAYER_HIDDEN ? 1 : 0;
    // A visible layer is held back while its target is both the selected output and the picture on
    // the display.
    layer->pending = !layer->hidden && d->outputKind == OUTPUT_BGPIC && d->bgpic == target ? 1 : 0;
    // 5.
    if (!(flags & NEWLAYER_REPLACE)) content->clipRegion = target->clipRegion;
    target->layersChanged = 1;
    // 6.
    if (transform) {
        layer->transform = *transform;
        layer->anchorX = transform->anchorX;
        layer->anchorY = transform->anchorY;
        // The box moves back by the anchor's share, and the distance between drawn and given
        // position is kept. With content->x 100, width 40, anchor 0.5 and x 98, anchoredX is 80
        // and drawnX is 80 + 98 - 100 = 78. Lines keep the position as it is.
        if (type != OBJ_LINE) {
            content->anchoredX = Sat32(int64_t(content->x) - SatTrunc(layer->anchorX * content->width));
            content->anchoredY = Sat32(int64_t(content->y) - SatTrunc(layer->anchorY * content->height));
            content->drawnX = Sat32(int64_t(content->anchoredX) + x - content->x);
            content->drawnY = Sat32(int64_t(content->anchoredY) + y - content->y);
        }
    } else {
        layer->transform = gDrawTransformDefault;
    }
    // 7.
    if (id) layer->shownId = layer->sourceId = *id;
    // 8.
    int32_t needsRefresh = 0;
    vlList *list = &target->layers;
    // Positions count from 1 at the back; 0 and below mean the front. A layer put beneath others
    // needs a refresh, since it cannot simply stay painted on top.
    if (position == 1 && !IsListEmpty(list)) {
        AddHead(list, &layer->node);
        needsRefresh = 1;
    } else if (position >= 2) {
        vlLayer *before = GetLayerByIndex(target, position - 1);
        // The new layer goes after the one at position - 1. If that one is missing or already in
        // front, the new one is appended and nothing lies over it.
        if (before && NextLayer(before)) {
            InsertNode(list, &layer->node, &before->node);
            needsRefresh = 1;
        } else {
            AddTail(list, &layer->node);
        }
    } else {
        AddTail(list, &layer->node);
    }
    // 9. The layer being replaced keeps its buttons and data until the new
    // one is built (a failed build frees only the new layer).
    vlLayer *replaced = flags & NEWLAYER_REPLACE ? NextLayer(layer) : nullptr;
    // Replacing relies on the position given by the caller: the old layer must be the very next
    // one in front of the new one. Its clip region is only shared for now, and ownership moves in
    // step 12.
    if (replaced) {
        content->clipRegion = replaced->current->clipRegion;
        layer->noClipTransform = replaced->noClipTransform;
        flags |= NEWLAYER_NOOLDAREA;
        needsRefresh = 0;
    }
    auto unlinkAndFail = [&](vlErrorCode e) {
        // The node is taken out before the layer is freed, or the list would point to released
        // memory. The shared clip region goes back to its owner by being forgotten here.
        RemoveNode(&layer->node);
        if (replaced) content->clipRegion = nullptr;
        return fail(e);
    };
    // 10, 11.
    if (!IsIdentityMatrix(layer->transform.matrix)) {
        // Mode 0 builds the transformed content and, where scaling applies, the display content
        // too, so the separate display build is switched off below.
        const vlErrorCode e = BuildLayerContent(state, layer, 0);
        if (e) return unlinkAndFail(e);
        flags &= ~NEWLAYER_DISPLAYCONTENT;
        if (!(flags & NEWLAYER_NOOLDAREA)) needsRefresh = 1;
    } else if ((flags & NEWLAYER_DISPLAYCONTENT) && LayerScalingApplies(d, target)) {
        // An identity matrix needs no transformed content. Only the display content is made, and
        // bit 4 skips measuring an old area that does not exist.
        const vlErrorCode e = BuildLayerContent(state, layer, 1 | 4);
        if (e) return unlinkAndFail(e);
    }
    // 12.
    if (replaced) {
        // Nothing can fail from here on, so the old layer is now emptied. Buttons, clip region and
        // object data must move and be cleared in it before DeleteLayer, which would otherwise
        // free them.
        RebindLayerButtons(target, replaced, layer);
        content->ownsClipRegion = replaced->current->ownsClipRegion;
        replaced->current->clipRegion = nullptr;
        replaced->current->ownsClipRegion = 0;
        layer->objectData = replaced->objectData;
        replaced->objectData = nullptr;
        // Background jobs must let go of the old layer before its memory is released.
        NotifyAsyncDraws(0, replaced);
        DeleteLayer(state, replaced, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // 13.
    if (!needsRefresh && !AnyFilterActive(layer->filters) && !layer->transparency && !layer->shadow.on &&
        !layer->border.on)
        return 0;
    // A hidden layer shows nothing, so even a border, shadow or filter on it asks for no redraw.
    if (layer->hidden) return 0;
    InvalidateLayer(state, layer);
    return 0;
}

namespace {

// A new content at x, y of the size; NULL when out of memory (the given
// pictures are freed then).
vlLayerContent *NewPlacedContent(int32_t x, int32_t y, int32_t width, int32_t height, vlBitMap *bitmap, vlMask *mask,
                                 vlAlphaChannel *alpha) {
    // The planes are taken only to be freed on failure. On success the caller passes them on to
    // NewLayer, which puts them into the content.
    vlLayerContent *c = AllocLayerContent();
    if (!c) {
        FreeGivenPlanes(bitmap, mask, alpha);
        return nullptr;
    }
    c->x = x;
    c->y = y;
    c->width = width;
    c->height = height;
    return c;
}

}  // namespace

// NULL planes mean that the layer borrows the object's picture through its id. Then partX and
// partY select where in it the drawn rectangle begins.
vlErrorCode AddPictureLayer(vlVmState *state, int32_t type, const vlObjectRef *id, int32_t partX, int32_t partY,
                            int32_t x, int32_t y, int32_t width, int32_t height, const vlDrawTransform *transform,
                            vlDrawTags *tags, vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha,
                            int32_t position, int32_t flags) {
    vlLayerContent *c = NewPlacedContent(x, y, width, height, bitmap, mask, alpha);
    if (!c) return ERR_MEM;
    c->partX = partX;
    c->partY = partY;
    return NewLayer(state, type, id, x, y, width, height, transform, tags, bitmap, mask, alpha, c, position, flags);
}

vlErrorCode InsertAnimLayer(vlVmState *state, const vlObjectRef *id, int32_t x, int32_t y, int32_t width,
                            int32_t height, const vlDrawTransform *transform, vlDrawTags *tags, vlBitMap *bitmap,
                            vlMask *mask, vlAlphaChannel *alpha, int32_t frame, int32_t frameCount, int32_t delay,
                            int32_t position, int32_t flags) {
    vlLayerContent *c = NewPlacedContent(x, y, width, height, bitmap, mask, alpha);
    if (!c) return ERR_MEM;
    c->frame = frame;
    c->frameCount = frameCount;
    c->frameDelay = delay;
    return NewLayer(state, OBJ_ANIM, id, x, y, width, height, transform, tags, bitmap, mask, alpha, c, position,
                    flags);
}

vlErrorCode AddAnimFrameLayer(vlVmState *state, const vlObjectRef *id, int32_t frame, int32_t x, int32_t y,
                              int32_t position, int32_t flags) {
    vlBitMap *b = nullptr;
    vlMask *m = nullptr;
    vlAlphaChannel *a = nullptr;
    int32_t width = 0, height = 0, owned = 0, count = 0, delay = 0;
    vlErrorCode e = GetAnimAttribute(state, id, ATTRNUMFRAMES, 0, &count);
    if (e) return e;
    // Minus one asks for the last frame: with 5 frames it becomes 4. An anim without frames gives
    // -1 again and is refused by the range check.
    if (frame == -1) frame = count - 1;
    if (frame < 0 || frame >= count) return ERR_ANIMFRAME;
    if ((e = GetAnimFramePictures(state, id, frame, 0, &b, &m, &a, &width, &height, &owned))) return e;
    // A missing delay does not prevent drawing and counts as 0. The attribute numbers frames from
    // 1, unlike the frame index here.
    if (GetAnimAttribute(state, id, ATTRFRAMEDELAY, frame + 1, &delay)) delay = 0;
    x = ResolveX(x, width, 0, 0);
    y = ResolveY(y, height, 0, 0);
    // A frame that still belongs to the anim must not enter the content, which would free it. With
    // NULL planes the layer finds it by id and frame index instead.
    if (!owned) b = nullptr, m = nullptr, a = nullptr;
    return InsertAnimLayer(state, id, x, y, width, height, nullptr, nullptr, b, m, a, frame, count, delay, position,
                           flags);
}

// Unlinks and frees the layer and reports the area it covered, which is zero for a layer of type
// NOOBJECT. With noRefresh set, repainting that area is up to the caller; with a vector the area
// is collected there instead of being queued at once.
void DeleteLayer(vlVmState *state, vlLayer *layer, int32_t noRefresh, int32_t *x, int32_t *y, int32_t *width,
                 int32_t *height, vlRectVector *vector) {
    int32_t bx = 0, by = 0, bw = 0, bh = 0;
    // The bounds must be taken while the contents still exist, as everything below releases them.
    if (layer->type != OBJ_NOOBJECT) GetLayerBounds(state, layer, layer->display, &bx, &by, &bw, &bh);
    if (x) *x = bx;
    if (y) *y = by;
    if (width) *width = bw;
    if (height) *height = bh;
    const int32_t type = layer->type;
    if (!noRefresh) {
        // As NOOBJECT the layer has no picture to give, so it counts as gone while its area is
        // handed on. The type is put back for the release.
        layer->type = OBJ_NOOBJECT;
        if (vector) PushLayerRect(vector, bx, by, bw, bh);
        else AddRefreshRect(state, bx, by, bw, bh);
        layer->type = type;
    }
    if (gCurrentOutputTarget) DeleteLayerButton(state, gCurrentOutputTarget, layer);
    FreeLayerRecord(state, layer);
    RemoveNode(&layer->node);
    FreeMemory(layer);
    // The purge comes last, because a layer keeps the object it names alive. The type was saved
    // for this, since the layer is gone by now.
    if (const int32_t bit = PurgeBitOf(type)) PurgeReleasedObjects(state, bit);
}

void FreeAllLayers(vlVmState *state, vlBGPic *p, int32_t purge, int32_t detachButtons) {
    if (!p || !p->layers.head) return;
    // Each pass takes the first layer, so removing it moves the loop on. A list whose head is NULL
    // was never set up and is left alone above.
    while (vlLayer *l = FirstLayer(&p->layers)) {
        // A background job that still steps the layer lets go of it first.
        NotifyAsyncDraws(0, l);
        if (detachButtons) DeleteLayerButton(state, p, l);
        RemoveNode(&l->node);
        FreeLayerRecord(state, l);
        FreeMemory(l);
    }
    p->drawLayer = nullptr;
    // Released objects are purged once for all four kinds after the last layer has gone, not after
    // each layer. No refresh is requested here.
    if (purge) PurgeReleasedObjects(state, PURGE_BRUSHES | PURGE_ANIMS | PURGE_TEXTOBJECTS | PURGE_BGPICS);
}

int32_t CountAllLayers() {
    int32_t n = 0;
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) n += CountLayers(p);
    return n;
}

// Mode bits: 1 builds the display content instead of the transformed one, 2 refreshes the old and
// new areas, and 4 leaves the old area unmeasured. A layer with neither a picture type nor a
// payload keeps its contents and gets 0.
vlErrorCode BuildLayerContent(vlVmState *state, vlLayer *layer, int32_t mode) {
    // Shapes and paths are drawn again by their library through the transform.
    vlLayerPayload *payload = layer->current->payload;
    if (!IsPictureType(layer->type) && !payload) return 0;
    vlDisplay *d = gCurrentDisplay;
    const bool displayPass = (mode & 1) != 0;
    if (displayPass && !d) return 0;
    // 1, 2.
    vlDrawTransform t = layer->transform;
    if (displayPass) {
        // Scaling is applied after the layer's own matrix: an identity matrix with factors 2 and
        // 1.5 becomes {2, 0, 0, 1.5}. BorderMatrix pairs the entries in the same way, so border
        // and picture fit together.
        t.matrix[0] *= d->scaleX;
        t.matrix[2] *= d->scaleX;
        t.matrix[1] *= d->scaleY;
        t.matrix[3] *= d->scaleY;
        t.decomposedX *= d->scaleX;
        t.decomposedY *= d->scaleY;
        t.smoothScale = d->smoothScale;
    }
    // 3.
    vlLayerContent *n = AllocLayerContent();
    if (!n) return ERR_MEM;
    *n = *layer->current;
    // A transition's working picture stays with the content it was made for.
    n->picture = n->scaled = n->filtered = n->border = n->work = vlLayerPlanes{};
    // The struct copy brought along the current content's pointers. Those it may own are cleared,
    // or freeing either record would release the other's memory. The part offset goes too, because
    // the new picture starts at the part's corner.
    n->shadowAlpha = nullptr;
    n->clipRegion = nullptr;
    n->ownsClipRegion = 0;
    n->partX = n->partY = 0;
    n->payload = nullptr;
    // 5. The old area, with its border and shadow.
    vlLayerContent *replaced = displayPass ? layer->display : layer->transformed;
    int32_t ox = 0, oy = 0, ow = 0, oh = 0;
    // The old bounds are measured before the content is replaced and freed; afterwards they could
    // not be recovered.
    if (!(mode & 4)) GetLayerBounds(state, layer, replaced, &ox, &oy, &ow, &oh);
    // 6.
    if (SetContentClipRegion(state, layer, n, &t, displayPass, 0, 0)) {
        FreeLayerContent(state, layer->type, n);
        return ERR_MEM;
    }
    // 7.
    int32_t ax = layer->current->x, ay = layer->current->y;
    if (displayPass) {
        // The matrix scales only the picture, so the anchor position is scaled separately. It is
        // truncated: 101 at a factor of 1.5 gives 151.
        ax = SatTrunc(layer->transformed->x * d->scaleX);
        ay = SatTrunc(layer->transformed->y * d->scaleY);
        n->x = ax;
        n->y = ay;
    }
    // 8.
    vlErrorCode e = payload ? payload->render(state, layer, n, &t, ax, ay, displayPass ? 1 : 0)
                            : RenderPictureContent(state, layer, n, &t, ax, ay);
    // Nothing in the layer has changed so far, so freeing the new record is all the clean-up
    // needed.
    if (e) {
        FreeLayerContent(state, layer->type, n);
        return e;
    }
    vlLayerContent *oldTransformed = layer->transformed, *oldDisplay = layer->display;
    if (displayPass) {
        layer->display = n;
        FreeContentIfDistinct(state, layer->type, oldDisplay, layer->current, layer->transformed, n);
    } else {
        layer->transformed = n;
        // A display content shared with the old transformed one has to follow it, or it would be
        // left pointing at a record that is freed below.
        if (oldDisplay == oldTransformed) layer->display = n;
        // 9. The display pass replaces (and frees) the display content.
        bool displayBuilt = false;
        if (LayerScalingApplies(d, gCurrentOutputTarget)) {
            // The new transformed content is installed before this call because the display pass
            // reads its position. If the pass fails, both old pointers return and only the new
            // record is freed.
            if ((e = BuildLayerContent(state, layer, 1 | 4))) {
                layer->transformed = oldTransformed;
                layer->display = oldDisplay;
                FreeLayerContent(state, layer->type, n);
                return e;
            }
            displayBuilt = true;
        }
        // 10.
        if (!displayBuilt && oldDisplay != oldTransformed)
            FreeContentIfDistinct(state, layer->type, oldDisplay, layer->current, n, layer->display);
        // The old transformed content is released last, when a failed display pass can no longer
        // need it. It survives if it is the current record, as it is for a layer that had no
        // matrix until now.
        FreeContentIfDistinct(state, layer->type, oldTransformed, layer->current, n, layer->display);
    }
    // Hidden and pending layers are not on the screen, so they are rebuilt without a refresh.
    if ((mode & 2) && !layer->hidden && !layer->pending) {
        int32_t nx, ny, nw, nh;
        GetLayerBounds(state, layer, layer->display, &nx, &ny, &nw, &nh);
        RefreshBoth(state, ox, oy, ow, oh, nx, ny, nw, nh);
    }
    return 0;
}

// Rebuilds only the display content and refreshes both areas. Without layer scaling there is no
// separate display content to renew, and the call does nothing.
vlErrorCode MakeLayerSnapshot(vlVmState *state, vlLayer *layer) {
    if (!layer || layer->type == OBJ_NOOBJECT || !LayerScalingApplies(gCurrentDisplay, gCurrentOutputTarget)) return 0;
    return BuildLayerContent(state, layer, 1 | 2);
}

// Draws the payload without the layer's matrix but with its anchor, into a content that the caller
// owns. The current content must have a payload. On an error the output is emptied, so there is
// nothing for the caller to free.
vlErrorCode RenderPlainLayerContent(vlVmState *state, vlLayer *layer, vlLayerContent *out) {
    const vlLayerContent *c = layer->current;
    vlDrawTransform plain = gDrawTransformDefault;
    plain.anchorX = layer->anchorX;
    plain.anchorY = layer->anchorY;
    *out = vlLayerContent{};
    out->width = c->width;
    out->height = c->height;
    const vlErrorCode e = c->payload->render(state, layer, out, &plain, c->x, c->y, 0);
    if (e) FreeContentPictures(state, out);
    return e;
}

// Takes ownership of the new payload: it is installed on success and freed on failure, when the
// old one is put back.
vlErrorCode ReplaceLayerPayload(vlVmState *state, vlLayer *layer, vlLayerPayload *payload) {
    vlLayerContent *c = layer->current;
    vlLayerPayload *old = c->payload;
    if (payload->place) {
        PlaceLayer(state, layer, payload->placeX, payload->placeY, 0, 1, nullptr);
        payload->place = 0;
    }
    // The renderer reads the record from the current content.
    c->payload = payload;
    vlLayerContent fresh{};
    // Rendering into a separate content keeps the old picture intact until the new one is known to
    // be good. Only then are the old record and the old pictures with their caches released.
    vlErrorCode e = RenderPlainLayerContent(state, layer, &fresh);
    if (e) {
        c->payload = old;
        payload->free(payload);
        return e;
    }
    if (old) old->free(old);
    FreeContentPictures(state, c);
    // The picture's ownership moves into the current content, so fresh must not be freed after
    // this.
    c->picture = fresh.picture;
    c->drawnX = fresh.drawnX;
    c->drawnY = fresh.drawnY;
    c->drawnWidth = fresh.drawnWidth;
    c->drawnHeight = fresh.drawnHeight;
    c->width = fresh.width;
    c->height = fresh.height;
    if (layer->type != OBJ_LINE) {
        c->anchoredX = Sat32(int64_t(c->x) - SatTrunc(layer->anchorX * c->width));
        c->anchoredY = Sat32(int64_t(c->y) - SatTrunc(layer->anchorY * c->height));
    }
    MarkLayersChanged();
    // The new shape may have another size, so the matrix is worked out again before it is tested
    // and used.
    UpdateTransformMatrix(&layer->transform, c->width, c->height);
    if (!IsIdentityMatrix(layer->transform.matrix) || LayerScalingApplies(gCurrentDisplay, gCurrentOutputTarget))
        return BuildLayerContent(state, layer, 0);
    // With no matrix and no scaling the current record serves all three roles. The former contents
    // are freed afterwards, the display one compared with the transformed one, so that a shared
    // record goes only once.
    vlLayerContent *transformed = layer->transformed, *display = layer->display;
    layer->transformed = layer->display = c;
    FreeContentIfDistinct(state, layer->type, display, c, transformed, nullptr);
    FreeContentIfDistinct(state, layer->type, transformed, c, nullptr, nullptr);
    return 0;
}
