/*
 * Supplies what a transition effect draws with: step arithmetic, clipped copies, and the drawing
 * of picture pieces either onto the output or into a layer's working planes. In layer mode a piece
 * goes from DrawPiece or DrawPieceAt through LayerPieceBlt, which updates the working bitmap and
 * its coverage, to ComposeLayerFrame, which brings the area to the window; otherwise it goes
 * straight to SafeBlt. EndFrame closes a frame and shows what the pieces held back.
 * MakeLayerWorkBuffers has to come before layer drawing, and RestoreLayer undoes it afterwards.
 * The functions share the effect record and the global current display and output target.
 */
#include "transitions/transition_helpers.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/blit_core.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/redraw.h"
#include "imaging/ops/image_frame.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/clip.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "platform/linux/memory.h"

// A speed that is none of the three named constants is itself the step. With NORMALSPEED, a
// distance of 640 and a divisor of 80 give 8, while a distance of 50 gives 0 and is raised to 1,
// so an effect always moves on.
int32_t StepSize(int32_t speed, int32_t distance, int32_t normalDivisor, int32_t fastDivisor, int32_t slowDivisor) {
    int32_t step = speed;
    if (speed == NORMALSPEED) step = distance / normalDivisor;
    else if (speed == FASTSPEED) step = distance / fastDivisor;
    else if (speed == SLOWSPEED) step = distance / slowDivisor;
    return step < 1 ? 1 : step;
}

// Rounds up, so a last partial step gets a frame of its own: distance 100 at step 30 gives 3 whole
// steps, plus 1 for the remaining 10, thus 4. Without `exact` one further frame is added, making
// 5. An empty distance still counts as one frame.
int32_t FrameCount(int32_t distance, int32_t step, int32_t exact) {
    if (distance <= 0) return 1;
    if (step < 1) step = 1;
    int64_t n = int64_t(distance) / step;
    if (distance % step) n++;
    if (!exact) n++;
    // The count is kept in 64 bits because the additions can pass the 32-bit limit: the largest
    // distance at step 1 without `exact` is one too many.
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
    // A target start left of the bitmap moves the source start on by the same amount. With a
    // target x of -3, a source x of 0 and a width of 10, columns 3 to 9 of the source land at
    // target column 0.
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
    // The width is cut to what is left in both bitmaps after the starts were moved, so this must
    // follow the adjustments above.
    ww = std::min({ww, int64_t(sourceWidth) - x0, int64_t(targetWidth) - x1});
    hh = std::min({hh, int64_t(sourceHeight) - y0, int64_t(targetHeight) - y1});
    if (ww <= 0 || hh <= 0) return;
    if (!target) {
        std::fputs("ERROR! BLTBITMAP() CALLED WITH DST=NULL!\n", stdout);
        return;
    }
    BltBitMap(source, int32_t(x0), int32_t(y0), target, int32_t(x1), int32_t(y1), int32_t(ww), int32_t(hh), 0);
}

// Having no display, background picture or target counts as success and leaves the target
// untouched; only a failed allocation is an error. Target pixels for places outside the shown
// picture are not written, so the caller decides what they hold.
int32_t SnapshotDisplay(vlTransitionEffect *rec, vlBitMap *target, int32_t x, int32_t y, int32_t w, int32_t h) {
    vlDisplay *d = gCurrentDisplay;
    if (!d || !d->bgpic || !target) return 0;
    vlBGPic *p = d->bgpic;
    const int32_t ow = p->shownWidth, oh = p->shownHeight;
    // The scratch bitmap has the full shown size because Redraw is given display coordinates; the
    // wanted part is moved to the target's own origin afterwards.
    vlBitMap *whole = AllocBitMap(ow, oh);
    if (!whole) return ERR_MEM;
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(int64_t(x) + w, ow), y1 = std::min<int64_t>(int64_t(y) + h, oh);
    if (x1 > x0 && y1 > y0) {
        const int32_t cw = int32_t(x1 - x0), ch = int32_t(y1 - y0);
        Redraw(rec->state, d, p, whole, int32_t(x0), int32_t(y0), cw, ch, REDRAW_CANVAS);
        // A rectangle that starts off the display keeps its place in the target: with x = -10 and
        // w = 100 on a picture 640 wide, 90 columns are copied, and they start at target column
        // 10.
        BltBitMap(whole, int32_t(x0), int32_t(y0), target, int32_t(x0 - x), int32_t(y0 - y), cw, ch, 0);
    }
    FreeBitMap(whole);
    return 0;
}

