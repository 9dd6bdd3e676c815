// Effects that move pictures: gates, where the old picture splits in two
// halves that slide apart or the new picture's halves slide together;
// pushes, where the new picture pushes the old one off the output; flows,
// where the new picture runs in from one edge with its front row or
// column smeared to the far edge. Gates and pushes are whole-display
// effects (drawn at output coordinates from 0, 0). All can seek: their
// positions follow from the frame number.
#include <algorithm>

#include "display/graphics/blit_core.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "display/layers/layer_record.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

struct vlFlowState {
    vlBitMap *work;  // the frame being composed (display mode)
};

// Frames drawn once this one is: a normal frame k draws the state of k + 1
// steps, a seek to n that of n steps.
int64_t StepsOf(const vlTransitionEffect *rec) {
    return rec->stepMode == 2 ? int64_t(rec->frame) : int64_t(rec->frame) + 1;
}

void Finish(vlTransitionEffect *rec) {
    if (rec->stepMode != 2) EndFrame(rec);
}

// A band of rows (or columns) of a picture, at a position along the same axis.
void Band(vlTransitionEffect *rec, const vlBitMap *picture, bool columns, int64_t first, int64_t count, int64_t at) {
    if (count <= 0) return;
    const int64_t total = columns ? rec->width : rec->height;
    if (first < 0) {
        count += first;
        at -= first;
        first = 0;
    }
    count = std::min(count, total - first);
    if (count <= 0 || at >= (columns ? rec->outputWidth : rec->outputHeight) || at + count <= 0) return;
    const int32_t c = int32_t(count), f = int32_t(first), a = int32_t(std::clamp<int64_t>(at, INT32_MIN, INT32_MAX));
    if (columns) DrawPieceAt(rec, picture, f, 0, c, rec->height, a, 0, 0);
    else DrawPieceAt(rec, picture, 0, f, rec->width, c, 0, a, 0);
}

}  // namespace

int32_t GateStep(vlTransitionEffect *rec, int32_t *done) {
    const int32_t id = rec->effect;
    const bool columns = id == FX_VOPENGATE || id == FX_VCLOSEGATE;
    const bool open = id == FX_HOPENGATE || id == FX_VOPENGATE;
    const int64_t H = columns ? rec->width : rec->height, hh = H / 2, hh2 = H - hh;
    const int64_t b0 = hh + (H % 2);
    if (rec->stepMode == 0) {
        const int32_t s = StepSize(rec->speed, int32_t(H), 80, 30, 200);
        rec->speed = s;
        rec->frameCount = open ? FrameCount(int32_t(b0 - s), s, 0) : FrameCount(int32_t(hh - s), s, 0);
        // A closing gate starts from the old picture in the layer's working picture.
        vlLayerContent *c = LayerWork(rec);
        if (!open && c && rec->oldPicture)
            LayerPieceBlt(rec->oldPicture, 0, 0, c->work.bitmap, c->work.mask, c->work.alpha, 0, 0, rec->width,
                          rec->height, rec->oldPicture->width, rec->oldPicture->height, rec->width, rec->height,
                          nullptr, nullptr, rec, LPB_NOCOMPOSE);
        return 0;
    }
    const int64_t s = rec->speed, n = StepsOf(rec);
    int32_t last = 0;
    // An emulated background may have been drawn into since the last frame.
    const int32_t redrawn = rec->bgpicEmu ? RefreshEmulatedBGPic(rec, 3) : 0;
    if (open) {
        int64_t b = b0 - s * n, a = H - b0 + s * n;
        if (a >= H || b < 1) {
            a = H;
            b = 0;
            last = 1;
        }
        Band(rec, rec->oldPicture, columns, 0, hh, b - hh);
        if (rec->stepMode == 2 || (redrawn & 2)) {
            Band(rec, rec->newPicture, columns, b, a - b, b);
        } else {
            Band(rec, rec->newPicture, columns, b, s, b);
            Band(rec, rec->newPicture, columns, a - s, s, a - s);
        }
        Band(rec, rec->oldPicture, columns, H - hh2, hh2, a);
    } else {
        if (rec->stepMode == 2) Band(rec, rec->oldPicture, columns, 0, H, 0);
        int64_t b = s * n, a = H - s * n;
        if (a <= hh2 || b >= hh) {
            a = hh2;
            b = hh;
        }
        if ((redrawn & 1) && rec->stepMode != 2) Band(rec, rec->oldPicture, columns, b, a - b, b);
        if (a == hh2 && b == hh) {
            last = 1;
            Band(rec, rec->newPicture, columns, 0, H, 0);
        } else {
            Band(rec, rec->newPicture, columns, 0, hh, b - hh);
            Band(rec, rec->newPicture, columns, H - hh2, hh2, a);
        }
    }
    if (last && done) *done = 1;
    Finish(rec);
    return 0;
}

