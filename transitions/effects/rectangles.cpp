// Rectangles that grow from an anchor to the whole picture, rectangular
// holes of the old picture that shrink towards the opposite anchor, a
// staircase of blocks sweeping from the top-left corner, and a puzzle of
// tiles in random order. All are replayed (no seek); the puzzle keeps its
// tile order until its destructor.
#include <algorithm>
#include <cstdlib>

#include "platform/linux/memory.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

struct vlRectState {
    int32_t size;
};

struct vlDiagonalState {
    int32_t d, n;
};

struct vlPuzzleState {
    int32_t index, count, columns, rows;
    int32_t *order;  // the tiles in the order they come in
};

struct vlArea {
    int64_t x, y, w, h;
};

// The anchor of an id on each axis: 0 the start, 1 the centre, 2 the end.
void Anchor(int32_t id, int32_t *ax, int32_t *ay) {
    static const int8_t kAnchors[9][2] = {{1, 1}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};
    const bool back = id >= FX_RECTBACKCENTER;
    const int32_t k = id - (back ? FX_RECTBACKCENTER : FX_RECTCENTER);
    *ax = back ? 2 - kAnchors[k][0] : kAnchors[k][0];
    *ay = back ? 2 - kAnchors[k][1] : kAnchors[k][1];
}

void Place(int32_t anchor, int64_t total, int64_t *offset, int64_t *extent) {
    if (anchor == 0) *offset = 0;
    else if (anchor == 2) *offset = total - *extent;
    else {
        *offset = (total - *extent) / 2;
        if ((total - *extent) % 2) ++*extent;
    }
}

// The rectangle of size v at the id's anchor (v 0 or less: empty).
vlArea RectOfSize(const vlTransitionEffect *rec, int64_t v) {
    const int64_t W = rec->width, H = rec->height;
    if (v <= 0) return {0, 0, 0, 0};
    const double ratio = double(std::min(W, H)) / double(std::max(W, H));
    const int64_t shorter = std::max<int64_t>(int64_t(ratio * double(v) + 1.0), 1);
    vlArea a{0, 0, W >= H ? v : shorter, W >= H ? shorter : v};
    a.w = std::min(a.w, W);
    a.h = std::min(a.h, H);
    int32_t ax = 0, ay = 0;
    Anchor(rec->effect, &ax, &ay);
    Place(ax, W, &a.x, &a.w);
    Place(ay, H, &a.y, &a.h);
    return a;
}

void DrawArea(vlTransitionEffect *rec, int64_t x, int64_t y, int64_t w, int64_t h) {
    if (w <= 0 || h <= 0) return;
    DrawPiece(rec, rec->newPicture, int32_t(x), int32_t(y), int32_t(w), int32_t(h), int32_t(x), int32_t(y), 1);
}

// The part of `outer` outside `inner` (clipped to it), in up to four strips.
void DrawRing(vlTransitionEffect *rec, vlArea outer, vlArea inner) {
    const int64_t ox2 = outer.x + outer.w, oy2 = outer.y + outer.h;
    const int64_t ix1 = std::clamp(inner.x, outer.x, ox2), iy1 = std::clamp(inner.y, outer.y, oy2);
    const int64_t ix2 = std::clamp(inner.x + inner.w, ix1, ox2), iy2 = std::clamp(inner.y + inner.h, iy1, oy2);
    if (ix2 <= ix1 || iy2 <= iy1) {
        DrawArea(rec, outer.x, outer.y, outer.w, outer.h);
        return;
    }
    DrawArea(rec, outer.x, outer.y, outer.w, iy1 - outer.y);
    DrawArea(rec, outer.x, iy2, outer.w, oy2 - iy2);
    DrawArea(rec, outer.x, iy1, ix1 - outer.x, iy2 - iy1);
    DrawArea(rec, ix2, iy1, ox2 - ix2, iy2 - iy1);
}

}  // namespace

int32_t RectangleStep(vlTransitionEffect *rec, int32_t *done) {
    const int32_t D = std::max(rec->width, rec->height);
    const bool back = rec->effect >= FX_RECTBACKCENTER;
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlRectState))) return ERR_MEM;
        int32_t s = StepSize(rec->speed, D, 70, 30, 200);
        if (s <= 0 || s > D / 4) s = 1;
        rec->speed = s;
        EffectState<vlRectState>(rec)->size = back ? D - s : s;
        rec->frameCount = FrameCount(D - s, s, 0);
        return 0;
    }
    auto *st = EffectState<vlRectState>(rec);
    const int32_t s = rec->speed;
    if (rec->frame == 0) st->size = back ? D - s : s;
    const vlArea whole{0, 0, rec->width, rec->height};
    if (!back) {
        vlArea now = whole;
        if (st->size < D) now = RectOfSize(rec, st->size);
        else {
            *done = 1;
            st->size -= s;
        }
        // The ring between the rectangle of the frame before and this one.
        DrawRing(rec, now, RectOfSize(rec, int64_t(st->size) - s));
        st->size += s;
    } else {
        vlArea hole{0, 0, 0, 0};
        if (st->size < 1) *done = 1;
        else hole = RectOfSize(rec, st->size);
        const int64_t before = int64_t(st->size) + s;
        DrawRing(rec, before >= D ? whole : RectOfSize(rec, before), hole);
        st->size -= s;
    }
    EndFrame(rec);
    return 0;
}

