// Changing displays that exist: SetDisplayAttributes (retitling in place,
// reopening for a new style, resizing, unscaling, a new picture), SetTitle
// read back with xprop, HideDisplay, ShowDisplay and ActivateDisplay, and
// the satellites of plug-ins.
#include "display/tests/support/display_harness.h"

#include "display/display_hooks.h"
#include "display/display_plugin_slots.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "libs/event/event_queue.h"
#include "platform/linux/memory.h"

namespace {

using namespace displaytest;

class DisplayAttributes : public DisplayTest {
protected:
    void OpenCurrent(std::vector<std::pair<std::string, Arg>> options) {
        options.push_back({"borderless", 1});
        ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields(options)}).error, 0);
        ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
        d_ = DisplayOf(1);
    }
    std::string WindowName() {
        XSync(gXDisplay, False);
        return Tool({"xprop", "-id", std::to_string(d_->window->window), "WM_NAME"});
    }
    vlDisplay *d_ = nullptr;
};

TEST_F(DisplayAttributes, ATitleIsChangedInPlaceAndAStyleReopensTheWindow) {
    OpenCurrent({});
    const Window before = d_->window->window;
    ASSERT_EQ(Call("SetDisplayAttributes", {Arg::Fields({{"title", "abc"}})}).error, 0);
    EXPECT_EQ(d_->window->window, before);
    EXPECT_EQ(WindowName(), "WM_NAME(STRING) = \"abc\"\n");
    // The style flags need a new window.
    ASSERT_EQ(Call("SetDisplayAttributes", {Arg::Fields({{"borderless", 0}})}).error, 0);
    EXPECT_NE(d_->window->window, before);
    EXPECT_EQ(d_->flags & DISPF_BORDERLESS, 0u);
    EXPECT_EQ(d_->windowState, DISPSTATE_OPEN);
    EXPECT_EQ(Call("SetDisplayAttributes", {5}).error, ERR_TABEXPECTED);
    EXPECT_EQ(Call("SetDisplayAttributes", {Arg::Fields({{"title", std::string(256, 'x')}})}).error, ERR_WRONGUSAGE);
}

TEST_F(DisplayAttributes, ANewWidthResizesThePictureAndCentresTheWindow) {
    OpenCurrent({{"x", 10}, {"y", 10}});
    ASSERT_EQ(Geometry(d_).x, 10);
    ASSERT_EQ(Call("SetDisplayAttributes", {Arg::Fields({{"width", 800}})}).error, 0);
    EXPECT_EQ(d_->bgpic->width, 800);
    EXPECT_EQ(d_->bgpic->height, 480);
    EXPECT_EQ(d_->canvas->width, 800);
    WindowGeometry g = Geometry(d_);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.x, (1920 - 800) / 2);
    EXPECT_EQ(g.y, (1080 - 480) / 2);
}

TEST_F(DisplayAttributes, ScaleModeNoneReturnsToThePicturesSize) {
    OpenCurrent({{"scalemode", 1}, {"scalewidth", 1280}, {"scaleheight", 960}});
    ASSERT_EQ(d_->width, 1280);
    ASSERT_DOUBLE_EQ(d_->scaleX, 2.0);
    ASSERT_EQ(Call("SetDisplayAttributes", {Arg::Fields({{"scalemode", 0}})}).error, 0);
    EXPECT_EQ(d_->autoScale, 0);
    EXPECT_EQ(d_->scaleWidth, 0);
    EXPECT_EQ(d_->width, 640);
    EXPECT_EQ(d_->height, 480);
    EXPECT_DOUBLE_EQ(d_->scaleX, 1.0);
    EXPECT_EQ(Geometry(d_).width, 640);
    // And auto scaling comes back with a new scale size.
    ASSERT_EQ(Call("SetDisplayAttributes",
                   {Arg::Fields({{"scalemode", 1}, {"scalewidth", 320}, {"scaleheight", 240}})})
                  .error,
              0);
    EXPECT_EQ(d_->width, 320);
    EXPECT_DOUBLE_EQ(d_->scaleX, 0.5);
    EXPECT_EQ(Geometry(d_).width, 320);
}

