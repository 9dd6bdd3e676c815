// The list of background pictures: making, finding, releasing and freeing
// records.
#include "display/bgpic/bgpic_record.h"
#include "display/layers/layers_library.h"

#include <cstring>

#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/render/shared_objects.h"
#include "libs/event/event_buttons.h"
#include "libs/event/event_queue.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/raw_image.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_data.h"

// Keeps the linked list of pictures and decides when a record and its planes may go. Creation sets
// all three triples to the same planes and links the record; lookups walk the list comparing id
// and handle. Freeing by reference either destroys the record at once or, while a display or layer
// still uses it, marks it released under its own address, and a later purge destroys it when those
// uses have ended. Both ways lead through the same content freeing, which relies on identity
// comparisons because the triples may share planes.
vlBGPic *gBGPicList = nullptr;

namespace {

vlObjectHeader **ListHead() { return reinterpret_cast<vlObjectHeader **>(&gBGPicList); }

vlBGPic *Next(const vlBGPic *p) { return reinterpret_cast<vlBGPic *>(p->header.next); }

// Both halves must match: a picture with an id and one with an automatic handle never answer to
// each other's reference, since the latter has id 0 and its own address.
bool SameRef(const vlBGPic *p, const vlObjectRef *ref) {
    return p->header.id == ref->id && p->header.handle == ref->handle;
}

}  // namespace

// Tells whether drawing currently ends up in the picture. With OUTPUT_BGPIC the target record is
// the picture itself; for brush, mask and alpha channel output it is a descriptor, and the picture
// is found one step further, through targetRecord.
int32_t IsBGPicOutputTarget(const vlObjectRef *ref) {
    const vlDisplay *d = gCurrentDisplay;
    if (!d || !gCurrentOutputTarget) return 0;
    if (d->outputKind == OUTPUT_BGPIC) return SameRef(gCurrentOutputTarget, ref);
    if (d->outputKind == OUTPUT_BRUSH || d->outputKind == OUTPUT_MASK || d->outputKind == OUTPUT_ALPHACHANNEL) {
        const vlBGPic *descriptor = gCurrentOutputTarget;
        // targetRecord is an untyped pointer, so the type has to be checked before the cast.
        if (descriptor->targetType != OBJ_BGPIC || !descriptor->targetRecord) return false;
        return SameRef(static_cast<const vlBGPic *>(descriptor->targetRecord), ref);
    }
    return false;
}

namespace {

// Unlinks before freeing the contents, so that nothing walking the list meanwhile meets a
// half-freed record.
void FreeRecord(vlVmState *state, vlBGPic *picture) {
    UnlinkObject(ListHead(), &picture->header);
    FreeBGPicContents(state, picture, 1);
    FreeMemory(picture);
}

}  // namespace

vlErrorCode NewBGPicRecord(vlObjectRef *ref, int32_t kind, int32_t width, int32_t height, int32_t rowLength,
                           vlRawImage *source, vlBitMap *bitmap, int32_t *palette, int32_t transparentColor,
                           vlMask *mask, vlAlphaChannel *alpha, const vlBGPicFill *fill, vlBGPic **out) {
    if (out) *out = nullptr;
    vlBGPic *p = static_cast<vlBGPic *>(AllocMemory(sizeof(vlBGPic), 1));
    if (!p) return ERR_MEM;
    InitList(&p->layers);
    p->header.type = OBJ_BGPIC;
    p->header.id = ref->id;
    // Any non-null handle, such as the placeholder 1 of AutomaticBGPicRef, only asks for a handle;
    // the record's address replaces it in the caller's reference too, so the caller can go on
    // using that reference.
    if (ref->handle) {
        p->header.id = 0;
        p->header.handle = p;
        ref->id = 0;
        ref->handle = p;
    }
    // One set of planes in all three places: nothing is copied here, and FreeBGPicScaledCopies
    // frees nothing until a scaled or shown plane is replaced.
    p->shownBitMap = p->scaledBitMap = p->baseBitMap = bitmap;
    p->shownMask = p->scaledMask = p->baseMask = mask;
    p->shownAlpha = p->scaledAlpha = p->baseAlpha = alpha;
    p->shownWidth = p->width = p->baseWidth = width;
    p->shownHeight = p->height = p->baseHeight = height;
    p->kind = kind;
    p->source = source;
    p->palette = palette;
    p->transparentColor = transparentColor;
    p->sourceRowLength = rowLength;
    if (fill) p->fill = *fill;
    // On failure only the record is freed. The planes, palette and source stay the caller's, who
    // has to free them.
    if (LinkObject(ListHead(), &p->header) != 0) {
        FreeMemory(p);
        return ERR_MEM;
    }
    if (out) *out = p;
    return 0;
}

