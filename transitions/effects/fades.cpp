// Blending effects: the cross-fade mixes the old picture into the new one
// with a falling weight; the fade tints the old picture toward a colour
// and then brings the new one out of it; the blend tints the new picture
// toward the colour and back. All can seek; their destructors free the
// work bitmaps.
#include <algorithm>
#include <cstdlib>

#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "display/layers/layer_record.h"
#include "imaging/ops/tone.h"
#include "display/graphics/blit_core.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

struct vlCrossFadeState {
    int32_t h;
    vlBitMap *result;          // the frame being mixed
    vlAlphaChannel *coverage;  // layer mode: the picture's own coverage
};

struct vlFadeBlendState {
    vlBitMap *composition;  // A: the old picture with the tinted one over it
    vlBitMap *tint;         // B: the picture being tinted
    vlAlphaChannel *coverage;  // layer mode: the picture's own coverage
    int32_t d;              // 0 .. 511: the tint rises to 255 at 256 and falls again
    uint32_t colour;
};

// Layer mode: the new picture into the working bitmap and its coverage
// made (once) into `coverage`. 0 or ERR_MEM.
int32_t MakeLayerCoverage(vlTransitionEffect *rec, vlAlphaChannel **coverage) {
    vlLayerContent *c = LayerWork(rec);
    if (!c) return 0;
    const int32_t W = rec->width, H = rec->height;
    if (!*coverage && !(*coverage = AllocAlphaChannel(W, H, 1))) return ERR_MEM;
    InitWorkAlpha(*coverage, rec->newMask, rec->newAlpha, W, H);
    BltBitMap(rec->newPicture, 0, 0, c->work.bitmap, 0, 0, W, H, 0);
    return 0;
}

// The fade's coverage; with `fill` the working bitmap becomes the colour,
// else the working alpha becomes the coverage. 0 or ERR_MEM.
int32_t MakeFadeCoverage(vlTransitionEffect *rec, int32_t fill) {
    auto *st = EffectState<vlFadeBlendState>(rec);
    if (MakeLayerCoverage(rec, &st->coverage)) return ERR_MEM;
    vlLayerContent *c = LayerWork(rec);
    if (!c) return 0;
    if (fill) RectFillBitMap(c->work.bitmap, 0, 0, rec->width, rec->height, st->colour);
    else if (c->work.alpha)
        BltAlphaToAlpha(st->coverage, 0, 0, c->work.alpha, 0, 0, rec->width, rec->height, VL_APLANE_COPY, 255);
    return 0;
}

}  // namespace

int32_t CrossFadeStep(vlTransitionEffect *rec, int32_t *done) {
    const int32_t W = rec->width, H = rec->height;
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlCrossFadeState))) return ERR_MEM;
        auto *st = EffectState<vlCrossFadeState>(rec);
        int32_t s = rec->speed;
        if (s <= 0) s = 10;
        if (s > 120) s = 120;
        rec->speed = s;
        rec->frameCount = FrameCount(255, s, 1);
        if (rec->layerMode) return MakeLayerCoverage(rec, &st->coverage);
        st->result = AllocBitMap(W, H);
        if (!st->result) return ERR_MEM;
        return 0;
    }
    auto *st = EffectState<vlCrossFadeState>(rec);
    const bool seek = rec->stepMode == 2;
    if (seek && rec->layerMode && MakeLayerCoverage(rec, &st->coverage)) return ERR_MEM;
    int64_t h = seek ? int64_t(rec->speed) * rec->frame : (rec->frame == 0 ? 0 : st->h) + int64_t(rec->speed);
    bool last = false;
    if (h > 254) {
        h = 255;
        last = true;
    }
    st->h = int32_t(h);
    rec->fadeLevel = rec->reverse ? 255 - int32_t(h) : int32_t(h);
    if (rec->layerMode) {
        // The layer comes in (or goes) as its coverage rises (or falls).
        if (vlLayerContent *c = LayerWork(rec)) {
            if (c->work.alpha) ScaleAlphaChannel(st->coverage, c->work.alpha, H, rec->fadeLevel);
            if (!seek) ShowLayerWork(rec);
        }
        if (last && done && !seek) *done = 1;
        if (!seek) EndFrame(rec);
        return 0;
    }
    BltBitMap(rec->newPicture, 0, 0, st->result, 0, 0, W, H, 0);
    if (h < 255 && rec->oldPicture) {
        // A background's old picture may be smaller than the new one.
        const int32_t w = std::min(W, rec->oldPicture->width), hh = std::min(H, rec->oldPicture->height);
        MixBitMaps(st->result, rec->oldPicture, nullptr, 0, 0, 0, 0, w, hh, 255 - int32_t(h), nullptr, 0, 0);
    }
    DrawPiece(rec, st->result, 0, 0, W, H, 0, 0, 0);
    if (last && done && !seek) *done = 1;
    if (!seek) EndFrame(rec);
    return 0;
}

