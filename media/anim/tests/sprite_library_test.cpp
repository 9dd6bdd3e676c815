// The sprite library: sprites loaded from ImageMagick strips and made from
// brushes and other sprites, shown on a display without a window (a spy
// counts the rectangles the redraw puts out) and in a window of a virtual
// X server (read back with xwd), their frames, order, errors and refusals,
// and freeing, scaling and flipping of sprites shown on several displays.
#include <string>
#include <vector>

#include "display/graphics/async_draws.h"
#include "display/moveobject/move_record.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/layers_library.h"
#include "display/moveobject/moveobject_library.h"
#include "display/sprite/sprite_library.h"
#include "imaging/async_draw.h"
#include "display/sprite/sprite_record.h"
#include "display/tests/support/display_harness.h"
#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/layers/redraw.h"
#include "media/anim/anim_file.h"
#include "media/anim/anim_library.h"
#include "media/anim/anim_load.h"
#include "media/anim/anim_record.h"
#include "media/formats/picture_file.h"
#include "media/tests/support/picture_tools.h"

namespace {
// One recorded call of RefreshDisplayRect. The members stand in the order of the call's arguments,
// which the brace initialisation in the spy relies on.
struct vlRefresh {
    int32_t x, y, width, height;
};
// Filled by the spy for the whole run of the program and emptied by hand, so a test has to clear
// it directly before the calls whose rectangles it counts.
std::vector<vlRefresh> gRefreshes;
}  // namespace

// The names follow the linker's wrap option: __real_ or __wrap_ before the mangled name of
// RefreshDisplayRect(vlVmState *, int, int, int, int). extern "C" keeps the compiler from mangling
// them again. A changed parameter type changes the mangled name, and both declarations and the
// linker option must then change with it.
extern "C" void __real__Z18RefreshDisplayRectP9vlVmStateiiii(vlVmState *, int32_t, int32_t, int32_t, int32_t);
extern "C" void __wrap__Z18RefreshDisplayRectP9vlVmStateiiii(vlVmState *state, int32_t x, int32_t y, int32_t width,
                                                             int32_t height) {
    // Recorded before the real function runs, and then passed on unchanged, so the tests see the
    // redraw's normal effect as well as its rectangles.
    gRefreshes.push_back({x, y, width, height});
    __real__Z18RefreshDisplayRectP9vlVmStateiiii(state, x, y, width, height);
}

