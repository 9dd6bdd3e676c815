// The display library's picture work against pixman on the same data in the
// same run: tiling a 10x10 and a 64x64 texture over 1920x1080 (TileBitMap
// against pixman's SRC of a PIXMAN_REPEAT_NORMAL source), and a display's
// picture following its window from 640x480 to 1920x1080, nearest (arg 0)
// and smooth (arg 1): ResizeDisplay as the user's resize runs it (picture
// scaled, canvas and composite made again; no window) against pixman's
// NEAREST or BILINEAR scale of the same picture.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "display/display_library.h"
#include "display/display_list.h"
#include "display/graphics/graphics_helpers.h"
#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

#if defined(VL_HAVE_PIXMAN)
#include "imaging/tests/support/pixman_reference.h"
#endif

namespace {

constexpr int32_t kW = 1920, kH = 1080, kPictureW = 640, kPictureH = 480;

std::vector<uint32_t> Noise(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(size_t(w + 4) * h);
    for (uint32_t &p : v) p = rng() & 0xFFFFFF;
    return v;
}

vlBitMap *TextureBitMap(int32_t size) {
    vlBitMap *b = AllocBitMap(size, size);
    std::vector<uint32_t> pixels = Noise(size, size, 7);
    for (int32_t y = 0; y < size; y++)
        for (int32_t x = 0; x < size; x++)
            reinterpret_cast<uint32_t *>(b->pixels + int64_t(y) * b->bytesPerRow)[x] = pixels[size_t(y) * size + x];
    return b;
}

void BM_TileBitMap(benchmark::State &state) {
    gDisplayPixelFormat = PIXFMT_ARGB32;
    const int32_t size = static_cast<int32_t>(state.range(0));
    vlBitMap *texture = TextureBitMap(size), *target = AllocBitMap(kW, kH);
    for (auto _ : state) {
        TileBitMap(target, 0, 0, kW, kH, texture, 3, 5, size, size, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
    FreeBitMap(texture);
    FreeBitMap(target);
}
BENCHMARK(BM_TileBitMap)->Arg(10)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();

vlDisplay *PictureDisplay(vlVmState **stateOut) {
    static vlVmState *state = nullptr;
    if (!state) {
        gDisplayPixelFormat = PIXFMT_ARGB32;
        state = VmOpen();
        RegisterDisplayLibrary(state);
        VmPushString(state, "createdisplay");
        VmGetTable(state, VM_GLOBALS_INDEX);
        VmPushNumber(state, 2);
        VmPCall(state, 1, 0, 0);
    }
    *stateOut = state;
    return gDisplayList;
}

void BM_ResizeDisplay(benchmark::State &state) {
    vlVmState *vm = nullptr;
    vlDisplay *d = PictureDisplay(&vm);
    const int32_t smooth = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ResizeDisplay(vm, d, KEEPPOSITION, KEEPPOSITION, kPictureW, kPictureH, 0, smooth, 1, 1);
        state.ResumeTiming();
        ResizeDisplay(vm, d, KEEPPOSITION, KEEPPOSITION, kW, kH, 0, smooth, 1, 1);
        benchmark::ClobberMemory();
    }
    state.SetLabel(smooth ? "smooth" : "nearest");
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_ResizeDisplay)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

#if defined(VL_HAVE_PIXMAN)
void BM_PixmanTile(benchmark::State &state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    std::vector<uint32_t> texture = Noise(size, size, 7), target(size_t(kW + 4) * kH);
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_x8r8g8b8, size, size, texture.data(), (size + 4) * 4);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, target.data(), (kW + 4) * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 3, 5, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanTile)->Arg(10)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PixmanResize(benchmark::State &state) {
    const int smooth = static_cast<int>(state.range(0));
    std::vector<uint32_t> picture = Noise(kPictureW, kPictureH, 9), target(size_t(kW + 4) * kH);
    pixman_image_t *src = PixmanScaleSource(picture.data(), kPictureW, kPictureH, (kPictureW + 4) * 4, kW, kH, smooth);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, target.data(), (kW + 4) * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetLabel(smooth ? "smooth" : "nearest");
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanResize)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
