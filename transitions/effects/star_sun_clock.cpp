// Shape wipes: the new picture shows inside a growing shape gathered in a
// one-bit reveal mask: a five-pointed star or an ellipse growing from the
// centre, or a clock hand sweeping clockwise from 12 o'clock. Each frame
// clips its polygon to the picture and fills it into the mask; the last
// frame fills the whole mask. A seek sets the bits of the polygons of the
// frames up to the wanted one, so it shows what playing showed: their
// runs are gathered row by row and merged (a growing sun's rows are each
// one run however many frames cover them) and set once, and a seek
// forward from the frame the mask holds adds only the frames after it.
// The destructor frees the work planes and buffers.
#include <algorithm>
#include <cstring>

#include "display/graphics/blit_core.h"
#include "display/layers/layer_record.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/clip.h"
#include "imaging/kernels/polygon_fill.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "platform/linux/memory.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

struct vlBox {
    int32_t x, y, w, h;
};

struct vlHand {
    int32_t x, y;    // current end
    int32_t px, py;  // previous end
    int32_t edge;    // 0 top (to the right) .. 4 top again, 5 done
    int32_t changed;
};

struct vlRevealState {
    vlBitMap *work;               // display mode: the pieces are composed here
    vlMask *reveal;               // what the shape has revealed so far
    vlAlphaChannel *revealAlpha;  // the picture's alpha inside the shape
    vlPoint *points, *spare;      // two point buffers of `room` points for the clipping passes
    int32_t *scratch;             // the polygon fill's work values (`room`)
    int32_t room;
    int32_t f;  // the frame drawn last (1-based)
    vlHand hand;
    // A seek's runs: the edges and crossings of one polygon, and per row up
    // to kRowRuns merged runs (NULL on a picture too tall for them: the
    // polygons are then filled one by one).
    vlPolygonEdge *edges;  // `room`
    vlPoint *previous;     // the polygon before (`room`), `previousCount` points
    int32_t previousCount;
    int32_t *crossings;    // 2 * `room`
    int32_t *rowRuns;      // per row: the number of runs kept
    int32_t *runs;         // per row: kRowRuns pairs (first, last), in order, apart
    // The mask holds exactly the frames' shapes up to `f` (the picture's
    // own mask has not been ANDed in), so a seek forward may go on from it.
    bool exact;
};

constexpr int32_t kRowRuns = 8;

// Sets the bits of a row's kept runs and forgets them.
void FlushRowRuns(vlRevealState *st, int32_t y) {
    const int32_t *r = st->runs + int64_t(y) * kRowRuns * 2;
    for (int32_t i = 0; i < st->rowRuns[y]; i++)
        FillMaskRect(st->reveal, r[2 * i], y, r[2 * i + 1] - r[2 * i] + 1, 1, MASKVISIBLE);
    st->rowRuns[y] = 0;
}

// Merges the run x0 .. x1 of row y into the row's kept runs (runs that
// overlap or touch become one); a row whose runs would not fit is set
// into the mask first.
void AddRun(void *context, int32_t y, int32_t x0, int32_t x1) {
    auto *st = static_cast<vlRevealState *>(context);
    int32_t *r = st->runs + int64_t(y) * kRowRuns * 2;
    int32_t n = st->rowRuns[y];
    int32_t i = 0;
    while (i < n && int64_t(r[2 * i + 1]) + 1 < x0) i++;
    int32_t j = i;
    while (j < n && r[2 * j] <= int64_t(x1) + 1) {
        x0 = std::min(x0, r[2 * j]);
        x1 = std::max(x1, r[2 * j + 1]);
        j++;
    }
    if (n - (j - i) + 1 > kRowRuns) {
        FlushRowRuns(st, y);
        r[0] = x0;
        r[1] = x1;
        st->rowRuns[y] = 1;
        return;
    }
    // Runs i .. j-1 become the one run (x0, x1).
    const int32_t shift = j - i - 1;
    if (shift > 0)
        for (int32_t k = j; k < n; k++) {
            r[2 * (k - shift)] = r[2 * k];
            r[2 * (k - shift) + 1] = r[2 * k + 1];
        }
    else if (shift < 0)
        for (int32_t k = n - 1; k >= j; k--) {
            r[2 * (k + 1)] = r[2 * k];
            r[2 * (k + 1) + 1] = r[2 * k + 1];
        }
    r[2 * i] = x0;
    r[2 * i + 1] = x1;
    st->rowRuns[y] = n - (j - i) + 1;
}

