// Whole-display effects that scale whole pictures or halves of them each
// frame and draw them opaquely: zoom-in (the old picture shrinks to the
// centre on a colour, then the new one grows from it) and zoom-out (the
// same magnified), crushes (the new picture grows from an edge squeezing
// the old one into the rest), flip-coins (the old picture folds to a line,
// then the new one unfolds) and turn-downs (a page turning over). All can
// seek; none has a destructor.
#include <algorithm>
#include <cstdlib>

#include "display/layers/layer_record.h"
#include "imaging/bitmap.h"
#include "imaging/ops/geometry.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

struct vlScaleState {
    int32_t p;
    int32_t px, py, pw, ph;  // the previous rectangle of the shrinking or folding picture
};

struct vlRect {
    int64_t x, y, w, h;
};

uint32_t FillColour(const vlTransitionEffect *rec) {
    return rec->parameter == RANDOMPARAMETER ? 0u : uint32_t(rec->parameter) & 0xFFFFFF;
}

// The source rectangle (sx, sy, sw, sh) of the picture scaled to w x h and
// drawn opaquely at output (X, Y). The rectangle is cut to the picture (a
// background's old picture may be smaller than the new one).
int32_t DrawScaledAt(vlTransitionEffect *rec, const vlBitMap *picture, int64_t sx, int64_t sy, int64_t sw,
                     int64_t sh, int64_t w, int64_t h, int64_t X, int64_t Y) {
    if (!picture || w < 1 || h < 1) return 0;
    w = std::min<int64_t>(w, rec->width);
    h = std::min<int64_t>(h, rec->height);
    sx = std::max<int64_t>(sx, 0);
    sy = std::max<int64_t>(sy, 0);
    sw = std::min<int64_t>(sw, int64_t(picture->width) - sx);
    sh = std::min<int64_t>(sh, int64_t(picture->height) - sy);
    if (sw < 1 || sh < 1) return 0;
    vlBitMap *scaled = nullptr;
    const int32_t e = ScaleBitMap(picture, nullptr, nullptr, int32_t(sx), int32_t(sy), nullptr, int32_t(sw),
                                  int32_t(sh), int32_t(w), int32_t(h), 0, &scaled, nullptr, nullptr);
    if (e) return e;
    if (!scaled) return 0;
    DrawPieceAt(rec, scaled, 0, 0, int32_t(w), int32_t(h), int32_t(std::clamp<int64_t>(X, INT32_MIN, INT32_MAX)),
                int32_t(std::clamp<int64_t>(Y, INT32_MIN, INT32_MAX)), 0);
    FreeBitMap(scaled);
    return 0;
}

int32_t DrawWhole(vlTransitionEffect *rec, const vlBitMap *picture, int64_t w, int64_t h, int64_t X, int64_t Y) {
    return DrawScaledAt(rec, picture, 0, 0, rec->width, rec->height, w, h, X, Y);
}

void Fill(vlTransitionEffect *rec, int64_t x, int64_t y, int64_t w, int64_t h) {
    if (w < 1 || h < 1) return;
    FillEffectRect(rec, int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                   int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), int32_t(std::min<int64_t>(w, INT32_MAX)),
                   int32_t(std::min<int64_t>(h, INT32_MAX)), FillColour(rec), 0);
}

// p of this frame: a normal frame k stands at s (k + 1), a seek to n at s n.
int64_t Position(vlTransitionEffect *rec) {
    const int64_t s = rec->speed;
    if (rec->stepMode == 2) return s * rec->frame;
    auto *st = EffectState<vlScaleState>(rec);
    return rec->frame == 0 ? s : st->p;
}

// p held at the end; true there.
bool AtEnd(int64_t *p, int64_t end) {
    if (*p < end) return false;
    *p = end;
    return true;
}

// The end of a frame: the last one is reported (played frames only), p
// moves on.
int32_t Finish(vlTransitionEffect *rec, int32_t *done, bool last, int64_t p) {
    auto *st = EffectState<vlScaleState>(rec);
    if (last && done && rec->stepMode != 2) *done = 1;
    st->p = int32_t(std::min<int64_t>(p + rec->speed, INT32_MAX));
    if (rec->stepMode != 2) EndFrame(rec);
    return 0;
}

