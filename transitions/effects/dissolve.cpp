// The dissolve: the new picture comes in pixel by pixel in a random order
// drawn once at the start (one noise byte per pixel, 0..254); each frame
// raises the level and shows every pixel whose noise is below it. It can
// seek; its destructor frees the noise, the reveal mask and the work
// bitmap.
#include <algorithm>
#include <cstdlib>

#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "display/layers/layer_record.h"
#include "imaging/kernels/effects.h"
#include "platform/linux/memory.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

// Keeps the data of one running dissolve between calls of DissolveStep. The call with stepMode 0
// allocates it and fills in the job, which ties the noise to a destination plane: the layer's own
// alpha or mask, or else the reveal mask. Later calls only compute a level and let
// MakeDissolveMask rebuild that plane from the noise, so a frame does not depend on the one
// before. FreeDissolveState ends the cycle.
struct vlDissolveState {
    vlBitMap *work;
    vlMask *reveal;
    // The level reached last; the next step adds the speed to it.
    int32_t m;
    // Borrows its plane pointers from the layer, the new picture or `reveal`, and its noise from
    // `noise`; it owns none of them.
    vlDissolveJob job;
    uint8_t *noise;
};

}  // namespace

// stepMode 0 sets up, 2 draws the state at rec->frame without ending the frame or setting *done,
// and other values advance by one step.
int32_t DissolveStep(vlTransitionEffect *rec, int32_t *done) {
    const int32_t W = rec->width, H = rec->height;
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlDissolveState))) return ERR_MEM;
        auto *st = EffectState<vlDissolveState>(rec);
        int32_t s = rec->speed;
        if (s == NORMALSPEED) s = 4;
        else if (s == FASTSPEED) s = 8;
        else if (s == SLOWSPEED) s = 2;
        // The named speeds are translated first, so the clamp sees plain numbers. The result is
        // written back because the frame count and every later level use rec->speed.
        rec->speed = std::clamp(s, 1, 8);
        // Multiplied in 64 bits, since 65536 x 65536 would overflow 32; AllocMemory takes a 32-bit
        // size.
        const int64_t bytes = int64_t(W) * H;
        if (bytes > INT32_MAX) return ERR_MEM;
        vlLayerContent *c = LayerWork(rec);
        if (c) {
            // The pixels come into (or go out of) the layer's own coverage.
            BltBitMap(rec->newPicture, 0, 0, c->work.bitmap, 0, 0, W, H, 0);
        } else {
            st->work = AllocBitMap(W, H);
            st->reveal = AllocMask(nullptr, W, H, 1);
            if (!st->work || !st->reveal) return ERR_MEM;
        }
        st->noise = static_cast<uint8_t *>(AllocMemory(int32_t(std::max<int64_t>(bytes, 1)), 0));
        if (!st->noise) return ERR_MEM;
        // The remainder never reaches 255, so level 255 already shows every pixel.
        for (int64_t i = 0; i < bytes; i++) st->noise[i] = uint8_t(std::rand() % 255);
        // Alpha is used only when both the picture and the layer have it; otherwise the layer's
        // mask serves, and a layer with neither usable is refused.
        if (c && rec->newAlpha && c->work.alpha) {
            st->job.srcPlane = rec->newAlpha->data;
            st->job.srcBytesPerRow = rec->newAlpha->bytesPerRow;
            st->job.dstPlane = c->work.alpha->data;
            st->job.dstBytesPerRow = c->work.alpha->bytesPerRow;
            st->job.alpha = 1;
        } else if (c && c->work.mask) {
            st->job.srcPlane = rec->newMask ? rec->newMask->data : nullptr;
            st->job.srcBytesPerRow = rec->newMask ? rec->newMask->bytesPerRow : 0;
            st->job.dstPlane = c->work.mask->data;
            st->job.dstBytesPerRow = c->work.mask->bytesPerRow;
        } else if (c) {
            return ERR_WRONGUSAGE;
        } else {
            st->job.dstPlane = st->reveal->data;
            st->job.dstBytesPerRow = st->reveal->bytesPerRow;
        }
        st->job.width = W;
        st->job.height = H;
        st->job.noise = st->noise;
        st->job.invert = rec->layerMode && rec->reverse;
        rec->frameCount = FrameCount(256, rec->speed, 1);
        return 0;
    }
    auto *st = EffectState<vlDissolveState>(rec);
    const bool seek = rec->stepMode == 2;
    // At speed 4 the steps give 4, 8, 12 and so on, with 256 at the 64th; a seek to frame 10 gives
    // 40 directly. Frame 0 restarts from zero, whatever level was stored.
    const int64_t m = seek ? int64_t(rec->speed) * rec->frame : (rec->frame == 0 ? 0 : st->m) + int64_t(rec->speed);
    // Keeps a seek to a very large frame from overflowing the stored level.
    st->m = int32_t(std::min<int64_t>(m, INT32_MAX));
    if (vlLayerContent *c = LayerWork(rec)) {
        if (m < 256) {
            MakeDissolveMask(&st->job, int32_t(m));
        } else if (rec->reverse) {
            LayerPieceBlt(nullptr, 0, 0, c->work.bitmap, c->work.mask, c->work.alpha, 0, 0, W, H, W, H, W, H,
                          nullptr, nullptr, rec, LPB_ERASE | LPB_NOCOMPOSE);
        } else if (rec->newAlpha && c->work.alpha) {
            BltAlphaToAlpha(rec->newAlpha, 0, 0, c->work.alpha, 0, 0, W, H, VL_APLANE_COPY, 255);
        } else if (rec->newMask && c->work.mask) {
            BltMaskToMask(rec->newMask, 0, 0, c->work.mask, 0, 0, W, H, MASKVANILLACOPY);
        } else if (c->work.mask) {
            FillMaskRect(c->work.mask, 0, 0, W, H, 0);
        }
        if (m >= 256 && done && !seek) *done = 1;
        // A seek only prepares the layer's working content here; showing it is left to the caller.
        if (!seek) {
            ShowLayerWork(rec);
            EndFrame(rec);
        }
        return 0;
    }
    if (m < 256) {
        MakeDissolveMask(&st->job, int32_t(m));
        DrawRevealPiece(rec, 0, 0, W, H, 0, 0, st->reveal, nullptr, st->work);
    } else {
        // From level 256 the picture's own mask takes the place of the reveal mask.
        DrawRevealPiece(rec, 0, 0, W, H, 0, 0, rec->newMask, nullptr, st->work);
        if (done && !seek) *done = 1;
    }
    if (!seek) EndFrame(rec);
    return 0;
}

// Leaves the state block itself allocated. The job still holds the old pointers, so no step may
// follow until stepMode 0 has set up a new state.
void FreeDissolveState(vlTransitionEffect *rec, int32_t) {
    auto *st = EffectState<vlDissolveState>(rec);
    FreeMemory(st->noise);
    FreeMask(st->reveal);
    FreeBitMap(st->work);
    st->noise = nullptr;
    st->reveal = nullptr;
    st->work = nullptr;
}
