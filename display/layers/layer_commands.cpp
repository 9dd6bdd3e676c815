// The layer commands: switching layers on and off, making, finding,
// moving, showing, hiding, reordering, naming, styling the shadow and the
// border of, removing and undoing layers of the current output target.
#include "display/display_hooks.h"
#include "display/graphics/get_attribute.h"
#include "display/render/shared_objects.h"
#include "display/layers/layer_commands.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/graphics_objects.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_geometry.h"
#include "display/layers/layer_record.h"
#include "display/layers/layers_library.h"
#include "display/layers/redraw.h"
#include "display/render/draw_tags.h"
#include "display/render/filters.h"
#include "display/render/output_target.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/positions.h"
#include "platform/linux/log.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

// A colour argument 0xAARRGGBB: its 32-bit pattern.
int32_t ColourArg(vlVmState *state, int32_t index, double defaultValue) {
    // Read as a double because a colour with a high top byte is larger than a signed 32-bit
    // integer can hold.
    const double v = GetArgNumberOpt(state, index, defaultValue);
    // The first test catches NaN. What fits neither a signed nor an unsigned 32-bit integer
    // becomes 0, so the casts below stay within defined behaviour.
    if (!(v == v) || v < -2147483648.0 || v > 4294967295.0) return 0;
    // The steps through 64 bits and unsigned keep the bit pattern: 4294901760 (0xFFFF0000) becomes
    // -65536, and -65536 given directly yields the same.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)));
}

// The layer at the argument on the current output target after the
// output check: 0 with *out, or the error.
vlErrorCode LayerAtArg(vlVmState *state, int32_t index, vlLayer **out, int32_t *position = nullptr) {
    const int32_t n = GetLayerArg(state, index, gCurrentOutputTarget);
    const vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    *out = GetLayerByIndex(gCurrentOutputTarget, n);
    // Written even when no layer stands at that position, so callers use it only after a result of
    // 0.
    if (position) *position = n;
    return *out ? 0 : ERR_LAYERRANGE;
}

// Every layer the layer-or-group argument names.
vlErrorCode CollectLayers(vlVmState *state, int32_t index, std::vector<vlLayer *> *out, size_t limit) {
    int32_t groupIndex = 0;
    // The body runs at least once and each successful round adds a layer, so a result of 0 means a
    // list that is not empty. ShowHideLayers relies on this when it reads layers[0]. groupIndex
    // carries the place in the group from one call to the next, and -1 ends the search.
    do {
        vlLayer *l = nullptr;
        int32_t byGroup = 0;
        const vlErrorCode e = FindLayerArgEx(state, index, gCurrentOutputTarget, &l, &groupIndex, &byGroup);
        if (e) return e;
        // Exactly `limit` layers still pass; one more is an error. CmdRemoveLayer allows 256,
        // ShowHideLayers sets no practical limit. Both collect before they change a layer, so this
        // error leaves the layers as they were.
        if (out->size() >= limit) return ERR_INTERNAL;
        out->push_back(l);
    } while (groupIndex != -1);
    return 0;
}

// Refreshes the rectangles collected in gLayerRects (display output), or
// nothing: with a selected picture each area was queued at once.
bool CollectsRects() { return gCurrentDisplay->outputKind != OUTPUT_BGPIC; }

// Callers set gLayerRects.count to 0 before their loop, because the list is global and would
// otherwise still hold areas of an earlier command. Merging comes first, so the refresh works on
// the merged list.
void FlushLayerRects(vlVmState *state) {
    MergeRects(&gLayerRects);
    RefreshLayerDirtyRects(state);
}

// The bounds of a layer, cut to the target: false when they miss it.
bool BoundsOnTarget(vlVmState *state, vlLayer *l, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
    GetLayerBounds(state, l, l->display, x, y, w, h);
    const vlBGPic *t = gCurrentOutputTarget;
    // The sums are made in 64 bits so that a far-off position cannot wrap. A layer at x -20 with
    // width 30 reaches the target, while one with width 20 ends at 0 and misses it.
    return *w > 0 && *h > 0 && int64_t(*x) + *w > 0 && int64_t(*y) + *h > 0 && *x < t->shownWidth &&
           *y < t->shownHeight;
}

// Swaps two layers of the target (positions 1-based, both valid) and
// refreshes what changed in stacking on the target.
void SwapLayerNodes(vlVmState *state, int32_t position1, int32_t position2) {
    vlBGPic *p = gCurrentOutputTarget;
    if (position1 == position2) return;
    // From here on `a` is the layer further back and `b` the one nearer the front, which the
    // relinking below depends on.
    if (position1 > position2) std::swap(position1, position2);
    vlLayer *a = GetLayerByIndex(p, position1), *b = GetLayerByIndex(p, position2);
    // Both neighbours are noted before a node moves, since removing and inserting change the
    // links.
    vlNode *beforeA = a->node.pred, *beforeB = b->node.pred;
    RemoveNode(&b->node);
    // A predecessor that has no predecessor itself is the list's head and not a layer; null then
    // puts `b` at the very start.
    InsertNode(&p->layers, &b->node, beforeA->pred ? beforeA : nullptr);
    // For direct neighbours the step above has already finished the swap. Otherwise `a` goes where
    // `b` was: A C B becomes B A C after the first step and B C A after this one.
    if (beforeB != &a->node) {
        RemoveNode(&a->node);
        InsertNode(&p->layers, &a->node, beforeB);
    }
    p->layersChanged = 1;
    int32_t x1, y1, w1, h1, x2, y2, w2, h2;
    const bool on1 = BoundsOnTarget(state, a, &x1, &y1, &w1, &h1);
    const bool on2 = BoundsOnTarget(state, b, &x2, &y2, &w2, &h2);
    // With both layers on the target, one rectangle around the two is refreshed. With one of them
    // outside, the area of the other is enough.
    if (on1 && on2) UnionRect(&x1, &y1, &w1, &h1, x2, y2, w2, h2);
    if (on1) AddRefreshRect(state, x1, y1, w1, h1);
    else if (on2) AddRefreshRect(state, x2, y2, w2, h2);
}

