// RenderInstance of 200 and 1000 quads of a 64x32 skin texture at random
// places and angles into a 1024x768 brush, against pixman compositing the
// same quads OVER an x8r8g8b8 picture (a8r8g8b8 source, affine transform,
// NEAREST filter, no repeat, each quad's bounding box).
#include <benchmark/benchmark.h>

#include <vector>

#include "plugins/kavro/tavlin_render.h"
#include "plugins/kavro/tests/support/quad_scene.h"

namespace {

// Times two renderers on equal input: both benchmarks build their quads through Scene with the
// same arguments and do all preparation before the timed loop, which holds just the draw and the
// compiler barriers. The pixel buffers are zeroed once, so each later pass draws over the result
// of the one before.
constexpr int32_t kWidth = 1024, kHeight = 768;

kavrotest::QuadScene Scene(int64_t quads)
{
    kavrotest::QuadScene scene;
    kavrotest::MakeTexture(&scene, 1, kavrotest::TextureAlpha::kSkin);
    kavrotest::MakeQuads(&scene, int32_t(quads), kWidth, kHeight, 2);
    return scene;
}

void BM_RenderInstance(benchmark::State &state)
{
    kavrotest::QuadScene scene = Scene(state.range(0));
    // Addresses inside the scene are taken here, after Scene has returned; taken in Scene,
    // &scene.image could point at a dead local.
    scene.image.pixels = scene.texels.data();
    for (TavlinQuad &q : scene.quads)
        q.image = &scene.image;
    scene.instance.pose.quads = scene.quads.data();
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    std::vector<uint8_t> alpha(size_t(kWidth) * kHeight);
    const RenderTarget target = {pixels.data(), alpha.data(), kWidth, kHeight, kWidth, kWidth, kFormatARGB32};
    for (auto _ : state) {
        RenderInstance(&scene.instance, &target, 0, 0);
        // Marks the pixels as used, so that the compiler cannot drop the drawing as dead stores.
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(state.range(0)) + " quads");
}

void BM_PixmanQuads(benchmark::State &state)
{
    kavrotest::QuadScene scene = Scene(state.range(0));
    kavrotest::PixmanScene p = kavrotest::MakePixmanScene(&scene, kWidth, kHeight);
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    // Pixman takes the stride in bytes: 1024 pixels of 4 bytes make 4096. The vector keeps
    // ownership of the pixels and must outlive the image.
    pixman_image_t *destination = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, pixels.data(), kWidth * 4);
    for (auto _ : state) {
        kavrotest::PixmanDraw(p, destination);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(destination);
    kavrotest::FreePixmanScene(&p);
    state.SetLabel(std::to_string(state.range(0)) + " quads");
}

BENCHMARK(BM_RenderInstance)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PixmanQuads)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
