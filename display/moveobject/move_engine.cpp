// Running a move: the checks and lookups, the first placement, one step
// (advance, draw, next frame), the synchronous loop and the background
// job, and the release of what the move holds.
#include <cstring>

#include "base/lists.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/get_attribute.h"
#include "display/graphics/graphics_library.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/render/display_object.h"
#include "display/moveobject/move_record.h"
#include "display/sprite/sprite_library.h"
#include "display/sprite/sprite_record.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/positions.h"
#include "libs/event/event_dispatch.h"
#include "platform/linux/memory.h"
#include "runtime/core/object_registry.h"
#include "runtime/vm/vm_aux.h"

namespace {

bool Due(const vlTimeval &at) {
    vlTimeval now;
    GetTimeval(&now);
    return now.seconds > at.seconds || (now.seconds == at.seconds && now.microseconds >= at.microseconds);
}

void After(vlTimeval *t, int32_t ms) {
    GetTimeval(t);
    const uint64_t us = uint64_t(t->microseconds) + uint64_t(ms > 0 ? ms : 0) * 1000u;
    t->seconds += uint32_t(us / 1000000u);
    t->microseconds = uint32_t(us % 1000000u);
}

// The delay before the next frame: the anim's own for DEFAULTSPEED (a
// sprite's frames have none: 60 ms).
int32_t FrameDelay(const vlMove *m) {
    if (m->animSpeed != MOVESPEED_DEFAULT) return m->animSpeed;
    int32_t delay = 60;
    if (m->type == OBJ_ANIM && GetAnimAttribute(m->vm, &m->id, ATTRFRAMEDELAY, m->frame + 1, &delay) != 0) delay = 60;
    return delay > 0 ? delay : 0;
}

void ReleasePicture(vlMove *m) {
    if (m->ownsPicture) {
        if (m->bitmap) FreeBitMap(m->bitmap);
        FreeMask(m->mask);
        FreeAlphaChannel(m->alpha);
    }
    m->bitmap = nullptr;
    m->mask = nullptr;
    m->alpha = nullptr;
    m->ownsPicture = 0;
}

// The object's current picture (anims and text objects are looked up
// every step: a freed one ends the move with its lookup's error).
vlErrorCode FetchPicture(vlMove *m) {
    if (m->type == OBJ_BRUSH) return 0;
    if (m->type == OBJ_TEXTOBJECT) {
        vlObjectPicture p{};
        vlErrorCode e = FindTextObjectPicture(m->vm, &m->id, &p);
        if (e) return e;
        m->bitmap = const_cast<vlBitMap *>(p.bitmap);
        m->mask = const_cast<vlMask *>(p.mask);
        m->alpha = const_cast<vlAlphaChannel *>(p.alpha);
        return 0;
    }
    if (m->type == OBJ_ANIM) {
        if (m->ownsPicture && m->bitmap) return 0;
        ReleasePicture(m);
        int32_t w = 0, h = 0, owned = 0;
        vlErrorCode e = GetAnimFramePictures(m->vm, &m->id, m->frame, 0, &m->bitmap, &m->mask, &m->alpha, &w, &h, &owned);
        if (e) return e;
        m->ownsPicture = owned;
    }
    return 0;
}

// Layers off: the union of the last and the new rectangle is composed from
// the clean background and the picture in the work bitmap, then shown.
void DrawMove(vlMove *m) {
    vlDisplay *d = gCurrentDisplay;
    const vlBGPic *output = gCurrentOutputTarget;
    if (!d || !output || !m->work || !m->background || !m->bitmap) return;
    const int32_t tw = m->work->width, th = m->work->height;
    int64_t x1 = m->previousX < m->x ? m->previousX : m->x, y1 = m->previousY < m->y ? m->previousY : m->y;
    int64_t x2 = (m->previousX > m->x ? int64_t(m->previousX) : int64_t(m->x)) + m->width;
    int64_t y2 = (m->previousY > m->y ? int64_t(m->previousY) : int64_t(m->y)) + m->height;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > tw) x2 = tw;
    if (y2 > th) y2 = th;
    if (x1 >= x2 || y1 >= y2) return;
    const int32_t ax = int32_t(x1), ay = int32_t(y1), aw = int32_t(x2 - x1), ah = int32_t(y2 - y1);
    const int32_t flags = SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES;
    SafeBlt(m->vm, m->background, ax, ay, m->work, ax, ay, aw, ah, tw, th, tw, th, flags, nullptr, nullptr, nullptr);
    // The picture where it meets the area.
    int64_t px1 = m->x > ax ? m->x : ax, py1 = m->y > ay ? m->y : ay;
    int64_t px2 = int64_t(m->x) + m->width, py2 = int64_t(m->y) + m->height;
    if (px2 > x2) px2 = x2;
    if (py2 > y2) py2 = y2;
    if (px1 < px2 && py1 < py2)
        SafeBlt(m->vm, m->bitmap, int32_t(px1 - m->x), int32_t(py1 - m->y), m->work, int32_t(px1), int32_t(py1),
                int32_t(px2 - px1), int32_t(py2 - py1), m->width, m->height, tw, th, flags, m->mask, m->alpha, nullptr);
    SafeBlt(m->vm, m->work, ax, ay, d->selectedPicture, ax, ay, aw, ah, tw, th, output->shownWidth,
            output->shownHeight, m->blitFlags | SAFEBLT_CANVAS, nullptr, nullptr, output->clipRegion);
}

