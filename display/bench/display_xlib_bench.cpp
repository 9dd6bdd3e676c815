// A display's picture into its window on a virtual X server of the
// program's own (Xvfb 1920x1080x24), each beside its reference in the same
// run and the same window:
//   RefreshDisplay of a 1920x1080 and a 640x480 display against XPutImage
//   and XShmPutImage of the same image;
//   RefreshDisplay of a 640x480 display auto-scaled to 1920x1080, nearest
//   (arg 0) and smooth (arg 1), against pixman's NEAREST or BILINEAR scale
//   of the same picture followed by XPutImage of the result.
// Every frame ends with XSync, so each case measures the server's work too.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/display_library.h"
#include "display/display_list.h"
#include "display/graphics/graphics_library.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/tests/support/x_server.h"
#include "platform/linux/x11_platform.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

#if defined(VL_HAVE_PIXMAN)
#include "imaging/tests/support/pixman_reference.h"
#endif

namespace {

TestXServer gServer;
vlVmState *gState = nullptr;

const char *const kLibraries[VL_LIB_COUNT] = {nullptr, "libXfixes.so.3", nullptr, nullptr,
                                               nullptr, nullptr,          nullptr, nullptr};

bool Start() {
    static bool started = [] {
        if (!gServer.Start("1920x1080x24")) return false;
        SetOptionalLibrarySonames(kLibraries);
        std::strncpy(gXServerName, gServer.Name().c_str(), sizeof gXServerName - 1);
        if (InitPlatform() != 0) return false;
        gState = VmOpen();
        RegisterGraphicsLibrary(gState);
        return RegisterDisplayLibrary(gState) == 0;
    }();
    return started;
}

int32_t CallCommand(const char *name, int32_t id, const std::vector<std::pair<const char *, int32_t>> &fields) {
    VmPushString(gState, name);
    VmGetTable(gState, VM_GLOBALS_INDEX);
    VmPushNumber(gState, id);
    if (!fields.empty()) {
        VmNewTable(gState);
        for (const auto &f : fields) {
            VmPushString(gState, f.first);
            VmPushNumber(gState, f.second);
            VmSetTable(gState, -3);
        }
    }
    return VmPCall(gState, fields.empty() ? 1 : 2, 0, 0);
}

// An open borderless display of that picture size showing noise (auto
// scaled to 1920x1080 when asked).
vlDisplay *OpenNoiseDisplay(int32_t w, int32_t h, int32_t autoscaleSmooth) {
    std::vector<std::pair<const char *, int32_t>> fields{{"borderless", 1}, {"width", w}, {"height", h}, {"x", 0},
                                                         {"y", 0}};
    if (autoscaleSmooth >= 0) {
        fields.push_back({"scalemode", 1});
        fields.push_back({"scalewidth", 1920});
        fields.push_back({"scaleheight", 1080});
        fields.push_back({"smoothscale", autoscaleSmooth});
    }
    if (CallCommand("createdisplay", 1, fields) != 0 || CallCommand("opendisplay", 1, {}) != 0) return nullptr;
    vlDisplay *d = gDisplayList;
    std::mt19937 rng(7);
    uint32_t *p = reinterpret_cast<uint32_t *>(d->canvas->pixels);
    for (int64_t i = 0; i < int64_t(d->canvas->bytesPerRow / 4) * h; i++) p[i] = rng() & 0xFFFFFF;
    return d;
}

void CloseDisplays() {
    gCurrentDisplay = nullptr;
    CallCommand("freedisplay", 1, {});
}

void Label(benchmark::State &state, int32_t w, int32_t h) {
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}

void BM_RefreshDisplay(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("no X server");
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    vlDisplay *d = OpenNoiseDisplay(w, h, -1);
    if (!d) return state.SkipWithError("no display");
    for (auto _ : state) {
        RefreshDisplay(gState, d, 0);
        XSync(gXDisplay, False);
    }
    Label(state, w, h);
    CloseDisplays();
}
BENCHMARK(BM_RefreshDisplay)->Args({1920, 1080})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XPutImage(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("no X server");
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    vlDisplay *d = OpenNoiseDisplay(w, h, -1);
    if (!d) return state.SkipWithError("no display");
    vlWindowState *ws = d->window;
    XImage *image = XCreateImage(gXDisplay, ws->visual, 24, ZPixmap, 0, reinterpret_cast<char *>(d->canvas->pixels),
                                 w, h, 32, d->canvas->bytesPerRow);
    for (auto _ : state) {
        XPutImage(gXDisplay, ws->window, ws->gc, image, 0, 0, 0, 0, w, h);
        XSync(gXDisplay, False);
    }
    image->data = nullptr;
    XDestroyImage(image);
    Label(state, w, h);
    CloseDisplays();
}
BENCHMARK(BM_XPutImage)->Args({1920, 1080})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XShmPutImage(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("no X server");
    if (!XShmQueryExtension(gXDisplay)) return state.SkipWithError("no MIT-SHM");
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    vlDisplay *d = OpenNoiseDisplay(w, h, -1);
    if (!d) return state.SkipWithError("no display");
    vlWindowState *ws = d->window;
    XShmSegmentInfo info{};
    XImage *image = XShmCreateImage(gXDisplay, ws->visual, 24, ZPixmap, nullptr, &info, w, h);
    info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * h, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char *>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(gXDisplay, &info);
    XSync(gXDisplay, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    for (int32_t y = 0; y < h; y++)
        std::memcpy(image->data + y * image->bytes_per_line, d->canvas->pixels + y * d->canvas->bytesPerRow,
                    size_t(w) * 4);
    for (auto _ : state) {
        XShmPutImage(gXDisplay, ws->window, ws->gc, image, 0, 0, 0, 0, w, h, False);
        XSync(gXDisplay, False);
    }
    XShmDetach(gXDisplay, &info);
    shmdt(info.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    Label(state, w, h);
    CloseDisplays();
}
BENCHMARK(BM_XShmPutImage)->Args({1920, 1080})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoscaleRefresh(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("no X server");
    const int32_t smooth = static_cast<int32_t>(state.range(0));
    vlDisplay *d = OpenNoiseDisplay(640, 480, smooth);
    if (!d) return state.SkipWithError("no display");
    for (auto _ : state) {
        RefreshDisplay(gState, d, 0);
        XSync(gXDisplay, False);
    }
    state.SetLabel(smooth ? "smooth" : "nearest");
    CloseDisplays();
}
BENCHMARK(BM_AutoscaleRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(VL_HAVE_PIXMAN)
void BM_PixmanScalePut(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("no X server");
    const int smooth = static_cast<int>(state.range(0));
    vlDisplay *d = OpenNoiseDisplay(640, 480, smooth);
    if (!d) return state.SkipWithError("no display");
    vlWindowState *ws = d->window;
    std::vector<uint32_t> scaled(size_t(1924) * 1080);
    pixman_image_t *src = PixmanScaleSource(reinterpret_cast<uint32_t *>(d->canvas->pixels), 640, 480,
                                            d->canvas->bytesPerRow, 1920, 1080, smooth);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1920, 1080, scaled.data(), 1924 * 4);
    XImage *image = XCreateImage(gXDisplay, ws->visual, 24, ZPixmap, 0, reinterpret_cast<char *>(scaled.data()),
                                 1920, 1080, 32, 1924 * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 1920, 1080);
        XPutImage(gXDisplay, ws->window, ws->gc, image, 0, 0, 0, 0, 1920, 1080);
        XSync(gXDisplay, False);
    }
    image->data = nullptr;
    XDestroyImage(image);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetLabel(smooth ? "smooth" : "nearest");
    CloseDisplays();
}
BENCHMARK(BM_PixmanScalePut)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
