// Move lists: the changes of one frame collected with AddMove (moves,
// shows, hides, inserts, removals and undos of layers and of the objects
// they show) and applied at once by DoMove, which then refreshes every
// changed area once, overlapping areas merged. NextFrame steps an anim
// layer. ClearMove frees a list.
#include <cstring>

#include "base/run_globals.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_hooks.h"
#include "display/graphics/get_attribute.h"
#include "display/layers/layer_commands.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_geometry.h"
#include "display/layers/layer_record.h"
#include "display/layers/layers_library.h"
#include "display/render/shared_objects.h"
#include "imaging/async_draw.h"
#include "imaging/positions.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

// Queues entries in fixed parallel arrays and later runs them in passes over the same arrays:
// first those that name a layer position, then those matched to layers by source object, then
// additions for what is left. The done flags keep a later pass off entries already handled, while
// the rectangles gathered on the way are merged and refreshed at the end. A list is found by id
// and handle in one shared chain and survives being run, so it can be run again until it is
// cleared. The passes work on gCurrentOutputTarget, which must be set before they start.
constexpr int32_t kMaxMoves = 512;

// A move list: the entries as parallel arrays (memory only).
struct vlMoveList {
    // Must stay the first member: the chain links headers, and FindMoveList casts a header pointer
    // back to the whole list.
    vlObjectHeader header;  // type MOVELIST
    int32_t operation[kMaxMoves];
    vlObjectRef object[kMaxMoves];  // for layer operations id = the layer's position
    int32_t x[kMaxMoves];           // UNDO: the object type
    int32_t y[kMaxMoves];           // UNDO: the level (0: 1)
    // Depends on the operation: for LAYER 0 shows, 1 hides and other values leave visibility
    // alone; for INSERTBRUSH it is the position to insert at; for the frame operations it is the
    // frame.
    int32_t extra[kMaxMoves];
    int32_t done[kMaxMoves];
    int32_t hasRect[kMaxMoves];
    // Corners are inclusive, and the values count just while hasRect is set.
    vlRect rect[kMaxMoves];
    int32_t count;
};

vlObjectHeader *&MoveLists() { return LayerMoveListHead(); }

vlMoveList *FindMoveList(const vlObjectRef &ref) {
    for (vlObjectHeader *h = MoveLists(); h; h = h->next)
        if (h->id == ref.id && h->handle == ref.handle) return reinterpret_cast<vlMoveList *>(h);
    return nullptr;
}

// A list named by handle has no number worth reporting, so the error number is set for ids alone.
vlErrorCode MoveListNotFound(const vlObjectRef &ref) {
    if (ref.handle) return ERR_FINDARRAY;
    SetErrorArgNumber(ref.id);
    return ERR_FINDMOVE;
}

// The sums are taken in 64 bits so that a large x plus w cannot wrap. With x = -10, a width of 10
// ends just before column 0 and is off the target, while 11 still shows one column.
bool OnTarget(int32_t x, int32_t y, int32_t w, int32_t h) {
    const vlBGPic *t = gCurrentOutputTarget;
    return w > 0 && h > 0 && int64_t(x) + w > 0 && int64_t(y) + h > 0 && x < t->shownWidth && y < t->shownHeight;
}

// An area off the target leaves the entry without a rectangle, so nothing is refreshed for it. x
// 10 with w 5 is stored as 10 to 14.
void SetRect(vlMoveList *m, int32_t i, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!OnTarget(x, y, w, h)) return;
    m->hasRect[i] = 1;
    m->rect[i] = vlRect{x, y, Sat32(int64_t(x) + w - 1), Sat32(int64_t(y) + h - 1)};
}

void BoundsRect(vlVmState *state, vlMoveList *m, int32_t i, vlLayer *l) {
    int32_t x, y, w, h;
    GetLayerBounds(state, l, l->display, &x, &y, &w, &h);
    SetRect(m, i, x, y, w, h);
}

