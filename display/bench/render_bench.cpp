// The render core against its references on the same data in the same run:
// DisplayBrush of a 256x256 brush into a selected 1920x1080 brush, opaque
// (against memcpy of its rows), through an alpha channel (pixman OVER of an
// a8r8g8b8 source), rotated 30 degrees smoothly (pixman's bilinear
// transform composited OVER) and at transparency 128 (pixman OVER with a
// constant mask); and Flip of a full 1920x1080 frame against memcpy of the
// frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/render/double_buffer.h"
#include "display/render/output_target.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"

#if defined(VL_HAVE_PIXMAN)
#include <pixman.h>
#endif

using brushtest::Call;
using brushtest::Value;

namespace {

constexpr int32_t kW = 1920, kH = 1080, kB = 256;

// A display to draw on, brush 1 (1920x1080) selected as the output, brush
// 2 opaque and brush 3 with a ramp alpha channel (256x256 each).
void Prepare() {
    static bool done = [] {
        brushtest::Machine();
        Call("CreateDisplay", {1, Value::Fields({{"width", 64}, {"height", 48}})});
        vlObjectRef ref{1, nullptr};
        vlDisplay *d = nullptr;
        FindDisplay(&ref, &d);
        MakeCurrentDisplay(brushtest::Machine(), d, 1);
        Call("CreateBrush", {1, kW, kH, 0x203040});
        std::mt19937 rng(5);
        std::vector<Value> opaque, faded;
        for (int32_t i = 0; i < kB * kB; i++) {
            const uint32_t rgb = rng() & 0xFFFFFF;
            opaque.emplace_back(rgb);
            faded.emplace_back(uint32_t(i % kB) << 24 | rgb);
        }
        Call("RGBArrayToBrush", {2, Value::List(opaque), kB, kB});
        Call("RGBArrayToBrush", {3, Value::List(faded), kB, kB, OBJ_ALPHACHANNEL});
        return true;
    }();
    (void)done;
}

void Select() { Call("SelectBrush", {1}); }

void Display(benchmark::State &state, int32_t brush, const Value &tags) {
    Prepare();
    Select();
    for (auto _ : state) {
        const int32_t e = Call("DisplayBrush", {brush, 800, 400, tags}).error;
        if (e) return state.SkipWithError("DisplayBrush failed");
    }
    state.SetItemsProcessed(state.iterations() * kB * kB);
}

void BM_DisplayOpaque(benchmark::State &state) { Display(state, 2, Value::Fields({})); }
void BM_DisplayAlpha(benchmark::State &state) { Display(state, 3, Value::Fields({})); }
void BM_DisplayRotate(benchmark::State &state) {
    Display(state, 2, Value::Fields({{"rotate", 30}, {"smoothscale", 1}}));
}
void BM_DisplayFaded(benchmark::State &state) { Display(state, 2, Value::Fields({{"transparency", 128}})); }
BENCHMARK(BM_DisplayOpaque)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DisplayAlpha)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DisplayRotate)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DisplayFaded)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemcpyRows(benchmark::State &state) {
    std::vector<uint32_t> source(size_t(kB) * kB, 0x123456), target(size_t(kW) * kH);
    for (auto _ : state) {
        for (int32_t y = 0; y < kB; y++)
            std::memcpy(&target[size_t(400 + y) * kW + 800], &source[size_t(y) * kB], kB * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kB * kB);
}
BENCHMARK(BM_MemcpyRows)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A full frame drawn into the draw buffer, then flipped without waiting.
void BM_Flip(benchmark::State &state) {
    Prepare();
    Call("CreateDisplay", {2, Value::Fields({{"width", kW}, {"height", kH}})});
    vlObjectRef ref{2, nullptr};
    vlDisplay *d = nullptr;
    FindDisplay(&ref, &d);
    vlDisplay *previous = gCurrentDisplay;
    MakeCurrentDisplay(brushtest::Machine(), d, 1);
    if (BeginDoubleBuffer(brushtest::Machine(), 0)) return state.SkipWithError("no double buffer");
    for (auto _ : state) {
        d->pendingRects.count = d->pendingRects.capacity;
        FlipDoubleBuffer(brushtest::Machine(), 0);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
    StopDoubleBuffer(brushtest::Machine(), d);
    MakeCurrentDisplay(brushtest::Machine(), previous, 1);
}
BENCHMARK(BM_Flip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemcpyFrame(benchmark::State &state) {
    std::vector<uint32_t> source(size_t(kW + 4) * kH, 0x654321), target(size_t(kW + 4) * kH);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

#if defined(VL_HAVE_PIXMAN)
// pixman's OVER of a 256x256 source into the 1920x1080 target at the same
// place, the source as given (kind 0 opaque x8r8g8b8 through a constant
// mask of 127, kind 1 a8r8g8b8, kind 2 turned by 30 degrees, bilinear).
void PixmanOver(benchmark::State &state, int32_t kind) {
    std::mt19937 rng(5);
    std::vector<uint32_t> source(size_t(kB) * kB), target(size_t(kW) * kH, 0x203040);
    for (int32_t i = 0; i < kB * kB; i++) source[size_t(i)] = uint32_t(i % kB) << 24 | (rng() & 0xFFFFFF);
    pixman_image_t *src = pixman_image_create_bits(kind == 1 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, kB, kB,
                                                   source.data(), kB * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, target.data(), kW * 4);
    pixman_image_t *mask = nullptr;
    int32_t w = kB, h = kB;
    if (kind == 0) {
        const pixman_color_t level = {0, 0, 0, 127 * 257};
        mask = pixman_image_create_solid_fill(&level);
    } else if (kind == 2) {
        // The target box of the turned square; the transform maps its pixels
        // back into the source.
        const double a = 30 * M_PI / 180, c = std::cos(a), s = std::sin(a);
        w = h = static_cast<int32_t>(std::ceil(kB * (c + s)));
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        const double half = kB / 2.0, box = w / 2.0;
        t.matrix[0][0] = pixman_double_to_fixed(c);
        t.matrix[0][1] = pixman_double_to_fixed(-s);
        t.matrix[0][2] = pixman_double_to_fixed(half - c * box + s * box);
        t.matrix[1][0] = pixman_double_to_fixed(s);
        t.matrix[1][1] = pixman_double_to_fixed(c);
        t.matrix[1][2] = pixman_double_to_fixed(half - s * box - c * box);
        pixman_image_set_transform(src, &t);
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 800, 400, w, h);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kB * kB);
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

void BM_PixmanOverMask(benchmark::State &state) { PixmanOver(state, 0); }
void BM_PixmanOver(benchmark::State &state) { PixmanOver(state, 1); }
void BM_PixmanRotateOver(benchmark::State &state) { PixmanOver(state, 2); }
BENCHMARK(BM_PixmanOverMask)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PixmanRotateOver)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace
BENCHMARK_MAIN();
