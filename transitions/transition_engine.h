// The transition engine: runs one effect on the record a transitionfx
// command filled, either all frames at once or as an asynchronous draw
// job that the script steps. Main thread only.
#pragma once

#include <cstdint>

#include "transitions/transition_effect.h"

// 0 (nothing for the script), 1 (the job's handle was pushed) or an error.
// Writes only `restart` into the caller's record.
int32_t RunTransition(vlTransitionEffect *caller);
// A random usable id, drawn with drand48: never 113, 140 or an id without
// a step function, and no whole-display effect unless allowed.
int32_t DrawRandomEffect(int32_t wholeDisplayAllowed);
// Brings the effect to its end: the shown object's lock is given back.
void FinishTransition(vlTransitionEffect *rec, int32_t normal);
// Frees the record and everything it owns (the lock too, when still held).
void FreeTransition(vlTransitionEffect *rec, int32_t normal);
// The asynchronous job's message answer (codes of imaging/async_draw.h).
intptr_t TransitionMessage(int32_t code, void *argument, void *userData, intptr_t extra);