// Bit 1 of `flags` asks for the old picture, made from the current output, and bit 2 for the new
// one, made from the emulated picture. Work is done only where layersChanged is set, and the flag
// is then cleared. The result uses the same bits to say which of the two were handled.
int32_t RefreshEmulatedBGPic(vlTransitionEffect *rec, int32_t flags) {
    vlDisplay *d = gCurrentDisplay;
    if (!d || !rec->bgpicEmu) return 0;
    int32_t redone = 0;
    // Each picture is composed at its own size, then copied in.
    auto compose = [&](vlBGPic *p, vlBitMap *target, vlLayer *leftOut) {
        if (!p || !target || p->shownWidth < 1 || p->shownHeight < 1) return;
        vlBitMap *whole = AllocBitMap(p->shownWidth, p->shownHeight);
        if (!whole) return;
        // The layer under transition is hidden only while the picture is redrawn, so that the old
        // picture does not already contain it. Its earlier hidden state is put back, as it may
        // have been hidden before.
        const int32_t hidden = leftOut ? leftOut->hidden : 0;
        if (leftOut) leftOut->hidden = 1;
        const int32_t w = std::min(rec->width, p->shownWidth), h = std::min(rec->height, p->shownHeight);
        Redraw(rec->state, d, p, whole, 0, 0, w, h, REDRAW_NOSPRITES);
        if (leftOut) leftOut->hidden = hidden;
        ClippedBlt(whole, 0, 0, target, 0, 0, w, h, whole->width, whole->height, target->width, target->height);
        FreeBitMap(whole);
    };
    vlBGPic *output = gCurrentOutputTarget;
    if ((flags & 1) && output && output->layersChanged) {
        compose(output, rec->oldPicture, rec->layer);
        output->layersChanged = 0;
        redone |= 1;
    }
    vlBGPic *emu = rec->bgpicEmuPicture;
    if ((flags & 2) && emu && emu->layersChanged) {
        // The record's own copy: the layer's picture itself stays as it is.
        if (rec->ownsPicture) compose(emu, rec->newPicture, nullptr);
        emu->layersChanged = 0;
        redone |= 2;
    }
    return redone;
}

// A block that already exists is kept and `bytes` is then ignored, so a step function may call
// this on each frame, also when DrawToFrame replays the frames from the start.
int32_t AllocEffectState(vlTransitionEffect *rec, int32_t bytes) {
    if (!rec->effectState) rec->effectState = AllocMemory(bytes, 1);
    return rec->effectState ? 0 : ERR_MEM;
}

namespace {

// A piece into the layer's working picture: pieces of the new picture
// bring the layer in, or, when it is taken off, take it away.
void DrawLayerPiece(vlTransitionEffect *rec, const vlBitMap *picture, int32_t sx, int32_t sy, int32_t w, int32_t h,
                    int32_t dx, int32_t dy) {
    vlLayerContent *c = LayerContent(rec);
    if (!c) return;
    // Only the new picture has coverage planes in the record, so its mask and alpha are passed on
    // for that picture alone. Pieces of another picture, such as DrawRevealPiece's scratch bitmap,
    // are copied in as opaque even when the layer is being taken off.
    const bool own = picture == rec->newPicture;
    int32_t flags = LPB_THROUGH;
    if (own && rec->reverse) flags = LPB_ERASE;
    LayerPieceBlt(picture, sx, sy, c->work.bitmap, c->work.mask, c->work.alpha, dx, dy, w, h, rec->width, rec->height,
                  rec->width, rec->height, own ? rec->newMask : nullptr, own ? rec->newAlpha : nullptr, rec,
                  flags | (rec->noRefresh || rec->stepMode == 2 ? LPB_NOCOMPOSE : 0) |
                      (rec->layerComposite ? LPB_NOCOMPOSE : 0));
}

}  // namespace