// Moves a layer to the entry's point; the rectangle covers the old and the
// new bounds (only the old ones when it ends hidden or off the target).
void MoveListLayer(vlVmState *state, vlLayer *l, vlMoveList *m, int32_t i, bool useVisibility) {
    int32_t ox, oy, ow, oh;
    // The old bounds have to be read before PlaceLayer changes them, or the area the layer leaves
    // would not be refreshed.
    GetLayerBounds(state, l, l->display, &ox, &oy, &ow, &oh);
    const vlLayerContent *c = l->current;
    // VL_KEEP_POSITION is handed on as it is; ResolveX would treat it as a coordinate to work out.
    const int32_t x = m->x[i] == VL_KEEP_POSITION ? m->x[i] : ResolveX(m->x[i], c->width, 0, l->anchorX);
    const int32_t y = m->y[i] == VL_KEEP_POSITION ? m->y[i] : ResolveY(m->y[i], c->height, 0, l->anchorY);
    PlaceLayer(state, l, x, y, 0, 1, nullptr);
    // Just the LAYER operation reads extra as visibility. For the other callers extra may hold a
    // frame, so they show the layer unconditionally.
    if (useVisibility) {
        if (m->extra[i] == 0) l->hidden = 0;
        else if (m->extra[i] == 1) l->hidden = 1;
    } else {
        l->hidden = 0;
    }
    int32_t nx, ny, nw, nh;
    GetLayerBounds(state, l, l->display, &nx, &ny, &nw, &nh);
    if (l->hidden || !OnTarget(nx, ny, nw, nh)) {
        SetRect(m, i, ox, oy, ow, oh);
    } else {
        UnionRect(&nx, &ny, &nw, &nh, ox, oy, ow, oh);
        SetRect(m, i, nx, ny, nw, nh);
    }
    m->done[i] = 1;
}

vlLayer *LayerAt(int32_t position) { return GetLayerByIndex(gCurrentOutputTarget, position); }

// NEXTFRAME and NEXTFRAME2: the anim layer shows the entry's frame (drawn
// again as a new record in its place, which *layer becomes) and moves to
// the entry's x, y.
vlErrorCode StepMoveListLayer(vlVmState *state, vlLayer **layer, vlMoveList *m, int32_t i) {
    // The position is noted first because the redraw replaces the record, after which the old
    // pointer can't be used to find the layer.
    const int32_t index = GetLayerIndex(*layer);
    // The step keeps the position; the move itself is left to MoveListLayer, which also records
    // the rectangle.
    if (vlErrorCode e = SetLayerXYFrame(state, *layer, VL_KEEP_POSITION, VL_KEEP_POSITION, m->extra[i], 1)) return e;
    vlLayer *fresh = LayerAt(index);
    if (!fresh) return ERR_LAYERRANGE;
    *layer = fresh;
    MoveListLayer(state, fresh, m, i, false);
    return 0;
}

// Pass 1: the operations on layers by position, and UNDO.
vlErrorCode ApplyPositional(vlVmState *state, vlMoveList *m, int32_t i, int32_t *purge) {
    const int32_t op = m->operation[i];
    m->done[i] = 1;
    switch (op) {
    case OBJ_UNDO: {
        if (m->y[i] == 0) m->y[i] = 1;
        int32_t matches = 0;
        // Walks from the front, so level 1 is the topmost layer showing the object. If it is at
        // positions 1, 3 and 6, level 2 skips 6 and deletes 3.
        for (vlLayer *l = LastLayer(&gCurrentOutputTarget->layers); l; l = PreviousLayer(l)) {
            if (l->type != m->x[i] || l->sourceId.id != m->object[i].id || l->sourceId.handle != m->object[i].handle)
                continue;
            if (++matches != m->y[i]) continue;
            if (IsLayerUsedByAsyncDraw(nullptr, l)) return ERR_REMADLAYER;
            int32_t x, y, w, h;
            DeleteLayer(state, l, 1, &x, &y, &w, &h, nullptr);
            SetRect(m, i, x, y, w, h);
            MarkLayersChanged();
            // Leaves the walk at once, since l has been deleted and can't be followed to its
            // neighbour.
            break;
        }
        // Finding too few matching layers is not an error; the entry just has no effect.
        return 0;
    }
    case OBJ_LAYER: {
        // Positions are looked up when the entry runs, against the list as earlier entries left
        // it: after an entry removes layer 2, position 3 means the layer that was fourth.
        vlLayer *l = LayerAt(m->object[i].id);
        if (!l) return ERR_LAYERRANGE;
        MoveListLayer(state, l, m, i, true);
        return 0;
    }
    case OBJ_INSERTBRUSH: {
        vlBGPic *p = gCurrentOutputTarget;
        const int32_t count = CountLayers(p);
        int32_t position = m->extra[i];
        if (position < 0) return ERR_INVINSERT;
        // With four layers, both 0 and 9 become 5. The real position is needed, not just an
        // append, because the new layer is fetched by it below.
        if (position == 0 || position > count + 1) position = count + 1;
        vlBrush *b = nullptr;
        if (vlErrorCode e = FindBrush(state, &m->object[i], &b, 0)) return e;
        const int32_t x = ResolveX(m->x[i], b->width, 0, 0), y = ResolveY(m->y[i], b->height, 0, 0);
        if (vlErrorCode e = AddPictureLayer(state, OBJ_BRUSH, &m->object[i], 0, 0, x, y, b->width, b->height,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, position, 6))
            return e;
        if (vlLayer *l = LayerAt(position)) BoundsRect(state, m, i, l);
        return 0;
    }
    case OBJ_HIDELAYER: {
        vlLayer *l = LayerAt(m->object[i].id);
        if (!l) return ERR_LAYERRANGE;
        BoundsRect(state, m, i, l);
        l->hidden = 1;
        return 0;
    }
    case OBJ_REMOVELAYER: {
        vlLayer *l = LayerAt(m->object[i].id);
        if (!l) return ERR_LAYERRANGE;
        // A layer an async draw still uses must not be deleted. The error ends the run, but
        // entries already applied stay applied.
        if (IsLayerUsedByAsyncDraw(nullptr, l)) return ERR_REMADLAYER;
        int32_t x, y, w, h;
        DeleteLayer(state, l, 1, &x, &y, &w, &h, nullptr);
        SetRect(m, i, x, y, w, h);
        *purge = 1;
        return 0;
    }
    case OBJ_NEXTFRAME2: {
        vlLayer *l = LayerAt(m->object[i].id);
        if (!l) return ERR_LAYERRANGE;
        // A position can hit a layer of any type, so the type is tested here; NEXTFRAME tests it
        // as part of its match instead.
        if (l->type != OBJ_ANIM) return ERR_WRONGUSAGE;
        return StepMoveListLayer(state, &l, m, i);
    }
    default: m->done[i] = 0; return 0;
    }
}

