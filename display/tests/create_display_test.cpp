// CreateDisplay and its option table: the defaults, the refusals (which
// leave no display and no picture behind), percentages, regions, titles,
// backfills, replacement by id, and displays made while the preload list
// runs.
#include "display/tests/support/display_harness.h"

#include "display/bgpic/bgpic_pictures.h"
#include "imaging/bitmap.h"
#include "imaging/raw_image.h"

namespace {

using namespace displaytest;

// Each test calls CreateDisplay with an option table and then inspects the resulting vlDisplay,
// its background picture and its canvas, or counts displays and pictures to show that nothing was
// left over. Pictures matter as much as displays here: a display either makes and owns one or
// borrows one that already exists, and that decides what replacing or freeing the display removes.
class CreateDisplay : public DisplayTest {};

// Builds a region table without a type, which CreateDisplay takes as a box.
Arg Region(int32_t x, int32_t y, int32_t w, int32_t h) {
    return Arg::Fields({{"x", x}, {"y", y}, {"width", w}, {"height", h}});
}

TEST_F(CreateDisplay, WithoutOptionsMakesAClosedCentredBlackDisplayThatIsNotCurrent) {
    Result r = Call("CreateDisplay", {2});
    ASSERT_EQ(r.error, 0);
    EXPECT_TRUE(r.results.empty());
    vlDisplay *d = DisplayOf(2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->width, 640);
    EXPECT_EQ(d->height, 480);
    // With no position given, x and y hold this marker value and not computed coordinates.
    EXPECT_EQ(d->x, -100000);
    EXPECT_EQ(d->y, -100000);
    EXPECT_EQ(d->windowState, DISPSTATE_CLOSED);
    EXPECT_STREQ(d->title, "Vallorium");
    EXPECT_EQ(gCurrentDisplay, nullptr);
    EXPECT_EQ(d->outputKind, 21);
    // The margin is inclusive: 640 wide gives a last column of 639.
    EXPECT_EQ(d->marginRight, 639);
    // An unset handler slot holds -1, not 0.
    for (const vlEventHandlerSlot &slot : d->handlers) EXPECT_EQ(slot.function, -1);
    ASSERT_NE(d->bgpic, nullptr);
    EXPECT_EQ(d->ownsBGPic, 1);
    EXPECT_EQ(d->bgpic->width, 640);
    EXPECT_EQ(d->bgpic->fill.fillStyle, FILLCOLOR);
    EXPECT_EQ(d->bgpic->fill.generated, 1);
    ASSERT_NE(d->canvas, nullptr);
    ASSERT_NE(d->composite, nullptr);
    // Samples the first, middle and last row and column, so a fill that stops short of an edge
    // shows up.
    for (int32_t y : {0, 240, 479})
        for (int32_t x : {0, 320, 639}) EXPECT_EQ(ReadBitMapPixel(d->canvas, x, y, 0), 0u);
}

TEST_F(CreateDisplay, ANilIdReturnsTheHandleItIsFoundBy) {
    Result r = Call("CreateDisplay", {Arg()});
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.results.size(), 1u);
    ASSERT_EQ(r.results[0].kind, Arg::Pointer);
    // A null handle with id 0 names nothing, so it must not match the display that was created
    // without a number.
    vlObjectRef byHandle{0, r.results[0].pointer}, byZero{0, nullptr};
    vlDisplay *d = nullptr;
    EXPECT_EQ(FindDisplay(&byHandle, &d), 0);
    EXPECT_EQ(static_cast<void *>(d), r.results[0].pointer);
    EXPECT_EQ(FindDisplay(&byZero, &d), ERR_FINDDISPLAY);
    // One created with a number is found by that number only.
    ASSERT_EQ(Call("CreateDisplay", {1}).error, 0);
    // The address is right, but display 1 has a number and is therefore not found by handle.
    vlObjectRef asHandle{0, DisplayOf(1)};
    EXPECT_EQ(FindDisplay(&asHandle, &d), ERR_FINDARRAY);
}

// One refused option table with the error it must give and, where set, the exact message text.
struct vlRefusal {
    const char *what;
    Arg options;
    int32_t error;
    const char *message;  // NULL: not checked
};