int32_t DiagonalStep(vlTransitionEffect *rec, int32_t *done) {
    const int32_t W = rec->width, H = rec->height;
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlDiagonalState))) return ERR_MEM;
        int32_t s = StepSize(rec->speed, W, 60, 20, 130);
        if (s > W / 4) s = 1;
        rec->speed = s;
        EffectState<vlDiagonalState>(rec)->d = s;
        rec->frameCount = FrameCount(int32_t(std::min<int64_t>(int64_t(W) + H - s, INT32_MAX)), s, 0);
        return 0;
    }
    auto *st = EffectState<vlDiagonalState>(rec);
    const int64_t s = rec->speed, end = int64_t(W) + H;
    if (rec->frame == 0) {
        // A replay starts the staircase again.
        st->d = int32_t(s);
        st->n = 0;
    }
    int64_t d = st->d;
    if (d >= end) {
        d = end;
        *done = 1;
    }
    st->n = int32_t(std::min<int64_t>(int64_t(st->n) + 1, H / s + 1));
    for (int64_t i = 0; i < st->n; i++) {
        const int64_t bx = d - (i + 1) * s, by = i * s;
        if (bx + s <= 0 || bx >= W || by >= H) continue;
        const int64_t x0 = std::max<int64_t>(bx, 0);
        DrawArea(rec, x0, by, std::min<int64_t>(bx + s, W) - x0, std::min<int64_t>(s, H - by));
    }
    st->d = int32_t(std::min<int64_t>(d + s, INT32_MAX));
    EndFrame(rec);
    return 0;
}

namespace {

// Union-find over the tile numbers: the largest unused tile at or below r
// (index r + 1; 0 means none), and the smallest unused at or above r
// (index r; count means none).
int32_t FindRoot(int32_t *links, int32_t j) {
    while (links[j] != j) {
        links[j] = links[links[j]];
        j = links[j];
    }
    return j;
}

}  // namespace

int32_t PuzzleStep(vlTransitionEffect *rec, int32_t *done) {
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlPuzzleState))) return ERR_MEM;
        auto *st = EffectState<vlPuzzleState>(rec);
        const int32_t t = std::max(StepSize(rec->speed, rec->width, 20, 10, 30), 5);
        rec->speed = t;
        const int64_t columns = rec->width / t + 1, rows = rec->height / t + 1, count = columns * rows;
        if (count > (int64_t(1) << 28)) return ERR_MEM;
        st->columns = int32_t(columns);
        st->rows = int32_t(rows);
        st->count = int32_t(count);
        st->order = static_cast<int32_t *>(AllocMemory(int32_t(count * 4), 0));
        int32_t *below = static_cast<int32_t *>(AllocMemory(int32_t((count + 1) * 4), 0));
        int32_t *above = static_cast<int32_t *>(AllocMemory(int32_t((count + 1) * 4), 0));
        if (!st->order || !below || !above) {
            FreeMemory(below);
            FreeMemory(above);
            return ERR_MEM;
        }
        for (int32_t j = 0; j <= st->count; j++) below[j] = above[j] = j;
        // Each slot draws a tile; a tile already taken gives the nearest free
        // one below it, else the nearest above.
        for (int32_t k = 0; k < st->count; k++) {
            int32_t r = int32_t(drand48() * st->count);
            const int32_t down = FindRoot(below, r + 1);
            if (down != r + 1) r = down > 0 ? down - 1 : FindRoot(above, r);
            st->order[k] = r;
            below[r + 1] = r;
            above[r] = r + 1;
        }
        FreeMemory(below);
        FreeMemory(above);
        rec->frameCount = FrameCount(st->count - 1, 1, 0);
        return 0;
    }
    auto *st = EffectState<vlPuzzleState>(rec);
    if (rec->frame == 0) st->index = 0;
    if (st->index >= st->count - 1) {
        st->index = st->count - 1;
        *done = 1;
    }
    const int32_t r = st->order[st->index], t = rec->speed;
    const int64_t x = int64_t(r % st->columns) * t, y = int64_t(r / st->columns) * t;
    if (x < rec->width && y < rec->height)
        DrawArea(rec, x, y, std::min<int64_t>(t, rec->width - x), std::min<int64_t>(t, rec->height - y));
    st->index++;
    EndFrame(rec);
    return 0;
}

void FreePuzzleState(vlTransitionEffect *rec, int32_t) {
    auto *st = EffectState<vlPuzzleState>(rec);
    if (!st) return;
    FreeMemory(st->order);
    st->order = nullptr;
}
