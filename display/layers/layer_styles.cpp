// The layer style engine: a table of style keys applied to existing layers
// (SetLayerStyle) and the commands that build one-entry tables for it
// (SetLayerFilter, SetLayerAnchor, TransformLayer, RotateLayer, ScaleLayer,
// SetLayerLight and SetLayerTint, SetLayerTransparency). Moves and
// attributes change in place, a new geometry rebuilds the transformed
// content, a new object or part of a picture layer draws it again as a
// layer that replaces the old one (keeping its place, name, style, buttons
// and object data).
#include <cmath>
#include <cstring>
#include <vector>

#include "base/run_globals.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/graphics/get_attribute.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/graphics_objects.h"
#include "display/layers/layer_commands.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_geometry.h"
#include "display/layers/layer_record.h"
#include "display/layers/layer_text_styles.h"
#include "display/layers/redraw.h"
#include "display/render/display_object.h"
#include "display/render/draw_tags.h"
#include "display/render/filters.h"
#include "display/render/shared_objects.h"
#include "display/render/transform_matrix.h"
#include "imaging/async_draw.h"
#include "imaging/positions.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

bool Finite(double v) { return std::isfinite(v); }

// The areas of one application: the display's pending list while a
// picture is selected, else the layer engine's list.
void AppendArea(vlVmState *state, vlLayer *l) {
    int32_t x, y, w, h;
    GetLayerBounds(state, l, l->display, &x, &y, &w, &h);
    if (gCurrentDisplay->outputKind == OUTPUT_BGPIC) AddDirtyRect(x, y, w, h);
    else PushLayerRect(&gLayerRects, x, y, w, h);
}

// The keys that name what a layer draws, by type.
bool AnyContentKey(vlVmState *state, int32_t table, int32_t type) {
    static const char *const kPictureKeys[] = {"id", "partx", "party", "partwidth", "partheight"};
    static const char *const kOtherKeys[] = {"text", "color", "fontstyle", "fontstyleclear", "encoding",
                                             "rightmargin", "align", "leftmargin", "cursorx", "cursory", "tabs",
                                             "font", "fontsize", "fontengine", "fontcache", "formstyle",
                                             "fillstyle", "sizex", "sizey", "radius", "radiusa", "radiusb",
                                             "vertices", "x1", "y1", "x2", "y2", "thickness", "dashes"};
    if (type == OBJ_ANIM && (HasTableField(state, table, "frame") || HasTableField(state, table, "id"))) return true;
    if (type == OBJ_BRUSH || type == OBJ_BRUSHPART || type == OBJ_BGPICPART)
        for (const char *k : kPictureKeys)
            if (HasTableField(state, table, k)) return true;
    for (const char *k : kOtherKeys)
        if (HasTableField(state, table, k)) return true;
    return false;
}

// The frame (0-based) an anim layer shows after the table's "id" and
// "frame" keys: a new anim starts at its first frame; frame 0 steps to the
// next (after the last: the first), -1 is the last, 1 to the count that
// frame. 0, ERR_ANIMFRAME or the new anim's lookup error.
vlErrorCode ResolveAnimFrame(vlVmState *state, vlLayer *l, int32_t table, bool newType, int32_t *out) {
    vlObjectRef id = l->shownId;
    int32_t idGiven = 0, frameGiven = 0, frame = 0;
    GetTableFieldObjectRef(state, table, "id", &id, &idGiven);
    GetTableFieldNumber(state, table, "frame", &frame, &frameGiven);
    int32_t count = l->current->frameCount, shown = l->current->frame;
    if (newType || (idGiven && (id.id != l->shownId.id || id.handle != l->shownId.handle))) {
        if (vlErrorCode e = GetAnimAttribute(state, &id, ATTRNUMFRAMES, 0, &count)) return e;
        shown = -1;
        if (!frameGiven) frame = 1;
    }
    if (count <= 0) return ERR_ANIMFRAME;
    if (frame == 0) *out = shown + 1 < count ? shown + 1 : 0;
    else if (frame == -1) *out = count - 1;
    else if (frame >= 1 && frame <= count) *out = frame - 1;
    else return ERR_ANIMFRAME;
    return 0;
}

