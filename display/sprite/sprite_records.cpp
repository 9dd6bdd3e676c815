// The sprite list: records, frames, freeing, the conversion of preloaded
// frames, and the walks over the instances that the redraw, the blit core
// and the clip regions ask for.
#include "display/sprite/sprite_record.h"

#include "display/bgpic/bgpic_record.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/graphics_objects.h"
#include "display/layers/layer_engine.h"
#include "imaging/bitmap.h"
#include "libs/library_objects.h"
#include "platform/linux/memory.h"
#include "runtime/core/object_data.h"

vlSprite *gSpriteList = nullptr;

namespace {

// The casts between vlSprite and vlObjectHeader in this code rely on header being the first field
// of vlSprite.
vlObjectHeader **ListHead() { return reinterpret_cast<vlObjectHeader **>(&gSpriteList); }

// Both halves of the pair must match, so a plain number does not find a record that carries a
// handle, even when the ids are equal.
vlSprite *FindSpriteRecord(const vlObjectRef *ref) {
    for (vlSprite *s = gSpriteList; s; s = NextSprite(s))
        if (s->header.id == ref->id && s->header.handle == ref->handle) return s;
    return nullptr;
}

// Called once the search has failed. FindObjectOrError supplies the error for the reference; the
// fallback keeps the result nonzero, so that a caller cannot take a missing sprite for success.
vlErrorCode SpriteNotFound(const vlObjectRef *ref) {
    vlObjectHeader *none = nullptr;
    const vlErrorCode e = FindObjectOrError(OBJ_SPRITE, ref, ERR_FINDSPRITE, &none);
    return e ? e : ERR_FINDSPRITE;
}

// Compares record addresses, not id pairs, and relies on the null entry that ends the list.
bool HasChunk(const vlSprite *linked, const vlSprite *chunk) {
    if (!linked->chunks) return false;
    for (vlSprite **c = linked->chunks; *c; c++)
        if (*c == chunk) return true;
    return false;
}

// Pixels that came from an anim file go back through the file's hook, so the file has to stay open
// until its frames are freed. Without a file or a hook they are released as plain memory.
void FreeFramePixels(void *file, uint32_t *pixels) {
    if (!pixels) return;
    if (file && gDisplayHooks.FreeAnimFileFrame) gDisplayHooks.FreeAnimFileFrame(file, pixels);
    else FreeMemory(pixels);
}

// The area of a picture shown again on every display that shows it: the
// current one on its output, the others (while they are their own output)
// each made current for the refresh.
void RefreshPictureEverywhere(vlVmState *state, vlBGPic *p, int32_t x, int32_t y, int32_t width, int32_t height) {
    // The refresh works on the two current globals. They are saved here, changed for one display
    // at a time and put back within the same round, so they hold their old values whenever the
    // loop moves on or ends.
    vlDisplay *current = gCurrentDisplay;
    vlBGPic *target = gCurrentOutputTarget;
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d)) {
        if (d == current) {
            // The output target is what counts for the current display, not its own picture,
            // because output may be directed elsewhere.
            if (p == target) RefreshDisplayRect(state, x, y, width, height);
            continue;
        }
        if (d->bgpic != p || d->outputKind != OUTPUT_DISPLAY) continue;
        gCurrentDisplay = d;
        gCurrentOutputTarget = p;
        RefreshDisplayRect(state, x, y, width, height);
        gCurrentDisplay = current;
        gCurrentOutputTarget = target;
    }
}

// Unlinks every instance of the sprite from every background picture; the
// area is shown again wherever the picture is shown.
void RemoveInstancesEverywhere(vlVmState *state, const vlSprite *sprite) {
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) {
        // Holds the address of the pointer that leads to the instance, so the first entry is
        // removed in the same way as a later one. After a removal the link stays put, since it
        // already leads to the next instance.
        vlSpriteInstance **link = &p->sprites;
        while (*link) {
            vlSpriteInstance *i = *link;
            if (i->sprite != sprite) {
                link = &i->next;
                continue;
            }
            *link = i->next;
            // The instance is out of the list, so the refresh no longer finds it there, but it is
            // not freed yet because its rectangle is still read.
            RefreshPictureEverywhere(state, p, i->x, i->y, i->width, i->height);
            FreeMemory(i);
        }
    }
}

}  // namespace