void Remember(vlScaleState *st, const vlRect &r) {
    st->px = int32_t(r.x);
    st->py = int32_t(r.y);
    st->pw = int32_t(r.w);
    st->ph = int32_t(r.h);
}

int32_t InitScaleEffect(vlTransitionEffect *rec, int64_t D, int64_t countDistance) {
    if (AllocEffectState(rec, sizeof(vlScaleState))) return ERR_MEM;
    auto *st = EffectState<vlScaleState>(rec);
    const int32_t s = StepSize(rec->speed, int32_t(std::min<int64_t>(D, INT32_MAX)), 60, 30, 120);
    rec->speed = s;
    st->p = s;
    st->px = st->py = 0;
    st->pw = rec->width;
    st->ph = rec->height;
    rec->frameCount = FrameCount(int32_t(std::clamp<int64_t>(countDistance - s, INT32_MIN, INT32_MAX)), s, 0);
    return 0;
}

// The previous rectangle starts again at the whole picture on a first frame.
void ResetPrevious(vlTransitionEffect *rec) {
    auto *st = EffectState<vlScaleState>(rec);
    if (rec->stepMode == 1 && rec->frame == 0) {
        st->px = st->py = 0;
        st->pw = rec->width;
        st->ph = rec->height;
    }
}

}  // namespace

int32_t ZoomInOutStep(vlTransitionEffect *rec, int32_t *done) {
    const int64_t W = rec->width, H = rec->height, C = std::max(W, H);
    const bool in = rec->effect == FX_ZOOMIN;
    if (rec->stepMode == 0) return InitScaleEffect(rec, C, 2 * C);
    auto *st = EffectState<vlScaleState>(rec);
    const bool seek = rec->stepMode == 2;
    ResetPrevious(rec);
    int64_t p = Position(rec);
    // An emulated background may have been drawn into since the last frame.
    const int32_t redrawn = rec->bgpicEmu ? RefreshEmulatedBGPic(rec, 2 | (p <= C ? 1 : 0)) : 0;
    if ((seek || redrawn) && in) Fill(rec, 0, 0, W, H);
    vlRect r{0, 0, W, H};
    const bool last = AtEnd(&p, 2 * C);
    if (!last) {
        const int64_t k = std::max<int64_t>(std::llabs(C - p), 1);
        if (W < H) {
            r.h = k;
            r.w = int64_t((long double)W / (long double)H * (long double)k + 1);
        } else {
            r.w = k;
            r.h = int64_t((long double)H / (long double)W * (long double)k + 1);
        }
        r.w = std::min(r.w, W);
        r.h = std::min(r.h, H);
        r.x = (W - r.w) / 2;
        r.y = (H - r.h) / 2;
    }
    const vlBitMap *picture = p <= C ? rec->oldPicture : rec->newPicture;
    int32_t e = 0;
    if (in) {
        // The borders the shrinking picture left are filled before it is
        // drawn, so that a played frame equals a seek to it; also on the
        // first frame of the new picture, which the old one's last
        // rectangle may exceed.
        if (!seek && !redrawn && p - rec->speed <= C) {
            const int64_t px = st->px, py = st->py, pw = st->pw, ph = st->ph;
            Fill(rec, px, py, r.x - px + 1, ph);
            Fill(rec, px, py, pw, r.y - py + 1);
            Fill(rec, r.x + r.w - 1, py, px + pw - r.x - r.w + 1, ph);
            Fill(rec, px, r.y + r.h - 1, pw, py + ph - r.y - r.h + 1);
        }
        e = DrawWhole(rec, picture, r.w, r.h, r.x, r.y);
    } else {
        e = DrawScaledAt(rec, picture, r.x, r.y, r.w, r.h, W, H, 0, 0);
    }
    if (e) return e;
    Remember(st, r);
    return Finish(rec, done, last, p);
}