// The types a layer can take through the "type" key: the pictures, anims
// and text objects it draws through the render core or the text library.
bool IsObjectLayerType(int32_t type) {
    return type == OBJ_BRUSH || type == OBJ_BRUSHPART || type == OBJ_BGPICPART || type == OBJ_ANIM ||
           type == OBJ_TEXTOBJECT;
}

// The makers of the layer types drawn from a record, by layer type.
constexpr int32_t kRetypeSlots = 64;
vlRetypeLayerFn gRetypeMakers[kRetypeSlots];

// The size of the part of a picture from px, py to its edges, for a layer
// that becomes a BRUSHPART or BGPICPART layer without a part size.
vlErrorCode WholePart(vlVmState *state, int32_t type, const vlObjectRef *id, int32_t px, int32_t py, int32_t *pw,
                      int32_t *ph) {
    int32_t w = 0, h = 0;
    if (type == OBJ_BRUSHPART) {
        vlBrush *b = nullptr;
        if (vlErrorCode e = FindBrush(state, id, &b, 0)) return e;
        w = b->width;
        h = b->height;
    } else {
        vlBGPic *p = gCurrentDisplay ? gCurrentDisplay->bgpic : nullptr;
        if (!(id->id == -1 && !id->handle))
            if (vlErrorCode e = FindBGPic(state, id, &p, 0)) return e;
        if (!p) return ERR_WRONGUSAGE;
        w = p->width;
        h = p->height;
    }
    *pw = Sat32(int64_t(w) - px);
    *ph = Sat32(int64_t(h) - py);
    return 0;
}

// The released objects of a layer type that the purge looks at.
int32_t PurgeBitOfType(int32_t type) {
    return type == OBJ_BGPICPART   ? PURGE_BGPICS
           : type == OBJ_ANIM       ? PURGE_ANIMS
           : type == OBJ_TEXTOBJECT ? PURGE_TEXTOBJECTS
                                    : PURGE_BRUSHES;
}

// Draws a picture or anim layer again with another object, part or type;
// the new layer takes the old one's place. 0 or an error (the old layer
// stays then). An anim layer shows frame `animFrame` (0-based) of the anim.
vlErrorCode RerenderPictureLayer(vlVmState *state, vlLayer *l, int32_t table, int32_t newType, int32_t animFrame,
                                 int32_t *purgeBits) {
    vlLayerContent *c = l->current;
    vlObjectRef id = l->shownId;
    int32_t found = 0, partGiven = 0, sizeGiven = 0;
    GetTableFieldObjectRef(state, table, "id", &id, &found);
    const bool typeChanged = newType != l->type;
    // After a type change the part starts at the picture's corner.
    int32_t px = typeChanged ? 0 : c->partX, py = typeChanged ? 0 : c->partY, pw = c->width, ph = c->height;
    int32_t type = newType;
    if (type != OBJ_ANIM) {
        GetTableFieldNumber(state, table, "partx", &px, &partGiven);
        GetTableFieldNumber(state, table, "party", &py, &partGiven);
        GetTableFieldNumber(state, table, "partwidth", &pw, &sizeGiven);
        GetTableFieldNumber(state, table, "partheight", &ph, &sizeGiven);
        partGiven |= sizeGiven;
    }
    if (type == OBJ_BRUSH && partGiven) type = OBJ_BRUSHPART;
    if (typeChanged && !sizeGiven && (type == OBJ_BRUSHPART || type == OBJ_BGPICPART))
        if (vlErrorCode e = WholePart(state, type, &id, px, py, &pw, &ph)) return e;
    *purgeBits |= PurgeBitOfType(type);
    // The style travels in the tags; the name follows once the old layer
    // (which still holds it) is gone.
    vlDrawTags tags = gDrawTagsDefault;
    tags.transparency = l->transparency;
    tags.shadow = l->shadow;
    tags.border = l->border;
    std::memcpy(tags.filters, l->filters, sizeof tags.filters);
    vlDrawTransform t = l->transform;
    vlLayer style = *l;
    char *name = l->name;
    l->name = nullptr;
    vlLayer *before = PreviousLayer(l);
    AppendArea(state, l);
    vlDisplayObjectRequest r{};
    r.state = state;
    r.layer = l;
    r.type = type;
    r.ref = &id;
    r.frame = animFrame;
    r.srcX = type == OBJ_BRUSH ? 0 : px;
    r.srcY = type == OBJ_BRUSH ? 0 : py;
    r.x = c->x;
    r.y = c->y;
    r.width = pw;
    r.height = ph;
    r.transform = &t;
    r.tags = &tags;
    r.flags = DISPLAYOBJ_REPLACE | (l->hidden ? DISPLAYOBJ_HIDDEN : 0);
    const vlErrorCode e = DisplayObject(r);
    if (e != 0) {
        l->name = name;
        return e;
    }
    // Still the object the script drew (move lists find the layer by it).
    AdoptReplacedLayer(state, before, style, name, !found);
    return 0;
}

