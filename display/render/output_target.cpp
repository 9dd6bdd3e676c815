/*
 * Moves drawing from the current display to another object and back. A selection works in two
 * stages: SelectOutput looks the object up, fills the display's descriptor and records the chosen
 * planes; PrepareOutputTarget, due before the first drawing, looks the same object up again for
 * change and makes a wanted plane that is absent. RestoreOutputTarget ends the selection and, on
 * the way back to the display, uses the prepared flag to tell whether a picture or layer needs
 * follow-up work. They share gCurrentOutputTarget, the display's output kind and its three
 * selected planes, which have to change together.
 */
#include "display/render/output_target.h"

#include <cstring>

#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/graphics/blit_core.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/layers_library.h"
#include "imaging/bitmap.h"
#include "imaging/ops/geometry.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

// The planes of a target and their size: slots, so that a missing mask or
// alpha channel can be made in place.
struct vlTargetPlanes {
    vlBitMap *bitmap = nullptr;
    // The address of the owner's own field, as for alpha: writing through it gives the object a
    // new plane or takes one away.
    vlMask **mask = nullptr;
    vlAlphaChannel **alpha = nullptr;
    int32_t width = 0, height = 0;
    // Untyped: the target type decides the cast, vlBGPic for OBJ_BGPIC and vlLayer for OBJ_LAYER.
    void *record = nullptr;
};

vlObjectRef DescriptorRef(const vlBGPic *d) { return vlObjectRef{d->header.id, d->header.handle}; }

// OUTPUT_BGPIC is left out because the output target is then a real picture, whose layersChanged
// word must not be read as a prepared flag.
bool IsSelectionKind(int32_t kind) {
    return kind == OUTPUT_BRUSH || kind == OUTPUT_MASK || kind == OUTPUT_ALPHACHANNEL;
}

// The double buffer is the output: kind 3 with its own descriptor.
bool DoubleBufferIsOutput(const vlDisplay *d) {
    // Ordinary selections use OUTPUT_BRUSH too, so only the descriptor tells the two apart.
    return d->doubleBuffer && d->outputKind == OUTPUT_BRUSH && gCurrentOutputTarget == d->doubleBufferDescriptor;
}

// The target of a reference; with modify the lookups of a change (locked
// objects refused, layers that show them given copies).
vlErrorCode ResolveTarget(vlVmState *state, int32_t type, const vlObjectRef *ref, int32_t frame, int32_t modify,
                          vlTargetPlanes *t) {
    switch (type) {
    case OBJ_BGPIC: {
        vlBGPic *p = nullptr;
        const vlErrorCode e = FindBGPic(state, ref, &p, modify ? FINDBGPIC_MODIFY : 0);
        if (e != 0) return e;
        // Both refusals belong to the selection; the preparing lookup does not repeat them.
        if (!modify) {
            if (p->kind == BGPICKIND_RENDER) return ERR_BGPICTYPE;
            if (IsBGPicShown(p)) return ERR_SELECTBGPIC2;
        }
        *t = {p->baseBitMap, &p->baseMask, &p->baseAlpha, p->baseWidth, p->baseHeight, p};
        return 0;
    }
    case OBJ_BRUSH: {
        vlBrush *b = nullptr;
        const vlErrorCode e = FindBrush(state, ref, &b, modify ? FINDBRUSH_MODIFY : FINDBRUSH_NOVECTOR);
        if (e != 0) return e;
        *t = {b->bitmap, &b->mask, &b->alpha, b->width, b->height, b};
        return 0;
    }
    case OBJ_ANIM:
        return GetAnimFrameTarget(state, ref, frame, modify, &t->bitmap, &t->mask, &t->alpha, &t->width,
                                  &t->height, &t->record);
    case OBJ_LAYER: {
        const vlDisplay *d = gCurrentDisplay;
        // For a layer, ref->id is an index into the current display's picture and the handle is
        // not used.
        vlLayer *l = d ? GetLayerByIndex(d->bgpic, ref->id) : nullptr;
        if (!l) return ERR_LAYERRANGE;
        // A frame names a frame of an anim layer, which needs one (checked
        // at the selection; the preparing lookup passes the stored frame).
        if (!modify && frame >= 1 && l->type != OBJ_ANIM) return ERR_NOANMLAYER;
        if (!modify && frame < 1 && l->type == OBJ_ANIM) return ERR_MISSINGPARAMTR;
        vlBitMap *bitmap = nullptr;
        vlMask **mask = nullptr;
        vlAlphaChannel **alpha = nullptr;
        int32_t width = 0, height = 0;
        const vlErrorCode e = PrepareLayerForSelect(state, l, frame, &bitmap, &mask, &alpha, &width, &height);
        if (e != 0) return e;
        *t = {bitmap, mask, alpha, width, height, l};
        return 0;
    }
    default: return ERR_WRONGUSAGE;
    }
}

