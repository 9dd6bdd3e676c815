// Rolls and wallpapers: the new picture unrolls like a roll of paper
// moving down the rows (TOP) or right along the columns (LEFT); behind the
// roll it lies flat, the roll itself shows the lines just ahead bent round
// a cylinder (thin for the rolls, thick for the wallpapers). Taking a layer
// off runs the roll backwards, rolling the layer up. All can seek; the
// destructor frees the work planes and the curve table.
#include <algorithm>
#include <cmath>

#include "display/graphics/blit_core.h"
#include "display/layers/layer_record.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/kernels/effects.h"
#include "platform/linux/memory.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

constexpr int32_t kNoLine = -100000;
constexpr double kPi = 3.14159265358979323846;

struct vlRollState {
    vlBitMap *strip;    // the rendered roll
    vlBitMap *compose;  // display mode: pieces are composed here
    vlMask *stripMask;
    vlAlphaChannel *stripAlpha;
    double *curve;
    vlRollJob job;
    int32_t p;              // the roll's front
    int32_t previousFirst;  // the first strip line of the previous frame
    int32_t limit;
};

bool Columns(const vlTransitionEffect *rec) { return rec->effect == FX_ROLLLEFT || rec->effect == FX_WALLPAPERLEFT; }

int32_t Diameter(const vlTransitionEffect *rec) {
    int32_t m = 0;
    switch (rec->effect) {
    case FX_WALLPAPERTOP: m = rec->height / 2; break;
    case FX_WALLPAPERLEFT: m = rec->width / 2; break;
    case FX_ROLLLEFT: m = rec->width / 12; break;
    default: m = rec->height / 12; break;
    }
    return std::max(m, 20);
}

struct vlLines {
    vlTransitionEffect *rec;
    bool columns;
    int32_t D;
    // The lines first .. first + count - 1 as a rectangle, cut to the picture.
    bool Rect(int64_t first, int64_t count, int32_t *x, int32_t *y, int32_t *w, int32_t *h) const {
        if (first < 0) {
            count += first;
            first = 0;
        }
        count = std::min<int64_t>(count, int64_t(D) - first);
        if (count <= 0) return false;
        *x = columns ? int32_t(first) : 0;
        *y = columns ? 0 : int32_t(first);
        *w = columns ? int32_t(count) : rec->width;
        *h = columns ? rec->height : int32_t(count);
        return true;
    }
};

// Layer flags: pieces of the new picture and seeks are not composed; the
// strip and erased areas are, unless the layer is composed as a whole,
// it is a seek, or the frame is not shown.
int32_t LayerFlags(vlTransitionEffect *rec, int32_t base, bool piece) {
    if (piece || rec->stepMode == 2) return base | LPB_NOCOMPOSE;
    if (rec->layerComposite || rec->noRefresh) return base | LPB_NOCOMPOSE;
    return base;
}

// Lines of the new picture, flat, with its own transparency (on a layer
// its own coverage replaces what the roll showed there).
void DrawFlat(vlTransitionEffect *rec, vlRollState *st, const vlLines &L, int64_t first, int64_t count) {
    int32_t x, y, w, h;
    if (!L.Rect(first, count, &x, &y, &w, &h)) return;
    if (rec->layerMode) {
        vlLayerContent *c = LayerContent(rec);
        if (c)
            LayerPieceBlt(rec->newPicture, x, y, c->work.bitmap, c->work.mask, c->work.alpha, x, y, w, h, rec->width,
                          rec->height, rec->width, rec->height, rec->newMask, rec->newAlpha, rec,
                          LayerFlags(rec, rec->newMask || rec->newAlpha ? LPB_THROUGH : 0, true));
        return;
    }
    if (rec->newMask || rec->newAlpha)
        DrawRevealPiece(rec, x, y, w, h, x, y, rec->newMask, rec->newAlpha, st->compose);
    else
        DrawPiece(rec, rec->newPicture, x, y, w, h, x, y, 0);
}