// Has to name the same operations as the switch in ApplyPositional. One left out here would skip
// the first pass and end in ApplyNew as ERR_WRONGUSAGE.
bool Positional(int32_t op) {
    return op == OBJ_UNDO || op == OBJ_LAYER || op == OBJ_INSERTBRUSH || op == OBJ_HIDELAYER ||
           op == OBJ_REMOVELAYER || op == OBJ_NEXTFRAME2;
}

// Pass 2: entries that follow the object a layer shows, first match from
// the back.
vlErrorCode ApplyByObject(vlVmState *state, vlMoveList *m) {
    // Layers form the outer loop, so an entry takes the first layer that shows its object and is
    // then done. Two entries for the same brush both act on that same layer, in list order, rather
    // than on two layers showing it.
    for (vlLayer *l = FirstLayer(&gCurrentOutputTarget->layers); l; l = NextLayer(l))
        for (int32_t i = 0; i < m->count; i++) {
            if (m->done[i]) continue;
            const int32_t op = m->operation[i];
            const bool same = l->sourceId.id == m->object[i].id && l->sourceId.handle == m->object[i].handle;
            if (!same) continue;
            // The operation code doubles as the layer type here, so a brush entry can't move a
            // text object with the same id.
            if ((op == OBJ_BRUSH || op == OBJ_TEXTOBJECT) && l->type == op) {
                MoveListLayer(state, l, m, i, false);
            } else if (op == OBJ_HIDEBRUSH && l->type == OBJ_BRUSH) {
                BoundsRect(state, m, i, l);
                l->hidden = 1;
                m->done[i] = 1;
            } else if (op == OBJ_NEXTFRAME && l->type == OBJ_ANIM) {
                // l is passed by address and becomes the new record, which both loops then
                // continue from; the old one has been replaced.
                if (vlErrorCode e = StepMoveListLayer(state, &l, m, i)) return e;
            }
        }
    return 0;
}

