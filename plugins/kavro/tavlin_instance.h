// A playing copy of a cached ske record: the animation playing, the time in
// it, a fade from the previous animation, the drawing transform and hot
// spot, and what the last update produced (pose and events).
#pragma once

#include <cstdint>

#include "plugins/kavro/tavlin.h"
#include "plugins/kavro/tavlin_cache.h"

struct TavlinPlayState {
    int32_t anim;          // the playing animation
    int32_t key;           // its current keyframe
    float time;            // key plus the fraction of the way to the next keyframe
    int32_t fromAnim;      // the animation faded out
    int32_t fromKey;
    float fromTime;
    int32_t blending;      // 1 while a fade runs
    float blendProgress;   // 0 at the start of a fade, 1 at its end
    int32_t keysEntered;   // keyframes entered by the last time advance
    float blendDuration;   // length of the fade in time-step units
};

struct TavlinPosedPin {
    float x, y;   // skeleton units
    uint32_t id;
};

struct TavlinPoint {
    float x, y;
};

// A textured quad: corners top-left, top-right, bottom-right, bottom-left
// of the texture rectangle, in skeleton units.
struct TavlinQuad {
    TavlinPoint corners[4];
    float alpha;          // always 255
    TavlinImage *image;   // NULL: nothing drawn
    TavlinPoint uv[4];    // texture coordinates of the corners, in texels
};

struct TavlinPose {
    TavlinPosedPin *positions;
    TavlinQuad *quads;
    uint32_t positionCount, quadCount;
};

struct TavlinEventList {
    TavlinEvent *unused;   // stays empty
    TavlinEvent *events;   // copies, newest keyframe first
    uint32_t unusedCount;
    uint32_t eventCount;
};

struct TavlinInstance {
    uint32_t hotSpot;      // pin id whose posed position is the drawing anchor
    float scaleX, scaleY;
    float rotation;        // radians
    Tavlin *tavlin;        // NULL when nothing is loaded
    TavlinPlayState play;
    TavlinPose pose;
    TavlinEventList events;
};

void ResetInstance(TavlinInstance *inst);
// Frees what the instance holds, then takes a reference on the record of
// the file: 1, or 0 when it cannot be loaded.
int LoadInstance(TavlinInstance *inst, const char *fileName, const TextureCallbacks *textures);
// Gives a freshly reset instance the record (one reference of the caller's):
// scale from unitScale, hot spot 0, rotation 0, animation 0 at time 0.
void BindInstance(TavlinInstance *inst, Tavlin *tavlin);
// Drops the instance's reference on its record (which releases its textures
// with it when it was the last), frees the pose and events and resets it.
void FreeInstance(TavlinInstance *inst, const TextureCallbacks *textures);
// Advances the time by step, rebuilds the pose and collects the events of
// the keyframes entered.
void UpdateInstance(TavlinInstance *inst, float step);

int SetAnimByName(TavlinInstance *inst, const char *name);
int ChangeAnimByName(TavlinInstance *inst, const char *name, float blendTime);
int SetHotSpotByName(TavlinInstance *inst, const char *pinName);
// Puts the playback at position (in keyframes, wrapped into the playing
// animation's keyframes).
void SetKeyPosition(TavlinInstance *inst, float position);

int32_t FindAnimByName(const Tavlin *tavlin, const char *name);
int32_t FindPinByName(const Tavlin *tavlin, const char *name);
uint32_t GetAnimCount(const TavlinInstance *inst);
uint32_t GetKeyCount(const TavlinInstance *inst);
const TavlinAnim *GetAnimRecord(const TavlinInstance *inst, int32_t index);
const char *GetEventName(const TavlinInstance *inst, const TavlinEvent *event);
uint32_t GetEventValueType(const TavlinEvent *event, int32_t v);
// Posed pins; *x, *y the position of the first posed pin with the hot
// spot's id, else 0, 0.
uint32_t GetHotSpotPosition(const TavlinInstance *inst, float *x, float *y);
// duration / timeBase as signed integers, in single precision.
float KeyDuration(const Tavlin *tavlin, const TavlinKeyframe *keyframe);

void AdvanceTime(const Tavlin *tavlin, TavlinPlayState *play, float step);
int CollectEvents(const Tavlin *tavlin, const TavlinPlayState *play, TavlinEventList *list);