// Takes output coordinates, where DrawPiece takes coordinates relative to the effect's rectangle.
// A source start of -4 with w = 20 and ox = 100 becomes a start of 0, a width of 16 and ox = 104,
// so the remaining pixels stay where they would have been.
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
    if (rec->layerMode) {
        // The working planes start at the effect's own corner, so its position is subtracted here.
        // The difference is formed in 64 bits and clamped, so an extreme coordinate saturates
        // instead of wrapping round into view.
        return DrawLayerPiece(rec, picture, sx, sy, w, h,
                              int32_t(std::clamp<int64_t>(int64_t(ox) - rec->x, INT32_MIN, INT32_MAX)),
                              int32_t(std::clamp<int64_t>(int64_t(oy) - rec->y, INT32_MIN, INT32_MAX)));
    }
    const vlBGPic *output = gCurrentOutputTarget;
    SafeBlt(rec->state, picture, sx, sy, nullptr, ox, oy, w, h, rec->width, rec->height, rec->outputWidth,
            rec->outputHeight, rec->bltFlags, transparent ? rec->newMask : nullptr,
            transparent ? rec->newAlpha : nullptr, output ? output->clipRegion : nullptr);
}


// In layer mode `transparent` has no effect: DrawLayerPiece chooses the coverage by the picture it
// is given.
void DrawPiece(vlTransitionEffect *rec, const vlBitMap *picture, int32_t sx, int32_t sy, int32_t w, int32_t h,
               int32_t dx, int32_t dy, int32_t transparent) {
    if (rec->layerMode) return DrawLayerPiece(rec, picture, sx, sy, w, h, dx, dy);
    DrawPieceAt(rec, picture, sx, sy, w, h, int32_t(std::clamp<int64_t>(int64_t(rec->x) + dx, INT32_MIN, INT32_MAX)),
                int32_t(std::clamp<int64_t>(int64_t(rec->y) + dy, INT32_MIN, INT32_MAX)), transparent);
}

// The old piece and the new one over it are put together in `work` first and then drawn as one
// opaque piece, so the old picture is not shown by itself in between. `work` must hold at least w
// by h pixels. Without an old picture, whatever `work` held before stays under the transparent
// parts.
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
    if (rec->layerMode) {
        vlLayerContent *c = LayerWork(rec);
        if (!c) return;
        int32_t sx = 0, sy = 0;
        ClipBltRect(nullptr, &sx, &sy, &x, &y, &w, &h, rec->width, rec->height, rec->width, rec->height, 0);
        if (w <= 0 || h <= 0) return;
        // Only the colour pixels change; the working mask and alpha keep their values, so a fill
        // does not by itself alter the layer's coverage.
        RectFillBitMap(c->work.bitmap, x, y, w, h, colour);
        if (!(flags & 8) && !rec->noRefresh)
            ComposeLayerFrame(rec, c->work.bitmap, x, y, int32_t(std::clamp<int64_t>(int64_t(rec->x) + x, INT32_MIN, INT32_MAX)),
                              int32_t(std::clamp<int64_t>(int64_t(rec->y) + y, INT32_MIN, INT32_MAX)), w, h,
                              rec->width, rec->height, nullptr, nullptr, 0);
        return;
    }
    if (!d || !d->canvas) return;
    // The canvas holds what the pieces are drawn into, so the fill goes
    // there too and is shown from it.
    int64_t x0 = std::max<int64_t>(int64_t(rec->x) + x, 0), y0 = std::max<int64_t>(int64_t(rec->y) + y, 0);
    // The right edge is limited by both the output and the canvas. With rec->x = 600, x = 0 and w
    // = 100 on an output and canvas 640 wide, columns 600 to 639 are filled.
    int64_t x1 = std::min<int64_t>({int64_t(rec->x) + x + w, rec->outputWidth, d->canvas->width});
    int64_t y1 = std::min<int64_t>({int64_t(rec->y) + y + h, rec->outputHeight, d->canvas->height});
    if (x1 <= x0 || y1 <= y0) return;
    RectFillBitMap(d->canvas, int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0), colour);
    // Flag 8 fills without showing. On a scaled display the window is also left alone here,
    // because EndFrame puts up the whole canvas in one scaled copy.
    if (!(flags & 8) && !rec->scaledDisplay)
        BltToWindow(d->canvas, int32_t(x0), int32_t(y0), d, int32_t(x0), int32_t(y0), int32_t(x1 - x0),
                    int32_t(y1 - y0), 0);
}

vlLayerContent *LayerContent(vlTransitionEffect *rec) { return rec->layer ? rec->layer->display : nullptr; }

