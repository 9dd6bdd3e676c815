// Playing a skeleton: time advance with key stepping and loops, fades,
// events of the keyframes entered, animation switches, and the poses that
// the keyframe blend, the pin placement and the skin quads make.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "plugins/kavro/kavro_host.h"
#include "plugins/kavro/sv_array.h"
#include "plugins/kavro/tavlin_cache.h"
#include "plugins/kavro/tavlin_instance.h"
#include "plugins/kavro/tavlin_pose.h"
#include "plugins/kavro/tests/support/ske_files.h"

namespace {

using kavrotest::Fixture;

uint32_t gPixels[64 * 48];
// Each picture asked for gets its own header, but all headers share the one static pixel array.
// The name and colour key are ignored, so tests need no image files and two textures cannot be
// told apart by their pixels.
TavlinImage *MadeUp(const char *, uint32_t, void *)
{
    TavlinImage *image = static_cast<TavlinImage *>(KavroMalloc(sizeof(TavlinImage)));
    *image = TavlinImage{gPixels, gPixels, 64, 48, 1};
    return image;
}
void FreeMadeUp(TavlinImage *image, void *)
{
    // Only the header goes back to the host's allocator. The pixels are a static array and must
    // not be freed.
    KavroFree(image);
}
// Loading and releasing must be given this same pair, since a header made by MadeUp has to end in
// FreeMadeUp.
const TextureCallbacks kMadeUp = {MadeUp, FreeMadeUp, nullptr};

class Play : public kavrotest::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_FALSE(kavrotest::FixtureDir().empty());
        // inst_ has no initialiser of its own, and Load begins by freeing the instance, so it must
        // be put into a defined state before any test body runs.
        ResetInstance(&inst_);
    }
    void TearDown() override
    {
        // The instance points at a skeleton held by the cache, so it is released before the cache
        // entries are. The base class comes last because everything above still uses the host.
        FreeInstance(&inst_, &kMadeUp);
        // Keyframes made by Keyframe() belong to no skeleton, so neither FreeInstance nor the
        // cache would release their pin arrays.
        for (TavlinKeyframe &k : keyframes_)
            SV_FREE(k.pins);
        ReleaseAllCached(&kMadeUp);
        HostTest::TearDown();
    }
    // Loads a fixture into the instance.
    void Load(const char *name)
    {
        // Lets one test load several fixtures in turn: what the instance took from the previous
        // skeleton is given up before the next one is bound.
        FreeInstance(&inst_, &kMadeUp);
        // MemoryFile only points at these bytes, so they are kept in a member that outlives the
        // local stream.
        bytes_ = Fixture(name);
        kavrotest::MemoryFile file = {reinterpret_cast<const uint8_t *>(bytes_.data()), int64_t(bytes_.size()), 0};
        TavlinStream stream = kavrotest::MemoryStream(&file);
        TavlinCacheEntry *entry = &gCacheFirst;
        // Finds a cache entry without data and appends one when the list is full. The new entry is
        // zeroed, so its null data pointer is what ends the loop on the next turn.
        while (entry->data != nullptr) {
            if (entry->next == nullptr) {
                entry->next = static_cast<TavlinCacheEntry *>(KavroMalloc(sizeof(TavlinCacheEntry)));
                memset(entry->next, 0, sizeof *entry->next);
            }
            entry = entry->next;
        }
        Tavlin *t = LoadTavlinEntry(&stream, name, entry, &kMadeUp);
        ASSERT_NE(t, nullptr) << kavrotest::Host().log;
        BindInstance(&inst_, t);
    }
    // A keyframe of the given pins (owned by the test).
    TavlinKeyframe *Keyframe(std::initializer_list<TavlinPin> pins)
    {
        keyframes_.push_back(TavlinKeyframe{});
        TavlinKeyframe &k = keyframes_.back();
        SV_RESIZE(k.pins, int64_t(pins.size()));
        int i = 0;
        for (const TavlinPin &p : pins)
            k.pins[i++] = p;
        k.pinCount = uint32_t(pins.size());
        // -1 marks a keyframe without events. The 0 left by the initialiser would be a valid event
        // index.
        k.firstEvent = -1;
        return &k;
    }
    // Looks a pin up by its id, not by its place in the array. An unknown id gives NaN
    // coordinates, which fail both the near and the finite checks instead of passing by chance as
    // 0 would.
    const TavlinPosedPin &Posed(uint32_t id)
    {
        for (uint32_t i = 0; i < inst_.pose.positionCount; i++) {
            if (inst_.pose.positions[i].id == id)
                return inst_.pose.positions[i];
        }
        static const TavlinPosedPin none = {NAN, NAN, 0};
        return none;
    }
    // Collects name indices in queue order, so a comparison checks the order of the events as well
    // as which ones fired.
    std::vector<uint32_t> EventNames()
    {
        std::vector<uint32_t> names;
        for (uint32_t i = 0; i < inst_.events.eventCount; i++)
            names.push_back(inst_.events.events[i].nameIndex);
        return names;
    }
    TavlinInstance inst_;
    std::string bytes_;
    std::vector<TavlinKeyframe> keyframes_ = std::vector<TavlinKeyframe>();

