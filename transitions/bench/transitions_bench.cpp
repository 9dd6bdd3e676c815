// The transition effects against their references on the same data in the
// same run, at 1920x1080 with the frame wait a no-op: one PUSHLEFT frame
// (both whole pictures onto the display) against two pixman SRC composites
// of the same two rectangles; the PUZZLE initialisation at tile size 5
// (83,545 tiles) against a Fisher-Yates shuffle of as many ints; and the
// cost of one pass of the synchronous loop around a step that draws nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/bgpic/bgpic_library.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"
#include "transitions/effects/effect_steps.h"
#include "transitions/transition_helpers.h"
#include "transitions/transitionfx_library.h"

#if defined(VL_HAVE_PIXMAN)
#include <pixman.h>
#endif

using brushtest::Call;
using brushtest::Value;

// The frame wait does nothing here: only the effects' own work is measured.
extern "C" void __wrap__Z16WaitDisplayFrameP9vlVmState(vlVmState *) {}

namespace {

constexpr int32_t kW = 1920, kH = 1080;

vlDisplay *Prepare() {
    static vlDisplay *display = [] {
        vlVmState *s = brushtest::Machine();
        RegisterBgpicLibrary(s);
        RegisterTransitionfxLibrary(s);
        Call("CreateDisplay", {1, Value::Fields({{"width", kW}, {"height", kH}})});
        vlObjectRef ref{1, nullptr};
        vlDisplay *d = nullptr;
        FindDisplay(&ref, &d);
        MakeCurrentDisplay(s, d, 1);
        return d;
    }();
    return display;
}

vlBitMap *Picture(uint32_t seed) {
    vlBitMap *b = AllocBitMap(kW, kH);
    for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++) WriteBitMapPixel(b, x, y, (uint32_t(x) * seed + uint32_t(y)) & 0xFFFFFF, 0);
    return b;
}

vlTransitionEffect Record(int32_t effect, int32_t speed, vlBitMap *newPicture, vlBitMap *oldPicture) {
    vlTransitionEffect rec{};
    rec.state = brushtest::Machine();
    rec.targetKind = FXTARGET_BGPIC;
    rec.effect = effect;
    rec.speed = speed;
    rec.width = rec.outputWidth = kW;
    rec.height = rec.outputHeight = kH;
    rec.newPicture = newPicture;
    rec.oldPicture = oldPicture;
    rec.bltFlags = 4;
    return rec;
}

// Frames of an effect through its step function, the frame number wrapping.
void RunFrames(benchmark::State &state, int32_t effect, int32_t speed, vlEffectStepFn step, vlEffectDestroyFn destroy) {
    Prepare();
    vlBitMap *n = Picture(3), *o = Picture(5);
    vlTransitionEffect rec = Record(effect, speed, n, o);
    step(&rec, nullptr);
    rec.stepMode = 1;
    for (auto _ : state) {
        int32_t done = 0;
        if (rec.frame >= rec.frameCount) rec.frame = 0;
        step(&rec, &done);
    }
    if (destroy) destroy(&rec, 1);
    FreeMemory(rec.effectState);
    FreeBitMap(n);
    FreeBitMap(o);
}

void BM_PushLeftFrame(benchmark::State &state) { RunFrames(state, FX_PUSHLEFT, NORMALSPEED, PushStep, nullptr); }
BENCHMARK(BM_PushLeftFrame)->Unit(benchmark::kMicrosecond);

