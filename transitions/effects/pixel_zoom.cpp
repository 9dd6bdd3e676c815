// Pixel zooms: the new picture coarsely pixelated, refined block size by
// block size to its own pixels; the second form first coarsens the old
// picture. Both can seek; the destructor frees the result and work planes.
#include <algorithm>

#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/kernels/effects.h"
#include "display/layers/layer_record.h"
#include "display/graphics/blit_core.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

// Draws one frame per call of an effect whose block size follows from a step number. A call with
// stepMode 0 allocates the planes and fills the fixed part of the pixelate job. Later calls turn
// the step into a block size and a source picture, pixelate into the result planes, and pass these
// to the layer's working picture or to the output. The planes live in the record's effect state,
// so the set-up call must come first and the freeing last.
struct vlPixelZoomState {
    vlBitMap *result;
    vlMask *resultMask;
    vlAlphaChannel *resultAlpha;
    vlBitMap *work;
    vlPixelateJob job;
    int32_t counter;
};

}  // namespace

// Only the set-up call returns ERR_MEM; planes allocated before the failure stay in the state for
// FreePixelZoomState.
int32_t PixelZoomStep(vlTransitionEffect *rec, int32_t *done) {
    const int32_t W = rec->width, H = rec->height;
    // A layer without an emulated background takes the first form even for FX_PIXELZOOM2.
    const bool second = rec->effect == FX_PIXELZOOM2 && !(rec->layerMode && !rec->bgpicEmu);
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlPixelZoomState))) return ERR_MEM;
        auto *st = EffectState<vlPixelZoomState>(rec);
        st->result = AllocBitMap(W, H);
        if (!st->result) return ERR_MEM;
        if (rec->newMask && !(st->resultMask = AllocMask(nullptr, W, H, 1))) return ERR_MEM;
        if (rec->newAlpha && !(st->resultAlpha = AllocAlphaChannel(W, H, 1))) return ERR_MEM;
        if ((rec->newMask || rec->newAlpha) && !rec->layerMode && !(st->work = AllocBitMap(W, H))) return ERR_MEM;
        vlPixelateJob &j = st->job;
        // An unneeded plane was never assigned, so this test relies on the effect state starting
        // out zeroed.
        j.dstMask = st->resultMask ? st->resultMask->data : nullptr;
        j.dstMaskBytesPerRow = st->resultMask ? st->resultMask->bytesPerRow : 0;
        j.dstAlpha = st->resultAlpha ? st->resultAlpha->data : nullptr;
        j.dstAlphaBytesPerRow = st->resultAlpha ? st->resultAlpha->bytesPerRow : 0;
        j.srcMaskBytesPerRow = rec->newMask ? rec->newMask->bytesPerRow : 0;
        j.srcAlphaBytesPerRow = rec->newAlpha ? rec->newAlpha->bytesPerRow : 0;
        j.width = W;
        j.height = H;
        rec->frameCount = FrameCount(second ? 49 : 25, 1, 1);
        return 0;
    }
    auto *st = EffectState<vlPixelZoomState>(rec);
    const bool seek = rec->stepMode == 2;
    // A seek stores its step too, so play carries on from there: after a seek to 10 the next
    // played frame is step 11, unless rec->frame is 0, which restarts at step 1.
    const int32_t n = seek ? rec->frame : (rec->frame == 0 ? 0 : st->counter) + 1;
    st->counter = n;
    const bool usesOld = second && n <= 23;
    // The first form runs from block 24 at step 1 to block 1 at step 24. The second coarsens the
    // old picture from 2 at step 1 to 24 at step 23, then refines the new one from 25 at step 24
    // to 1 at step 48.
    int32_t block = second ? (usesOld ? n + 1 : 49 - n) : 25 - n;
    const bool end = second ? n >= 49 : n >= 25;
    const int32_t quiet = rec->noRefresh || seek || rec->layerComposite ? LPB_NOCOMPOSE : 0;
    vlLayerContent *c = LayerWork(rec);
    if (rec->layerMode && rec->reverse) {
        // Taken off: ever coarser blocks, then nothing.
        block = n + 1;
        if (n > 24) {
            if (done && !seek) *done = 1;
            if (c)
                LayerPieceBlt(nullptr, 0, 0, c->work.bitmap, c->work.mask, c->work.alpha, 0, 0, W, H, W, H, W, H,
                              nullptr, nullptr, rec, LPB_ERASE | quiet);
            if (!seek) EndFrame(rec);
            return 0;
        }
    } else if (end) {
        if (done && !seek) *done = 1;
        // A jump to the end shows the picture's own pixels; the last played
        // frame already did.
        if (!seek) {
            EndFrame(rec);
            return 0;
        }
        block = 1;
    }
    // An emulated background may have been drawn into since the last frame.
    if (rec->bgpicEmu && second) RefreshEmulatedBGPic(rec, 2 | (usesOld ? 1 : 0));
    // With no old picture the new one stands in, and oldChosen is then false, so its mask and
    // alpha still apply.
    const vlBitMap *picture = usesOld && rec->oldPicture ? rec->oldPicture : rec->newPicture;
    const bool oldChosen = picture != rec->newPicture;
    const bool transparent = rec->newMask || rec->newAlpha;
    if (block > 1) {
        vlBitMapLock s{}, t{};
        if (LockBitMap(picture, &s) && LockBitMap(st->result, &t)) {
            if (s.bytesPerPixel == 4 && t.bytesPerPixel == 4) {
                // A copy, so that the sizes and the planes cleared for this frame do not stick in
                // the stored job.
                vlPixelateJob j = st->job;
                j.srcPixels = s.pixels;
                j.srcPixelsPerRow = s.pixelsPerRow;
                j.dstPixels = t.pixels;
                j.dstPixelsPerRow = t.pixelsPerRow;
                j.srcMask = oldChosen ? nullptr : (rec->newMask ? rec->newMask->data : nullptr);
                j.srcAlpha = oldChosen ? nullptr : (rec->newAlpha ? rec->newAlpha->data : nullptr);
                if (oldChosen) j.dstMask = j.dstAlpha = nullptr;
                // Kept within both locked bitmaps, which may be smaller than the record's size.
                j.width = std::min({W, s.width, t.width});
                j.height = std::min({H, s.height, t.height});
                j.blockSize = block;
                PixelatePixels(&j);
            }
        }
        UnlockBitMap(&s);
        // At block size 1 a transparent new picture is not copied, since the branches below read
        // it directly with its own coverage.
        UnlockBitMap(&t);
    } else if (!transparent || oldChosen) {
        ClippedBlt(picture, 0, 0, st->result, 0, 0, W, H, picture->width, picture->height, W, H);
    }
    if (rec->layerMode) {
        // The picture's own pixels and coverage at block size 1, else the
        // pixelated ones, into the working picture.
        const bool own = block == 1 && transparent;
        if (c)
            LayerPieceBlt(own ? rec->newPicture : st->result, 0, 0, c->work.bitmap, c->work.mask, c->work.alpha, 0, 0,
                          W, H, W, H, W, H, own ? rec->newMask : st->resultMask,
                          own ? rec->newAlpha : st->resultAlpha, rec, quiet);
    } else if (transparent && st->work) {
        if (oldChosen) {
            // The coarse old picture is opaque.
            DrawPiece(rec, st->result, 0, 0, W, H, 0, 0, 0);
        } else if (block == 1) {
            DrawRevealPiece(rec, 0, 0, W, H, 0, 0, rec->newMask, rec->newAlpha, st->work);
        } else {
            // The coarse picture is laid over the old one in the work bitmap first, so the output
            // gets the finished mix in a single draw.
            if (rec->oldPicture)
                ClippedBlt(rec->oldPicture, 0, 0, st->work, 0, 0, W, H, rec->oldPicture->width,
                           rec->oldPicture->height, W, H);
            SafeBlt(rec->state, st->result, 0, 0, st->work, 0, 0, W, H, W, H, W, H,
                    SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, st->resultMask, st->resultAlpha, nullptr);
            DrawPiece(rec, st->work, 0, 0, W, H, 0, 0, 0);
        }
    } else {
        DrawPiece(rec, st->result, 0, 0, W, H, 0, 0, 0);
    }
    if (!seek) EndFrame(rec);
    return 0;
}

void FreePixelZoomState(vlTransitionEffect *rec, int32_t) {
    auto *st = EffectState<vlPixelZoomState>(rec);
    FreeBitMap(st->work);
    FreeMask(st->resultMask);
    FreeAlphaChannel(st->resultAlpha);
    FreeBitMap(st->result);
    st->work = st->result = nullptr;
    st->resultMask = nullptr;
    st->resultAlpha = nullptr;
}