void FreeCrossFadeState(vlTransitionEffect *rec, int32_t) {
    auto *st = EffectState<vlCrossFadeState>(rec);
    FreeBitMap(st->result);
    FreeAlphaChannel(st->coverage);
    st->result = nullptr;
    st->coverage = nullptr;
}

int32_t FadeBlendStep(vlTransitionEffect *rec, int32_t *done) {
    const int32_t W = rec->width, H = rec->height;
    const bool fade = rec->effect == FX_FADE;
    if (rec->stepMode == 0) {
        if (AllocEffectState(rec, sizeof(vlFadeBlendState))) return ERR_MEM;
        auto *st = EffectState<vlFadeBlendState>(rec);
        int32_t s = rec->speed;
        if (s <= 0) s = 10;
        if (s > 255) s = 255;
        rec->speed = s;
        st->colour = rec->parameter == RANDOMPARAMETER ? uint32_t(std::rand() % 16777216)
                                                       : uint32_t(rec->parameter) & 0xFFFFFF;
        rec->frameCount = FrameCount(511 - s, s, 0);
        if (rec->layerMode) return MakeFadeCoverage(rec, fade && !rec->reverse);
        st->composition = AllocBitMap(W, H);
        st->tint = AllocBitMap(W, H);
        if (!st->composition || !st->tint) return ERR_MEM;
        return 0;
    }
    auto *st = EffectState<vlFadeBlendState>(rec);
    const bool seek = rec->stepMode == 2;
    // The first frame already shows one step of tint.
    int64_t d = seek ? int64_t(rec->speed) * rec->frame : (rec->frame == 0 ? rec->speed : st->d);
    int32_t e = 0;
    bool last = false;
    if (d > 510) {
        d = 511;
        last = true;
    } else {
        e = d < 256 ? int32_t(d) : 511 - int32_t(d);
    }
    if (rec->layerMode) {
        // The colour fades in over the layer's coverage (showing with the
        // fade, or the second half of hiding), else the picture is tinted.
        const bool colourPhase = (fade && d < 256 && !rec->reverse) || (d > 256 && rec->reverse);
        if (seek && MakeFadeCoverage(rec, colourPhase)) return ERR_MEM;
        if (vlLayerContent *c = LayerWork(rec)) {
            if (colourPhase) {
                RectFillBitMap(c->work.bitmap, 0, 0, W, H, st->colour);
                if (c->work.alpha) ScaleAlphaChannel(st->coverage, c->work.alpha, H, e);
                rec->fadeLevel = e;
            } else {
                BltBitMap(rec->newPicture, 0, 0, c->work.bitmap, 0, 0, W, H, 0);
                if (e > 0) TintBitMap(c->work.bitmap, 0, 0, W, H, st->colour, e);
                // The steps may pass over level 255: the coverage is whole again.
                if (c->work.alpha)
                    BltAlphaToAlpha(st->coverage, 0, 0, c->work.alpha, 0, 0, W, H, VL_APLANE_COPY, 255);
                rec->fadeLevel = 255;
            }
            if (!seek) ShowLayerWork(rec);
        }
        st->d = int32_t(std::min<int64_t>(d + rec->speed, INT32_MAX));
        if (last && done && !seek) *done = 1;
        if (!seek) EndFrame(rec);
        return 0;
    }
    // The fade tints the old picture up to the turn, then the new one.
    const vlBitMap *picture = fade && d < 256 ? rec->oldPicture : rec->newPicture;
    if (picture) ClippedBlt(picture, 0, 0, st->tint, 0, 0, W, H, picture->width, picture->height, W, H);
    if (e > 0) TintBitMap(st->tint, 0, 0, W, H, st->colour, e);
    if (rec->oldPicture)
        ClippedBlt(rec->oldPicture, 0, 0, st->composition, 0, 0, W, H, rec->oldPicture->width,
                   rec->oldPicture->height, W, H);
    SafeBlt(rec->state, st->tint, 0, 0, st->composition, 0, 0, W, H, W, H, W, H, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES,
            rec->newMask, rec->newAlpha, nullptr);
    DrawPiece(rec, st->composition, 0, 0, W, H, 0, 0, 0);
    st->d = int32_t(std::min<int64_t>(d + rec->speed, INT32_MAX));
    if (last && done && !seek) *done = 1;
    if (!seek) EndFrame(rec);
    return 0;
}

void FreeFadeBlendState(vlTransitionEffect *rec, int32_t) {
    auto *st = EffectState<vlFadeBlendState>(rec);
    FreeBitMap(st->composition);
    FreeBitMap(st->tint);
    FreeAlphaChannel(st->coverage);
    st->composition = st->tint = nullptr;
    st->coverage = nullptr;
}
