#include "transitions/transition_engine.h"

#include <algorithm>
#include <cstdlib>

#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/draw_tags.h"
#include "display/bgpic/bgpic_pictures.h"
#include "display/render/display_object.h"
#include "display/render/double_buffer.h"
#include "display/render/output_target.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/ops/image_frame.h"
#include "imaging/positions.h"
#include "platform/linux/event_hooks.h"
#include "platform/linux/memory.h"
#include "runtime/vm/vm_api.h"
#include "text/text_objects.h"
#include "transitions/transition_helpers.h"

namespace {

// What the selection descriptor's target type names for an anim frame.
constexpr int32_t kTargetAnimFrame = 4;

void ReleaseUseCounter(vlTransitionEffect *rec) {
    // The counter is lowered once, by whichever of finish and free comes first.
    if (rec->useCounter) {
        if (*rec->useCounter > 0) (*rec->useCounter)--;
        rec->useCounter = nullptr;
    }
}

// Frees the new picture's planes the record owns and forgets all three.
void ReleaseNewPicture(vlTransitionEffect *rec) {
    if (rec->ownsPicture) FreeBitMap(rec->newPicture);
    if (rec->ownsMask) FreeMask(rec->newMask);
    if (rec->ownsAlpha) FreeAlphaChannel(rec->newAlpha);
    rec->newPicture = nullptr;
    rec->newMask = nullptr;
    rec->newAlpha = nullptr;
    rec->ownsPicture = rec->ownsMask = rec->ownsAlpha = 0;
}

bool SameRef(const vlObjectHeader &header, const vlObjectRef &ref) {
    return header.id == ref.id && header.handle == ref.handle;
}

// Step 3: may the display be drawn on? 0 go on, -1 do nothing, else the error.
int32_t CheckOutput(vlVmState *state, vlDisplay *d, const vlTransitionEffect *rec) {
    if (d->outputKind == OUTPUT_DISPLAY) return 0;
    const vlBGPic *target = gCurrentOutputTarget;
    if (d->outputKind == OUTPUT_BGPIC) {
        if (rec->targetKind == FXTARGET_BGPIC && target && SameRef(target->header, rec->objectId)) {
            RestoreOutputTarget(state, d, 0);
            return 0;
        }
        // An asynchronous layer effect may go on while the script draws
        // into the picture the display shows: the layers are the same.
        if (rec->async && d->layersOn && target && target == d->bgpic) return 0;
        return ERR_SELECTBG;
    }
    if (d->outputKind == OUTPUT_BRUSH || d->outputKind == OUTPUT_MASK || d->outputKind == OUTPUT_ALPHACHANNEL) {
        const int32_t type = target ? target->targetType : 0;
        if (type == FXTARGET_BGPIC) {
            if (rec->targetKind == FXTARGET_BGPIC && SameRef(target->header, rec->objectId)) {
                RestoreOutputTarget(state, d, 0);
                return 0;
            }
            return ERR_SELECTBG;
        }
        if (type == FXTARGET_BRUSH && rec->targetKind == FXTARGET_BRUSH && SameRef(target->header, rec->objectId)) {
            RestoreOutputTarget(state, d, 0);
            return 0;
        }
        if (d->outputKind == OUTPUT_MASK) return ERR_SELECTMASK;
        if (d->outputKind == OUTPUT_ALPHACHANNEL) return ERR_SELECTALPHACHANNEL;
        return type == kTargetAnimFrame ? ERR_SELECTANIM : ERR_SELECTBRUSH;
    }
    return d->refreshHeld ? ERR_BEGINREFRESH : -1;
}

bool NeedsOldPicture(int32_t id, int32_t layerMode) {
    if (IsWholeDisplayEffect(id) || id == 115) return true;
    if (layerMode) return id == FX_HCLOSEGATE || id == FX_VCLOSEGATE;
    return (id >= 55 && id <= 73) || (id >= 84 && id <= 87) || (id >= 97 && id <= 100) || id == 114 || id == 116 ||
           id == 117 || id == 132 || (id >= 134 && id <= 139);
}

bool Visible(const vlTransitionEffect *rec, int32_t ow, int32_t oh) {
    return int64_t(rec->x) + rec->width >= 1 && int64_t(rec->y) + rec->height >= 1 && rec->x < ow && rec->y < oh;
}

// The layer's type is NOOBJECT while the display is composed without it.
struct LayerLeftOut {
    vlLayer *layer;
    int32_t type;
    explicit LayerLeftOut(vlLayer *l) : layer(l), type(l ? l->type : 0) {
        if (layer) layer->type = OBJ_NOOBJECT;
    }
    ~LayerLeftOut() {
        if (layer) layer->type = type;
    }
};

// 1 when the effect must draw into the layer's working picture.
bool NeedsLayerMode(vlVmState *state, vlDisplay *d, const vlTransitionEffect *rec, vlLayer *l) {
    const vlLayerContent *c = l->display;
    if (rec->forceRealtimeLayers || rec->async || rec->bgpicEmu) return true;
    if (l->transparency || l->shadow.on || l->border.on || l->geometryFilter) return true;
    if (c && c->clipRegion) return true;
    if (d->autoScale && d->scaleWidth && d->scaleHeight) return true;
    if (rec->reverse && IsOldPictureEffect(rec->effect)) return true;
    (void)state;
    return !IsLayerUncovered(gCurrentOutputTarget, l);
}

// The record's own copy of its new picture (an emulated background is
// composed into it). 0 or ERR_MEM.
int32_t OwnNewPicture(vlTransitionEffect *rec) {
    if (rec->ownsPicture || !rec->newPicture) return 0;
    vlBitMap *copy = AllocBitMap(rec->width, rec->height);
    if (!copy) return ERR_MEM;
    ClippedBlt(rec->newPicture, 0, 0, copy, 0, 0, rec->width, rec->height, rec->newPicture->width,
               rec->newPicture->height, rec->width, rec->height);
    rec->newPicture = copy;
    rec->ownsPicture = 1;
    return 0;
}

// The layer's picture taken afresh as the new picture: its own picture,
// not the working one it shows meanwhile; the record's own copy with an
// emulated background. 0 or an error.
int32_t TakeLayerPicture(vlTransitionEffect *rec, vlLayer *l) {
    ReleaseNewPicture(rec);
    vlLayerContent *c = l->display;
    const vlLayerPlanes work = c ? c->work : vlLayerPlanes{};
    if (c) c->work = vlLayerPlanes{};
    vlErrorCode e = LayerPicture(rec, l, &rec->newPicture, &rec->newMask, &rec->newAlpha, &rec->width, &rec->height,
                                 &rec->ownsPicture, &rec->ownsMask, &rec->ownsAlpha);
    if (c) c->work = work;
    if (!e && rec->bgpicEmu) e = OwnNewPicture(rec);
    return e;
}

// Step 6 for the layer targets.
int32_t SetUpLayerTarget(vlVmState *state, vlDisplay *d, vlTransitionEffect *rec) {
    if (!d->layersOn) return ERR_NOLAYERS;
    vlBGPic *output = gCurrentOutputTarget;
    vlLayer *l = output ? GetLayerByIndex(output, rec->objectId.id) : nullptr;
    if (!l || l->type == OBJ_NOOBJECT) return ERR_LAYERRANGE;
    if (l->effectBusy) return ERR_ALREADYASYNC;
    rec->layer = l;
    vlLayerContent *c = l->display;
    if (!c) return ERR_WRONGUSAGE;
    vlBGPic *emu = rec->bgpicEmu ? rec->bgpicEmuPicture : nullptr;
    if (rec->bgpicEmu) {
        output->layersChanged = 0;
        const bool scaled = d->autoScale && d->scaleWidth && d->scaleHeight;
        if (emu && scaled && (emu->shownWidth != d->scaleWidth || emu->shownHeight != d->scaleHeight))
            if (vlErrorCode e = RescaleBGPicToDisplay(state, d, emu, 0)) return e;
    }
    if (IsScrollEffect(rec->effect)) {
        // A scroll moves the layer itself over its bounds.
        GetLayerBounds(state, l, c, &rec->x, &rec->y, &rec->width, &rec->height);
        // Its own place, where it ends: the position the script gave (a
        // display that scales its layers draws it elsewhere).
        rec->layerX = l->current->x;
        rec->layerY = l->current->y;
        if (emu) {
            if (vlErrorCode e = TakeLayerPicture(rec, l)) return e;
            emu->layersChanged = 1;
            RefreshEmulatedBGPic(rec, 2);
        }
        // It moves the layer: a display content dropped under it tells the job.
        l->effectBusy = l->effectMoved = 1;
        return 0;
    }
    rec->layerMode = NeedsLayerMode(state, d, rec, l);
    rec->x = c->drawnX;
    rec->y = c->drawnY;
    rec->width = c->drawnWidth;
    rec->height = c->drawnHeight;
    if (rec->width < 1 || rec->height < 1) return ERR_WRONGUSAGE;
    if (!rec->reverse || rec->layerMode) {
        if (vlErrorCode e = TakeLayerPicture(rec, l)) return e;
        if (!rec->newPicture) return ERR_WRONGUSAGE;
    } else {
        // The picture brought in is the display as it looks without the layer.
        rec->newPicture = AllocBitMap(rec->width, rec->height);
        if (!rec->newPicture) return ERR_MEM;
        rec->ownsPicture = 1;
        RectFillBitMap(rec->newPicture, 0, 0, rec->width, rec->height, 0);
        LayerLeftOut out(l);
        if (vlErrorCode e = SnapshotDisplay(rec, rec->newPicture, rec->x, rec->y, rec->width, rec->height)) return e;
    }
    if (rec->layerMode) {
        rec->layerComposite = l->shadow.on || l->geometryFilter || l->border.on;
        if (vlErrorCode e = MakeLayerWorkBuffers(rec)) return e;
        // The layer shows its working picture from now on.
        if (d->outputKind == OUTPUT_DISPLAY && !l->hidden && !l->pending) InvalidateLayer(state, l);
        if (emu) {
            emu->layersChanged = 1;
            RefreshEmulatedBGPic(rec, 2);
        }
    }
    l->effectBusy = 1;
    return 0;
}

// The object became the front layer: the run goes on as a layer target
// and deletes the layer again if it fails.
int32_t AttachFrontLayer(vlVmState *state, vlDisplay *d, vlTransitionEffect *rec) {
    rec->targetKind = FXTARGET_LAYER;
    rec->objectId = vlObjectRef{CountLayers(gCurrentOutputTarget), nullptr};
    rec->attached = 1;
    rec->layer = GetLayerByIndex(gCurrentOutputTarget, rec->objectId.id);
    return SetUpLayerTarget(state, d, rec);
}

// Step 6 for the targets drawn from one picture.
int32_t SetUpTarget(vlVmState *state, vlDisplay *d, vlTransitionEffect *rec) {
    vlErrorCode e = 0;
    switch (rec->targetKind) {
    case FXTARGET_BRUSH: {
        vlBrush *b = nullptr;
        if ((e = FindBrush(state, &rec->objectId, &b, 0))) return e;
        b->locked++;
        rec->useCounter = &b->locked;
        if (d->layersOn) {
            // The brush joins as a hidden front layer that the effect shows.
            const int32_t x = ResolveX(rec->x, b->width, 0, 0.0), y = ResolveY(rec->y, b->height, 0, 0.0);
            if ((e = AddPictureLayer(state, OBJ_BRUSH, &rec->objectId, 0, 0, x, y, b->width, b->height, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, -1, NEWLAYER_HIDDEN | NEWLAYER_DISPLAYCONTENT)))
                return e;
            return AttachFrontLayer(state, d, rec);
        }
        rec->newPicture = b->bitmap;
        rec->newMask = b->mask;
        rec->newAlpha = b->alpha;
        rec->width = b->width;
        rec->height = b->height;
        rec->x = ResolveX(rec->x, b->width, 0, 0.0);
        rec->y = ResolveY(rec->y, b->height, 0, 0.0);
        return 0;
    }
    case FXTARGET_TEXTOBJECT: {
        vlTextObject *t = nullptr;
        if ((e = FindTextObject(state, &rec->objectId, &t, 0))) return e;
        t->lockCount++;
        rec->useCounter = &t->lockCount;
        if (d->layersOn) {
            // The text object joins as a hidden front layer that the effect shows.
            const int32_t x = ResolveX(rec->x, t->width, 0, t->transform.anchorX);
            const int32_t y = ResolveY(rec->y, t->height, 0, t->transform.anchorY);
            vlDrawTags tags = gDrawTagsDefault;
            vlDrawTransform transform = t->transform;
            if ((e = AddTextObjectLayer(
                     state, &rec->objectId, x, y, t->block.width, t->block.height,
                     int32_t(std::clamp<int64_t>(int64_t(x) + t->leftOffset, INT32_MIN, INT32_MAX)),
                     int32_t(std::clamp<int64_t>(int64_t(y) + t->topOffset, INT32_MIN, INT32_MAX)), t->width,
                     t->height, &transform, &tags, -1, NEWLAYER_HIDDEN | NEWLAYER_DISPLAYCONTENT)))
                return e;
            return AttachFrontLayer(state, d, rec);
        }
        rec->newPicture = t->bitmap;
        rec->newMask = t->mask;
        rec->newAlpha = t->alpha;
        rec->width = t->width;
        rec->height = t->height;
        rec->x = int32_t(std::clamp<int64_t>(int64_t(ResolveX(rec->x, t->width, 0, 0.0)) + t->leftOffset, INT32_MIN,
                                             INT32_MAX));
        rec->y = int32_t(std::clamp<int64_t>(int64_t(ResolveY(rec->y, t->height, 0, 0.0)) + t->topOffset, INT32_MIN,
                                             INT32_MAX));
        return 0;
    }
    case FXTARGET_BGPICPART: {
        vlBGPic *p = nullptr;
        if ((e = FindBGPic(state, &rec->objectId, &p, 0))) return e;
        p->locked++;
        rec->useCounter = &p->locked;
        vlBitMap *picture = nullptr;
        int32_t owned = 0;
        vlDisplayObjectRequest q{};
        q.state = state;
        q.type = FXTARGET_BGPICPART;
        q.ref = &rec->objectId;
        q.srcX = rec->partX;
        q.srcY = rec->partY;
        q.x = rec->x;
        q.y = rec->y;
        q.width = rec->width;
        q.height = rec->height;
        q.withLayers = rec->layersOption;
        if (d->layersOn) {
            // The part joins as a hidden front layer that the effect shows.
            q.flags = DISPLAYOBJ_HIDDEN;
            const int32_t before = CountLayers(gCurrentOutputTarget);
            if ((e = DisplayObject(q))) return e;
            if (CountLayers(gCurrentOutputTarget) <= before) return ERR_WRONGUSAGE;
            return AttachFrontLayer(state, d, rec);
        }
        q.outPicture = &picture;
        q.outOwned = &owned;
        if ((e = DisplayObject(q))) return e;
        if (!picture) return ERR_MEM;
        if (!owned) {
            // The whole picture is the part: a copy of our own, as the record
            // frees what it owns.
            vlBitMap *copy = AllocBitMap(picture->width, picture->height);
            if (!copy) return ERR_MEM;
            BltBitMap(picture, 0, 0, copy, 0, 0, picture->width, picture->height, 0);
            picture = copy;
        }
        rec->newPicture = picture;
        rec->ownsPicture = 1;
        rec->width = picture->width;
        rec->height = picture->height;
        rec->x = ResolveX(rec->x, rec->width, 0, 0.0);
        rec->y = ResolveY(rec->y, rec->height, 0, 0.0);
        return 0;
    }
    case FXTARGET_BGPIC: {
        vlBGPic *p = nullptr;
        if ((e = FindBGPic(state, &rec->objectId, &p, 0))) return e;
        const vlBGPic *cur = d->bgpic;
        if (p->transparentColor != -1 || p->baseAlpha || p->scaledAlpha || p->shownAlpha) return ERR_WRONGUSAGE;
        if (cur && (cur->transparentColor != -1 || cur->baseAlpha || cur->scaledAlpha || cur->shownAlpha))
            return ERR_WRONGUSAGE;
        rec->previousOutput = d->bgpic;
        vlBitMap *shown = nullptr, *old = nullptr;
        if ((e = ShowBGPic(state, &rec->objectId, rec->bgpicX, rec->bgpicY, 1, &shown, &old))) return e;
        rec->newPicture = shown;
        rec->ownsPicture = 1;
        rec->displayPicture = old;
        rec->width = shown->width;
        rec->height = shown->height;
        rec->x = rec->y = 0;
        // The window and both buffers go on showing the old background
        // until the first frame.
        if (d->canvas) BltBitMap(old, 0, 0, d->canvas, 0, 0, old->width, old->height, 0);
        if (d->composite) BltBitMap(old, 0, 0, d->composite, 0, 0, old->width, old->height, 0);
        return 0;
    }
    default:
        return SetUpLayerTarget(state, d, rec);
    }
}

// Step 8: a transparent picture over the display's look, once.
int32_t Flatten(vlTransitionEffect *rec) {
    vlBitMap *flat = AllocBitMap(rec->width, rec->height);
    if (!flat) return ERR_MEM;
    vlErrorCode e = 0;
    {
        LayerLeftOut out(rec->layer);
        e = SnapshotDisplay(rec, flat, rec->x, rec->y, rec->width, rec->height);
    }
    if (e) {
        FreeBitMap(flat);
        return e;
    }
    SafeBlt(rec->state, rec->newPicture, 0, 0, flat, 0, 0, rec->width, rec->height, rec->width, rec->height,
            rec->width, rec->height, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, rec->newMask, rec->newAlpha, nullptr);
    ReleaseNewPicture(rec);
    rec->newPicture = flat;
    rec->ownsPicture = 1;
    return 0;
}

// One frame; a layer being shown stops being hidden from its first frame
// on (the pieces draw it meanwhile).
int32_t Step(vlTransitionEffect *rec, int32_t *done) {
    if (rec->layer && rec->targetKind == FXTARGET_LAYER && rec->frame == 0) {
        rec->layer->hidden = 0;
        rec->layer->pending = 0;
    }
    return rec->stepFunction(rec, done);
}

// The script steps the job between its own drawing: the emulated
// background or the layer's place may have changed since the last frame.
int32_t AsyncStep(void *userData, int32_t *done) {
    auto *rec = static_cast<vlTransitionEffect *>(userData);
    vlLayer *l = rec->layer;
    if (rec->bgpicEmu && !IsScrollEffect(rec->effect) && !IsWholeDisplayEffect(rec->effect)) {
        if (RefreshEmulatedBGPic(rec, 2) & 2) {
            if (vlErrorCode e = DrawToFrame(rec, rec->frame, 0)) return e;
            if (l) InvalidateLayer(rec->state, l);
        }
    } else if (rec->layerMode && l && l->display) {
        rec->x = l->display->drawnX;
        rec->y = l->display->drawnY;
    }
    return Step(rec, done);
}

void AsyncFinish(void *userData, int32_t) { FinishTransition(static_cast<vlTransitionEffect *>(userData), 1); }
void AsyncFree(void *userData, int32_t flag) { FreeTransition(static_cast<vlTransitionEffect *>(userData), flag); }

// Step 15: the new background whole in the window and both buffers.
void ShowFinalBackground(vlDisplay *d, vlTransitionEffect *rec) {
    if (!rec->newPicture) return;
    BltToWindow(rec->newPicture, 0, 0, d, 0, 0, rec->newPicture->width, rec->newPicture->height, BLTWIN_SCALED);
    const vlBGPic *p = d->bgpic;
    if (p && p->shownBitMap && d->canvas)
        BltBitMap(p->shownBitMap, 0, 0, d->canvas, 0, 0, p->shownWidth, p->shownHeight, 0);
    if (d->composite)
        BltBitMap(rec->newPicture, 0, 0, d->composite, 0, 0, rec->newPicture->width, rec->newPicture->height, 0);
}

}  // namespace

