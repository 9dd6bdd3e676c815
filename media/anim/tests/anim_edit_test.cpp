// The editing commands on anims off screen: lookups and their messages,
// ModifyAnimFrames (inserting, removing, bounds in 64 bits), ScaleAnim
// (percentages, disk-based anims, nothing changed on failure), delays,
// CopyAnim and FreeAnim, and what a lock refuses.
#include <gtest/gtest.h>

#include "media/anim/tests/anim_harness.h"
#include "media/tests/support/picture_tools.h"
#include "runtime/core/errors.h"

namespace {

using animtest::Arg;
using animtest::Call;
using animtest::kNil;
using namespace picture_test;
using T = animtest::Options;

// A 30 x 20 GIF of three frames in three colours, 5 hundredths each.
std::string ThreeFrames() {
    return animtest::ConvertOnce("three.gif", {"-delay", "5", "-size", "30x20", "xc:red", "xc:lime", "xc:blue"});
}

// Takes a 0-based frame and samples the middle of the pixel array, enough because the frames here
// are of one colour. A frame that cannot be read gives 0xDEADBEEF, whose top byte is set, so it
// matches no 0x00RRGGBB colour.
uint32_t Colour(vlAnim *a, int32_t frame) {
    const animtest::FramePixels f = animtest::ReadFrame(a, frame);
    return f.rgb.empty() ? 0xDEADBEEF : f.rgb[f.rgb.size() / 2];
}

class AnimEdit : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool(Convert())) GTEST_SKIP() << "needs ImageMagick";
        // The transparent colour 0x123456 occurs in none of the three frames, so it hides no
        // pixel; the copy test checks that it is carried over.
        ASSERT_EQ(0, Call("LoadAnim", {1, ThreeFrames(), 0x123456}).error);
    }
    void TearDown() override {
        // Anims outlive a test, so the ids the tests use are cleared here. Errors are ignored
        // because unused ids report ERR_FINDANIM. An anim with an automatic id is not reached by
        // this loop and must be freed by its test.
        for (int id = 1; id <= 9; id++) Call("FreeAnim", {id});
    }
};

TEST_F(AnimEdit, LookupsNameWhatIsMissing) {
    EXPECT_EQ(ERR_FINDANIM, Call("FreeAnim", {7}).error);
    char message[200];
    // The error code alone does not hold the 7; the text takes it from the failed call, so it is
    // fetched before another command fails.
    ErrorMessageText(ERR_FINDANIM, message, sizeof message);
    EXPECT_STREQ("Could not find anim 7!", message);
    // The address of a local variable is no anim's handle. An unknown handle gives a different
    // error from an unknown number.
    int32_t probe = 0;
    EXPECT_EQ(ERR_FINDARRAY, Call("FreeAnim", {Arg::Handle(&probe)}).error);
    EXPECT_EQ(ERR_FINDANIM, Call("ScaleAnim", {7, 10, 10}).error);
    EXPECT_EQ(ERR_FINDANIM, Call("SaveAnim", {7, Scratch("x.gif")}).error);
    EXPECT_EQ(ERR_FINDANIM, Call("CopyAnim", {7, 8}).error);
}

