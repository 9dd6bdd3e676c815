// A display's picture into its window on a virtual X server of the
// program's own (Xvfb 1920x1080x24), each beside its reference in the same
// run and the same window:
//   RefreshDisplay of a 1920x1080 and a 640x480 display against XPutImage
//   and XShmPutImage of the same image;
//   RefreshDisplay of a 640x480 display auto-scaled to 1920x1080, nearest
//   (arg 0) and smooth (arg 1), against pixman's NEAREST or BILINEAR scale
//   of the same picture followed by XPutImage of the result.
//   SaveSnapshot(SNAPDISPLAY) of a 1920x1080 display to a BMP file against
//   one fwrite of a buffer of that file's size to the same file;
//   a 256x256 SafeBlt through a shaped clip region, repeated, against
//   pixman's OVER of the same picture through an a1 mask of the same bits.
//   16 of 256 layers (128x128 brushes with soft alpha) moving per frame on
//   an open 1920x1080 layers display, the merged rectangles composed and
//   put into the window, against pixman composing the same rectangles
//   (SRC of the background, OVER of each layer meeting them) and XPutImage
//   of each.
// Every frame ends with XSync, so each case measures the server's work too.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <cstdio>

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_library.h"
#include "display/brush/brush_record.h"
#include "display/display_library.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/graphics_objects.h"
#include "display/display_list.h"
#include "display/graphics/graphics_library.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/layers_library.h"
#include "display/layers/redraw.h"
#include "display/display_record.h"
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

// The cases share this server and the VM state below. Start fills both once, then a case opens
// display 1, times its loop on it and frees it in CloseDisplays, so the next case can use the same
// id and find its own display at the head of gDisplayList.
TestXServer gServer;
vlVmState *gState = nullptr;

// The initializer has eight entries: a smaller VL_LIB_COUNT would not compile, and a larger one
// would leave the added slots null.
const char *const kLibraries[VL_LIB_COUNT] = {nullptr, "libXfixes.so.3", nullptr, nullptr,
                                               nullptr, nullptr,          nullptr, nullptr};

// The lambda runs on the first call only and its result is kept, so a failed start is not tried
// again and every later case that needs the server skips at once.
bool Start() {
    static bool started = [] {
        if (!gServer.Start("1920x1080x24")) return false;
        SetOptionalLibrarySonames(kLibraries);
        // Copies at most size - 1 bytes and leaves the last byte of the array as it was. The
        // server must already run, as its name is read here, and the name is in place before
        // InitPlatform.
        std::strncpy(gXServerName, gServer.Name().c_str(), sizeof gXServerName - 1);
        if (InitPlatform() != 0) return false;
        gState = VmOpen();
        RegisterGraphicsLibrary(gState);
        RegisterBrushLibrary(gState);
        return RegisterDisplayLibrary(gState) == 0;
    }();
    return started;
}

// Calls the global VM function of that name with the id and, if there are fields, a table of them.
// Returns the status of the protected call, 0 for success.
int32_t CallCommand(const char *name, int32_t id, const std::vector<std::pair<const char *, int32_t>> &fields) {
    VmPushString(gState, name);
    VmGetTable(gState, VM_GLOBALS_INDEX);
    VmPushNumber(gState, id);
    if (!fields.empty()) {
        VmNewTable(gState);
        for (const auto &f : fields) {
            VmPushString(gState, f.first);
            VmPushNumber(gState, f.second);
            // With key and value on top, the table lies at -3. Using the same index for each field
            // relies on this call taking both off again.
            VmSetTable(gState, -3);
        }
    }
    // The argument count has to match what was pushed: the id alone, or the id and the table.
    return VmPCall(gState, fields.empty() ? 1 : 2, 0, 0);
}

