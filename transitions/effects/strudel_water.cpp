// Distortion transitions: the strudel swirls the picture (the swirl angle
// rises to 360 degrees and falls again) and the water effects ripple it
// out from the centre, each fading from the old picture to the new one as
// it goes. On a layer the fade level reaches the layer through its
// working alpha channel (and the record's fadeLevel). Both can seek; the
// destructors free the tables and work planes.
#include <algorithm>
#include <climits>
#include <cstring>

#include "display/graphics/blit_core.h"
#include "display/layers/layer_record.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/kernels/effects.h"
#include "imaging/plane_blits.h"
#include "platform/linux/memory.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

// What both effects keep besides their kernel's job.
struct vlDistortPlanes {
    vlBitMap *work;            // display mode: the frame being drawn
    vlBitMap *old;             // display mode: the old picture at W x H when it had another size
    vlAlphaChannel *coverage;  // layer mode: the picture's coverage
};

struct vlStrudelState {
    vlDistortPlanes planes;
    int32_t c;  // 0 .. 720
    vlSwirlJob job;
};

struct vlWaterState {
    vlDistortPlanes planes;
    int32_t d;  // 0 .. 2n
    vlWaterJob job;
};

// The work planes of the mode: in display mode the work bitmap (and an old
// picture of the effect's size), in layer mode the coverage alpha.
int32_t MakePlanes(vlTransitionEffect *rec, vlDistortPlanes *p) {
    const int32_t W = rec->width, H = rec->height;
    if (rec->layerMode) {
        if (!p->coverage) {
            p->coverage = AllocAlphaChannel(W, H, 0);
            if (!p->coverage) return ERR_MEM;
            InitWorkAlpha(p->coverage, rec->newMask, rec->newAlpha, W, H);
        }
        return 0;
    }
    p->work = AllocBitMap(W, H);
    if (!p->work) return ERR_MEM;
    const vlBitMap *o = rec->oldPicture;
    if (o && (o->width < W || o->height < H)) {
        // A background's old picture may be smaller: the rest fades from
        // the new picture into itself.
        p->old = AllocBitMap(W, H);
        if (!p->old) return ERR_MEM;
        BltBitMap(rec->newPicture, 0, 0, p->old, 0, 0, W, H, 0);
        ClippedBlt(o, 0, 0, p->old, 0, 0, W, H, o->width, o->height, W, H);
    }
    return 0;
}

void FreePlanes(vlDistortPlanes *p) {
    FreeBitMap(p->work);
    FreeBitMap(p->old);
    FreeAlphaChannel(p->coverage);
    *p = vlDistortPlanes{};
}

// The kernel's planes, common to both jobs.
template <typename Job>
void PointJob(vlTransitionEffect *rec, vlDistortPlanes *p, Job *job, const vlBitMapLock &src,
              const vlBitMapLock &blend, const vlBitMapLock &dst) {
    job->srcPixels = src.pixels;
    job->srcPixelsPerRow = src.pixelsPerRow;
    job->blendPixels = blend.locked ? blend.pixels : nullptr;
    job->blendPixelsPerRow = blend.locked ? blend.pixelsPerRow : 0;
    job->dstPixels = dst.pixels;
    job->dstPixelsPerRow = dst.pixelsPerRow;
    job->pixelFormat = dst.pixelFormat;
    job->width = rec->width;
    job->height = rec->height;
    job->fadeDirection = rec->reverse;
    job->srcMask = nullptr;
    job->dstMask = nullptr;
    job->srcAlpha = nullptr;
    job->dstAlpha = nullptr;
    if (rec->layerMode) {
        vlLayerContent *c = LayerContent(rec);
        job->srcAlpha = p->coverage ? p->coverage->data : nullptr;
        job->srcAlphaBytesPerRow = p->coverage ? p->coverage->bytesPerRow : 0;
        job->dstAlpha = c && c->work.alpha ? c->work.alpha->data : nullptr;
        job->dstAlphaBytesPerRow = c && c->work.alpha ? c->work.alpha->bytesPerRow : 0;
    }
}

// One frame of a distortion: `run` draws the kernel's frame once the
// planes are locked; `end` draws the new picture as it is.
template <typename Job, typename Run>
void DrawDistorted(vlTransitionEffect *rec, vlDistortPlanes *p, Job *job, bool end, Run run) {
    const int32_t W = rec->width, H = rec->height;
    vlLayerContent *c = rec->layerMode ? LayerContent(rec) : nullptr;
    if (end) {
        if (!rec->layerMode) {
            DrawPiece(rec, rec->newPicture, 0, 0, W, H, 0, 0, 0);
        } else if (c) {
            if (rec->reverse) {
                if (c->work.alpha) FillAlphaChannelRect(c->work.alpha, 0, 0, W, H, 0);
            } else {
                if (c->work.bitmap) ClippedBlt(rec->newPicture, 0, 0, c->work.bitmap, 0, 0, W, H, W, H, W, H);
                if (c->work.alpha && p->coverage)
                    ClipBltAlphaToAlpha(p->coverage, 0, 0, c->work.alpha, 0, 0, W, H, W, H, W, H, 0, 255);
            }
        }
    } else {
        vlBitMap *target = rec->layerMode ? (c ? c->work.bitmap : nullptr) : p->work;
        const vlBitMap *old = rec->layerMode ? nullptr : (p->old ? p->old : rec->oldPicture);
        vlBitMapLock s{}, b{}, t{};
        const bool locked = LockBitMap(rec->newPicture, &s) && LockBitMap(target, &t) && (!old || LockBitMap(old, &b));
        if (locked && s.bytesPerPixel == 4 && t.bytesPerPixel == 4 && s.width >= W && s.height >= H &&
            t.width >= W && t.height >= H && (!old || (b.width >= W && b.height >= H))) {
            PointJob(rec, p, job, s, b, t);
            run();
        }
        UnlockBitMap(&b);
        UnlockBitMap(&t);
        UnlockBitMap(&s);
        if (!rec->layerMode) DrawPiece(rec, p->work, 0, 0, W, H, 0, 0, 0);
    }
    if (rec->stepMode == 2) return;
    if (rec->layerMode && c && c->work.bitmap && !rec->noRefresh && !rec->layerComposite)
        ComposeLayerFrame(rec, c->work.bitmap, 0, 0, rec->x, rec->y, W, H, W, H, c->work.mask, c->work.alpha, 0);
    EndFrame(rec);
}

}  // namespace