#if defined(VL_HAVE_PIXMAN)
void BM_PixmanTwoSrc(benchmark::State &state) {
    vlDisplay *d = Prepare();
    vlBitMap *n = Picture(3), *o = Picture(5);
    auto image = [](vlBitMap *b) {
        return pixman_image_create_bits(PIXMAN_x8r8g8b8, b->width, b->height, reinterpret_cast<uint32_t *>(b->pixels),
                                        b->bytesPerRow);
    };
    pixman_image_t *pn = image(n), *po = image(o), *target = image(d->canvas);
    const int32_t step = kW / 40;
    int32_t p = step;
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, pn, nullptr, target, kW - p, 0, 0, 0, 0, 0, p, kH);
        pixman_image_composite32(PIXMAN_OP_SRC, po, nullptr, target, 0, 0, 0, 0, p, 0, kW - p, kH);
        p = p + step > kW ? step : p + step;
    }
    pixman_image_unref(pn);
    pixman_image_unref(po);
    pixman_image_unref(target);
    FreeBitMap(n);
    FreeBitMap(o);
}
BENCHMARK(BM_PixmanTwoSrc)->Unit(benchmark::kMicrosecond);
#endif

void BM_CrossFadeFrame(benchmark::State &state) {
    RunFrames(state, FX_CROSSFADE, 1, CrossFadeStep, FreeCrossFadeState);
}
BENCHMARK(BM_CrossFadeFrame)->Unit(benchmark::kMicrosecond);

void BM_DissolveFrame(benchmark::State &state) {
    RunFrames(state, FX_DISSOLVE, 1, DissolveStep, FreeDissolveState);
}
BENCHMARK(BM_DissolveFrame)->Unit(benchmark::kMicrosecond);

void BM_ZoomCenterFrame(benchmark::State &state) { RunFrames(state, 61, NORMALSPEED, StretchZoomStep, nullptr); }
BENCHMARK(BM_ZoomCenterFrame)->Unit(benchmark::kMicrosecond);

void BM_StrudelFrame(benchmark::State &state) {
    RunFrames(state, FX_STRUDEL, NORMALSPEED, StrudelStep, FreeStrudelState);
}
BENCHMARK(BM_StrudelFrame)->Unit(benchmark::kMicrosecond);

void BM_Water1Frame(benchmark::State &state) { RunFrames(state, FX_WATER1, NORMALSPEED, WaterStep, FreeWaterState); }
BENCHMARK(BM_Water1Frame)->Unit(benchmark::kMicrosecond);

#if defined(VL_HAVE_PIXMAN)
// A cross-fade frame in pixman: SRC of the new picture, OVER of the old one
// through a solid a8 mask at 255 - h, and the copy into the canvas.
void BM_PixmanCrossFade(benchmark::State &state) {
    vlDisplay *d = Prepare();
    vlBitMap *n = Picture(3), *o = Picture(5), *work = AllocBitMap(kW, kH);
    auto image = [](vlBitMap *b) {
        return pixman_image_create_bits(PIXMAN_x8r8g8b8, b->width, b->height, reinterpret_cast<uint32_t *>(b->pixels),
                                        b->bytesPerRow);
    };
    pixman_image_t *pn = image(n), *po = image(o), *pw = image(work);
    int32_t h = 1;
    for (auto _ : state) {
        pixman_color_t c{0, 0, 0, uint16_t((255 - h) * 257)};
        pixman_image_t *mask = pixman_image_create_solid_fill(&c);
        pixman_image_composite32(PIXMAN_OP_SRC, pn, nullptr, pw, 0, 0, 0, 0, 0, 0, kW, kH);
        pixman_image_composite32(PIXMAN_OP_OVER, po, mask, pw, 0, 0, 0, 0, 0, 0, kW, kH);
        pixman_image_unref(mask);
        for (int32_t y = 0; y < kH; y++)
            std::memcpy(d->canvas->pixels + int64_t(y) * d->canvas->bytesPerRow,
                        work->pixels + int64_t(y) * work->bytesPerRow, size_t(kW) * 4);
        h = h == 254 ? 1 : h + 1;
    }
    pixman_image_unref(pn);
    pixman_image_unref(po);
    pixman_image_unref(pw);
    FreeBitMap(n);
    FreeBitMap(o);
    FreeBitMap(work);
}
BENCHMARK(BM_PixmanCrossFade)->Unit(benchmark::kMicrosecond);
#endif