// A picture's other triples brought in line with the base triple that was
// drawn into: one that shares the base bitmap takes the base's mask and
// alpha channel; one of its own is made again by scaling the base.
vlErrorCode AlignBGPicTriples(vlBGPic *p) {
    // Works from base to scaled to shown, because the shown triple may share the scaled one. With
    // a base of 320x200, a size of 640x400 and a shown size of 800x600, both others are scaled
    // straight from the base, not from each other.
    vlErrorCode result = 0;
    vlBitMap *oldScaled = p->scaledBitMap;
    if (p->scaledBitMap == p->baseBitMap) {
        p->scaledMask = p->baseMask;
        p->scaledAlpha = p->baseAlpha;
    } else {
        vlBitMap *bitmap = nullptr;
        vlMask *mask = nullptr;
        vlAlphaChannel *alpha = nullptr;
        result = ScaleBitMap(p->baseBitMap, p->baseMask, p->baseAlpha, 0, 0, nullptr, p->baseWidth, p->baseHeight,
                             p->width, p->height, 0, &bitmap, &mask, &alpha);
        // When scaling gives no bitmap, the old scaled planes stay in place.
        if (result == 0 && bitmap) {
            // Noted before the old bitmap is freed: a shown triple that shared it must follow to
            // the new planes or it would keep freed pointers.
            const bool shownShared = p->shownBitMap == oldScaled;
            if (p->scaledBitMap && p->scaledBitMap != p->baseBitMap) FreeBitMap(p->scaledBitMap);
            // A mask or alpha channel can still be the base's own even where the bitmap is
            // separate, so each plane is compared before it is freed.
            if (p->scaledMask != p->baseMask) FreeMask(p->scaledMask);
            if (p->scaledAlpha != p->baseAlpha) FreeAlphaChannel(p->scaledAlpha);
            p->scaledBitMap = bitmap;
            p->scaledMask = mask;
            p->scaledAlpha = alpha;
            if (shownShared) {
                p->shownBitMap = bitmap;
                p->shownMask = mask;
                p->shownAlpha = alpha;
            }
        }
    }
    if (result != 0) return result;
    if (p->shownBitMap == p->baseBitMap) {
        p->shownMask = p->baseMask;
        p->shownAlpha = p->baseAlpha;
    } else if (p->shownBitMap == p->scaledBitMap) {
        p->shownMask = p->scaledMask;
        p->shownAlpha = p->scaledAlpha;
    } else {
        vlBitMap *bitmap = nullptr;
        vlMask *mask = nullptr;
        vlAlphaChannel *alpha = nullptr;
        result = ScaleBitMap(p->baseBitMap, p->baseMask, p->baseAlpha, 0, 0, nullptr, p->baseWidth, p->baseHeight,
                             p->shownWidth, p->shownHeight, 0, &bitmap, &mask, &alpha);
        // Here the shown bitmap is neither the base's nor the scaled one, so its planes are
        // replaced without touching the other triples.
        if (result == 0 && bitmap) {
            if (p->shownBitMap) FreeBitMap(p->shownBitMap);
            FreeMask(p->shownMask);
            FreeAlphaChannel(p->shownAlpha);
            p->shownBitMap = bitmap;
            p->shownMask = mask;
            p->shownAlpha = alpha;
        }
    }
    return result;
}

