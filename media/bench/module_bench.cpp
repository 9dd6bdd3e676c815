// RenderModuleFrames against libxmp on the "M.K." modules of
// tecnoballz-data: 60 seconds of each at 48000 Hz, 16-bit stereo (libxmp
// with nearest-neighbour interpolation and no effects processing), in the
// same run. bench/module_vs_libxmp.sh prints the ratio.
#include <benchmark/benchmark.h>

#if __has_include(<xmp.h>)
#include <xmp.h>

#include <string>
#include <vector>

#include "media/sound/module_player.h"
#include "media/sound/music_file.h"
#include "media/sound/sample_data.h"
#include "media/tests/support/game_modules.h"
#include "platform/linux/audio_hooks.h"

namespace {

constexpr int32_t kFrames = 60 * 48000;

const std::vector<std::string> &Modules() {
    static std::vector<std::string> paths = sound_test::GameModules();
    return paths;
}

void BM_RenderModuleFrames(benchmark::State &state) {
    gAudioHooks.InitModulePlayer = InitModulePlayer;
    gAudioHooks.RenderModuleFrames = RenderModuleFrames;
    const std::string &path = Modules()[static_cast<size_t>(state.range(0))];
    std::vector<int16_t> out(48000 * 2);
    for (auto _ : state) {
        state.PauseTiming();
        int32_t kind = 0, seekable = 0, subsongs = 0;
        void *music = nullptr;
        OpenMusicFile(path.c_str(), 0, &kind, &music, &seekable, &subsongs);
        state.ResumeTiming();
        for (int32_t done = 0; done < kFrames; done += 48000)
            RenderModuleFrames(static_cast<vlModulePlayer *>(music), out.data(), 48000);
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        FreeMusic(kind, music);
        state.ResumeTiming();
    }
}

void BM_Libxmp(benchmark::State &state) {
    const std::string &path = Modules()[static_cast<size_t>(state.range(0))];
    std::vector<int16_t> out(48000 * 2);
    for (auto _ : state) {
        state.PauseTiming();
        xmp_context ctx = xmp_create_context();
        xmp_load_module(ctx, path.c_str());
        xmp_start_player(ctx, 48000, 0);
        xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
        xmp_set_player(ctx, XMP_PLAYER_DSP, 0);
        state.ResumeTiming();
        for (int32_t done = 0; done < kFrames; done += 48000)
            xmp_play_buffer(ctx, out.data(), 48000 * 4, 0);
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        xmp_end_player(ctx);
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        state.ResumeTiming();
    }
}

void Args(benchmark::internal::Benchmark *b) {
    for (size_t i = 0; i < Modules().size(); i++) b->Arg(static_cast<int64_t>(i));
}

BENCHMARK(BM_RenderModuleFrames)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libxmp)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
#endif

BENCHMARK_MAIN();