int32_t CrushStep(vlTransitionEffect *rec, int32_t *done) {
    const int64_t W = rec->width, H = rec->height;
    const int32_t id = rec->effect;
    const bool columns = id == FX_CRUSHLEFT || id == FX_CRUSHRIGHT;
    const int64_t D = columns ? W : H;
    if (rec->stepMode == 0) return InitScaleEffect(rec, D, D);
    int64_t p = Position(rec);
    const bool last = AtEnd(&p, D);
    if (rec->bgpicEmu) RefreshEmulatedBGPic(rec, 3);
    vlRect n{0, 0, W, H}, o{0, 0, W, H};
    switch (id) {
    case FX_CRUSHLEFT: n = {0, 0, p, H}, o = {p, 0, W - p, H}; break;
    case FX_CRUSHRIGHT: n = {W - p, 0, p, H}, o = {0, 0, W - p, H}; break;
    case FX_CRUSHTOP: n = {0, 0, W, p}, o = {0, p, W, H - p}; break;
    default: n = {0, H - p, W, p}, o = {0, 0, W, H - p}; break;
    }
    if (int32_t e = DrawWhole(rec, rec->newPicture, n.w, n.h, n.x, n.y)) return e;
    if (int32_t e = DrawWhole(rec, rec->oldPicture, o.w, o.h, o.x, o.y)) return e;
    return Finish(rec, done, last, p);
}

int32_t FlipCoinStep(vlTransitionEffect *rec, int32_t *done) {
    const int64_t W = rec->width, H = rec->height;
    const int32_t id = rec->effect;
    const bool vertical = id == FX_VFLIPCOIN || id == FX_VLOWFLIPCOIN;
    const int64_t D = vertical ? H : W;
    if (rec->stepMode == 0) return InitScaleEffect(rec, D, 2 * D);
    auto *st = EffectState<vlScaleState>(rec);
    const bool seek = rec->stepMode == 2;
    ResetPrevious(rec);
    int64_t p = Position(rec);
    const int32_t redrawn = rec->bgpicEmu ? RefreshEmulatedBGPic(rec, 2 | (p <= D ? 1 : 0)) : 0;
    if (seek || redrawn) Fill(rec, 0, 0, W, H);
    const bool last = AtEnd(&p, 2 * D);
    const int64_t k = std::max<int64_t>(std::llabs(D - p), 1);
    vlRect r{0, 0, W, H};
    switch (id) {
    case FX_VFLIPCOIN: r = {0, (H - k) / 2, W, k}; break;
    case FX_VLOWFLIPCOIN: r = {0, H - k, W, k}; break;
    case FX_HFLIPCOIN: r = {(W - k) / 2, 0, k, H}; break;
    default: r = {W - k, 0, k, H}; break;
    }
    if (!seek && !redrawn && p - rec->speed <= D) {
        {
            const int64_t px = st->px, py = st->py, pw = st->pw, ph = st->ph;
            switch (id) {
            case FX_VFLIPCOIN:
                Fill(rec, px, py, pw, r.y - py + 1);
                Fill(rec, px, r.y + r.h - 1, pw, py + ph - r.y - r.h + 1);
                break;
            case FX_VLOWFLIPCOIN: Fill(rec, 0, py, pw, ph - r.h); break;
            case FX_HFLIPCOIN:
                Fill(rec, px, py, r.x - px + 1, ph);
                Fill(rec, r.x + r.w - 1, py, px + pw - r.x - r.w + 1, ph);
                break;
            default: Fill(rec, px, 0, pw - r.w, ph); break;
            }
        }
    }
    if (p <= D) {
        Remember(st, r);
    }
    const vlBitMap *picture = p <= D ? rec->oldPicture : rec->newPicture;
    if (int32_t e = DrawWhole(rec, picture, r.w, r.h, r.x, r.y)) return e;
    return Finish(rec, done, last, p);
}