// Shared body of CmdShowLayer and CmdHideLayer. It settles the target position for one layer or a
// group first, then sets the flag and places the layers one by one, gathering the areas to
// refresh.
vlErrorCode ShowHideLayers(vlVmState *state, int32_t hide) {
    CheckArgCount(state, 1, hide ? 1 : 3);
    // Hiding takes no coordinates, so both are set to the value that leaves a layer where it is.
    int32_t x = hide ? VL_KEEP_POSITION : GetArgIntegerOpt(state, 2, VL_KEEP_POSITION);
    int32_t y = hide ? VL_KEEP_POSITION : GetArgIntegerOpt(state, 3, VL_KEEP_POSITION);
    vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    std::vector<vlLayer *> layers;
    if ((e = CollectLayers(state, 1, &layers, SIZE_MAX))) return e;
    int64_t dx = 0, dy = 0;
    const bool one = layers.size() == 1;
    if (!hide) {
        // The union rectangle starts from the first layer, so the loop going over that layer again
        // changes nothing. For a single layer it is simply that layer's box.
        int32_t ux = layers[0]->current->anchoredX, uy = layers[0]->current->anchoredY;
        int32_t uw = layers[0]->current->width, uh = layers[0]->current->height;
        for (vlLayer *l : layers)
            UnionRect(&ux, &uy, &uw, &uh, l->current->anchoredX, l->current->anchoredY, l->current->width,
                      l->current->height);
        // A single layer is placed at the resolved point, taking its anchor into account. A group
        // is resolved as one box and its layers shift by the same distance, which keeps their
        // arrangement: with the box at x 40 and a target of 100, dx is 60 and a layer at 90 goes
        // to 150.
        if (one) {
            if (x != VL_KEEP_POSITION) x = ResolveX(x, uw, 0, layers[0]->anchorX);
            if (y != VL_KEEP_POSITION) y = ResolveY(y, uh, 0, layers[0]->anchorY);
        } else {
            if (x != VL_KEEP_POSITION) dx = int64_t(ResolveX(x, uw, 0, 0)) - ux;
            if (y != VL_KEEP_POSITION) dy = int64_t(ResolveY(y, uh, 0, 0)) - uy;
        }
    }
    MarkLayersChanged();
    const bool collect = CollectsRects();
    if (collect) gLayerRects.count = 0;
    for (vlLayer *l : layers) {
        l->hidden = hide;
        // A group without a given position has dx and dy of 0, so this sum hands each layer its
        // own position back. A single layer passes VL_KEEP_POSITION through instead.
        const int32_t px = one ? x : Sat32(l->current->x + dx), py = one ? y : Sat32(l->current->y + dy);
        PlaceLayer(state, l, px, py, 0, 0, collect ? &gLayerRects : nullptr);
    }
    if (collect) FlushLayerRects(state);
    return 0;
}

// BRUSH: a layer of the brush at the position; the other kinds are found
// through libraries not built yet.
vlErrorCode InsertLayerCore(vlVmState *state, int32_t position, int32_t type, const vlObjectRef *id, int32_t x,
                            int32_t y, int32_t noRefresh, int32_t hidden, vlLayer **out) {
    vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    if (position < 0) return ERR_INVINSERT;
    vlBGPic *p = gCurrentOutputTarget;
    const int32_t count = CountLayers(p);
    // Position 0 and positions past the end both mean the front: with 3 layers, 0 and 9 become 4.
    // The real number is needed because the new layer is looked up by it further down.
    if (position == 0 || position > count + 1) position = count + 1;
    // The two values differ in the lowest bit, which is set for a hidden layer.
    const int32_t flags = hidden ? 7 : 6;
    vlObjectHeader *none = nullptr;
    switch (type) {
    case OBJ_BRUSH: {
        vlBrush *b = nullptr;
        if ((e = FindBrush(state, id, &b, 0))) return e;
        // Special positions are resolved against the brush's own size, with an anchor of 0, before
        // the layer exists.
        x = ResolveX(x, b->width, 0, 0);
        y = ResolveY(y, b->height, 0, 0);
        if ((e = AddPictureLayer(state, OBJ_BRUSH, id, 0, 0, x, y, b->width, b->height, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, position, flags)))
            return e;
        break;
    }
    case OBJ_TEXTOBJECT:
        if (!gDisplayHooks.InsertTextObjectLayer) return FindObjectOrError(OBJ_TEXTOBJECT, id, ERR_FINDTEXTOBJECT, &none);
        if ((e = gDisplayHooks.InsertTextObjectLayer(state, id, x, y, nullptr, position, flags))) return e;
        break;
    case OBJ_ANIM:
        if ((e = AddAnimFrameLayer(state, id, 0, x, y, position, flags))) return e;
        break;
    default: return ERR_WRONGUSAGE;
    }
    vlLayer *l = GetLayerByIndex(p, position);
    if (!l) return ERR_LAYERRANGE;
    // A hidden layer changes nothing on the output, so there is nothing to refresh for it.
    if (!noRefresh && !hidden) InvalidateLayer(state, l);
    if (out) *out = l;
    return 0;
}