// Frees a plane of a picture's base triple and clears every triple that
// shares it.
template <typename Plane>
void DropSharedPlane(vlBGPic *p, Plane *plane, Plane *vlBGPic::*scaled, Plane *vlBGPic::*shown, void (*release)(Plane *)) {
    if (!plane) return;
    // Sharers are cleared before the release, so neither keeps a dangling pointer. The base field
    // still holds the old one afterwards; the caller sets it to null.
    if (p->*scaled == plane) p->*scaled = nullptr;
    if (p->*shown == plane) p->*shown = nullptr;
    release(plane);
}

}  // namespace

void InitOutputDescriptor(vlBGPic *d, int32_t targetType, void *targetRecord, int32_t frame, const vlObjectRef *ref,
                          int32_t width, int32_t height, int32_t clear) {
    if (clear) {
        std::memset(d, 0, sizeof *d);
        InitList(&d->layers);
    }
    d->header.type = OBJ_BGPIC;
    // This id pair is what SelectOutput compares to recognise a repeated selection and what
    // PrepareOutputTarget looks up again.
    d->header.id = ref->id;
    d->header.handle = ref->handle;
    d->targetType = targetType;
    d->targetFrame = frame;
    d->targetRecord = targetRecord;
    // All three sizes are equal, since a descriptor has no scaled or shown version of its target.
    d->shownWidth = d->width = d->baseWidth = width;
    d->shownHeight = d->height = d->baseHeight = height;
    d->transparentColor = -1;
    DescriptorPrepared(d) = 0;
}

vlErrorCode SelectOutput(vlVmState *state, int32_t targetType, const vlObjectRef *ref, int32_t kind, int32_t frame,
                         int32_t mode, int32_t value) {
    vlDisplay *d = gCurrentDisplay;
    if (!d) return ERR_WRONGUSAGE;
    // Frames are stored from 0: frame 3 becomes 2, and both 0 and 1 become 0. PrepareOutputTarget
    // adds the 1 back.
    const int32_t storedFrame = frame >= 1 ? frame - 1 : 0;
    vlBGPic *current = d->selectDescriptor;
    // Selecting the same target again keeps the descriptor, its prepared flag and the saved
    // cursor.
    if (d->outputKind == kind && current && gCurrentOutputTarget == current && current->targetType == targetType &&
        current->header.id == ref->id && current->header.handle == ref->handle && current->targetFrame == storedFrame)
        return 0;
    const bool doubleBuffered = DoubleBufferIsOutput(d);
    if (d->outputKind != OUTPUT_DISPLAY && !doubleBuffered) {
        const vlErrorCode e = RestoreOutputTarget(state, d, 0);
        if (e != 0) return e;
    }
    // The descriptor first: resolving a layer may change it (into a brush
    // layer), which a later failure would leave behind.
    if (!d->selectDescriptor) {
        d->selectDescriptor = static_cast<vlBGPic *>(AllocMemory(sizeof(vlBGPic), 1));
        if (!d->selectDescriptor) return ERR_MEM;
    }
    vlTargetPlanes t;
    vlErrorCode e = ResolveTarget(state, targetType, ref, frame, 0, &t);
    if (e != 0) return e;
    vlBGPic *descriptor = d->selectDescriptor;
    // From here on nothing can fail, so the display's state is changed only once the lookup has
    // succeeded.
    InitOutputDescriptor(descriptor, targetType, t.record, storedFrame, ref, t.width, t.height, 1);
    gCurrentOutputTarget = descriptor;
    SaveDisplayCursor(d, kind, t.width);
    d->outputKind = kind;
    if (doubleBuffered) {
        // The paused flag is what RestoreOutputTarget tests first, to bring the back buffer back
        // instead of the display.
        d->doubleBuffer = 0;
        d->doubleBufferPaused = 1;
    }
    d->selectedPicture = nullptr;
    d->selectedMask = nullptr;
    d->selectedAlpha = nullptr;
    if (kind == OUTPUT_MASK) {
        // May be null when the object has no mask; PrepareOutputTarget then makes one and stores
        // it here. The alpha channel below works the same way.
        d->selectedMask = *t.mask;
    } else if (kind == OUTPUT_ALPHACHANNEL) {
        d->selectedAlpha = *t.alpha;
    } else {
        d->selectedPicture = t.bitmap;
        // Combo mode selects the mask and alpha channel along with the bitmap. The value goes into
        // the global gAlphaCopy, which the return to the display sets to 0.
        if (mode == SELMODE_COMBO) {
            d->selectedMask = *t.mask;
            d->selectedAlpha = *t.alpha;
            gAlphaCopy = value;
        }
    }
    return 0;
}