vlErrorCode NewColorBGPic(vlObjectRef *ref, int32_t width, int32_t height, int32_t colour, vlBGPic **out) {
    vlBitMap *bitmap = AllocBitMap(width, height);
    if (!bitmap) return ERR_MEM;
    RectFillBitMap(bitmap, 0, 0, width, height, static_cast<uint32_t>(colour));
    vlBGPicFill fill{};
    fill.fillStyle = FILLCOLOR;
    fill.fillColor = colour;
    // Marks the picture as made from its fill block alone, although its kind is BGPICKIND_BITMAP.
    fill.generated = 1;
    vlErrorCode e = NewBGPicRecord(ref, BGPICKIND_BITMAP, width, height, width, nullptr, bitmap, nullptr, -1,
                                   nullptr, nullptr, &fill, out);
    // The record took nothing over when it failed, so the bitmap is still ours.
    if (e) FreeBitMap(bitmap);
    return e;
}

// Walks the list for the reference. For a caller that modifies, the lock is checked first, then
// layers showing the picture are moved to a private copy, so that the change does not reach them.
vlErrorCode FindBGPic(vlVmState *state, const vlObjectRef *ref, vlBGPic **out, int32_t flags) {
    *out = nullptr;
    for (vlBGPic *p = gBGPicList; p; p = Next(p)) {
        if (!SameRef(p, ref) || (p->freedButShown && !(flags & FINDBGPIC_RELEASED))) continue;
        if (flags & FINDBGPIC_MODIFY) {
            if (p->locked) return ERR_LOCKEDOBJ;
            if (!(flags & FINDBGPIC_NOUNSHARE)) {
                void *copy = nullptr;
                vlErrorCode e = UnshareLinkedObject(state, OBJ_BGPICPART, ref, CopyBGPicForLayers, p, &copy);
                if (e) return e;
                // The copy exists for those layers alone. Marked as released, it is hidden from
                // ordinary lookups and goes with PurgeFreedBGPics once no layer names it.
                if (copy) static_cast<vlBGPic *>(copy)->freedButShown = 1;
            }
        }
        *out = p;
        return 0;
    }
    // The error number argument is set for ids only; a handle has no number to report.
    if (ref->handle) return ERR_FINDARRAY;
    SetErrorArgNumber(ref->id);
    return ERR_FINDBGPIC;
}

int32_t IsBGPicShown(const vlBGPic *picture) {
    for (const vlDisplay *d = gDisplayList; d; d = NextDisplay(d))
        if (d->bgpic == picture) return 1;
    return 0;
}

vlErrorCode FreeBGPicById(vlVmState *state, const vlObjectRef *ref, int32_t reportMissing) {
    if (IsBGPicOutputTarget(ref)) return ERR_MODIFYABGPIC;
    vlBGPic *p = nullptr;
    // Released pictures are passed over, so freeing the same handle twice counts as a missing
    // picture.
    for (p = gBGPicList; p; p = Next(p))
        if (SameRef(p, ref) && !p->freedButShown) break;
    if (!p) {
        if (!reportMissing) return 0;
        if (ref->handle) return ERR_FINDARRAY;
        SetErrorArgNumber(ref->id);
        return ERR_FINDBGPIC;
    }
    if (p->locked) return ERR_LOCKEDOBJ;
    // Both uses are determined before the decision: the link call must run even for a shown
    // picture, because it also changes how layers name it.
    bool shown = IsBGPicShown(p) != 0;
    // Layers that show a part of the picture name it by its record from now.
    bool named = ReleaseLayerLinks(OBJ_BGPICPART, p, p) != 0;
    if (shown || named) {
        // Giving up the id lets a new picture take the same number while the old one is still on
        // screen. For example, picture 5 becomes id 0 with its address as handle, and 5 is free
        // again.
        p->header.id = 0;
        p->header.handle = p;
        p->freedButShown = 1;
        return 0;
    }
    FreeRecord(state, p);
    return 0;
}