vlErrorCode MoveOutputError(const vlMove *m) {
    const vlDisplay *d = gCurrentDisplay;
    if (!d) return 0;
    if (d->outputKind == OUTPUT_BGPIC) return ERR_SELECTBG;
    if (vlErrorCode e = OutputSelectionError(d)) return e;
    if (d->refreshHeld) return ERR_BEGINREFRESH;
    if (m->type == OBJ_SPRITE && (d->layersOn || (gCurrentOutputTarget && !IsListEmpty(&gCurrentOutputTarget->layers))))
        return ERR_LAYERSOFF;
    return 0;
}

// Finds the object, takes its use counts and its size.
vlErrorCode TakeObject(vlMove *m) {
    switch (m->type) {
    case OBJ_NOOBJECT: return 0;  // the picture and its size come with the record
    case OBJ_BRUSH: {
        vlBrush *b = nullptr;
        vlErrorCode e = FindBrush(m->vm, &m->id, &b, FINDBRUSH_HARDWARE);
        if (e) return e;
        m->lockCounter = &b->locked;
        b->locked++;
        m->bitmap = b->bitmap;
        m->mask = b->mask;
        m->alpha = b->alpha;
        m->width = b->width;
        m->height = b->height;
        return 0;
    }
    case OBJ_SPRITE: {
        vlSprite *s = nullptr;
        vlErrorCode e = FindSprite(&m->id, &s, 0);
        if (e) return e;
        int32_t n = 0;
        while (s->chunks && s->chunks[n]) n++;
        m->lockCounters = static_cast<int32_t **>(AllocMemory(int32_t(sizeof(int32_t *)) * (n + 1), 1));
        if (!m->lockCounters) return ERR_MEM;
        for (int32_t i = 0; i < n; i++) {
            m->lockCounters[i] = &s->chunks[i]->locked;
            s->chunks[i]->locked++;
        }
        m->lockCounter = &s->locked;
        s->locked++;
        m->width = s->width;
        m->height = s->height;
        m->frameCount = s->frameCount;
        return 0;
    }
    case OBJ_TEXTOBJECT: {
        vlObjectPicture p{};
        vlErrorCode e = FindTextObjectPicture(m->vm, &m->id, &p);
        if (e) return e;
        m->width = p.width;
        m->height = p.height;
        return 0;
    }
    case OBJ_LAYER: {
        const vlDisplay *d = gCurrentDisplay;
        if (!d || !d->layersOn || !gCurrentOutputTarget) return ERR_NOLAYERS;
        vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, m->id.id);
        if (!l) return ERR_LAYERRANGE;
        const vlLayerContent *c = l->current;
        m->layer = l;
        m->layerPosition = m->id.id;
        m->throughLayer = 1;
        m->width = c->width;
        m->height = c->height;
        // USELAYERPOSITION takes the layer's own coordinate.
        if (m->x == VL_KEEP_POSITION) m->x = c->x;
        if (m->y == VL_KEEP_POSITION) m->y = c->y;
        if (m->x2 == VL_KEEP_POSITION) m->x2 = c->x;
        if (m->y2 == VL_KEEP_POSITION) m->y2 = c->y;
        return 0;
    }
    case OBJ_ANIM: {
        vlBitMap *b = nullptr;
        vlMask *mask = nullptr;
        vlAlphaChannel *alpha = nullptr;
        int32_t owned = 0, count = 0;
        vlErrorCode e = GetAnimFramePictures(m->vm, &m->id, 0, 0, &b, &mask, &alpha, &m->width, &m->height, &owned);
        if (e) return e;
        m->bitmap = b;
        m->mask = mask;
        m->alpha = alpha;
        m->ownsPicture = owned;
        if (gDisplayHooks.GetAnimAttribute &&
            gDisplayHooks.GetAnimAttribute(m->vm, &m->id, ATTRNUMFRAMES, 0, &count) == 0)
            m->frameCount = count;
        return 0;
    }
    default: return ERR_WRONGUSAGE;
    }
}