TEST_F(AnimEdit, ModifyAnimFrames) {
    // This pointer is used through the whole table, so the anim's record must stay in place while
    // its frame lists change.
    vlAnim *a = animtest::Anim(1);
    const uint32_t red = 0xFF0000, lime = 0x00FF00, blue = 0x0000FF;
    const struct {
        // Anim id, count and an optional 1-based position. A positive count inserts so that the
        // first new frame takes that position; a negative count removes from it onwards. Without a
        // position the change is made at the end.
        std::vector<Arg> args;
        int32_t error;
        // The rows run in order on one anim, each starting from what the row before left, so a row
        // cannot be moved or dropped alone. 0 is a black inserted frame. Failing rows repeat the
        // previous colours to show that nothing changed. Removing both of two frames fails, since
        // an anim keeps at least one. The count 2147483647 added to two frames would overflow 32
        // bits.
        std::vector<uint32_t> colours;  // of every frame afterwards
    } cases[] = {
        {{1, 2}, 0, {red, lime, blue, 0, 0}},
        {{1, -2}, 0, {red, lime, blue}},
        {{1, 1, 1}, 0, {0, red, lime, blue}},
        {{1, -1, 1}, 0, {red, lime, blue}},
        {{1, 1, 3}, 0, {red, lime, 0, blue}},
        {{1, -1, 3}, 0, {red, lime, blue}},
        {{1, 1, 4}, 0, {red, lime, blue, 0}},
        {{1, -1}, 0, {red, lime, blue}},
        {{1, -1, 2}, 0, {red, blue}},
        {{1, 1, 2}, 0, {red, 0, blue}},
        {{1, -2, 2}, 0, {red}},
        {{1, 2, 1}, 0, {0, 0, red}},
        {{1, -2, 1}, 0, {red}},
        {{1, 2}, 0, {red, 0, 0}},
        {{1, -1, 2}, 0, {red, 0}},
        {{1, -2}, ERR_WRONGUSAGE, {red, 0}},
        {{1, 0}, ERR_WRONGUSAGE, {red, 0}},
        {{1, 1, -1}, ERR_WRONGUSAGE, {red, 0}},
        // Inserting above position n + 1 would write past the arrays.
        {{1, 1, 4}, ERR_WRONGUSAGE, {red, 0}},
        {{1, 2147483647, 2}, ERR_MEM, {red, 0}},
        {{1, -1, 3}, ERR_WRONGUSAGE, {red, 0}},
        {{1, -2, 1}, ERR_WRONGUSAGE, {red, 0}},
        {{7, 1}, ERR_FINDANIM, {red, 0}},
    };
    for (const auto &c : cases) {
        std::string where;
        for (const Arg &v : c.args) where += std::to_string(v.value.number) + " ";
        EXPECT_EQ(c.error, Call("ModifyAnimFrames", c.args).error) << where;
        // Stops on a wrong count, since the loop below would index past the expected colours.
        ASSERT_EQ(int32_t(c.colours.size()), a->frameCount) << where;
        for (int32_t f = 0; f < a->frameCount; f++) EXPECT_EQ(c.colours[size_t(f)], Colour(a, f)) << where << "frame " << f;
    }
    // Inserted frames are black, fully visible through their mask, and have
    // no delay; the anim's own frames keep theirs.
    ASSERT_EQ(0, Call("ModifyAnimFrames", {1, 1, 1}).error);
    const animtest::FramePixels blank = animtest::ReadFrame(a, 0);
    EXPECT_TRUE(blank.hasMask);
    EXPECT_EQ(std::vector<uint8_t>(blank.visible.size(), 1), blank.visible);
    EXPECT_EQ(-1, a->delays[0]);
    EXPECT_EQ(50, a->delays[1]);
    // A disk-based anim has no frame list to change.
    ASSERT_EQ(0, Call("LoadAnim", {2, ThreeFrames(), T{{"fromdisk", 1}}}).error);
    EXPECT_EQ(ERR_ANIMDISK, Call("ModifyAnimFrames", {2, 1}).error);
}

TEST_F(AnimEdit, ScaleAnim) {
    vlAnim *a = animtest::Anim(1);
    // Percentages apply to the current size: half of 30x20 is 15x10.
    EXPECT_EQ(0, Call("ScaleAnim", {1, "50%", "50%"}).error);
    EXPECT_EQ(15, a->width);
    EXPECT_EQ(10, a->height);
    EXPECT_EQ(15, a->frameWidth);
    EXPECT_EQ(0x00FF00u, Colour(a, 1));
    EXPECT_EQ(15, animtest::ReadFrame(a, 2).width);
    // The masks must be scaled along with the pictures, or they would no longer match them.
    ASSERT_NE(nullptr, a->masks[2]);
    EXPECT_EQ(15, a->masks[2]->width);
    // The same size changes nothing.
    vlBitMap *before = a->bitmaps[0];
    EXPECT_EQ(0, Call("ScaleAnim", {1, 15, 10}).error);
    EXPECT_EQ(before, a->bitmaps[0]);
    EXPECT_EQ(ERR_BADDIMENSIONS, Call("ScaleAnim", {1, 0, 10}).error);
    // A size whose frames cannot be allocated leaves every frame as it was.
    EXPECT_EQ(ERR_MEM, Call("ScaleAnim", {1, 40000, 40000}).error);
    EXPECT_EQ(15, a->width);
    EXPECT_EQ(before, a->bitmaps[0]);
    for (int32_t f = 0; f < 3; f++) EXPECT_EQ(15, a->bitmaps[f]->width);
    // A disk-based anim scaled to twice its size, then copied, still gives
    // frames of twice the file's size.
    ASSERT_EQ(0, Call("LoadAnim", {2, ThreeFrames(), T{{"fromdisk", 1}}}).error);
    EXPECT_EQ(0, Call("ScaleAnim", {2, 60, 40, 1}).error);
    vlAnim *disk = animtest::Anim(2);
    // Unlike the anim in memory above, a disk-based one keeps the file's width in frameWidth after
    // scaling; the larger size shows in the frames read.
    EXPECT_EQ(30, disk->frameWidth);
    EXPECT_EQ(1, disk->smoothScaling);
    ASSERT_EQ(0, Call("CopyAnim", {2, 3}).error);
    vlAnim *copy = animtest::Anim(3);
    // The copy keeps the scaled size but not the smooth scaling set by the last argument of
    // ScaleAnim.
    EXPECT_EQ(0, copy->smoothScaling);
    const animtest::FramePixels f = animtest::ReadFrame(copy, 2);
    EXPECT_EQ(60, f.width);
    EXPECT_EQ(40, f.height);
    EXPECT_EQ(size_t(2400), f.rgb.size());
    // Index 1234 is x 34 on row 20 of 60 pixels, inside the enlarged picture and beyond the file's
    // own width of 30.
    EXPECT_EQ(0x0000FFu, f.rgb[1234]);
}

