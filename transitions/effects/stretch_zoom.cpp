// Stretches and zooms: the new picture scaled from nothing to its full
// size, anchored at an edge, a centre line, the centre or a corner.
// Stretches scale one axis, zooms both keeping the aspect ratio. The whole
// picture (with its mask and alpha channel) is scaled again every frame;
// its transparent parts show the old picture. All can seek; no destructor.
#include <algorithm>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/graphics/blit_core.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/ops/geometry.h"
#include "display/layers/layer_record.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

struct vlStretchZoomState {
    int32_t p;
    int32_t lastX, lastY, lastWidth, lastHeight;  // the rectangle of the previous frame
    int32_t spare;
};

int64_t Distance(const vlTransitionEffect *rec) {
    const int32_t id = rec->effect;
    if (id == 55 || id == 56 || id == 60) return rec->width;
    if (id == 57 || id == 58 || id == 59) return rec->height;
    return std::max(rec->width, rec->height);
}

// Whether p counts down from its far end.
bool CountsDown(const vlTransitionEffect *rec) {
    const bool down = rec->effect == 56 || rec->effect == 58;
    return rec->reverse ? !down : down;
}

struct vlPlacement {
    int64_t x, y, w, h;
};

// The scaled size and the absolute position at position p.
vlPlacement Place(const vlTransitionEffect *rec, int64_t p, bool ended) {
    const int64_t W = rec->width, H = rec->height, x = rec->x, y = rec->y;
    const int32_t id = rec->effect;
    if (ended) {
        if (CountsDown(rec) == (id == 56 || id == 58)) return {x, y, W, H};
        return {x, y, 0, 0};  // shrunk to nothing
    }
    switch (id) {
    case 55: return {x, y, p, H};
    case 56: return {x + p, y, W - p, H};
    case 57: return {x, y, W, p};
    case 58: return {x, y + p, W, H - p};
    case 59: return {x, y + (H - p) / 2, W, p};
    case 60: return {x + (W - p) / 2, y, p, H};
    default: break;
    }
    const int64_t L = std::max(W, H);
    const long double r = (long double)std::min(W, H) / (long double)L;
    const int64_t shorter = std::max<int64_t>(int64_t(r * (long double)p), 1);
    const int64_t w = W < H ? shorter : p, h = W < H ? p : shorter;
    int64_t X = x, Y = y;
    const int64_t cx = x + (W - w) / 2, cy = y + (H - h) / 2, ex = x + W - w, ey = y + H - h;
    switch (id) {
    case 61: X = cx, Y = cy; break;
    case 62: X = cx; break;
    case 63: X = ex; break;
    case 64: X = ex, Y = cy; break;
    case 65: X = ex, Y = ey; break;
    case 66: X = cx, Y = ey; break;
    case 67: Y = ey; break;
    case 68: Y = cy; break;
    default: break;
    }
    return {X, Y, w, h};
}

// Layer mode: what the previous rectangle covered and the new one does not
// is taken away (when hiding), then the scaled picture with its coverage
// goes into the working picture at its place relative to the layer.
int32_t DrawScaledIntoLayer(vlTransitionEffect *rec, const vlPlacement &a, const vlStretchZoomState *st) {
    vlLayerContent *c = LayerWork(rec);
    if (!c) return 0;
    const int32_t W = rec->width, H = rec->height;
    const bool seek = rec->stepMode == 2;
    const int32_t quiet = rec->noRefresh || seek || rec->layerComposite ? LPB_NOCOMPOSE : 0;
    auto erase = [&](int64_t x, int64_t y, int64_t w, int64_t h, int32_t flags) {
        if (w < 1 || h < 1) return;
        const int64_t rx = x - rec->x, ry = y - rec->y;  // strips are placed on the display
        if (rx < INT32_MIN || ry < INT32_MIN || rx > INT32_MAX || ry > INT32_MAX || w > INT32_MAX || h > INT32_MAX)
            return;
        // A strip starting left of or above the layer loses that part.
        int64_t x0 = std::max<int64_t>(rx, 0), y0 = std::max<int64_t>(ry, 0);
        const int64_t x1 = std::min<int64_t>(rx + w, W), y1 = std::min<int64_t>(ry + h, H);
        if (x1 <= x0 || y1 <= y0) return;
        LayerPieceBlt(nullptr, 0, 0, c->work.bitmap, c->work.mask, c->work.alpha, int32_t(x0), int32_t(y0),
                      int32_t(x1 - x0), int32_t(y1 - y0), W, H, W, H, nullptr, nullptr, rec, LPB_ERASE | flags);
    };
    if (seek) {
        erase(rec->x, rec->y, W, H, LPB_NOCOMPOSE);
    } else if (rec->reverse) {
        const int64_t px = st->lastX, py = st->lastY, pw = st->lastWidth, ph = st->lastHeight;
        erase(px, py, pw, a.y - py, quiet);
        erase(px, py, a.x - px, ph, quiet);
        erase(a.x + a.w, py, px + pw - a.x - a.w, ph, quiet);
        erase(px, a.y + a.h, pw, py + ph - a.y - a.h, quiet);
    }
    if (a.w < 1 || a.h < 1) return 0;
    const int32_t w = int32_t(a.w), h = int32_t(a.h);
    vlBitMap *scaled = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    const int32_t e = ScaleBitMap(rec->newPicture, rec->newMask, rec->newAlpha, 0, 0, nullptr, W, H, w, h, 0,
                                  &scaled, &mask, &alpha);
    if (e) return e;
    if (scaled) {
        // The piece's own place relative to the layer; a part outside it is cut.
        int64_t dx = a.x - rec->x, dy = a.y - rec->y, sx = 0, sy = 0, pw = w, ph = h;
        if (dx < 0) sx = -dx, pw += dx, dx = 0;
        if (dy < 0) sy = -dy, ph += dy, dy = 0;
        if (pw > 0 && ph > 0)
            LayerPieceBlt(scaled, int32_t(sx), int32_t(sy), c->work.bitmap, c->work.mask, c->work.alpha, int32_t(dx),
                          int32_t(dy), int32_t(pw), int32_t(ph), w, h, W, H, mask, alpha, rec, quiet);
    }
    FreeBitMap(scaled);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
    return 0;
}

