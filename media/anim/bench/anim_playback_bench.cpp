// One step of a masked 256x256 anim's playback on a 640x480 display of a
// virtual X server of the program's own (Xvfb 640x480x24), beside the three
// blits that step does, done directly on the same pictures: the saved
// background into the work bitmap, the frame through its mask into it, and
// the work bitmap into the canvas and the window. Every step ends with
// XSync, so both sides include the server's work.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/graphics_library.h"
#include "display/x11/x11_window.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/plane_ops.h"
#include "media/anim/anim_library.h"
#include "media/anim/anim_playback.h"
#include "media/anim/anim_record.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/tests/support/x_server.h"
#include "platform/linux/x11_platform.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

constexpr int32_t kSide = 256, kFrames = 4;

TestXServer gServer;
// The X libraries the windows need; no GTK, no sound.
const char *const kLibraries[VL_LIB_COUNT] = {nullptr, "libXfixes.so.3", nullptr, nullptr,
                                               nullptr, nullptr,          nullptr, nullptr};
vlVmState *gState = nullptr;
// Set by CallCommand when a command returns light userdata. The playback benchmark reaches the
// running anim's state through it.
vlAsyncDraw *gJob = nullptr;

// Calls a script command by its global name with the numbers as arguments, followed on request by
// a table with async = 1 and times = 0. Returns the protected call's error and leaves the stack as
// it was.
int32_t CallCommand(const char *name, const std::vector<double> &numbers, bool asyncTable) {
    VmPushString(gState, name);
    VmGetTable(gState, VM_GLOBALS_INDEX);
    for (double n : numbers) VmPushNumber(gState, n);
    if (asyncTable) {
        VmNewTable(gState);
        VmPushString(gState, "async");
        VmPushNumber(gState, 1);
        // With key and value pushed, the table is third from the top, hence -3.
        VmSetTable(gState, -3);
        VmPushString(gState, "times");
        VmPushNumber(gState, 0);
        VmSetTable(gState, -3);
    }
    // Taken with the function and its arguments still on the stack, so the depth before the call
    // can be worked out from it afterwards.
    const int32_t top = VmGetTop(gState);
    const int32_t error = VmPCall(gState, int32_t(numbers.size()) + (asyncTable ? 1 : 0), 1, 0);
    if (error == 0 && VmType(gState, -1) == VM_TLIGHTUSERDATA) gJob = static_cast<vlAsyncDraw *>(VmToUserdata(gState, -1));
    // Drops the result or error message. For three numbers and a table on an empty stack top is 5,
    // and 5 - 3 - 2 gives 0 again.
    VmSetTop(gState, top - int32_t(numbers.size()) - (asyncTable ? 2 : 1));
    return error;
}

// Anim 1: four frames of noise, each visible through a mask of 16x16
// squares in a checkerboard.
bool MakeAnim() {
    vlBitMap **bitmaps = nullptr;
    vlMask **masks = nullptr;
    vlAlphaChannel **alphas = nullptr;
    uint32_t **raw = nullptr;
    if (AllocAnimFrameArrays(kFrames, &bitmaps, &masks, &alphas, &raw) != 0) return false;
    uint32_t seed = 7;
    for (int32_t f = 0; f < kFrames; f++) {
        bitmaps[f] = AllocBitMap(kSide, kSide);
        masks[f] = AllocMask(bitmaps[f], kSide, kSide, 1);
        if (!bitmaps[f] || !masks[f]) return false;
        for (int32_t y = 0; y < kSide; y++) {
            uint32_t *row = reinterpret_cast<uint32_t *>(bitmaps[f]->pixels + size_t(y) * bitmaps[f]->bytesPerRow);
            // A fixed seed gives the same noise in every run. The multiplication wraps in 32 bits,
            // and the shift by 8 leaves a 24-bit colour with a zero top byte.
            for (int32_t x = 0; x < kSide; x++) row[x] = (seed = seed * 1664525u + 1013904223u) >> 8;
        }
        // The start column alternates with the row of squares and with the frame. In frame 0 the
        // top row starts at x = 0, in frame 1 at 16, so successive frames show opposite squares.
        for (int32_t y = 0; y < kSide; y += 16)
            for (int32_t x = (y / 16 + f) % 2 * 16; x < kSide; x += 32) FillMaskRect(masks[f], x, y, 16, 16, MASKVISIBLE);
    }
    // Id 1 is the number that playanim is given and that BM_DirectBlits looks up, so both sides
    // draw the same pictures.
    vlObjectRef ref{1, nullptr};
    vlAnim *anim = nullptr;
    if (NewAnim(&ref, kSide, kSide, raw, bitmaps, masks, alphas, kFrames, 0, 0, 0, 0, &anim) != 0) return false;
    anim->delays = NewAnimDelays(kFrames);
    return anim->delays != nullptr;
}