// Gives null outside layer mode, without a layer, or before the working bitmap exists, so a caller
// needs this one test before touching the working planes.
vlLayerContent *LayerWork(vlTransitionEffect *rec) {
    vlLayerContent *c = rec->layerMode ? LayerContent(rec) : nullptr;
    return c && c->work.bitmap ? c : nullptr;
}

// Does nothing while frames are replayed or sought, since the picture is not meant to reach the
// window then. With layerComposite set the showing is left to EndFrame, which would otherwise
// compose the same area a second time.
void ShowLayerWork(vlTransitionEffect *rec) {
    vlLayerContent *c = LayerWork(rec);
    if (!c || rec->noRefresh || rec->stepMode == 2 || rec->layerComposite) return;
    ComposeLayerFrame(rec, c->work.bitmap, 0, 0, rec->x, rec->y, rec->width, rec->height, rec->width, rec->height,
                      c->work.mask, c->work.alpha, 0);
}

void EndFrame(vlTransitionEffect *rec) {
    vlDisplay *d = gCurrentDisplay;
    if (!rec->noRefresh && rec->layerMode && rec->layerComposite) {
        // LPB_SHOWSCALED lets ComposeLayerFrame put the composite on a scaled window itself, so
        // this case needs no separate scaled copy as in the branch below.
        if (vlLayerContent *c = LayerWork(rec))
            ComposeLayerFrame(rec, c->work.bitmap, 0, 0, rec->x, rec->y, rec->width, rec->height, rec->width,
                              rec->height, c->work.mask, c->work.alpha, LPB_SHOWSCALED);
    } else if (!rec->noRefresh && rec->scaledDisplay && d) {
        // A layer's pieces are composed into the composite; other pieces
        // go into the canvas.
        const vlBitMap *shown = rec->layerMode && d->composite ? d->composite : d->canvas;
        if (shown) BltToWindow(shown, 0, 0, d, 0, 0, shown->width, shown->height, BLTWIN_SCALED);
    }
    // Counted even when nothing is shown, so a step function sees the frame number advance during
    // a silent replay too.
    rec->frame++;
}

// Brings the effect to the state of frame n by one of two ways. A seekable effect computes any
// frame directly, so one call with stepMode 2 is enough. Other effects build on their earlier
// frames and are run again from frame 0 with showing turned off. A frame beyond a known frameCount
// is limited to it.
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
    if (n == rec->frame && !force) {
        // The picture may have changed under an asynchronous run: the
        // working picture is rebuilt from the effect's own coverage.
        vlLayerContent *c = LayerWork(rec);
        if (!c) return 0;
        const int32_t w = rec->width, h = rec->height;
        // The spare plane records only which areas the effect has uncovered, as LayerPieceBlt
        // fills it with solid rectangles. Combining it with the picture's present mask or alpha
        // therefore gives the right coverage even after the picture has changed, without replaying
        // a frame.
        if (rec->newMask && rec->spareMask && c->work.mask) {
            BltMaskToMask(rec->spareMask, 0, 0, c->work.mask, 0, 0, w, h, MASKVANILLACOPY);
            BltMaskToMask(rec->newMask, 0, 0, c->work.mask, 0, 0, w, h, MASKAND);
        } else if (rec->newAlpha && rec->spareAlpha && c->work.alpha) {
            BltAlphaToAlpha(rec->spareAlpha, 0, 0, c->work.alpha, 0, 0, w, h, VL_APLANE_COPY, 255);
            BltAlphaToAlpha(rec->newAlpha, 0, 0, c->work.alpha, 0, 0, w, h, VL_APLANE_INTERSECT, 255);
        }
        // The whole picture can be copied, including parts not yet revealed, because the coverage
        // rebuilt above decides what is seen of it.
        if (rec->newPicture) ClippedBlt(rec->newPicture, 0, 0, c->work.bitmap, 0, 0, w, h, rec->newPicture->width,
                                        rec->newPicture->height, w, h);
        return 0;
    }
    if (rec->layerMode && rec->layer && rec->layer->display) {
        // The working picture starts again from nothing, or, when the layer
        // is being taken off, as the effect began: the picture with its own
        // coverage (made wholly visible, a transparent picture's hidden
        // pixels would show in the replayed frames).
        vlLayerContent *c = rec->layer->display;
        LayerPictureBlt(rec, c->work.bitmap, c->work.mask, c->work.alpha,
                        LPB_NOCOMPOSE | (rec->reverse ? 0 : LPB_ERASE));
    }
    // noRefresh keeps the replayed frames off the window, and the frame counter starts at 0
    // because step functions work from it. To reach frame 7 from frame 10, the step function runs
    // seven times from the reset state.
    rec->stepMode = 1;
    rec->noRefresh = 1;
    rec->frame = 0;
    int32_t e = 0;
    for (int32_t i = 0; i < n && !e; i++) e = rec->stepFunction(rec, &done);
    rec->frame = n;
    rec->noRefresh = 0;
    return e;
}

