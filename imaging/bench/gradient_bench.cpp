// Gradient backfills of a 1920x1080 picture: two-colour linear at 30
// degrees (arg 0), radial (arg 1) and conical (arg 2), beside pixman's
// linear, radial and conical gradients of the same size and colours in the
// same run (pixman interpolates in its own way; the work is comparable).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/kernels/gradient.h"

#if defined(VL_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

constexpr int32_t kW = 1920, kH = 1080;
const char *const kKinds[] = {"linear", "radial", "conical"};

// One zero-filled buffer, built on the first call and shared by both benchmarks. Its rows are kW +
// 4 = 1924 pixels long, so each user must pass that row length as well as the width.
std::vector<uint32_t> &Target() {
    static std::vector<uint32_t> pixels(static_cast<size_t>(kW + 4) * kH);
    return pixels;
}

void BM_Gradient(benchmark::State &state) {
    const int kind = static_cast<int>(state.range(0));
    vlGradient g;
    // Zeroed first, so that no field of g is left indeterminate whatever InitGradient sets; the
    // fields chosen below must come after both calls.
    std::memset(&g, 0, sizeof g);
    InitGradient(&g);
    g.type = kind == 0 ? GRADIENT_LINEAR : kind == 1 ? GRADIENT_RADIAL : GRADIENT_CONICAL;
    g.startColour = 0xFF8000;
    g.endColour = 0x0040FF;
    g.angle = 30;
    vlGradientJob job = {Target().data(), 4, 10, 0, 0, kW, kH, kW + 4, &g};
    for (auto _ : state) {
        RenderGradient(&job);
        benchmark::ClobberMemory();
    }
    state.SetLabel(kKinds[kind]);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
// UseRealTime rates the runs by wall clock, so work done on other threads counts in the result.
BENCHMARK(BM_Gradient)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

#if defined(VL_HAVE_PIXMAN)
void BM_PixmanGradient(benchmark::State &state) {
    const int kind = static_cast<int>(state.range(0));
    // Only two stops are filled and the count of 2 is passed below. pixman's channels have 16
    // bits, so each byte is doubled: 0x80 becomes 0x8080, which matches 0xFF8000 and 0x0040FF
    // above.
    pixman_gradient_stop_t stops[3] = {
        {pixman_double_to_fixed(0), {0xFFFF, 0x8080, 0x0000, 0xFFFF}},
        {pixman_double_to_fixed(1), {0x0000, 0x4040, 0xFFFF, 0xFFFF}},
    };
    pixman_image_t *grad;
    if (kind == 0) {
        const double a = 30 * 3.14159265358979323846 / 180;
        // The axis runs 200 pixels either way from the centre. With sin 30 = 0.5 and cos 30 =
        // 0.866, p1 is about (860, 367) and p2 about (1060, 713).
        pixman_point_fixed_t p1 = {pixman_double_to_fixed(kW / 2.0 - 200 * std::sin(a)),
                                   pixman_double_to_fixed(kH / 2.0 - 200 * std::cos(a))};
        pixman_point_fixed_t p2 = {pixman_double_to_fixed(kW / 2.0 + 200 * std::sin(a)),
                                   pixman_double_to_fixed(kH / 2.0 + 200 * std::cos(a))};
        grad = pixman_image_create_linear_gradient(&p1, &p2, stops, 2);
    } else if (kind == 1) {
        pixman_point_fixed_t c = {pixman_double_to_fixed(kW / 2.0),
                                  pixman_double_to_fixed(kH / 2.0)};
        // Both circles share the centre. The inner radius is 0 and the outer is half the diagonal,
        // about 1101 pixels, so the last colour falls on the corners.
        grad = pixman_image_create_radial_gradient(
            &c, &c, 0, pixman_double_to_fixed(std::hypot(kW, kH) / 2), stops, 2);
    } else {
        pixman_point_fixed_t c = {pixman_double_to_fixed(kW / 2.0),
                                  pixman_double_to_fixed(kH / 2.0)};
        grad = pixman_image_create_conical_gradient(&c, pixman_double_to_fixed(30), stops, 2);
    }
    // pixman counts the stride in bytes: 1924 * 4 = 7696. The image only borrows the pixels, so
    // the unref below leaves Target's buffer alone.
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, Target().data(), (kW + 4) * 4);
    for (auto _ : state) {
        // SRC without a mask overwrites the target, so earlier contents have no effect on the
        // result.
        pixman_image_composite32(PIXMAN_OP_SRC, grad, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(grad);
    pixman_image_unref(dst);
    state.SetLabel(kKinds[kind]);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanGradient)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