// Expects the table on top of the stack. With the key and the value pushed the table lies at -3,
// and storing them takes both off again, so calls can follow one another without any clean-up.
void SetField(vlVmState *state, const char *name, double value) {
    VmPushString(state, name);
    VmPushNumber(state, value);
    VmSetTable(state, -3);
}

void SetField(vlVmState *state, const char *name, const char *value) {
    VmPushString(state, name);
    VmPushString(state, value);
    VmSetTable(state, -3);
}

void SetRefField(vlVmState *state, const char *name, const vlObjectRef &ref) {
    VmPushString(state, name);
    // An object without a number is known by its handle, which goes out as light userdata; others
    // go out as their number.
    if (ref.handle) VmPushLightUserdata(state, ref.handle);
    else VmPushNumber(state, ref.id);
    VmSetTable(state, -3);
}

// Leaves one new table on the stack, the single result of CmdGetLayerStyle. Fields that depend on
// the layer's type come first, then those common to the types. Sizes and positions come from the
// current content, not from the transformed or display content.
void PushLayerStyle(vlVmState *state, vlLayer *l, int32_t position) {
    const vlLayerContent *c = l->current;
    VmNewTable(state);
    switch (l->type) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART:
    case OBJ_BGPICPART:
        SetRefField(state, "id", l->shownId);
        // The part fields are filled for a whole brush as well, so the three picture types give
        // the same set of fields.
        SetField(state, "partx", c->partX);
        SetField(state, "party", c->partY);
        SetField(state, "partwidth", c->width);
        SetField(state, "partheight", c->height);
        break;
    case OBJ_ANIM:
        // Frames are stored from 0 and given to scripts from 1, so a stored 0 goes out as 1.
        SetField(state, "frame", c->frame + 1);
        SetRefField(state, "id", l->shownId);
        break;
    case OBJ_TEXTOBJECT: SetRefField(state, "id", l->shownId); break;
    case OBJ_TEXTOUT:
    case OBJ_PRINT:
        if (gDisplayHooks.SetTextLayerStyleFields) gDisplayHooks.SetTextLayerStyleFields(state, l);
        break;
    default: break;
    }
    const vlDrawTransform &t = l->transform;
    SetField(state, "type", l->type);
    SetField(state, "x", c->x);
    SetField(state, "y", c->y);
    SetField(state, "width", c->width);
    SetField(state, "height", c->height);
    SetField(state, "rotate", t.rotate);
    SetField(state, "scalex", t.scaleX);
    SetField(state, "scaley", t.scaleY);
    SetField(state, "anchorx", l->anchorX);
    SetField(state, "anchory", l->anchorY);
    SetField(state, "smoothscale", t.smoothScale);
    VmPushString(state, "transform");
    VmNewTable(state);
    // Without an explicit matrix the field shows the identity, even if the layer is rotated or
    // scaled; those values have fields of their own above.
    const double identity[4] = {1, 0, 0, 1};
    for (int32_t i = 0; i < 4; i++) {
        VmPushNumber(state, t.explicitSet ? t.explicitMatrix[i] : identity[i]);
        // Numbered from 0, so the matrix has the indices 0 to 3.
        VmRawSetIndex(state, -2, i);
    }
    VmSetTable(state, -3);
    SetField(state, "transparency", l->transparency);
    // The tint is kept as the arguments of filter slot 16: the second integer is the tint value
    // and the first its colour. They are read whether or not the slot is active.
    SetField(state, "tint", l->filters[16].intArgs[1]);
    SetField(state, "tintcolor", l->filters[16].intArgs[0]);
    SetField(state, "hidden", l->hidden);
    // A layer without a clip region reports -1 in place of an id.
    if (c->clipRegion) SetRefField(state, "clipregion", vlObjectRef{c->clipRegion->header.id, c->clipRegion->header.handle});
    else SetField(state, "clipregion", -1);
    SetField(state, "shadow", l->shadow.on);
    if (l->shadow.on) {
        // Going through unsigned keeps a colour with a high top byte positive: a stored -65536
        // goes out as 4294901760. ColourArg does the reverse on the way in.
        SetField(state, "shadowcolor", static_cast<uint32_t>(l->shadow.colour));
        SetField(state, "shadowdir", l->shadow.direction);
        SetField(state, "shadowsize", l->shadow.size);
        SetField(state, "shadowradius", l->shadow.radius);
        SetField(state, "shadowsigma", l->shadow.sigma);
    }
    SetField(state, "border", l->border.on);
    // Given even while the border is off, unlike the shadow's fields above. The one colour and the
    // one size each appear under more than one name, because one border record stands behind
    // border, outline and edge.
    SetField(state, "bordercolor", static_cast<uint32_t>(l->border.colour));
    SetField(state, "bordersize", l->border.size);
    SetField(state, "outlinethickness", l->border.size);
    SetField(state, "edgecolor", static_cast<uint32_t>(l->border.colour));
    SetField(state, "edgesize", l->border.size);
    VmPushString(state, "filters");
    VmNewTable(state);
    // Counts the active filters only, so the list has no gaps: if just slots 3 and 16 are active,
    // they become entries 0 and 1.
    int32_t n = 0;
    for (int32_t f = 0; f < VL_FILTER_SLOTS; f++) {
        const vlFilterSlot &slot = l->filters[f];
        if (!slot.active) continue;
        VmNewTable(state);
        SetField(state, "name", FilterName(f));
        SetField(state, "priority", slot.priority);
        VmPushString(state, "args");
        VmNewTable(state);
        const char *kinds = FilterArgKinds(f);
        // Integers and floats lie in separate arrays, so each has its own counter while i numbers
        // the arguments as the script sees them. Kinds of "IFI" would read intArgs[0],
        // floatArgs[0] and intArgs[1].
        int32_t ints = 0, floats = 0;
        for (int32_t i = 0; kinds[i]; i++) {
            VmPushNumber(state, kinds[i] == 'F' ? double(slot.floatArgs[floats++]) : double(slot.intArgs[ints++]));
            VmRawSetIndex(state, -2, i);
        }
        VmSetTable(state, -3);
        VmRawSetIndex(state, -2, n++);
    }
    VmSetTable(state, -3);
    SetField(state, "group", l->groupName);
    // A layer without a name holds null, which is turned into an empty string before it is pushed.
    SetField(state, "name", l->name ? l->name : "");
    SetField(state, "z", position);
}

