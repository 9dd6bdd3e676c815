// LoadBrush and LoadBGPic of a 1920x1080 PNG (the picture readers installed
// as the player installs them) against libpng's reading of the same file
// through LoadPngFile, in the same run: what the brush or the background
// picture adds to reading the picture (the raw image and the bitmap in the
// display's pixel format).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "display/tests/support/brush_machine.h"
#include "media/formats/png_glue.h"
#include "platform/linux/memory.h"
#include "player/player_libraries.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080;

// A noisy picture with smooth areas, written once.
const std::string &Picture() {
    static const std::string path = [] {
        const char *base = std::getenv("TMPDIR");
        std::string p = std::string(base && *base ? base : "/tmp") + "/vl_brush_load_bench.png";
        std::vector<uint32_t> pixels(size_t(kW) * kH);
        std::mt19937 rng(9);
        for (int32_t y = 0; y < kH; y++)
            for (int32_t x = 0; x < kW; x++)
                pixels[size_t(y) * kW + x] = uint32_t(x * 255 / kW) << 16 | uint32_t(y * 255 / kH) << 8 | (rng() & 0x3F);
        SavePngFile(p.c_str(), pixels.data(), kW, kH, 0);
        return p;
    }();
    return path;
}

// The load command of one library, again and again under the same id.
void Load(benchmark::State &state, const char *load, const char *free) {
    InstallPlayerLibraries();
    // No status lines on standard output, which carries the results.
    SetRuntimeTag(brushtest::Machine(), VL_TAG_QUIET, 1);
    const std::string &file = Picture();
    for (auto _ : state) {
        if (brushtest::Call(load, {1, file}).error) return state.SkipWithError("loading failed");
    }
    brushtest::Call(free, {1});
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_LoadBrush(benchmark::State &state) { Load(state, "LoadBrush", "FreeBrush"); }
void BM_LoadBGPic(benchmark::State &state) { Load(state, "LoadBGPic", "FreeBGPic"); }
BENCHMARK(BM_LoadBrush)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadBGPic)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadPngFile(benchmark::State &state) {
    const std::string &file = Picture();
    for (auto _ : state) {
        int32_t w = 0, h = 0, alpha = 0;
        uint32_t *pixels = nullptr;
        vlErrorCode e = 0;
        LoadPngFile(file.c_str(), &w, &h, &pixels, &alpha, &e);
        if (e) return state.SkipWithError("LoadPngFile failed");
        FreeMemory(pixels);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_LoadPngFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