TEST_F(CreateDisplay, RefusedOptionsLeaveNoDisplayAndNoPicture) {
    std::vector<Arg> many;
    // Each region is valid and has its own x, so only the number of them can cause the refusal.
    for (int32_t i = 0; i < 65; i++) many.push_back(Region(i, 0, 1, 1));
    const vlRefusal cases[] = {
        {"scalewidth 0", Arg::Fields({{"scalemode", 1}, {"scalewidth", 0}}), ERR_WRONGUSAGE, nullptr},
        {"width 0", Arg::Fields({{"width", 0}}), ERR_WRONGUSAGE, nullptr},
        {"negative height", Arg::Fields({{"height", -4}}), ERR_WRONGUSAGE, nullptr},
        {"fillstyle 4", Arg::Fields({{"fillstyle", 4}}), ERR_WRONGUSAGE, nullptr},
        {"scalemode 3", Arg::Fields({{"scalemode", 3}}), ERR_WRONGUSAGE, nullptr},
        {"65 regions", Arg::Fields({{"dragregion", Arg::List(many)}}), ERR_WRONGUSAGE, nullptr},
        {"region width 0", Arg::Fields({{"sizeregion", Arg::List({Region(0, 0, 0, 5)})}}), ERR_WRONGUSAGE, nullptr},
        {"region at -1", Arg::Fields({{"dragregion", Arg::List({Region(-1, 0, 5, 5)})}}), ERR_WRONGUSAGE, nullptr},
        {"region of type 15",
         Arg::Fields({{"dragregion", Arg::List({Arg::Fields({{"type", 15}, {"x", 0}, {"y", 0}, {"width", 5},
                                                             {"height", 5}})})}}),
         ERR_WRONGUSAGE, nullptr},
        {"region without height",
         Arg::Fields({{"dragregion", Arg::List({Arg::Fields({{"x", 0}, {"y", 0}, {"width", 5}})})}}),
         ERR_MISSINGPARAMTR, nullptr},
        {"region list that is no table", Arg::Fields({{"dragregion", 5}}), ERR_TABEXPECTED2,
         "Subtable expected in table \"dragregion\"!"},
        {"256-character title", Arg::Fields({{"title", std::string(256, 't')}}), ERR_WRONGUSAGE, nullptr},
        {"texture brush 7", Arg::Fields({{"fillstyle", 3}, {"texturebrush", 7}}), ERR_FINDBRUSH,
         "Could not find brush 7!"},
        {"a gradient with one stop",
         Arg::Fields({{"fillstyle", 2}, {"gradientcolors", Arg::List({0xFF0000, 0.5})}}), ERR_WRONGUSAGE, nullptr},
        {"unknown bgpic", Arg::Fields({{"bgpic", 99}}), ERR_FINDBGPIC, "Could not find BGPic 99!"},
    };
    for (const vlRefusal &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses id 2 again, which is a fresh id each time because no refused call leaves
        // a display.
        Result r = Call("CreateDisplay", {2, c.options});
        EXPECT_EQ(r.error, c.error);
        if (c.message) {
            EXPECT_EQ(Message(r.error), c.message);
        }
        // Counted inside the loop so that a leftover is reported under the case that caused it.
        // The picture count matters separately, as an option may be refused after a picture was
        // made.
        EXPECT_EQ(CountDisplays(), 0);
        EXPECT_EQ(CountBGPics(), 0);
    }
}