// A change of a layer's shadow or border: the old bounds, the caches the
// change makes stale dropped, the change made (undone, ERR_MEM, when its
// picture does not fit the allocator), the union of the old and new
// bounds refreshed (the old ones alone when it is switched off).
template <typename Drop, typename Apply, typename Undo, typename Build>
vlErrorCode ChangeLayerLook(vlVmState *state, vlLayer *l, bool on, Drop drop, Apply apply, Undo undo, Build build) {
    MarkLayersChanged();
    int32_t ox, oy, ow, oh;
    // Measured before the change, because the bounds depend on the shadow or border that is about
    // to be replaced.
    GetLayerBounds(state, l, l->display, &ox, &oy, &ow, &oh);
    drop(l);
    apply();
    // Nothing new has to be built when switching off, and the old bounds cover what has to
    // disappear.
    if (!on) {
        AddRefreshRect(state, ox, oy, ow, oh);
        return 0;
    }
    // Only a lack of memory takes the change back. Any other result of the build leaves it in
    // place and goes on to the refresh.
    if (build() == ERR_MEM) {
        undo();
        return ERR_MEM;
    }
    int32_t nx, ny, nw, nh;
    GetLayerBounds(state, l, l->display, &nx, &ny, &nw, &nh);
    // A smaller shadow or border must also clear what the larger one covered, so the refresh spans
    // both rectangles.
    UnionRect(&nx, &ny, &nw, &nh, ox, oy, ow, oh);
    AddRefreshRect(state, nx, ny, nw, nh);
    return 0;
}

}  // namespace

int32_t CmdEnableLayers(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    return TurnLayersOn(state, d);
}

int32_t CmdDisableLayers(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    // A draw still running in the background may depend on the layers, so the switch is refused
    // until it has ended.
    if (IsDisplayUsedByAsyncDraw(d)) return ERR_LAYERSWITCH;
    // Layers can be switched off only while output goes to the display itself or to its double
    // buffer; any other selected output has to be ended first.
    const bool doubleBuffered = d->doubleBuffer && gCurrentOutputTarget == d->doubleBufferDescriptor;
    if (d->outputKind != OUTPUT_DISPLAY && !doubleBuffered) return ERR_LAYERSON;
    // Layer scaling works through the layers, so it has to be off before they can be.
    if (d->layerScale && d->scaleWidth && d->scaleHeight) return ERR_NODISLAYERS;
    // Only the flag changes; the list of layers stays as it is.
    d->layersOn = 0;
    return 0;
}