namespace {

using namespace displaytest;

// These are the plain numbers a script would pass: the first two select the kind of source or
// object in CreateSprite, GetAttribute and Collision, the third stands in for a height in
// ScaleSprite.
constexpr int32_t kBrushType = 3, kSpriteType = 32, kKeepAspect = 100000;

// Fixture that drives the sprite commands by name through Call, as a script does, and then looks
// into the records and bitmaps directly to see what the commands left behind.
class Sprites : public DisplayTest {
protected:
    // Runs once for all tests of the suite, so the server, the registered commands and the hooks
    // are shared. What a single test creates has to go in TearDown.
    static void SetUpTestSuite() {
        StartServer("1920x1080x24", false);
        RegisterAnimLibrary(Machine());
        RegisterSpriteLibrary(Machine());
        RegisterMoveobjectLibrary(Machine());
        RegisterLayersLibrary(Machine());
        InstallPictureFileHooks();
        // The display code reaches the anim and sprite code through these hooks. They have to be
        // set before a test runs a command that loads or creates through them.
        gDisplayHooks.LoadAnimOrSprite = LoadAnimOrSprite;
        gDisplayHooks.CreateSpriteFromSource = CreateSpriteFromSource;
        // The two hooks for anim files take the file as a void pointer, so small adapters cast it
        // back to vlAnimFile.
        gDisplayHooks.FreeAnimFileFrame = [](void *f, uint32_t *p) { FreeAnimFileFrame(static_cast<vlAnimFile *>(f), p); };
        gDisplayHooks.CloseAnimFile = [](void *f) { CloseAnimFile(static_cast<vlAnimFile *>(f)); };
    }
    // Unfinished jobs go first, because a running move holds a lock on its brush or sprite. The
    // anims go last, after the base class has done its own teardown.
    void TearDown() override {
        FreeAsyncDraws(Machine());
        FreeAllSprites(Machine());
        FreeAllBrushes(Machine());
        DisplayTest::TearDown();
        FreeAllAnims(Machine());
    }
    // A display without a window, w x h of one colour, selected.
    static vlDisplay *Offscreen(int32_t id, int32_t w = 100, int32_t h = 80, int32_t colour = 0x000040) {
        // Checked with EXPECT because ASSERT needs a function that returns void. Each call also
        // selects its display, so after two calls the second display is the current one.
        EXPECT_EQ(Call("CreateDisplay", {id, Arg::Fields({{"width", w}, {"height", h}, {"color", colour}})}).error, 0);
        EXPECT_EQ(Call("SelectDisplay", {id}).error, 0);
        return DisplayOf(id);
    }
    // Sprite `id` of `frames` one-colour frames w x h (colour k + 1 of the table).
    static void ColourSprite(int32_t id, int32_t frames, int32_t w = 10, int32_t h = 10) {
        // Five colours, so a caller may ask for at most five frames. The handles are fixed:
        // brushes 500 + k and 550, and one-frame sprites 600 + id * 10 + k. Sprite 1 with two
        // frames therefore also leaves sprites 610 and 611, which the tests link. A failed ASSERT
        // in here leaves this helper but not the calling test.
        static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
        std::vector<Arg> list = {id, kSpriteType};
        for (int32_t k = 0; k < frames; k++) {
            ASSERT_EQ(Call("CreateBrush", {500 + k, w, h, double(kColours[k])}).error, 0);
            ASSERT_EQ(Call("CreateSprite", {600 + id * 10 + k, kBrushType, 500 + k}).error, 0);
            list.push_back(600 + id * 10 + k);
        }
        // One frame needs no grid: brush 500 becomes the sprite as it is.
        if (frames == 1) {
            ASSERT_EQ(Call("CreateSprite", {id, kBrushType, 500}).error, 0);
            return;
        }
        // A grid brush: the frames side by side.
        ASSERT_EQ(Call("CreateBrush", {550, w * frames, h, 0}).error, 0);
        // While brush 550 is selected, DisplayBrush draws into it. Three frames of 10 x 10 give a
        // 30 x 10 brush with colours at x 0, 10 and 20. EndSelect has to follow, since the sprite
        // output commands refuse to work while a brush is selected.
        ASSERT_EQ(Call("SelectBrush", {550}).error, 0);
        for (int32_t k = 0; k < frames; k++) ASSERT_EQ(Call("DisplayBrush", {500 + k, k * w, 0}).error, 0);
        ASSERT_EQ(Call("EndSelect", {}).error, 0);
        // The frame count is given twice, as the number of frames and as the frames per row,
        // because the grid has a single row.
        ASSERT_EQ(Call("CreateSprite", {id, kBrushType, 550, w, h, frames, frames}).error, 0);
    }
    // Looks the sprite up anew at each call, so a test holds no pointer across a command that may
    // free it. The result stays null when nothing is found, which the tests use to prove that a
    // sprite is gone.
    static vlSprite *Sprite(int32_t id) {
        const vlObjectRef ref{id, nullptr};
        vlSprite *s = nullptr;
        FindSprite(&ref, &s, 0);
        return s;
    }
    // The same for the record of a sprite on screen, which carries its position and its current
    // frame.
    static vlSpriteInstance *Shown(int32_t id) {
        const vlObjectRef ref{id, nullptr};
        vlSpriteInstance *i = nullptr;
        FindSpriteInstance(&ref, &i);
        return i;
    }
    // Reads the picture with the sprites on it. The canvas, read separately by some tests, holds
    // what lies beneath them.
    static uint32_t Composite(const vlDisplay *d, int32_t x, int32_t y) { return ReadBitMapPixel(d->composite, x, y, 0); }
};

TEST_F(Sprites, FramesPositionsAndWhatIsRefreshed) {
    vlDisplay *d = Offscreen(1);
    ColourSprite(1, 3);
    // Frame 0 steps through the frames and wraps.
    const uint32_t expected[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000};
    // No frame is given, so each call takes the next one: red, green, blue and red again. The
    // point 12,12 lies inside the 10 x 10 sprite at 10,10.
    for (uint32_t colour : expected) {
        ASSERT_EQ(Call("DisplaySprite", {1, 10, 10}).error, 0);
        EXPECT_EQ(Composite(d, 12, 12), colour);
    }
    // Shown frames count from 1, so after the wrap the record says 1, not 0.
    EXPECT_EQ(Shown(1)->frame, 1);
    // The same frame at the same place refreshes nothing.
    ASSERT_EQ(Call("DisplaySprite", {1, 10, 10, 2}).error, 0);
    // The call before changed the frame from 1 to 2 and may have refreshed. Clearing here leaves
    // only the repeated call to be counted.
    gRefreshes.clear();
    ASSERT_EQ(Call("DisplaySprite", {1, 10, 10, 2}).error, 0);
    EXPECT_TRUE(gRefreshes.empty());
    // A short move: one union; a long one: the old and the new rectangle.
    ASSERT_EQ(Call("DisplaySprite", {1, 13, 11, 2}).error, 0);
    // The sprite covered x 10 to 19 and y 10 to 19 and now covers x 13 to 22 and y 11 to 20. The
    // union runs from 10 to 22 and from 10 to 20, which makes 13 x 11.
    ASSERT_EQ(gRefreshes.size(), 1u);
    EXPECT_EQ(gRefreshes[0].x, 10);
    EXPECT_EQ(gRefreshes[0].y, 10);
    EXPECT_EQ(gRefreshes[0].width, 13);
    EXPECT_EQ(gRefreshes[0].height, 11);
    gRefreshes.clear();
    ASSERT_EQ(Call("DisplaySprite", {1, 60, 50, 2}).error, 0);
    // From 13,11 to 60,50 the rectangles are far apart. The old place is refreshed first and the
    // new one second, and the checks below depend on that order.
    ASSERT_EQ(gRefreshes.size(), 2u);
    EXPECT_EQ(gRefreshes[0].x, 13);
    EXPECT_EQ(gRefreshes[1].x, 60);
    EXPECT_EQ(Composite(d, 14, 12), 0x000040u);  // no trail
    EXPECT_EQ(Composite(d, 65, 55), 0x00FF00u);
    // Position constants resolve against the sprite's size (CENTER).
    ASSERT_EQ(Call("DisplaySprite", {1, -100000, -100000, 2}).error, 0);
    // Centred on the 100 x 80 display: (100 - 10) / 2 = 45 and (80 - 10) / 2 = 35.
    EXPECT_EQ(Shown(1)->x, 45);
    EXPECT_EQ(Shown(1)->y, 35);
    // GetAttribute of the sprite: frames, size, shown position and frame.
    const struct {
        int32_t attribute;
        double value;
    } attributes[] = {{11, 3}, {0, 10}, {1, 10}, {23, 1}, {7, 45}, {8, 35}, {12, 2}, {16, 0}};
    // The expected values come from the steps above: three frames of 10 x 10, shown at 45,35 with
    // frame 2.
    for (const auto &a : attributes) {
        const Result r = Call("GetAttribute", {kSpriteType, 1, a.attribute});
        ASSERT_EQ(r.error, 0) << a.attribute;
        EXPECT_EQ(r.results.at(0).number, a.value) << a.attribute;
    }
    ASSERT_EQ(Call("RemoveSprite", {1}).error, 0);
    // Attribute 23 can still be asked for after the removal and turns to 0, while the position,
    // attribute 7, becomes an error.
    EXPECT_EQ(Call("GetAttribute", {kSpriteType, 1, 23}).results.at(0).number, 0);
    EXPECT_EQ(Call("GetAttribute", {kSpriteType, 1, 7}).error, ERR_SPRITEONSCREEN);
}

TEST_F(Sprites, LaterSpritesLieOnTopAndKeepTheirOrder) {
    vlDisplay *d = Offscreen(1);
    ColourSprite(1, 1);
    ASSERT_EQ(Call("CreateBrush", {510, 10, 10, 0x00FF00}).error, 0);
    ASSERT_EQ(Call("CreateSprite", {2, kBrushType, 510}).error, 0);
    ASSERT_EQ(Call("DisplaySprite", {1, 10, 10}).error, 0);
    ASSERT_EQ(Call("DisplaySprite", {2, 15, 10}).error, 0);
    // Sprite 1 covers x 10 to 19 and sprite 2 covers x 15 to 24, so x 17 lies in both and shows
    // which one is on top.
    EXPECT_EQ(Composite(d, 17, 12), 0x00FF00u);
    // Showing the first again (moved) keeps it below.
    ASSERT_EQ(Call("DisplaySprite", {1, 12, 10}).error, 0);
    // Sprite 1 now covers x 12 to 21. At x 17 the two still overlap, and at x 13 sprite 1 lies
    // alone.
    EXPECT_EQ(Composite(d, 17, 12), 0x00FF00u);
    EXPECT_EQ(Composite(d, 13, 12), 0xFF0000u);
    // Drawing under a sprite keeps it on top.
    ASSERT_EQ(Call("CreateBrush", {511, 40, 40, 0xFFFFFF}).error, 0);
    ASSERT_EQ(Call("DisplayBrush", {511, 0, 0}).error, 0);
    EXPECT_EQ(Composite(d, 13, 12), 0xFF0000u);
    EXPECT_EQ(Composite(d, 30, 30), 0xFFFFFFu);
    // Three calls of DisplaySprite but two instances: showing a sprite again moves its instance
    // instead of adding one.
    EXPECT_EQ(CountSpriteInstances(d->bgpic), 2);
    // Collisions of shown sprites with their current frames.
    EXPECT_EQ(Call("Collision", {kSpriteType, 1, 2}).results.at(0).number, 1);
    // The last four numbers act as x, y, width and height. Sprite 2 covers x 15 to 24 and y 10 to
    // 19, so the rectangle at 30,30 misses it and the one at 20,15 overlaps its lower right part.
    EXPECT_EQ(Call("Collision", {48, 2, 30, 30, 5, 5}).results.at(0).number, 0);
    EXPECT_EQ(Call("Collision", {48, 2, 20, 15, 5, 5}).results.at(0).number, 1);
    // Sprite 9 does not exist at all, yet the error is the one for a sprite not on screen, because
    // the collision works on shown sprites.
    EXPECT_EQ(Call("Collision", {kSpriteType, 1, 9}).error, ERR_SPRITEONSCREEN);
    // RemoveSprite uncovers the background; RemoveSprites(True) leaves the
    // images in the canvas.
    ASSERT_EQ(Call("RemoveSprite", {1}).error, 0);
    EXPECT_EQ(Composite(d, 13, 12), 0xFFFFFFu);
    ASSERT_EQ(Call("RemoveSprites", {1}).error, 0);
    EXPECT_EQ(CountSpriteInstances(d->bgpic), 0);
    // Sprite 2 is gone as an instance, but its green pixels are now part of the canvas.
    EXPECT_EQ(ReadBitMapPixel(d->canvas, 17, 12, 0), 0x00FF00u);
    ASSERT_EQ(Call("DisplaySprite", {1, 10, 10}).error, 0);
    ASSERT_EQ(Call("RemoveSprites", {}).error, 0);
    // Removed without the argument, sprite 1 leaves nothing behind. The point x 11 is left of the
    // green that was kept from x 15 on, so it shows the white brush.
    EXPECT_EQ(Composite(d, 11, 12), 0xFFFFFFu);
}

TEST_F(Sprites, ErrorsAndRefusals) {
    Offscreen(1);
    ColourSprite(1, 2);
    // Run while no sprite is shown, since the RemoveSprite row for sprite 1 depends on that.
    // Sprite 1 has two frames, so frames 3 and -1 are just out of range on either side. The
    // address of the table serves as a pointer that is not the handle of any sprite.
    struct Case {
        const char *command;
        std::vector<Arg> args;
        int32_t error;
    } cases[] = {
        {"DisplaySprite", {9, 0, 0}, ERR_FINDSPRITE},
        {"DisplaySprite", {1, 0, 0, 3}, ERR_ANIMFRAME},
        {"DisplaySprite", {1, 0, 0, -1}, ERR_ANIMFRAME},
        {"RemoveSprite", {1}, ERR_SPRITEONSCREEN},
        {"RemoveSprite", {Arg(static_cast<void *>(&cases))}, ERR_FINDARRAY},
        {"CopySprite", {1, 1}, ERR_WRONGUSAGE},
        {"CreateSprite", {2, kBrushType, 550, 10, 10}, ERR_WRONGUSAGE},
        {"CreateSprite", {2, kBrushType, 999}, ERR_FINDBRUSH},
        {"FreeSprite", {9}, ERR_FINDSPRITE},
        {"ScaleSprite", {9, 5, 5}, ERR_FINDSPRITE},
    };
    for (const Case &c : cases) EXPECT_EQ(Call(c.command, c.args).error, c.error) << c.command;
    // The failing call is repeated directly before Message, so that the number in the text belongs
    // to this very call.
    EXPECT_EQ(Call("DisplaySprite", {9, 0, 0}).error, ERR_FINDSPRITE);
    EXPECT_EQ(Message(ERR_FINDSPRITE), "Could not find sprite 9!");
    EXPECT_EQ(Call("RemoveSprite", {1}).error, ERR_SPRITEONSCREEN);
    EXPECT_EQ(Message(ERR_SPRITEONSCREEN), "Sprite 1 is not on screen!");
    // A sprite of automatic handle not on screen.
    const Result made = Call("CopySprite", {1, Arg()});
    ASSERT_EQ(made.error, 0);
    ASSERT_EQ(made.results.size(), 1u);
    EXPECT_EQ(Call("RemoveSprite", {made.results[0]}).error, ERR_SPRITEONSCREEN2);
    // None of the refused calls above changed sprite 1.
    EXPECT_EQ(Sprite(1)->frameCount, 2);
    // Shown, linked, chunks of linked sprites, locked.
    ASSERT_EQ(Call("DisplaySprite", {1, 0, 0}).error, 0);
    EXPECT_EQ(Call("FlipSprite", {1, 1}).error, ERR_MODIFYSPRITE);
    EXPECT_EQ(Call("ScaleSprite", {1, 5, 5}).error, ERR_MODIFYSPRITE);
    // Sprites 610 and 611 are the one-frame sprites left by ColourSprite. Once linked, neither the
    // linked sprite nor a chunk may be flipped or scaled, and the linked sprite cannot itself
    // serve as a chunk.
    ASSERT_EQ(Call("CreateSprite", {3, kSpriteType, 610, 611}).error, 0);
    EXPECT_EQ(Call("FlipSprite", {3, 1}).error, ERR_MODIFYSPRITE2);
    EXPECT_EQ(Call("ScaleSprite", {610, 5, 5}).error, ERR_MODIFYSPRITE2);
    EXPECT_EQ(Call("CreateSprite", {4, kSpriteType, 3}).error, ERR_SPRITELINK);
    ASSERT_EQ(Call("CreateBrush", {520, 4, 4, 0}).error, 0);
    ASSERT_EQ(Call("CreateSprite", {5, kBrushType, 520}).error, 0);
    // The chunks have to agree in size: 610 is 10 x 10 and sprite 5 is 4 x 4.
    EXPECT_EQ(Call("CreateSprite", {4, kSpriteType, 610, 5}).error, ERR_WRONGSPRITESIZE);
    // Sprite 1 is still shown here, so RemoveSprite meets the lock and not the error for a sprite
    // off screen. One locked sprite also blocks RemoveSprites, and creating sprite 1 anew is
    // refused because that would replace it.
    Sprite(1)->locked = 1;
    EXPECT_EQ(Call("RemoveSprite", {1}).error, ERR_LOCKEDOBJ);
    EXPECT_EQ(Call("RemoveSprites", {}).error, ERR_LOCKEDOBJ);
    EXPECT_EQ(Call("FreeSprite", {1}).error, ERR_LOCKEDOBJ);
    EXPECT_EQ(Call("CreateSprite", {1, kBrushType, 520}).error, ERR_LOCKEDOBJ);
    Sprite(1)->locked = 0;
    // Output refusals: a selected brush, a selected background picture.
    ASSERT_EQ(Call("SelectBrush", {520}).error, 0);
    EXPECT_EQ(Call("DisplaySprite", {1, 0, 0}).error, ERR_SELECTBRUSH);
    EXPECT_EQ(Call("RemoveSprites", {}).error, ERR_SELECTBRUSH);
    ASSERT_EQ(Call("EndSelect", {}).error, 0);
    EXPECT_EQ(Call("DisplaySprite", {1, 0, 0}).error, 0);
    // Copying a linked sprite onto one of its chunks frees the source with
    // the chunk: the copy finds no source.
    EXPECT_EQ(Call("CopySprite", {3, 610}).error, ERR_FINDSPRITE);
    // The refused copy is not without effect: 610 was cleared as the target and 3 went with it.
    EXPECT_EQ(Sprite(3), nullptr);
    EXPECT_EQ(Sprite(610), nullptr);
}

TEST_F(Sprites, FreeingScalingAndFlippingSpritesShownOnTwoDisplays) {
    vlDisplay *one = Offscreen(1);
    vlDisplay *two = Offscreen(2);
    ColourSprite(1, 2);
    ASSERT_EQ(Call("CreateSprite", {3, kSpriteType, 610, 611, 1}).error, 0);
    // One frame each from 610 and 611 and two from sprite 1.
    EXPECT_EQ(Sprite(3)->frameCount, 4);
    ASSERT_EQ(Call("DisplaySprite", {3, 5, 5, 4}).error, 0);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    ASSERT_EQ(Call("DisplaySprite", {1, 20, 20}).error, 0);
    ASSERT_EQ(Call("DisplaySprite", {3, 40, 40, 1}).error, 0);
    // Shown on display 2 only: still refused.
    ASSERT_EQ(Call("SelectDisplay", {2}).error, 0);
    ASSERT_EQ(Call("DisplaySprite", {1, 50, 50}).error, 0);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    ASSERT_EQ(Call("RemoveSprite", {1}).error, 0);
    // Sprite 1 is at this point also a chunk of sprite 3. The error is the one for a shown sprite,
    // so that check comes before the one for links.
    EXPECT_EQ(Call("ScaleSprite", {1, "50%", kKeepAspect}).error, ERR_MODIFYSPRITE);
    // Freeing a chunk frees the linked sprite; every instance on both
    // pictures goes, and redrawing both reads nothing freed (ASan).
    ASSERT_EQ(Call("FreeSprite", {610}).error, 0);
    EXPECT_EQ(Sprite(3), nullptr);
    // Display 1 showed just sprite 3 after the removal above. Display 2 showed sprites 3 and 1 and
    // keeps sprite 1.
    EXPECT_EQ(CountSpriteInstances(one->bgpic), 0);
    EXPECT_EQ(CountSpriteInstances(two->bgpic), 1);
    // Red is frame 1. Showing sprite 1 on display 1 before did not advance the frame used on
    // display 2.
    ASSERT_EQ(ReadBitMapPixel(two->composite, 52, 52, 0), 0xFF0000u);
    // Freeing a shown sprite is allowed, unlike scaling or flipping it, and takes its instances
    // off first.
    ASSERT_EQ(Call("FreeSprite", {1}).error, 0);
    EXPECT_EQ(CountSpriteInstances(two->bgpic), 0);
    // Display 2 no longer shows it, though display 1 is the current one.
    EXPECT_EQ(ReadBitMapPixel(two->composite, 52, 52, 0), 0x000040u);
    Redraw(Machine(), one, one->bgpic, one->composite, 0, 0, 100, 80, 0);
    Redraw(Machine(), two, two->bgpic, two->composite, 0, 0, 100, 80, 0);
    EXPECT_EQ(ReadBitMapPixel(two->composite, 52, 52, 0), 0x000040u);

    // ScaleSprite: 50 % and KEEPASPRAT halve both sides; a frame that cannot
    // be scaled (the third of four) leaves every frame and the size as
    // they were.
    ColourSprite(4, 4, 20, 12);
    ASSERT_EQ(Call("ScaleSprite", {4, "50%", kKeepAspect}).error, 0);
    EXPECT_EQ(Sprite(4)->width, 10);
    EXPECT_EQ(Sprite(4)->height, 6);
    // The last pixel of the second frame, which proves that the scaled bitmap is filled to its
    // corner.
    EXPECT_EQ(ReadBitMapPixel(Sprite(4)->bitmaps[1], 9, 5, 0), 0x00FF00u);
    vlBitMap *third = Sprite(4)->bitmaps[2];
    vlBitMap *first = Sprite(4)->bitmaps[0];
    // The missing bitmap makes the command fail in the middle of the frames. The test keeps the
    // pointer and puts it back below, so the sprite owns all its bitmaps again before it is freed.
    Sprite(4)->bitmaps[2] = nullptr;
    EXPECT_NE(Call("ScaleSprite", {4, 40, 24}).error, 0);
    EXPECT_NE(Call("FlipSprite", {4, 1}).error, 0);
    Sprite(4)->bitmaps[2] = third;
    // The same pointer means that the first frame was not exchanged before the third one failed.
    EXPECT_EQ(Sprite(4)->bitmaps[0], first);
    EXPECT_EQ(Sprite(4)->width, 10);
    EXPECT_EQ(Call("ScaleSprite", {4, 10, 6}).error, 0);  // the same size does nothing
    EXPECT_EQ(Sprite(4)->bitmaps[0], first);
}

TEST_F(Sprites, LoadedStripsEqualImageMagickTilesAndFlipLikeIt) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    const std::string strip = picture_test::Scratch("sprite_strip.png");
    // The fixed seed gives the same picture in each run. At 128 x 64 it holds four columns and two
    // rows of 32 x 32 frames, which matches the eight frames and the four per row given to
    // LoadSprite.
    ASSERT_TRUE(picture_test::RunTool({picture_test::Convert(), "-size", "128x64", "-seed", "7", "plasma:fractal",
                                       "-depth", "8", strip}));
    ASSERT_EQ(Call("LoadSprite", {1, strip, Arg::Fields({{"width", 32}, {"height", 32}, {"frames", 8}, {"fpr", 4}})})
                  .error,
              0);
    ASSERT_EQ(Sprite(1)->frameCount, 8);
    // The %d is filled in twice: by ImageMagick with the number of the tile when it writes, and by
    // expectFrames with the frame number when it reads. Both count from 0, row by row.
    const std::string tiles = picture_test::Scratch("sprite_tile_%d.ppm");
    const std::string flopped = picture_test::Scratch("sprite_flop_%d.ppm");
    const std::string flipped = picture_test::Scratch("sprite_flip_%d.ppm");
    ASSERT_TRUE(picture_test::RunTool({picture_test::Convert(), strip, "-crop", "32x32", "+repage", tiles}));
    ASSERT_TRUE(picture_test::RunTool({picture_test::Convert(), strip, "-crop", "32x32", "+repage", "-flop", flopped}));
    ASSERT_TRUE(
        picture_test::RunTool({picture_test::Convert(), strip, "-crop", "32x32", "+repage", "-flop", "-flip", flipped}));
    // Compares every pixel of the eight frames with the tile of the same number. The pattern is
    // used as a format string and must contain exactly one %d. ASSERT leaves the lambda at the
    // first difference.
    auto expectFrames = [&](const std::string &pattern, const char *what) {
        for (int32_t k = 0; k < 8; k++) {
            char name[512];
            std::snprintf(name, sizeof name, pattern.c_str(), k);
            int32_t w = 0, h = 0;
            const std::vector<uint32_t> want = ReadPpm(name, &w, &h);
            ASSERT_EQ(w * h, 32 * 32);
            for (int32_t y = 0; y < 32; y++)
                for (int32_t x = 0; x < 32; x++)
                    ASSERT_EQ(ReadBitMapPixel(Sprite(1)->bitmaps[k], x, y, 0), want[size_t(y * 32 + x)])
                        << what << " frame " << k << " at " << x << "," << y;
        }
    };
    expectFrames(tiles, "loaded");
    ASSERT_EQ(Call("FlipSprite", {1, 1}).error, 0);
    expectFrames(flopped, "flopped");
    // This flip works on the frames already mirrored left to right, which is why the expected
    // tiles were made with -flop and -flip together.
    ASSERT_EQ(Call("FlipSprite", {1, 0}).error, 0);
    expectFrames(flipped, "flipped");
    // A copy has its own frames.
    ASSERT_EQ(Call("CopySprite", {1, 2}).error, 0);
    // Different bitmaps with the same pixels: a later change to one sprite does not reach the
    // other.
    ASSERT_NE(Sprite(2)->bitmaps[0], Sprite(1)->bitmaps[0]);
    EXPECT_EQ(ReadBitMapPixel(Sprite(2)->bitmaps[7], 3, 4, 0), ReadBitMapPixel(Sprite(1)->bitmaps[7], 3, 4, 0));
}