// SUN at speed 1 (about 2,700 frames at 1920x1080) seeking in display
// mode: to the frame before the last from frame 0 (the reset is not
// timed), to frame 1 the same way (one ellipse and the whole picture drawn
// through the mask: the floor of any seek), and from the middle frame to the next
// one, as a caller stepping by seeks does.
struct SunSeek {
    vlBitMap *n = Picture(3), *o = Picture(5);
    vlTransitionEffect rec = Record(FX_SUN, 1, n, o);
    SunSeek() {
        Prepare();
        SunStep(&rec, nullptr);
    }
    ~SunSeek() {
        FreeSunState(&rec, 1);
        FreeMemory(rec.effectState);
        FreeBitMap(n);
        FreeBitMap(o);
    }
    void Seek(int32_t frame) {
        rec.stepMode = 2;
        rec.frame = frame;
        int32_t done = 0;
        SunStep(&rec, &done);
        rec.stepMode = 1;
    }
};

void SunSeekFromStart(benchmark::State &state, bool toLast) {
    SunSeek sun;
    const int32_t to = toLast ? sun.rec.frameCount - 1 : 1;
    for (auto _ : state) {
        state.PauseTiming();
        sun.Seek(0);
        state.ResumeTiming();
        sun.Seek(to);
    }
    state.counters["frames"] = sun.rec.frameCount;
}
void BM_SunSeekSpeed1(benchmark::State &state) { SunSeekFromStart(state, true); }
BENCHMARK(BM_SunSeekSpeed1)->Unit(benchmark::kMillisecond);
void BM_SunSeekFrame1(benchmark::State &state) { SunSeekFromStart(state, false); }
BENCHMARK(BM_SunSeekFrame1)->Unit(benchmark::kMillisecond);

void BM_SunSeekNextFrame(benchmark::State &state) {
    SunSeek sun;
    const int32_t middle = sun.rec.frameCount / 2;
    for (auto _ : state) {
        state.PauseTiming();
        sun.Seek(middle);
        state.ResumeTiming();
        sun.Seek(middle + 1);
    }
}
BENCHMARK(BM_SunSeekNextFrame)->Unit(benchmark::kMillisecond);

void BM_PuzzleInit(benchmark::State &state) {
    Prepare();
    vlTransitionEffect rec = Record(FX_PUZZLE, 5, nullptr, nullptr);
    for (auto _ : state) {
        rec.speed = 5;
        PuzzleStep(&rec, nullptr);
        FreePuzzleState(&rec, 1);
        FreeMemory(rec.effectState);
        rec.effectState = nullptr;
    }
    state.counters["tiles"] = rec.frameCount;
}
BENCHMARK(BM_PuzzleInit)->Unit(benchmark::kMicrosecond);

void BM_FisherYates(benchmark::State &state) {
    const int32_t count = (kW / 5 + 1) * (kH / 5 + 1);
    std::vector<int32_t> order(size_t(count), 0);
    for (auto _ : state) {
        for (int32_t i = 0; i < count; i++) order[size_t(i)] = i;
        for (int32_t i = count - 1; i > 0; i--) std::swap(order[size_t(i)], order[size_t(drand48() * (i + 1))]);
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_FisherYates)->Unit(benchmark::kMicrosecond);

// 1001 passes of the synchronous loop: stripes of a 1001-pixel-wide brush
// far outside the display, so each step draws nothing.
void BM_EmptyStepLoop(benchmark::State &state) {
    Prepare();
    static const bool made = [] {
        vlObjectRef ref{7, nullptr};
        vlBrush *b = nullptr;
        return NewBrush(&ref, 1001, 1, 0, 0, 0, 0, 0, &b) == 0;
    }();
    (void)made;
    for (auto _ : state) Call("DisplayBrushFX", {7, 100000, 0, 0, 1});
    state.counters["passes"] = 1001;
}
BENCHMARK(BM_EmptyStepLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