// The planes returned may belong to the layer or to the caller, and only the owns outputs tell
// which, so a caller that takes a plane should take its flag as well. On an error none of the
// outputs has been written.
int32_t LayerPicture(vlTransitionEffect *rec, vlLayer *layer, vlBitMap **bitmap, vlMask **mask,
                     vlAlphaChannel **alpha, int32_t *width, int32_t *height, int32_t *ownsBitmap,
                     int32_t *ownsMask, int32_t *ownsAlpha) {
    vlLayerContent *c = layer->display;
    vlBitMap *b = nullptr;
    vlMask *m = nullptr;
    vlAlphaChannel *a = nullptr;
    int32_t w = 0, h = 0, owned = 0;
    vlErrorCode e = GetLayerPicture(rec->state, layer, c, !layer->geometryFilter, 1, 0, &b, &m, &a, &w, &h);
    if (e) return e;
    const bool part = layer->type == OBJ_BRUSHPART || layer->type == OBJ_BGPICPART;
    // A copy is needed only when the part differs from the full picture. A part 50 wide from a
    // picture 200 wide is cut out, while one that starts at 0, 0 and has the full size is passed
    // on uncopied.
    if (part && b && (c->partX || c->partY || c->drawnWidth != w || c->drawnHeight != h)) {
        // The part alone, in planes of its own.
        vlBitMap *pb = nullptr;
        vlMask *pm = nullptr;
        vlAlphaChannel *pa = nullptr;
        if (CopyBitMapRegion(b, m, a, c->partX, c->partY, c->drawnWidth, c->drawnHeight, 0, &pb, &pm, &pa))
            return ERR_MEM;
        b = pb;
        m = pm;
        a = pa;
        w = c->drawnWidth;
        h = c->drawnHeight;
        owned = 1;
    }
    if (bitmap) *bitmap = b;
    if (mask) *mask = m;
    if (alpha) *alpha = a;
    if (width) *width = w;
    if (height) *height = h;
    if (ownsBitmap) *ownsBitmap = owned && b;
    if (ownsMask) *ownsMask = owned && m;
    if (ownsAlpha) *ownsAlpha = owned && a;
    if (owned && (!bitmap || !mask || !alpha)) {
        // Planes nobody takes are freed at once.
        if (!bitmap) FreeBitMap(b);
        if (!mask) FreeMask(m);
        if (!alpha) FreeAlphaChannel(a);
    }
    return 0;
}