// The strip's lines, over the new picture's lines under it when the
// picture is transparent.
void DrawStrip(vlTransitionEffect *rec, vlRollState *st, const vlLines &L, int64_t first, int64_t count) {
    int32_t x, y, w, h;
    if (!L.Rect(first, count, &x, &y, &w, &h)) return;
    const bool transparent = rec->newMask || rec->newAlpha;
    if (rec->layerMode) {
        vlLayerContent *c = LayerContent(rec);
        if (!c) return;
        if (transparent) DrawFlat(rec, st, L, first, count);
        LayerPieceBlt(st->strip, x, y, c->work.bitmap, c->work.mask, c->work.alpha, x, y, w, h, rec->width,
                      rec->height, rec->width, rec->height, st->stripMask, st->stripAlpha, rec,
                      LayerFlags(rec, transparent ? LPB_MERGE | LPB_THROUGH : 0, false));
        return;
    }
    if (!transparent) return DrawPiece(rec, st->strip, x, y, w, h, x, y, 0);
    const int32_t W = rec->width, H = rec->height;
    vlBitMap *work = st->compose;
    if (rec->oldPicture)
        SafeBlt(rec->state, rec->oldPicture, x, y, work, 0, 0, w, h, rec->oldPicture->width, rec->oldPicture->height,
                W, H, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, nullptr, nullptr, nullptr);
    SafeBlt(rec->state, rec->newPicture, x, y, work, 0, 0, w, h, W, H, W, H, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES,
            rec->newMask, rec->newAlpha, nullptr);
    SafeBlt(rec->state, st->strip, x, y, work, 0, 0, w, h, W, H, W, H, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES,
            st->stripMask, st->stripAlpha, nullptr);
    DrawPiece(rec, work, 0, 0, w, h, x, y, 0);
}

// Takes lines off the layer being hidden.
void EraseLines(vlTransitionEffect *rec, const vlLines &L, int64_t first, int64_t count) {
    int32_t x, y, w, h;
    vlLayerContent *c = LayerContent(rec);
    if (!c || !L.Rect(first, count, &x, &y, &w, &h)) return;
    LayerPieceBlt(rec->newPicture, x, y, c->work.bitmap, c->work.mask, c->work.alpha, x, y, w, h, rec->width,
                  rec->height, rec->width, rec->height, nullptr, nullptr, rec, LayerFlags(rec, LPB_ERASE, false));
}

void RenderRollInto(const vlBitMap *source, vlBitMap *target, vlRollJob *job) {
    vlBitMapLock s{}, t{};
    job->linesCopied = 0;
    job->firstLine = kNoLine;
    if (LockBitMap(source, &s) && LockBitMap(target, &t) && s.width >= job->width && s.height >= job->height &&
        t.width >= job->width && t.height >= job->height) {
        job->srcPixels = s.pixels;
        job->srcPixelsPerRow = s.pixelsPerRow;
        job->dstPixels = t.pixels;
        job->dstPixelsPerRow = t.pixelsPerRow;
        job->bytesPerPixel = t.bytesPerPixel == s.bytesPerPixel ? t.bytesPerPixel : 0;
        RenderRollStrip(job);
    }
    UnlockBitMap(&t);
    UnlockBitMap(&s);
}

int32_t InitRoll(vlTransitionEffect *rec) {
    const int32_t W = rec->width, H = rec->height;
    if (AllocEffectState(rec, sizeof(vlRollState))) return ERR_MEM;
    auto *st = EffectState<vlRollState>(rec);
    const int32_t m = Diameter(rec);
    int32_t s = rec->speed;
    if (s == NORMALSPEED) s = 2;
    else if (s == FASTSPEED) s = 5;
    else if (s == SLOWSPEED) s = 1;
    else s = std::clamp(s / 5, 1, 8);
    rec->speed = s;
    st->strip = AllocBitMap(W, H);
    st->compose = AllocBitMap(W, H);
    if (!st->strip || !st->compose) return ERR_MEM;
    if (rec->newMask && !(st->stripMask = AllocMask(nullptr, W, H, 0))) return ERR_MEM;
    if (rec->newAlpha && !(st->stripAlpha = AllocAlphaChannel(W, H, 0))) return ERR_MEM;
    const int32_t D = Columns(rec) ? W : H;
    st->limit = int32_t(std::min<int64_t>(int64_t(D) + s, INT32_MAX));
    st->p = rec->reverse ? D : 0;
    st->previousFirst = rec->reverse ? D - 1 : kNoLine;
    if (int64_t(m) * int64_t(sizeof(double)) > INT32_MAX) return ERR_MEM;
    st->curve = static_cast<double *>(AllocMemory(int32_t(m * sizeof(double)), 0));
    if (!st->curve) return ERR_MEM;
    for (int32_t i = 0; i < m; i++) st->curve[i] = std::asin(1.0 - 2.0 * i / m) + kPi / 2;
    vlRollJob &j = st->job;
    j.curve = st->curve;
    j.width = W;
    j.height = H;
    j.count = m;
    j.direction = Columns(rec) ? 1 : 0;
    j.dstMask = st->stripMask ? st->stripMask->data : nullptr;
    j.dstMaskBytesPerRow = st->stripMask ? st->stripMask->bytesPerRow : 0;
    j.dstAlpha = st->stripAlpha ? st->stripAlpha->data : nullptr;
    j.dstAlphaBytesPerRow = st->stripAlpha ? st->stripAlpha->bytesPerRow : 0;
    rec->frameCount = FrameCount(D, s, 1);
    return 0;
}

}  // namespace