public:
    // Keyframe() returns pointers into this vector and tests hold several at once. Room for 16 is
    // reserved up front because growing past it would move the elements and leave those pointers
    // dangling.
    Play() { keyframes_.reserve(16); }
};

// The defaults describe a plain pin: size 1, no skin and no extra, both written as -1 because 0 is
// a valid index.
TavlinPin Pin(float angle, float length, int32_t parent, uint32_t id, uint32_t flags = 0, int32_t skin = -1)
{
    TavlinPin p = {};
    p.angle = angle;
    p.length = length;
    p.size = 1;
    p.parent = parent;
    p.id = id;
    p.flags = flags;
    p.skin = skin;
    p.extra = -1;
    return p;
}

// walker: four keyframes of 600 in a time base of 1200, speed 1.
TEST_F(Play, TimeStepsThroughKeyframesAndLoops)
{
    Load("walker.ske");
    // Play time is counted in keyframes, not seconds: the whole part is the keyframe and the
    // fraction is the progress through it. A keyframe lasts 600 / 1200 = 0.5 seconds, so a step of
    // 0.25 gives 0.5.
    UpdateInstance(&inst_, 0.25f);
    EXPECT_FLOAT_EQ(inst_.play.time, 0.5f);
    EXPECT_EQ(inst_.play.key, 0);
    EXPECT_EQ(inst_.play.keysEntered, 0);
    UpdateInstance(&inst_, 0.75f);
    EXPECT_FLOAT_EQ(inst_.play.time, 2.0f);
    EXPECT_EQ(inst_.play.key, 2);
    EXPECT_EQ(inst_.play.keysEntered, 2);
    // Past the last keyframe: keyframe 0 with what is left of the step.
    SetKeyPosition(&inst_, 3.5f);
    // 0.25 seconds finish keyframe 3 and the other 0.25 are half of keyframe 0, hence time 0.5
    // with one keyframe entered.
    UpdateInstance(&inst_, 0.5f);
    EXPECT_EQ(inst_.play.key, 0);
    EXPECT_FLOAT_EQ(inst_.play.time, 0.5f);
    EXPECT_EQ(inst_.play.keysEntered, 1);
    // A step of 0, a negative or a non-finite one enters nothing.
    for (float step : {0.0f, -1.0f, NAN, INFINITY}) {
        // The update before this loop entered a keyframe, so a count of 0 also shows that the
        // counter starts afresh on each update.
        UpdateInstance(&inst_, step);
        EXPECT_EQ(inst_.play.keysEntered, 0) << step;
        EXPECT_EQ(inst_.events.eventCount, 0u) << step;
        EXPECT_FLOAT_EQ(inst_.play.time, 0.5f) << step;
    }
    // One update loops the animation at most once.
    UpdateInstance(&inst_, 1000.0f);
    EXPECT_LE(inst_.play.keysEntered, 4);
    EXPECT_GE(inst_.play.time, float(inst_.play.key));
    EXPECT_LT(inst_.play.time, float(inst_.play.key + 1));
}

