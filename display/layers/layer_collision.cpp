// Collision: whether two shapes (brushes, layers as drawn, rectangles)
// share a covered pixel. A shape covers a pixel where every plane it has
// covers it: its mask bit, its alpha byte (non-zero) and the mask of its
// clip region. The overlap is tested 64 pixels at a time.
#include "display/layers/layer_collision.h"
#include "display/sprite/sprite_library.h"
#include "display/sprite/sprite_record.h"

#include <algorithm>
#include <cstring>

#include "base/run_globals.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/graphics_objects.h"
#include "display/layers/layer_commands.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_geometry.h"
#include "display/layers/layer_record.h"
#include "imaging/bitmap.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

// `count` (1..64) bits of a mask row of rowBytes bytes from bit `first`,
// leftmost pixel in the top bit. The row holds at least first + count bits.
uint64_t MaskBits(const uint8_t *row, int64_t rowBytes, int64_t first, int32_t count) {
    const uint8_t *p = row + (first >> 3);
    const int32_t shift = static_cast<int32_t>(first & 7);
    uint64_t v = 0;
    if (rowBytes - (first >> 3) >= 9) {
        std::memcpy(&v, p, 8);
        v = __builtin_bswap64(v) << shift;
        if (shift) v |= p[8] >> (8 - shift);
    } else {
        const int32_t bytes = (shift + count + 7) >> 3;  // 1..9
        for (int32_t i = 0; i < 8; i++) v = (v << 8) | (i < bytes ? p[i] : 0);
        v <<= shift;
        if (bytes == 9) v |= p[8] >> (8 - shift);
    }
    return count == 64 ? v : v & ~(~uint64_t(0) >> count);
}

// The top bit of each byte of the word, set when the byte is not 0.
inline uint64_t NonZeroBytes(uint64_t w) {
    return (((w & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | w) & 0x8080808080808080ull;
}

// One bit per byte (set when the byte is not 0), the first byte in the top bit.
uint64_t AlphaBits(const uint8_t *row, int32_t count) {
    uint64_t v = 0;
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t w;
        std::memcpy(&w, row + i, 8);
        const uint64_t high = NonZeroBytes(w);
        v |= (((high >> 7) * 0x8040201008040201ull) >> 56) << (56 - i);
    }
    for (; i < count; i++) v |= uint64_t(row[i] != 0) << (63 - i);
    return v;
}

struct vlShape {
    int64_t x, y;
    const vlMask *mask;
    const vlAlphaChannel *alpha;
    int64_t sx, sy;
    const vlClipRegion *clip;
};

// The pixels x .. x + count - 1 of a plane's row that lie inside it:
// false when none does; otherwise the first one and how many, and how far
// they stand from x.
bool Inside(int64_t x, int64_t y, int32_t count, int64_t width, int64_t height, int64_t *first, int32_t *n,
            int32_t *skip) {
    if (y < 0 || y >= height || x >= width || x + count <= 0) return false;
    *first = x < 0 ? 0 : x;
    *skip = static_cast<int32_t>(*first - x);
    const int64_t end = x + count < width ? x + count : width;
    *n = static_cast<int32_t>(end - *first);
    return *n > 0;
}

// A mask's coverage of `count` pixels of a row from x (nothing outside it).
uint64_t MaskCoverage(const vlMask *m, int64_t x, int64_t y, int32_t count) {
    int64_t first;
    int32_t n, skip;
    if (!Inside(x, y, count, m->width, m->height, &first, &n, &skip)) return 0;
    return MaskBits(m->data + y * m->bytesPerRow, m->bytesPerRow, first, n) >> skip;
}

// The shape's coverage of `count` pixels of the overlap from picture point (px, py).
uint64_t Coverage(const vlShape &s, int64_t px, int64_t py, int32_t count) {
    uint64_t v = count == 64 ? ~uint64_t(0) : ~(~uint64_t(0) >> count);
    const int64_t ix = px - s.x + s.sx, iy = py - s.y + s.sy;
    if (s.mask) v &= MaskCoverage(s.mask, ix, iy, count);
    if (s.alpha) {
        int64_t first;
        int32_t n, skip;
        v &= Inside(ix, iy, count, s.alpha->width, s.alpha->height, &first, &n, &skip)
                 ? AlphaBits(s.alpha->data + iy * s.alpha->bytesPerRow + first, n) >> skip
                 : 0;
    }
    if (s.clip && s.clip->shape) v &= MaskCoverage(s.clip->shape, px - s.clip->x, py - s.clip->y, count);
    return v;
}

// A layer as drawn: its display content's rectangle (cut to its clip
// region's) and the planes it is drawn through.
vlErrorCode LayerShape(vlVmState *state, int32_t index, vlShape *s, int64_t *w, int64_t *h) {
    vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, GetLayerArg(state, index, gCurrentOutputTarget));
    if (!l) return ERR_LAYERRANGE;
    vlLayerContent *c = l->display;
    vlBitMap *b = nullptr;
    vlMask *m = nullptr;
    vlAlphaChannel *a = nullptr;
    int32_t pw = 0, ph = 0;
    if (vlErrorCode e = GetLayerPicture(state, l, c, 1, 1, -1, &b, &m, &a, &pw, &ph)) return e;
    const bool part = (l->type == OBJ_BRUSHPART || l->type == OBJ_BGPICPART) && b != c->filtered.bitmap &&
                      b != c->picture.bitmap && b != c->scaled.bitmap;
    *s = vlShape{c->drawnX, c->drawnY, m, a, part ? c->partX : 0, part ? c->partY : 0, c->clipRegion};
    *w = c->drawnWidth;
    *h = c->drawnHeight;
    if (const vlClipRegion *r = c->clipRegion) {
        const int64_t x1 = std::max<int64_t>(s->x, r->x), y1 = std::max<int64_t>(s->y, r->y);
        const int64_t x2 = std::min<int64_t>(s->x + *w, int64_t(r->x) + r->width);
        const int64_t y2 = std::min<int64_t>(s->y + *h, int64_t(r->y) + r->height);
        s->sx += x1 - s->x;
        s->sy += y1 - s->y;
        s->x = x1;
        s->y = y1;
        *w = x2 > x1 ? x2 - x1 : 0;
        *h = y2 > y1 ? y2 - y1 : 0;
    }
    return 0;
}

