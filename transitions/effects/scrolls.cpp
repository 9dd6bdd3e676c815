// Scrolls: the new picture moves in a straight or curved path from just
// outside the display to its place (or, taken off, from its place to
// outside) through the move engine, one move step per frame, over a copy
// of the display as it was. Replayed to seek: a replay from frame 0 puts
// the move back to its start. The destructor releases the move.
#include <algorithm>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/blit_core.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/moveobject/move_record.h"
#include "imaging/bitmap.h"
#include "imaging/positions.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

struct vlScrollState {
    vlMove move;
    vlMove start;  // the move as it stood before its first step
    int32_t stepped;
};

void StartPosition(int32_t id, int32_t x, int32_t y, int32_t *sx, int32_t *sy) {
    *sx = x;
    *sy = y;
    switch (id) {
    case 47: *sx = VL_POS_LEFTOUT; break;
    case 48: *sx = VL_POS_RIGHTOUT; break;
    case 49: *sy = VL_POS_TOPOUT; break;
    case 50: *sy = VL_POS_BOTTOMOUT; break;
    case 51: *sx = VL_POS_RIGHTOUT, *sy = VL_POS_TOPOUT; break;
    case 52: *sx = VL_POS_RIGHTOUT, *sy = VL_POS_BOTTOMOUT; break;
    case 53: *sx = VL_POS_LEFTOUT, *sy = VL_POS_BOTTOMOUT; break;
    default: *sx = VL_POS_LEFTOUT, *sy = VL_POS_TOPOUT; break;
    }
}

// The clean background over the picture's current rectangle.
void ClearMoved(vlMove *m) {
    vlDisplay *d = gCurrentDisplay;
    const vlBGPic *output = gCurrentOutputTarget;
    if (!d || !output || !m->background) return;
    const int32_t tw = m->background->width, th = m->background->height;
    int64_t x1 = std::max<int64_t>(m->x, 0), y1 = std::max<int64_t>(m->y, 0);
    int64_t x2 = std::min<int64_t>(int64_t(m->x) + m->width, tw), y2 = std::min<int64_t>(int64_t(m->y) + m->height, th);
    if (x1 >= x2 || y1 >= y2) return;
    SafeBlt(m->vm, m->background, int32_t(x1), int32_t(y1), d->selectedPicture, int32_t(x1), int32_t(y1),
            int32_t(x2 - x1), int32_t(y2 - y1), tw, th, output->shownWidth, output->shownHeight,
            m->blitFlags | SAFEBLT_CANVAS, nullptr, nullptr, output->clipRegion);
}

}  // namespace

int32_t ScrollStep(vlTransitionEffect *rec, int32_t *done) {
    if (rec->stepMode == 0) {
        if (rec->layer) {
            rec->layer->hidden = 0;
            rec->layer->pending = 0;
        }
        if (AllocEffectState(rec, sizeof(vlScrollState))) return ERR_MEM;
        auto *st = EffectState<vlScrollState>(rec);
        vlMove &m = st->move;
        m.embedded = 1;
        if (rec->parameter == RANDOMPARAMETER) rec->parameter = 0;
        const int32_t step = StepOfSpeed(rec->speed);
        if (step == 0) return ERR_WRONGUSAGE;
        m.vm = rec->state;
        m.type = OBJ_NOOBJECT;
        m.layer = rec->layer;
        if (!rec->layer) {
            m.bitmap = rec->newPicture;
            m.mask = rec->newMask;
            m.alpha = rec->newAlpha;
        }
        m.width = rec->width;
        m.height = rec->height;
        int32_t sx, sy;
        StartPosition(rec->effect, rec->x, rec->y, &sx, &sy);
        m.x = rec->reverse ? rec->x : sx;
        m.y = rec->reverse ? rec->y : sy;
        m.x2 = rec->reverse ? sx : rec->x;
        m.y2 = rec->reverse ? sy : rec->y;
        m.fx = rec->parameter;
        m.baseStep = step;  // the move engine keeps it within the distance
        const vlDisplay *d = gCurrentDisplay;
        if (rec->targetKind == FXTARGET_BGPIC && d && d->layersOn) m.blitFlags |= 0x40;
        if (const int32_t e = StartMove(&m)) return e;
        st->start = m;
        return 0;
    }
    if (rec->stepMode == 2) return 0;  // drawn again by replay
    auto *st = EffectState<vlScrollState>(rec);
    vlMove &m = st->move;
    if (!m.step) return 0;
    if (rec->frame == 0 && st->stepped) {
        // A replay starts the move again from its start.
        ClearMoved(&m);
        m = st->start;
    }
    int32_t finished = 0;
    if (const int32_t e = m.step(&m, &finished)) return e;
    st->stepped = 1;
    if (finished && done) *done = 1;
    rec->frame++;
    return 0;
}

void ScrollDestroy(vlTransitionEffect *rec, int32_t normal) {
    auto *st = EffectState<vlScrollState>(rec);
    // A layer ends at its own place whether it scrolled in or out; the
    // areas are refreshed only when the effect was not aborted.
    if (rec->layer) PlaceLayer(rec->state, rec->layer, rec->layerX, rec->layerY, 0, !normal, nullptr);
    // What a move that failed to start had taken is released too.
    st->move.embedded = 1;  // the record is the effect's state block
    FreeMoveRecord(&st->move);
    st->move.free = nullptr;
    st->move.step = nullptr;
}
