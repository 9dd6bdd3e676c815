/*
 * Turns a play state into pin positions and textured quads. BuildPose blends the current keyframe
 * with the next, during a fade blends that result with the same from the old animation, then
 * places the pins and makes one quad for each. Pins hold absolute angles; AngleBlend works on
 * angles relative to the parent and flags its results, and ResolveRelativeAngles must make them
 * absolute again before ComputePinPositions runs. Pins are matched between keyframes by id, since
 * their indices may differ. Blended keyframes are temporaries owned by BuildPose.
 */
#include "plugins/kavro/tavlin_pose.h"

#include <cmath>
#include <cstring>

#include "plugins/kavro/kavro_host.h"
#include "plugins/kavro/sv_array.h"

namespace {

constexpr float kTwoPi = 6.283185f;
// Texels by which texture coordinates are drawn in from the rectangle's edges: x = 10 with w = 32
// gives 10.01 to 41.99.
constexpr float kInset = 0.01f;

// Pin positions of a keyframe, computed when first asked for.
struct LazyPositions {
    const TavlinKeyframe *keyframe;
    TavlinPosedPin *positions;
    int state;  // 0 not computed, 1 computed, -1 out of memory
};

const TavlinPosedPin *Positions(LazyPositions *lazy)
{
    // A failure is remembered as -1, so one blend does not try the allocation again for every pin.
    if (lazy->state == 0)
        lazy->state = ComputePinPositions(lazy->keyframe, lazy->positions) ? 1 : -1;
    return lazy->state == 1 ? lazy->positions : nullptr;
}

TavlinPoint Minus(TavlinPosedPin a, TavlinPosedPin b)
{
    return TavlinPoint{a.x - b.x, a.y - b.y};
}

// Into [0, 2 pi) by whole turns; values far below 0 are first reduced.
float TurnPositive(float a)
{
    // Keeps the loop below short. Values of 0 or more pass unchanged, even beyond a full turn.
    if (a < -64 * kTwoPi)
        a = std::fmod(a, kTwoPi);
    while (a < 0)
        a += kTwoPi;
    return a;
}

// One pin to blend: pin i of a against pin j of b, with t the weight of b. pa indexes the pins of
// a and pb those of b, -1 meaning no parent, so equal numbers alone do not prove the same parent;
// reparented tells whether the ids differ.
struct BlendPins {
    const TavlinKeyframe *a;
    int32_t i;
    const TavlinKeyframe *b;
    int32_t j;
    int32_t pa, pb;
    float t;
    bool reparented;
    LazyPositions *positionsOfB;
};

int AngleBlend(const BlendPins &s, TavlinPin *out)
{
    const TavlinPin &pin = s.a->pins[s.i];
    const TavlinPin &other = s.b->pins[s.j];
    const int32_t gpa = s.pa != -1 ? s.a->pins[s.pa].parent : -1;
    const int32_t gpb = s.pb != -1 ? s.b->pins[s.pb].parent : -1;
    // The parent's angle is taken off only if the parent has a parent itself. A root pin and its
    // direct children keep absolute angles, and the flag set at the end follows the same rule.
    float relA = pin.angle - (gpa == -1 ? 0 : s.a->pins[s.pa].angle);
    float relB, lenB;
    if (s.pa == s.pb && (gpa == gpb || s.pa == -1) && !s.reparented) {
        relB = other.angle - (gpb == -1 ? 0 : s.b->pins[s.pb].angle);
        lenB = other.length;
    } else {
        // The skeletons differ here, so b's stored angle has another base. The angle and length
        // are measured from b's posed positions instead, as they would be if the pin hung from a's
        // parent there.
        const TavlinPosedPin *pos = Positions(s.positionsOfB);
        if (pos == nullptr)
            return 0;
        // A parent or grandparent that b lacks gives -1: without the parent the pin is measured
        // from the origin, and without either one the base angle is 0.
        const int32_t qa = s.pa == -1 ? -1 : FindPinById(s.a->pins[s.pa].id, s.pa, s.b);
        const int32_t qg = gpa == -1 ? -1 : FindPinById(s.a->pins[gpa].id, gpa, s.b);
        const float base = qg == -1 || qa == -1 ? 0 : Direction(Minus(pos[qa], pos[qg]));
        const TavlinPoint v = qa == -1 ? TavlinPoint{pos[s.j].x, pos[s.j].y} : Minus(pos[s.j], pos[qa]);
        relB = Direction(v) - base;
        lenB = Length(v);
    }
    relA = TurnPositive(relA);
    relB = TurnPositive(relB);
    const float d = relB - relA;
    // Takes the shorter way round. For 0.1 and 6.2 the difference is 6.1, so relB becomes about
    // -0.083 and the halfway angle is near 0.008 rather than 3.15.
    if (std::fabs(d) > std::fabs(relB - kTwoPi - relA))
        relB = relB - kTwoPi;
    else if (std::fabs(d) > std::fabs(relB + kTwoPi - relA))
        relB = relB + kTwoPi;
    out->angle = WrapAngle(Lerp(relA, relB, s.t));
    out->length = Lerp(pin.length, lenB, s.t);
    out->size = Lerp(pin.size, other.size, s.t);
    // Any flag from the source pin is cleared first; it has to tell only whether this result is
    // relative.
    out->flags = (pin.flags & ~kPinRelativeAngle) | (gpa != -1 ? kPinRelativeAngle : 0);
    return 1;
}

// Blends end points instead of angles, so the pin moves in a straight line and its length may
// shrink on the way: length 10 at angles 0 and pi/2 gives (5, 5) halfway, which is length 7.07 at
// pi/4.
int VectorBlend(const BlendPins &s, TavlinPin *out)
{
    const TavlinPin &pin = s.a->pins[s.i];
    const TavlinPin &other = s.b->pins[s.j];
    const TavlinPoint a = RotateAbout(0, 0, pin.length, 0, pin.angle);
    TavlinPoint b;
    if (s.pa == s.pb && !s.reparented) {
        b = RotateAbout(0, 0, other.length, 0, other.angle);
    } else {
        const TavlinPosedPin *pos = Positions(s.positionsOfB);
        if (pos == nullptr)
            return 0;
        b = TavlinPoint{pos[s.j].x, pos[s.j].y};
    }
    const TavlinPoint v = {Lerp(a.x, b.x, s.t), Lerp(a.y, b.y, s.t)};
    out->angle = Direction(v);
    out->length = Length(v);
    // The angle is already absolute, so ResolveRelativeAngles must not add the parent's.
    out->flags = pin.flags & ~kPinRelativeAngle;
    out->size = Lerp(pin.size, other.size, s.t);
    return 1;
}

// Turns the angles still relative to their parents into absolute ones, in
// passes until none is left. A pin without skin keeps its relative angle.
void ResolveRelativeAngles(TavlinKeyframe *k)
{
    const int32_t count = int32_t(k->pinCount);
    // A child may be stored before its parent, so it waits for a later pass while the parent is
    // still relative. Each pass settles at least one more level of the tree.
    for (int32_t pass = 0; pass <= count; pass++) {
        bool pending = false;
        for (int32_t i = 0; i < count; i++) {
            TavlinPin &pin = k->pins[i];
            if ((pin.flags & kPinRelativeAngle) == 0)
                continue;
            if ((pin.flags & kPinNoSkin) == 0) {
                // The index is valid because AngleBlend sets the flag only on pins that have a
                // parent and a grandparent.
                const TavlinPin &parent = k->pins[pin.parent];
                if (parent.flags & kPinRelativeAngle) {
                    pending = true;
                    continue;
                }
                pin.angle += parent.angle;
            }
            pin.flags &= ~kPinRelativeAngle;
        }
        if (!pending)
            return;
    }
    // Reached only if some pins never settled, as in a parent cycle; their angles stay as they
    // are.
    for (int32_t i = 0; i < count; i++)
        k->pins[i].flags &= ~kPinRelativeAngle;
}

// Only for keyframes filled by BlendKeyframes; the pins of a record's keyframes belong to the
// record.
void FreeKeyframe(TavlinKeyframe *k)
{
    SV_FREE(k->pins);
    k->pinCount = 0;
}

// An animation without keyframes counts as missing, so the code that follows can divide by the
// keyframe count.
const TavlinAnim *Anim(const Tavlin *t, int32_t index)
{
    return index >= 0 && uint32_t(index) < t->animCount && t->anims[index].keyframeCount > 0 ? &t->anims[index]
                                                                                               : nullptr;
}

int32_t KeyIndex(int32_t key, int32_t n)
{
    return key >= 0 && key < n ? key : 0;
}

// Drops the keyframe index from a time: 2.25 gives 0.25. Fade progress goes through here too,
// where 1 would turn into 0, but AdvanceFade ends the fade before that can show.
float Fraction(float x)
{
    const float f = x - std::floor(x);
    return std::isfinite(f) ? f : 0;
}

void MakeQuad(const Tavlin *t, const TavlinKeyframe &x, int32_t i, const TavlinPosedPin *positions,
              TavlinQuad *quad)
{
    // A pin without skin or texture still has its quad, with image NULL, so quads and pins share
    // one index.
    memset(quad, 0, sizeof *quad);
    const TavlinPin &pin = x.pins[i];
    if ((pin.flags & kPinNoSkin) != 0 || pin.skin == -1)
        return;
    const TavlinSkin &skin = t->skins[pin.skin];
    if (skin.texture == -1)
        return;
    const TavlinTexture &tex = t->textures[skin.texture];
    const float px = pin.parent == -1 ? 0 : positions[pin.parent].x;
    const float py = pin.parent == -1 ? 0 : positions[pin.parent].y;
    const float x0 = positions[i].x, y0 = positions[i].y;
    const float length = pin.length;
    // The picture is centred halfway between the parent, or the origin for a root, and the pin.
    const TavlinPoint mid = {(x0 + px) / 2, (y0 + py) / 2};
    // A pin of length 0 lies on its parent and has no direction to measure, so its angle supplies
    // one.
    const TavlinPoint dir = length != 0 ? TavlinPoint{(x0 - px) / length, (y0 - py) / length}
                                        : TavlinPoint{std::cos(pin.angle), std::sin(pin.angle)};
    const float unit = EffectiveUnitScale(t);
    // Texels become skeleton units through the unit scale: w = 64, unit 2, scale and size 1 give a
    // half width of 16.
    const float halfW = float(tex.w) / unit * skin.scaleX * pin.size / 2;
    const float halfH = float(tex.h) / unit * skin.scaleY * pin.size / 2;
    // Multiplying by a unit vector as a complex number rotates: offset (3, 0) with dir (0, 1)
    // becomes (0, 3). The offset turns with the pin only, while the corners below also turn by the
    // skin's angle.
    const TavlinPoint offset = ComplexMul(TavlinPoint{skin.offsetX, skin.offsetY}, dir);
    const TavlinPoint centre = {mid.x + offset.x, mid.y + offset.y};
    const TavlinPoint axis = RotateAbout(0, 0, dir.x, dir.y, skin.angle);
    const TavlinPoint corners[4] = {{-halfW, -halfH}, {halfW, -halfH}, {halfW, halfH}, {-halfW, halfH}};
    for (int c = 0; c < 4; c++) {
        const TavlinPoint p = ComplexMul(corners[c], axis);
        quad->corners[c] = TavlinPoint{p.x + centre.x, p.y + centre.y};
    }
    quad->alpha = 255;
    // Borrowed from the record, so the quad must not be drawn after the record is released.
    quad->image = tex.image;
    const float left = float(tex.x) + kInset, top = float(tex.y) + kInset;
    const float right = float(tex.x + tex.w) - kInset, bottom = float(tex.y + tex.h) - kInset;
    quad->uv[0] = TavlinPoint{left, top};
    quad->uv[1] = TavlinPoint{right, top};
    quad->uv[2] = TavlinPoint{right, bottom};
    quad->uv[3] = TavlinPoint{left, bottom};
}

}  // namespace

