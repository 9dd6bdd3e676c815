// DisplayBrush onto an open display on a virtual X server (the brush drawn
// into the display's canvas and its rectangle put into the window) against
// a bare XPutImage of the same 256x256 rectangle into the same window, and
// DisplayBGPic switching between two 640x480 pictures against XPutImage of
// a 640x480 frame; every case ends in XSync, so each measures the server's
// work too.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/tests/support/brush_machine.h"
#include "display/x11/window_state.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/tests/support/x_server.h"
#include "platform/linux/x11_platform.h"

using brushtest::Call;
using brushtest::Value;

namespace {

// The frame size has to agree with the 640x480 display created in OpenScreen. A brush placed at
// 100,100 ends at column and row 355, so it lies wholly inside that display.
constexpr int32_t kB = 256, kFW = 640, kFH = 480;
TestXServer gServer;

// An open 640x480 display with brush 1 (256x256 of noise).
vlDisplay *OpenScreen() {
    // The setup runs once, on the first benchmark's call and ahead of its timed loop. A failure is
    // remembered too: later calls get the same null and their benchmarks are skipped.
    static vlDisplay *display = [] {
        const char *const libraries[VL_LIB_COUNT] = {};
        if (!gServer.Start("1024x768x24")) return static_cast<vlDisplay *>(nullptr);
        SetOptionalLibrarySonames(libraries);
        // The server's name has to be in place before InitPlatform, so that the platform starts on
        // this virtual server.
        std::strncpy(gXServerName, gServer.Name().c_str(), sizeof gXServerName - 1);
        if (InitPlatform() != 0) return static_cast<vlDisplay *>(nullptr);
        brushtest::Machine();
        Call("CreateDisplay", {1, Value::Fields({{"width", 640}, {"height", 480}})});
        Call("OpenDisplay", {1});
        vlObjectRef ref{1, nullptr};
        vlDisplay *d = nullptr;
        // The results of the two commands above are not looked at; a display that was not created
        // or has no window shows up here.
        if (FindDisplay(&ref, &d) != 0 || !d->window) return static_cast<vlDisplay *>(nullptr);
        MakeCurrentDisplay(brushtest::Machine(), d, 1);
        // The fixed seed gives the same pixels in every run, which keeps timings comparable.
        std::mt19937 rng(3);
        std::vector<Value> pixels;
        for (int32_t i = 0; i < kB * kB; i++) pixels.emplace_back(static_cast<uint32_t>(rng() & 0xFFFFFF));
        Call("RGBArrayToBrush", {1, Value::List(pixels), kB, kB});
        // Pictures 2 and 3: two frames of noise of the display's size.
        for (int32_t id = 2; id <= 3; id++) {
            std::vector<Value> frame;
            for (int32_t i = 0; i < kFW * kFH; i++) frame.emplace_back(static_cast<uint32_t>(rng() & 0xFFFFFF));
            // Brush and picture share the id. Brush 2 is needed beyond the conversion, because
            // BM_XPutImageFrame uploads its pixels.
            Call("RGBArrayToBrush", {id, Value::List(frame), kFW, kFH});
            Call("BrushToBGPic", {id, id});
        }
        return d;
    }();
    return display;
}

void BM_DisplayBrushToWindow(benchmark::State &state) {
    vlDisplay *d = OpenScreen();
    if (!d) return state.SkipWithError("no X server");
    for (auto _ : state) {
        Call("DisplayBrush", {1, 100, 100});
        XSync(d->window->xDisplay, False);
    }
    // An item is a pixel, 65,536 per iteration, so the reported rate reads as pixels per second.
    state.SetItemsProcessed(state.iterations() * kB * kB);
}
// The X server is a separate process, so this process's CPU time would miss its work; wall-clock
// time includes it.
BENCHMARK(BM_DisplayBrushToWindow)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PutCanvasRect(benchmark::State &state) {
    vlDisplay *d = OpenScreen();
    if (!d) return state.SkipWithError("no X server");
    for (auto _ : state) {
        // This puts a canvas rectangle straight into the window, without the command call or the
        // drawing of the brush. Its distance from BM_DisplayBrushToWindow is roughly the cost of
        // those two.
        PutBitMapToWindow(d->canvas, 100, 100, d, 100, 100, kB, kB, 0, 0, state.range(0));
        XSync(d->window->xDisplay, False);
    }
}
// The benchmark runs once for each value, which state.range(0) hands to PutBitMapToWindow as its
// last argument.
BENCHMARK(BM_PutCanvasRect)->Arg(0)->Arg(0x20)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_XPutImage(benchmark::State &state) {
    vlDisplay *d = OpenScreen();
    if (!d) return state.SkipWithError("no X server");
    vlWindowState *ws = d->window;
    vlObjectRef ref{1, nullptr};
    vlBitMap *bitmap = nullptr;
    GetBrushBitMaps(nullptr, &ref, &bitmap, nullptr, nullptr, nullptr, nullptr);
    // XCreateImage does not copy the pixels: the image points into the brush's bitmap and takes
    // its row length, so the brush must outlive the loop.
    XImage *image = XCreateImage(ws->xDisplay, ws->visual, 24, ZPixmap, 0, reinterpret_cast<char *>(bitmap->pixels), kB,
                                 kB, 32, bitmap->bytesPerRow);
    for (auto _ : state) {
        XPutImage(ws->xDisplay, ws->window, ws->gc, image, 0, 0, 100, 100, kB, kB);
        XSync(ws->xDisplay, False);
    }
    // XDestroyImage frees the data along with the image. Clearing the pointer first leaves the
    // pixels to the brush that owns them.
    image->data = nullptr;
    XDestroyImage(image);
    state.SetItemsProcessed(state.iterations() * kB * kB);
}
BENCHMARK(BM_XPutImage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DisplayBGPicSwitch(benchmark::State &state) {
    vlDisplay *d = OpenScreen();
    if (!d) return state.SkipWithError("no X server");
    int32_t next = 2;
    for (auto _ : state) {
        if (Call("DisplayBGPic", {next}).error) return state.SkipWithError("DisplayBGPic failed");
        XSync(d->window->xDisplay, False);
        // Alternates the ids: 5 - 2 = 3, then 5 - 3 = 2. Repeating one id would not measure a
        // switch.
        next = 5 - next;
    }
    state.SetItemsProcessed(state.iterations() * kFW * kFH);
}
BENCHMARK(BM_DisplayBGPicSwitch)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_XPutImageFrame(benchmark::State &state) {
    vlDisplay *d = OpenScreen();
    if (!d) return state.SkipWithError("no X server");
    vlWindowState *ws = d->window;
    // Brush 2 is the source of picture 2, so this uploads a frame of the same size and noise as
    // the switching benchmark shows, without the command around it.
    vlObjectRef ref{2, nullptr};
    vlBitMap *bitmap = nullptr;
    GetBrushBitMaps(nullptr, &ref, &bitmap, nullptr, nullptr, nullptr, nullptr);
    XImage *image = XCreateImage(ws->xDisplay, ws->visual, 24, ZPixmap, 0, reinterpret_cast<char *>(bitmap->pixels),
                                 kFW, kFH, 32, bitmap->bytesPerRow);
    for (auto _ : state) {
        XPutImage(ws->xDisplay, ws->window, ws->gc, image, 0, 0, 0, 0, kFW, kFH);
        XSync(ws->xDisplay, False);
    }
    // As in BM_XPutImage, the pixels belong to the brush and must survive the image.
    image->data = nullptr;
    XDestroyImage(image);
    state.SetItemsProcessed(state.iterations() * kFW * kFH);
}
BENCHMARK(BM_XPutImageFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
