/*
 * Observes running transitions from the inside by replacing the frame wait, the window blit and
 * the allocator through the linker's symbol wrapping, so the mangled names below must match the
 * wrapped signatures exactly. A blit updates a simulated window image, and the next frame wait
 * stores that image together with the current canvas. Event servicing records the starting
 * pictures and lets a test's script decide whether the run goes on. The rest builds position-coded
 * pictures and drives asynchronous jobs; the recordings are globals, so they must be cleared
 * between runs.
 */
#include "transitions/tests/support/transition_harness.h"

#include "display/display_list.h"
#include "imaging/async_draw.h"
#include "imaging/blit.h"
#include "platform/linux/memory.h"
#include "runtime/vm/vm_api.h"
#include "transitions/transition_engine.h"

namespace fxtest {

std::vector<Frame> gFrames;
Frame gBefore;
std::function<int32_t(int32_t, int32_t *)> gServiceScript;
int64_t gAllocationsBeforeFailure = -1;
Frame gWindow;
std::vector<Frame> gWindowFrames;
Frame gWindowBefore;

void ResetWindow(vlDisplay *d) { gWindow = CopyOf(d->composite ? d->composite : d->canvas); }

// A null bitmap gives an empty 0 by 0 frame. The mask drops the top byte, so pixels compare as
// plain 24-bit colours.
Frame CopyOf(const vlBitMap *bitmap) {
    Frame f;
    if (!bitmap) return f;
    f.width = bitmap->width;
    f.height = bitmap->height;
    f.pixels.resize(size_t(f.width) * f.height);
    for (int32_t y = 0; y < f.height; y++)
        for (int32_t x = 0; x < f.width; x++) f.pixels[size_t(y) * f.width + x] = ReadBitMapPixel(bitmap, x, y, 0) & 0xFFFFFF;
    return f;
}

namespace {

int32_t ScriptedServiceEvents(vlVmState *, void *, int32_t *error) {
    *error = 0;
    // Taken again at each servicing until the first frame is stored; a test that puts its own
    // frame into gFrames beforehand leaves gBefore untouched.
    if (gFrames.empty() && gCurrentDisplay) gBefore = CopyOf(gCurrentDisplay->canvas);
    if (gWindowFrames.empty()) gWindowBefore = gWindow;
    return gServiceScript ? gServiceScript(int32_t(gFrames.size()), error) : 0;
}

}  // namespace

void InstallServiceScript() { gEventHooks.ServiceEvents = ScriptedServiceEvents; }

void PaintOld(vlDisplay *d) {
    for (int32_t y = 0; y < d->canvas->height; y++)
        for (int32_t x = 0; x < d->canvas->width; x++) WriteBitMapPixel(d->canvas, x, y, OldPixel(x, y), 0);
}

vlBGPic *MakeNewBGPic(int32_t id, int32_t width, int32_t height) {
    vlObjectRef ref{id, nullptr};
    // Frees whatever holds the id first, so repeated calls can reuse it.
    FreeBGPicById(Machine(), &ref, 0);
    vlBGPic *p = nullptr;
    EXPECT_EQ(NewColorBGPic(&ref, width, height, 0, &p), 0);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) WriteBitMapPixel(p->shownBitMap, x, y, NewPixel(x, y), 0);
    return p;
}

void MakeNewBrush(int32_t id, int32_t width, int32_t height, int32_t kind) {
    std::vector<uint32_t> argb;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            // With a kind other than -1, (0,0) and (1,2) get alpha 0 while (1,0) and (2,0) get
            // 255.
            const uint32_t alpha = kind != -1 && (x + y) % 3 == 0 ? 0 : 0xFF;
            argb.push_back(alpha << 24 | NewPixel(x, y));
        }
    ASSERT_EQ(MakeBrush(id, width, argb, kind), 0);
}

// The record is taken by value, so setting async and state leaves the caller's copy alone. A
// result of 1 means one value was pushed; the job is read from the stack top while still inside
// the protected call.
vlAsyncDraw *StartAsync(vlTransitionEffect rec) {
    vlAsyncDraw *job = nullptr;
    rec.async = 1;
    const int32_t e = RunProtected({}, [&](vlVmState *s) -> int32_t {
        rec.state = s;
        const int32_t r = RunTransition(&rec);
        if (r == 1) job = static_cast<vlAsyncDraw *>(VmToUserdata(s, -1));
        return r == 1 ? 0 : r;
    });
    EXPECT_EQ(e, 0);
    return job;
}

// The job record goes last, since unlinking and its own free callback still need it.
void EndAsync(vlAsyncDraw *job) {
    UnlinkAsyncDraw(job);
    job->free(job->userData, 0);
    FreeMemory(job);
}

}  // namespace fxtest

// The frame wait keeps a copy of the display's canvas.
extern "C" void __wrap__Z16WaitDisplayFrameP9vlVmState(vlVmState *) {
    // The real wait is not called, so runs are not paced by time. Without a current display only
    // the window list grows, and the two lists' indices then differ.
    if (gCurrentDisplay) fxtest::gFrames.push_back(fxtest::CopyOf(gCurrentDisplay->canvas));
    fxtest::gWindowFrames.push_back(fxtest::gWindow);
}

// The window blit also writes its unscaled rectangles into the window image.
extern "C" void __real__Z17PutBitMapToWindowPK8vlBitMapiiP9vlDisplayiiiiiii(const vlBitMap *, int32_t, int32_t,
                                                                             vlDisplay *, int32_t, int32_t, int32_t,
                                                                             int32_t, int32_t, int32_t, int32_t);
extern "C" void __wrap__Z17PutBitMapToWindowPK8vlBitMapiiP9vlDisplayiiiiiii(const vlBitMap *source, int32_t sx,
                                                                             int32_t sy, vlDisplay *d, int32_t dx,
                                                                             int32_t dy, int32_t w, int32_t h,
                                                                             int32_t sw, int32_t sh, int32_t flags) {
    __real__Z17PutBitMapToWindowPK8vlBitMapiiP9vlDisplayiiiiiii(source, sx, sy, d, dx, dy, w, h, sw, sh, flags);
    fxtest::Frame &f = fxtest::gWindow;
    // A nonzero sw or sh marks a scaled blit, which the window image leaves out.
    if (!source || sw || sh) return;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            const int32_t tx = dx + x, ty = dy + y, px = sx + x, py = sy + y;
            // Clips per pixel: with dx = -2, columns 0 and 1 are skipped and source column sx + 2
            // lands at window column 0.
            if (tx < 0 || ty < 0 || tx >= f.width || ty >= f.height) continue;
            if (px < 0 || py < 0 || px >= source->width || py >= source->height) continue;
            f.pixels[size_t(ty) * f.width + tx] = ReadBitMapPixel(source, px, py, 0) & 0xFFFFFF;
        }
}

// Allocation failures on request.
extern "C" void *__real__Z11AllocMemoryii(int32_t size, int32_t clear);
extern "C" void *__wrap__Z11AllocMemoryii(int32_t size, int32_t clear) {
    // The counter stays at 0 once reached: starting from 2, two calls succeed and every later one
    // fails until a test resets it.
    if (fxtest::gAllocationsBeforeFailure == 0) return nullptr;
    if (fxtest::gAllocationsBeforeFailure > 0) fxtest::gAllocationsBeforeFailure--;
    return __real__Z11AllocMemoryii(size, clear);
}