// Pass 3: what no layer showed.
vlErrorCode ApplyNew(vlVmState *state, vlMoveList *m) {
    // Additions go in entry order and are appended, so a later entry ends up in front of an
    // earlier one.
    for (int32_t i = 0; i < m->count; i++) {
        if (m->done[i]) continue;
        vlObjectHeader *none = nullptr;
        switch (m->operation[i]) {
        case OBJ_BRUSH: {
            vlBrush *b = nullptr;
            if (vlErrorCode e = FindBrush(state, &m->object[i], &b, 0)) return e;
            const int32_t x = ResolveX(m->x[i], b->width, 0, 0), y = ResolveY(m->y[i], b->height, 0, 0);
            if (vlErrorCode e = AddPictureLayer(state, OBJ_BRUSH, &m->object[i], 0, 0, x, y, b->width, b->height,
                                                nullptr, nullptr, nullptr, nullptr, nullptr, -1, 6))
                return e;
            break;
        }
        case OBJ_TEXTOBJECT:
            if (!gDisplayHooks.InsertTextObjectLayer)
                return FindObjectOrError(OBJ_TEXTOBJECT, &m->object[i], ERR_FINDTEXTOBJECT, &none);
            if (vlErrorCode e =
                    gDisplayHooks.InsertTextObjectLayer(state, &m->object[i], m->x[i], m->y[i], nullptr, -1, 6))
                return e;
            break;
        case OBJ_NEXTFRAME: {
            // Frame 0: the second frame when there is one.
            int32_t frame = m->extra[i] > 0 ? m->extra[i] - 1 : m->extra[i];
            if (frame == 0) {
                int32_t count = 0;
                if (vlErrorCode e = GetAnimAttribute(state, &m->object[i], ATTRNUMFRAMES, 0, &count)) return e;
                // An anim with five frames starts at index 1, one with a single frame at index 0.
                frame = count > 1 ? 1 : 0;
            }
            if (vlErrorCode e = AddAnimFrameLayer(state, &m->object[i], frame, m->x[i], m->y[i], -1, 6)) return e;
            break;
        }
        // Reached for instance by a HIDEBRUSH whose brush no layer shows, as the second pass left
        // it undone.
        default: return ERR_WRONGUSAGE;
        }
        // The layer was appended with position -1, so the last one in the list is the one just
        // added.
        if (vlLayer *top = LastLayer(&gCurrentOutputTarget->layers)) BoundsRect(state, m, i, top);
        m->done[i] = 1;
    }
    return 0;
}

// Pass 4: overlapping rectangles merged, each remaining one refreshed.
void RefreshMoves(vlVmState *state, vlMoveList *m) {
    for (int32_t i = 0; i < m->count; i++) {
        if (!m->hasRect[i]) continue;
        // Rectangle i absorbs those it meets and grows while k runs, so later ones are compared
        // with the enlarged area. Columns 0 to 9 and 5 to 14, with rows that also overlap, become
        // 0 to 14, and the absorbed entry loses its rectangle so that it isn't refreshed again.
        for (int32_t k = 0; k < m->count; k++) {
            if (k == i || !m->hasRect[k]) continue;
            vlRect &a = m->rect[i];
            const vlRect &b = m->rect[k];
            if (!RectsIntersect(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2)) continue;
            a = vlRect{a.x1 < b.x1 ? a.x1 : b.x1, a.y1 < b.y1 ? a.y1 : b.y1, a.x2 > b.x2 ? a.x2 : b.x2,
                       a.y2 > b.y2 ? a.y2 : b.y2};
            m->hasRect[k] = 0;
        }
    }
    // Inclusive corners are turned back into sizes: 10 to 14 gives 5. The difference is taken in
    // 64 bits because corners far apart can exceed 32.
    for (int32_t i = 0; i < m->count; i++)
        if (m->hasRect[i])
            AddRefreshRect(state, m->rect[i].x1, m->rect[i].y1, Sat32(int64_t(m->rect[i].x2) - m->rect[i].x1 + 1),
                           Sat32(int64_t(m->rect[i].y2) - m->rect[i].y1 + 1));
}

}  // namespace

// Returns a reference so that callers can replace the head itself, as freeing and unlinking do.
vlObjectHeader *&LayerMoveListHead() {
    static vlObjectHeader *head = nullptr;
    return head;
}

void FreeMoveLists() {
    while (vlObjectHeader *h = MoveLists()) {
        // The head moves on before its record is freed, which also leaves the chain empty and
        // usable at the end.
        MoveLists() = h->next;
        FreeMemory(h);
    }
}

