// Window blits and window shapes on a virtual X server of the program's
// own (Xvfb 1920x1080x24 with Composite), each beside its reference in the
// same run:
//   PutBitMapToWindow      against a bare XPutImage of the same XImage
//                          (and XShmPutImage, printed beside);
//   the alpha-window path  against the plain path;
//   MakeShapeRegion over BuildShapeRectangles for a noisy 1920x1080 alpha
//                          against one region request, union and destroy
//                          per rectangle.
//                          (measured over the top eighth of the picture).
// Every put is followed by XSync, so each case measures the server's work.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "display/display_record.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/optional_libs_x11.h"
#include "platform/linux/tests/support/x_server.h"
#include "platform/linux/x11_platform.h"

namespace {

TestXServer gServer;

const char *const kLibraries[VL_LIB_COUNT] = {nullptr, "libXfixes.so.3", nullptr, nullptr,
                                               nullptr, nullptr,          nullptr, nullptr};

// The function-local static runs its lambda on the first call and keeps the answer, so a failed
// start is not retried and every later case is skipped as well.
bool StartX() {
    static bool started = [] {
        if (!gServer.Start("1920x1080x24")) return false;
        SetOptionalLibrarySonames(kLibraries);
        strncpy(gXServerName, gServer.Name().c_str(), sizeof gXServerName - 1);
        return InitPlatform() == 0;
    }();
    return started;
}

// What one case owns: MakeWindow fills it and FreeWindow releases it, while alpha stays null for a
// plain window.
struct Window_ {
    vlDisplay *display = nullptr;
    vlBitMap *picture = nullptr;
    vlAlphaChannel *alpha = nullptr;
};

// Builds the display record by hand, gives it window state, opens its window and fills a picture
// of the same size with noise. The callers do all this before their timing loops.
Window_ MakeWindow(int w, int h, bool withAlpha) {
    Window_ win;
    win.display = static_cast<vlDisplay *>(AllocMemory(sizeof(vlDisplay), 1));
    win.display->width = w;
    win.display->height = h;
    win.display->flags = DISPF_BORDERLESS;
    strcpy(win.display->title, "bench");
    AllocWindowState(nullptr, win.display);
    if (withAlpha) {
        win.alpha = AllocAlphaChannel(w, h, 0);
        // Rows are filled one at a time because bytesPerRow may exceed w. The value 200 leaves no
        // pixel fully transparent or fully opaque.
        for (int y = 0; y < h; y++) memset(win.alpha->data + y * win.alpha->bytesPerRow, 200, static_cast<size_t>(w));
    }
    OpenDisplayWindow(win.display, 0, nullptr, win.alpha);
    win.display->windowState = DISPSTATE_OPEN;
    win.picture = AllocBitMap(w, h);
    std::mt19937 rng(7);
    uint32_t *p = reinterpret_cast<uint32_t *>(win.picture->pixels);
    // Fills whole rows in 32-bit units, padding included: a row of 7680 bytes takes 1920 values.
    // The mask keeps the top byte 0, and the fixed seed repeats the same noise for each case of
    // one size.
    for (int64_t i = 0; i < static_cast<int64_t>(win.picture->bytesPerRow / 4) * h; i++) p[i] = rng() & 0xFFFFFF;
    return win;
}

// The record goes only after the window is closed and its state freed, since both of those calls
// still take it.
void FreeWindow(Window_ &win) {
    CloseDisplayWindow(win.display);
    FreeWindowState(win.display);
    FreeMemory(win.display);
    FreeBitMap(win.picture);
    FreeAlphaChannel(win.alpha);
}

// Called after the loop, when the iteration count is final. At four bytes a pixel, 1920x1080
// counts 8,294,400 bytes per iteration.
void SetSize(benchmark::State &state) {
    state.SetLabel(std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)));
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1) * 4);
}

// PutBitMapToWindow of the whole picture, into a plain or an alpha window.
void PutWholePictures(benchmark::State &state, bool alphaWindow) {
    if (!StartX()) return state.SkipWithError("no X server");
    if (alphaWindow && !gArgbVisual) return state.SkipWithError("no ARGB visual");
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Window_ win = MakeWindow(w, h, alphaWindow);
    for (auto _ : state) {
        PutBitMapToWindow(win.picture, 0, 0, win.display, 0, 0, w, h, 0, 0, 0x20);
        XSync(gXDisplay, False);
    }
    SetSize(state);
    FreeWindow(win);
}

void BM_PutBitMapToWindow(benchmark::State &state) { PutWholePictures(state, false); }

void BM_BareXPutImage(benchmark::State &state) {
    if (!StartX()) return state.SkipWithError("no X server");
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Window_ win = MakeWindow(w, h, false);
    vlWindowState *ws = win.display->window;
    // The image wraps the picture's own pixels, stride included, so no copy is made before the
    // put.
    XImage *image = XCreateImage(gXDisplay, ws->visual, 24, ZPixmap, 0, reinterpret_cast<char *>(win.picture->pixels),
                                 w, h, 32, win.picture->bytesPerRow);
    for (auto _ : state) {
        XPutImage(gXDisplay, ws->window, ws->gc, image, 0, 0, 0, 0, w, h);
        XSync(gXDisplay, False);
    }
    // XDestroyImage would free the pixels too, but they belong to win.picture and FreeWindow
    // releases them; clearing the pointer prevents a double free.
    image->data = nullptr;
    XDestroyImage(image);
    SetSize(state);
    FreeWindow(win);
}