// Unlike SelectOutput, this makes the picture itself the output target, not a descriptor, so there
// is no preparing stage.
vlErrorCode SelectBGPicLayers(vlVmState *state, const vlObjectRef *ref, int32_t isNil) {
    vlDisplay *d = gCurrentDisplay;
    if (!d) return ERR_WRONGUSAGE;
    vlBGPic *p = d->bgpic;
    if (!isNil) {
        const vlErrorCode e = FindBGPic(state, ref, &p, 0);
        if (e != 0) return e;
    }
    if (d->outputKind == OUTPUT_BGPIC && gCurrentOutputTarget == p) return 0;
    if (d->outputKind != OUTPUT_DISPLAY && !DoubleBufferIsOutput(d)) {
        const vlErrorCode e = RestoreOutputTarget(state, d, 0);
        if (e != 0) return e;
    }
    if (!d->layersOn) return ERR_NOLAYERS;
    // The display's own picture may be selected while shown; another one that is shown may not.
    if (p != d->bgpic && IsBGPicShown(p)) return ERR_SELECTBGPIC;
    vlRectVector &pending = d->pendingRects;
    // The list is allocated once per display and reused; each selection only resets its count.
    if (!pending.items) {
        pending.items = static_cast<vlRect *>(AllocMemory(1024 * sizeof(vlRect), 0));
        if (!pending.items) return ERR_MEM;
        pending.capacity = 1024;
    }
    pending.count = 0;
    // No plane is selected, because drawing adds layers here instead of changing pixels.
    d->selectedPicture = nullptr;
    d->selectedMask = nullptr;
    d->selectedAlpha = nullptr;
    SaveDisplayCursor(d, OUTPUT_BGPIC, p->width);
    gCurrentOutputTarget = p;
    d->outputKind = OUTPUT_BGPIC;
    return 0;
}

int32_t OutputTargetNeedsPreparing() {
    const vlDisplay *d = gCurrentDisplay;
    // The kind is tested before the flag is read, as only a descriptor has that flag.
    if (!d || !gCurrentOutputTarget || !IsSelectionKind(d->outputKind)) return 0;
    return DescriptorPrepared(gCurrentOutputTarget) ? 0 : 1;
}

vlErrorCode PrepareOutputTarget(vlVmState *state) {
    vlDisplay *d = gCurrentDisplay;
    vlBGPic *descriptor = gCurrentOutputTarget;
    // The double buffer's descriptor is left as it is, its prepared flag included.
    if (!d || !descriptor || descriptor == d->doubleBufferDescriptor) return 0;
    const vlObjectRef ref = DescriptorRef(descriptor);
    vlTargetPlanes t;
    // On an error the prepared flag stays 0, so the target still counts as unprepared.
    const vlErrorCode e = ResolveTarget(state, descriptor->targetType, &ref, descriptor->targetFrame + 1, 1, &t);
    if (e != 0) return e;
    // Only a background picture has further triples that may share the plane dropped below.
    auto *picture = descriptor->targetType == OBJ_BGPIC ? static_cast<vlBGPic *>(t.record) : nullptr;
    if (d->outputKind == OUTPUT_MASK) {
        if (!*t.mask) {
            vlMask *mask = AllocMask(t.bitmap, t.width, t.height, 1);
            if (!mask) return ERR_MEM;
            // A new mask starts fully visible, so making it leaves the picture looking as before
            // until something is drawn into it.
            FillMaskRect(mask, 0, 0, t.width, t.height, MASKVISIBLE);
            *t.mask = mask;
        }
        d->selectedMask = *t.mask;
        // A prepared target keeps a mask or an alpha channel, not both. The other one is dropped
        // only after the wanted plane exists, so ERR_MEM leaves the object's planes as they were.
        if (picture) DropSharedPlane(picture, *t.alpha, &vlBGPic::scaledAlpha, &vlBGPic::shownAlpha, FreeAlphaChannel);
        else FreeAlphaChannel(*t.alpha);
        *t.alpha = nullptr;
    } else if (d->outputKind == OUTPUT_ALPHACHANNEL) {
        if (!*t.alpha) {
            vlAlphaChannel *alpha = AllocAlphaChannel(t.width, t.height, 0);
            if (!alpha) return ERR_MEM;
            // Starts at 255, fully opaque, for the same reason as the visible mask above.
            FillAlphaChannelRect(alpha, 0, 0, t.width, t.height, 255);
            *t.alpha = alpha;
        }
        d->selectedAlpha = *t.alpha;
        if (picture) DropSharedPlane(picture, *t.mask, &vlBGPic::scaledMask, &vlBGPic::shownMask, FreeMask);
        else FreeMask(*t.mask);
        *t.mask = nullptr;
    }
    // Set last, once the planes are in place; RestoreOutputTarget does its follow-up work for
    // pictures and layers only when this is 1.
    DescriptorPrepared(descriptor) = 1;
    return 0;
}