// An open borderless display of that picture size showing noise (auto
// scaled to 1920x1080 when asked).
vlDisplay *OpenNoiseDisplay(int32_t w, int32_t h, int32_t autoscaleSmooth) {
    std::vector<std::pair<const char *, int32_t>> fields{{"borderless", 1}, {"width", w}, {"height", h}, {"x", 0},
                                                         {"y", 0}};
    // A negative value means no scaling. With 0 or 1 the picture keeps its w x h pixels while the
    // display is scaled to 1920x1080, and the value itself becomes smoothscale.
    if (autoscaleSmooth >= 0) {
        fields.push_back({"scalemode", 1});
        fields.push_back({"scalewidth", 1920});
        fields.push_back({"scaleheight", 1080});
        fields.push_back({"smoothscale", autoscaleSmooth});
    }
    if (CallCommand("createdisplay", 1, fields) != 0 || CallCommand("opendisplay", 1, {}) != 0) return nullptr;
    // The head of the list is taken to be the display just opened, which holds as long as the case
    // before has freed its own.
    vlDisplay *d = gDisplayList;
    // The fixed seed gives every display of one size the same noise, so a case and its reference
    // handle equal pixels.
    std::mt19937 rng(7);
    uint32_t *p = reinterpret_cast<uint32_t *>(d->canvas->pixels);
    // Counts whole rows by bytesPerRow, so any padding is filled too and the pixels can be written
    // as one run. The mask keeps the top byte of each pixel 0.
    for (int64_t i = 0; i < int64_t(d->canvas->bytesPerRow / 4) * h; i++) p[i] = rng() & 0xFFFFFF;
    return d;
}