// Keeps three things in step for one rectangle: the working pixels, their coverage, and the spare
// plane that records the effect's progress. A piece with a negative source start is dropped whole;
// DrawPieceAt trims such pieces before they get here.
void LayerPieceBlt(const vlBitMap *source, int32_t sx, int32_t sy, vlBitMap *workBitmap, vlMask *workMask,
                   vlAlphaChannel *workAlpha, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sourceWidth,
                   int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight, const vlMask *sourceMask,
                   const vlAlphaChannel *sourceAlpha, vlTransitionEffect *rec, int32_t flags) {
    // 1.
    if (sx < 0 || sy < 0) return;
    // The fills and plain copies below use the rectangle as it stands, so it has to be clipped to
    // the source and the target first.
    ClipBltRect(nullptr, &sx, &sy, &dx, &dy, &w, &h, sourceWidth, sourceHeight, targetWidth, targetHeight, 0);
    if (w <= 0 || h <= 0) return;
    // Planes that are not there are skipped (a working picture has either
    // a mask or an alpha channel, and whole-display effects neither).
    vlMask *spareMask = rec && !(flags & LPB_KEEPSPARE) ? rec->spareMask : nullptr;
    vlAlphaChannel *spareAlpha = rec && !(flags & LPB_KEEPSPARE) ? rec->spareAlpha : nullptr;
    if (flags & LPB_ERASE) {
        // 2.
        const bool visible = flags & LPB_VISIBLE;
        // The two kinds of plane count in opposite directions: visible is 255 in an alpha channel
        // but 0 in a mask, and hidden is 0 and 1. Erasing changes coverage only and leaves the
        // colour pixels in place.
        if (workAlpha) FillAlphaChannelRect(workAlpha, dx, dy, w, h, visible ? 255 : 0);
        else if (workMask) FillMaskRect(workMask, dx, dy, w, h, visible ? 0 : 1);
        if (spareAlpha) FillAlphaChannelRect(spareAlpha, dx, dy, w, h, visible ? 255 : 0);
        else if (spareMask) FillMaskRect(spareMask, dx, dy, w, h, visible ? 0 : 1);
    } else {
        // 3.
        if (sourceMask) {
            if (workMask) BltMaskToMask(sourceMask, sx, sy, workMask, dx, dy, w, h, (flags & LPB_MERGE) ? 0 : 2);
            // The spare plane is marked fully visible instead of receiving the source mask. It
            // must not contain the picture's own holes, or DrawToFrame could not combine it with a
            // changed mask later.
            if (spareMask) FillMaskRect(spareMask, dx, dy, w, h, 0);
        } else if (sourceAlpha) {
            if (workAlpha)
                ClipBltAlphaToAlpha(sourceAlpha, sx, sy, workAlpha, dx, dy, w, h, sourceWidth, sourceHeight,
                                    targetWidth, targetHeight, (flags & LPB_MERGE) ? VL_APLANE_COPYSET : VL_APLANE_COPY,
                                    255);
            if (spareAlpha) FillAlphaChannelRect(spareAlpha, dx, dy, w, h, 255);
        } else if (workMask) {
            FillMaskRect(workMask, dx, dy, w, h, 0);
        }
        // 4.
        if (workBitmap && source) {
            // With LPB_THROUGH, pixels the source hides leave the working bitmap as it was;
            // without it the rectangle is overwritten whole.
            if ((flags & LPB_THROUGH) && sourceMask) BltMask(source, sx, sy, workBitmap, dx, dy, w, h, sourceMask);
            else if ((flags & LPB_THROUGH) && sourceAlpha)
                BltAlphaBitMap(source, sx, sy, workBitmap, dx, dy, w, h, sourceAlpha);
            else BltBitMap(source, sx, sy, workBitmap, dx, dy, w, h, 0);
        }
    }
    // 5.
    if (!(flags & LPB_NOCOMPOSE) && rec && rec->layer)
        ComposeLayerFrame(rec, source, sx, sy, int32_t(std::clamp<int64_t>(int64_t(dx) + rec->x, INT32_MIN, INT32_MAX)),
                          int32_t(std::clamp<int64_t>(int64_t(dy) + rec->y, INT32_MIN, INT32_MAX)), w, h, sourceWidth,
                          sourceHeight, sourceMask, sourceAlpha, flags);
}