// The static initialiser runs the setup once for both benchmarks and remembers a failure, so the
// second one skips without trying again. The server's name must be in place before InitPlatform,
// and the libraries registered before any command is called.
bool Start() {
    static bool started = [] {
        if (!gServer.Start("640x480x24")) return false;
        SetOptionalLibrarySonames(kLibraries);
        std::strncpy(gXServerName, gServer.Name().c_str(), sizeof gXServerName - 1);
        if (InitPlatform() != 0) return false;
        gState = VmOpen();
        RegisterGraphicsLibrary(gState);
        if (RegisterDisplayLibrary(gState) != 0 || RegisterAnimLibrary(gState) != 0) return false;
        // Called by hand because CallCommand can only pass its async table, and this command needs
        // the display's size and style.
        VmPushString(gState, "createdisplay");
        VmGetTable(gState, VM_GLOBALS_INDEX);
        VmPushNumber(gState, 1);
        VmNewTable(gState);
        for (const auto &f : {std::pair<const char *, int32_t>{"borderless", 1}, {"width", 640}, {"height", 480}}) {
            VmPushString(gState, f.first);
            VmPushNumber(gState, f.second);
            VmSetTable(gState, -3);
        }
        if (VmPCall(gState, 2, 0, 0) != 0) return false;
        if (CallCommand("opendisplay", {1}, false) != 0 || CallCommand("selectdisplay", {1}, false) != 0) return false;
        // The anim must exist before playanim is called, and without a job there would be no
        // playback state to step.
        return MakeAnim() && CallCommand("playanim", {1, 100, 100}, true) == 0 && gJob != nullptr;
    }();
    return started;
}

void BM_PlayAnimStep(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("no X server or display");
    vlAnimPlayback *p = static_cast<vlAnimPlayback *>(gJob->userData);
    for (auto _ : state) {
        // Clearing the stamp before every step keeps the time of the previous step out of this
        // one.
        p->stamp = vlTimeval{0, 0};
        int32_t done = 0;
        if (PlayAnimStep(p, &done) != 0) return state.SkipWithError("step failed");
        XSync(gXDisplay, False);
    }
}
// Real time is used because the X server is another process, whose work this process's CPU time
// would not show.
BENCHMARK(BM_PlayAnimStep)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DirectBlits(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("no X server or display");
    vlDisplay *d = gCurrentDisplay;
    vlAnim *a = nullptr;
    const vlObjectRef ref{1, nullptr};
    if (FindAnim(gState, &ref, &a, 0) != 0) return state.SkipWithError("no anim");
    vlBitMap *work = AllocBitMap(kSide, kSide), *saved = AllocBitMap(kSide, kSide);
    // The background is saved once, outside the timed loop, from the place where the frames will
    // be drawn.
    BltBitMap(d->canvas, 100, 100, saved, 0, 0, kSide, kSide, 0);
    int32_t frame = 0;
    for (auto _ : state) {
        // Restoring the background first removes the previous frame's squares, which would
        // otherwise remain where the new mask is closed.
        BltBitMap(saved, 0, 0, work, 0, 0, kSide, kSide, 0);
        BltMask(a->bitmaps[frame], 0, 0, work, 0, 0, kSide, kSide, a->masks[frame]);
        BltBitMap(work, 0, 0, d->canvas, 100, 100, kSide, kSide, 0);
        BltToWindow(d->canvas, 100, 100, d, 100, 100, kSide, kSide, BLTWIN_SCALED);
        XSync(gXDisplay, False);
        // Steps through 0 to 3 and back to 0, so all four frames and both mask patterns take part.
        frame = (frame + 1) % kFrames;
    }
    FreeBitMap(work);
    FreeBitMap(saved);
}
BENCHMARK(BM_DirectBlits)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