void BM_XShmPutImage(benchmark::State &state) {
    if (!StartX()) return state.SkipWithError("no X server");
    if (!XShmQueryExtension(gXDisplay)) return state.SkipWithError("no MIT-SHM");
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Window_ win = MakeWindow(w, h, false);
    vlWindowState *ws = win.display->window;
    XShmSegmentInfo info{};
    XImage *image = XShmCreateImage(gXDisplay, ws->visual, 24, ZPixmap, nullptr, &info, w, h);
    // The segment's size comes from the bytes_per_line that XShmCreateImage worked out, so the
    // image is created first without data and gets its address from shmat.
    info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char *>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(gXDisplay, &info);
    // The sync makes the server handle the attach before the segment is marked for removal. Once
    // marked, it lives until the last detach, so it does not outlast the processes using it.
    XSync(gXDisplay, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    // Copied by rows because the two strides may differ, and ahead of the loop so that filling the
    // segment is not timed.
    for (int y = 0; y < h; y++)
        memcpy(image->data + y * image->bytes_per_line, win.picture->pixels + y * win.picture->bytesPerRow,
               static_cast<size_t>(w) * 4);
    for (auto _ : state) {
        XShmPutImage(gXDisplay, ws->window, ws->gc, image, 0, 0, 0, 0, w, h, False);
        XSync(gXDisplay, False);
    }
    XShmDetach(gXDisplay, &info);
    XDestroyImage(image);
    // The address is read from info because XDestroyImage has already freed the image structure.
    shmdt(info.shmaddr);
    SetSize(state);
    FreeWindow(win);
}

void BM_PutBitMapToAlphaWindow(benchmark::State &state) { PutWholePictures(state, true); }

// Each pixel is 0 or 255 at random, which breaks the shape into many short runs. The fixed seed
// gives both shape benchmarks the same noise.
vlAlphaChannel *NoisyAlpha(int w, int h) {
    vlAlphaChannel *alpha = AllocAlphaChannel(w, h, 0);
    std::mt19937 rng(11);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) alpha->data[y * alpha->bytesPerRow + x] = (rng() & 1) ? 255 : 0;
    return alpha;
}

void BM_ShapeBatched(benchmark::State &state) {
    if (!StartX()) return state.SkipWithError("no X server");
    vlAlphaChannel *alpha = NoisyAlpha(1920, 1080);
    int64_t rectangles = 0;
    for (auto _ : state) {
        XRectangle *rects = nullptr;
        int32_t n = BuildShapeRectangles(nullptr, alpha, 1920, 1080, &rects);
        XserverRegion region = MakeShapeRegion(gXDisplay, rects, n);
        gXfixes.XFixesDestroyRegion(gXDisplay, region);
        XSync(gXDisplay, False);
        FreeMemory(rects);
        rectangles = n;
    }
    state.counters["rectangles"] = static_cast<double>(rectangles);
    FreeAlphaChannel(alpha);
}

// The per-rectangle method: a region per rectangle, unioned in, destroyed.
// The server's union grows slower with the region, so the whole picture
// takes many minutes; the top eighth of the same noise (1920x135) is
// measured, and eight times its time is a lower bound for the whole.
void BM_ShapePerRectangle(benchmark::State &state) {
    if (!StartX()) return state.SkipWithError("no X server");
    vlAlphaChannel *alpha = NoisyAlpha(1920, 1080);
    for (auto _ : state) {
        XRectangle *rects = nullptr;
        int32_t n = BuildShapeRectangles(nullptr, alpha, 1920, 135, &rects);
        XserverRegion region = gXfixes.XFixesCreateRegion(gXDisplay, nullptr, 0);
        // Each rectangle costs three requests, and the union writes back into the region it reads,
        // so the shape accumulates there. With the first create and the last destroy, 1000
        // rectangles make 3002 requests before the sync.
        for (int32_t i = 0; i < n; i++) {
            XserverRegion one = gXfixes.XFixesCreateRegion(gXDisplay, &rects[i], 1);
            gXfixes.XFixesUnionRegion(gXDisplay, region, region, one);
            gXfixes.XFixesDestroyRegion(gXDisplay, one);
        }
        gXfixes.XFixesDestroyRegion(gXDisplay, region);
        XSync(gXDisplay, False);
        FreeMemory(rects);
    }
    FreeAlphaChannel(alpha);
}

// Starts with an arrow so that it chains onto the BENCHMARK registration before it; each Args pair
// becomes range(0) and range(1), the width and height.
#define SIZES ->Args({1920, 1080})->Args({320, 240})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_PutBitMapToWindow) SIZES;
BENCHMARK(BM_BareXPutImage) SIZES;
BENCHMARK(BM_XShmPutImage) SIZES;
BENCHMARK(BM_PutBitMapToAlphaWindow) SIZES;
BENCHMARK(BM_ShapeBatched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShapePerRectangle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the platform is shut down while its X server is
// still running.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    ShutdownPlatform();
    gServer.Stop();
    return 0;
}