int32_t CmdCreateLayer(vlVmState *state) {
    CheckArgCount(state, 4, 5);
    int32_t x = GetArgInteger(state, 1), y = GetArgInteger(state, 2);
    const int32_t width = GetArgInteger(state, 3), height = GetArgInteger(state, 4);
    int32_t withAlpha = 0, withMask = 0, clear = 0, colour = 0, frames = 0;
    // Without the table all options stay 0, which gives a plain brush layer.
    if (VmGetTop(state) >= 5) {
        CheckArgTable(state, 5);
        GetTableFieldNumber(state, 5, "alphachannel", &withAlpha, nullptr);
        GetTableFieldNumber(state, 5, "mask", &withMask, nullptr);
        GetTableFieldNumber(state, 5, "clear", &clear, nullptr);
        GetTableFieldInteger(state, 5, "color", &colour, nullptr);
        GetTableFieldNumber(state, 5, "frames", &frames, nullptr);
    }
    vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    // A picture carries a mask or an alpha channel, not both.
    if (frames < 0 || (withAlpha && withMask)) return ERR_WRONGUSAGE;
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    // Any frame count above 0, even 1, makes an anim layer; 0 makes a brush layer.
    if (frames > 0) {
        vlObjectRef anim{};
        if ((e = CreateLayerAnim(state, &anim, width, height, frames, colour, withMask, withAlpha, clear))) return e;
        e = InsertLayerCore(state, 0, OBJ_ANIM, &anim, x, y, 0, 0, nullptr);
        // As the brush below: the anim goes with its layer.
        ReleaseLayerAnim(state, &anim);
        return e;
    }
    // The brush gets an automatic reference, so it takes no number that the script may want to
    // use.
    vlObjectRef ref = AutomaticBrushRef();
    vlBrush *b = nullptr;
    if ((e = NewBrush(&ref, width, height, colour, withMask, withAlpha, clear, 0, &b))) return e;
    // The result is kept and returned only after the brush has been released, so a failed insert
    // does not leave the brush behind. Position 0 puts the layer at the front.
    e = InsertLayerCore(state, 0, OBJ_BRUSH, &ref, x, y, 0, 0, nullptr);
    // The brush goes with its layer: freed now it lives on as a released
    // record until the layer goes (or at once when no layer was made).
    FreeBrushById(state, &ref, 0);
    return e;
}

int32_t CmdDumpLayers(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    const int32_t mode = GetArgIntegerOpt(state, 1, 0);
    vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    vlBGPic *p = gCurrentOutputTarget;
    LogPrintf("LAYER SYSTEM INFO - BGPIC: %d (%p)\nsizeof(vlLayer): %d\nLayers: %d\n", p->header.id,
              p->header.handle, static_cast<int32_t>(sizeof(vlLayer)), CountLayers(p));
    // Counts from 1 at the back of the list, the same numbering that GetLayerByIndex takes.
    int32_t n = 1;
    for (vlLayer *l = FirstLayer(&p->layers); l; l = NextLayer(l), n++) {
        // Mode 1 lists the transformed contents, mode 2 the display contents, and any other value
        // the current ones.
        const vlLayerContent *c = mode == 1 ? l->transformed : mode == 2 ? l->display : l->current;
        const char *typeName = GetObjectTypeName(l->type);
        LogPrintf("(%d) %s #%d (%p / \"%s\") - X: %d (%d) - Y: %d (%d) - Width: %d (%d) - Height: %d (%d) - "
                  "Visible: %d\n",
                  n, typeName ? typeName : "", l->shownId.id, l->shownId.handle, l->name ? l->name : "", c->x,
                  c->drawnX, c->y, c->drawnY, c->width, c->drawnWidth, c->height, c->drawnHeight, l->hidden ? 0 : 1);
    }
    return 0;
}

int32_t CmdSelectLayer(vlVmState *state) {
    CheckArgCount(state, 1, 4);
    const int32_t position = GetLayerArg(state, 1, gCurrentOutputTarget);
    const int32_t frame = GetArgIntegerOpt(state, 2, 0), mode = GetArgIntegerOpt(state, 3, 0);
    const int32_t value = GetArgIntegerOpt(state, 4, 0);
    const vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    // The layer's position travels as the number of an object reference. No lookup is made here,
    // so a position without a layer is left for SelectOutput to handle.
    const vlObjectRef ref{position, nullptr};
    return SelectOutput(state, OBJ_LAYER, &ref, OUTPUT_BRUSH, frame, mode, value);
}

int32_t CmdGetLayerStyle(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlDisplay *d = gCurrentDisplay;
    if (!d) return ERR_NOLAYERS;
    vlBGPic *p = gCurrentOutputTarget;
    // While a brush, mask or alpha channel is the output, the output target is not the picture
    // with the layers. The saved flag then tells whether layers were on, and the display's own
    // picture is searched.
    if (d->outputKind == OUTPUT_BRUSH || d->outputKind == OUTPUT_MASK || d->outputKind == OUTPUT_ALPHACHANNEL) {
        if (!d->savedLayersOn) return ERR_NOLAYERS;
        p = d->bgpic;
    } else if (!d->layersOn) {
        return ERR_NOLAYERS;
    }
    // Read only after the picture is chosen, so that the argument is resolved among the layers of
    // the right one.
    const int32_t position = GetLayerArg(state, 1, p);
    vlLayer *l = GetLayerByIndex(p, position);
    if (!l) return ERR_LAYERRANGE;
    PushLayerStyle(state, l, position);
    return 1;
}

int32_t CmdLayerExists(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    size_t length = 0;
    const char *name = GetArgString(state, 1, &length);
    const vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    // The search gives a position counted from 1. A name that is not found is an answer of 0 here,
    // not an error.
    VmPushNumber(state, FindLayerByName(gCurrentOutputTarget, name) > 0 ? 1 : 0);
    return 1;
}

