// Transitions in a window of a virtual X server, read back with xwd: a
// background pushed in frame by frame (one frame wait per frame), and an
// asynchronous brush effect whose window shows each stepped frame and, at
// the end, the brush; a window resized from outside mid-run restarts the
// effect on the new size.
#include "display/tests/support/display_harness.h"
#include "display/x11/x11_event_pump.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layers_library.h"
#include "platform/linux/event_hooks.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"
#include "transitions/tests/support/transition_harness.h"
#include "transitions/transition_effect.h"
#include "transitions/transition_helpers.h"
#include "transitions/transitionfx_library.h"

namespace {

using displaytest::Arg;

// Each test opens a display, runs an effect through script commands and then compares window
// pixels read back from the X server. Frame waits are counted in the shared fxtest::gFrames, so
// that list has to be empty before each counted run.
class FxWindows : public displaytest::DisplayTest {
protected:
    void SetUp() override {
        // The initialiser of a local static runs once per process, so the libraries are registered
        // for the first test alone. The comma expression yields true whatever the two calls
        // return.
        static bool registered = (RegisterLayersLibrary(displaytest::Machine()),
                                  RegisterTransitionfxLibrary(displaytest::Machine()), true);
        (void)registered;
        fxtest::gFrames.clear();
    }
    void TearDown() override {
        FreeAllBrushes(displaytest::Machine());
        DisplayTest::TearDown();
    }
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a pointer. A failed command therefore does not stop here, and the
    // callers check the result for null.
    vlDisplay *OpenDisplay() {
        EXPECT_EQ(displaytest::Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 120}, {"height", 80}})}).error, 0);
        EXPECT_EQ(displaytest::Call("OpenDisplay", {1}).error, 0);
        EXPECT_EQ(displaytest::Call("SelectDisplay", {1}).error, 0);
        return displaytest::DisplayOf(1);
    }
};

// The event servicing between frames: the window's events pumped, and at
// the third servicing of a run the window resized from outside.
int32_t gServiceCalls = 0;
// An empty function means that servicing only pumps events. The lambda stored here captures a
// local by reference, so it must be cleared before that local goes out of scope.
std::function<void()> gResizeFromOutside;
// Calls 1 and 2 only pump. Call 3 resizes first and pumps afterwards, so the same servicing can
// already pick up the new size. The counter runs on past 3, so the resize happens once per reset.
int32_t PumpWithResize(vlVmState *state, void *, int32_t *error) {
    if (++gServiceCalls == 3 && gResizeFromOutside) gResizeFromOutside();
    return PumpXEvents(error, state);
}

// Up to 120 by 80 both products fit in a byte (119 * 2 = 238, 79 * 3 = 237), so each pixel has its
// own colour and a shifted picture cannot match. Pattern(10, 20) is 0x143C40.
uint32_t Pattern(int32_t x, int32_t y) { return uint32_t(x * 2) << 16 | uint32_t(y * 3) << 8 | 0x40; }

}  // namespace

TEST_F(FxWindows, PushedBackgroundReachesTheWindow) {
    vlDisplay *d = OpenDisplay();
    ASSERT_NE(d, nullptr);
    vlObjectRef ref{5, nullptr};
    vlBGPic *p = nullptr;
    ASSERT_EQ(NewColorBGPic(&ref, 120, 80, 0, &p), 0);
    for (int32_t y = 0; y < 80; y++)
        for (int32_t x = 0; x < 120; x++) WriteBitMapPixel(p->shownBitMap, x, y, Pattern(x, y), 0);
    ASSERT_EQ(displaytest::Call("DisplayTransitionFX", {5, FX_PUSHLEFT, 8}).error, 0);
    // The distance is the width less the first step, 120 - 8 = 112, which at 8 pixels a frame
    // gives 112 / 8 + 1 = 15 frames.
    EXPECT_EQ(fxtest::gFrames.size(), size_t(FrameCount(112, 8, 0)));  // one frame wait per frame
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
    ASSERT_EQ(w, 120);
    ASSERT_EQ(h, 80);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) ASSERT_EQ(shown[size_t(y) * w + x], Pattern(x, y)) << x << "," << y;
}

TEST_F(FxWindows, AsyncFramesShowInTheWindow) {
    vlDisplay *d = OpenDisplay();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(displaytest::Call("CreateBrush", {2, 40, 20, 0xFF8000}).error, 0);
    // With "async" set the command returns a job instead of running the effect, and the test has
    // to step and release it.
    const displaytest::Result r =
        displaytest::Call("DisplayBrushFX", {2, 10, 30, Arg::Fields({{"type", 4}, {"speed", 8}, {"async", 1}})});
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.results.size(), 1u);
    auto *job = static_cast<vlAsyncDraw *>(r.results[0].pointer);
    int32_t done = 0, w = 0, h = 0, steps = 0;
    while (!done) {
        ASSERT_EQ(job->step(job->userData, &done), 0);
        steps++;
        // Each stepped frame is in the window as it is in the canvas.
        const std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
        const fxtest::Frame canvas = fxtest::CopyOf(d->canvas);
        ASSERT_EQ(shown, canvas.pixels) << steps;
    }
    // The brush is 40 wide, so 40 - 8 = 32 pixels remain after the first step: 32 / 8 + 1 = 5
    // steps, counting the one that sets done.
    EXPECT_EQ(steps, FrameCount(32, 8, 0));
    const std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            const bool in = x >= 10 && x < 50 && y >= 30 && y < 50;
            if (in) {
                ASSERT_EQ(shown[size_t(y) * w + x], 0xFF8000u) << x << "," << y;
            }
        }
    // The job leaves the list before it is torn down. Its own memory goes last, because finish,
    // free and userData are still read from it.
    UnlinkAsyncDraw(job);
    job->finish(job->userData, 1);
    job->free(job->userData, 1);
    FreeMemory(job);
}