vlErrorCode FindSprite(const vlObjectRef *ref, vlSprite **out, int32_t flags) {
    *out = nullptr;
    vlSprite *s = FindSpriteRecord(ref);
    if (!s) return SpriteNotFound(ref);
    if ((flags & FINDSPRITE_MODIFY) && s->locked) return ERR_LOCKEDOBJ;
    *out = s;
    return 0;
}

vlErrorCode NewSprite(vlObjectRef *ref, int32_t width, int32_t height, void *animFile, uint32_t **framePixels,
                      vlBitMap **bitmaps, vlMask **masks, vlAlphaChannel **alphas, int32_t frameCount,
                      int32_t transparentColour, vlSprite **chunks, vlSprite **out) {
    // Only whether the handle is null matters; its old value is not used.
    const int32_t automatic = ref->handle != nullptr;
    auto *s = static_cast<vlSprite *>(NewLibraryObject(ListHead(), sizeof(vlSprite), OBJ_SPRITE, ref->id, automatic));
    // Returns before any pointer is stored, which leaves the arrays and the chunk list with the
    // caller.
    if (!s) return ERR_MEM;
    // The record's own address is the handle, so it can be written back only now.
    if (automatic) ref->handle = s;
    s->width = width;
    s->height = height;
    s->animFile = animFile;
    s->framePixels = framePixels;
    s->bitmaps = bitmaps;
    s->masks = masks;
    s->alphas = alphas;
    s->frameCount = frameCount;
    s->transparentColour = transparentColour;
    s->chunks = chunks;
    if (out) *out = s;
    return 0;
}

// Maps a frame number across the chunks by subtracting the frame count of each chunk passed. With
// chunks of 3 and 5 frames, n = 4 is beyond the first, becomes 1 and gives the second frame of the
// second chunk. The outputs are not written when NULL is returned, so callers preset them.
vlSprite *GetSpriteFrame(const vlSprite *sprite, int32_t n, vlBitMap **bitmap, vlMask **mask,
                         vlAlphaChannel **alpha) {
    if (n < 0) return nullptr;
    if (sprite->chunks) {
        for (vlSprite **c = sprite->chunks; *c; c++) {
            if (n < (*c)->frameCount) return GetSpriteFrame(*c, n, bitmap, mask, alpha);
            n -= (*c)->frameCount;
        }
        return nullptr;
    }
    if (n >= sprite->frameCount || !sprite->bitmaps) return nullptr;
    *bitmap = sprite->bitmaps[n];
    *mask = sprite->masks ? sprite->masks[n] : nullptr;
    *alpha = sprite->alphas ? sprite->alphas[n] : nullptr;
    return const_cast<vlSprite *>(sprite);
}

void FreeSpriteData(vlVmState *state, vlSprite *s) {
    // A linked sprite owns just the list. Its frames belong to the chunks and must survive it.
    if (s->chunks) {
        FreeMemory(s->chunks);
        s->chunks = nullptr;
    } else {
        for (int32_t i = 0; i < s->frameCount; i++) {
            if (s->bitmaps && s->bitmaps[i]) FreeBitMap(s->bitmaps[i]);
            if (s->masks) FreeMask(s->masks[i]);
            if (s->alphas) FreeAlphaChannel(s->alphas[i]);
            if (s->framePixels) FreeFramePixels(s->animFile, s->framePixels[i]);
        }
        FreeMemory(s->bitmaps);
        FreeMemory(s->masks);
        FreeMemory(s->alphas);
        FreeMemory(s->framePixels);
        s->bitmaps = nullptr;
        s->masks = nullptr;
        s->alphas = nullptr;
        s->framePixels = nullptr;
        // Closed after the loop, because FreeFramePixels hands frames back to the file while it is
        // open.
        if (s->animFile && gDisplayHooks.CloseAnimFile) gDisplayHooks.CloseAnimFile(s->animFile);
        s->animFile = nullptr;
    }
    FreeObjectDataList(state, &s->header.objectData);
}

