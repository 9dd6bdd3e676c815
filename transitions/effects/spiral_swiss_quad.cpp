// Wipes that uncover the new picture in place, piece by piece: a spiral of
// strips from the outer border inward, four rectangles growing from the
// corners, and rectangles growing from the centres of the quadrants (two
// diagonal quadrants first, then the other two). All are replayed (no
// seek) and none has a destructor.
#include <algorithm>

#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

struct vlSpiralState {
    int32_t position, phase, stripX, stripY;
    int32_t widths[8];   // 7 used
    int32_t heights[8];  // 6 used
    int32_t counting;    // the init's dry run: nothing is drawn
};

struct vlSwissState {
    int32_t p, previousWidth, previousHeight;
};

struct vlQuadState {
    int32_t previousWidth, previousHeight, p, phaseStart, second, quadrant;
};

void NewPiece(vlTransitionEffect *rec, int64_t x, int64_t y, int64_t w, int64_t h) {
    if (w <= 0 || h <= 0) return;
    const int64_t hi = int64_t(1) << 30, lo = -hi;
    DrawPiece(rec, rec->newPicture, int32_t(std::clamp(x, lo, hi)), int32_t(std::clamp(y, lo, hi)),
              int32_t(std::min(w, hi)), int32_t(std::min(h, hi)), int32_t(std::clamp(x, lo, hi)),
              int32_t(std::clamp(y, lo, hi)), 1);
}

// The rectangle of a growing side d: d along the longer dimension, the
// shorter one in proportion plus one.
void GrowingSize(const vlTransitionEffect *rec, int64_t d, int64_t *w, int64_t *h) {
    const int64_t W = rec->width, H = rec->height, L = std::max(W, H), m = std::min(W, H);
    const int64_t other = int64_t((long double)m / (long double)L * (long double)d + 1.0L);
    *w = W < H ? other : d;
    *h = W < H ? d : other;
}

int32_t CornerStep(vlTransitionEffect *rec) {
    const int32_t W = rec->width, H = rec->height;
    return std::clamp(StepSize(rec->speed, std::max(W, H), 120, 60, 240), 1, 30);
}

// The spiral's column width and row height.
int32_t SpiralColumn(const vlTransitionEffect *rec) { return rec->width / 7 + 1; }
int32_t SpiralRow(const vlTransitionEffect *rec) { return rec->height / 6 + 1; }

void SpiralReset(vlTransitionEffect *rec, vlSpiralState *st) {
    st->position = 0;
    st->phase = 0;
    st->stripX = rec->width - SpiralColumn(rec);
    st->stripY = 0;
}

// One spiral frame: the strip at the position, then the move toward the
// phase's end, or the next phase once the end is reached.
void SpiralFrame(vlTransitionEffect *rec, vlSpiralState *st, int32_t *done) {
    const int64_t W = rec->width, H = rec->height, cw = SpiralColumn(rec), rh = SpiralRow(rec), s = rec->speed;
    const int32_t phase = st->phase;
    const bool vertical = phase % 2 == 0;
    if (!st->counting) {
        if (vertical) NewPiece(rec, st->stripX, st->position, cw, s);
        else NewPiece(rec, st->position, st->stripY, s, rh);
    }
    // The end of each phase and whether it moves toward larger positions.
    static const int8_t kForward[12] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
    int64_t end = 0;
    switch (phase) {
    case 0: end = H - 1; break;
    case 1: end = 0; break;
    case 2: end = 0; break;
    case 3: end = W - cw; break;
    case 4: end = H - rh; break;
    case 5: end = cw; break;
    case 6: end = rh; break;
    case 7: end = W - 2 * cw; break;
    case 8: end = H - 2 * rh; break;
    case 9: end = 2 * cw; break;
    case 10: end = 2 * rh; break;
    default: end = W - 3 * cw; break;
    }
    if (st->position != end) {
        const int64_t p = kForward[phase] ? std::min(st->position + s, end) : std::max(st->position - s, end);
        st->position = int32_t(p);
        return;
    }
    int64_t next = 0;
    switch (phase) {
    case 0:
        st->stripY = int32_t(H - rh);
        next = W - cw - s;
        break;
    case 1:
        st->stripX = 0;  // column 0
        next = H - rh - s;
        break;
    case 2:
        st->stripY = 0;  // row 0
        next = cw;
        break;
    case 3:
        st->stripX = int32_t(W - 2 * cw);
        next = rh;
        break;
    case 4:
        st->stripY = int32_t(H - 2 * rh);
        next = W - 2 * cw - s;
        break;
    case 5:
        st->stripX = int32_t(cw);
        next = H - 2 * rh - s;
        break;
    case 6:
        st->stripY = int32_t(rh);
        next = 2 * cw;
        break;
    case 7:
        st->stripX = int32_t(W - 3 * cw);
        next = 2 * rh;
        break;
    case 8:
        st->stripY = int32_t(3 * rh);
        next = W - 3 * cw - s;
        break;
    case 9:
        st->stripX = int32_t(2 * cw);
        next = 3 * rh - s;
        break;
    case 10:
        st->stripY = int32_t(2 * rh);
        next = 3 * cw;
        break;
    default: *done = 1; return;
    }
    st->position = int32_t(next);
    st->phase = phase + 1;
}

}  // namespace