int32_t DrawRandomEffect(int32_t wholeDisplayAllowed) {
    for (;;) {
        const int32_t r = int32_t(drand48() * 141);
        if (r == FX_NONAME || r >= RANDOMEFFECT || !IsEffectBuilt(r)) continue;
        if (!wholeDisplayAllowed && IsWholeDisplayEffect(r)) continue;
        return r;
    }
}

void FinishTransition(vlTransitionEffect *rec, int32_t normal) {
    ReleaseUseCounter(rec);
    if (rec->layerBuffers) {
        RestoreLayer(rec);
        rec->layerBuffers = 0;
    }
    if (vlLayer *l = rec->layer) {
        l->effectBusy = l->effectMoved = 0;
        vlVmState *state = rec->state;
        switch (rec->targetKind) {
        case FXTARGET_LAYER:
            // The composite takes the layer the pieces drew into the window.
            if (normal) InvalidateLayer(state, l);
            break;
        case FXTARGET_HIDELAYER:
            l->hidden = 1;
            if (normal && l->border.on) l->borderFade = 0;
            if (normal) InvalidateLayer(state, l);
            break;
        case FXTARGET_REMOVELAYER:
            if (normal && l->border.on) {
                l->borderFade = 0;
                l->hidden = 1;
            }
            DeleteLayer(state, l, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
            rec->layer = nullptr;
            break;
        default: break;
        }
    }
    rec->finished = 1;
}

void FreeTransition(vlTransitionEffect *rec, int32_t normal) {
    if (!rec) return;
    ReleaseUseCounter(rec);
    if (rec->effectState) {
        if (rec->destroyFunction) rec->destroyFunction(rec, normal);
        FreeMemory(rec->effectState);
        rec->effectState = nullptr;
    }
    ReleaseNewPicture(rec);
    if (rec->layerBuffers) {
        RestoreLayer(rec);
        rec->layerBuffers = 0;
    }
    if (vlLayer *l = rec->layer) {
        l->effectBusy = l->effectMoved = 0;
        if (rec->reverse && l->shadow.on) FreeLayerAlphaCaches(l);
        if (rec->reverse && l->geometryFilter) FreeLayerFilteredPictures(l);
        l->shadowFade = l->borderFade = 0;
        if (!normal && rec->attached && !rec->finished) {
            // A layer the failed run added goes again.
            DeleteLayer(rec->state, l, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
        } else if (!normal) {
            // A layer that was not shown to its end is hidden again.
            if (rec->targetKind == FXTARGET_LAYER && !rec->finished) l->hidden = 1;
            InvalidateLayer(rec->state, l);
        }
    }
    // The background's old picture is the display picture: freed once.
    if (rec->oldPicture && rec->oldPicture != rec->displayPicture) FreeBitMap(rec->oldPicture);
    FreeBitMap(rec->displayPicture);
    FreeMask(rec->spareMask);
    FreeAlphaChannel(rec->spareAlpha);
    FreeMemory(rec);
}

namespace {

// Codes 0 and 1: the layer the job draws is replaced by its predecessor
// (code 0) or has changed (code 1); the picture is taken afresh and the
// effect brought back to its frame, started again when the size changed.
int32_t LayerReplacedOrChanged(vlTransitionEffect *rec, int32_t code, vlLayer *l) {
    vlLayer *next = code == 0 ? PreviousLayer(l) : l;
    if (!rec->layerMode) {
        if (!IsScrollEffect(rec->effect)) return 0;
        if (rec->bgpicEmu && next) {
            if (vlErrorCode e = TakeLayerPicture(rec, next)) return e;
            if (rec->bgpicEmuPicture) rec->bgpicEmuPicture->layersChanged = 1;
            RefreshEmulatedBGPic(rec, 2);
        }
        if (code == 0) {
            l->effectBusy = l->effectMoved = 0;
            rec->layer = next;
            if (next) next->effectBusy = next->effectMoved = 1;
        }
        return 0;
    }
    if (l->display) FreeFilteredPicture(l->display);
    vlLayerContent *oldContent = l->display;
    if (code == 0) {
        l->effectBusy = 0;
        rec->layer = next;
        if (!next || !next->display) {
            // Nothing takes the layer's place: the job draws nothing more.
            FreeLayerWorkPlanes(l);
            rec->layer = nullptr;
            rec->layerBuffers = 0;
            return 0;
        }
        next->effectBusy = 1;
    }
    vlLayerContent *c = next->display;
    if (!c) return 0;
    rec->x = c->drawnX;
    rec->y = c->drawnY;
    const int32_t oldWidth = rec->width, oldHeight = rec->height;
    vlErrorCode e = TakeLayerPicture(rec, next);
    if (e) return e;
    if (!rec->newPicture) return ERR_WRONGUSAGE;
    bool resized = rec->width != oldWidth || rec->height != oldHeight;
    if (!resized) {
        if (code == 0 && oldContent && oldContent != c) {
            FreeBitMap(c->work.bitmap);
            FreeMask(c->work.mask);
            FreeAlphaChannel(c->work.alpha);
            c->work = oldContent->work;
            oldContent->work = vlLayerPlanes{};
        }
        // A content made anew (the display's scale changed) has no working
        // picture yet: it is made as for a new size.
        resized = !c->work.bitmap;
    }
    if (resized) {
        const int32_t f = rec->frame, n = rec->frameCount;
        if (code == 1) FreeLayerWorkPlanes(next);
        else FreeLayerWorkPlanes(l);
        FreeMask(rec->spareMask);
        FreeAlphaChannel(rec->spareAlpha);
        rec->spareMask = nullptr;
        rec->spareAlpha = nullptr;
        if ((e = MakeLayerWorkBuffers(rec))) return e;
        if (rec->effectState) {
            if (rec->destroyFunction) rec->destroyFunction(rec, 0);
            FreeMemory(rec->effectState);
            rec->effectState = nullptr;
        }
        if (rec->bgpicEmu && rec->oldPicture) {
            vlBitMap *old = AllocBitMap(rec->width, rec->height);
            if (!old) return ERR_MEM;
            if (rec->oldPicture != rec->displayPicture) FreeBitMap(rec->oldPicture);
            rec->oldPicture = old;
            if (rec->bgpicEmuPicture) rec->bgpicEmuPicture->layersChanged = 1;
            RefreshEmulatedBGPic(rec, 2);
        }
        rec->stepMode = 0;
        rec->frame = 0;
        rec->frameCount = 0;
        rec->speed = rec->speedOption;
        e = rec->stepFunction(rec, nullptr);
        rec->stepMode = 1;
        if (e) return e;
        if (f && n > 0)
            rec->frame = int32_t(std::clamp<int64_t>(int64_t(f) * rec->frameCount / n, 1, std::max(rec->frameCount, 1)));
        rec->replaying = 1;
    }
    if (rec->frame > 0) {
        const int32_t frame = rec->frame;
        e = DrawToFrame(rec, frame, resized);
    }
    rec->replaying = 0;
    return e;
}

}  // namespace

intptr_t TransitionMessage(int32_t code, void *argument, void *userData, intptr_t extra) {
    auto *rec = static_cast<vlTransitionEffect *>(userData);
    switch (code) {
    case ADM_LAYERREPLACED:
    case ADM_LAYERCHANGED:
        if (!argument || argument != rec->layer) return 0;
        return LayerReplacedOrChanged(rec, code, rec->layer);
    case ADM_REFRESH:
        if (rec->layer) InvalidateLayer(rec->state, rec->layer);
        return 0;
    case ADM_FRAMECOUNT: return rec->frameCount;
    case ADM_CURRENTFRAME: return rec->frame;
    case ADM_SEEK:
        // The wanted frame by address, else in `extra`.
        return DrawToFrame(rec, argument ? *static_cast<const int32_t *>(argument) : int32_t(extra), 0);
    case ADM_GETLAYER:
        if (argument) *static_cast<vlLayer **>(argument) = rec->layer;
        return 0;
    case ADM_QUERYOBJECT:
        if (argument && rec->bgpicEmu) *static_cast<vlBGPic **>(argument) = rec->bgpicEmuPicture;
        return 0;
    case ADM_STEPBRACKET: rec->noRefresh = int32_t(reinterpret_cast<intptr_t>(argument)); return 0;
    default: return 0;
    }
}

int32_t RunTransition(vlTransitionEffect *caller) {
    vlVmState *state = caller->state;
    // The id is checked before anything changes on the display.
    const int32_t id = caller->effect == FX_NONAME ? RANDOMEFFECT : caller->effect;
    if (id < 0 || id > RANDOMEFFECT) return ERR_WRONGUSAGE;
    vlDisplay *d = nullptr;
    vlErrorCode e = CurrentDisplayOrError(&d);
    if (e) return e;
    // 1.
    auto *rec = static_cast<vlTransitionEffect *>(AllocMemory(int32_t(sizeof(vlTransitionEffect)), 1));
    if (!rec) return ERR_MEM;
    *rec = *caller;
    rec->effect = id;
    rec->speedOption = rec->speed;
    rec->restart = 0;
    auto fail = [&](int32_t error) {
        FreeTransition(rec, 0);
        return error;
    };
    // 2.
    if (d->doubleBuffer) StopDoubleBuffer(state, d);
    // 3.
    const int32_t check = CheckOutput(state, d, rec);
    if (check < 0) return fail(0);
    if (check > 0) return fail(check);
    // 4.
    const bool background = rec->targetKind == FXTARGET_BGPIC;
    const bool random = rec->effect == RANDOMEFFECT;
    const int32_t asked = rec->effect;
    for (;;) {
        rec->effect = random ? DrawRandomEffect(background || rec->bgpicEmu) : asked;
        if (!background && IsWholeDisplayEffect(rec->effect) &&
            !(rec->targetKind == FXTARGET_LAYER && rec->bgpicEmu))
            rec->effect = FX_HSTRIPES;
        // 5.
        if (rec->reverse) rec->effect = ReverseEffect(rec->effect);
        // A random pick of an effect that is not built draws again.
        if (!random || IsEffectBuilt(rec->effect)) break;
    }
    // 11 (looked up before anything is made: an id not built fails here).
    if ((e = LookupEffect(rec->effect, &rec->stepFunction, &rec->destroyFunction))) return fail(e);
    // 6.
    if ((e = SetUpTarget(state, d, rec))) return fail(e);
    // 10 (the output's size is needed by 7 to 9).
    OutputTargetSize(&rec->outputWidth, &rec->outputHeight);
    rec->scaledDisplay = d->autoScale && d->scaleWidth && d->scaleHeight;
    rec->bltFlags = rec->scaledDisplay ? 36 : 4;
    if (background && d->layersOn) rec->bltFlags = rec->scaledDisplay ? 100 : 68;
    // 7.
    const bool visible = Visible(rec, rec->outputWidth, rec->outputHeight);
    // 8.
    if (!rec->layerMode && !background && (rec->newMask || rec->newAlpha) && !IsTransparentOkEffect(rec->effect) &&
        visible && (e = Flatten(rec)))
        return fail(e);
    // 9.
    if (NeedsOldPicture(rec->effect, rec->layerMode)) {
        if (background) {
            rec->oldPicture = rec->displayPicture;
        } else {
            rec->oldPicture = AllocBitMap(rec->width, rec->height);
            if (!rec->oldPicture) return fail(ERR_MEM);
            // A layer being taken off is left out of the old picture, except
            // for the effects that fade or dissolve it away.
            vlLayer *l = rec->reverse ? rec->layer : nullptr;
            const int32_t id = rec->effect;
            const bool keep = id == 97 || id == 98 || id == 114 || id == 116 || id == 117 || (id >= 134 && id <= 139) ||
                              (id == 115 && !rec->layerMode);
            const int32_t hidden = l ? l->hidden : 0;
            if (l && !keep) l->hidden = 1;
            if (visible) e = SnapshotDisplay(rec, rec->oldPicture, rec->x, rec->y, rec->width, rec->height);
            if (l) l->hidden = hidden;
            if (e) return fail(e);
        }
    }
    // 12.
    rec->stepMode = 0;
    if ((e = rec->stepFunction(rec, nullptr))) return fail(e);
    rec->stepMode = 1;
    // 13.
    if (rec->async) {
        vlAsyncDraw *job = nullptr;
        if ((e = CreateAsyncDraw(ADF_FX, AsyncStep, nullptr, AsyncFinish, AsyncFree, TransitionMessage, rec, &job)))
            return fail(e);
        VmPushLightUserdata(state, job->header.handle);
        return 1;
    }
    // 14.
    int32_t lastWidth = rec->outputWidth, lastHeight = rec->outputHeight, done = 0, drawnLast = 0;
    // A display that draws its layers at its window's scale keeps its size
    // when the window changes: the layer's content is made anew at the new
    // scale, and the run starts again on it as after a resize.
    double lastScaleX = d->scaleX, lastScaleY = d->scaleY;
    for (;;) {
        int32_t error = 0;
        if (ServiceEventsHook(state, nullptr, &error)) {
            if (error) return fail(error);
            if (drawnLast) FinishTransition(rec, 1);
            break;
        }
        int32_t w = 0, h = 0;
        OutputTargetSize(&w, &h);
        const bool rescaled = rec->layer && d->layerScale && (d->scaleX != lastScaleX || d->scaleY != lastScaleY);
        if (((w != lastWidth || h != lastHeight) && !d->autoScale) || rescaled) {
            rec->aborted = 1;
            if (!background) caller->restart = 1;
            if (vlLayer *l = rec->layer) {
                // The layer the run added goes (the rerun adds it again),
                // whether or not the display scales its layers.
                if (IsScrollEffect(rec->effect) && !rec->attached) {
                    PlaceLayer(state, l, rec->layerX, rec->layerY, 0, 0, nullptr);
                } else if (rec->attached && rec->layerMode) {
                    rec->deferredDelete = 1;
                } else if (rec->attached) {
                    DeleteLayer(state, l, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
                    rec->layer = nullptr;
                } else if (LayerScalingApplies(d, gCurrentOutputTarget) && rec->layerMode) {
                    rec->deferredRefresh = 1;
                } else if (LayerScalingApplies(d, gCurrentOutputTarget)) {
                    l->hidden = rec->targetKind == FXTARGET_LAYER;
                    PlaceLayer(state, l, VL_KEEP_POSITION, VL_KEEP_POSITION, 0, 0, nullptr);
                }
            }
            if (drawnLast && rec->layer) FinishTransition(rec, 1);
            else if (drawnLast) ReleaseUseCounter(rec);
            break;
        }
        if ((e = Step(rec, &done))) return fail(e);
        WaitDisplayFrame(state);
        OutputTargetSize(&lastWidth, &lastHeight);
        lastScaleX = d->scaleX;
        lastScaleY = d->scaleY;
        if (done) {
            drawnLast = 1;
            FinishTransition(rec, 1);
            break;
        }
    }
    // 15.
    if (background && !rec->aborted) ShowFinalBackground(d, rec);
    // 16.
    FreeTransition(rec, 1);
    return 0;
}
