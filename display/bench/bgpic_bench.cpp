// Background pictures against pixman on the same data in the same run: a
// 1920x1080 radial gradient picture (CreateGradientBGPic against pixman's
// radial gradient composited SRC into an x8r8g8b8 picture of that size) and
// ScaleBGPic of a 1920x1080 picture to 1280x720 smoothly (against pixman's
// bilinear scale composited SRC).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "display/tests/support/brush_machine.h"
#include "imaging/gradient_record.h"

#if defined(VL_HAVE_PIXMAN)
#include <pixman.h>
#endif

using brushtest::Call;
using brushtest::Value;

namespace {

constexpr int32_t kW = 1920, kH = 1080, kSW = 1280, kSH = 720;

void BM_CreateGradientBGPic(benchmark::State &state) {
    brushtest::Machine();
    for (auto _ : state) {
        if (Call("CreateGradientBGPic", {1, GRADIENT_RADIAL, 0xFF2010, 0x1030FF, kW, kH}).error)
            return state.SkipWithError("CreateGradientBGPic failed");
    }
    Call("FreeBGPic", {1});
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_CreateGradientBGPic)->Unit(benchmark::kMillisecond)->UseRealTime();

// Picture 2: 1920x1080 of noise over smooth ramps.
void MakeNoisePicture() {
    std::mt19937 rng(11);
    std::vector<Value> pixels;
    pixels.reserve(size_t(kW) * kH);
    for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++)
            pixels.emplace_back(uint32_t(x * 255 / kW) << 16 | uint32_t(y * 255 / kH) << 8 | uint32_t(rng() & 0x7F));
    Call("RGBArrayToBrush", {2, Value::List(pixels), kW, kH});
    Call("BrushToBGPic", {2, 2});
    Call("FreeBrush", {2});
}

// Each round scales from the base to 1280x720 and back to a single pixel
// (so the next round scales again; the single pixel costs next to nothing).
void BM_ScaleBGPicSmooth(benchmark::State &state) {
    brushtest::Machine();
    MakeNoisePicture();
    for (auto _ : state) {
        if (Call("ScaleBGPic", {2, kSW, kSH, 1}).error || Call("ScaleBGPic", {2, 1, 1}).error)
            return state.SkipWithError("ScaleBGPic failed");
    }
    Call("FreeBGPic", {2});
    state.SetItemsProcessed(state.iterations() * kSW * kSH);
}
BENCHMARK(BM_ScaleBGPicSmooth)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(VL_HAVE_PIXMAN)
void BM_PixmanRadialSrc(benchmark::State &state) {
    std::vector<uint32_t> target(size_t(kW) * kH);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, target.data(), kW * 4);
    // Centred, reaching the farthest corner.
    const pixman_point_fixed_t centre = {pixman_int_to_fixed(kW / 2), pixman_int_to_fixed(kH / 2)};
    const pixman_fixed_t radius = pixman_double_to_fixed(1101.4);
    const pixman_gradient_stop_t stops[2] = {{0, {0xFFFF, 0x2020, 0x1010, 0xFFFF}},
                                             {pixman_fixed_1, {0x1010, 0x3030, 0xFFFF, 0xFFFF}}};
    pixman_image_t *gradient = pixman_image_create_radial_gradient(&centre, &centre, 0, radius, stops, 2);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, gradient, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(gradient);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanRadialSrc)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PixmanBilinearScale(benchmark::State &state) {
    std::mt19937 rng(11);
    std::vector<uint32_t> source(size_t(kW) * kH), target(size_t(kSW) * kSH);
    for (uint32_t &p : source) p = rng() & 0xFFFFFF;
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, source.data(), kW * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSW, kSH, target.data(), kSW * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kW) / kSW), pixman_double_to_fixed(double(kH) / kSH));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kSW, kSH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kSW * kSH);
}
BENCHMARK(BM_PixmanBilinearScale)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
BENCHMARK_MAIN();
