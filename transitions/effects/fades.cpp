// Blending effects: the cross-fade mixes the old picture into the new one
// with a falling weight; the fade tints the old picture toward a colour
// and then brings the new one out of it; the blend tints the new picture
// toward the colour and back. All can seek; their destructors free the
// work bitmaps.
#include <algorithm>
#include <cstdlib>

#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/ops/tone.h"
#include "display/graphics/blit_core.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"

namespace {

struct vlCrossFadeState {
    int32_t h;
    vlBitMap *result;  // the frame being mixed
};

struct vlFadeBlendState {
    vlBitMap *composition;  // A: the old picture with the tinted one over it
    vlBitMap *tint;         // B: the picture being tinted
    int32_t d;              // 0 .. 511: the tint rises to 255 at 256 and falls again
    uint32_t colour;
};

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
        st->result = AllocBitMap(W, H);
        if (!st->result) return ERR_MEM;
        rec->frameCount = FrameCount(255, s, 1);
        return 0;
    }
    auto *st = EffectState<vlCrossFadeState>(rec);
    const bool seek = rec->stepMode == 2;
    int64_t h = seek ? int64_t(rec->speed) * rec->frame : (rec->frame == 0 ? 0 : st->h) + int64_t(rec->speed);
    bool last = false;
    if (h > 254) {
        h = 255;
        last = true;
    }
    st->h = int32_t(h);
    rec->fadeLevel = rec->reverse ? 255 - int32_t(h) : int32_t(h);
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
    st->result = nullptr;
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
        st->composition = AllocBitMap(W, H);
        st->tint = AllocBitMap(W, H);
        if (!st->composition || !st->tint) return ERR_MEM;
        rec->frameCount = FrameCount(511 - s, s, 0);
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
    st->composition = st->tint = nullptr;
}