// Brings one changed rectangle of the layer to the display, by a direct copy where that is enough
// and otherwise by redrawing the output there. The redraw does not use the bitmap passed in, so
// the layer's working planes have to be up to date before the call, and for that reason
// LayerPieceBlt composes last.
void ComposeLayerFrame(vlTransitionEffect *rec, const vlBitMap *bitmap, int32_t sx, int32_t sy, int32_t dx,
                       int32_t dy, int32_t w, int32_t h, int32_t sourceWidth, int32_t sourceHeight, const vlMask *mask,
                       const vlAlphaChannel *alpha, int32_t flags) {
    vlDisplay *d = gCurrentDisplay;
    vlBGPic *output = gCurrentOutputTarget;
    vlLayer *l = rec->layer;
    if (!d || !output || !l) return;
    vlVmState *state = rec->state;
    // 1. A styled layer is recomposed whole.
    const bool styled = l->shadow.on || l->geometryFilter || l->border.on;
    if (styled) {
        // A shadow, border or filter can reach beyond the piece, so the rectangle is replaced by
        // the layer's full bounds. These are not coordinates in the source bitmap, and the source
        // size is set to the maximum so that the clipping below does not cut them.
        GetLayerBounds(state, l, l->display, &dx, &dy, &w, &h);
        sx = sy = 0;
        sourceWidth = sourceHeight = INT32_MAX;
        // The cached shadow and filter results were made from earlier coverage; they are dropped
        // so that the redraw does not reuse them.
        if (l->shadow.on) FreeLayerAlphaCaches(l);
        if (!rec->noBorderFade) {
            if (IsBlendingEffect(rec->effect)) {
                l->shadowFade = l->borderFade = rec->fadeLevel + 1;
            } else {
                // The border follows the effect's progress on a scale of 0 to 255. Frame 30 of 120
                // gives 63, or 192 when the layer is being taken off. The field stores one more,
                // 64 or 193, so the lowest fade level is still different from a zero field.
                int32_t v = rec->frameCount > 0 ? int32_t(int64_t(rec->frame) * 255 / rec->frameCount) : 255;
                v = std::clamp(v, 0, 255);
                if (rec->reverse) v = 255 - v;
                l->borderFade = v + 1;
            }
        }
        if (l->geometryFilter) FreeLayerFilteredPictures(l);
    }
    // 2.
    vlLayerContent *c = l->display;
    const vlClipRegion *clip = c ? c->clipRegion : nullptr;
    ClipBltRect(nullptr, &sx, &sy, &dx, &dy, &w, &h, sourceWidth, sourceHeight, rec->outputWidth,
                rec->outputHeight, 0);
    if (w <= 0 || h <= 0) return;
    // 3. Anything that is not a plain copy goes through the composite.
    const bool compose = (flags & LPB_ERASE) || clip || mask || alpha || l->transparency || styled ||
                         !IsLayerUncovered(output, l);
    if (compose) {
        if (!d->composite) return;
        Redraw(state, d, output, d->composite, dx, dy, w, h, 0);
        // A scaled window cannot take the small rectangle at its own coordinates, so it gets the
        // whole composite, and only when the caller asks with LPB_SHOWSCALED. Otherwise the
        // composite waits for EndFrame.
        if (!rec->scaledDisplay) BltToWindow(d->composite, dx, dy, d, dx, dy, w, h, 0);
        else if (flags & LPB_SHOWSCALED) BltToWindow(d->composite, 0, 0, d, 0, 0, d->composite->width,
                                                     d->composite->height, BLTWIN_SCALED);
        return;
    }
    // 4.
    if (rec->scaledDisplay) {
        // Even a plain copy goes into the composite here, since in layer mode that is the bitmap
        // EndFrame scales to the window.
        if (d->composite) BltBitMap(bitmap, sx, sy, d->composite, dx, dy, w, h, 0);
    } else {
        BltToWindow(bitmap, sx, sy, d, dx, dy, w, h, 0);
    }
}

void LayerPictureBlt(vlTransitionEffect *rec, vlBitMap *workBitmap, vlMask *workMask, vlAlphaChannel *workAlpha,
                     int32_t flags) {
    LayerPieceBlt(rec->newPicture, 0, 0, workBitmap, workMask, workAlpha, 0, 0, rec->width, rec->height, rec->width,
                  rec->height, rec->width, rec->height, rec->newMask, rec->newAlpha, rec, flags);
}

// Turns whichever coverage the picture has into alpha values; a picture with neither mask nor
// alpha becomes fully opaque.
void InitWorkAlpha(vlAlphaChannel *workAlpha, const vlMask *mask, const vlAlphaChannel *alpha, int32_t w, int32_t h) {
    if (!workAlpha) return;
    if (mask) MaskToAlphaRect(mask, 0, 0, workAlpha, 0, 0, w, h, 255);
    else if (alpha) BltAlphaToAlpha(alpha, 0, 0, workAlpha, 0, 0, w, h, VL_APLANE_COPY, 255);
    else FillAlphaChannelRect(workAlpha, 0, 0, w, h, 255);
}