vlErrorCode BrushShape(vlVmState *state, int32_t index, int32_t xIndex, vlShape *s, int64_t *w, int64_t *h) {
    const vlObjectRef ref = GetArgObjectRef(state, index);
    const int64_t x = GetArgInteger(state, xIndex), y = GetArgInteger(state, xIndex + 1);
    vlBrush *b = nullptr;
    if (vlErrorCode e = FindBrush(state, &ref, &b, FINDBRUSH_HARDWARE)) return e;
    *s = vlShape{x, y, b->mask, b->alpha, 0, 0, nullptr};
    *w = b->width;
    *h = b->height;
    return 0;
}

// A sprite shown on the current output: its place, size and the planes of
// its current frame.
vlErrorCode SpriteShape(vlVmState *state, int32_t index, vlShape *s, int64_t *w, int64_t *h) {
    const vlObjectRef ref = GetArgObjectRef(state, index);
    vlSpriteInstance *i = nullptr;
    if (vlErrorCode e = FindSpriteInstance(&ref, &i)) return e;
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    GetSpriteFrame(i->sprite, i->frame - 1, &bitmap, &mask, &alpha);
    *s = vlShape{i->x, i->y, mask, alpha, 0, 0, nullptr};
    *w = i->width;
    *h = i->height;
    return 0;
}

void BoxShape(vlVmState *state, int32_t index, vlShape *s, int64_t *w, int64_t *h, double fx = 1, double fy = 1) {
    *s = vlShape{SatTrunc(GetArgInteger(state, index) * fx), SatTrunc(GetArgInteger(state, index + 1) * fy), nullptr,
                 nullptr, 0, 0, nullptr};
    *w = SatTrunc(GetArgInteger(state, index + 2) * fx);
    *h = SatTrunc(GetArgInteger(state, index + 3) * fy);
}

int32_t Test(const vlShape &a, int64_t aw, int64_t ah, const vlShape &b, int64_t bw, int64_t bh) {
    return TestPixelCollision(a.x, a.y, aw, ah, a.mask, a.alpha, a.sx, a.sy, b.x, b.y, bw, bh, b.mask, b.alpha, b.sx,
                              b.sy, a.clip, b.clip);
}

}  // namespace