int32_t RollStep(vlTransitionEffect *rec, int32_t *done) {
    if (rec->stepMode == 0) return InitRoll(rec);
    auto *st = EffectState<vlRollState>(rec);
    const int32_t W = rec->width, H = rec->height;
    const bool seek = rec->stepMode == 2, hiding = rec->reverse && rec->layerMode;
    const vlLines L{rec, Columns(rec), Columns(rec) ? W : H};
    const int64_t D = L.D, s = rec->speed;
    vlRollJob &j = st->job;
    j.srcMask = rec->newMask ? rec->newMask->data : nullptr;
    j.srcMaskBytesPerRow = rec->newMask ? rec->newMask->bytesPerRow : 0;
    j.srcAlpha = rec->newAlpha ? rec->newAlpha->data : nullptr;
    j.srcAlphaBytesPerRow = rec->newAlpha ? rec->newAlpha->bytesPerRow : 0;
    int64_t p;
    if (seek) {
        p = hiding ? D - s * rec->frame : s * rec->frame;
        if (!rec->replaying) {
            if (rec->layerMode) {
                if (vlLayerContent *c = LayerContent(rec))
                    LayerPictureBlt(rec, c->work.bitmap, c->work.mask, c->work.alpha,
                                    LPB_NOCOMPOSE | (hiding ? 0 : LPB_ERASE));
            } else if (rec->oldPicture) {
                DrawPiece(rec, rec->oldPicture, 0, 0, W, H, 0, 0, 0);
            }
        }
        if (rec->frame <= 0) {
            // Frame 0: the picture as before the effect.
            st->p = hiding ? int32_t(D) : 0;
            st->previousFirst = hiding ? int32_t(D - 1) : kNoLine;
            return 0;
        }
    } else {
        if (rec->frame == 0) {
            st->p = hiding ? int32_t(D) : 0;
            st->previousFirst = hiding ? int32_t(D - 1) : kNoLine;
        }
        p = hiding ? int64_t(st->p) - s : int64_t(st->p) + s;
    }
    p = std::clamp<int64_t>(p, -1, INT32_MAX / 2);
    st->p = int32_t(p);
    bool last = false;
    if (!hiding) {
        if (p < D) {
            j.position = int32_t(p);
            RenderRollInto(rec->newPicture, st->strip, &j);
            const int32_t n = j.linesCopied, first = j.firstLine;
            // The flat part ends at the strip (a played frame overlaps it
            // by a line), or takes in the front when there is no strip.
            const int64_t from = seek || st->previousFirst == kNoLine ? 0 : st->previousFirst;
            const int64_t end = n > 0 ? (seek ? first : int64_t(first) + 1) : p + 1;
            DrawFlat(rec, st, L, from, end - from);
            if (n > 0) {
                DrawStrip(rec, st, L, first, n);
                st->previousFirst = first;
            }
        } else {
            const int64_t from = seek || st->previousFirst == kNoLine ? 0 : st->previousFirst;
            DrawFlat(rec, st, L, from, D - from);
            last = true;
        }
    } else {
        if (p >= 1) {
            j.position = int32_t(p);
            RenderRollInto(rec->newPicture, st->strip, &j);
            const int32_t n = j.linesCopied, first = j.firstLine;
            if (n > 0) {
                if (seek) DrawFlat(rec, st, L, 0, first);
                DrawStrip(rec, st, L, first, n);
                const int64_t previous = st->previousFirst == kNoLine ? D - 1 : st->previousFirst;
                EraseLines(rec, L, int64_t(first) + n, seek ? D : previous - first + 2);
                st->previousFirst = first;
            }
        } else {
            EraseLines(rec, L, 0, D);
            last = true;
        }
    }
    if (last && done && !seek) *done = 1;
    if (!seek) EndFrame(rec);
    return 0;
}

void FreeRollState(vlTransitionEffect *rec, int32_t) {
    auto *st = EffectState<vlRollState>(rec);
    FreeBitMap(st->strip);
    FreeBitMap(st->compose);
    FreeMask(st->stripMask);
    FreeAlphaChannel(st->stripAlpha);
    FreeMemory(st->curve);
    st->strip = st->compose = nullptr;
    st->stripMask = nullptr;
    st->stripAlpha = nullptr;
    st->curve = nullptr;
}
