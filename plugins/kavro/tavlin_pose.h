// The pose of an update: the keyframe before the playback position blended
// towards the next one, a running fade blended on top, the pins placed in
// skeleton space and every visible skin turned into a textured quad.
#pragma once

#include <cstdint>

#include "plugins/kavro/tavlin.h"
#include "plugins/kavro/tavlin_instance.h"

// Rebuilds pose from the playback state. 1; 0 (an empty pose) when memory
// ran out.
int BuildPose(const Tavlin *tavlin, const TavlinPlayState *play, TavlinPose *pose);
// Blends keyframe a (t = 0) towards b (t = 1) into out, whose pins array is
// reused; out has a's pins, angles absolute. 1, or 0 when memory ran out.
int BlendKeyframes(TavlinKeyframe *out, const TavlinKeyframe *a, const TavlinKeyframe *b, float t);
// Places the keyframe's pins: roots from the origin, every other pin from
// its parent by its length and angle. 1, or 0 when memory ran out.
int ComputePinPositions(const TavlinKeyframe *keyframe, TavlinPosedPin *&positions);
// The index of the pin with that id: hint when that pin has it, else the
// first pin with it, else -1.
int32_t FindPinById(uint32_t id, int32_t hint, const TavlinKeyframe *keyframe);

float Lerp(float a, float b, float t);
// Adds 2 pi once below 0, then subtracts it once above 2 pi.
float WrapAngle(float a);
TavlinPoint RotateAbout(float cx, float cy, float dx, float dy, float angle);
TavlinPoint ComplexMul(TavlinPoint a, TavlinPoint b);
float Direction(TavlinPoint v);
float Length(TavlinPoint v);