namespace {

// The order matters: the record leaves the list, then the pictures, and its frames go last. The
// refreshes in between can still draw linked sprites that show these frames, so the frames must
// exist until those sprites are gone too.
void FreeSpriteAndLinks(vlVmState *state, vlSprite *s) {
    UnlinkObject(ListHead(), &s->header);
    RemoveInstancesEverywhere(state, s);
    if (!s->chunks) {
        // The linked sprites that show its frames go with it.
        for (;;) {
            // Searches again from the head after each removal, because the call below takes a
            // record out of the list and frees it. That call does not recurse further: a linked
            // sprite has chunks and skips this block.
            vlSprite *linked = gSpriteList;
            while (linked && !HasChunk(linked, s)) linked = NextSprite(linked);
            if (!linked) break;
            FreeSpriteAndLinks(state, linked);
        }
    }
    FreeSpriteData(state, s);
    FreeMemory(s);
}

}  // namespace

vlErrorCode FreeSpriteRecord(vlVmState *state, const vlObjectRef *ref) {
    vlSprite *s = nullptr;
    // The MODIFY flag refuses a sprite that a move job holds, before anything is unlinked.
    vlErrorCode e = FindSprite(ref, &s, FINDSPRITE_MODIFY);
    if (e) return e;
    FreeSpriteAndLinks(state, s);
    return 0;
}

vlErrorCode FreeSpriteById(vlVmState *state, const vlObjectRef *ref, int32_t reportMissing) {
    vlSprite *s = FindSpriteRecord(ref);
    // Uses the plain search, so that a missing sprite raises no error unless the caller asks for
    // one.
    if (!s) return reportMissing ? SpriteNotFound(ref) : 0;
    if (s->locked) return ERR_LOCKEDOBJ;
    FreeSpriteAndLinks(state, s);
    return 0;
}

void FreeAllSprites(vlVmState *state) {
    // Linked sprites first: their chunks must still be in the list.
    for (vlSprite *s = gSpriteList; s;) {
        // Read before the record may be freed.
        vlSprite *next = NextSprite(s);
        // Once this pass is done only sprites with frames of their own remain, so the second loop
        // finds no linked sprite to take along.
        if (s->chunks) {
            UnlinkObject(ListHead(), &s->header);
            RemoveInstancesEverywhere(state, s);
            FreeSpriteData(state, s);
            FreeMemory(s);
        }
        s = next;
    }
    while (gSpriteList) FreeSpriteAndLinks(state, gSpriteList);
}

int32_t MakePendingSpriteBitMaps() {
    vlErrorCode first = 0;
    for (vlSprite *s = gSpriteList; s; s = NextSprite(s)) {
        // Linked sprites are passed over: their frames are converted through the chunks, which are
        // in the same list.
        if (s->chunks || !s->framePixels) continue;
        for (int32_t i = 0; i < s->frameCount; i++) {
            if (!s->framePixels[i]) continue;
            if (s->bitmaps[i]) FreeBitMap(s->bitmaps[i]);
            FreeMask(s->masks[i]);
            // Cleared before the conversion, so that a failure leaves null entries and not
            // pointers to freed pictures.
            s->bitmaps[i] = nullptr;
            s->masks[i] = nullptr;
            // A mask is requested only when there is a transparent colour; with -1 the mask
            // pointer stays null.
            const vlErrorCode e = BitMapFromARGB(s->framePixels[i], s->transparentColour, s->width, s->height,
                                                 s->width, nullptr, &s->bitmaps[i],
                                                 s->transparentColour != -1 ? &s->masks[i] : nullptr);
            if (e) {
                // Keeps the first error and goes on, so one frame that fails does not hold back
                // the rest.
                if (!first) first = e;
                continue;
            }
            FreeFramePixels(s->animFile, s->framePixels[i]);
            // A null entry marks the frame as converted, and another call then skips it.
            s->framePixels[i] = nullptr;
        }
        if (s->animFile && gDisplayHooks.CloseAnimFile) gDisplayHooks.CloseAnimFile(s->animFile);
        s->animFile = nullptr;
    }
    return first;
}