TEST_F(Play, KeyframesOfNoDurationArePassedAtOnce)
{
    Load("zero_durations.ske");
    // Keyframe 0 takes no time, so the whole 0.25 seconds go to keyframe 1, which lasts 0.5, and
    // time becomes 1.5.
    UpdateInstance(&inst_, 0.25f);
    EXPECT_EQ(inst_.play.key, 1);
    EXPECT_FLOAT_EQ(inst_.play.time, 1.5f);
    // Half of the step finishes keyframe 1, keyframes 2 and 0 are passed without using any time,
    // and the rest leads back to the middle of keyframe 1. That makes three keyframes entered
    // although the time looks unchanged.
    UpdateInstance(&inst_, 0.5f);
    EXPECT_EQ(inst_.play.key, 1);
    EXPECT_FLOAT_EQ(inst_.play.time, 1.5f);
    EXPECT_EQ(inst_.play.keysEntered, 3);
    for (uint32_t i = 0; i < inst_.pose.positionCount; i++)
        EXPECT_TRUE(std::isfinite(inst_.pose.positions[i].x));
    // With every keyframe at 0 nothing advances and the pose stays finite.
    Load("all_zero_durations.ske");
    // A loop that waits for the step to be used up would not end here, and progress as a fraction
    // of the duration would be 0 / 0.
    UpdateInstance(&inst_, 1.0f);
    EXPECT_EQ(inst_.play.key, 0);
    EXPECT_EQ(inst_.play.time, 0.0f);
    ASSERT_EQ(inst_.pose.positionCount, 1u);
    EXPECT_TRUE(std::isfinite(inst_.pose.positions[0].x));
}

TEST_F(Play, EventsOfTheNewestKeyframeComeFirst)
{
    Load("walker.ske");
    // Keyframe 1 fires event 0, keyframe 2 events 1 and 2.
    UpdateInstance(&inst_, 0.25f);
    EXPECT_EQ(EventNames(), std::vector<uint32_t>{});
    UpdateInstance(&inst_, 0.75f);
    // One update enters keyframes 1 and 2. The events of keyframe 2 come first, in their file
    // order, then the one of keyframe 1. The numbers are name indices: the third event is called
    // 5, not 2.
    EXPECT_EQ(EventNames(), (std::vector<uint32_t>{1, 5, 0}));
    ASSERT_STREQ(GetEventName(&inst_, &inst_.events.events[0]), "land");
    EXPECT_EQ(GetEventName(&inst_, &inst_.events.events[1]), nullptr);  // name index 5
    EXPECT_EQ(GetEventValueType(&inst_.events.events[2], 0), kEventFloat);
    EXPECT_EQ(GetEventValueType(&inst_.events.events[2], 1), kEventInteger);
    EXPECT_EQ(GetEventValueType(&inst_.events.events[2], 2), kEventNil);
    // This step goes from 2.0 to 2.2 and enters no keyframe. The queue is emptied all the same, so
    // events must be read before the next update.
    UpdateInstance(&inst_, 0.1f);
    EXPECT_EQ(EventNames(), std::vector<uint32_t>{});
}