int32_t StrudelStep(vlTransitionEffect *rec, int32_t *done) {
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlStrudelState))) return ERR_MEM;
        auto *st = EffectState<vlStrudelState>(rec);
        int32_t s = rec->speed;
        if (s == NORMALSPEED) s = 8;
        else if (s == FASTSPEED) s = 16;
        else if (s == SLOWSPEED) s = 4;
        else if (s <= 1) s = 2;
        else if (s > 16) s = 16;
        rec->speed = s;
        if (MakePlanes(rec, &st->planes)) return ERR_MEM;
        st->job.sine = static_cast<double *>(AllocMemory(kEffectTableSize * int64_t(sizeof(double)), 0));
        st->job.cosine = static_cast<double *>(AllocMemory(kEffectTableSize * int64_t(sizeof(double)), 0));
        if (!st->job.sine || !st->job.cosine) return ERR_MEM;
        InitSwirl(&st->job);
        rec->frameCount = FrameCount(720, s, 1);
        return 0;
    }
    auto *st = EffectState<vlStrudelState>(rec);
    const bool seek = rec->stepMode == 2;
    int64_t c = seek ? int64_t(rec->speed) * rec->frame : (rec->frame == 0 ? 0 : st->c) + rec->speed;
    int32_t level;
    if (c > 719) {
        c = 720;
        level = 255;
    } else {
        level = int32_t(c * 255 / 720);
    }
    st->c = int32_t(c);
    rec->fadeLevel = rec->reverse ? 255 - level : level;
    DrawDistorted(rec, &st->planes, &st->job, c == 720, [&] { SwirlStep(&st->job, int32_t(c)); });
    if (c == 720 && done && !seek) *done = 1;
    return 0;
}

void FreeStrudelState(vlTransitionEffect *rec, int32_t) {
    auto *st = EffectState<vlStrudelState>(rec);
    FreeMemory(st->job.sine);
    FreeMemory(st->job.cosine);
    st->job.sine = st->job.cosine = nullptr;
    FreePlanes(&st->planes);
}

int32_t WaterStep(vlTransitionEffect *rec, int32_t *done) {
    const int32_t W = rec->width, H = rec->height;
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlWaterState))) return ERR_MEM;
        auto *st = EffectState<vlWaterState>(rec);
        int32_t n = rec->speed;
        if (n == NORMALSPEED) n = 25;
        else if (n == FASTSPEED) n = 10;
        else if (n == SLOWSPEED) n = 50;
        else if (n <= 4) n = 5;
        else if (n > 100) n = 100;
        rec->speed = n;
        static const double kWavelength[] = {32.0, 64.0, 16.0, 8.0};
        vlWaterJob &j = st->job;
        j.wavelength = kWavelength[std::clamp(rec->effect - FX_WATER1, 0, 3)];
        j.amplitudePerFrame = 0.05;
        j.halfFrames = n;
        j.width = W;
        j.height = H;
        j.centreX = W / 2;
        j.centreY = H / 2;
        j.maxDistance = std::max(W / 2, H / 2);
        if (MakePlanes(rec, &st->planes)) return ERR_MEM;
        const int64_t bytes = int64_t(W) * H * int64_t(sizeof(int32_t));
        if (bytes > INT32_MAX) return ERR_MEM;
        j.distances = static_cast<int32_t *>(AllocMemory(int32_t(bytes), 0));
        j.sine = static_cast<double *>(AllocMemory(kEffectTableSize * int64_t(sizeof(double)), 0));
        if (!j.distances || !j.sine) return ERR_MEM;
        InitWaterRipple(&j);
        rec->frameCount = 2 * n;
        return 0;
    }
    auto *st = EffectState<vlWaterState>(rec);
    const bool seek = rec->stepMode == 2;
    const int32_t n = rec->speed;
    int64_t d = seek ? int64_t(rec->frame) : (rec->frame == 0 ? 0 : st->d) + 1;
    d = std::clamp<int64_t>(d, 0, 2 * int64_t(n));
    st->d = int32_t(d);
    const int32_t f = int32_t(255 * d / (2 * int64_t(n)));
    rec->fadeLevel = rec->reverse ? 255 - f : f;
    const bool end = d == 2 * int64_t(n);
    DrawDistorted(rec, &st->planes, &st->job, end, [&] { WaterRippleStep(&st->job, int32_t(d)); });
    if (end && done && !seek) *done = 1;
    return 0;
}

void FreeWaterState(vlTransitionEffect *rec, int32_t) {
    auto *st = EffectState<vlWaterState>(rec);
    FreeMemory(st->job.distances);
    FreeMemory(st->job.sine);
    st->job.distances = nullptr;
    st->job.sine = nullptr;
    FreePlanes(&st->planes);
}