vlErrorCode ApplyLayerStyle(vlVmState *state, vlLayer *l, int32_t table, int32_t groupMember, int32_t *purgeBits) {
    if (VmType(state, table) != VM_TTABLE) return ERR_TABEXPECTED;
    vlLayerContent *c = l->current;
    // 2, 3. The type and what is drawn.
    bool contentChanged = false;
    struct Restyled {
        vlLayerPayload *payload = nullptr;
        ~Restyled() {
            if (payload) payload->free(payload);
        }
    } restyled;
    int32_t animFrame = 0, newType = l->type;
    bool retyped = false;
    if (!groupMember) {
        int32_t found = 0;
        GetTableFieldNumber(state, table, "type", &newType, &found);
        if (!found) newType = l->type;
        if (newType != l->type) {
            if (vlRetypeLayerFn maker = RetypeLayerMaker(newType)) {
                // A layer drawn from a record: its library makes the new one.
                if (vlErrorCode e = maker(state, l, newType, table, &restyled.payload)) return e;
                if (!restyled.payload) return ERR_WRONGUSAGE;
                retyped = true;
            } else {
                if (!IsObjectLayerType(newType)) return ERR_WRONGUSAGE;
                // A picture, anim or text object layer made from a layer of
                // another type names what it shows.
                if (!HasTableField(state, table, "id")) return ERR_MISSINGPARAMTR;
            }
        }
        // A text object layer shows another object; the other types' keys
        // name what they draw.
        if (retyped) contentChanged = false;
        else if (newType != l->type) contentChanged = true;
        else if (l->type == OBJ_TEXTOBJECT) contentChanged = HasTableField(state, table, "id") != 0;
        else contentChanged = AnyContentKey(state, table, l->type);
        // Shapes, paths and texts read their own keys into a new record.
        if (!retyped && newType == l->type && c->payload && c->payload->restyle) {
            if (vlErrorCode e = c->payload->restyle(state, l, table, &restyled.payload)) return e;
            contentChanged = false;
        }
        if (contentChanged && !IsObjectLayerType(newType)) return ERR_WRONGUSAGE;
        if (contentChanged && newType == OBJ_ANIM)
            if (vlErrorCode e = ResolveAnimFrame(state, l, table, newType != l->type, &animFrame)) return e;
    }
    // 4. Geometry.
    vlDrawTransform t = l->transform;
    bool transformChanged = false;
    double m[4];
    int32_t found = 0;
    GetTableFieldMatrix(state, table, "transform", m, &found);
    if (found) {
        for (double v : m)
            if (!Finite(v)) return ERR_WRONGUSAGE;
        if (m[0] == 0 || m[3] == 0) return ERR_WRONGUSAGE;
        std::memcpy(t.explicitMatrix, m, sizeof m);
        t.explicitSet = 1;
        t.scaleX = t.scaleY = 1;
        t.width = t.height = 0;
        t.rotate = 0;
        transformChanged = true;
    } else {
        double v = 0;
        for (const char *key : {"scalex", "scaley"}) {
            int32_t given = 0;
            GetTableFieldFloat(state, table, key, &v, &given);
            if (!given) continue;
            if (!Finite(v)) return ERR_WRONGUSAGE;
            if (v == 0) return ERR_BADDIMENSIONS;
            (key[5] == 'x' ? t.scaleX : t.scaleY) = v;
            transformChanged = true;
        }
        for (const char *key : {"width", "height"}) {
            int32_t given = 0, percent = 0;
            GetTableFieldNumberOrPercent(state, table, key, 0, 1, &v, &percent, &given);
            if (!given) continue;
            if (!Finite(v) || v > 1e9) return ERR_WRONGUSAGE;
            if (v < 0) return ERR_BADDIMENSIONS;
            const bool isWidth = key[0] == 'w';
            if (percent) {
                (isWidth ? t.scaleX : t.scaleY) = v;
                (isWidth ? t.width : t.height) = 0;
            } else {
                (isWidth ? t.width : t.height) = static_cast<int32_t>(v);
                (isWidth ? t.scaleX : t.scaleY) = 1;
            }
            transformChanged = true;
        }
        int32_t given = 0;
        GetTableFieldFloat(state, table, "rotate", &v, &given);
        if (given) {
            if (!Finite(v)) return ERR_WRONGUSAGE;
            t.rotate = std::fmod(v, 360.0);
            transformChanged = true;
        }
        if (transformChanged) t.explicitSet = 0;
    }
    // 5. The anchor.
    bool positionChanged = false;
    double ax = l->anchorX, ay = l->anchorY;
    int32_t ga = 0, gb = 0;
    GetTableFieldFloat(state, table, "anchorx", &ax, &ga);
    GetTableFieldFloat(state, table, "anchory", &ay, &gb);
    if (!(ax >= 0 && ax <= 1) || !(ay >= 0 && ay <= 1)) return ERR_WRONGUSAGE;
    if (ga || gb) {
        positionChanged = transformChanged = true;
        t.anchorX = ax;
        t.anchorY = ay;
    }
    // 6. The position.
    int32_t x = VL_KEEP_POSITION, y = VL_KEEP_POSITION, placeFlags = 0, given = 0;
    if (GetTableFieldNumber(state, table, "translatex", &x, &given)) placeFlags |= PLACE_XRELATIVE;
    else GetTableFieldNumber(state, table, "x", &x, &given);
    if (GetTableFieldNumber(state, table, "translatey", &y, &given)) placeFlags |= PLACE_YRELATIVE;
    else GetTableFieldNumber(state, table, "y", &y, &given);
    if (given) positionChanged = true;
    if (!(placeFlags & PLACE_XRELATIVE) && x != VL_KEEP_POSITION) x = ResolveX(x, c->width, 0, ax);
    if (!(placeFlags & PLACE_YRELATIVE) && y != VL_KEEP_POSITION) y = ResolveY(y, c->height, 0, ay);
    // 7. Smoothing, transparency and filters.
    int32_t smooth = t.smoothScale;
    if (GetTableFieldNumber(state, table, "smoothscale", &smooth, nullptr) && smooth != t.smoothScale) {
        t.smoothScale = smooth;
        if (!IsIdentityMatrix(l->transform.matrix)) transformChanged = true;
    }
    vlLayer next = *l;
    bool attributes = false;
    double level = 0;
    int32_t percent = 0;
    if (GetTableFieldNumberOrPercent(state, table, "transparency", 255, 0, &level, &percent, nullptr)) {
        next.transparency = level <= 0 || !Finite(level) ? 0 : level >= 255 ? 255 : static_cast<int32_t>(level);
        attributes = true;
    }
    int32_t anyFilter = 0;
    vlErrorCode e = 0;
    ParseFilters(state, table, next.filters, &anyFilter, &e);
    if (e) return e;
    if (GetTableFieldNumberOrPercent(state, table, "tint", 255, 0, &level, &percent, nullptr)) {
        const int32_t tint = level <= 0 || !Finite(level) ? 0 : level >= 255 ? 255 : static_cast<int32_t>(level);
        next.filters[16].intArgs[1] = tint;
        next.filters[16].active = tint != 0;
    }
    int32_t tintColour = 0;
    if (GetTableFieldInteger(state, table, "tintcolor", &tintColour, nullptr)) next.filters[16].intArgs[0] = tintColour;
    int32_t clear = 0;
    if (GetTableFieldNumber(state, table, "clearfilters", &clear, nullptr) && clear)
        for (vlFilterSlot &s : next.filters) s.active = 0;
    next.geometryFilter = 0;
    for (int32_t i = 0; i < VL_FILTER_SLOTS; i++)
        if (next.filters[i].active && IsGeometricFilter(i)) next.geometryFilter = 1;
    const bool filtersChanged = std::memcmp(next.filters, l->filters, sizeof next.filters) != 0;
    // 8. Visibility, shadow, border, clip region, stacking.
    int32_t hidden = l->hidden;
    if (GetTableFieldNumber(state, table, "hidden", &hidden, nullptr)) {
        next.hidden = hidden ? 1 : 0;
        attributes = true;
    }
    int32_t shadowFound = 0, borderFound = 0;
    if ((e = ParseShadowTags(state, table, &next.shadow, &shadowFound))) return e;
    if ((e = ParseBorderTags(state, table, 1, &next.border, &borderFound))) return e;
    bool clipChanged = false;
    vlObjectRef clipRef{};
    int32_t clipGiven = 0;
    GetTableFieldObjectRef(state, table, "clipregion", &clipRef, &clipGiven);
    vlClipRegion *clip = c->clipRegion;
    if (clipGiven) {
        if (clipRef.id == -1 && !clipRef.handle) {
            clip = nullptr;
        } else {
            clip = nullptr;
            for (vlClipRegion *r = gClipRegionList; r; r = reinterpret_cast<vlClipRegion *>(r->header.next))
                if (r->header.id == clipRef.id && r->header.handle == clipRef.handle && !r->markedForDeletion) clip = r;
            if (!clip) {
                if (clipRef.handle) return ERR_FINDARRAY;
                SetErrorArgNumber(clipRef.id);
                return ERR_FINDCLIPREGION;
            }
        }
        clipChanged = clip != c->clipRegion;
    }
    int32_t noClip = 0;
    if (GetTableFieldNumber(state, table, "nocliptransform", &noClip, nullptr)) l->noClipTransform = noClip ? 1 : 0;
    int32_t z = 0;
    const bool zGiven = GetTableFieldLayer(state, table, "z", &z) != 0;
    // 9, 10. The caches the change makes stale, the attributes.
    const bool shadowChanged = std::memcmp(&next.shadow, &l->shadow, sizeof next.shadow) != 0;
    const bool borderChanged = std::memcmp(&next.border, &l->border, sizeof next.border) != 0;
    if (shadowChanged || filtersChanged || borderChanged) {
        AppendArea(state, l);
        FreeLayerAlphaCaches(l);
        if (borderChanged || filtersChanged) FreeLayerBorderPictures(l);
        if (filtersChanged) FreeLayerFilteredPictures(l);
        attributes = true;
    }
    if (next.hidden != l->hidden) AppendArea(state, l);
    CopyLayerStyleFields(l, &next);
    if (zGiven && MoveLayerInList(l, z)) attributes = true;
    if (clipChanged) {
        FreeContentClipRegion(state, c);
        c->clipRegion = clip;
        if (!clip) {
            // The transformed copies go with the region.
            if (l->transformed != c) FreeContentClipRegion(state, l->transformed);
            if (l->display != c && l->display != l->transformed) FreeContentClipRegion(state, l->display);
        } else if (l->transformed != c || l->display != c) {
            transformChanged = true;
        }
        attributes = true;
    }
    // 11. Commit.
    if (contentChanged) {
        l->transform = t;
        l->anchorX = ax;
        l->anchorY = ay;
        if (positionChanged) {
            // The old place is refreshed too.
            AppendArea(state, l);
            PlaceLayer(state, l, x, y, placeFlags, 1, nullptr);
        }
        // What the layer showed may be left to no layer now.
        if (IsObjectLayerType(l->type)) *purgeBits |= PurgeBitOfType(l->type);
        if (newType == OBJ_TEXTOBJECT) return RerenderTextObjectLayer(state, l, table);
        return RerenderPictureLayer(state, l, table, newType, animFrame, purgeBits);
    }
    if (restyled.payload) {
        // Drawn again from the new record, in place.
        l->transform = t;
        l->anchorX = ax;
        l->anchorY = ay;
        AppendArea(state, l);
        if (positionChanged) PlaceLayer(state, l, x, y, placeFlags, 1, nullptr);
        vlLayerPayload *payload = restyled.payload;
        restyled.payload = nullptr;
        const int32_t oldType = l->type;
        const vlObjectRef shown = l->shownId, source = l->sourceId;
        if (retyped) {
            // The layer now shows no object of its own; what it showed may
            // be left to no layer.
            if (IsObjectLayerType(oldType)) *purgeBits |= PurgeBitOfType(oldType);
            l->type = newType;
            l->shownId = l->sourceId = vlObjectRef{};
        }
        e = ReplaceLayerPayload(state, l, payload);
        if (e && retyped) {
            l->type = oldType;
            l->shownId = shown;
            l->sourceId = source;
        }
        AppendArea(state, l);
        return e;
    }
    if (positionChanged || transformChanged) {
        AppendArea(state, l);
        if (ga || gb) {
            // Re-anchored: the layer keeps its x, y; its picture moves.
            l->anchorX = ax;
            l->anchorY = ay;
            const int32_t dx = Sat32(int64_t(c->x) - SatTrunc(ax * c->width)) - c->anchoredX;
            const int32_t dy = Sat32(int64_t(c->y) - SatTrunc(ay * c->height)) - c->anchoredY;
            c->anchoredX += dx;
            c->anchoredY += dy;
            c->drawnX = Sat32(int64_t(c->drawnX) + dx);
            c->drawnY = Sat32(int64_t(c->drawnY) + dy);
        }
        if (positionChanged) PlaceLayer(state, l, x, y, placeFlags, 1, nullptr);
        if (transformChanged) {
            const vlDrawTransform old = l->transform;
            UpdateTransformMatrix(&t, c->width, c->height);
            l->transform = t;
            // A shape drawn turned has no untransformed picture: it is drawn
            // again, as for any other matrix.
            if (IsIdentityMatrix(t.matrix) && !LayerScalingApplies(gCurrentDisplay, gCurrentOutputTarget) &&
                (c->picture.bitmap || !c->payload)) {
                // Back to the untransformed picture: the other contents go.
                vlLayerContent *tr = l->transformed, *di = l->display;
                l->transformed = l->display = c;
                if (di != c && di != tr) FreeLayerContent(state, l->type, di);
                if (tr != c) FreeLayerContent(state, l->type, tr);
            } else if ((e = BuildLayerContent(state, l, 0))) {
                l->transform = old;
                return e;
            }
        }
        AppendArea(state, l);
        return 0;
    }
    if (attributes) {
        if (filtersChanged && IsLayerUsedByAsyncDraw(nullptr, l)) NotifyAsyncDraws(1, l);
        AppendArea(state, l);
    }
    return 0;
}