TEST_F(FxWindows, ScaledDisplayShowsTheScaledFrames) {
    ASSERT_EQ(displaytest::Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 60}, {"height", 40},
                                                                  {"scalemode", 1}, {"scalewidth", 120},
                                                                  {"scaleheight", 80}})})
                  .error,
              0);
    ASSERT_EQ(displaytest::Call("OpenDisplay", {1}).error, 0);
    ASSERT_EQ(displaytest::Call("SelectDisplay", {1}).error, 0);
    vlDisplay *d = displaytest::DisplayOf(1);
    ASSERT_NE(d, nullptr);
    vlObjectRef ref{5, nullptr};
    vlBGPic *p = nullptr;
    ASSERT_EQ(NewColorBGPic(&ref, 60, 40, 0, &p), 0);
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 60; x++) WriteBitMapPixel(p->shownBitMap, x, y, Pattern(x, y), 0);
    ASSERT_EQ(displaytest::Call("DisplayTransitionFX", {5, FX_REVEALTOP, 4}).error, 0);
    int32_t w = 0, h = 0;
    // Window columns 6 and 7 must both show picture column 3, as the integer division x / 2 below
    // expects.
    const std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
    ASSERT_EQ(w, 120);
    ASSERT_EQ(h, 80);
    // Each picture pixel is two by two in the window.
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) ASSERT_EQ(shown[size_t(y) * w + x], Pattern(x / 2, y / 2)) << x << "," << y;
}

TEST_F(FxWindows, WindowResizedMidRunRestartsTheEffect) {
    for (int32_t layers : {0, 1}) {
        SCOPED_TRACE(layers);
        // Each pass opens its own display, 1 without layers and 2 with them.
        const int32_t id = 1 + layers;
        ASSERT_EQ(displaytest::Call("CreateDisplay", {id, Arg::Fields({{"sizeable", 1}, {"width", 120}, {"height", 80}})})
                      .error,
                  0);
        ASSERT_EQ(displaytest::Call("OpenDisplay", {id}).error, 0);
        ASSERT_EQ(displaytest::Call("SelectDisplay", {id}).error, 0);
        vlDisplay *d = displaytest::DisplayOf(id);
        ASSERT_NE(d, nullptr);
        if (layers) {
            ASSERT_EQ(displaytest::Call("EnableLayers", {}).error, 0);
        }
        ASSERT_EQ(displaytest::Call("CreateBrush", {2, 40, 20, 0xFF8000}).error, 0);
        // The frames of a run left alone.
        fxtest::gFrames.clear();
        ASSERT_EQ(displaytest::Call("DisplayBrushFX", {2, 10, 30, FX_REVEALTOP, 2}).error, 0);
        // The undisturbed run is measured, not calculated. It must exceed two frames, or the
        // effect would be over before the third servicing resizes the window.
        const size_t whole = fxtest::gFrames.size();
        ASSERT_GT(whole, 2u);
        if (layers) {
            // With layers on, the first run left the brush behind as a layer. Removing it lets the
            // count at the end show what the cut run left.
            ASSERT_EQ(displaytest::Call("RemoveLayer", {1}).error, 0);
        }
        const vlEventHooks saved = gEventHooks;
        gEventHooks.ServiceEvents = PumpWithResize;
        // Without this reset the second pass would start beyond 3 and never resize.
        gServiceCalls = 0;
        gResizeFromOutside = [&] {
            Tool({"xdotool", "windowsize", std::to_string(d->window->window), "160", "100"});
            // The resize comes from another X client. XSync waits until the server has handled
            // this connection's requests, and False keeps the queued events for the pump.
            XSync(gXDisplay, False);
        };
        fxtest::gFrames.clear();
        const displaytest::Result r = displaytest::Call("DisplayBrushFX", {2, 10, 30, FX_REVEALTOP, 2});
        // The hooks and the lambda are reset before the next ASSERT, since a failing one returns
        // at once and would leave them in place for later tests.
        gEventHooks = saved;
        gResizeFromOutside = nullptr;
        ASSERT_EQ(r.error, 0);
        // Two frames of the first run, then the whole run again on the new size.
        EXPECT_EQ(d->width, 160);
        EXPECT_EQ(d->height, 100);
        // The brush keeps its size when the window grows, so the restarted run takes as many
        // frames as the measured one.
        EXPECT_EQ(fxtest::gFrames.size(), 2 + whole);
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
        ASSERT_EQ(w, 160);
        ASSERT_EQ(h, 100);
        for (int32_t y = 30; y < 50; y++)
            for (int32_t x = 10; x < 50; x++) ASSERT_EQ(shown[size_t(y) * w + x], 0xFF8000u) << x << "," << y;
        if (layers) {
            // One layer: the cut run's layer went.
            EXPECT_EQ(CountLayers(gCurrentOutputTarget), 1);
            EXPECT_EQ(displaytest::Call("DisableLayers", {}).error, 0);
        }
        // The next pass creates brush 2 afresh.
        FreeAllBrushes(displaytest::Machine());
    }
}