int32_t SatAdd(int32_t a, int32_t b) {
    const int64_t v = int64_t(a) + b;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

int32_t AsyncStep(void *data, int32_t *done) { return MoveObjectStep(static_cast<vlMove *>(data), done); }
void AsyncFree(void *data, int32_t) { FreeMoveRecord(static_cast<vlMove *>(data)); }
intptr_t AsyncMessage(int32_t code, void *pointer, void *data, intptr_t) {
    vlMove *m = static_cast<vlMove *>(data);
    if (code == ADM_GETLAYER && pointer) *static_cast<vlLayer **>(pointer) = m->layer;
    // The layer that replaced the moved one stands before it.
    else if (code == ADM_LAYERREPLACED && pointer && pointer == m->layer) m->layer = PreviousLayer(m->layer);
    return 0;
}

// With layers on the object is moved as the front-most layer that shows
// it, or as a new layer at the front at the start position.
vlErrorCode TakeShowingLayer(vlMove *m) {
    vlBGPic *p = gCurrentOutputTarget;
    if (!p) return ERR_NOLAYERS;
    int32_t position = CountLayers(p);
    vlLayer *found = nullptr;
    for (vlLayer *l = LastLayer(&p->layers); l && !found; l = PreviousLayer(l), position--)
        if (l->type == m->type && l->sourceId.id == m->id.id && l->sourceId.handle == m->id.handle) found = l;
    if (found) {
        position++;
        // An anim's layer goes on from the frame it shows.
        if (m->type == OBJ_ANIM && found->current->frame >= 0 && found->current->frame < m->frameCount)
            m->frame = found->current->frame;
    } else {
        vlErrorCode e = 0;
        if (m->type == OBJ_BRUSH) {
            e = AddPictureLayer(m->vm, OBJ_BRUSH, &m->id, 0, 0, m->x, m->y, m->width, m->height, nullptr, nullptr,
                                nullptr, nullptr, nullptr, -1, NEWLAYER_DISPLAYCONTENT);
        } else if (m->type == OBJ_TEXTOBJECT) {
            // The text library makes text object layers (without it no
            // text object was found above).
            e = gDisplayHooks.InsertTextObjectLayer
                    ? gDisplayHooks.InsertTextObjectLayer(m->vm, &m->id, m->x, m->y, nullptr, -1, NEWLAYER_DISPLAYCONTENT)
                    : ERR_WRONGUSAGE;
        } else {
            vlDisplayObjectRequest r{};
            r.state = m->vm;
            r.type = OBJ_ANIM;
            r.ref = &m->id;
            r.x = m->x;
            r.y = m->y;
            e = DisplayObject(r);
        }
        if (e) return e;
        position = CountLayers(p);
        found = GetLayerByIndex(p, position);
        if (!found) return ERR_LAYERRANGE;
    }
    m->layer = found;
    m->layerPosition = position;
    m->throughLayer = 1;
    // The layer draws the object from now on.
    ReleasePicture(m);
    return 0;
}

// A layer gets the next frame through the style engine, which draws it as
// a new record in the old one's place: the layer is the one at the place
// it had just before.
vlErrorCode StepLayerFrame(vlMove *m, int32_t deferred) {
    const int32_t index = GetLayerIndex(m->layer);
    const vlErrorCode e = SetLayerXYFrame(m->vm, m->layer, m->x, m->y, m->frame + 1, deferred);
    m->layer = index > 0 ? GetLayerByIndex(gCurrentOutputTarget, index) : nullptr;
    return e;
}

}  // namespace