int32_t ConvertPreloadedSprites() { return MakePendingSpriteBitMaps(); }

int32_t CountSpriteInstances(const vlBGPic *picture) {
    int32_t n = 0;
    // A null picture counts as showing no sprites.
    for (const vlSpriteInstance *i = picture ? picture->sprites : nullptr; i; i = i->next) n++;
    return n;
}

// Looks through all background pictures, including those that no display shows at the moment.
int32_t IsSpriteShownAnywhere(const vlSprite *sprite) {
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next))
        for (const vlSpriteInstance *i = p->sprites; i; i = i->next)
            if (i->sprite == sprite) return 1;
    return 0;
}

int32_t IsSpriteChunk(const vlSprite *sprite) {
    for (vlSprite *s = gSpriteList; s; s = NextSprite(s))
        if (HasChunk(s, sprite)) return 1;
    return 0;
}

// ---- What the display subsystem asks of the sprites ------------------------

void FreeSpriteInstances(vlBGPic *picture) {
    // Frees the instances only: the sprites stay in gSpriteList, and nothing is shown again,
    // unlike in RemoveInstancesEverywhere.
    if (!picture) return;
    while (picture->sprites) {
        vlSpriteInstance *next = picture->sprites->next;
        FreeMemory(picture->sprites);
        picture->sprites = next;
    }
}

namespace {

// The instance's rectangle cut to its clip region: false when nothing remains.
bool InstanceRect(const vlSpriteInstance *i, int64_t *x1, int64_t *y1, int64_t *x2, int64_t *y2) {
    *x1 = i->x;
    *y1 = i->y;
    *x2 = int64_t(i->x) + i->width;
    *y2 = int64_t(i->y) + i->height;
    // The edges are 64-bit so that position plus size cannot overflow. An instance over x 10..110
    // with a clip over 50..150 keeps 50..110; a clip over 200..300 gives 200..110, which the final
    // test reports as empty.
    if (i->clip) {
        const vlClipRegion *c = i->clip;
        if (*x1 < c->x) *x1 = c->x;
        if (*y1 < c->y) *y1 = c->y;
        if (*x2 > int64_t(c->x) + c->width) *x2 = int64_t(c->x) + c->width;
        if (*y2 > int64_t(c->y) + c->height) *y2 = int64_t(c->y) + c->height;
    }
    return *x1 < *x2 && *y1 < *y2;
}

bool Meets(const vlSpriteInstance *i, int32_t x, int32_t y, int32_t width, int32_t height) {
    int64_t x1, y1, x2, y2;
    if (!InstanceRect(i, &x1, &y1, &x2, &y2)) return false;
    // Right and bottom edges are exclusive: an instance that ends at x = 100 does not meet a
    // rectangle that starts at 100.
    return x1 < int64_t(x) + width && x < x2 && y1 < int64_t(y) + height && y < y2;
}

}  // namespace

int32_t SpritesOverlapRect(const vlBGPic *picture, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!picture || width < 1 || height < 1) return 0;
    for (const vlSpriteInstance *i = picture->sprites; i; i = i->next)
        if (Meets(i, x, y, width, height)) return 1;
    return 0;
}