int32_t TestPixelCollision(int64_t x1, int64_t y1, int64_t width1, int64_t height1, const vlMask *mask1,
                           const vlAlphaChannel *alpha1, int64_t sx1, int64_t sy1, int64_t x2, int64_t y2,
                           int64_t width2, int64_t height2, const vlMask *mask2, const vlAlphaChannel *alpha2,
                           int64_t sx2, int64_t sy2, const vlClipRegion *clip1, const vlClipRegion *clip2) {
    // 1.
    if (!(y2 < y1 + height1 && y1 < y2 + height2 && x2 < x1 + width1 && x1 < x2 + width2)) return 0;
    // 2.
    const bool planes1 = mask1 || alpha1 || (clip1 && clip1->shape);
    const bool planes2 = mask2 || alpha2 || (clip2 && clip2->shape);
    if (!planes1 && !planes2) return 1;
    // 3.
    const vlShape a{x1, y1, mask1, alpha1, sx1, sy1, clip1}, b{x2, y2, mask2, alpha2, sx2, sy2, clip2};
    const int64_t left = std::max(x1, x2), right = std::min(x1 + width1, x2 + width2);
    const int64_t top = std::max(y1, y2), bottom = std::min(y1 + height1, y2 + height2);
    // Two shapes of one kind of plane lying wholly on their planes: row by
    // row without the per-plane checks.
    const int64_t ax = left - x1 + sx1, ay = top - y1 + sy1, bx = left - x2 + sx2, by = top - y2 + sy2;
    const int64_t w = right - left, h = bottom - top;
    auto within = [&](int64_t px, int64_t py, int64_t pw, int64_t ph) {
        return px >= 0 && py >= 0 && px + w <= pw && py + h <= ph;
    };
    if (!clip1 && !clip2 && !alpha1 && !alpha2 && mask1 && mask2 && within(ax, ay, mask1->width, mask1->height) &&
        within(bx, by, mask2->width, mask2->height)) {
        for (int64_t r = 0; r < h; r++) {
            const uint8_t *ra = mask1->data + (ay + r) * mask1->bytesPerRow;
            const uint8_t *rb = mask2->data + (by + r) * mask2->bytesPerRow;
            for (int64_t c = 0; c < w; c += 64) {
                const int32_t count = static_cast<int32_t>(std::min<int64_t>(64, w - c));
                if (MaskBits(ra, mask1->bytesPerRow, ax + c, count) & MaskBits(rb, mask2->bytesPerRow, bx + c, count))
                    return 1;
            }
        }
        return 0;
    }
    if (!clip1 && !clip2 && !mask1 && !mask2 && alpha1 && alpha2 && within(ax, ay, alpha1->width, alpha1->height) &&
        within(bx, by, alpha2->width, alpha2->height)) {
        for (int64_t r = 0; r < h; r++) {
            const uint8_t *ra = alpha1->data + (ay + r) * alpha1->bytesPerRow + ax;
            const uint8_t *rb = alpha2->data + (by + r) * alpha2->bytesPerRow + bx;
            int64_t c = 0;
            for (; c + 8 <= w; c += 8) {
                uint64_t wa, wb;
                std::memcpy(&wa, ra + c, 8);
                std::memcpy(&wb, rb + c, 8);
                if (NonZeroBytes(wa) & NonZeroBytes(wb)) return 1;
            }
            for (; c < w; c++)
                if (ra[c] && rb[c]) return 1;
        }
        return 0;
    }
    for (int64_t y = top; y < bottom; y++)
        for (int64_t x = left; x < right; x += 64) {
            const int32_t count = static_cast<int32_t>(std::min<int64_t>(64, right - x));
            if (Coverage(a, x, y, count) & Coverage(b, x, y, count)) return 1;
        }
    return 0;
}

int32_t CmdCollision(vlVmState *state) {
    CheckArgCount(state, 3, 9);
    const int32_t type = GetArgInteger(state, 1);
    vlShape a{}, b{};
    int64_t aw = 0, ah = 0, bw = 0, bh = 0;
    vlErrorCode e = 0;
    switch (type) {
    case OBJ_BRUSH:
        CheckArgCount(state, 7, 7);
        if ((e = BrushShape(state, 2, 3, &a, &aw, &ah)) || (e = BrushShape(state, 5, 6, &b, &bw, &bh))) return e;
        break;
    case VL_BRUSH_VS_BOX:
        CheckArgCount(state, 8, 8);
        if ((e = BrushShape(state, 2, 3, &a, &aw, &ah))) return e;
        BoxShape(state, 5, &b, &bw, &bh);
        break;
    case OBJ_BOX:
        CheckArgCount(state, 9, 9);
        BoxShape(state, 2, &a, &aw, &ah);
        BoxShape(state, 6, &b, &bw, &bh);
        break;
    case OBJ_LAYER:
    case VL_LAYER_VS_BOX: {
        CheckArgCount(state, type == OBJ_LAYER ? 3 : 6, type == OBJ_LAYER ? 3 : 6);
        if (!gCurrentDisplay || !gCurrentDisplay->layersOn || !gCurrentOutputTarget) return ERR_NOLAYERS;
        if ((e = LayerShape(state, 2, &a, &aw, &ah))) return e;
        if (type == OBJ_LAYER) {
            if ((e = LayerShape(state, 3, &b, &bw, &bh))) return e;
        } else {
            BoxShape(state, 3, &b, &bw, &bh, gCurrentDisplay->scaleX, gCurrentDisplay->scaleY);
        }
        break;
    }
    case OBJ_SPRITE:
    case VL_SPRITE_VS_BOX: {
        CheckArgCount(state, type == OBJ_SPRITE ? 3 : 6, type == OBJ_SPRITE ? 3 : 6);
        if ((e = SpriteShape(state, 2, &a, &aw, &ah))) return e;
        if (type == OBJ_SPRITE) {
            if ((e = SpriteShape(state, 3, &b, &bw, &bh))) return e;
        } else {
            BoxShape(state, 3, &b, &bw, &bh);
        }
        break;
    }
    default: return ERR_WRONGUSAGE;
    }
    VmPushNumber(state, Test(a, aw, ah, b, bw, bh));
    return 1;
}