void CloseDisplays() {
    // Cleared first so that the pointer does not outlive the display record freed by the next
    // call.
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
        // XSync returns once the server has processed all requests sent so far. False leaves
        // events in the queue instead of discarding them.
        XSync(gXDisplay, False);
    }
    Label(state, w, h);
    CloseDisplays();
}
// Real time is needed because the server is a process of its own: the CPU time of this one would
// leave out its share of the work.
BENCHMARK(BM_RefreshDisplay)->Args({1920, 1080})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XPutImage(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("no X server");
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    vlDisplay *d = OpenNoiseDisplay(w, h, -1);
    if (!d) return state.SkipWithError("no display");
    vlWindowState *ws = d->window;
    // The image wraps the canvas pixels without copying them, so the display must stay open while
    // it is used. The row length is passed on because canvas rows may be longer than w pixels.
    XImage *image = XCreateImage(gXDisplay, ws->visual, 24, ZPixmap, 0, reinterpret_cast<char *>(d->canvas->pixels),
                                 w, h, 32, d->canvas->bytesPerRow);
    for (auto _ : state) {
        XPutImage(gXDisplay, ws->window, ws->gc, image, 0, 0, 0, 0, w, h);
        XSync(gXDisplay, False);
    }
    // XDestroyImage frees the data it finds, and these pixels belong to the canvas, so the pointer
    // is taken out first.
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
    // No pixels exist yet: this call only works out the layout, and its bytes_per_line then gives
    // the size of the segment.
    XImage *image = XShmCreateImage(gXDisplay, ws->visual, 24, ZPixmap, nullptr, &info, w, h);
    info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * h, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char *>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(gXDisplay, &info);
    // Makes the server carry out the attach before the segment is marked for removal on the next
    // line. Once marked, it goes away with its last detach, even if the program dies early.
    XSync(gXDisplay, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    // Copied row by row since the two row lengths may differ. This happens once before the loop,
    // so the case times the put alone and not the filling of the segment.
    for (int32_t y = 0; y < h; y++)
        std::memcpy(image->data + y * image->bytes_per_line, d->canvas->pixels + y * d->canvas->bytesPerRow,
                    size_t(w) * 4);
    for (auto _ : state) {
        // The final False asks for no completion event; the XSync below does the waiting.
        XShmPutImage(gXDisplay, ws->window, ws->gc, image, 0, 0, 0, 0, w, h, False);
        XSync(gXDisplay, False);
    }
    // The server lets go of the segment first, then this process unmaps it. After that the image's
    // data pointer leads nowhere, so it is cleared before the image is destroyed.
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
    // Opened with the same scaling as the display of BM_AutoscaleRefresh, so that both put their
    // result into the same kind of window.
    vlDisplay *d = OpenNoiseDisplay(640, 480, smooth);
    if (!d) return state.SkipWithError("no display");
    vlWindowState *ws = d->window;
    // Rows are 1924 pixels, 4 more than the picture, so pixman and the XImage must both be given
    // 1924 * 4 = 7696 bytes per row.
    std::vector<uint32_t> scaled(size_t(1924) * 1080);
    pixman_image_t *src = PixmanScaleSource(reinterpret_cast<uint32_t *>(d->canvas->pixels), 640, 480,
                                            d->canvas->bytesPerRow, 1920, 1080, smooth);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1920, 1080, scaled.data(), 1924 * 4);
    XImage *image = XCreateImage(gXDisplay, ws->visual, 24, ZPixmap, 0, reinterpret_cast<char *>(scaled.data()),
                                 1920, 1080, 32, 1924 * 4);
    for (auto _ : state) {
        // SRC overwrites the target, so nothing of the previous frame remains. The result lands in
        // the memory that the XImage wraps and is sent without another copy.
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

// The file of the snapshot cases.
std::string SnapshotFile() {
    // The process id in the name keeps runs at the same time apart. Within a run both snapshot
    // cases write the same path, and each removes the file after its loop.
    const char *dir = getenv("VL_TEST_TMP");
    return std::string(dir ? dir : "/tmp") + "/vl_snapshot_bench_" + std::to_string(getpid()) + ".bmp";
}

void BM_SaveSnapshotBmp(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("no X server");
    vlDisplay *d = OpenNoiseDisplay(1920, 1080, -1);
    if (!d) return state.SkipWithError("no display");
    const std::string file = SnapshotFile();
    for (auto _ : state) {
        // The call is built by hand because its first argument is a string, while CallCommand
        // always passes a number first.
        VmPushString(gState, "savesnapshot");
        VmGetTable(gState, VM_GLOBALS_INDEX);
        VmPushString(gState, file.c_str());
        VmPushNumber(gState, 1);
        if (VmPCall(gState, 2, 0, 0) != 0) return state.SkipWithError("SaveSnapshot failed");
    }
    unlink(file.c_str());
    CloseDisplays();
}
BENCHMARK(BM_SaveSnapshotBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FwriteBmpSize(benchmark::State &state) {
    const std::string file = SnapshotFile();
    // 1920 * 3 = 5760 bytes a row is a multiple of 4, so BMP needs no row padding: 5760 * 1080 +
    // 54 header bytes = 6220854.
    std::vector<uint8_t> bytes(size_t(1920) * 3 * 1080 + 54, 0x5A);
    for (auto _ : state) {
        // Opening and closing are timed as well, since SaveSnapshot has to do both. Nothing forces
        // the data to disk, so this measures writing into the system's file cache.
        FILE *f = std::fopen(file.c_str(), "wb");
        if (!f) return state.SkipWithError("cannot write");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    unlink(file.c_str());
}
BENCHMARK(BM_FwriteBmpSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 256 x 256 mask of noise bits, as our mask and as pixman's a1 words.
constexpr int32_t kShapeSide = 256;
std::vector<uint8_t> ShapeBits() {
    // One byte of 0 or 1 per pixel, row by row. The fixed seed gives both shaped cases the same
    // holes.
    std::mt19937 rng(9);
    std::vector<uint8_t> bits(size_t(kShapeSide) * kShapeSide);
    for (uint8_t &b : bits) b = rng() & 1;
    return bits;
}

// The noise bits become the mask of brush 1, the brush becomes clip region 1, and SafeBlt draws a
// noise picture through that region into the canvas.
void BM_ShapedClipBlit(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("no X server");
    vlDisplay *d = OpenNoiseDisplay(640, 480, -1);
    if (!d) return state.SkipWithError("no display");
    const std::vector<uint8_t> bits = ShapeBits();
    vlObjectRef ref{1, nullptr};
    vlBrush *brush = nullptr;
    if (NewBrush(&ref, kShapeSide, kShapeSide, 0, 1, 0, 0, 0, &brush) != 0) return state.SkipWithError("no brush");
    for (int32_t y = 0; y < kShapeSide; y++)
        for (int32_t x = 0; x < kShapeSide; x++) {
            // The mask packs 8 pixels into a byte, the leftmost in the highest bit: x = 10 is byte
            // 1, bit 0x80 >> 2 = 0x20.
            uint8_t &byte = brush->mask->data[int64_t(y) * brush->mask->bytesPerRow + (x >> 3)];
            // Sets or clears every bit, so what the new mask held before does not matter.
            byte = bits[size_t(y) * kShapeSide + x] ? byte | (0x80 >> (x & 7)) : byte & ~(0x80 >> (x & 7));
        }
    VmPushString(gState, "createclipregion");
    VmGetTable(gState, VM_GLOBALS_INDEX);
    // The region is made only after the mask is filled, so it sees the noise whether it copies the
    // bits or shares them. The 100, 100 at the end come back as the blit's destination.
    for (double v : {1.0, 28.0, 1.0, 100.0, 100.0}) VmPushNumber(gState, v);
    if (VmPCall(gState, 5, 0, 0) != 0 || !gClipRegionList) return state.SkipWithError("no clip region");
    vlBitMap *source = AllocBitMap(kShapeSide, kShapeSide);
    // The same seed and pixel order as in BM_PixmanOverA1, so both draw the same colours.
    std::mt19937 rng(3);
    for (int32_t y = 0; y < kShapeSide; y++)
        for (int32_t x = 0; x < kShapeSide; x++) WriteBitMapPixel(source, x, y, rng() & 0xFFFFFF, 0);
    const vlClipRegion *region = gClipRegionList;
    for (auto _ : state) {
        // No XSync follows: the blit goes to the canvas in memory, as pixman's does to its own
        // buffer.
        SafeBlt(gState, source, 0, 0, nullptr, 100, 100, kShapeSide, kShapeSide, kShapeSide, kShapeSide, 640, 480,
                SAFEBLT_TOCANVAS | SAFEBLT_NOSHOW, nullptr, nullptr, region);
        benchmark::DoNotOptimize(d->canvas->pixels);
    }
    FreeBitMap(source);
    // The region is freed before the brush it was made from, and the display goes last.
    VmPushString(gState, "freeclipregion");
    VmGetTable(gState, VM_GLOBALS_INDEX);
    VmPushNumber(gState, 1);
    VmPCall(gState, 1, 0, 0);
    FreeAllBrushes(gState);
    CloseDisplays();
}
BENCHMARK(BM_ShapedClipBlit)->Unit(benchmark::kMicrosecond)->UseRealTime();

#if defined(VL_HAVE_PIXMAN)
void BM_PixmanOverA1(benchmark::State &state) {
    const std::vector<uint8_t> bits = ShapeBits();
    // pixman's a1 pixels: bit x & 31 of 32-bit word x >> 5 on this machine.
    std::vector<uint32_t> words(size_t(kShapeSide / 32) * kShapeSide, 0);
    // Here the leftmost pixel is the lowest bit: x = 37 is bit 5 of word 1, whereas the brush mask
    // has it in byte 4 as 0x80 >> 5 = 0x04.
    for (int32_t y = 0; y < kShapeSide; y++)
        for (int32_t x = 0; x < kShapeSide; x++)
            if (bits[size_t(y) * kShapeSide + x]) words[size_t(y) * (kShapeSide / 32) + (x >> 5)] |= 1u << (x & 31);
    std::vector<uint32_t> src(size_t(kShapeSide) * kShapeSide), dst(size_t(640) * 480);
    std::mt19937 rng(3);
    for (uint32_t &p : src) p = rng() & 0xFFFFFF;
    pixman_image_t *s = pixman_image_create_bits(PIXMAN_x8r8g8b8, kShapeSide, kShapeSide, src.data(), kShapeSide * 4);
    // 256 / 8 = 32 bytes a row, which is the 8 words per row filled above.
    pixman_image_t *m = pixman_image_create_bits(PIXMAN_a1, kShapeSide, kShapeSide, words.data(), kShapeSide / 8);
    pixman_image_t *t = pixman_image_create_bits(PIXMAN_x8r8g8b8, 640, 480, dst.data(), 640 * 4);
    for (auto _ : state) {
        // The source has no alpha and the mask is one bit deep, so OVER either replaces a pixel or
        // leaves it alone, as a shaped clip does.
        pixman_image_composite32(PIXMAN_OP_OVER, s, m, t, 0, 0, 0, 0, 100, 100, kShapeSide, kShapeSide);
        benchmark::DoNotOptimize(dst.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(m);
    pixman_image_unref(t);
}
BENCHMARK(BM_PixmanOverA1)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif


// ---- Layers into the window ---------------------------------------------------

constexpr int32_t kLayerSide = 128, kLayerCount = 256, kLayerMoves = 16;

// Index i means the same layer in layers, ax, ay, bx and by. Set A is where the layers are
// created, set B where the moving ones go; rects[0] belongs to the frame towards B, rects[1] to
// the one back.
struct LayerWindowScene {
    vlDisplay *display = nullptr;
    std::vector<vlLayer *> layers;
    std::vector<int32_t> ax, ay, bx, by;
    std::vector<uint32_t> premultiplied;  // the brush, for pixman
    std::vector<std::array<int32_t, 4>> rects[2];  // the merged rectangles of the frames to B and back
};

// Opens the layers display with the 256 layers (once per case).
bool OpenLayerScene(LayerWindowScene *s) {
    if (CallCommand("createdisplay", 1, {{"borderless", 1}, {"width", 1920}, {"height", 1080}, {"x", 0}, {"y", 0},
                                          {"layers", 1}}) != 0 ||
        CallCommand("opendisplay", 1, {}) != 0)
        return false;
    s->display = gDisplayList;
    std::mt19937 rng(11);
    VmPushString(gState, "rgbarraytobrush");
    VmGetTable(gState, VM_GLOBALS_INDEX);
    VmPushNumber(gState, 1);
    VmNewTable(gState);
    for (int32_t y = 0; y < kLayerSide; y++)
        for (int32_t x = 0; x < kLayerSide; x++) {
            const int32_t dx = x - kLayerSide / 2, dy = y - kLayerSide / 2, r2 = (kLayerSide / 2) * (kLayerSide / 2);
            // Alpha falls with the squared distance from the centre: 255 at (64, 64), 255 - 1024 *
            // 255 / 4096 = 192 at (96, 64), and 0 from radius 64 outwards, so the corners are
            // empty.
            const uint32_t a = dx * dx + dy * dy >= r2 ? 0 : 255 - uint32_t((dx * dx + dy * dy) * 255 / r2);
            const uint32_t c = (a << 24) | (rng() & 0xFFFFFF);
            // Multiplies by alpha and rounds to nearest: v = 200 at a = 192 gives 38527 / 255 =
            // 151. Pixman's OVER expects such premultiplied colours, while the brush below gets
            // the plain ones.
            auto mul = [a](uint32_t v) { return (v * a + 127) / 255; };
            s->premultiplied.push_back((a << 24) | (mul((c >> 16) & 0xFF) << 16) | (mul((c >> 8) & 0xFF) << 8) |
                                       mul(c & 0xFF));
            VmPushNumber(gState, c);
            // The pixel list counts from 0: x = 5, y = 2 is entry 261.
            VmRawSetIndex(gState, -2, y * kLayerSide + x);
        }
    VmPushNumber(gState, kLayerSide);
    VmPushNumber(gState, kLayerSide);
    VmPushNumber(gState, 30);
    if (VmPCall(gState, 5, 0, 0) != 0) return false;
    for (int32_t i = 0; i < kLayerCount; i++) {
        // x is at most 1791 and y at most 951, so a layer at its A position lies fully inside the
        // display.
        s->ax.push_back(int32_t(rng() % (1920 - kLayerSide)));
        s->ay.push_back(int32_t(rng() % (1080 - kLayerSide)));
        // B is up to 10 pixels away in each direction, so it may stick out of the display by a few
        // pixels.
        s->bx.push_back(s->ax.back() + int32_t(rng() % 21) - 10);
        s->by.push_back(s->ay.back() + int32_t(rng() % 21) - 10);
        VmPushString(gState, "displaybrush");
        VmGetTable(gState, VM_GLOBALS_INDEX);
        VmPushNumber(gState, 1);
        VmPushNumber(gState, s->ax.back());
        VmPushNumber(gState, s->ay.back());
        if (VmPCall(gState, 3, 0, 0) != 0) return false;
    }
    // Pairing layers[i] with ax[i] relies on the list running in the order in which the layers
    // were created.
    for (vlLayer *l = FirstLayer(&s->display->bgpic->layers); l; l = NextLayer(l)) s->layers.push_back(l);
    return true;
}

// One frame: the moves, the merged rectangles (recorded when asked) put out.
void LayerWindowFrame(LayerWindowScene *s, bool toB, std::vector<std::array<int32_t, 4>> *record) {
    // The list is global, so rectangles left from an earlier frame would be composed again without
    // this.
    gLayerRects.count = 0;
    for (int32_t i = 0; i < kLayerMoves; i++)
        PlaceLayer(gState, s->layers[i], toB ? s->bx[i] : s->ax[i], toB ? s->by[i] : s->ay[i], 0, 0, &gLayerRects);
    MergeRects(&gLayerRects);
    if (record)
        for (int32_t i = 0; i < gLayerRects.count; i++) {
            const vlRect &r = gLayerRects.items[i];
            // A rectangle absorbed by another stays in the list with this mark and must be passed
            // over, or its area would be counted twice.
            if (r.x1 == VL_RECT_MERGED) continue;
            // The corners are inclusive: x1 = 10 and x2 = 137 make a width of 128.
            int32_t x = r.x1, y = r.y1, w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
            // Needed because B positions can lie partly outside. A rectangle with nothing left
            // after clipping is not recorded.
            ClipRectToSize(1920, 1080, &x, &y, &w, &h);
            if (w > 0 && h > 0) record->push_back({x, y, w, h});
        }
    // Recording comes before this call, while the list is still known to hold the merged
    // rectangles.
    RefreshLayerDirtyRects(gState);
}

void BM_LayersToWindow(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("no X server");
    // The benchmark library may call this function several times to settle the iteration count;
    // the static keeps the registration to one.
    static bool registered = RegisterLayersLibrary(gState) == 0;
    LayerWindowScene s;
    if (!registered || !OpenLayerScene(&s)) return state.SkipWithError("no layers display");
    // The layers start at A, so the first frame has to go to B. Alternating then makes every frame
    // a real move.
    bool toB = true;
    for (auto _ : state) {
        LayerWindowFrame(&s, toB, nullptr);
        XSync(gXDisplay, False);
        toB = !toB;
    }
    CloseDisplays();
}
BENCHMARK(BM_LayersToWindow)->Unit(benchmark::kMicrosecond)->UseRealTime();

#if defined(VL_HAVE_PIXMAN)
void BM_PixmanLayersToWindow(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("no X server");
    static bool registered = RegisterLayersLibrary(gState) == 0;
    LayerWindowScene s;
    if (!registered || !OpenLayerScene(&s)) return state.SkipWithError("no layers display");
    // One untimed frame each way records the engine's own rectangles, so pixman composes exactly
    // the same areas. The second frame also brings the layers back to A.
    LayerWindowFrame(&s, true, &s.rects[0]);
    LayerWindowFrame(&s, false, &s.rects[1]);
    vlWindowState *ws = s.display->window;
    std::vector<uint32_t> background(size_t(1920) * 1080, 0), target(size_t(1920) * 1080, 0);
    pixman_image_t *bg = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1920, 1080, background.data(), 1920 * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1920, 1080, target.data(), 1920 * 4);
    pixman_image_t *layer =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kLayerSide, kLayerSide, s.premultiplied.data(), kLayerSide * 4);
    XImage *image = XCreateImage(gXDisplay, ws->visual, 24, ZPixmap, 0, reinterpret_cast<char *>(target.data()), 1920,
                                 1080, 32, 1920 * 4);
    bool toB = true;
    for (auto _ : state) {
        for (const auto &r : s.rects[toB ? 0 : 1]) {
            pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, dst, r[0], r[1], 0, 0, r[0], r[1], r[2], r[3]);
            // All 256 layers are tried in index order, so later ones cover earlier ones where they
            // overlap.
            for (int32_t i = 0; i < kLayerCount; i++) {
                // Only the first 16 ever leave set A; the others stay there in both frames.
                const int32_t lx = i < kLayerMoves && toB ? s.bx[i] : s.ax[i];
                const int32_t ly = i < kLayerMoves && toB ? s.by[i] : s.ay[i];
                // Intersects layer and rectangle, with the right and bottom edges exclusive. A
                // layer at x = 100 and a rectangle from 200 with width 50 give x1 = 200 and x2 =
                // 228: 28 columns, read from column 100 of the brush.
                const int32_t x1 = std::max(lx, r[0]), y1 = std::max(ly, r[1]);
                const int32_t x2 = std::min(lx + kLayerSide, r[0] + r[2]), y2 = std::min(ly + kLayerSide, r[1] + r[3]);
                if (x1 >= x2 || y1 >= y2) continue;
                pixman_image_composite32(PIXMAN_OP_OVER, layer, nullptr, dst, x1 - lx, y1 - ly, 0, 0, x1, y1, x2 - x1,
                                         y2 - y1);
            }
            // Sent only after all layers are composed, and from the same position in the image as
            // in the window.
            XPutImage(gXDisplay, ws->window, ws->gc, image, r[0], r[1], r[0], r[1], r[2], r[3]);
        }
        XSync(gXDisplay, False);
        toB = !toB;
    }
    image->data = nullptr;
    XDestroyImage(image);
    pixman_image_unref(layer);
    pixman_image_unref(dst);
    pixman_image_unref(bg);
    CloseDisplays();
}
BENCHMARK(BM_PixmanLayersToWindow)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

// The registered cases run one after another in this single process, which is what lets them share
// one server and one display id.
BENCHMARK_MAIN();