// Points a polygon of n points may grow to over four clipping passes.
int64_t FourPassRoom(int64_t n) {
    int64_t r = n + 1;
    for (int32_t i = 0; i < 4; i++) r = std::max(r, ClipPolygonOutputRoom(r));
    return r;
}

// Clips the polygon in st->points (count points) to the picture; the
// result is in st->points.
int32_t ClipToPicture(vlRevealState *st, int32_t count, int32_t W, int32_t H) {
    count = ClipPolygonToEdge(count, st->points, st->spare, 0, VL_CLIP_XMIN);
    count = ClipPolygonToEdge(count, st->spare, st->points, 0, VL_CLIP_YMIN);
    count = ClipPolygonToEdge(count, st->points, st->spare, W - 1, VL_CLIP_XMAX);
    count = ClipPolygonToEdge(count, st->spare, st->points, H - 1, VL_CLIP_YMAX);
    return count;
}

// Where the mask bit is set the target takes the source value, elsewhere
// 0 (the other way round with `invert`), over the box.
void MaskAlphaSelect(const vlMask *mask, vlAlphaChannel *target, const vlAlphaChannel *source, const vlBox &b,
                     bool invert) {
    if (!mask || !target || !source) return;
    const int32_t x1 = std::min({b.x + b.w, mask->width, target->width, source->width});
    const int32_t y1 = std::min({b.y + b.h, mask->height, target->height, source->height});
    for (int32_t y = std::max(b.y, 0); y < y1; y++) {
        const uint8_t *m = mask->data + size_t(y) * mask->bytesPerRow;
        const uint8_t *s = source->data + size_t(y) * source->bytesPerRow;
        uint8_t *t = target->data + size_t(y) * target->bytesPerRow;
        for (int32_t x = std::max(b.x, 0); x < x1; x++) {
            const bool set = (m[x >> 3] >> (7 - (x & 7))) & 1;
            t[x] = set != invert ? s[x] : 0;
        }
    }
}

// The three shapes: the polygon of frame f (1-based) in st->points, its
// count (0: nothing to fill), the box to draw, and whether f is the last
// frame. The clock's hand moves on by one frame per call.
typedef int32_t (*vlShapeFn)(vlTransitionEffect *rec, vlRevealState *st, int32_t f, vlBox *box, bool *last);

int64_t Box(const vlTransitionEffect *rec, int64_t size, bool forWidth) {
    const long double W = rec->width, H = rec->height;
    const long double r = forWidth ? W / H : H / W;
    return std::max<int64_t>(int64_t(r * (long double)size + 1), 1);
}

int32_t StarShape(vlTransitionEffect *rec, vlRevealState *st, int32_t f, vlBox *box, bool *last) {
    const int64_t W = rec->width, H = rec->height;
    const int64_t size = int64_t(rec->speed) * f + 10;
    int64_t bw = size, bh = size;
    if (W < H) bw = Box(rec, size, true);
    else bh = Box(rec, size, false);
    *last = bw >= 4 * W;
    if (*last) return 0;
    const int64_t F = (W - bw) / 2, T = (H - bh) / 2;
    const int64_t y375 = T + int64_t(0.375 * double(bh)), y6 = T + int64_t(0.6 * double(bh));
    const int64_t x4 = int64_t(0.4 * double(bw)), x3 = int64_t(0.3 * double(bw));
    const int64_t pts[11][2] = {{F, y375},
                                {F + x4, y375},
                                {F + bw / 2, T},
                                {F + bw - x4, y375},
                                {F + bw - 1, y375},
                                {F + bw - x3, y6},
                                {F + bw - bw / 5, T + bh - 1},
                                {F + bw / 2, T + bh - bh / 4},
                                {F + bw / 5, T + bh - 1},
                                {F + x3, y6},
                                {F, y375}};
    for (int32_t i = 0; i < 11; i++)
        st->points[i] = {int32_t(std::clamp<int64_t>(pts[i][0], INT32_MIN / 2, INT32_MAX / 2)),
                         int32_t(std::clamp<int64_t>(pts[i][1], INT32_MIN / 2, INT32_MAX / 2))};
    const int64_t bx = std::max<int64_t>(F, 0), by = std::max<int64_t>(T, 0);
    *box = {int32_t(bx), int32_t(by), int32_t(std::min(W, bw)), int32_t(std::min(H, bh))};
    return ClipToPicture(st, 11, int32_t(W), int32_t(H));
}