// Applies the tables at the indices to the layers named before them: one
// pair for the commands that build their table, every pair for
// SetLayerStyle.
vlErrorCode ApplyLayerStyles(vlVmState *state, const std::vector<std::pair<int32_t, int32_t>> &pairs,
                             bool deferred = false) {
    vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    gLayerRects.count = 0;
    int32_t purgeBits = 0;
    for (const auto &pair : pairs) {
        int32_t groupIndex = 0;
        do {
            vlLayer *l = nullptr;
            int32_t byGroup = 0;
            if ((e = FindLayerArgEx(state, pair.first, gCurrentOutputTarget, &l, &groupIndex, &byGroup))) break;
            if ((e = ApplyLayerStyle(state, l, pair.second, byGroup, &purgeBits))) break;
        } while (groupIndex != -1);
        if (e) break;
    }
    bool busy = false;
    for (vlLayer *l = FirstLayer(&gCurrentOutputTarget->layers); l; l = NextLayer(l)) busy |= l->effectBusy != 0;
    // What was applied is shown, also when a later table failed.
    if (gCurrentDisplay->outputKind != OUTPUT_BGPIC && !busy && !deferred) {
        MergeRects(&gLayerRects);
        RefreshLayerDirtyRects(state);
    }
    if (purgeBits) PurgeReleasedObjects(state, purgeBits);
    MarkLayersChanged();
    return e;
}