// Frees scaled planes that differ from the base, then shown planes that differ from both, and
// points everything back to the base. Bitmap, mask and alpha channel are compared separately,
// since each may be shared on its own. With base A, scaled B and shown B, B is freed once, in the
// scaled step.
void FreeBGPicScaledCopies(vlBGPic *p) {
    if (p->scaledBitMap && p->scaledBitMap != p->baseBitMap) FreeBitMap(p->scaledBitMap);
    if (p->scaledMask != p->baseMask) FreeMask(p->scaledMask);
    if (p->scaledAlpha != p->baseAlpha) FreeAlphaChannel(p->scaledAlpha);
    // The scaled pointer may already be freed here; it is only compared, so it must not be reset
    // before the shown planes are handled.
    if (p->shownBitMap && p->shownBitMap != p->baseBitMap && p->shownBitMap != p->scaledBitMap)
        FreeBitMap(p->shownBitMap);
    if (p->shownMask != p->baseMask && p->shownMask != p->scaledMask) FreeMask(p->shownMask);
    if (p->shownAlpha != p->baseAlpha && p->shownAlpha != p->scaledAlpha) FreeAlphaChannel(p->shownAlpha);
    p->scaledBitMap = p->shownBitMap = p->baseBitMap;
    p->scaledMask = p->shownMask = p->baseMask;
    p->scaledAlpha = p->shownAlpha = p->baseAlpha;
}

void FreeBGPicContents(vlVmState *state, vlBGPic *p, int32_t detach) {
    FreeAllLayers(state, p, 0, detach);
    // Gives back this picture's reference; a source may be shared with copies of the picture or
    // with a brush.
    ReleaseRawImage(p->source);
    p->source = nullptr;
    // Must come before the base planes are freed: afterwards all three triples are the base, and
    // one free for each plane is enough.
    FreeBGPicScaledCopies(p);
    if (p->baseBitMap) FreeBitMap(p->baseBitMap);
    FreeMask(p->baseMask);
    FreeAlphaChannel(p->baseAlpha);
    p->baseBitMap = p->scaledBitMap = p->shownBitMap = nullptr;
    p->baseMask = p->scaledMask = p->shownMask = nullptr;
    p->baseAlpha = p->scaledAlpha = p->shownAlpha = nullptr;
    FreeMemory(p->palette);
    p->palette = nullptr;
    if (p->fill.textureBitMap) FreeBitMap(p->fill.textureBitMap);
    p->fill.textureBitMap = nullptr;
    while (p->buttons) ReleaseButton(state, &p->buttons, p->buttons);
    FreeSpriteInstances(p);
    p->sprites = nullptr;
    FreeObjectDataList(state, &p->header.objectData);
}

// Takes the head until the list is empty, without regard to locks, displays or layers, and passes
// 0 for detach where FreeRecord passes 1.
void FreeAllBGPics(vlVmState *state) {
    while (gBGPicList) {
        vlBGPic *p = gBGPicList;
        UnlinkObject(ListHead(), &p->header);
        FreeBGPicContents(state, p, 0);
        FreeMemory(p);
    }
}

void PurgeFreedBGPics(vlVmState *state) {
    vlBGPic *p = gBGPicList;
    while (p) {
        // Read before the record can be freed.
        vlBGPic *next = Next(p);
        // Layer links are asked about only for a released picture that no display shows; a
        // non-zero answer means that a layer still names it, and it stays for a later purge.
        if (p->freedButShown && !IsBGPicShown(p) && ReleaseLayerLinks(OBJ_BGPICPART, p, p) == 0)
            FreeRecord(state, p);
        p = next;
    }
}