TEST_F(CreateDisplay, OptionsThatAreAccepted) {
    // Layer scaling switches the layers on; the picture keeps its size.
    ASSERT_EQ(Call("CreateDisplay", {3, Arg::Fields({{"scalemode", 2}, {"scalewidth", 800}, {"scaleheight", 600}})})
                  .error,
              0);
    // Display 3 never asked for layers; scalemode 2 turned them on.
    EXPECT_EQ(DisplayOf(3)->layersOn, 1);
    EXPECT_EQ(DisplayOf(3)->bgpic->width, 640);
    // 800 / 640 = 1.25, measured against the default width.
    EXPECT_DOUBLE_EQ(DisplayOf(3)->scaleX, 1.25);
    // A percentage of the display size.
    ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"scalemode", 1}, {"scalewidth", "50%"}, {"scaleheight", "25%"}})})
                  .error,
              0);
    vlDisplay *d = DisplayOf(2);
    // 50% of the default width 640 is 320, and 25% of the default height 480 is 120.
    EXPECT_EQ(d->scaleWidth, 320);
    EXPECT_EQ(d->scaleHeight, 120);
    // In scalemode 1 the display itself takes the scaled size, while its picture stays 640 wide.
    EXPECT_EQ(d->width, 320);
    EXPECT_EQ(d->autoScale, 1);
    EXPECT_DOUBLE_EQ(d->scaleX, 0.5);
    EXPECT_EQ(d->bgpic->width, 640);
    // A region without a type is a box; a 255-character title is taken.
    ASSERT_EQ(Call("CreateDisplay", {3, Arg::Fields({{"dragregion", Arg::List({Region(1, 2, 3, 4)})},
                                                     {"title", std::string(255, 'x')},
                                                     {"borderless", 1},
                                                     {"sizeable", 1},
                                                     {"sizeable", 0}})})
                  .error,
              0);
    d = DisplayOf(3);
    EXPECT_EQ(d->dragRegionCount, 1);
    EXPECT_EQ(d->dragRegionsGiven, 1);
    // 14 is the type filled in for a region that names none.
    EXPECT_EQ(d->dragRegionsOrig[0].type, 14);
    EXPECT_EQ(d->dragRegionsOrig[0].height, 4);
    // Only the list that was passed is marked as given, so an absent sizeregion stays
    // distinguishable.
    EXPECT_EQ(d->sizeRegionsGiven, 0);
    // 255 characters are kept whole; 256 are refused in the table of refusals above.
    EXPECT_EQ(std::strlen(d->title), 255u);
    EXPECT_EQ(d->flags & (DISPF_BORDERLESS | DISPF_SIZEABLE), DISPF_BORDERLESS);
    // Without scaling the scale size is dropped.
    ASSERT_EQ(Call("CreateDisplay", {4, Arg::Fields({{"scalewidth", 800}, {"scaleheight", 600}})}).error, 0);
    // Without a scalemode the size is accepted without error but stored as 0, and the display
    // keeps its default width.
    EXPECT_EQ(DisplayOf(4)->scaleWidth, 0);
    EXPECT_EQ(DisplayOf(4)->width, 640);
    // "layers" and the private words.
    ASSERT_EQ(Call("CreateDisplay", {5, Arg::Fields({{"layers", 1}, {"hidden", 1}, {"private2", 7}})}).error, 0);
    EXPECT_EQ(DisplayOf(5)->layersOn, 1);
    EXPECT_EQ(DisplayOf(5)->flags & DISPF_HIDDEN, DISPF_HIDDEN);
    EXPECT_EQ(DisplayOf(5)->private2, 7);
}

TEST_F(CreateDisplay, BackfillsFillTheDisplaysOwnPicture) {
    ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"width", 64}, {"height", 32}, {"color", 0x123456}})}).error, 0);
    vlDisplay *d = DisplayOf(2);
    EXPECT_EQ(ReadBitMapPixel(d->canvas, 0, 0, 0), 0x123456u);
    // The far corner of a 64 by 32 canvas, so the fill must cover all of it.
    EXPECT_EQ(ReadBitMapPixel(d->canvas, 63, 31, 0), 0x123456u);
    // A gradient at angle 0 from red to blue: red at the top, blue at the bottom.
    ASSERT_EQ(Call("CreateDisplay", {3, Arg::Fields({{"width", 8}, {"height", 256}, {"fillstyle", 2},
                                                     {"gradientstartcolor", 0xFF0000},
                                                     {"gradientendcolor", 0x0000FF}})})
                  .error,
              0);
    d = DisplayOf(3);
    EXPECT_EQ(d->bgpic->kind, BGPICKIND_RENDER);
    // Despite their names, left is the top row (y 0) and right the bottom row (y 255), both read
    // at column 4.
    const uint32_t left = ReadBitMapPixel(d->canvas, 4, 0, 0), right = ReadBitMapPixel(d->canvas, 4, 255, 0);
    // Red sits in the third byte and blue in the lowest. The bounds leave some room for rounding,
    // so the end rows need not be the pure stop colours.
    EXPECT_GE(left >> 16, 0xF0u);
    EXPECT_LE(left & 0xFF, 0x10u);
    EXPECT_GE(right & 0xFF, 0xF0u);
    EXPECT_LE(right >> 16, 0x10u);
}

TEST_F(CreateDisplay, APictureShownByAnotherDisplayIsRefused) {
    ASSERT_EQ(Call("CreateDisplay", {1}).error, 0);
    void *picture = DisplayOf(1)->bgpic;
    // The picture is passed by its address, since it was made by display 1 and has no number to
    // name it by.
    Result r = Call("CreateDisplay", {2, Arg::Fields({{"bgpic", picture}})});
    EXPECT_EQ(r.error, ERR_MULTIBGPIC);
    // Only display 1 is left, so the refused call made no second display.
    EXPECT_EQ(CountDisplays(), 1);
    // A picture nobody shows is taken with its size and fill.
    vlObjectRef ref = AutomaticBGPicRef();
    vlBGPic *p = nullptr;
    ASSERT_EQ(NewColorBGPic(&ref, 100, 50, 0x00FF00, &p), 0);
    // The width of 5 is overruled by the picture, whose 100 by 50 pixels set the display size.
    ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"bgpic", static_cast<void *>(p)}, {"width", 5}})}).error, 0);
    vlDisplay *d = DisplayOf(2);
    EXPECT_EQ(d->bgpic, p);
    // This is the flag that tells a borrowed picture from a made one, and it is why FreeDisplay
    // below leaves the picture alone.
    EXPECT_EQ(d->ownsBGPic, 0);
    EXPECT_EQ(d->width, 100);
    EXPECT_EQ(d->height, 50);
    EXPECT_EQ(d->fillColor, 0x00FF00);
    EXPECT_EQ(ReadBitMapPixel(d->canvas, 99, 49, 0), 0x00FF00u);
    // Freeing the display leaves the picture it did not make.
    ASSERT_EQ(Call("FreeDisplay", {2}).error, 0);
    // Display 1's own picture and the borrowed one.
    EXPECT_EQ(CountBGPics(), 2);
}