vlErrorCode RestoreOutputTarget(vlVmState *state, vlDisplay *d, int32_t noFlush) {
    if (d->doubleBufferPaused) {
        gCurrentOutputTarget = d->doubleBufferDescriptor;
        d->selectedPicture = d->backBuffer;
        d->selectedMask = nullptr;
        d->selectedAlpha = nullptr;
        d->outputKind = OUTPUT_BRUSH;
        d->doubleBuffer = 1;
        d->doubleBufferPaused = 0;
        RestoreDisplayCursor(d);
        return 0;
    }
    // Kind and target are kept here because both are overwritten before the follow-up work is
    // chosen.
    const int32_t oldKind = d->outputKind;
    vlBGPic *descriptor = gCurrentOutputTarget;
    d->selectedPicture = nullptr;
    d->selectedMask = nullptr;
    d->selectedAlpha = nullptr;
    d->outputKind = OUTPUT_DISPLAY;
    gAlphaCopy = 0;
    vlErrorCode result = 0;
    bool flushPending = false;
    vlLayer *drawnLayer = nullptr;
    if (oldKind == OUTPUT_BGPIC && descriptor) {
        // The layers made while the picture was selected are shown from now on.
        for (vlLayer *l = FirstLayer(&descriptor->layers); l; l = NextLayer(l)) l->pending = 0;
        // Only the display's own picture has pending rectangles to show, and noFlush holds them
        // back.
        flushPending = descriptor == d->bgpic && !noFlush;
    } else if (IsSelectionKind(oldKind) && descriptor && descriptor == d->selectDescriptor &&
               descriptor->targetType == OBJ_LAYER && DescriptorPrepared(descriptor)) {
        drawnLayer = static_cast<vlLayer *>(descriptor->targetRecord);
    } else if (IsSelectionKind(oldKind) && descriptor && descriptor == d->selectDescriptor &&
               descriptor->targetType == OBJ_BGPIC && DescriptorPrepared(descriptor) && descriptor->targetRecord) {
        // The error is kept rather than returned at once, so that the steps below still end the
        // selection.
        result = AlignBGPicTriples(static_cast<vlBGPic *>(descriptor->targetRecord));
    }
    // The output target and cursor are the display's again before the refresh and the layer's
    // finishing run.
    gCurrentOutputTarget = d->bgpic;
    if (d->outputSaved) RestoreDisplayCursor(d);
    if (flushPending) RefreshPendingRects(state, d);
    // The last argument is true when a mask or alpha channel was drawn into rather than the
    // bitmap.
    if (drawnLayer && d->layersOn) FinishLayerSelect(state, drawnLayer, oldKind != OUTPUT_BRUSH);
    return result;
}

// Gives 0 by 0 when there is no output target.
void OutputTargetSize(int32_t *width, int32_t *height) {
    *width = gCurrentOutputTarget ? gCurrentOutputTarget->width : 0;
    *height = gCurrentOutputTarget ? gCurrentOutputTarget->height : 0;
}