TEST_F(Play, SwitchesFadesKeysAndNames)
{
    Load("walker.ske");
    // Names are matched without regard to case: the file holds "Wave" and "arm". The find
    // functions return an index or -1, while the setters below return 1 or 0.
    EXPECT_EQ(FindAnimByName(inst_.tavlin, "WAVE"), 1);
    EXPECT_EQ(FindAnimByName(inst_.tavlin, "run"), -1);
    EXPECT_EQ(FindPinByName(inst_.tavlin, "Arm"), 2);
    EXPECT_EQ(SetAnimByName(&inst_, "run"), 0);
    EXPECT_EQ(SetHotSpotByName(&inst_, "leg"), 0);
    EXPECT_EQ(SetHotSpotByName(&inst_, "body"), 1);
    EXPECT_EQ(inst_.hotSpot, 1u);
    EXPECT_EQ(GetAnimCount(&inst_), 2u);
    EXPECT_EQ(GetKeyCount(&inst_), 4u);
    EXPECT_EQ(GetAnimRecord(&inst_, 2), nullptr);
    SetKeyPosition(&inst_, 2.5f);
    EXPECT_EQ(inst_.play.key, 2);
    EXPECT_EQ(inst_.play.time, 2.5f);
    // Positions wrap into the animation's keyframes.
    SetKeyPosition(&inst_, 5.5f);
    EXPECT_EQ(inst_.play.key, 1);
    SetKeyPosition(&inst_, -0.5f);
    EXPECT_EQ(inst_.play.key, 3);
    EXPECT_EQ(inst_.play.time, 3.5f);
    SetKeyPosition(&inst_, NAN);
    EXPECT_EQ(inst_.play.time, 0.0f);
    // A fade of 0.5 in steps of 0.25 ends on the second update.
    ASSERT_EQ(ChangeAnimByName(&inst_, "wave", 0.5f), 1);
    EXPECT_EQ(inst_.play.fromAnim, 0);
    EXPECT_EQ(inst_.play.anim, 1);
    UpdateInstance(&inst_, 0.25f);
    EXPECT_EQ(inst_.play.blending, 1);
    EXPECT_FLOAT_EQ(inst_.play.blendProgress, 0.5f);
    UpdateInstance(&inst_, 0.25f);
    EXPECT_EQ(inst_.play.blending, 0);
    EXPECT_EQ(GetKeyCount(&inst_), 2u);
    // A fade of no time or a non-finite one ends at once.
    for (float blend : {0.0f, -1.0f, NAN}) {
        // From the second turn on, "walk" is already the current animation, and asking for it
        // again still succeeds. A blend time of 0 would make the progress a division by zero,
        // which the finite check on the pose would reveal.
        ASSERT_EQ(ChangeAnimByName(&inst_, "walk", blend), 1);
        UpdateInstance(&inst_, 0.25f);
        EXPECT_EQ(inst_.play.blending, 0) << blend;
        EXPECT_TRUE(std::isfinite(Posed(2).x)) << blend;
    }
    ASSERT_EQ(ChangeAnimByName(&inst_, "wave", 1.0f), 1);
    // Setting an animation outright cancels the fade started just before.
    ASSERT_EQ(SetAnimByName(&inst_, "walk"), 1);
    EXPECT_EQ(inst_.play.blending, 0);
}

TEST_F(Play, AFadeIsBlendedOnTopOfTheNewPose)
{
    Load("walker.ske");
    UpdateInstance(&inst_, 0);
    // Posed returns a reference into the pose, which the next update rebuilds, so both results are
    // kept as copies.
    const TavlinPosedPin walk = Posed(1);
    ASSERT_EQ(SetAnimByName(&inst_, "wave"), 1);
    UpdateInstance(&inst_, 0);
    const TavlinPosedPin wave = Posed(1);
    // body: angle 0 in walk, 1.0 in wave; a quarter of the way is 0.25.
    EXPECT_NEAR(walk.x, 64, 1e-4);
    EXPECT_NEAR(wave.x, 64 * std::cos(1.0f), 1e-4);
    ASSERT_EQ(SetAnimByName(&inst_, "walk"), 1);
    ASSERT_EQ(ChangeAnimByName(&inst_, "wave", 1.0f), 1);
    // The fade state is set by hand and BuildPose is called directly, because UpdateInstance would
    // also advance the play time and the fade.
    inst_.play.blendProgress = 0.25f;
    inst_.play.blending = 1;
    BuildPose(inst_.tavlin, &inst_.play, &inst_.pose);
    EXPECT_NEAR(Posed(1).x, 64 * std::cos(0.25f), 1e-4);
    EXPECT_NEAR(Posed(1).y, 64 * std::sin(0.25f), 1e-4);
}

