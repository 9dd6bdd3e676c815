// The bgpic library's CreateBGPic and FreeBGPic over the picture records:
// ids and handles, replacement, release of a picture a display shows, and
// the refusal of the picture that drawing goes to.
#include "display/tests/support/display_harness.h"

#include "imaging/bitmap.h"

namespace {

using namespace displaytest;

class BgpicLibrary : public DisplayTest {};

TEST_F(BgpicLibrary, CreateAndFree) {
    Result r = Call("CreateBGPic", {Arg(), 30, 20, 0x00FFFF});
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.results.size(), 1u);
    vlBGPic *p = static_cast<vlBGPic *>(r.results[0].pointer);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->header.handle, p);
    EXPECT_EQ(p->width, 30);
    EXPECT_EQ(p->fill.fillStyle, FILLCOLOR);
    EXPECT_EQ(p->fill.generated, 1);
    EXPECT_EQ(ReadBitMapPixel(p->shownBitMap, 29, 19, 0), 0x00FFFFu);
    EXPECT_EQ(Call("CreateBGPic", {1, 10, 0}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreateBGPic", {1, 10}).error, ERR_MISSINGPARAMTR);
    // An id in use is made anew.
    ASSERT_EQ(Call("CreateBGPic", {1, 10, 10}).error, 0);
    ASSERT_EQ(Call("CreateBGPic", {1, 12, 10, 0xFF}).error, 0);
    EXPECT_EQ(CountBGPics(), 2);
    ASSERT_EQ(Call("FreeBGPic", {r.results[0]}).error, 0);
    EXPECT_EQ(Call("FreeBGPic", {r.results[0]}).error, ERR_FINDARRAY);
    Result missing = Call("FreeBGPic", {99});
    EXPECT_EQ(missing.error, ERR_FINDBGPIC);
    EXPECT_EQ(Message(missing.error), "Could not find BGPic 99!");
    EXPECT_EQ(CountBGPics(), 1);
}

TEST_F(BgpicLibrary, APictureADisplayShowsIsReleasedAndFreedLater) {
    ASSERT_EQ(Call("CreateBGPic", {3, 50, 40}).error, 0);
    vlObjectRef three{3, nullptr};
    vlBGPic *p = nullptr;
    ASSERT_EQ(FindBGPic(Machine(), &three, &p, 0), 0);
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"bgpic", 3}})}).error, 0);
    ASSERT_EQ(Call("FreeBGPic", {3}).error, 0);
    // The display keeps it; the script finds it no more.
    EXPECT_EQ(DisplayOf(1)->bgpic, p);
    EXPECT_EQ(p->freedButShown, 1);
    EXPECT_EQ(FindBGPic(Machine(), &three, &p, 0), ERR_FINDBGPIC);
    ASSERT_EQ(Call("CreateBGPic", {3, 5, 5}).error, 0);
    EXPECT_EQ(CountBGPics(), 2);
    // Shown no more, a purge frees it.
    ASSERT_EQ(Call("FreeDisplay", {1}).error, 0);
    PurgeFreedBGPics(Machine());
    EXPECT_EQ(CountBGPics(), 1);

    // The picture that drawing goes to is refused.
    ASSERT_EQ(Call("CreateDisplay", {2}).error, 0);
    ASSERT_EQ(Call("SelectDisplay", {2}).error, 0);
    ASSERT_EQ(FindBGPic(Machine(), &three, &p, 0), 0);
    DisplayOf(2)->outputKind = OUTPUT_BGPIC;
    gCurrentOutputTarget = p;
    EXPECT_EQ(Call("FreeBGPic", {3}).error, ERR_MODIFYABGPIC);
    EXPECT_EQ(Call("CreateBGPic", {3, 5, 5}).error, ERR_MODIFYABGPIC);
    DisplayOf(2)->outputKind = OUTPUT_DISPLAY;
    gCurrentOutputTarget = DisplayOf(2)->bgpic;
    p->locked = 1;
    EXPECT_EQ(Call("FreeBGPic", {3}).error, ERR_LOCKEDOBJ);
    p->locked = 0;
    EXPECT_EQ(Call("FreeBGPic", {3}).error, 0);
}

}  // namespace
