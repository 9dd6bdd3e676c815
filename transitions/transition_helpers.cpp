#include "transitions/transition_helpers.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/blit_core.h"
#include "display/layers/redraw.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "platform/linux/memory.h"

int32_t StepSize(int32_t speed, int32_t distance, int32_t normalDivisor, int32_t fastDivisor, int32_t slowDivisor) {
    int32_t step = speed;
    if (speed == NORMALSPEED) step = distance / normalDivisor;
    else if (speed == FASTSPEED) step = distance / fastDivisor;
    else if (speed == SLOWSPEED) step = distance / slowDivisor;
    return step < 1 ? 1 : step;
}

int32_t FrameCount(int32_t distance, int32_t step, int32_t exact) {
    if (distance <= 0) return 1;
    if (step < 1) step = 1;
    int64_t n = int64_t(distance) / step;
    if (distance % step) n++;
    if (!exact) n++;
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

void ClippedBlt(const vlBitMap *source, int32_t sx, int32_t sy, vlBitMap *target, int32_t dx, int32_t dy, int32_t w,
                int32_t h, int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight) {
    int64_t x0 = sx, y0 = sy, x1 = dx, y1 = dy, ww = w, hh = h;
    if (x0 < 0) {
        ww += x0;
        x1 = -x0;
        x0 = 0;
    }
    if (y0 < 0) {
        hh += y0;
        y1 = -y0;
        y0 = 0;
    }
    if (ww < 0 || hh < 0) return;
    if (x1 < 0) {
        x0 -= x1;
        ww += x1;
        x1 = 0;
    }
    if (y1 < 0) {
        y0 -= y1;
        hh += y1;
        y1 = 0;
    }
    ww = std::min({ww, int64_t(sourceWidth) - x0, int64_t(targetWidth) - x1});
    hh = std::min({hh, int64_t(sourceHeight) - y0, int64_t(targetHeight) - y1});
    if (ww <= 0 || hh <= 0) return;
    if (!target) {
        std::fputs("ERROR! BLTBITMAP() CALLED WITH DST=NULL!\n", stdout);
        return;
    }
    BltBitMap(source, int32_t(x0), int32_t(y0), target, int32_t(x1), int32_t(y1), int32_t(ww), int32_t(hh), 0);
}

int32_t SnapshotDisplay(vlTransitionEffect *rec, vlBitMap *target, int32_t x, int32_t y, int32_t w, int32_t h) {
    vlDisplay *d = gCurrentDisplay;
    if (!d || !d->bgpic || !target) return 0;
    vlBGPic *p = d->bgpic;
    const int32_t ow = p->shownWidth, oh = p->shownHeight;
    vlBitMap *whole = AllocBitMap(ow, oh);
    if (!whole) return ERR_MEM;
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(int64_t(x) + w, ow), y1 = std::min<int64_t>(int64_t(y) + h, oh);
    if (x1 > x0 && y1 > y0) {
        const int32_t cw = int32_t(x1 - x0), ch = int32_t(y1 - y0);
        Redraw(rec->state, d, p, whole, int32_t(x0), int32_t(y0), cw, ch, REDRAW_CANVAS);
        BltBitMap(whole, int32_t(x0), int32_t(y0), target, int32_t(x0 - x), int32_t(y0 - y), cw, ch, 0);
    }
    FreeBitMap(whole);
    return 0;
}

int32_t AllocEffectState(vlTransitionEffect *rec, int32_t bytes) {
    if (!rec->effectState) rec->effectState = AllocMemory(bytes, 1);
    return rec->effectState ? 0 : ERR_MEM;
}

void DrawPieceAt(vlTransitionEffect *rec, const vlBitMap *picture, int32_t sx, int32_t sy, int32_t w, int32_t h,
                 int32_t ox, int32_t oy, int32_t transparent) {
    if (!picture || w <= 0 || h <= 0) return;
    // A piece that starts left of or above the picture loses that part.
    if (sx < 0) {
        w += sx;
        ox -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        oy -= sy;
        sy = 0;
    }
    if (w <= 0 || h <= 0) return;
    const vlBGPic *output = gCurrentOutputTarget;
    SafeBlt(rec->state, picture, sx, sy, nullptr, ox, oy, w, h, rec->width, rec->height, rec->outputWidth,
            rec->outputHeight, rec->bltFlags, transparent ? rec->newMask : nullptr,
            transparent ? rec->newAlpha : nullptr, output ? output->clipRegion : nullptr);
}

void DrawPiece(vlTransitionEffect *rec, const vlBitMap *picture, int32_t sx, int32_t sy, int32_t w, int32_t h,
               int32_t dx, int32_t dy, int32_t transparent) {
    DrawPieceAt(rec, picture, sx, sy, w, h, int32_t(std::clamp<int64_t>(int64_t(rec->x) + dx, INT32_MIN, INT32_MAX)),
                int32_t(std::clamp<int64_t>(int64_t(rec->y) + dy, INT32_MIN, INT32_MAX)), transparent);
}

void DrawRevealPiece(vlTransitionEffect *rec, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy,
                     const vlMask *mask, const vlAlphaChannel *alpha, vlBitMap *work) {
    if (!work || w <= 0 || h <= 0) return;
    const int32_t W = rec->width, H = rec->height;
    if (rec->oldPicture)
        SafeBlt(rec->state, rec->oldPicture, sx, sy, work, 0, 0, w, h, rec->oldPicture->width,
                rec->oldPicture->height, W, H, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, nullptr, nullptr, nullptr);
    SafeBlt(rec->state, rec->newPicture, sx, sy, work, 0, 0, w, h, W, H, W, H, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES,
            mask, alpha, nullptr);
    DrawPiece(rec, work, 0, 0, w, h, dx, dy, 0);
}

void FillEffectRect(vlTransitionEffect *rec, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                    int32_t flags) {
    vlDisplay *d = gCurrentDisplay;
    if (!d || !d->canvas) return;
    // The canvas holds what the pieces are drawn into, so the fill goes
    // there too and is shown from it.
    int64_t x0 = std::max<int64_t>(int64_t(rec->x) + x, 0), y0 = std::max<int64_t>(int64_t(rec->y) + y, 0);
    int64_t x1 = std::min<int64_t>({int64_t(rec->x) + x + w, rec->outputWidth, d->canvas->width});
    int64_t y1 = std::min<int64_t>({int64_t(rec->y) + y + h, rec->outputHeight, d->canvas->height});
    if (x1 <= x0 || y1 <= y0) return;
    RectFillBitMap(d->canvas, int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0), colour);
    if (!(flags & 8) && !rec->scaledDisplay)
        BltToWindow(d->canvas, int32_t(x0), int32_t(y0), d, int32_t(x0), int32_t(y0), int32_t(x1 - x0),
                    int32_t(y1 - y0), 0);
}

void EndFrame(vlTransitionEffect *rec) {
    vlDisplay *d = gCurrentDisplay;
    if (!rec->noRefresh && rec->scaledDisplay && d && d->canvas)
        BltToWindow(d->canvas, 0, 0, d, 0, 0, d->canvas->width, d->canvas->height, BLTWIN_SCALED);
    rec->frame++;
}

int32_t DrawToFrame(vlTransitionEffect *rec, int32_t n, int32_t force) {
    if (n < 0) n = 0;
    if (rec->frameCount > 0 && n > rec->frameCount) n = rec->frameCount;
    int32_t done = 0;
    if (IsSeekableEffect(rec->effect)) {
        rec->stepMode = 2;
        rec->frame = n;
        const int32_t e = rec->stepFunction(rec, &done);
        rec->stepMode = 1;
        return e;
    }
    if (n == rec->frame && !force) return 0;
    rec->stepMode = 1;
    rec->noRefresh = 1;
    rec->frame = 0;
    int32_t e = 0;
    for (int32_t i = 0; i < n && !e; i++) e = rec->stepFunction(rec, &done);
    rec->frame = n;
    rec->noRefresh = 0;
    return e;
}