// The scaled picture onto the display; its transparent parts take the old
// picture's pixels first.
int32_t DrawScaled(vlTransitionEffect *rec, const vlPlacement &a) {
    if (a.w < 1 || a.h < 1) return 0;
    const int32_t w = int32_t(a.w), h = int32_t(a.h);
    vlBitMap *scaled = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    const int32_t e = ScaleBitMap(rec->newPicture, rec->newMask, rec->newAlpha, 0, 0, nullptr, rec->width,
                                  rec->height, w, h, 0, &scaled, &mask, &alpha);
    if (e) return e;
    if (!scaled) return 0;
    const int32_t ox = int32_t(a.x - rec->x), oy = int32_t(a.y - rec->y);
    vlBitMap *shown = scaled;
    if (alpha && rec->oldPicture) {
        vlBitMap *work = AllocBitMap(w, h);
        if (work) {
            ClippedBlt(rec->oldPicture, ox, oy, work, 0, 0, w, h, rec->oldPicture->width, rec->oldPicture->height, w,
                       h);
            SafeBlt(rec->state, scaled, 0, 0, work, 0, 0, w, h, w, h, w, h, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES,
                    nullptr, alpha, nullptr);
            shown = work;
        }
    } else if (mask && rec->oldPicture) {
        vlBitMap *work = AllocBitMap(w, h);
        if (work) {
            for (int64_t i = 0; i < int64_t(mask->bytesPerRow) * mask->height; i++) mask->data[i] ^= 0xFF;
            ClippedBlt(rec->oldPicture, ox, oy, work, 0, 0, w, h, rec->oldPicture->width, rec->oldPicture->height, w,
                       h);
            BltMask(work, 0, 0, scaled, 0, 0, w, h, mask);
            FreeBitMap(work);
        }
    }
    const vlBGPic *output = gCurrentOutputTarget;
    SafeBlt(rec->state, shown, 0, 0, nullptr, int32_t(a.x), int32_t(a.y), w, h, w, h, rec->outputWidth,
            rec->outputHeight, rec->bltFlags, nullptr, nullptr, output ? output->clipRegion : nullptr);
    if (shown != scaled) FreeBitMap(shown);
    FreeBitMap(scaled);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
    return 0;
}

}  // namespace

int32_t StretchZoomStep(vlTransitionEffect *rec, int32_t *done) {
    const int64_t D = Distance(rec);
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlStretchZoomState))) return ERR_MEM;
        auto *st = EffectState<vlStretchZoomState>(rec);
        const int32_t s = StepSize(rec->speed, int32_t(D), 30, 10, 80);
        rec->speed = s;
        st->p = CountsDown(rec) ? int32_t(D - s) : s;
        st->lastX = rec->x;
        st->lastY = rec->y;
        st->lastWidth = rec->width;
        st->lastHeight = rec->height;
        rec->frameCount = FrameCount(int32_t(D - s), s, 0);
        return 0;
    }
    auto *st = EffectState<vlStretchZoomState>(rec);
    const int64_t s = rec->speed;
    const bool down = CountsDown(rec), seek = rec->stepMode == 2;
    int64_t p = st->p;
    if (seek) {
        p = s * int64_t(rec->frame);
        if (down) p = D - p;
    } else if (rec->frame == 0) {
        p = down ? D - s : s;
    }
    bool ended = false;
    if (down ? p < 1 : p >= D) {
        p = down ? 0 : D;
        ended = true;
    }
    const vlPlacement a = Place(rec, p, ended);
    // A seek starts again from the old picture, so that a smaller frame
    // than the one shown does not leave the larger one around it.
    if (seek && rec->oldPicture && !rec->layerMode)
        DrawPiece(rec, rec->oldPicture, 0, 0, rec->width, rec->height, 0, 0, 0);
    if (const int32_t e = rec->layerMode ? DrawScaledIntoLayer(rec, a, st) : DrawScaled(rec, a)) return e;
    if (ended && done && !seek) *done = 1;
    st->p = int32_t(std::clamp<int64_t>(down ? p - s : p + s, INT32_MIN, INT32_MAX));
    st->lastX = int32_t(a.x);
    st->lastY = int32_t(a.y);
    st->lastWidth = int32_t(a.w);
    st->lastHeight = int32_t(a.h);
    if (!seek) EndFrame(rec);
    return 0;
}
