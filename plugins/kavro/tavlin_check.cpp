// The checks of a whole ske file, run once after V2_END: every index that a
// later step follows must lie inside its array, parents must form trees,
// divisors must not be zero and numbers must be finite. The first bad field
// is named by its path, e.g. "anims[0].keyframes[2].pins[1].parent".
#include <cmath>

#include "plugins/kavro/kavro_host.h"
#include "plugins/kavro/sv_array.h"
#include "plugins/kavro/tavlin_reader.h"

namespace {

int Bad(const char *path)
{
    KavroLog("Bad value in %s\r\n", path);
    return 0;
}

// A mark on a pin while its parent chain is walked (the pin's unused words
// hold it and are zero again afterwards).
constexpr uint32_t kOnPath = 1;
constexpr uint32_t kChecked = 2;

// The first pin whose parent chain ends in a cycle, or -1. The chains are
// walked once each: pins already known to reach a root stop a walk.
int32_t FindCycle(TavlinPin *pins, int32_t count)
{
    int32_t found = -1;
    for (int32_t i = 0; i < count && found < 0; i++) {
        int32_t p = i;
        while (p >= 0 && pins[p].unused[0] == 0) {
            pins[p].unused[0] = kOnPath;
            p = pins[p].parent;
        }
        if (p >= 0 && pins[p].unused[0] == kOnPath)
            found = p;
        for (p = i; p >= 0 && pins[p].unused[0] == kOnPath; p = pins[p].parent)
            pins[p].unused[0] = kChecked;
    }
    for (int32_t i = 0; i < count; i++)
        pins[i].unused[0] = 0;
    return found;
}

bool InRange(int64_t value, int64_t low, int64_t count)
{
    return value >= low && value < count;
}

int CheckKeyframe(const Tavlin *t, TavlinKeyframe *k, int32_t a, int32_t j)
{
    char path[128];
    if (k->eventCount != 0) {
        const char *field = nullptr;
        if (!InRange(k->firstEvent, 0, t->eventCount))
            field = "firstEvent";
        else if (int64_t(k->firstEvent) + k->eventCount > int64_t(t->eventCount))
            field = "eventCount";
        if (field != nullptr) {
            KavroFormat(path, sizeof path, "anims[%d].keyframes[%d].%s", a, j, field);
            return Bad(path);
        }
    }
    const int32_t pinCount = int32_t(k->pinCount);
    for (int32_t p = 0; p < pinCount; p++) {
        const TavlinPin &pin = k->pins[p];
        const char *field = nullptr;
        if (!InRange(pin.parent, -1, pinCount) || pin.parent == p)
            field = "parent";
        else if (!InRange(pin.skin, -1, t->skinCount))
            field = "skin";
        else if (!std::isfinite(pin.angle))
            field = "angle";
        else if (!std::isfinite(pin.length))
            field = "length";
        else if (!std::isfinite(pin.size))
            field = "size";
        if (field != nullptr) {
            KavroFormat(path, sizeof path, "anims[%d].keyframes[%d].pins[%d].%s", a, j, p, field);
            return Bad(path);
        }
    }
    const int32_t cycle = FindCycle(k->pins, pinCount);
    if (cycle >= 0) {
        KavroFormat(path, sizeof path, "anims[%d].keyframes[%d].pins[%d].parent", a, j, cycle);
        return Bad(path);
    }
    return 1;
}

}  // namespace

int CheckTavlinRecord(Tavlin *t, const TavlinTextureList *list)
{
    if (t->timeBase == 0)
        return Bad("timeBase");
    if (t->unitScale == 0)
        return Bad("unitScale");
    char path[128];
    for (uint32_t a = 0; a < t->animCount; a++) {
        TavlinAnim &anim = t->anims[a];
        if (!std::isfinite(anim.speed)) {
            KavroFormat(path, sizeof path, "anims[%d].speed", int(a));
            return Bad(path);
        }
        for (uint32_t j = 0; j < anim.keyframeCount; j++) {
            if (!CheckKeyframe(t, &anim.keyframes[j], int32_t(a), int32_t(j)))
                return 0;
        }
    }
    for (uint32_t i = 0; i < t->skinCount; i++) {
        const TavlinSkin &s = t->skins[i];
        const char *field = nullptr;
        if (!InRange(s.texture, -1, t->textureCount))
            field = "texture";
        else if (!std::isfinite(s.offsetX))
            field = "offsetX";
        else if (!std::isfinite(s.offsetY))
            field = "offsetY";
        else if (!std::isfinite(s.scaleX))
            field = "scaleX";
        else if (!std::isfinite(s.scaleY))
            field = "scaleY";
        else if (!std::isfinite(s.angle))
            field = "angle";
        if (field != nullptr) {
            KavroFormat(path, sizeof path, "skins[%d].%s", int(i), field);
            return Bad(path);
        }
    }
    for (uint32_t i = 0; i < t->textureCount; i++) {
        if (t->textures[i].file >= list->count) {
            KavroFormat(path, sizeof path, "textures[%d].image", int(i));
            return Bad(path);
        }
    }
    return 1;
}