// One table built from the command's arguments, applied to the layer at 1.
template <typename Build>
vlErrorCode ApplyBuiltStyle(vlVmState *state, Build build) {
    VmNewTable(state);
    build();
    return ApplyLayerStyles(state, {{1, VmGetTop(state)}});
}

void PutNumber(vlVmState *state, const char *name, double value) {
    VmPushString(state, name);
    VmPushNumber(state, value);
    VmSetTable(state, -3);
}

void PutArgument(vlVmState *state, const char *name, int32_t index) {
    VmPushString(state, name);
    VmPushCopy(state, index);
    VmSetTable(state, -3);
}

}  // namespace

void SetRetypeLayerMaker(int32_t type, vlRetypeLayerFn maker) {
    if (type >= 0 && type < kRetypeSlots) gRetypeMakers[type] = maker;
}

vlRetypeLayerFn RetypeLayerMaker(int32_t type) { return type >= 0 && type < kRetypeSlots ? gRetypeMakers[type] : nullptr; }

int32_t CmdSetLayerStyle(vlVmState *state) {
    const int32_t top = VmGetTop(state);
    if (top < 2) CheckArgCount(state, 2, 2);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 1; i + 1 <= top; i += 2) {
        CheckArgTable(state, i + 1);
        pairs.emplace_back(i, i + 1);
    }
    return ApplyLayerStyles(state, pairs);
}