TEST_F(Play, PinsArePlacedFromTheirParents)
{
    Load("walker.ske");
    UpdateInstance(&inst_, 0);
    ASSERT_EQ(inst_.pose.positionCount, 3u);
    EXPECT_EQ(Posed(0).x, 0);
    // Pin 1 ends at (64, 0). Pin 2 starts there, 32 long at the absolute angle 0.5, so its
    // position is the sum of both bones.
    EXPECT_NEAR(Posed(2).x, 64 + 32 * std::cos(0.5f), 1e-4);
    EXPECT_NEAR(Posed(2).y, 32 * std::sin(0.5f), 1e-4);
    float x, y;
    // The hot spot is a pin id. An id without a pin, such as 9 below, still writes both outputs,
    // as (0, 0).
    inst_.hotSpot = 2;
    EXPECT_EQ(GetHotSpotPosition(&inst_, &x, &y), 3u);
    EXPECT_EQ(x, Posed(2).x);
    inst_.hotSpot = 9;
    GetHotSpotPosition(&inst_, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // A two-pin skeleton blended with itself at any t.
    const TavlinKeyframe *k = Keyframe({Pin(0, 0, -1, 0), Pin(0.5f, 10, 0, 1)});
    for (float t : {0.0f, 0.3f, 1.0f}) {
        // The blend allocates the pins of out and ComputePinPositions allocates the positions.
        // Both start as null and are freed by the caller on each turn.
        TavlinKeyframe out = {};
        ASSERT_EQ(BlendKeyframes(&out, k, k, t), 1);
        TavlinPosedPin *positions = nullptr;
        ASSERT_EQ(ComputePinPositions(&out, positions), 1);
        EXPECT_NEAR(positions[1].x, 10 * std::cos(0.5f), 1e-5) << t;
        EXPECT_NEAR(positions[1].y, 10 * std::sin(0.5f), 1e-5) << t;
        SV_FREE(positions);
        SV_FREE(out.pins);
    }
}

TEST_F(Play, BlendsTurnTheShortWayAndKeepTheirModes)
{
    TavlinKeyframe out = {};
    // 0.1 towards 6.2 at 0.5: through 0, about 0.0084.
    const TavlinKeyframe *a = Keyframe({Pin(0.1f, 1, -1, 0)});
    const TavlinKeyframe *b = Keyframe({Pin(6.2f, 1, -1, 0)});
    // 6.2 is 0.083 short of a full turn, so it counts as -0.083, and the middle between that and
    // 0.1 is 0.0084. A plain average would give 3.15, the opposite direction.
    ASSERT_EQ(BlendKeyframes(&out, a, b, 0.5f), 1);
    EXPECT_NEAR(out.pins[0].angle, 0.0084f, 1e-4);
    EXPECT_EQ(out.firstEvent, -1);
    // Straight-line blend: the vector between the two bones; the size is
    // blended too, so the skin keeps its area.
    TavlinPin va = Pin(0, 2, -1, 0, 1), vb = Pin(3.14159265f / 2, 2, -1, 0, 1);
    vb.size = 3;
    // The bones are the vectors (2, 0) and (0, 2), whose middle is (1, 1): length 1.414 at an
    // eighth of a turn. Turning the bone instead would have kept the length at 2.
    ASSERT_EQ(BlendKeyframes(&out, Keyframe({va}), Keyframe({vb}), 0.5f), 1);
    EXPECT_NEAR(out.pins[0].length, std::sqrt(2.0f), 1e-5);
    EXPECT_NEAR(out.pins[0].angle, 3.14159265f / 4, 1e-5);
    EXPECT_FLOAT_EQ(out.pins[0].size, 2);
    // A pin without skin keeps its relative angle; its child still
    // becomes absolute.
    const TavlinKeyframe *chain =
        Keyframe({Pin(0, 1, -1, 0), Pin(0.5f, 1, 0, 1), Pin(0.25f, 1, 1, 2, kPinNoSkin), Pin(1.0f, 1, 2, 3)});
    ASSERT_EQ(BlendKeyframes(&out, chain, chain, 0), 1);
    // pin 2 is 0.25 - 0.5 from its parent, turned positive; pin 3 is 0.75
    // from pin 2.
    EXPECT_NEAR(out.pins[2].angle, 6.283185f - 0.25f, 1e-5);
    // Pin 2 is at about 6.033, so the sum is about 6.783. It is more than a full turn and is not
    // wrapped back.
    EXPECT_NEAR(out.pins[3].angle, 0.75f + out.pins[2].angle, 1e-5);
    for (uint32_t i = 0; i < out.pinCount; i++)
        EXPECT_EQ(out.pins[i].flags & kPinRelativeAngle, 0u) << i;
    // A pin missing from the next keyframe blends to itself.
    const TavlinKeyframe *few = Keyframe({Pin(0, 1, -1, 0)});
    const TavlinKeyframe *more = Keyframe({Pin(0, 1, -1, 0), Pin(0.75f, 4, 0, 7)});
    // Pins are paired by id, and id 7 has no partner in the second keyframe. The pin count of the
    // result follows the first keyframe.
    ASSERT_EQ(BlendKeyframes(&out, more, few, 0.5f), 1);
    ASSERT_EQ(out.pinCount, 2u);
    EXPECT_FLOAT_EQ(out.pins[1].angle, 0.75f);
    EXPECT_FLOAT_EQ(out.pins[1].length, 4);
    SV_FREE(out.pins);
}

TEST_F(Play, SkinsBecomeQuadsAroundTheirBones)
{
    Load("walker.ske");
    UpdateInstance(&inst_, 0);
    // There is one quad for each pin, at the same index. A pin without a skin keeps its place with
    // a null image, so users of the array must test for that.
    ASSERT_EQ(inst_.pose.quadCount, 3u);
    EXPECT_EQ(inst_.pose.quads[0].image, nullptr);  // the root has no skin
    const TavlinQuad &body = inst_.pose.quads[1];
    ASSERT_NE(body.image, nullptr);
    EXPECT_EQ(body.alpha, 255);
    // Texture (0, 0, 64, 32) on a bone from (0, 0) to (64, 0), 1 pixel a unit.
    const float corners[4][2] = {{0, -16}, {64, -16}, {64, 16}, {0, 16}};
    const float uv[4][2] = {{0.01f, 0.01f}, {63.99f, 0.01f}, {63.99f, 31.99f}, {0.01f, 31.99f}};
    // The picture is 32 high and centred on the bone, hence the rows at -16 and 16. The texture
    // corners are drawn in by 0.01 so that a fetch at the far edge, 63.99, still lands on texel
    // 63.
    for (int c = 0; c < 4; c++) {
        EXPECT_NEAR(body.corners[c].x, corners[c][0], 1e-4) << c;
        EXPECT_NEAR(body.corners[c].y, corners[c][1], 1e-4) << c;
        EXPECT_FLOAT_EQ(body.uv[c].x, uv[c][0]) << c;
        EXPECT_FLOAT_EQ(body.uv[c].y, uv[c][1]) << c;
    }
}

TEST_F(Play, SkinsOnRootsAndOnBonesOfNoLengthAreFinite)
{
    Load("zero_length_skins.ske");
    // The rectangle is kept inside its 64x48 picture.
    const TavlinTexture &tex = inst_.tavlin->textures[0];
    EXPECT_EQ(tex.x, 0);
    EXPECT_EQ(tex.y, 40);
    EXPECT_EQ(tex.w, 64);
    EXPECT_EQ(tex.h, 8);
    UpdateInstance(&inst_, 0);
    ASSERT_EQ(inst_.pose.quadCount, 2u);
    for (uint32_t q = 0; q < 2; q++) {
        ASSERT_NE(inst_.pose.quads[q].image, nullptr) << q;
        for (const TavlinPoint &c : inst_.pose.quads[q].corners) {
            EXPECT_TRUE(std::isfinite(c.x)) << q;
            EXPECT_TRUE(std::isfinite(c.y)) << q;
        }
    }
    // Length 0: the bone's direction comes from its angle (1.0).
    const TavlinQuad &turned = inst_.pose.quads[1];
    // The edge from corner 0 to corner 1 runs along the bone. Both ends of a bone of no length
    // coincide, so their difference could not give this direction.
    EXPECT_NEAR(std::atan2(turned.corners[1].y - turned.corners[0].y, turned.corners[1].x - turned.corners[0].x),
                1.0f, 1e-5);
    EXPECT_FLOAT_EQ(turned.uv[2].x, 63.99f);
}

TEST_F(Play, ANegativeUnitScaleIsItsReciprocal)
{
    Load("v3_negative_scale.ske");
    // The file stores -2, which becomes 1 / 2 on both axes when the instance is bound.
    EXPECT_EQ(inst_.scaleX, 0.5f);
    EXPECT_EQ(inst_.scaleY, 0.5f);
    EXPECT_EQ(inst_.hotSpot, 0u);
    EXPECT_EQ(inst_.rotation, 0.0f);
}

}  // namespace
