/*
 * Plays a cached record for one instance. UpdateInstance moves the time first, then rebuilds the
 * pose and gathers the events, and both later steps read the key and fade state that the first
 * leaves in TavlinPlayState. Time is the keyframe index plus a fraction, so key and time have to
 * be changed together. keysEntered joins the time step to the event step: one counts the keyframes
 * entered, the other walks back over that many. A name that is not found leaves the play state as
 * it was.
 */
#include "plugins/kavro/tavlin_instance.h"

#include <cmath>
#include <cstring>

#include "plugins/kavro/kavro_host.h"
#include "plugins/kavro/sv_array.h"
#include "plugins/kavro/tavlin_pose.h"

namespace {

// Slack for the fade, so that float sums ending a hair short of a limit still count as having
// reached it.
constexpr float kTolerance = 0.00001f;

const TavlinAnim *Anim(const Tavlin *t, int32_t index)
{
    return t != nullptr && index >= 0 && uint32_t(index) < t->animCount ? &t->anims[index] : nullptr;
}

const char *NameOf(const TavlinAnim &anim)
{
    return anim.name;
}

const char *NameOf(const TavlinName &name)
{
    return name.text;
}

// Whether any keyframe of the animation takes time.
bool HasDuration(const Tavlin *t, const TavlinAnim *a)
{
    for (uint32_t k = 0; k < a->keyframeCount; k++) {
        if (KeyDuration(t, &a->keyframes[k]) > 0)
            return true;
    }
    return false;
}

// The main animation's time. Keyframes of no duration are passed at once;
// one update enters each keyframe at most once (one loop of the animation),
// and what is left of a longer step ends just before the next keyframe.
void AdvanceMain(const Tavlin *t, TavlinPlayState *p, float step)
{
    const TavlinAnim *a = Anim(t, p->anim);
    if (a == nullptr || a->keyframeCount == 0)
        return;
    const int32_t n = int32_t(a->keyframeCount);
    // A key that does not fit the animation restarts it, because the code below indexes keyframes
    // with it unchecked.
    if (p->key < 0 || p->key >= n) {
        p->key = 0;
        p->time = 0;
    }
    float s = step * a->speed;
    // Written as !(s > 0) so that NaN stops here too. Playback only runs forward: a zero or
    // negative step or speed leaves the time alone.
    if (!(s > 0) || !std::isfinite(s) || !HasDuration(t, a))
        return;
    float t0 = p->time;
    // The step is in time units, the time in keyframes, hence the division: 0.1 in a keyframe of
    // duration 0.25 moves the time by 0.4. A keyframe without duration jumps straight to its end.
    auto advance = [&](float from) {
        const float d = KeyDuration(t, &a->keyframes[p->key]);
        return d > 0 ? from + s / d : float(p->key + 1);
    };
    p->time = advance(p->time);
    while (p->time >= float(p->key + 1) && p->keysEntered < n) {
        const float d = KeyDuration(t, &a->keyframes[p->key]);
        if (d > 0) {
            // Takes off what the rest of this keyframe used up. With durations 0.5 and 0.25 and s
            // = 0.6 from time 0, the first guess is 1.2; 0.1 is left, so the time becomes 1 + 0.1
            // / 0.25 = 1.4.
            s = s - d * (float(p->key + 1) - t0);
            if (s < 0)
                s = 0;
        }
        int32_t k = p->key + 1;
        p->time = float(k);
        if (k >= n) {
            k = 0;
            p->time = 0;
        }
        p->keysEntered += 1;
        p->key = k;
        t0 = p->time;
        p->time = advance(p->time);
    }
    // Reached only when the limit of n entries stopped the loop. The time must stay below key + 1
    // to agree with key; for huge keys, where floats cannot hold the difference, it falls back to
    // key itself.
    if (p->time >= float(p->key + 1)) {
        p->time = std::nextafter(float(p->key + 1), 0.0f);
        if (p->time < float(p->key))
            p->time = float(p->key);
    }
}

// The faded-out animation runs one keyframe per time unit; the fade ends
// when its progress reaches 1, or at once when it cannot progress.
void AdvanceFade(const Tavlin *t, TavlinPlayState *p, float step)
{
    const TavlinAnim *f = Anim(t, p->fromAnim);
    // This is also where a fade length of zero, below zero or NaN given to ChangeAnimByName takes
    // effect: the fade ends on the next advance.
    if (f == nullptr || f->keyframeCount == 0 || !(p->blendDuration > 0) || !std::isfinite(p->blendDuration)) {
        p->blending = 0;
        return;
    }
    if (!(step > 0) || !std::isfinite(step))
        return;
    const float m = float(f->keyframeCount);
    const float s = step * f->speed;
    if (std::isfinite(s))
        p->fromTime += s;
    if (!std::isfinite(p->fromTime))
        p->fromTime = 0;
    if (p->fromTime >= m)
        p->fromTime = std::fmod(p->fromTime, m);
    // A time within the tolerance of the end wraps as well. With m = 4, 3.999995 becomes about
    // -0.000005, which the next test lifts to 0.
    while (p->fromTime >= m - kTolerance)
        p->fromTime -= m;
    if (p->fromTime < 0)
        p->fromTime = 0;
    p->fromKey = int32_t(p->fromTime);
    if (p->fromKey >= int32_t(f->keyframeCount))
        p->fromKey = int32_t(f->keyframeCount) - 1;
    // Progress follows the plain step, not the animation's speed: a fade of 0.5 with steps of 0.1
    // gains 0.2 each time and ends at the fifth.
    p->blendProgress += step / p->blendDuration;
    if (!(p->blendProgress < 1 - kTolerance))
        p->blending = 0;
}

// The first of count records whose name equals name without regard to
// letter case, or -1.
template <typename Named>
int32_t FindName(const Named *records, uint32_t count, const char *name)
{
    for (uint32_t i = 0; name != nullptr && i < count; i++) {
        if (KavroCompareNoCase(NameOf(records[i]), name) == 0)
            return int32_t(i);
    }
    return -1;
}

void FreePose(TavlinPose *pose)
{
    SV_FREE(pose->positions);
    SV_FREE(pose->quads);
    pose->positionCount = pose->quadCount = 0;
}

}  // namespace