int32_t CmdSetLayerFilter(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    if (VmType(state, 2) == VM_TNUMBER) {
        if (VmToNumber(state, 2) != 0) return ERR_WRONGUSAGE;
        return ApplyBuiltStyle(state, [&] { PutNumber(state, "clearfilters", 1); });
    }
    CheckArgTable(state, 2);
    return ApplyBuiltStyle(state, [&] { PutArgument(state, "filters", 2); });
}

int32_t CmdSetLayerAnchor(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    const double ax = GetArgNumber(state, 2), ay = GetArgNumber(state, 3);
    return ApplyBuiltStyle(state, [&] {
        PutNumber(state, "anchorx", ax);
        PutNumber(state, "anchory", ay);
    });
}

int32_t CmdTransformLayer(vlVmState *state) {
    CheckArgCount(state, 5, 6);
    double m[4];
    for (int32_t i = 0; i < 4; i++) m[i] = GetArgNumber(state, i + 2);
    const bool smoothGiven = VmGetTop(state) >= 6;
    const double smooth = smoothGiven ? GetArgNumber(state, 6) : 0;
    return ApplyBuiltStyle(state, [&] {
        VmPushString(state, "transform");
        VmNewTable(state);
        for (int32_t i = 0; i < 4; i++) {
            VmPushNumber(state, m[i]);
            VmRawSetIndex(state, -2, i);
        }
        VmSetTable(state, -3);
        if (smoothGiven) PutNumber(state, "smoothscale", smooth);
    });
}