int32_t TurnDownStep(vlTransitionEffect *rec, int32_t *done) {
    const int64_t W = rec->width, H = rec->height;
    const int32_t id = rec->effect;
    const bool vertical = id == FX_TURNDOWNTOP || id == FX_TURNDOWNBOTTOM;
    const int64_t D = vertical ? H : W;
    if (rec->stepMode == 0) {
        // On a layer the old picture lies in the working picture first.
        vlLayerContent *c = LayerWork(rec);
        if (c && rec->oldPicture)
            LayerPieceBlt(rec->oldPicture, 0, 0, c->work.bitmap, c->work.mask, c->work.alpha, 0, 0, rec->width,
                          rec->height, rec->oldPicture->width, rec->oldPicture->height, rec->width, rec->height,
                          nullptr, nullptr, rec, LPB_NOCOMPOSE);
        return InitScaleEffect(rec, D, D);
    }
    // A seek, or an emulated background drawn into since the last frame,
    // starts from the old picture.
    const bool seek = rec->stepMode == 2 || (rec->bgpicEmu && RefreshEmulatedBGPic(rec, 3));
    const int64_t s = rec->speed;
    int64_t p = Position(rec);
    const int64_t h2 = H / 2, w2 = W / 2, oddH = H & 1, oddW = W & 1;
    const int64_t half = vertical ? h2 : w2, rest = vertical ? h2 + oddH : w2 + oddW;
    const bool last = AtEnd(&p, D);
    const vlBitMap *nw = rec->newPicture, *od = rec->oldPicture;
    // The first half's pieces with the near half unfolded q lines. On an
    // odd size the near half of the bottom and right forms is the last
    // `half` lines, so that the two pieces tile it and the middle line
    // belongs to the far half.
    auto firstHalf = [&](int64_t q) -> int32_t {
        const int64_t o = half - q;
        switch (id) {
        case FX_TURNDOWNTOP:
            if (int32_t e = DrawScaledAt(rec, nw, 0, 0, W, h2, W, q, 0, 0)) return e;
            return DrawScaledAt(rec, od, 0, 0, W, h2, W, o, 0, q);
        case FX_TURNDOWNBOTTOM:
            if (int32_t e = DrawScaledAt(rec, nw, 0, rest, W, h2, W, q, 0, H - q)) return e;
            return DrawScaledAt(rec, od, 0, rest, W, h2, W, o, 0, rest);
        case FX_TURNDOWNLEFT:
            if (int32_t e = DrawScaledAt(rec, nw, 0, 0, w2, H, q, H, 0, 0)) return e;
            return DrawScaledAt(rec, od, 0, 0, w2, H, o, H, q, 0);
        default:
            if (int32_t e = DrawScaledAt(rec, nw, rest, 0, w2, H, q, H, W - q, 0)) return e;
            return DrawScaledAt(rec, od, rest, 0, w2, H, o, H, rest, 0);
        }
    };
    // A seek starts from the old picture, so that nothing of a later frame
    // or of the new picture stays beyond the unfolding piece.
    if (seek && od) DrawPieceAt(rec, od, 0, 0, int32_t(W), int32_t(H), 0, 0, 0);
    int32_t e = 0;
    if (last) {
        e = DrawScaledAt(rec, nw, 0, 0, W, H, W, H, 0, 0);
    } else if (p <= D / 2) {
        e = firstHalf(p + s > half ? half : p);
    } else {
        // The near half is whole from the second half on; a seek, or a
        // first frame already past the middle, draws it here.
        if (seek || p - s <= D / 2) e = firstHalf(half);
        const int64_t r = std::min(p - half, rest);
        if (!e) switch (id) {
            case FX_TURNDOWNTOP: e = DrawScaledAt(rec, nw, 0, h2, W, rest, W, r, 0, h2); break;
            case FX_TURNDOWNBOTTOM: e = DrawScaledAt(rec, nw, 0, 0, W, rest, W, r, 0, rest - r); break;
            case FX_TURNDOWNLEFT: e = DrawScaledAt(rec, nw, w2, 0, rest, H, r, H, w2, 0); break;
            default: e = DrawScaledAt(rec, nw, 0, 0, rest, H, r, H, rest - r, 0); break;
            }
    }
    if (e) return e;
    return Finish(rec, done, last, p);
}