TEST_F(DisplayAttributes, ANewPictureLeavesQueuesOfOtherThreadsAndOtherDisplaysJobsAlone) {
    OpenCurrent({});
    ASSERT_EQ(Call("CreateDisplay", {2}).error, 0);
    // A frame that the video thread queued, and a job on display 2.
    vlPendingVideoFrame *frame = static_cast<vlPendingVideoFrame *>(AllocMemory(sizeof(vlPendingVideoFrame), 1));
    frame->bitmap = AllocBitMap(4, 4);
    d_->pendingBlits = frame;
    vlMutex *mutex = d_->mutex;
    ASSERT_EQ(Call("SelectDisplay", {2}).error, 0);
    vlAsyncDraw *job = nullptr;
    ASSERT_EQ(CreateAsyncDraw(ADF_FX, [](void *, int32_t *) { return 0; }, nullptr, nullptr,
                              [](void *, int32_t) {}, nullptr, nullptr, &job),
              0);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    vlObjectRef ref = AutomaticBGPicRef();
    vlBGPic *picture = nullptr;
    ASSERT_EQ(NewColorBGPic(&ref, 300, 200, 0xFF00FF, &picture), 0);
    vlBGPic *own = d_->bgpic;
    ASSERT_EQ(Call("SetDisplayAttributes", {Arg::Fields({{"bgpic", static_cast<void *>(picture)}})}).error, 0);
    EXPECT_EQ(d_->bgpic, picture);
    EXPECT_EQ(gCurrentOutputTarget, picture);
    EXPECT_EQ(d_->ownsBGPic, 0);
    EXPECT_EQ(d_->width, 300);
    EXPECT_EQ(ReadBitMapPixel(d_->canvas, 299, 199, 0), 0xFF00FFu);
    EXPECT_EQ(d_->pendingBlits, frame);
    EXPECT_EQ(d_->mutex, mutex);
    EXPECT_EQ(gAsyncDrawList, job);
    UnlinkAsyncDraw(job);
    FreeMemory(job);
    // The picture the display made for itself stays (the script cannot
    // name it, and shutdown frees it).
    EXPECT_NE(own, nullptr);
    // Queued frames reach the window and are freed.
    FlushPendingWindowBlits();
    EXPECT_EQ(d_->pendingBlits, nullptr);
}