TEST_F(Sprites, PreloadedSpritesBecomeBitMapsAtTheFirstDisplay) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    const std::string strip = picture_test::Scratch("sprite_preload.png");
    ASSERT_TRUE(picture_test::RunTool({picture_test::Convert(), "-size", "8x4", "xc:red", "-fill", "#00FF00", "-draw",
                                       "rectangle 4,0 7,3", strip}));
    // With the tag set the loader keeps raw pixels and makes no bitmaps. The machine is shared by
    // the suite, so the tag is reset right after the load.
    SetRuntimeTag(Machine(), VL_TAG_PRELOADACTIVE, 1);
    ASSERT_EQ(Call("LoadSprite", {1, strip, Arg::Fields({{"width", 4}, {"height", 4}, {"frames", 2}})}).error, 0);
    SetRuntimeTag(Machine(), VL_TAG_PRELOADACTIVE, 0);
    ASSERT_NE(Sprite(1)->framePixels, nullptr);
    ASSERT_NE(Sprite(1)->framePixels[1], nullptr);
    EXPECT_EQ(Sprite(1)->bitmaps[1], nullptr);
    ASSERT_EQ(MakePendingSpriteBitMaps(), 0);
    // The raw pixels are given up once the bitmap exists, so a frame is held in one form at a
    // time.
    EXPECT_EQ(Sprite(1)->framePixels[1], nullptr);
    ASSERT_NE(Sprite(1)->bitmaps[1], nullptr);
    // The second frame is the right half of the strip, x 4 to 7, which was painted green.
    EXPECT_EQ(ReadBitMapPixel(Sprite(1)->bitmaps[1], 1, 1, 0), 0x00FF00u);
}