float Lerp(float a, float b, float t)
{
    return a + t * (b - a);
}

// Corrects by one turn at most, which is enough for inputs between -2 pi and 4 pi.
float WrapAngle(float a)
{
    if (a < 0)
        a += kTwoPi;
    if (a > kTwoPi)
        a -= kTwoPi;
    return a;
}

TavlinPoint RotateAbout(float cx, float cy, float dx, float dy, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return TavlinPoint{cx + dx * c - dy * s, cy + dy * c + dx * s};
}

TavlinPoint ComplexMul(TavlinPoint a, TavlinPoint b)
{
    return TavlinPoint{a.x * b.x - a.y * b.y, a.y * b.x + a.x * b.y};
}

// The result lies between -pi and pi, which is why AngleBlend makes both angles positive before
// comparing them.
float Direction(TavlinPoint v)
{
    return std::atan2(v.y, v.x);
}

float Length(TavlinPoint v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// Tries the hint first to save the search when both keyframes hold the pin at the same index.
// Should an id occur twice, the hint wins over the first match.
int32_t FindPinById(uint32_t id, int32_t hint, const TavlinKeyframe *k)
{
    const int32_t count = int32_t(k->pinCount);
    if (hint >= 0 && hint < count && k->pins[hint].id == id)
        return hint;
    for (int32_t i = 0; i < count; i++) {
        if (k->pins[i].id == id)
            return i;
    }
    return -1;
}

// positions is a reference because resizing can move the array. After a 0 its contents must not be
// used.
int ComputePinPositions(const TavlinKeyframe *k, TavlinPosedPin *&positions)
{
    const int32_t count = int32_t(k->pinCount);
    if (!SV_RESIZE(positions, count))
        return 0;
    uint8_t stackMarks[1024];
    uint8_t *marks = stackMarks;
    if (count > int32_t(sizeof stackMarks)) {
        marks = static_cast<uint8_t *>(KavroMalloc(size_t(count)));
        if (marks == nullptr)
            return 0;
    }
    memset(marks, 0, size_t(count));
    int32_t placed = 0;
    // Parents may be stored after their children, so passes repeat while they still place pins.
    // For a chain stored child first, 0 under 1 under 2, the passes place 2, then 1, then 0.
    for (int32_t pass = 0; pass < count && placed < count; pass++) {
        const int32_t before = placed;
        for (int32_t i = 0; i < count; i++) {
            if (marks[i])
                continue;
            const TavlinPin &pin = k->pins[i];
            const int32_t parent = pin.parent;
            TavlinPoint p;
            if (parent < 0 || parent >= count)
                p = RotateAbout(0, 0, pin.length, 0, pin.angle);
            else if (marks[parent])
                p = RotateAbout(positions[parent].x, positions[parent].y, pin.length, 0, pin.angle);
            else
                continue;
            positions[i] = TavlinPosedPin{p.x, p.y, pin.id};
            marks[i] = 1;
            placed++;
        }
        // A pass that placed nothing means no later one can either.
        if (placed == before)
            break;
    }
    // Pins that could not be placed (a parent cycle) stay at the origin.
    for (int32_t i = 0; i < count; i++) {
        if (!marks[i])
            positions[i] = TavlinPosedPin{0, 0, k->pins[i].id};
    }
    if (marks != stackMarks)
        KavroFree(marks);
    return 1;
}

// The result has the pins of a, with their parents, skins and ids; only angle, length and size
// move towards b, and pins found only in b are left out. out must be neither a nor b, as it is
// written while they are read.
int BlendKeyframes(TavlinKeyframe *out, const TavlinKeyframe *a, const TavlinKeyframe *b, float t)
{
    const int32_t count = int32_t(a->pinCount);
    if (!SV_RESIZE(out->pins, count)) {
        out->pinCount = 0;
        return 0;
    }
    out->pinCount = uint32_t(count);
    LazyPositions ofB = {b, nullptr, 0};
    LazyPositions ofA = {a, nullptr, 0};
    int ok = 1;
    for (int32_t i = 0; i < count && ok; i++) {
        const TavlinPin &pin = a->pins[i];
        BlendPins s;
        s.a = a;
        s.i = i;
        s.b = b;
        s.j = FindPinById(pin.id, i, b);
        s.positionsOfB = &ofB;
        if (s.j < 0) {
            // A pin missing from b blends to itself.
            s.b = a;
            s.j = i;
            s.positionsOfB = &ofA;
        }
        s.pa = pin.parent;
        s.pb = s.b->pins[s.j].parent;
        s.t = t;
        // Parents are compared by id: index 2 in a and index 5 in b agree if both pins carry the
        // same id.
        const bool agree = (s.pa == -1 && s.pb == -1) ||
                           (s.pa != -1 && s.pb != -1 && a->pins[s.pa].id == s.b->pins[s.pb].id);
        s.reparented = !agree;
        if (!agree)
            s.pb = s.pa == -1 ? -1 : FindPinById(a->pins[s.pa].id, s.pa, s.b);
        TavlinPin &o = out->pins[i];
        ok = (pin.flags & kPinBlendMask) == kPinBlendVector ? VectorBlend(s, &o) : AngleBlend(s, &o);
        o.unused[0] = o.unused[1] = 0;
        o.parent = pin.parent;
        o.skin = pin.skin;
        o.id = pin.id;
        o.extra = pin.extra;
    }
    // Freed before the result is tested, so a failed blend leaks no positions.
    SV_FREE(ofB.positions);
    SV_FREE(ofA.positions);
    if (!ok) {
        out->pinCount = 0;
        return 0;
    }
    // Has to wait until all pins are blended, because a parent may come after its child.
    ResolveRelativeAngles(out);
    out->firstEvent = -1;
    return 1;
}

int BuildPose(const Tavlin *t, const TavlinPlayState *play, TavlinPose *pose)
{
    pose->positionCount = pose->quadCount = 0;
    const TavlinAnim *a = Anim(t, play->anim);
    if (a == nullptr) {
        SV_RESIZE(pose->positions, 0);
        SV_RESIZE(pose->quads, 0);
        return 1;
    }
    const int32_t n = int32_t(a->keyframeCount);
    const int32_t k = KeyIndex(play->key, n);
    // The last keyframe blends into the first, and a single keyframe blends with itself.
    const int32_t k2 = (k + 1) % n;
    const TavlinAnim *from = play->blending ? Anim(t, play->fromAnim) : nullptr;
    TavlinKeyframe x = {}, y = {}, z = {};
    int ok = BlendKeyframes(from != nullptr ? &y : &x, &a->keyframes[k], &a->keyframes[k2], Fraction(play->time));
    if (ok && from != nullptr) {
        const int32_t m = int32_t(from->keyframeCount);
        const int32_t fk = KeyIndex(play->fromKey, m);
        // The old animation comes first in the second blend, so during a fade the pins, parents
        // and skins are its own; those of the new animation appear when the fade ends.
        ok = BlendKeyframes(&z, &from->keyframes[fk], &from->keyframes[(fk + 1) % m], Fraction(play->fromTime)) &&
             BlendKeyframes(&x, &z, &y, Fraction(play->blendProgress));
    }
    ok = ok && ComputePinPositions(&x, pose->positions);
    const int32_t quads = ok ? int32_t(x.pinCount) : 0;
    ok = ok && SV_RESIZE(pose->quads, quads);
    if (ok) {
        for (int32_t i = 0; i < quads; i++)
            MakeQuad(t, x, i, pose->positions, &pose->quads[i]);
        pose->positionCount = uint32_t(SvCount(pose->positions));
        pose->quadCount = uint32_t(quads);
    } else {
        // Empties both arrays so that no half-built pose or quads of an earlier update remain.
        SV_RESIZE(pose->positions, 0);
        SV_RESIZE(pose->quads, 0);
    }
    FreeKeyframe(&x);
    FreeKeyframe(&y);
    FreeKeyframe(&z);
    return ok;
}