// Prepares the layer's working planes at the size of the effect. After a failure the planes
// already made stay attached to the layer, so the caller still has to release them, which
// FreeLayerWorkPlanes does.
int32_t MakeLayerWorkBuffers(vlTransitionEffect *rec) {
    vlLayer *l = rec->layer;
    vlLayerContent *c = l ? l->display : nullptr;
    if (!c) return ERR_WRONGUSAGE;
    const int32_t w = rec->width, h = rec->height;
    // 1.
    if (l->type == OBJ_BRUSHPART || l->type == OBJ_BGPICPART) {
        // The working planes hold the part alone and start at 0, 0, so the offset into the full
        // picture must not be applied to them as well. RestoreLayer puts the saved values back.
        rec->savedPartX = c->partX;
        rec->savedPartY = c->partY;
        c->partX = c->partY = 0;
    }
    // 2.
    vlLayerPlanes work{};
    work.bitmap = AllocBitMap(w, h);
    if (!work.bitmap) return ERR_MEM;
    c->work = work;
    rec->layerBuffers = 1;
    const bool blending = IsBlendingEffect(rec->effect);
    if (!rec->newAlpha && !blending) {
        // 3.
        if (!IsWholeDisplayEffect(rec->effect)) {
            if (!(c->work.mask = AllocMask(nullptr, w, h, 1))) return ERR_MEM;
            // The spare mask is made only for an asynchronous run whose picture has a mask,
            // because DrawToFrame needs it just for rebuilding that picture's coverage.
            if (rec->newMask && rec->async && !(rec->spareMask = AllocMask(nullptr, w, h, 1))) return ERR_MEM;
        }
    } else {
        // 4.
        if (!(c->work.alpha = AllocAlphaChannel(w, h, 1))) return ERR_MEM;
        if (rec->async && !(rec->spareAlpha = AllocAlphaChannel(w, h, 1))) return ERR_MEM;
        if (blending) {
            // A blending effect works on alpha even when the picture has only a mask.
            // LayerPictureBlt would not write the alpha channel from a mask, so the start state is
            // set up here and the general step 5 is left out.
            if (rec->reverse) {
                BltBitMap(rec->newPicture, 0, 0, c->work.bitmap, 0, 0, w, h, 0);
                InitWorkAlpha(c->work.alpha, rec->newMask, rec->newAlpha, w, h);
            }
            return 0;
        }
    }
    // 5. A layer being taken off is wholly there at the start.
    if (rec->reverse) LayerPictureBlt(rec, c->work.bitmap, c->work.mask, c->work.alpha, LPB_NOCOMPOSE);
    return 0;
}

void FreeLayerWorkPlanes(vlLayer *l) {
    vlLayerContent *contents[3] = {l->current, l->transformed, l->display};
    for (int32_t i = 0; i < 3; i++) {
        vlLayerContent *c = contents[i];
        // The three pointers may lead to the same content, and a repeated one is skipped so that
        // its planes are freed once.
        if (!c || (i > 0 && c == contents[0]) || (i > 1 && c == contents[1])) continue;
        FreeBitMap(c->work.bitmap);
        FreeMask(c->work.mask);
        FreeAlphaChannel(c->work.alpha);
        c->work = vlLayerPlanes{};
    }
}

// Ends the layer's part in the effect and then carries out a deletion or refresh that was put off
// while it ran. The working planes go first, so the layer is no longer tied to them when it is
// placed or deleted.
void RestoreLayer(vlTransitionEffect *rec) {
    vlLayer *l = rec->layer;
    if (!l) return;
    FreeLayerWorkPlanes(l);
    if (l->type == OBJ_BRUSHPART || l->type == OBJ_BGPICPART) {
        if (l->display) {
            l->display->partX = rec->savedPartX;
            l->display->partY = rec->savedPartY;
        }
    }
    vlVmState *state = rec->state;
    if (rec->deferredDelete) {
        DeleteLayer(state, l, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Cleared because the layer no longer exists; LayerContent then gives null, and a second
        // call returns at once.
        rec->layer = nullptr;
    } else if (rec->deferredRefresh) {
        // The layer stays hidden while its snapshot is remade, and is then placed again in its
        // final state: still hidden when the effect's target was a layer, otherwise visible.
        l->hidden = 1;
        PlaceLayer(state, l, VL_KEEP_POSITION, VL_KEEP_POSITION, 0, 0, nullptr);
        // Its picture at the display's new scale (a failure keeps the old one).
        MakeLayerSnapshot(state, l);
        l->hidden = rec->targetKind == FXTARGET_LAYER;
        PlaceLayer(state, l, VL_KEEP_POSITION, VL_KEEP_POSITION, 0, 0, nullptr);
    }
    rec->deferredDelete = rec->deferredRefresh = 0;
}
