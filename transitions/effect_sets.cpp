// The sets of effect ids the engine and the effects test, the reverse
// pairs, and the table of step functions by id.
#include "base/error_codes.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_effect.h"

namespace {

// Classifies effects by numeric id and maps an id to the functions that run it. The set tests are
// built on this range check, whose bounds are both inclusive, and they overlap: 133, for one, is
// both a whole-display and an old-picture effect. LookupEffect is the link to the step functions,
// and IsEffectBuilt merely asks whether it finds one. Being in a set does not by itself mean that
// an id has a step function.
bool In(int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; }

}  // namespace

// Covers the ids of the gate, push, slide, card, zoom in/out, crush, flip-coin and turn-down
// steps, and 133. Ids 105 to 110 lie between these ranges and are left out.
int32_t IsWholeDisplayEffect(int32_t id) {
    return In(id, 74, 81) || In(id, 101, 104) || id == 111 || id == 112 || In(id, 118, 131) || id == 133;
}

int32_t IsBlendingEffect(int32_t id) { return In(id, 115, 117) || In(id, 134, 138); }

// IsTransparentOkEffect builds on this set, so an id added here is accepted there as well.
int32_t IsOldPictureEffect(int32_t id) {
    return In(id, 55, 73) || In(id, 84, 87) || id == 99 || id == 100 || id == 116 || id == 117 || id == 132 ||
           id == 133;
}

int32_t IsTransparentOkEffect(int32_t id) { return IsOldPictureEffect(id) || IsScrollEffect(id); }

// Nothing below 55 is in the set, so the scroll effects (47 to 54) are out, as are 105 to 110 and
// 113.
int32_t IsSeekableEffect(int32_t id) {
    return In(id, 55, 81) || In(id, 84, 87) || In(id, 97, 104) || id == 111 || id == 112 || In(id, 114, 139);
}

int32_t IsScrollEffect(int32_t id) { return In(id, 47, 54); }

// The mapping is its own inverse: 24 gives 25 and 25 gives 24, 38 gives 88 and 88 gives 38. An id
// without a partner, such as 28, is returned unchanged, so the result alone does not tell whether
// a reverse exists.
int32_t ReverseEffect(int32_t id) {
    switch (id) {
    case 24: return 25;
    case 25: return 24;
    case 26: return 27;
    case 27: return 26;
    case 30: return 31;
    case 31: return 30;
    case 32: return 33;
    case 33: return 32;
    default: break;
    }
    if (In(id, 38, 46)) return id + 50;
    if (In(id, 88, 96)) return id - 50;
    return id;
}

// The first matching branch wins. On success *destroy may be null, which means the effect has no
// destructor, so test it before calling.
int32_t LookupEffect(int32_t id, vlEffectStepFn *step, vlEffectDestroyFn *destroy) {
    vlEffectStepFn s = nullptr;
    vlEffectDestroyFn d = nullptr;
    if (In(id, 0, 13)) s = StripesStep;
    else if (In(id, 14, 23)) s = BlindsStep;
    else if (In(id, 24, 37)) s = WipeStep;
    else if (In(id, 38, 46) || In(id, 88, 96)) s = RectangleStep;
    else if (In(id, 55, 69)) s = StretchZoomStep;
    else if (id == FX_DIAGONAL) s = DiagonalStep;
    else if (id == FX_PUZZLE) {
        s = PuzzleStep;
        d = FreePuzzleState;
    } else if (In(id, 70, 73)) {
        s = FlowStep;
        d = FreeFlowState;
    } else if (In(id, 74, 77)) s = GateStep;
    else if (In(id, 78, 81)) s = PushStep;
    else if (id == 99 || id == 100) {
        s = StrangePushStep;
        d = FreeStrangePushState;
    } else if (In(id, 101, 104)) s = SlideStep;
    else if (id == 108 || id == 109) s = SplitStep;
    else if (id == 105) s = SpiralStep;
    else if (id == 106) s = SwissStep;
    else if (id == 107) s = QuadRectStep;
    else if (id == FX_CROSSFADE) {
        s = CrossFadeStep;
        d = FreeCrossFadeState;
    } else if (id == FX_FADE || id == FX_BLEND) {
        s = FadeBlendStep;
        d = FreeFadeBlendState;
    } else if (id == FX_PIXELZOOM1 || id == FX_PIXELZOOM2) {
        s = PixelZoomStep;
        d = FreePixelZoomState;
    } else if (id == FX_DISSOLVE) {
        s = DissolveStep;
        d = FreeDissolveState;
    } else if (id == FX_STAR) {
        s = StarStep;
        d = FreeStarState;
    } else if (id == FX_SUN) {
        s = SunStep;
        d = FreeSunState;
    } else if (id == FX_CLOCKWIPE) {
        s = ClockWipeStep;
        d = FreeClockWipeState;
    } else if (IsScrollEffect(id)) {
        s = ScrollStep;
        d = ScrollDestroy;
    } else if (In(id, 84, 87)) {
        s = RollStep;
        d = FreeRollState;
    } else if (id == FX_STRUDEL) {
        s = StrudelStep;
        d = FreeStrudelState;
    } else if (In(id, 134, 137)) {
        s = WaterStep;
        d = FreeWaterState;
    } else if (id == 118 || id == 119) s = ZoomInOutStep;
    else if (In(id, 120, 123)) s = CrushStep;
    else if (In(id, 124, 127)) s = FlipCoinStep;
    else if (In(id, 128, 131)) s = TurnDownStep;
    else if (id == 110) s = UpDownStep;
    else if (id == 111 || id == 112) s = CardStep;
    // An id that no branch takes leaves here before either output is written; the caller's
    // variables keep their old values.
    if (!s) return ERR_WRONGUSAGE;
    *step = s;
    *destroy = d;
    return 0;
}

int32_t IsEffectBuilt(int32_t id) {
    vlEffectStepFn step = nullptr;
    vlEffectDestroyFn destroy = nullptr;
    return LookupEffect(id, &step, &destroy) == 0;
}