TEST_F(AnimEdit, DelaysCopiesAndFrees) {
    // The order matters: the second copy to id 2 replaces the first, so one FreeAnim empties the
    // id and the next finds nothing. Frames 4 and 0 lie just outside 1 to 3.
    const std::vector<libtest::CommandCase> cases = {
        {"SetAnimFrameDelay", {1, 4, 100}, {}, ERR_ANIMFRAME},
        {"SetAnimFrameDelay", {1, 0, 100}, {}, ERR_ANIMFRAME},
        {"SetAnimFrameDelay", {1, 1, -1}, {}, ERR_WRONGUSAGE},
        {"SetAnimFrameDelay", {1, 3, 125}, {}, 0},
        {"CopyAnim", {1, 1}, {}, ERR_WRONGUSAGE},
        {"CopyAnim", {1, 2}, {}, 0},
        {"CopyAnim", {1, 2}, {}, 0},
        {"FreeAnim", {2}, {}, 0},
        {"FreeAnim", {2}, {}, ERR_FINDANIM},
        {"IsAnim", {ThreeFrames()}, {1}, 0},
    };
    libtest::RunTable(cases);
    // The command's frame 3 is index 2 here.
    EXPECT_EQ(125, ReadAnimFrameDelay(animtest::Anim(1), 2));
    ASSERT_EQ(0, Call("CopyAnim", {1, 3}).error);
    vlAnim *copy = animtest::Anim(3);
    EXPECT_EQ(125, copy->delays[2]);
    EXPECT_NE(animtest::Anim(1)->bitmaps[0], copy->bitmaps[0]);
    EXPECT_EQ(0x0000FFu, Colour(copy, 2));
    EXPECT_EQ(0x123456, copy->transparentColour);
    // With nil as the target id the new anim comes back as a handle, which the calls below use to
    // find and free it.
    const animtest::Result r = Call("CopyAnim", {1, kNil});
    ASSERT_EQ(0, r.error);
    EXPECT_NE(nullptr, animtest::AnimByHandle(r.handle));
    EXPECT_EQ(0, Call("FreeAnim", {Arg::Handle(r.handle)}).error);
}

TEST_F(AnimEdit, LockedAnimsCannotChange) {
    vlAnim *a = animtest::Anim(1);
    // The lock is set straight in the record, so the test needs no command that takes one.
    a->lockCount = 1;
    EXPECT_EQ(ERR_LOCKEDOBJ, Call("FreeAnim", {1}).error);
    EXPECT_EQ(ERR_LOCKEDOBJ, Call("ScaleAnim", {1, 10, 10}).error);
    EXPECT_EQ(ERR_LOCKEDOBJ, Call("ModifyAnimFrames", {1, 1}).error);
    // Loading to an id in use would replace its anim, so a locked one refuses that as it refuses
    // FreeAnim.
    EXPECT_EQ(ERR_LOCKEDOBJ, Call("LoadAnim", {1, ThreeFrames()}).error);
    // Delays, copies and saving only read it.
    EXPECT_EQ(0, Call("SetAnimFrameDelay", {1, 1, 40}).error);
    EXPECT_EQ(0, Call("CopyAnim", {1, 2}).error);
    EXPECT_EQ(0, Call("SaveAnim", {1, Scratch("locked.gif")}).error);
    // Without this the anim could not be freed, here or in TearDown, and would block LoadAnim in
    // the next test's SetUp.
    a->lockCount = 0;
    EXPECT_EQ(0, Call("FreeAnim", {1}).error);
}

}  // namespace
