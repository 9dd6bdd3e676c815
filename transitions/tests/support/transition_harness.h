// The transitionfx tests' machine and fixtures: the brush tests' machine
// with the bgpic and transitionfx libraries, an off-screen display whose
// canvas is copied at every frame wait, scripted event servicing, and
// pictures whose pixels say where they come from: old(x, y) and new(x, y)
// encode the position and the picture, so every captured pixel can be
// traced.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_record.h"
#include "display/layers/layers_library.h"
#include "display/tests/support/brush_harness.h"
#include "imaging/bitmap.h"
#include "platform/linux/event_hooks.h"
#include "text/text_library.h"
#include "transitions/transition_effect.h"
#include "transitions/transitionfx_library.h"

struct vlAsyncDraw;

namespace fxtest {

using namespace brushtest;

inline vlVmState *FxMachine() {
    static vlVmState *state = [] {
        vlVmState *s = Machine();
        RegisterLayersLibrary(s);
        RegisterTextLibrary(s);
        RegisterBgpicLibrary(s);
        RegisterTransitionfxLibrary(s);
        return s;
    }();
    return state;
}

// Pixel codes: 23 bits of position and a tag in the low nibble.
constexpr uint32_t kOld = 1, kNew = 2;
inline uint32_t Code(int32_t x, int32_t y, uint32_t tag) {
    return (uint32_t(x) << 12 | uint32_t(y) << 4 | tag) & 0xFFFFFF;
}
inline uint32_t OldPixel(int32_t x, int32_t y) { return Code(x, y, kOld); }
inline uint32_t NewPixel(int32_t x, int32_t y) { return Code(x, y, kNew); }
inline uint32_t TagOf(uint32_t c) { return c & 0xF; }

// A frame: the canvas's pixels, row by row.
struct Frame {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
};

Frame CopyOf(const vlBitMap *bitmap);

// Every frame wait of the program keeps a copy of the current display's
// canvas here (frames[0] is taken by the test before the run).
extern std::vector<Frame> gFrames;
// The canvas at the first event servicing of a run (before its first step).
extern Frame gBefore;
// Called at every event servicing with the number of frames waited so
// far; its result is what ServiceEvents answers (1: quit, with *error).
extern std::function<int32_t(int32_t frames, int32_t *error)> gServiceScript;
// What the program put into the window unscaled (reset by ResetWindow),
// and a copy of it at every frame wait.
extern Frame gWindow;
extern std::vector<Frame> gWindowFrames;
// The window image at the first event servicing of a run.
extern Frame gWindowBefore;
// The window image becomes the display's composite (or canvas).
void ResetWindow(vlDisplay *d);
// The number of AllocMemory calls that succeed before one fails (-1: none fails).
extern int64_t gAllocationsBeforeFailure;

void InstallServiceScript();

// The current display's canvas filled with the old pattern.
void PaintOld(vlDisplay *d);
// A background picture of the new pattern under the numeric id.
vlBGPic *MakeNewBGPic(int32_t id, int32_t width, int32_t height);
// A brush of the new pattern (optionally a mask that hides every pixel with
// (x + y) % 3 == 0, or an alpha channel of 255 and 0 in that pattern).
void MakeNewBrush(int32_t id, int32_t width, int32_t height, int32_t kind = -1);

// An asynchronous run of the record's effect on the current display (the
// job the command pushed, NULL on failure) and its end.
vlAsyncDraw *StartAsync(vlTransitionEffect rec);
void EndAsync(vlAsyncDraw *job);

class FxTest : public BrushTest {
protected:
    void SetUp() override {
        BrushTest::SetUp();
        FxMachine();
        InstallServiceScript();
        gFrames.clear();
        gWindowFrames.clear();
        gWindow = Frame{};
        gServiceScript = nullptr;
        gAllocationsBeforeFailure = -1;
    }
    void TearDown() override {
        gServiceScript = nullptr;
        gAllocationsBeforeFailure = -1;
        BrushTest::TearDown();
    }
};

}  // namespace fxtest