TEST_F(Sprites, AMaskedSpriteOverABackgroundPictureInAWindow) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    const std::string bg = picture_test::Scratch("sprite_bg.ppm"), spr = picture_test::Scratch("sprite_masked.png");
    const std::string expected = picture_test::Scratch("sprite_expected.ppm");
    vlBGPic *picture = NoisePicture(120, 80, bg, 3);
    // Without antialiasing the circle has no mixed edge colours, so comparing with the one key
    // colour separates it exactly, both in ImageMagick and in the player.
    ASSERT_TRUE(picture_test::RunTool({picture_test::Convert(), "-size", "20x16", "xc:#FF00FF", "+antialias", "-fill",
                                       "#FFCC00", "-draw", "circle 10,8 10,2", "-depth", "8", spr}));
    ASSERT_TRUE(picture_test::RunTool({picture_test::Convert(), bg, "(", spr, "-transparent", "#FF00FF", ")",
                                       "-geometry", "+30+25", "-composite", "-depth", "8", expected}));
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"bgpic", Arg(static_cast<void *>(picture))}})}).error, 0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    ASSERT_EQ(Call("LoadSprite", {2, spr, Arg::Fields({{"transparency", 0xFF00FF}})}).error, 0);
    // Shown first at another place and then moved. The expected picture has the sprite at 30,25
    // only, so the noise at 70,10 must have been restored in the window.
    ASSERT_EQ(Call("DisplaySprite", {2, 70, 10}).error, 0);
    ASSERT_EQ(Call("DisplaySprite", {2, 30, 25}).error, 0);
    int32_t w = 0, h = 0, ew = 0, eh = 0;
    const std::vector<uint32_t> shown = WindowPixels(DisplayOf(1), &w, &h);
    const std::vector<uint32_t> want = ReadPpm(expected, &ew, &eh);
    // Equal sizes are required before the loop, which indexes both pictures with the same i.
    ASSERT_EQ(w, ew);
    ASSERT_EQ(h, eh);
    size_t differ = 0;
    for (size_t i = 0; i < shown.size(); i++) {
        // Reports the first five differing pixels in detail and goes on counting the rest.
        if (shown[i] != want[i] && differ < 5)
            ADD_FAILURE() << "at " << i % size_t(w) << "," << i / size_t(w) << std::hex << " shown " << shown[i]
                          << " want " << want[i];
        differ += shown[i] != want[i];
    }
    EXPECT_EQ(differ, 0u);
}

