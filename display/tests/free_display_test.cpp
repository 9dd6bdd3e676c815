// Freeing displays: FreeDisplay's refusals and lookups, what a freed
// display takes with it, and the shutdown's FreeAllDisplays.
#include "display/tests/support/display_harness.h"

#include "display/display_hooks.h"
#include "imaging/async_draw.h"

namespace {

using namespace displaytest;

class FreeDisplay : public DisplayTest {};

int32_t gFreedJobs = 0;

TEST_F(FreeDisplay, RefusesTheCurrentDisplayAndDisplaysThatAreStillUsed) {
    ASSERT_EQ(Call("CreateDisplay", {1}).error, 0);
    ASSERT_EQ(Call("CreateDisplay", {2}).error, 0);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    EXPECT_EQ(Call("FreeDisplay", {1}).error, ERR_FREEADISPLAY);
    EXPECT_EQ(Message(ERR_FREEADISPLAY), "Cannot free the active display!");
    EXPECT_NE(DisplayOf(1), nullptr);

    // An async draw job made while display 2 was current.
    ASSERT_EQ(Call("SelectDisplay", {2}).error, 0);
    vlAsyncDraw *job = nullptr;
    ASSERT_EQ(CreateAsyncDraw(ADF_FX, [](void *, int32_t *done) { return *done = 1, 0; }, nullptr, nullptr,
                              [](void *, int32_t) { gFreedJobs++; }, nullptr, nullptr, &job),
              0);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    EXPECT_EQ(Call("FreeDisplay", {2}).error, ERR_ADFFREEDISP);
    EXPECT_EQ(Call("CreateDisplay", {2}).error, ERR_ADFFREEDISP);
    UnlinkAsyncDraw(job);
    FreeMemory(job);

    // A display that a video draws to.
    gDisplayHooks.IsVideoOnDisplay = [](vlDisplay *d, void **) { return d == DisplayOf(2) ? 1 : 0; };
    EXPECT_EQ(Call("FreeDisplay", {2}).error, ERR_VIDATTACHED);
    EXPECT_EQ(Call("CreateDisplay", {2}).error, ERR_VIDATTACHED);
    gDisplayHooks.IsVideoOnDisplay = nullptr;

    // Satellites must be detached first.
    vlSatellite node{};
    DisplayOf(2)->satellites = &node;
    EXPECT_EQ(Call("FreeDisplay", {2}).error, ERR_SATFREEDISP);
    DisplayOf(2)->satellites = nullptr;

    EXPECT_EQ(CountDisplays(), 2);
    ASSERT_EQ(Call("FreeDisplay", {2}).error, 0);
    EXPECT_EQ(CountDisplays(), 1);
}

TEST_F(FreeDisplay, LooksTheDisplayUpByIdOrHandle) {
    Result r = Call("FreeDisplay", {7});
    EXPECT_EQ(r.error, ERR_FINDDISPLAY);
    EXPECT_EQ(Message(r.error), "Could not find display 7!");
    r = Call("CreateDisplay", {Arg()});
    ASSERT_EQ(r.error, 0);
    void *handle = r.results[0].pointer;
    EXPECT_EQ(CountBGPics(), 1);
    ASSERT_EQ(Call("FreeDisplay", {handle}).error, 0);
    // Its own picture went with it; the handle is stale now.
    EXPECT_EQ(CountBGPics(), 0);
    r = Call("FreeDisplay", {handle});
    EXPECT_EQ(r.error, ERR_FINDARRAY);
    EXPECT_EQ(Message(r.error), "Requested object not found!");
}

TEST_F(FreeDisplay, FreeingAllDisplaysLeavesNothingBehind) {
    vlVmState *s = Machine();
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}})}).error, 0);
    ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"borderless", 1}})}).error, 0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    ASSERT_NE(gCurrentDisplay, nullptr);
    vlAsyncDraw *job = nullptr;
    gFreedJobs = 0;
    ASSERT_EQ(CreateAsyncDraw(ADF_FX, [](void *, int32_t *) { return 0; }, nullptr, nullptr,
                              [](void *, int32_t flag) { gFreedJobs += flag == 0 ? 1 : 100; }, nullptr, nullptr, &job),
              0);
    Window window = DisplayOf(1)->window->window;
    FreeAllDisplays(s);
    // The jobs were cancelled, the windows went, and the later steps of the
    // shutdown find no current display or output target.
    EXPECT_EQ(gFreedJobs, 1);
    EXPECT_EQ(gAsyncDrawList, nullptr);
    EXPECT_EQ(gDisplayList, nullptr);
    EXPECT_EQ(gCurrentDisplay, nullptr);
    EXPECT_EQ(gCurrentOutputTarget, nullptr);
    EXPECT_EQ(gDisplayListMutex, nullptr);
    XSync(gXDisplay, False);
    EXPECT_EQ(Tool({"xwininfo", "-id", std::to_string(window)}).find("Map State"), std::string::npos);
    // The pictures stay for the bgpic library's own free.
    EXPECT_EQ(CountBGPics(), 2);
    FreeAllBGPics(s);
    EXPECT_EQ(CountBGPics(), 0);
}

}  // namespace