int32_t CmdAddMove(vlVmState *state) {
    CheckArgCount(state, 3, 6);
    const bool isNil = VmType(state, 1) == VM_TNIL;
    const vlObjectRef listRef = isNil ? vlObjectRef{0, nullptr} : GetArgObjectRef(state, 1);
    const int32_t op = GetArgInteger(state, 2);
    vlObjectRef object{};
    int32_t x = 0, extra = 0;
    // UNDO has its own argument order: the object type comes third and the object fourth. The
    // fifth argument goes into y for all operations and is the level here.
    if (op == OBJ_UNDO) {
        x = GetArgInteger(state, 3);
        object = GetArgObjectRef(state, 4);
        extra = GetArgIntegerOpt(state, 6, 0);
    } else {
        x = GetArgIntegerOpt(state, 4, 0);
        // A layer name is turned into a position now, not when the list runs, so later reordering
        // can make the entry hit another layer.
        if (op == OBJ_LAYER || op == OBJ_HIDELAYER || op == OBJ_REMOVELAYER || op == OBJ_NEXTFRAME2)
            object.id = GetLayerArg(state, 3, gCurrentOutputTarget);
        else object = GetArgObjectRef(state, 3);
        // The sixth argument may be a layer name or number here; left out, it gives 0, which
        // appends.
        if (op == OBJ_INSERTBRUSH) extra = VmGetTop(state) >= 6 ? GetLayerArg(state, 6, gCurrentOutputTarget) : 0;
        else extra = GetArgIntegerOpt(state, 6, 0);
    }
    const int32_t y = VmArgToInt32(GetArgNumberOpt(state, 5, 0));
    vlMoveList *m = nullptr;
    if (!isNil) {
        m = FindMoveList(listRef);
        // A handle names a list that exists, or none.
        if (!m && listRef.handle) return ERR_FINDARRAY;
    }
    // All arguments have been read by now, so an argument error raised above can't leave a
    // half-made list behind. An unknown id makes a new list under that id.
    const bool made = !m;
    if (made) {
        m = static_cast<vlMoveList *>(AllocMemory(sizeof(vlMoveList), 1));
        if (!m) return ERR_MEM;
        m->header.type = OBJ_MOVELIST;
        m->header.id = listRef.id;
        // A list made for nil uses its own address as handle, which keeps it apart from numbered
        // lists and is the value pushed to the script below.
        m->header.handle = isNil ? m : nullptr;
    }
    // count isn't set for a new list, so it has to come from AllocMemory as 0. The error therefore
    // concerns an existing list with all 512 entries in use.
    if (m->count >= kMaxMoves) return ERR_INTERNAL;
    const int32_t i = m->count++;
    m->operation[i] = op;
    m->object[i] = object;
    m->x[i] = x;
    m->y[i] = y;
    m->extra[i] = extra;
    if (made) {
        vlObjectHeader **tail = &MoveLists();
        while (*tail) tail = &(*tail)->next;
        *tail = &m->header;
    }
    if (!isNil) return 0;
    VmPushLightUserdata(state, m);
    return 1;
}

int32_t CmdClearMove(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    // Walks the links rather than the records, so unlinking the first list needs no special case.
    for (vlObjectHeader **h = &MoveLists(); *h; h = &(*h)->next)
        if ((*h)->id == ref.id && (*h)->handle == ref.handle) {
            vlObjectHeader *gone = *h;
            *h = gone->next;
            FreeMemory(gone);
            return 0;
        }
    return MoveListNotFound(ref);
}

int32_t CmdDoMove(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    // Tested ahead of CheckLayerOutput so that layers being off is reported even while a brush or
    // mask is selected.
    if (!gCurrentDisplay || !gCurrentDisplay->layersOn) return ERR_NOLAYERS;
    // Also establishes that gCurrentOutputTarget is set, which the passes use without testing it.
    vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    vlMoveList *m = FindMoveList(ref);
    if (!m) return MoveListNotFound(ref);
    MarkLayersChanged();
    // Every DoMove starts without rectangles.
    for (int32_t i = 0; i < m->count; i++) m->hasRect[i] = m->done[i] = 0;
    int32_t purge = 0;
    // Stops at the first error, and the passes below are then skipped.
    for (int32_t i = 0; i < m->count && !e; i++)
        if (Positional(m->operation[i])) e = ApplyPositional(state, m, i, &purge);
    if (!e) e = ApplyByObject(state, m);
    if (!e) e = ApplyNew(state, m);
    // What was applied is shown, also when a later entry failed.
    RefreshMoves(state, m);
    // Done once for the whole list, after the passes and the refresh, and also when an entry
    // failed after a removal.
    if (purge) PurgeReleasedObjects(state, PURGE_BRUSHES | PURGE_ANIMS | PURGE_TEXTOBJECTS | PURGE_BGPICS);
    return e;
}

int32_t CmdNextFrame(vlVmState *state) {
    CheckArgCount(state, 1, 4);
    const int32_t x = GetArgIntegerOpt(state, 2, VL_KEEP_POSITION);
    const int32_t y = GetArgIntegerOpt(state, 3, VL_KEEP_POSITION);
    const int32_t frame = GetArgIntegerOpt(state, 4, 0);
    // Runs before the output check, so an unknown layer name is reported first.
    const int32_t n = GetLayerArg(state, 1, gCurrentOutputTarget);
    vlErrorCode e = CheckLayerOutput();
    if (e) return e;
    vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, n);
    if (!l) return ERR_LAYERRANGE;
    // Unlike the entries of a move list, a layer of another type gives ERR_NOANMLAYER here.
    if (l->type != OBJ_ANIM) return ERR_NOANMLAYER;
    return SetLayerXYFrame(state, l, x, y, frame, 0);
}