int32_t CmdSetLayerName(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    int32_t position = GetArgInteger(state, 1);
    size_t length = 0;
    const char *name = GetArgString(state, 2, &length);
    const vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    vlBGPic *p = gCurrentOutputTarget;
    // Zero and negative numbers stand for the layer at the front. On a target without layers the
    // count is 0 as well and the lookup below fails.
    if (position <= 0) position = CountLayers(p);
    vlLayer *l = GetLayerByIndex(p, position);
    if (!l) return ERR_LAYERRANGE;
    // An empty name removes the name. The pointer is cleared along with the memory, since a null
    // name is how the rest of the code recognises a layer without one.
    if (length == 0) {
        FreeMemory(l->name);
        l->name = nullptr;
        return 0;
    }
    return SetLayerNameCore(l, name, length);
}

int32_t CmdGetLayerAtPos(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    int64_t x = GetArgInteger(state, 1), y = GetArgInteger(state, 2);
    const vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    const vlDisplay *d = gCurrentDisplay;
    // The drawn rectangles are in the scaled size of the display, so the script's point is scaled
    // to match: at a scale of 2, x 50 is compared as 100.
    if (d->layerScale && d->scaleWidth && d->scaleHeight) {
        x = static_cast<int64_t>(double(x) * d->scaleX);
        y = static_cast<int64_t>(double(y) * d->scaleY);
    }
    vlBGPic *p = gCurrentOutputTarget;
    int32_t position = CountLayers(p);
    // Runs from the front backwards, so the first hit is the topmost layer, and position counts
    // down in step with the list.
    for (vlLayer *l = LastLayer(&p->layers); l; l = PreviousLayer(l), position--) {
        const vlLayerContent *c = l->display;
        // The whole drawn rectangle counts, including its transparent pixels. The far edges lie
        // outside: drawn at 10 with width 5, a layer covers 10 to 14.
        if (x >= c->drawnX && x < int64_t(c->drawnX) + c->drawnWidth && y >= c->drawnY &&
            y < int64_t(c->drawnY) + c->drawnHeight) {
            VmPushNumber(state, position);
            VmPushString(state, l->name ? l->name : "");
            return 2;
        }
    }
    // A miss still returns two values, so scripts can take the same number of results in both
    // cases.
    VmPushNumber(state, 0);
    VmPushString(state, "");
    return 2;
}

int32_t CmdTranslateLayer(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    const int32_t dx = GetArgInteger(state, 2), dy = GetArgInteger(state, 3);
    vlLayer *l = nullptr;
    const vlErrorCode e = LayerAtArg(state, 1, &l);
    if (e) return e;
    MarkLayersChanged();
    // The flags make dx and dy distances from the present position. With no rectangle list passed,
    // the changed areas are not collected here for a later flush.
    PlaceLayer(state, l, dx, dy, PLACE_XRELATIVE | PLACE_YRELATIVE, 0, nullptr);
    return 0;
}

int32_t CmdShowLayer(vlVmState *state) { return ShowHideLayers(state, 0); }
int32_t CmdHideLayer(vlVmState *state) { return ShowHideLayers(state, 1); }

int32_t CmdSwapLayers(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t n2 = GetLayerArg(state, 2, gCurrentOutputTarget);
    vlLayer *a = nullptr;
    int32_t n1 = 0;
    const vlErrorCode e = LayerAtArg(state, 1, &a, &n1);
    if (e) return e;
    // This lookup waits until LayerAtArg has checked the output, because it reads the current
    // output target.
    if (!GetLayerByIndex(gCurrentOutputTarget, n2)) return ERR_LAYERRANGE;
    // Naming the same layer twice is an error for the script, while SwapLayerNodes quietly accepts
    // equal positions. CmdLayerToBack and CmdLayerToFront need the latter when the layer is
    // already in place.
    if (n1 == n2) return ERR_WRONGUSAGE;
    SwapLayerNodes(state, n1, n2);
    return 0;
}

int32_t CmdLayerToBack(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlLayer *l = nullptr;
    int32_t n = 0;
    const vlErrorCode e = LayerAtArg(state, 1, &l, &n);
    if (e) return e;
    // This is an exchange and not a shift: the layer at the back takes the freed place. Sending C
    // of A B C D to the back gives C B A D.
    SwapLayerNodes(state, n, 1);
    return 0;
}

int32_t CmdLayerToFront(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlLayer *l = nullptr;
    int32_t n = 0;
    const vlErrorCode e = LayerAtArg(state, 1, &l, &n);
    if (e) return e;
    // Also an exchange: bringing B of A B C D to the front gives A D C B. The number of layers is
    // the position of the front one.
    SwapLayerNodes(state, n, CountLayers(gCurrentOutputTarget));
    return 0;
}

int32_t CmdSetLayerZPos(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t position = GetArgInteger(state, 2);
    vlLayer *l = nullptr;
    int32_t n = 0;
    const vlErrorCode e = LayerAtArg(state, 1, &l, &n);
    if (e) return e;
    if (position < 0 || position == n) return ERR_WRONGUSAGE;
    // The layer is marked for refresh only if the list really changed.
    if (MoveLayerInList(l, position)) {
        MarkLayersChanged();
        InvalidateLayer(state, l);
    }
    return 0;
}