int32_t PushStep(vlTransitionEffect *rec, int32_t *done) {
    const int32_t id = rec->effect;
    const bool columns = id == FX_PUSHLEFT || id == FX_PUSHRIGHT;
    const int64_t D = columns ? rec->width : rec->height;
    if (rec->stepMode == 0) {
        const int32_t s = StepSize(rec->speed, int32_t(D), 40, 10, 100);
        rec->speed = s;
        rec->frameCount = FrameCount(int32_t(D - s), s, 0);
        return 0;
    }
    int64_t p = int64_t(rec->speed) * StepsOf(rec);
    if (p >= D) {
        p = D;
        if (done) *done = 1;
    }
    if (rec->bgpicEmu) RefreshEmulatedBGPic(rec, 3);
    const bool forward = id == FX_PUSHLEFT || id == FX_PUSHTOP;
    Band(rec, rec->newPicture, columns, 0, D, forward ? p - D : D - p);
    Band(rec, rec->oldPicture, columns, 0, D, forward ? p : -p);
    Finish(rec);
    return 0;
}

namespace {

// Flow coordinates: u runs from the entry edge; a band of u maps to
// picture rows (H flows) or columns (V flows), mirrored for the flows from
// the bottom and the right.
struct vlFlowAxis {
    bool columns, mirrored;
    int64_t length;
    // The picture's first line and count for the band u0 .. u0 + count - 1.
    int64_t First(int64_t u0, int64_t count) const { return mirrored ? length - u0 - count : u0; }
};

void CopyLines(vlBitMap *from, vlBitMap *to, const vlFlowAxis &ax, int64_t first, int64_t count, int32_t W,
               int32_t H) {
    if (count <= 0) return;
    if (ax.columns) ClippedBlt(from, int32_t(first), 0, to, int32_t(first), 0, int32_t(count), H, W, H, W, H);
    else ClippedBlt(from, 0, int32_t(first), to, 0, int32_t(first), W, int32_t(count), W, H, W, H);
}

// Layer mode: lines of the new picture (with their coverage) into the
// working picture, `count` lines from `from` to `to` along the axis.
void LayerLines(vlTransitionEffect *rec, const vlFlowAxis &ax, int64_t from, int64_t to, int64_t count) {
    vlLayerContent *c = LayerWork(rec);
    if (!c || count <= 0) return;
    const int32_t W = rec->width, H = rec->height;
    const int32_t sx = ax.columns ? int32_t(from) : 0, sy = ax.columns ? 0 : int32_t(from);
    const int32_t dx = ax.columns ? int32_t(to) : 0, dy = ax.columns ? 0 : int32_t(to);
    const int32_t w = ax.columns ? int32_t(count) : W, h = ax.columns ? H : int32_t(count);
    LayerPieceBlt(rec->newPicture, sx, sy, c->work.bitmap, c->work.mask, c->work.alpha, dx, dy, w, h, W, H, W, H,
                  rec->newMask, rec->newAlpha, rec, LPB_NOCOMPOSE | LPB_KEEPSPARE);
}

// The flow in the layer's working picture: the new picture up to the front
// f, its front line smeared over the rest; hiding moves the front back and
// at the end takes the whole layer away.
int32_t LayerFlowStep(vlTransitionEffect *rec, const vlFlowAxis &ax, int32_t *done) {
    vlLayerContent *c = LayerWork(rec);
    const int32_t W = rec->width, H = rec->height;
    const int64_t s = rec->speed, L = ax.length, steps = StepsOf(rec);
    const bool seek = rec->stepMode == 2;
    int64_t f = rec->reverse ? L - s * steps : s * steps;
    bool last = false;
    if (!rec->reverse && f >= L) f = L, last = true;
    if (rec->reverse && f <= s) f = std::max<int64_t>(f, 0), last = true;
    if (c && (seek || (rec->reverse && last)))
        LayerPieceBlt(nullptr, 0, 0, c->work.bitmap, c->work.mask, c->work.alpha, 0, 0, W, H, W, H, W, H, nullptr,
                      nullptr, rec, LPB_ERASE | LPB_NOCOMPOSE);
    if (c && !(rec->reverse && last)) {
        // A seek draws everything up to the front; a frame the band that came in.
        const int64_t from = seek || rec->reverse ? 0 : std::max<int64_t>(f - s, 0);
        LayerLines(rec, ax, ax.First(from, f - from), ax.First(from, f - from), f - from);
        if (f > 0)
            for (int64_t u = f; u < L; u++) LayerLines(rec, ax, ax.First(f - 1, 1), ax.First(u, 1), 1);
    }
    if (last && done && !seek) *done = 1;
    if (!seek) {
        ShowLayerWork(rec);
        EndFrame(rec);
    }
    return 0;
}

}  // namespace

