// Sprites on screen: DisplaySprite puts a sprite (or moves it, or shows its
// next frame) on the current display's picture and redraws the area it
// left and the area it covers; RemoveSprite and RemoveSprites take them off.
#include "base/lists.h"
#include "base/run_globals.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_seams.h"
#include "display/graphics/graphics_library.h"
#include "display/layers/layer_engine.h"
#include "display/sprite/sprite_library.h"
#include "display/sprite/sprite_record.h"
#include "imaging/blit.h"
#include "imaging/positions.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// An object referred to by handle has no number to print in the message, so it gets its own error
// code; otherwise the id is stored for the message before returning.
vlErrorCode NotShown(const vlObjectRef *ref) {
    if (ref->handle) return ERR_SPRITEONSCREEN2;
    SetErrorArgNumber(ref->id);
    return ERR_SPRITEONSCREEN;
}

}  // namespace

// No current display counts as no error here; ShowSprite and the remove commands then deal with
// the missing target themselves. Layers refuse sprites in two cases: the display has them switched
// on, or the output target still holds some.
vlErrorCode SpriteOutputError() {
    const vlDisplay *d = gCurrentDisplay;
    if (!d) return 0;
    if (d->outputKind == OUTPUT_BGPIC) return ERR_SELECTBG;
    if (vlErrorCode e = OutputSelectionError(d)) return e;
    if (d->layersOn || (gCurrentOutputTarget && !IsListEmpty(&gCurrentOutputTarget->layers))) return ERR_LAYERSOFF;
    return 0;
}

// Id and handle must both match. The out pointer is cleared first, so ShowSprite can ignore the
// error and read null as "not on screen yet".
vlErrorCode FindSpriteInstance(const vlObjectRef *ref, vlSpriteInstance **out) {
    *out = nullptr;
    for (vlSpriteInstance *i = gCurrentOutputTarget ? gCurrentOutputTarget->sprites : nullptr; i; i = i->next)
        if (i->ref.id == ref->id && i->ref.handle == ref->handle) {
            *out = i;
            return 0;
        }
    return NotShown(ref);
}

vlErrorCode ShowSprite(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y, int32_t frame) {
    vlSprite *s = nullptr;
    vlErrorCode e = FindSprite(ref, &s, 0);
    if (e) return e;
    // Frame 0 is let through and means "the next frame"; with 4 frames, 1 to 4 name a frame, while
    // -1 and 5 are refused.
    if (frame < 0 || frame > s->frameCount) return ERR_ANIMFRAME;
    vlBGPic *p = gCurrentOutputTarget;
    // The sprite and frame are checked before this, so bad arguments fail even when there is
    // nothing to draw on.
    if (!gCurrentDisplay || !p) return 0;
    x = ResolveX(x, s->width, 0, 0.0);
    y = ResolveY(y, s->height, 0, 0.0);
    vlSpriteInstance *i = nullptr;
    FindSpriteInstance(ref, &i);
    if (i) {
        // Without an explicit frame the animation steps on and wraps: with 3 frames, 2 becomes 3
        // and 3 becomes 1.
        const int32_t next = frame ? frame : (i->frame >= s->frameCount ? 1 : i->frame + 1);
        if (next == i->frame && x == i->x && y == i->y) return 0;
        const int32_t ox = i->x, oy = i->y;
        i->x = x;
        i->y = y;
        i->frame = next;
        const int64_t w = i->width, h = i->height;
        // The sums are done in 64 bits because a coordinate near the int32 limit plus the size
        // would overflow. Rectangles that only touch do not meet: width 10 at x 0 and x 10 gives
        // 10 < 10, false.
        const bool meet = int64_t(ox) < int64_t(x) + w && int64_t(x) < int64_t(ox) + w && int64_t(oy) < int64_t(y) + h &&
                          int64_t(y) < int64_t(oy) + h;
        if (meet) {
            // Overlapping areas are redrawn once, as their bounding box: moving a sprite of width
            // 10 from x 0 to x 4 gives ux 0 and uw 4 + 10 - 0 = 14.
            const int32_t ux = ox < x ? ox : x, uy = oy < y ? oy : y;
            const int64_t uw = (ox > x ? int64_t(ox) : int64_t(x)) + w - ux;
            const int64_t uh = (oy > y ? int64_t(oy) : int64_t(y)) + h - uy;
            RefreshDisplayRect(state, ux, uy, int32_t(uw), int32_t(uh));
        } else {
            RefreshDisplayRect(state, ox, oy, i->width, i->height);
            RefreshDisplayRect(state, x, y, i->width, i->height);
        }
        return 0;
    }
    i = static_cast<vlSpriteInstance *>(AllocMemory(sizeof(vlSpriteInstance), 1));
    if (!i) return ERR_MEM;
    i->ref = *ref;
    i->x = x;
    i->y = y;
    i->width = s->width;
    i->height = s->height;
    i->frame = frame ? frame : 1;
    i->sprite = s;
    i->clip = p->clipRegion;
    // New instances go to the end of the list. Walking the link pointers makes an empty list the
    // same case as a filled one.
    vlSpriteInstance **link = &p->sprites;
    while (*link) link = &(*link)->next;
    *link = i;
    RefreshDisplayRect(state, x, y, i->width, i->height);
    return 0;
}