int32_t CmdSetLayerShadow(vlVmState *state) {
    CheckArgCount(state, 2, 7);
    const int32_t n = GetLayerArg(state, 1, gCurrentOutputTarget);
    const int32_t on = VmArgToInt32(GetArgNumber(state, 2));
    // The default is 0x80000000, black with an alpha byte of 0x80.
    const int32_t colour = ColourArg(state, 3, 2147483648.0);
    const double radius = GetArgNumberOpt(state, 4, 5);
    const int32_t size = VmArgToInt32(GetArgNumberOpt(state, 5, 4));
    const int32_t direction = VmArgToInt32(GetArgNumberOpt(state, 6, 3));
    // Follows the radius given in the same call: a radius of 9 gives a sigma of 3, and the default
    // radius of 5 gives about 1.67.
    const double sigma = GetArgNumberOpt(state, 7, radius / 3);
    // The comparisons are negated so that NaN, which fails every comparison, is refused too; the
    // last two tests keep out infinity.
    if (size < 0 || !(radius >= 1) || !(sigma > 0) || !std::isfinite(radius) || !std::isfinite(sigma))
        return ERR_WRONGUSAGE;
    vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, n);
    if (!l) return ERR_LAYERRANGE;
    // Switching off a shadow that is already off changes nothing, so no cache is dropped and
    // nothing is refreshed.
    if (!l->shadow.on && !on) return 0;
    const vlShadowTags old = l->shadow;
    // The build step is skipped for a hidden or pending layer and counts as done, so a lack of
    // memory cannot undo the change there.
    return ChangeLayerLook(
        state, l, on != 0, [](vlLayer *k) { FreeLayerAlphaCaches(k); },
        [&] {
            // Switching on replaces the whole record, with defaults for what the script left out.
            // Switching off clears only the flag and keeps the other values.
            if (on) l->shadow = vlShadowTags{1, colour, size, direction, radius, sigma};
            else l->shadow.on = 0;
        },
        [&] { l->shadow = old; },
        [&] { return l->hidden || l->pending ? 0 : EnsureLayerShadow(state, l, l->display); });
}

int32_t CmdSetLayerBorder(vlVmState *state) {
    CheckArgCount(state, 2, 4);
    const int32_t n = GetLayerArg(state, 1, gCurrentOutputTarget);
    const int32_t on = VmArgToInt32(GetArgNumber(state, 2));
    const int32_t colour = ColourArg(state, 3, 0);
    const int32_t size = GetArgIntegerOpt(state, 4, 2);
    // Also applies when switching off, where a call without a size passes thanks to the default of
    // 2.
    if (size < 1) return ERR_WRONGUSAGE;
    vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, n);
    if (!l) return ERR_LAYERRANGE;
    if (!l->border.on && !on) return 0;
    const vlBorderTags old = l->border;
    return ChangeLayerLook(
        state, l, on != 0,
        [](vlLayer *k) {
            // A border change drops the pictures of the border as well as the alpha caches; a
            // shadow change drops just the latter.
            FreeLayerBorderPictures(k);
            FreeLayerAlphaCaches(k);
        },
        [&] {
            if (on) l->border = vlBorderTags{1, colour, size};
            else l->border.on = 0;
        },
        [&] { l->border = old; }, [&] { return EnsureLayerBorder(state, l, l->display); });
}

int32_t CmdInsertLayer(vlVmState *state) {
    CheckArgCount(state, 5, 6);
    const int32_t position = GetArgInteger(state, 1), type = GetArgInteger(state, 2);
    const vlObjectRef id = GetArgObjectRef(state, 3);
    const int32_t x = GetArgInteger(state, 4), y = GetArgInteger(state, 5);
    const int32_t hidden = GetArgIntegerOpt(state, 6, 0);
    // Any non-zero value counts as hidden and is brought down to 1. The layer is refreshed at once
    // unless it is hidden.
    return InsertLayerCore(state, position, type, &id, x, y, 0, hidden ? 1 : 0, nullptr);
}

int32_t CmdModifyLayerFrames(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    const int32_t count = GetArgInteger(state, 2);
    const int32_t position = GetArgIntegerOpt(state, 3, 0);
    vlLayer *l = nullptr;
    const vlErrorCode e = LayerAtArg(state, 1, &l);
    if (e) return e;
    if (l->type != OBJ_ANIM) return ERR_NOANMLAYER;
    if (count == 0) return ERR_WRONGUSAGE;
    // The layer changes an anim of its own; the script's stays as it was.
    vlObjectRef ref = l->shownId;
    int32_t frame = l->current->frame, frameCount = 0;
    // Asks whether some layer other than this one shows the same anim, so that changing the frames
    // does not alter what that layer shows.
    const int32_t shared = IsShownByLayer(OBJ_ANIM, &l->shownId, l);
    const vlErrorCode modified = ModifyLayerAnimFrames(state, &ref, shared, &frame, count, position, &frameCount);
    // Stored before the error is looked at, because the call takes the reference by address and
    // may have put another anim behind it.
    l->shownId = ref;
    MarkLayersChanged();
    if (modified) return modified;
    // A negative frame reports that the frame being shown was among those removed; the layer then
    // shows its first frame.
    const bool removed = frame < 0;
    if (removed) frame = 0;
    // Two of these pointers can lead to the same content, as the test further down shows. Plain
    // assignments make writing it twice harmless.
    for (vlLayerContent *c : {l->current, l->transformed, l->display}) {
        c->frame = frame;
        c->frameCount = frameCount;
    }
    if (removed) {
        // Another frame shows: the pictures made of the old one go.
        FreeLayerFilteredPictures(l);
        FreeLayerBorderPictures(l);
        FreeLayerAlphaCaches(l);
        // A transformed content of its own holds a picture made from the removed frame and must be
        // built again. When it is the current content there is nothing separate to rebuild.
        if (l->transformed != l->current) {
            const vlErrorCode rebuilt = BuildLayerContent(state, l, 0);
            if (rebuilt) return rebuilt;
        }
        InvalidateLayer(state, l);
    }
    return 0;
}