int32_t SunShape(vlTransitionEffect *rec, vlRevealState *st, int32_t f, vlBox *box, bool *last) {
    const int64_t W = rec->width, H = rec->height;
    const int64_t size = int64_t(rec->speed) * f + 10;
    auto odd = [](int64_t v) { return v & 1 ? v : v + 1; };
    int64_t ew, eh;
    if (W < H) {
        ew = Box(rec, size, true);
        ew = ew <= 2 ? 3 : odd(ew);
        eh = odd(size);
    } else {
        ew = odd(size);
        eh = Box(rec, size, false);
        eh = eh <= 2 ? 3 : odd(eh);
    }
    const int32_t n = MakeArcPolygon(st->points, int32_t(std::min<int64_t>(ew / 2, INT32_MAX / 4)),
                                     int32_t(std::min<int64_t>(eh / 2, INT32_MAX / 4)), 0, 360);
    const int64_t ox = (W - ew) / 2, oy = (H - eh) / 2;
    for (int32_t i = 0; i < n; i++) {
        st->points[i].x = int32_t(std::clamp<int64_t>(st->points[i].x + ox, INT32_MIN / 2, INT32_MAX / 2));
        st->points[i].y = int32_t(std::clamp<int64_t>(st->points[i].y + oy, INT32_MIN / 2, INT32_MAX / 2));
    }
    const int32_t count = ClipToPicture(st, n, int32_t(W), int32_t(H));
    bool corners = count > 0;
    for (int32_t i = 0; i < count && corners; i++) {
        const vlPoint p = st->points[i];
        corners = (p.x == 0 || p.x == W - 1) && (p.y == 0 || p.y == H - 1);
    }
    // An ellipse four times the picture's longer side covers it whatever
    // the rounding of its points.
    *last = corners || size > 4 * std::max(W, H) + 4;
    *box = {0, 0, int32_t(W), int32_t(H)};
    return count;
}

void RestartHand(vlTransitionEffect *rec, vlRevealState *st) {
    const int32_t half = rec->width / 2;
    st->hand = vlHand{int32_t(std::min<int64_t>(int64_t(half) + rec->speed, INT32_MAX)), 0, half, 0, 0, 0};
}

void AdvanceHand(vlTransitionEffect *rec, vlHand &h) {
    const int64_t W = rec->width, H = rec->height, s = rec->speed;
    int64_t x = h.x, y = h.y;
    h.px = h.x;
    h.py = h.y;
    switch (h.edge) {
    case 0:
        x += s;
        if (x >= W) {
            y = x - W + 1;
            x = W - 1;
            h.edge = 1;
        }
        break;
    case 1:
        y += s;
        if (y >= H) {
            x = H + W - y - 2;
            y = H - 1;
            h.edge = 2;
        }
        break;
    case 2:
        x -= s;
        if (x < 0) {
            y = H + x - 1;
            x = 0;
            h.edge = 3;
        }
        break;
    case 3:
        y -= s;
        if (y < 0) {
            x = -y;
            y = 0;
            h.edge = 4;
        }
        break;
    case 4:
        x += s;
        if (x > W / 2 + 1) {
            x = W / 2 + 1;
            h.edge = 5;
        }
        break;
    default: break;
    }
    if (h.edge != 0) h.changed = 1;
    h.x = int32_t(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2));
    h.y = int32_t(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2));
}