int32_t CmdRotateLayer(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    const double angle = GetArgNumber(state, 2);
    const bool smoothGiven = VmGetTop(state) >= 3;
    const double smooth = smoothGiven ? GetArgNumber(state, 3) : 0;
    return ApplyBuiltStyle(state, [&] {
        PutNumber(state, "rotate", angle);
        if (smoothGiven) PutNumber(state, "smoothscale", smooth);
    });
}

int32_t CmdScaleLayer(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const bool smoothGiven = VmGetTop(state) >= 4;
    const double smooth = smoothGiven ? GetArgNumber(state, 4) : 0;
    return ApplyBuiltStyle(state, [&] {
        PutArgument(state, "width", 2);
        PutArgument(state, "height", 3);
        if (smoothGiven) PutNumber(state, "smoothscale", smooth);
    });
}

int32_t CmdSetLayerLight(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    return ApplyBuiltStyle(state, [&] {
        PutArgument(state, "tintcolor", 2);
        PutArgument(state, "tint", 3);
    });
}

int32_t CmdSetLayerTransparency(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    return ApplyBuiltStyle(state, [&] { PutArgument(state, "transparency", 2); });
}

int32_t SetLayerXYFrame(vlVmState *state, vlLayer *layer, int32_t x, int32_t y, int32_t frame, int32_t deferred) {
    const int32_t top = VmGetTop(state);
    if (layer->name) VmPushString(state, layer->name);
    else VmPushNumber(state, GetLayerIndex(layer));
    VmNewTable(state);
    if (x != VL_KEEP_POSITION) PutNumber(state, "x", x);
    if (y != VL_KEEP_POSITION) PutNumber(state, "y", y);
    if (layer->type == OBJ_ANIM) PutNumber(state, "frame", frame);
    const vlErrorCode e = ApplyLayerStyles(state, {{top + 1, top + 2}}, deferred != 0);
    VmSetTop(state, top);
    return e;
}

void AppendStyleArea(vlVmState *state, vlLayer *layer) { AppendArea(state, layer); }