TEST_F(Sprites, MovesWithoutLayers) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Offscreen(1, 100, 80, 0x000040);
    ASSERT_EQ(Call("CreateBrush", {1, 10, 10, 0xFF0000}).error, 0);
    // Start on the target: nothing is drawn.
    ASSERT_EQ(Call("MoveBrush", {1, 20, 20, 20, 20}).error, 0);
    EXPECT_EQ(ReadBitMapPixel(d->canvas, 22, 22, 0), 0x000040u);
    // A synchronous move leaves the brush at the target and no trail.
    ASSERT_EQ(Call("MoveBrush", {1, 0, 0, 50, 30, 7}).error, 0);
    const std::string expected = picture_test::Scratch("move_expected.ppm");
    ASSERT_TRUE(picture_test::RunTool({picture_test::Convert(), "-size", "100x80", "xc:#000040", "(", "-size", "10x10",
                                       "xc:#FF0000", ")", "-geometry", "+50+30", "-composite", "-depth", "8",
                                       expected}));
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> want = ReadPpm(expected, &w, &h);
    ASSERT_EQ(w * h, 100 * 80);
    size_t differ = 0;
    // The whole canvas is compared, so a leftover anywhere along the way counts.
    for (int32_t y = 0; y < 80; y++)
        for (int32_t x = 0; x < 100; x++) differ += ReadBitMapPixel(d->canvas, x, y, 0) != want[size_t(y * 100 + x)];
    EXPECT_EQ(differ, 0u);
    // Speeds: 0 is refused, SLOWSPEED moves 5 pixels a step.
    EXPECT_EQ(Call("MoveBrush", {1, 0, 0, 50, 0, 0}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("MoveBrush", {1, 0, 0, 50, 0, -7}).error, ERR_WRONGUSAGE);
    const Result r = Call("MoveBrush", {1, 0, 0, 50, 0, Arg::Fields({{"speed", -3}, {"async", 1}})});
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.results.size(), 1u);
    // An asynchronous move hands its job back as the first result. The test runs one step by hand
    // and then reads the position from the move record in userData.
    auto *job = static_cast<vlAsyncDraw *>(r.results[0].pointer);
    int32_t done = 0;
    ASSERT_EQ(job->step(job->userData, &done), 0);
    EXPECT_EQ(static_cast<vlMove *>(job->userData)->x, 5);
    // The brush is locked while the job runs; cancelling frees the move.
    EXPECT_EQ(Call("FreeBrush", {1}).error, ERR_LOCKEDOBJ);
    ASSERT_EQ(Call("CancelAsyncDraw", {r.results[0]}).error, 0);
    EXPECT_EQ(Call("FreeBrush", {1}).error, 0);
    // The brush was really freed by the call above.
    EXPECT_EQ(Call("MoveBrush", {1, 0, 0, 50, 0}).error, ERR_FINDBRUSH);
    // Layers cannot be on: a layer move is refused.
    EXPECT_EQ(Call("MoveLayer", {1, 0, 0, 50, 0}).error, ERR_NOLAYERS);

    // Sprites move by DisplaySprite and end at the target, locked meanwhile.
    ColourSprite(2, 2);
    ASSERT_EQ(Call("MoveSprite", {2, 0, 0, 40, 40, 20, -2, 0}).error, 0);
    ASSERT_NE(Shown(2), nullptr);
    EXPECT_EQ(Shown(2)->x, 40);
    EXPECT_EQ(Shown(2)->y, 40);
    // Which frame is shown at the end depends on the number of steps, so either colour is
    // accepted.
    EXPECT_EQ(Composite(d, 41, 41) == 0xFF0000u || Composite(d, 41, 41) == 0x00FF00u, true);
    // A point on the path but outside the final position: the composite must agree with the canvas
    // again.
    EXPECT_EQ(Composite(d, 21, 21), ReadBitMapPixel(d->canvas, 21, 21, 0));
    const Result s = Call("MoveSprite", {2, 40, 40, 0, 0, Arg::Fields({{"async", 1}})});
    ASSERT_EQ(s.error, 0);
    EXPECT_EQ(Call("FreeSprite", {2}).error, ERR_LOCKEDOBJ);
    bool finished = false;
    // The limit turns a move that never ends into a failure instead of a hang. A single result of
    // 1 marks the last step.
    for (int32_t i = 0; i < 100 && !finished; i++) {
        const Result step = Call("AsyncDrawFrame", {s.results[0]});
        ASSERT_EQ(step.error, 0);
        finished = step.results.size() == 1 && step.results[0].number == 1;
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(Shown(2)->x, 0);
    // A finished job gives up its lock by itself, without a cancel.
    EXPECT_EQ(Call("FreeSprite", {2}).error, 0);
}