int32_t MoveObjectStep(vlMove *m, int32_t *finished) {
    // 1-2.
    AdvanceMove(m, finished);
    // 3.
    if (m->type == OBJ_SPRITE) {
        const int32_t frame = m->frameCount > 0 ? m->frame + 1 : 0;
        if (vlErrorCode e = ShowSprite(m->vm, &m->id, m->x, m->y, frame)) return e;
    } else if (m->throughLayer) {
        // A layer that went away (its picture's layers were freed) ends the move.
        if (!m->layer) {
            *finished = 1;
            return 0;
        }
        PlaceLayer(m->vm, m->layer, m->x, m->y, 0, 0, nullptr);
    } else {
        if (vlErrorCode e = FetchPicture(m)) return e;
        DrawMove(m);
    }
    // 4.
    m->previousX = m->x;
    m->previousY = m->y;
    // 5.
    if (m->frameCount > 0 && Due(m->nextFrameTime)) {
        m->frame = m->frame + 1 >= m->frameCount ? 0 : m->frame + 1;
        After(&m->nextFrameTime, FrameDelay(m));
        if (m->throughLayer && m->layer) {
            // The last step shows its frame at once; the others with the next move.
            if (vlErrorCode e = StepLayerFrame(m, *finished ? 0 : 1)) return e;
        } else if (m->type == OBJ_ANIM) {
            ReleasePicture(m);
        }
        m->frameDue = 1;
    }
    return 0;
}

void FreeMoveRecord(vlMove *m) {
    if (!m) return;
    if (m->lockCounter && *m->lockCounter > 0) (*m->lockCounter)--;
    m->lockCounter = nullptr;
    if (m->lockCounters) {
        for (int32_t **c = m->lockCounters; *c; c++)
            if (**c > 0) (**c)--;
        FreeMemory(m->lockCounters);
        m->lockCounters = nullptr;
    }
    if (m->work) FreeBitMap(m->work);
    if (m->background) FreeBitMap(m->background);
    m->work = m->background = nullptr;
    ReleasePicture(m);
    if (!m->embedded) FreeMemory(m);
}

vlErrorCode GrabMoveBackground(vlMove *m) {
    if (m->work) FreeBitMap(m->work);
    if (m->background) FreeBitMap(m->background);
    m->work = m->background = nullptr;
    const vlDisplay *d = gCurrentDisplay;
    const vlBGPic *output = gCurrentOutputTarget;
    if (!d || !output || !d->canvas) return 0;
    const int32_t w = output->shownWidth, h = output->shownHeight;
    m->work = AllocBitMap(w, h);
    m->background = AllocBitMap(w, h);
    if (!m->work || !m->background) {
        if (m->work) FreeBitMap(m->work);
        if (m->background) FreeBitMap(m->background);
        m->work = m->background = nullptr;
        return ERR_MEM;
    }
    BltBitMap(d->canvas, 0, 0, m->background, 0, 0, w < d->canvas->width ? w : d->canvas->width,
              h < d->canvas->height ? h : d->canvas->height, 0);
    return 0;
}