int32_t ClockShape(vlTransitionEffect *rec, vlRevealState *st, int32_t f, vlBox *box, bool *last) {
    const int32_t W = rec->width, H = rec->height;
    if (f == 1) RestartHand(rec, st);
    vlHand &h = st->hand;
    const vlPoint c{W / 2, H / 2};
    int32_t n = 0;
    vlPoint *p = st->points;
    p[n++] = c;
    p[n++] = {h.px, h.py};
    if (h.changed) {
        switch (h.edge) {
        case 1: p[n++] = {W - 1, h.py}; break;
        case 2: p[n++] = {W - 1, H - 1}; break;
        case 3: p[n++] = {0, H - 1}; break;
        default: p[n++] = {0, 0}; break;
        }
        if (h.edge == 1) p[n++] = {W - 1, h.y};
        else if (h.edge == 3) p[n++] = {0, h.y};
        else p[n++] = {h.x, h.edge == 2 ? H - 1 : 0};
    } else {
        p[n++] = {h.x, h.y};
    }
    p[n++] = c;
    const int32_t left = std::max(0, std::min({h.px, h.x, W / 2})), top = std::max(0, std::min({h.py, h.y, H / 2}));
    *box = {left, top, W - left, H - top};
    *last = h.edge == 5;
    const int32_t count = ClipToPicture(st, n, W, H);
    AdvanceHand(rec, h);
    return count;
}

vlShapeFn ShapeOf(int32_t id) {
    if (id == FX_STAR) return StarShape;
    if (id == FX_SUN) return SunShape;
    return ClockShape;
}

int32_t InitReveal(vlTransitionEffect *rec) {
    const int32_t W = rec->width, H = rec->height, id = rec->effect;
    if (AllocEffectState(rec, sizeof(vlRevealState))) return ERR_MEM;
    auto *st = EffectState<vlRevealState>(rec);
    if (id == FX_CLOCKWIPE) {
        int32_t s = rec->speed;
        if (s == NORMALSPEED) s = 10;
        else if (s == FASTSPEED) s = 15;
        else if (s == SLOWSPEED) s = 5;
        else if (s > 30) s = 30;
        else if (s <= 0) s = 1;
        rec->speed = s;
    } else {
        rec->speed = std::min(StepSize(rec->speed, std::max(W, H), 12, 6, 24), 100);
    }
    const int64_t room = FourPassRoom(id == FX_SUN ? ArcPolygonRoom(0, 360) : 11);
    st->room = int32_t(room);
    st->work = AllocBitMap(W, H);
    st->reveal = AllocMask(nullptr, W, H, 1);
    if (rec->newAlpha && !rec->reverse) st->revealAlpha = AllocAlphaChannel(W, H, 1);
    st->points = static_cast<vlPoint *>(AllocMemory(room * int64_t(sizeof(vlPoint)), 1));
    st->spare = static_cast<vlPoint *>(AllocMemory(room * int64_t(sizeof(vlPoint)), 1));
    st->scratch = static_cast<int32_t *>(AllocMemory(room * int64_t(sizeof(int32_t)), 1));
    st->edges = static_cast<vlPolygonEdge *>(AllocMemory(room * int64_t(sizeof(vlPolygonEdge)), 1));
    st->previous = static_cast<vlPoint *>(AllocMemory(room * int64_t(sizeof(vlPoint)), 1));
    st->crossings = static_cast<int32_t *>(AllocMemory(2 * room * int64_t(sizeof(int32_t)), 1));
    const int64_t runBytes = int64_t(H) * kRowRuns * 2 * int64_t(sizeof(int32_t));
    const bool runsFit = runBytes <= INT32_MAX;
    if (runsFit) {
        st->rowRuns = static_cast<int32_t *>(AllocMemory(int64_t(H) * int64_t(sizeof(int32_t)), 1));
        st->runs = static_cast<int32_t *>(AllocMemory(int32_t(runBytes), 1));
    }
    if (!st->work || !st->reveal || (rec->newAlpha && !rec->reverse && !st->revealAlpha) || !st->points ||
        !st->spare || !st->scratch || !st->edges || !st->previous || !st->crossings ||
        (runsFit && (!st->rowRuns || !st->runs)))
        return ERR_MEM;
    // The frames are counted by running the shapes without drawing.
    const vlShapeFn shape = ShapeOf(id);
    int32_t f = 0;
    bool last = false;
    vlBox box{};
    while (!last && f < INT32_MAX) shape(rec, st, ++f, &box, &last);
    rec->frameCount = f;
    return 0;
}