int32_t CmdFreeLayers(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    // Keeping the pixels is the default; a script has to pass 0 to have the layers vanish from the
    // picture.
    const int32_t keep = VmArgToInt32(GetArgNumberOpt(state, 1, 1));
    vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    vlDisplay *d = gCurrentDisplay;
    vlBGPic *p = gCurrentOutputTarget;
    // Every layer is checked before the first one is freed, so a refusal leaves the whole picture
    // as it was.
    for (vlLayer *l = FirstLayer(&p->layers); l; l = NextLayer(l))
        if (IsLayerUsedByAsyncDraw(nullptr, l)) return ERR_REMADLAYER;
    // Another picture than the display's own is selected. Keeping works through the display's
    // composite and canvas, which show a different picture, so it is refused here.
    if (d->outputKind == OUTPUT_BGPIC && p != d->bgpic) {
        if (keep) return ERR_WRONGUSAGE;
        p->layersChanged = 1;
        FreeAllLayers(state, p, 1, 1);
        return 0;
    }
    p->layersChanged = 1;
    vlBGPic *shown = d->bgpic;
    const int32_t w = shown->shownWidth, h = shown->shownHeight;
    if (keep) {
        // The layers go, their pixels stay in the picture without layers.
        if (d->composite && d->canvas) {
            // Must run while the layers still exist: it draws them into the composite, and the
            // copy then carries their pixels to the canvas. Freeing first would leave nothing to
            // keep.
            Redraw(state, d, shown, d->composite, 0, 0, w, h, 0);
            BltBitMap(d->composite, 0, 0, d->canvas, 0, 0, w, h, 0);
        }
        FreeAllLayers(state, p, 1, 1);
        return 0;
    }
    // Here the layers go before the drawing, so the redraw below paints the picture without them.
    FreeAllLayers(state, p, 1, 1);
    if (d->outputKind == OUTPUT_BGPIC) {
        // With the display's own picture selected for output, its whole area is only marked as
        // changed and the window is not touched here.
        AddDirtyRect(0, 0, p->width, p->height);
    } else if (d->composite && d->canvas) {
        Redraw(state, d, shown, d->composite, 0, 0, w, h, 0);
        BltBitMap(d->composite, 0, 0, d->canvas, 0, 0, w, h, 0);
        // The window comes last, once the canvas holds the finished picture.
        BltToWindow(d->canvas, 0, 0, d, 0, 0, w, h, BLTWIN_SCALED);
    }
    return 0;
}

int32_t CmdRemoveLayer(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    std::vector<vlLayer *> layers;
    // The layers are gathered as addresses before one is deleted, because positions shift with
    // each removal.
    if ((e = CollectLayers(state, 1, &layers, 256))) return e;
    // All of them are checked first, so a group is not left half removed when one of its layers is
    // still in use by a draw.
    for (vlLayer *l : layers)
        if (IsLayerUsedByAsyncDraw(nullptr, l)) return ERR_REMADLAYER;
    const bool collect = CollectsRects();
    if (collect) gLayerRects.count = 0;
    for (vlLayer *l : layers)
        DeleteLayer(state, l, 0, nullptr, nullptr, nullptr, nullptr, collect ? &gLayerRects : nullptr);
    if (collect) FlushLayerRects(state);
    MarkLayersChanged();
    return 0;
}

int32_t CmdUndo(vlVmState *state) {
    CheckArgCount(state, 1, 4);
    const int32_t type = GetArgInteger(state, 1);
    const vlObjectRef id = VmGetTop(state) >= 2 ? GetArgObjectRef(state, 2) : vlObjectRef{0, nullptr};
    const int32_t level = GetArgIntegerOpt(state, 3, 1), noRefresh = GetArgIntegerOpt(state, 4, 0);
    MarkLayersChanged();
    vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    int32_t matches = 0;
    for (vlLayer *l = LastLayer(&gCurrentOutputTarget->layers); l; l = PreviousLayer(l)) {
        // Compares the source reference and not the shown one, since CmdModifyLayerFrames can give
        // a layer another shown anim.
        if (l->type != type || l->sourceId.id != id.id || l->sourceId.handle != id.handle) continue;
        // The search starts at the front, so level 1 is the frontmost match and level 2 the next
        // one behind it. A level below 1 matches nothing.
        if (++matches != level) continue;
        if (IsLayerUsedByAsyncDraw(nullptr, l)) return ERR_REMADLAYER;
        DeleteLayer(state, l, noRefresh ? 1 : 0, nullptr, nullptr, nullptr, nullptr, nullptr);
        MarkLayersChanged();
        return 0;
    }
    // Fewer matches than the level asks for is not an error; the layers stay as they are.
    return 0;
}