TEST_F(DisplayAttributes, TitlesVisibilityAndFocus) {
    OpenCurrent({});
    ASSERT_EQ(Call("SetTitle", {std::string(255, 't')}).error, 0);
    EXPECT_EQ(WindowName(), "WM_NAME(STRING) = \"" + std::string(255, 't') + "\"\n");
    EXPECT_EQ(Call("SetTitle", {std::string(256, 'u')}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(std::string(d_->title), std::string(255, 't'));

    ASSERT_EQ(Call("HideDisplay", {}).error, 0);
    EXPECT_EQ(d_->windowState, DISPSTATE_MINIMIZED);
    EXPECT_EQ(Call("HideDisplay", {}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ActivateDisplay", {1}).error, ERR_WRONGUSAGE);
    ASSERT_EQ(Call("ShowDisplay", {}).error, 0);
    EXPECT_EQ(d_->windowState, DISPSTATE_OPEN);
    EXPECT_EQ(d_->active, 1);
    EXPECT_EQ(Call("ShowDisplay", {}).error, ERR_WRONGUSAGE);
    ASSERT_EQ(Call("ActivateDisplay", {1}).error, 0);
    EXPECT_EQ(Call("ActivateDisplay", {3}).error, ERR_FINDDISPLAY);
}

struct vlSatelliteLog {
    int32_t messages = 0;
    int32_t width = 0, height = 0;
};

TEST_F(DisplayAttributes, Satellites) {
    ASSERT_EQ(Call("CreateDisplay", {1}).error, 0);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    vlDisplay *d = DisplayOf(1);
    vlSatelliteLog log;
    int32_t width = 0, height = 0;
    const vlSatelliteTag tags[] = {{1, &width}, {2, &height}, {0, nullptr}};
    auto callback = [](vlSatellite *, int32_t message, void *record, void *user) {
        vlSatelliteLog *l = static_cast<vlSatelliteLog *>(user);
        if (message != 4) return;
        l->messages++;
        l->width = static_cast<vlSatelliteSize *>(record)->width;
        l->height = static_cast<vlSatelliteSize *>(record)->height;
    };
    vlObjectRef one{1, nullptr}, nine{9, nullptr};
    vlSatellite *node = AttachSatellite(&one, callback, &log, tags, 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(AttachSatellite(&nine, callback, &log, nullptr, 0), nullptr);
    // The plug-in interface's slot hands its tags over the same way.
    int32_t slotWidth = 0;
    const vlPluginTag slotTags[] = {{1, reinterpret_cast<vlPluginWord>(&slotWidth)}, {0, 0}};
    void *slotNode = HostAttachSatellite(1, reinterpret_cast<vlPluginFunction>(+callback), &log, slotTags);
    ASSERT_NE(slotNode, nullptr);
    EXPECT_EQ(slotWidth, 640);
    HostDetachSatellite(slotNode);
    // The display's size changes reach it as message 4.
    ASSERT_EQ(Call("ChangeDisplaySize", {320, 200}).error, 0);
    EXPECT_EQ(log.messages, 1);
    EXPECT_EQ(log.width, 320);
    EXPECT_EQ(log.height, 200);
    ASSERT_EQ(ResizeSatelliteDisplay(Machine(), node, 400, 300), 0);
    EXPECT_EQ(d->width, 400);
    EXPECT_EQ(log.messages, 1);  // its own resize is not reported to it
    // Key input: codes 0 and 299 are keys, -1 and 300 are not.
    for (int32_t code : {-1, 0, 299, 300}) {
        const int32_t data[3] = {code, 1, 77};
        EXPECT_EQ(PostSatelliteInput(node, 5, data), 0);
    }
    EXPECT_EQ(d->keyStates[0], 1);
    EXPECT_EQ(d->keyStates[299], 1);
    const int32_t click[3] = {5, 6, 1};
    PostSatelliteInput(node, 1, click);
    EXPECT_EQ(d->leftButton, 1);
    const int32_t motion[3] = {0, 0, 0};
    PostSatelliteInput(nullptr, 0, motion);
    EXPECT_EQ(d->mouseMoved, 1);
    ForgetDisplayEvents(d);
    // A display with satellites cannot be freed; detached it can.
    ASSERT_EQ(Call("CreateDisplay", {2}).error, 0);
    vlObjectRef two{2, nullptr};
    vlSatellite *other = AttachSatellite(&two, callback, &log, nullptr, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Call("FreeDisplay", {2}).error, ERR_SATFREEDISP);
    DetachSatellite(other);
    EXPECT_EQ(Call("FreeDisplay", {2}).error, 0);
    DetachSatellite(node);
    EXPECT_EQ(d->satellites, nullptr);

    // Refused: a picture with a transparent colour or a mask, a display a
    // video plays on.
    d->bgpic->transparentColor = 0;
    EXPECT_EQ(AttachSatellite(&one, callback, &log, nullptr, 0), nullptr);
    d->bgpic->transparentColor = -1;
    d->bgpic->shownMask = AllocMask(nullptr, 4, 4, 1);
    EXPECT_EQ(AttachSatellite(&one, callback, &log, nullptr, 0), nullptr);
    FreeMask(d->bgpic->shownMask);
    d->bgpic->shownMask = nullptr;
    gDisplayHooks.IsVideoOnDisplay = [](vlDisplay *, void **) { return 1; };
    EXPECT_EQ(AttachSatellite(&one, callback, &log, nullptr, 0), nullptr);
    gDisplayHooks.IsVideoOnDisplay = nullptr;
}

}  // namespace
