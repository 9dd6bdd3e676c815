// Mouse pointer images (POINTER 36): made from a brush, a sprite frame or
// one of the standard pointers, shown on the current display with
// SetPointer. A pointer that a display still shows when it is freed (or
// replaced) is marked and freed by a later SetPointer once no display
// shows it.
#include "display/graphics/pointers.h"

#include "base/run_globals.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_seams.h"
#include "display/graphics/graphics_objects.h"
#include "display/graphics/image_savers.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "imaging/positions.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"

namespace {

// A pointer record keeps no count of its users, so the answer comes from walking the whole display
// list and comparing addresses. ReleasePointer and the sweep in CmdSetPointer depend on it before
// they free a record.
bool ShownByADisplay(const vlPointer *p) {
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d))
        if (d->pointer == p) return true;
    return false;
}

// Does not unlink the record: ReleasePointer, FreeAllPointers and CmdSetPointer take it off
// gPointerList first, while CmdCreatePointer calls this for a record that failed to link. The
// record itself goes last, as the fields read above it live inside it.
void FreePointerRecord(vlVmState *state, vlPointer *p) {
    if (p->cursor) FreeCursor(p->cursor);
    if (p->bitmap) FreeBitMap(p->bitmap);
    FreeAlphaChannel(p->alpha);
    FreeMask(p->mask);
    FreeObjectDataList(state, &p->header.objectData);
    FreeMemory(p);
}

// Freed now, or marked while a display shows it (scripts no longer find it).
void ReleasePointer(vlVmState *state, vlPointer *p) {
    if (ShownByADisplay(p)) {
        // The record stays in gPointerList, so a later sweep or FreeAllPointers can still reach
        // it. Giving up the id lets CmdCreatePointer link a new pointer under the same number
        // while a display still shows the old image.
        p->markedForDeletion = 1;
        p->header.id = 0;
        p->header.handle = p;
        return;
    }
    UnlinkObject(reinterpret_cast<vlObjectHeader **>(&gPointerList), &p->header);
    FreePointerRecord(state, p);
}

// A hot spot coordinate: half the size when missing or negative, at most
// size - 1.
int32_t HotSpot(vlVmState *state, int32_t index, int32_t size) {
    // The default of -1 sends a missing argument down the same path as a negative one. With a size
    // of 32, a missing value gives 16, 40 gives 31 and 5 stays 5.
    const int32_t given = GetArgIntegerOpt(state, index, -1);
    if (given < 0) return size / 2;
    return given >= size ? size - 1 : given;
}

}  // namespace

vlErrorCode FindPointer(const vlObjectRef *ref, vlPointer **out) {
    *out = nullptr;
    // Id and handle must both match, so a search by number needs a reference whose handle is null,
    // as CmdCreatePointer builds it.
    for (vlPointer *p = gPointerList; p; p = reinterpret_cast<vlPointer *>(p->header.next)) {
        if (p->markedForDeletion || p->header.id != ref->id || p->header.handle != ref->handle) continue;
        *out = p;
        return 0;
    }
    if (ref->handle) return ERR_FINDARRAY;
    SetErrorArgNumber(ref->id);
    return ERR_FINDPOINTER;
}

// The presence of a cursor, not the kind, decides whether the pointer's own image is used. The
// window state is not tested here; CmdSetPointer calls this only for an open window.
void ShowDisplayPointer(vlDisplay *d) {
    const vlPointer *p = static_cast<const vlPointer *>(d->pointer);
    if (p && p->cursor) DefineWindowPointer(d, p->cursor, STDPTR_CUSTOM);
    else if (p) DefineWindowPointer(d, None, p->kind);
    else RestoreWindowPointer(d);
}

void FreeAllPointers(vlVmState *state) {
    // Takes the head anew each round, so no link is read from a record already freed.
    while (gPointerList) {
        vlPointer *p = gPointerList;
        UnlinkObject(reinterpret_cast<vlObjectHeader **>(&gPointerList), &p->header);
        FreePointerRecord(state, p);
    }
}