// Draws the box of the new picture through the reveal mask (or takes the
// revealed part off a layer being hidden).
void DrawThroughReveal(vlTransitionEffect *rec, vlRevealState *st, vlBox b, bool seek) {
    const int32_t W = rec->width, H = rec->height;
    if (rec->layerMode && rec->reverse) {
        vlLayerContent *c = LayerContent(rec);
        if (!c) return;
        // The working coverage and the effect's own (spare) coverage of an
        // asynchronous run lose the revealed part alike.
        if (rec->newAlpha) {
            MaskAlphaSelect(st->reveal, c->work.alpha, rec->newAlpha, b, true);
            MaskAlphaSelect(st->reveal, rec->spareAlpha, rec->newAlpha, b, true);
        } else {
            if (c->work.mask) BltMaskToMask(st->reveal, b.x, b.y, c->work.mask, b.x, b.y, b.w, b.h, MASKINVISIBLE);
            if (rec->spareMask) BltMaskToMask(st->reveal, b.x, b.y, rec->spareMask, b.x, b.y, b.w, b.h, MASKINVISIBLE);
        }
        if (!seek && !rec->noRefresh && c->work.bitmap)
            ComposeLayerFrame(rec, c->work.bitmap, b.x, b.y, rec->x + b.x, rec->y + b.y, b.w, b.h, W, H,
                              c->work.mask, c->work.alpha, 0);
        return;
    }
    const vlMask *mask = st->reveal;
    const vlAlphaChannel *alpha = nullptr;
    if (rec->newAlpha && st->revealAlpha) {
        MaskAlphaSelect(st->reveal, st->revealAlpha, rec->newAlpha, b, false);
        mask = nullptr;
        alpha = st->revealAlpha;
    } else if (rec->newMask) {
        BltMaskToMask(rec->newMask, b.x, b.y, st->reveal, b.x, b.y, b.w, b.h, MASKAND);
        st->exact = false;
    }
    if (rec->layerMode) {
        vlLayerContent *c = LayerContent(rec);
        if (!c) return;
        LayerPieceBlt(rec->newPicture, b.x, b.y, c->work.bitmap, c->work.mask, c->work.alpha, b.x, b.y, b.w, b.h, W,
                      H, W, H, mask, alpha, rec,
                      seek || rec->noRefresh || rec->layerComposite ? LPB_NOCOMPOSE : 0);
        return;
    }
    DrawRevealPiece(rec, b.x, b.y, b.w, b.h, b.x, b.y, mask, alpha, st->work);
}

// A seek starts from the picture as it was before the effect.
void RestorePicture(vlTransitionEffect *rec) {
    const int32_t W = rec->width, H = rec->height;
    if (!rec->replaying) {
        if (rec->layerMode) {
            if (vlLayerContent *c = LayerContent(rec))
                LayerPictureBlt(rec, c->work.bitmap, c->work.mask, c->work.alpha,
                                LPB_NOCOMPOSE | (rec->reverse ? 0 : LPB_ERASE));
        } else if (rec->oldPicture) {
            DrawPiece(rec, rec->oldPicture, 0, 0, W, H, 0, 0, 0);
        }
    }
}

// Nothing revealed.
void ClearReveal(vlTransitionEffect *rec, vlRevealState *st) {
    const int32_t W = rec->width, H = rec->height;
    FillMaskRect(st->reveal, 0, 0, W, H, 1);
    if (st->revealAlpha) FillAlphaChannelRect(st->revealAlpha, 0, 0, W, H, 0);
    st->exact = true;
}