// With layers on an anim moves as its layer, which steps through the
// frames: at the anim's own delays for DEFAULTSPEED, and still the anim's
// layer after a layer was inserted behind it during the move. Sprites
// cannot move over layers.
TEST_F(Sprites, AnimsMoveAsTheirLayers) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    const std::string gif = picture_test::Scratch("move_anim.gif");
    // GIF delays are in hundredths of a second, so 25 means 250 ms for each of the three frames.
    ASSERT_TRUE(picture_test::RunTool({picture_test::Convert(), "-delay", "25", "-size", "8x8", "xc:#FF0000",
                                       "xc:#00FF00", "xc:#0000FF", gif}));
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"width", 100}, {"height", 80}, {"color", 0x000040},
                                                     {"layers", 1}})}).error, 0);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    vlDisplay *d = DisplayOf(1);
    ASSERT_EQ(Call("LoadAnim", {1, gif}).error, 0);
    ASSERT_EQ(Call("CreateBrush", {1, 6, 6, 0xFFFFFF}).error, 0);

    // The anim's own delay (250 ms) times its frames.
    vlTimeval before;
    // Taken before the move is made, so time spent in the call makes the measured distance longer,
    // not shorter. The upper bound of two seconds leaves room for a slow machine.
    GetTimeval(&before);
    const Result slow = Call("MoveAnim", {1, 0, 0, 90, 0, Arg::Fields({{"animspeed", -4}, {"async", 1}})});
    ASSERT_EQ(slow.error, 0);
    ASSERT_EQ(CountLayers(d->bgpic), 1);
    const vlMove *m = static_cast<vlMove *>(static_cast<vlAsyncDraw *>(slow.results[0].pointer)->userData);
    // Widened to 64 bits before the multiplication. The difference of the microseconds may be
    // negative and corrects the seconds.
    const int64_t ahead = (int64_t(m->nextFrameTime.seconds) - before.seconds) * 1000000 +
                          (int64_t(m->nextFrameTime.microseconds) - before.microseconds);
    EXPECT_GE(ahead, 240000);
    EXPECT_LT(ahead, 2000000);
    ASSERT_EQ(Call("CancelAsyncDraw", {slow.results[0]}).error, 0);

    // FASTSPEED: a new frame at every step. A brush layer inserted behind
    // the anim's layer meanwhile stays where it is.
    const Result r = Call("MoveAnim", {1, 0, 0, 90, 0, Arg::Fields({{"speed", 10}, {"animspeed", -2}, {"async", 1}})});
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(CountLayers(d->bgpic), 1);
    ASSERT_EQ(Call("AsyncDrawFrame", {r.results[0]}).error, 0);
    // Inserted at position 1, the brush pushes the anim's layer from 1 to 2. A move that
    // remembered the index would now shift the brush.
    ASSERT_EQ(Call("InsertLayer", {1, kBrushType, 1, 50, 50}).error, 0);
    bool finished = false;
    // The starting values are read after the insertion, at the anim's new index, for the
    // comparison in the loop.
    int32_t frame = GetLayerByIndex(d->bgpic, 2)->current->frame, x = GetLayerByIndex(d->bgpic, 2)->current->x;
    for (int32_t i = 0; i < 40 && !finished; i++) {
        const Result step = Call("AsyncDrawFrame", {r.results[0]});
        ASSERT_EQ(step.error, 0);
        finished = step.results.size() == 1 && step.results[0].number == 1;
        // Every step that moves the anim's layer shows the next frame.
        const vlLayer *l = GetLayerByIndex(d->bgpic, 2);
        // A step that leaves x alone is not checked. Layer frames count from 0, so with three
        // frames 2 is followed by 0.
        if (l->current->x != x) {
            EXPECT_EQ(l->current->frame, (frame + 1) % 3) << "at x " << l->current->x;
        }
        frame = l->current->frame;
        x = l->current->x;
    }
    EXPECT_TRUE(finished);
    ASSERT_EQ(CountLayers(d->bgpic), 2);
    const vlLayer *brush = GetLayerByIndex(d->bgpic, 1), *anim = GetLayerByIndex(d->bgpic, 2);
    EXPECT_EQ(brush->type, kBrushType);
    EXPECT_EQ(brush->current->x, 50);
    EXPECT_EQ(brush->current->y, 50);
    EXPECT_EQ(anim->type, OBJ_ANIM);
    EXPECT_EQ(anim->current->x, 90);
    // The anim is free to change again.
    EXPECT_EQ(Call("FreeAnim", {1}).error, 0);

    ColourSprite(2, 1);
    // Creating the sprite works with layers on. It is the move that is refused.
    EXPECT_EQ(Call("MoveSprite", {2, 0, 0, 40, 40}).error, ERR_LAYERSOFF);
}

}  // namespace