int32_t CmdDisplaySprite(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const int32_t x = GetArgInteger(state, 2), y = GetArgInteger(state, 3);
    const int32_t frame = GetArgIntegerOpt(state, 4, 0);
    if (vlErrorCode e = SpriteOutputError()) return e;
    return ShowSprite(state, &ref, x, y, frame);
}

int32_t CmdRemoveSprite(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlErrorCode e = SpriteOutputError();
    if (e) return e;
    vlSprite *s = nullptr;
    if ((e = FindSprite(&ref, &s, FINDSPRITE_MODIFY))) return e;
    vlBGPic *p = gCurrentOutputTarget;
    // Following the links rather than the instances lets the first one be unhooked like any other.
    // The match is on the sprite record, not on the reference used to show it.
    for (vlSpriteInstance **link = p ? &p->sprites : nullptr; link && *link; link = &(*link)->next) {
        vlSpriteInstance *i = *link;
        if (i->sprite != s) continue;
        *link = i->next;
        // The instance is already off the list when its area is redrawn, and is freed last because
        // the rectangle is read from it.
        RefreshDisplayRect(state, i->x, i->y, i->width, i->height);
        FreeMemory(i);
        return 0;
    }
    return NotShown(&ref);
}

int32_t CmdRemoveSprites(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    const int32_t keep = GetArgIntegerOpt(state, 1, 0);
    vlErrorCode e = SpriteOutputError();
    if (e) return e;
    vlDisplay *d = gCurrentDisplay;
    vlBGPic *p = gCurrentOutputTarget;
    if (!d || !p) return 0;
    // The locks are checked in a pass of their own, so one locked sprite refuses the command
    // before anything has been removed.
    for (const vlSpriteInstance *i = p->sprites; i; i = i->next)
        if (i->sprite->locked) return ERR_LOCKEDOBJ;
    if (keep) {
        // The sprites' last images become part of the background.
        RefreshDisplayRect(state, 0, 0, p->shownWidth, p->shownHeight);
        if (d->composite && d->canvas)
            BltBitMap(d->composite, 0, 0, d->canvas, 0, 0, d->canvas->width < d->composite->width ? d->canvas->width : d->composite->width,
                      d->canvas->height < d->composite->height ? d->canvas->height : d->composite->height, 0);
        // No refresh follows, unlike in the loop below, so the images just drawn stay visible.
        FreeSpriteInstances(p);
        return 0;
    }
    while (p->sprites) {
        vlSpriteInstance *i = p->sprites;
        p->sprites = i->next;
        RefreshDisplayRect(state, i->x, i->y, i->width, i->height);
        FreeMemory(i);
    }
    return 0;
}