// A seek to frame f (1 .. frameCount) sets the bits of the shapes of the
// frames up to f; returns whether f is the last frame (then nothing is
// set: the whole mask is revealed) and leaves f's box in *box. Going
// forward from a mask that holds the shapes up to st->f, only the frames
// after it are added. The clock's hand is moved through every frame; the
// star and the sun need only the frames whose bits they set.
bool SeekReveal(vlTransitionEffect *rec, vlRevealState *st, vlShapeFn shape, int32_t f, vlBox *box) {
    const bool onward = st->exact && st->f >= 1 && st->f < rec->frameCount && st->f <= f;
    if (!onward) ClearReveal(rec, st);
    const bool lastFrame = f >= rec->frameCount;
    int32_t from = onward ? st->f + 1 : 1;
    if (lastFrame && rec->effect != FX_CLOCKWIPE) from = f;
    bool last = false;
    st->previousCount = -1;
    for (int32_t i = from; i <= f; i++) {
        const int32_t n = shape(rec, st, i, box, &last);
        if (lastFrame) continue;
        // A polygon equal to the one before sets no new bit (a slow sun
        // keeps its size for two frames in turn).
        if (n == st->previousCount && std::equal(st->points, st->points + n, st->previous,
                                                 [](vlPoint a, vlPoint b) { return a.x == b.x && a.y == b.y; }))
            continue;
        std::copy(st->points, st->points + n, st->previous);
        st->previousCount = n;
        if (st->runs) ForEachPolygonSpan(st->points, n, st->edges, st->crossings, AddRun, st);
        else FillPolygonBitMap(st->reveal, st->points, n, st->scratch);
    }
    if (st->runs)
        for (int32_t y = 0; y < rec->height; y++)
            if (st->rowRuns[y]) FlushRowRuns(st, y);
    return last || lastFrame;
}

int32_t RevealStep(vlTransitionEffect *rec, int32_t *done) {
    if (rec->stepMode == 0) return InitReveal(rec);
    auto *st = EffectState<vlRevealState>(rec);
    const int32_t W = rec->width, H = rec->height;
    const bool seek = rec->stepMode == 2;
    const vlShapeFn shape = ShapeOf(rec->effect);
    const int32_t f = std::clamp(seek ? rec->frame : (rec->frame == 0 ? 1 : st->f + 1), 1, std::max(rec->frameCount, 1));
    vlBox box{};
    bool last = false;
    if (seek) RestorePicture(rec);
    if (seek && rec->frame <= 0) {
        // Frame 0: the picture as before the effect.
        ClearReveal(rec, st);
        st->f = 0;
        return 0;
    }
    if (seek) {
        last = SeekReveal(rec, st, shape, f, &box);
    } else {
        if (f == 1) ClearReveal(rec, st);
        const int32_t n = shape(rec, st, f, &box, &last);
        if (!last) FillPolygonBitMap(st->reveal, st->points, n, st->scratch);
    }
    if (last) {
        FillMaskRect(st->reveal, 0, 0, W, H, 0);
        box = {0, 0, W, H};
    }
    if (seek) box = {0, 0, W, H};
    DrawThroughReveal(rec, st, box, seek);
    st->f = f;
    if (last && done && !seek) *done = 1;
    if (!seek) EndFrame(rec);
    return 0;
}

}  // namespace

int32_t StarStep(vlTransitionEffect *rec, int32_t *done) { return RevealStep(rec, done); }
int32_t SunStep(vlTransitionEffect *rec, int32_t *done) { return RevealStep(rec, done); }
int32_t ClockWipeStep(vlTransitionEffect *rec, int32_t *done) { return RevealStep(rec, done); }

namespace {

void FreeRevealState(vlTransitionEffect *rec) {
    auto *st = EffectState<vlRevealState>(rec);
    FreeMemory(st->scratch);
    FreeMemory(st->edges);
    FreeMemory(st->previous);
    FreeMemory(st->crossings);
    FreeMemory(st->rowRuns);
    FreeMemory(st->runs);
    FreeMemory(st->points);
    FreeMemory(st->spare);
    FreeBitMap(st->work);
    FreeMask(st->reveal);
    FreeAlphaChannel(st->revealAlpha);
    std::memset(st, 0, sizeof(*st));
}

}  // namespace

void FreeStarState(vlTransitionEffect *rec, int32_t) { FreeRevealState(rec); }
void FreeSunState(vlTransitionEffect *rec, int32_t) { FreeRevealState(rec); }
void FreeClockWipeState(vlTransitionEffect *rec, int32_t) { FreeRevealState(rec); }