void RedrawPictureSprites(vlVmState *state, vlBGPic *picture, vlBitMap *target, int32_t x, int32_t y, int32_t width,
                          int32_t height) {
    // List order is drawing order, so later instances cover earlier ones.
    for (const vlSpriteInstance *i = picture->sprites; i; i = i->next) {
        if (!Meets(i, x, y, width, height)) continue;
        vlBitMap *bitmap = nullptr;
        vlMask *mask = nullptr;
        vlAlphaChannel *alpha = nullptr;
        // Instances count frames from 1 and GetSpriteFrame from 0. An instance whose frame has no
        // bitmap is left out of the redraw.
        if (!GetSpriteFrame(i->sprite, i->frame - 1, &bitmap, &mask, &alpha) || !bitmap) continue;
        // Only the part inside the redraw rectangle.
        int64_t x1 = i->x > x ? i->x : x, y1 = i->y > y ? i->y : y;
        int64_t x2 = int64_t(i->x) + i->width, y2 = int64_t(i->y) + i->height;
        if (x2 > int64_t(x) + width) x2 = int64_t(x) + width;
        if (y2 > int64_t(y) + height) y2 = int64_t(y) + height;
        if (x1 >= x2 || y1 >= y2) continue;
        // The source offset is the distance from the instance's corner. For an instance at x = 10,
        // 100 wide, and a redraw of 40..90, x1 is 40, the source starts at 30 and 50 columns are
        // drawn. The clip region did not narrow this rectangle, so it is passed along.
        SafeBlt(state, bitmap, int32_t(x1 - i->x), int32_t(y1 - i->y), target, int32_t(x1), int32_t(y1),
                int32_t(x2 - x1), int32_t(y2 - y1), i->width, i->height, target->width, target->height,
                SAFEBLT_NOSPRITES | SAFEBLT_NOPLANES, mask, alpha, i->clip);
    }
}

void DetachClipRegionFromSprites(vlVmState *state, vlBGPic *picture, const vlClipRegion *region) {
    // Every picture's instances forget it (a freed region must not stay
    // behind anywhere); the shown picture's area is shown again.
    int64_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    // The bounds start reversed, so when no instance on the shown picture used the region, x1 < x2
    // fails and nothing is refreshed. Otherwise they grow to one box: instances over 10..60 and
    // 100..150 give 10..150.
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) {
        for (vlSpriteInstance *i = p->sprites; i; i = i->next) {
            if (i->clip != region) continue;
            i->clip = nullptr;
            if (p != picture) continue;
            // Takes the whole instance, not its clipped part, because what the region had hidden
            // now becomes visible.
            if (i->x < x1) x1 = i->x;
            if (i->y < y1) y1 = i->y;
            if (int64_t(i->x) + i->width > x2) x2 = int64_t(i->x) + i->width;
            if (int64_t(i->y) + i->height > y2) y2 = int64_t(i->y) + i->height;
        }
    }
    if (x1 < x2 && y1 < y2 && picture == gCurrentOutputTarget)
        RefreshDisplayRect(state, int32_t(x1), int32_t(y1), int32_t(x2 - x1), int32_t(y2 - y1));
}

// Looks up one frame, counted from 1, without copying it: the pictures still belong to the sprite
// or, for a linked sprite, to a chunk. The size written out is that of the sprite asked for, even
// when a chunk holds the frame.
int32_t GetSpriteFrameBitMaps(vlVmState *, const vlObjectRef *ref, int32_t frame, vlBitMap **bitmap, vlMask **mask,
                              vlAlphaChannel **alpha, int32_t *width, int32_t *height) {
    vlSprite *s = nullptr;
    vlErrorCode e = FindSprite(ref, &s, 0);
    if (e) return e;
    if (frame < 1 || frame > s->frameCount) return ERR_ANIMFRAME;
    *bitmap = nullptr;
    *mask = nullptr;
    *alpha = nullptr;
    // Also catches a frame number within range whose bitmap does not exist, such as a preloaded
    // frame before its conversion.
    if (!GetSpriteFrame(s, frame - 1, bitmap, mask, alpha) || !*bitmap) return ERR_ANIMFRAME;
    *width = s->width;
    *height = s->height;
    return 0;
}