int32_t StartMove(vlMove *m) {
    vlVmState *state = m->vm;
    vlErrorCode e = 0;
    // 1.
    if (!m->embedded && (e = MoveOutputError(m))) {
        FreeMoveRecord(m);
        return e;
    }
    // 3.
    const vlDisplay *d = gCurrentDisplay;
    const bool layersOn = d && d->layersOn;
    if ((e = TakeObject(m))) {
        FreeMoveRecord(m);
        return e;
    }
    // 4.
    const double ax = m->layer ? m->layer->anchorX : 0.0, ay = m->layer ? m->layer->anchorY : 0.0;
    m->x = ResolveX(m->x, m->width, 0, ax);
    m->y = ResolveY(m->y, m->height, 0, ay);
    m->x2 = ResolveX(m->x2, m->width, 0, ax);
    m->y2 = ResolveY(m->y2, m->height, 0, ay);
    if (m->type == OBJ_TEXTOBJECT && !layersOn) {
        // The picture lies at the text's drawing offset from its position
        // (a text object layer keeps the position and the offset itself).
        vlObjectPicture p{};
        if (FindTextObjectPicture(state, &m->id, &p) == 0) {
            m->x = SatAdd(m->x, p.offsetX);
            m->y = SatAdd(m->y, p.offsetY);
            m->x2 = SatAdd(m->x2, p.offsetX);
            m->y2 = SatAdd(m->y2, p.offsetY);
        }
    }
    // 5.
    if (m->x == m->x2 && m->y == m->y2) {
        if (!m->embedded) {
            FreeMoveRecord(m);
            return 0;
        }
        m->x -= 10;
        m->y -= 10;
    }
    // 6-7.
    m->previousX = m->x;
    m->previousY = m->y;
    PrepareMoveSteps(m, gCurrentOutputTarget ? gCurrentOutputTarget->shownHeight : 0);
    // 8.
    if (m->type == OBJ_SPRITE) {
        e = ShowSprite(state, &m->id, m->x, m->y, m->frameCount > 0 ? 1 : 0);
    } else if (m->type == OBJ_NOOBJECT && m->layer) {
        // A record that brings its own layer (a transition's scroll of a
        // layer) moves that layer.
        m->layerPosition = GetLayerIndex(m->layer);
        m->throughLayer = 1;
        PlaceLayer(state, m->layer, m->x, m->y, 0, 0, nullptr);
    } else if (m->type == OBJ_LAYER || (layersOn && m->type != OBJ_NOOBJECT)) {
        if (m->type != OBJ_LAYER) e = TakeShowingLayer(m);
        if (!e) PlaceLayer(state, m->layer, m->x, m->y, 0, 0, nullptr);
    } else {
        e = GrabMoveBackground(m);
    }
    if (e) {
        if (!m->embedded) FreeMoveRecord(m);
        return e;
    }
    // 9.
    After(&m->nextFrameTime, FrameDelay(m));
    // 10.
    if (m->embedded) {
        m->step = MoveObjectStep;
        m->free = FreeMoveRecord;
        return 0;
    }
    if (m->async) {
        vlAsyncDraw *job = nullptr;
        if ((e = CreateAsyncDraw(ADF_MOVEOBJECT, AsyncStep, nullptr, nullptr, AsyncFree, AsyncMessage, m, &job))) {
            FreeMoveRecord(m);
            return e;
        }
        VmPushLightUserdata(state, job);
        return 1;
    }
    int32_t width = gCurrentOutputTarget ? gCurrentOutputTarget->shownWidth : 0;
    int32_t height = gCurrentOutputTarget ? gCurrentOutputTarget->shownHeight : 0;
    for (;;) {
        int32_t status = 0;
        if (ServiceEvents(state, nullptr, &status)) {
            e = status;
            break;
        }
        const vlBGPic *output = gCurrentOutputTarget;
        if (m->type != OBJ_SPRITE && !m->throughLayer && output &&
            (output->shownWidth != width || output->shownHeight != height) &&
            gCurrentDisplay && !gCurrentDisplay->layerScale && !gCurrentDisplay->layersOn) {
            width = output->shownWidth;
            height = output->shownHeight;
            if ((e = GrabMoveBackground(m))) break;
        }
        // The script's event handlers may have removed the moved layer: the
        // move ends then (the engine never holds a layer that is gone).
        if (m->layer && GetLayerIndex(m->layer) < 0) m->layer = nullptr;
        int32_t finished = 0;
        if ((e = MoveObjectStep(m, &finished))) break;
        if (finished) break;
        WaitDisplayFrame(state);
    }
    FreeMoveRecord(m);
    return e;
}