// A negative unitScale means a fraction: 4 gives 4, -4 gives 0.25. Negating as a double keeps the
// smallest int32_t from overflowing.
float EffectiveUnitScale(const Tavlin *t)
{
    const int32_t u = t->unitScale;
    return u < 0 ? float(1.0 / -double(u)) : float(u);
}

float KeyDuration(const Tavlin *t, const TavlinKeyframe *k)
{
    return float(int32_t(k->duration)) / float(int32_t(t->timeBase));
}

// Forgets the pointers without freeing them, so it suits fresh memory or an instance whose
// contents are already released.
void ResetInstance(TavlinInstance *inst)
{
    if (inst != nullptr)
        memset(inst, 0, sizeof *inst);
}

int LoadInstance(TavlinInstance *inst, const char *fileName, const TextureCallbacks *textures)
{
    if (inst == nullptr)
        return 0;
    // Reads the old contents, so the instance must have been reset or loaded before. If the load
    // then fails, the instance is left empty, not with its former record.
    FreeInstance(inst, textures);
    Tavlin *t = AcquireTavlin(fileName, textures);
    if (t == nullptr)
        return 0;
    BindInstance(inst, t);
    return 1;
}

// Leaves play, pose and events untouched; animation 0 at time 0 comes from the reset beforehand.
void BindInstance(TavlinInstance *inst, Tavlin *t)
{
    inst->tavlin = t;
    inst->scaleX = inst->scaleY = EffectiveUnitScale(t);
    inst->hotSpot = 0;
    inst->rotation = 0;
}

void FreeInstance(TavlinInstance *inst, const TextureCallbacks *textures)
{
    if (inst == nullptr)
        return;
    if (inst->tavlin != nullptr)
        ReleaseCached(inst->tavlin, textures);
    SV_FREE(inst->events.unused);
    SV_FREE(inst->events.events);
    FreePose(&inst->pose);
    ResetInstance(inst);
}

void UpdateInstance(TavlinInstance *inst, float step)
{
    if (inst == nullptr || inst->tavlin == nullptr)
        return;
    AdvanceTime(inst->tavlin, &inst->play, step);
    BuildPose(inst->tavlin, &inst->play, &inst->pose);
    CollectEvents(inst->tavlin, &inst->play, &inst->events);
}

void AdvanceTime(const Tavlin *t, TavlinPlayState *p, float step)
{
    // Cleared on each advance, even if nothing moves, or CollectEvents would deliver the last
    // update's events again.
    p->keysEntered = 0;
    AdvanceMain(t, p, step);
    if (p->blending)
        AdvanceFade(t, p, step);
}

int CollectEvents(const Tavlin *t, const TavlinPlayState *p, TavlinEventList *list)
{
    if (t == nullptr || p == nullptr || list == nullptr)
        return 0;
    const TavlinAnim *a = Anim(t, p->anim);
    const int32_t n = a != nullptr ? int32_t(a->keyframeCount) : 0;
    // Walks backwards from the current keyframe, wrapping at 0: with n = 3, key 1 and three
    // entries it visits 1, 0, 2. The walk runs twice, first to size the array, then to copy, and
    // both must visit the same keyframes.
    const int32_t visits = p->keysEntered < n ? p->keysEntered : n;
    int64_t total = 0;
    if (n > 0 && p->key >= 0 && p->key < n) {
        int32_t k = p->key;
        for (int32_t i = 0; i < visits; i++) {
            total += a->keyframes[k].eventCount;
            k = k == 0 ? n - 1 : k - 1;
        }
    }
    // Without memory the events of this update are dropped and the list is empty, yet the result
    // is still 1.
    if (!SV_RESIZE(list->events, total)) {
        total = 0;
        SV_RESIZE(list->events, 0);
    }
    if (total > 0) {
        int64_t out = 0;
        int32_t k = p->key;
        for (int32_t i = 0; i < visits; i++) {
            const TavlinKeyframe &kf = a->keyframes[k];
            // firstEvent is range-checked by CheckTavlinRecord only when eventCount is not 0, so
            // it must not be used otherwise.
            if (kf.eventCount != 0) {
                memcpy(&list->events[out], &t->events[kf.firstEvent], sizeof(TavlinEvent) * kf.eventCount);
                out += kf.eventCount;
            }
            k = k == 0 ? n - 1 : k - 1;
        }
    }
    list->unusedCount = 0;
    list->eventCount = uint32_t(total);
    return 1;
}