int32_t SpiralStep(vlTransitionEffect *rec, int32_t *done) {
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlSpiralState))) return ERR_MEM;
        auto *st = EffectState<vlSpiralState>(rec);
        int32_t s = rec->speed;
        if (s == NORMALSPEED) s = 10;
        else if (s == FASTSPEED) s = 15;
        else if (s == SLOWSPEED) s = 5;
        rec->speed = std::clamp(s, 1, 30);
        for (int32_t &w : st->widths) w = SpiralColumn(rec);
        for (int32_t &h : st->heights) h = SpiralRow(rec);
        // The frame count is that of a dry run of the same state machine.
        SpiralReset(rec, st);
        st->counting = 1;
        rec->frame = 0;
        int32_t finished = 0;
        while (!finished) {
            SpiralFrame(rec, st, &finished);
            rec->frame++;
        }
        rec->frameCount = rec->frame;
        rec->frame = 0;
        st->counting = 0;
        SpiralReset(rec, st);
        return 0;
    }
    auto *st = EffectState<vlSpiralState>(rec);
    if (rec->frame == 0) SpiralReset(rec, st);
    int32_t finished = 0;
    SpiralFrame(rec, st, &finished);
    if (finished && done) *done = 1;
    EndFrame(rec);
    return 0;
}

int32_t SwissStep(vlTransitionEffect *rec, int32_t *done) {
    const int64_t W = rec->width, H = rec->height, L = std::max(W, H);
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlSwissState))) return ERR_MEM;
        rec->speed = CornerStep(rec);
        rec->frameCount = FrameCount(int32_t(L / 2), rec->speed, 1);
        return 0;
    }
    auto *st = EffectState<vlSwissState>(rec);
    if (rec->frame == 0) *st = vlSwissState{};
    st->p += rec->speed;
    int64_t w = 0, h = 0;
    GrowingSize(rec, st->p, &w, &h);
    const int64_t pw = st->previousWidth, ph = st->previousHeight;
    if (st->p < L / 2) {
        NewPiece(rec, pw, 0, w - pw, h);
        NewPiece(rec, 0, ph, w, h - ph);
        NewPiece(rec, 0, H - h, w, h - ph);
        NewPiece(rec, pw, H - ph, w - pw, ph);
        NewPiece(rec, W - w, H - h, w, h - ph);
        NewPiece(rec, W - w, H - ph, w - pw, ph);
        NewPiece(rec, W - w, 0, w - pw, h);
        NewPiece(rec, W - w, ph, w, h - ph);
    } else {
        if (done) *done = 1;
        NewPiece(rec, 0, 0, W, H);
    }
    st->previousWidth = int32_t(w);
    st->previousHeight = int32_t(h);
    EndFrame(rec);
    return 0;
}

int32_t QuadRectStep(vlTransitionEffect *rec, int32_t *done) {
    const int64_t W = rec->width, H = rec->height, L = std::max(W, H), qw = W / 2, qh = H / 2;
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlQuadState))) return ERR_MEM;
        const int32_t s = CornerStep(rec);
        rec->speed = s;
        // The second phase starts on a frame of its own even when the first
        // step already covers the whole side.
        rec->frameCount = std::max(FrameCount(int32_t(L), s, 1), FrameCount(int32_t(L / 2), s, 1) + 1);
        return 0;
    }
    auto *st = EffectState<vlQuadState>(rec);
    if (rec->frame == 0) *st = vlQuadState{};
    st->p += rec->speed;
    const int64_t d = int64_t(st->p) - st->phaseStart;
    int64_t w = 0, h = 0, gx = 0, gy = 0;
    GrowingSize(rec, d, &w, &h);
    if (w < qw) {
        gx = (qw - w) / 2;
        gy = (qh - h) / 2;
    } else {
        w = qw;
        h = qh;
    }
    if (st->second) gx += qw;
    const int64_t pw = st->previousWidth, ph = st->previousHeight;
    const int64_t sw = (w - pw) / 2 + 1, sh = (h - ph) / 2 + 1;
    auto ring = [&](int64_t x, int64_t y) {
        NewPiece(rec, x, y, sw, h);
        NewPiece(rec, x + sw, y, pw, sh);
        NewPiece(rec, x + w - sw, y, sw, h);
        NewPiece(rec, x + sw, y + h - sh, pw, sh);
    };
    ring(gx, gy);
    ring(st->second ? gx - (W & 1) - qw : qw + gx + (W & 1), qh + gy + (H & 1));
    if (st->p >= L / 2 && !st->second) {
        st->phaseStart = st->p;
        st->second = 1;
        st->quadrant = 1;
        st->previousWidth = st->previousHeight = 0;
    } else if (st->p < L) {
        st->previousWidth = int32_t(w);
        st->previousHeight = int32_t(h);
    } else {
        if (done) *done = 1;
        NewPiece(rec, 0, 0, W, H);
    }
    EndFrame(rec);
    return 0;
}
