// The effect step functions by family (the contract is transition_effect.h's).
#pragma once

#include "transitions/transition_effect.h"

// Declares the functions that LookupEffect hands out, one step per effect family and a destructor
// for the families that need one. The signatures are uniform so that both kinds fit the
// vlEffectStepFn and vlEffectDestroyFn pointers. A caller runs the step once with stepMode 0 to
// set up, then once per frame, and finally the destructor if there is one.
int32_t StripesStep(vlTransitionEffect *rec, int32_t *done);
int32_t BlindsStep(vlTransitionEffect *rec, int32_t *done);
int32_t WipeStep(vlTransitionEffect *rec, int32_t *done);
int32_t RectangleStep(vlTransitionEffect *rec, int32_t *done);
int32_t DiagonalStep(vlTransitionEffect *rec, int32_t *done);
int32_t PuzzleStep(vlTransitionEffect *rec, int32_t *done);
void FreePuzzleState(vlTransitionEffect *rec, int32_t normal);
int32_t FlowStep(vlTransitionEffect *rec, int32_t *done);
void FreeFlowState(vlTransitionEffect *rec, int32_t normal);
int32_t GateStep(vlTransitionEffect *rec, int32_t *done);
int32_t PushStep(vlTransitionEffect *rec, int32_t *done);
int32_t StrangePushStep(vlTransitionEffect *rec, int32_t *done);
void FreeStrangePushState(vlTransitionEffect *rec, int32_t normal);
// The strange pushes' two interlaced masks (or alpha channels). 0 or ERR_MEM.
int32_t MakeInterlacedMasks(vlTransitionEffect *rec);
int32_t SlideStep(vlTransitionEffect *rec, int32_t *done);
int32_t SplitStep(vlTransitionEffect *rec, int32_t *done);
int32_t UpDownStep(vlTransitionEffect *rec, int32_t *done);
int32_t CardStep(vlTransitionEffect *rec, int32_t *done);
int32_t SpiralStep(vlTransitionEffect *rec, int32_t *done);
int32_t SwissStep(vlTransitionEffect *rec, int32_t *done);
int32_t QuadRectStep(vlTransitionEffect *rec, int32_t *done);
// Serves ids 55 to 69.
int32_t StretchZoomStep(vlTransitionEffect *rec, int32_t *done);
// A speed of 0 or less becomes 10 and the upper limit is 120. At speed 10 the 25th step reaches
// 250 and the 26th, capped at 255, is the last.
int32_t CrossFadeStep(vlTransitionEffect *rec, int32_t *done);
void FreeCrossFadeState(vlTransitionEffect *rec, int32_t normal);
// Runs both FX_FADE and FX_BLEND and tells them apart by rec->effect. The tint turns at 256:
// position 300 gives 511 - 300 = 211.
int32_t FadeBlendStep(vlTransitionEffect *rec, int32_t *done);
void FreeFadeBlendState(vlTransitionEffect *rec, int32_t normal);
int32_t DissolveStep(vlTransitionEffect *rec, int32_t *done);
// Ignores `normal`, as the cross-fade and fade destructors do.
void FreeDissolveState(vlTransitionEffect *rec, int32_t normal);
int32_t PixelZoomStep(vlTransitionEffect *rec, int32_t *done);
void FreePixelZoomState(vlTransitionEffect *rec, int32_t normal);
int32_t ZoomInOutStep(vlTransitionEffect *rec, int32_t *done);
int32_t CrushStep(vlTransitionEffect *rec, int32_t *done);
int32_t FlipCoinStep(vlTransitionEffect *rec, int32_t *done);
int32_t TurnDownStep(vlTransitionEffect *rec, int32_t *done);
int32_t StarStep(vlTransitionEffect *rec, int32_t *done);
void FreeStarState(vlTransitionEffect *rec, int32_t normal);
int32_t SunStep(vlTransitionEffect *rec, int32_t *done);
void FreeSunState(vlTransitionEffect *rec, int32_t normal);
int32_t ClockWipeStep(vlTransitionEffect *rec, int32_t *done);
void FreeClockWipeState(vlTransitionEffect *rec, int32_t normal);
int32_t StrudelStep(vlTransitionEffect *rec, int32_t *done);
void FreeStrudelState(vlTransitionEffect *rec, int32_t normal);
// One step for the four ids 134 to 137.
int32_t WaterStep(vlTransitionEffect *rec, int32_t *done);
void FreeWaterState(vlTransitionEffect *rec, int32_t normal);
int32_t RollStep(vlTransitionEffect *rec, int32_t *done);
void FreeRollState(vlTransitionEffect *rec, int32_t normal);
int32_t ScrollStep(vlTransitionEffect *rec, int32_t *done);
// Fills the same destructor slot as the Free functions, despite its different name.
void ScrollDestroy(vlTransitionEffect *rec, int32_t normal);