int SetAnimByName(TavlinInstance *inst, const char *name)
{
    const int32_t index = inst != nullptr ? FindAnimByName(inst->tavlin, name) : -1;
    if (index < 0)
        return 0;
    TavlinPlayState &p = inst->play;
    p.blending = 0;
    p.anim = index;
    p.key = 0;
    p.time = 0;
    return 1;
}

int ChangeAnimByName(TavlinInstance *inst, const char *name, float blendTime)
{
    const int32_t index = inst != nullptr ? FindAnimByName(inst->tavlin, name) : -1;
    if (index < 0)
        return 0;
    TavlinPlayState &p = inst->play;
    p.blending = 1;
    p.blendProgress = 0;
    p.blendDuration = blendTime;
    // The old animation, key and time have to be saved before being overwritten. If a fade is
    // already running, its source is dropped and the new fade starts from the animation that was
    // fading in.
    p.fromAnim = p.anim;
    p.anim = index;
    p.fromKey = p.key;
    p.key = 0;
    p.fromTime = p.time;
    p.time = 0;
    return 1;
}

int SetHotSpotByName(TavlinInstance *inst, const char *pinName)
{
    const int32_t index = inst != nullptr ? FindPinByName(inst->tavlin, pinName) : -1;
    if (index < 0)
        return 0;
    // The index in namePins serves as the pin id that GetHotSpotPosition looks for.
    inst->hotSpot = uint32_t(index);
    return 1;
}

void SetKeyPosition(TavlinInstance *inst, float position)
{
    if (inst == nullptr)
        return;
    const float n = float(GetKeyCount(inst));
    if (!std::isfinite(position) || n == 0)
        position = 0;
    else {
        // fmod keeps the sign, so negative positions need one more lap: with n = 4, -1.5 becomes
        // 2.5, keyframe 2.
        position = std::fmod(position, n);
        if (position < 0)
            position += n;
        // A tiny negative value plus n can round to n itself, which would be one keyframe past the
        // end.
        if (!(position < n))
            position = 0;
    }
    inst->play.time = position;
    inst->play.key = int32_t(position);
}

int32_t FindAnimByName(const Tavlin *t, const char *name)
{
    return t != nullptr ? FindName(t->anims, t->animCount, name) : -1;
}

int32_t FindPinByName(const Tavlin *t, const char *name)
{
    return t != nullptr ? FindName(t->namePins, t->namePinCount, name) : -1;
}

uint32_t GetAnimCount(const TavlinInstance *inst)
{
    return inst != nullptr && inst->tavlin != nullptr ? inst->tavlin->animCount : 0;
}

uint32_t GetKeyCount(const TavlinInstance *inst)
{
    const TavlinAnim *a = inst != nullptr ? Anim(inst->tavlin, inst->play.anim) : nullptr;
    return a != nullptr ? a->keyframeCount : 0;
}

const TavlinAnim *GetAnimRecord(const TavlinInstance *inst, int32_t index)
{
    return inst != nullptr ? Anim(inst->tavlin, index) : nullptr;
}

const char *GetEventName(const TavlinInstance *inst, const TavlinEvent *event)
{
    // CheckTavlinRecord does not test nameIndex, so the bound is enforced here.
    if (inst == nullptr || inst->tavlin == nullptr || event == nullptr ||
        event->nameIndex >= inst->tavlin->nameEventCount)
        return nullptr;
    return inst->tavlin->nameEvents[event->nameIndex].text;
}

// Types are packed two bits per value, the first lowest: with types 0x24, value 1 has type 1 and
// value 2 has type 2.
uint32_t GetEventValueType(const TavlinEvent *event, int32_t v)
{
    return (event->types >> (2 * v)) & 3u;
}

uint32_t GetHotSpotPosition(const TavlinInstance *inst, float *x, float *y)
{
    *x = *y = 0;
    const uint32_t count = inst->pose.positionCount;
    // The pose is that of the last update, so a new hot spot is found at once but a new animation
    // only after the next one.
    for (uint32_t i = 0; i < count; i++) {
        if (inst->pose.positions[i].id == inst->hotSpot) {
            *x = inst->pose.positions[i].x;
            *y = inst->pose.positions[i].y;
            break;
        }
    }
    return count;
}