TEST_F(CreateDisplay, AnIdInUseReplacesItsDisplayUnlessThatIsCurrent) {
    ASSERT_EQ(Call("CreateDisplay", {2}).error, 0);
    ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"width", 320}})}).error, 0);
    EXPECT_EQ(CountDisplays(), 1);
    // The replaced display's own picture went with it; otherwise there would be two.
    EXPECT_EQ(CountBGPics(), 1);
    EXPECT_EQ(DisplayOf(2)->width, 320);
    ASSERT_EQ(Call("SelectDisplay", {2}).error, 0);
    EXPECT_EQ(Call("CreateDisplay", {2}).error, ERR_FREEADISPLAY);
    // Still 320 and not the default 640, so the refusal came before the existing display was
    // touched.
    EXPECT_EQ(DisplayOf(2)->width, 320);
}

TEST_F(CreateDisplay, DuringThePreloadPassDisplayOneTakesPictureOneAsRawPixels) {
    vlVmState *s = Machine();
    // While this tag is set, display 1 gets a picture numbered 1 that holds raw pixels and no
    // bitmap, so it has no canvas yet either.
    SetRuntimeTag(s, VL_TAG_PRELOADACTIVE, 1);
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"width", 40}, {"height", 30}, {"color", 0xABCDEF}})}).error, 0);
    ASSERT_EQ(Call("CreateDisplay", {2}).error, 0);
    SetRuntimeTag(s, VL_TAG_PRELOADACTIVE, 0);
    vlDisplay *d = DisplayOf(1);
    ASSERT_NE(d->bgpic, nullptr);
    EXPECT_EQ(d->bgpic->header.id, 1);
    EXPECT_EQ(d->bgpic->header.handle, nullptr);
    ASSERT_NE(d->bgpic->source, nullptr);
    EXPECT_EQ(d->bgpic->shownBitMap, nullptr);
    EXPECT_EQ(d->canvas, nullptr);
    // The top byte is masked off so that only the colour is compared.
    EXPECT_EQ(GetRawImagePixels(d->bgpic->source)[0] & 0xFFFFFF, 0xABCDEFu);
    // Display 2 was made in the same pass but gets an ordinary picture named by handle; the
    // special case is for id 1 only.
    EXPECT_NE(DisplayOf(2)->bgpic->header.handle, nullptr);
    // Once a window can exist the pixels become the picture's bitmap.
    ASSERT_EQ(MakePendingBGPicBitMaps(s), 0);
    // The raw image is given up once the bitmap exists, so a picture holds its pixels in one form
    // at a time.
    EXPECT_EQ(d->bgpic->source, nullptr);
    ASSERT_NE(d->bgpic->shownBitMap, nullptr);
    // The last pixel of the 40 by 30 picture, which shows that the whole image was converted.
    EXPECT_EQ(ReadBitMapPixel(d->bgpic->shownBitMap, 39, 29, 0), 0xABCDEFu);
}

TEST_F(CreateDisplay, ArgumentsOutsideTheTableAreChecked) {
    EXPECT_EQ(Call("CreateDisplay", {}).error, ERR_MISSINGPARAMTR);
    // The second argument must be a table when present; a bare number is refused.
    EXPECT_EQ(Call("CreateDisplay", {2, 5}).error, ERR_TABEXPECTED);
    EXPECT_EQ(Call("CreateDisplay", {2, Arg::Fields({}), 3}).error, ERR_TOOMANYARGS);
    // Text that is no number is refused for width, unlike "50%" for scalewidth, which is a
    // percentage.
    EXPECT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"width", "wide"}})}).error, ERR_NUMTABLEARG);
    EXPECT_EQ(CountDisplays(), 0);
}

}  // namespace