int32_t FlowStep(vlTransitionEffect *rec, int32_t *done) {
    const int32_t id = rec->effect, W = rec->width, H = rec->height;
    const vlFlowAxis ax{id == FX_VFLOWLEFT || id == FX_VFLOWRIGHT, id == FX_HFLOWBOTTOM || id == FX_VFLOWRIGHT,
                        (id == FX_VFLOWLEFT || id == FX_VFLOWRIGHT) ? W : H};
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlFlowState))) return ERR_MEM;
        auto *st = EffectState<vlFlowState>(rec);
        const int32_t s = ax.columns ? StepSize(rec->speed, W, 30, 10, 80) : StepSize(rec->speed, H, 50, 20, 120);
        rec->speed = std::clamp(s, 1, 30);
        // Hiding ends once the front is back within one step of the edge.
        rec->frameCount = FrameCount(int32_t(ax.length - rec->speed), rec->speed, rec->layerMode && rec->reverse);
        if (rec->layerMode) return 0;
        st->work = AllocBitMap(W, H);
        if (!st->work) return ERR_MEM;
        return 0;
    }
    if (rec->layerMode) return LayerFlowStep(rec, ax, done);
    auto *st = EffectState<vlFlowState>(rec);
    vlBitMap *work = st->work;
    const int64_t s = rec->speed, L = ax.length;
    int64_t f = s * StepsOf(rec);
    if (f >= L) {
        f = L;
        if (done) *done = 1;
    }
    // In a seek the whole picture of the frame is composed; in a frame only
    // the band that changed and what lies beyond it.
    const int64_t from = rec->stepMode == 2 ? 0 : std::max<int64_t>(f - s, 0);
    const bool transparent = rec->newMask || rec->newAlpha;
    if (transparent || rec->stepMode == 2) CopyLines(rec->oldPicture, work, ax, ax.First(from, L - from), L - from, W, H);
    if (f > from) {
        const int64_t first = ax.First(from, f - from);
        const int32_t x = ax.columns ? int32_t(first) : 0, y = ax.columns ? 0 : int32_t(first);
        const int32_t w = ax.columns ? int32_t(f - from) : W, h = ax.columns ? H : int32_t(f - from);
        SafeBlt(rec->state, rec->newPicture, x, y, work, x, y, w, h, W, H, W, H, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES,
                rec->newMask, rec->newAlpha, nullptr);
    }
    // The front line smeared over the rest.
    if (f > 0) {
        const int64_t front = ax.First(f - 1, 1);
        for (int64_t u = f; u < L; u++) {
            const int64_t line = ax.First(u, 1);
            if (ax.columns) BltBitMap(work, int32_t(front), 0, work, int32_t(line), 0, 1, H, 0);
            else BltBitMap(work, 0, int32_t(front), work, 0, int32_t(line), W, 1, 0);
        }
    }
    const int64_t first = ax.First(from, L - from);
    if (ax.columns) DrawPiece(rec, work, int32_t(first), 0, int32_t(L - from), H, int32_t(first), 0, 0);
    else DrawPiece(rec, work, 0, int32_t(first), W, int32_t(L - from), 0, int32_t(first), 0);
    Finish(rec);
    return 0;
}

void FreeFlowState(vlTransitionEffect *rec, int32_t) {
    auto *st = EffectState<vlFlowState>(rec);
    if (!st) return;
    FreeBitMap(st->work);
    st->work = nullptr;
}