int32_t CmdCreatePointer(vlVmState *state) {
    // The widest range of the three sources; the brush and standard pointer branches check again
    // with their own smaller limits.
    CheckArgCount(state, 3, 6);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const int32_t type = GetArgInteger(state, 2);
    // 1.
    if (!isNil) {
        // The old pointer is released before the new source is examined, so an error further down
        // leaves the id without a pointer. Finding none is normal here and its error code is
        // dropped.
        const vlObjectRef old{id, nullptr};
        vlPointer *existing = nullptr;
        if (FindPointer(&old, &existing) == 0) ReleasePointer(state, existing);
    }
    // 2.
    vlErrorCode e = 0;
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    // A standard pointer has no image to take a size from and keeps 16 x 16, which CmdMovePointer
    // later uses to resolve positions.
    int32_t width = 16, height = 16, kind = STDPTR_CUSTOM, hotIndex = 0;
    if (type == OBJ_SPRITE) {
        const vlObjectRef sprite = GetArgObjectRef(state, 3);
        const int32_t frame = GetArgIntegerOpt(state, 4, 1);
        if ((e = GetSpriteFrameBitMaps(state, &sprite, frame, &bitmap, &mask, &alpha, &width, &height))) return e;
        // Argument 4 is the frame here, so the hot spot sits in arguments 5 and 6; a brush has no
        // frame and uses 4 and 5.
        hotIndex = 5;
    } else if (type == OBJ_BRUSH) {
        CheckArgCount(state, 3, 5);
        const vlObjectRef brushRef = GetArgObjectRef(state, 3);
        vlBrush *brush = nullptr;
        if ((e = FindBrush(state, &brushRef, &brush, 0))) return e;
        if (!brush->bitmap) return ERR_WRONGUSAGE;
        bitmap = brush->bitmap;
        mask = brush->mask;
        alpha = brush->alpha;
        width = brush->width;
        height = brush->height;
        hotIndex = 4;
    } else if (type == OBJ_POINTER) {
        CheckArgCount(state, 3, 3);
        kind = GetArgInteger(state, 3);
        // STDPTR_CUSTOM is refused because this branch supplies no image to go with it.
        if (kind != STDPTR_SYSTEM && kind != STDPTR_BUSY) return ERR_WRONGUSAGE;
    } else {
        return ERR_WRONGUSAGE;
    }
    // 3.
    Cursor cursor = None;
    if (bitmap) {
        // The hot spot is worked out from the source's size, before CreateArgbCursor receives
        // width and height by address and can change them.
        const int32_t hotX = HotSpot(state, hotIndex, width), hotY = HotSpot(state, hotIndex + 1, height);
        uint32_t *pixels = BitMapToARGBArray(bitmap, width, height, mask, alpha, 0, 1);
        if (!pixels) return ERR_MEM;
        e = CreateArgbCursor(pixels, hotX, hotY, &cursor, &width, &height);
        // Freed before the error test, so success and failure both release the array.
        FreeMemory(pixels);
        if (e) return e;
    }
    // 4.
    vlPointer *p = static_cast<vlPointer *>(AllocMemory(sizeof(vlPointer), 1));
    if (!p) {
        // No record owns the cursor yet, so it has to be freed by hand.
        if (cursor) FreeCursor(cursor);
        return ERR_MEM;
    }
    p->width = width;
    p->height = height;
    p->cursor = cursor;
    p->kind = kind;
    const int32_t result = LinkCreatedObject(state, reinterpret_cast<vlObjectHeader **>(&gPointerList), &p->header,
                                             OBJ_POINTER, id, isNil);
    // Results 0 and 1 leave the record to the list; for others it is still owned here and goes
    // together with its cursor.
    if (result < 0 || result > 1) FreePointerRecord(state, p);
    return result;
}

int32_t CmdSetPointer(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlPointer *p = nullptr;
    if ((e = FindPointer(&ref, &p))) return e;
    d->pointerHidden = 0;
    // Set before the sweep below, so the pointer this display showed until now can be freed in the
    // same call. While the window is not open the choice is only recorded.
    d->pointer = p;
    if (d->windowState == DISPSTATE_OPEN) ShowDisplayPointer(d);
    // Marked pointers that no display shows any more go now; one that
    // another display still shows stays marked.
    vlObjectHeader **link = reinterpret_cast<vlObjectHeader **>(&gPointerList);
    while (*link) {
        vlPointer *m = reinterpret_cast<vlPointer *>(*link);
        if (!m->markedForDeletion || ShownByADisplay(m)) {
            link = &m->header.next;
            continue;
        }
        // The link is not advanced after a removal: it already leads to the record that followed
        // the removed one.
        UnlinkObject(reinterpret_cast<vlObjectHeader **>(&gPointerList), &m->header);
        FreePointerRecord(state, m);
    }
    return 0;
}

int32_t CmdFreePointer(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlPointer *p = nullptr;
    if (vlErrorCode e = FindPointer(&ref, &p)) return e;
    ReleasePointer(state, p);
    return 0;
}

int32_t CmdMovePointer(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    const vlPointer *p = static_cast<const vlPointer *>(d->pointer);
    const int32_t width = p ? p->width : 16, height = p ? p->height : 16;
    // Inside the output's clip rectangle, or its own size.
    const int32_t x = ResolveX(GetArgInteger(state, 1), width, 0, 0);
    const int32_t y = ResolveY(GetArgInteger(state, 2), height, 0, 0);
    if (d->windowState != DISPSTATE_OPEN) return 0;
    // Window blits add the letterbox strips to the scaled position; so does
    // the warp.
    const double scaleX = d->scaleX > 0 ? d->scaleX : 1, scaleY = d->scaleY > 0 ? d->scaleY : 1;
    // The fraction is cut before the strip is added: x 33 at scale 1.5 with a left strip of 100
    // gives 100 + 49 = 149.
    WarpWindowPointer(d, d->letterboxLeft + static_cast<int32_t>(x * scaleX),
                      d->letterboxTop + static_cast<int32_t>(y * scaleY));
    return 0;
}
