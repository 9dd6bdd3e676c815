// RenderModuleFrames against libxmp on the "M.K." modules of
// tecnoballz-data: 60 seconds of each at 48000 Hz, 16-bit stereo (libxmp
// with nearest-neighbour interpolation and no effects processing), in the
// same run. bench/module_vs_libxmp.sh prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/sound/module_player.h"
#include "media/sound/music_file.h"
#include "media/sound/sample_data.h"
#include "media/sound/sample_mixing.h"
#include "platform/linux/memory.h"
#include "media/tests/support/game_modules.h"
#include "platform/linux/audio_hooks.h"

#if __has_include(<xmp.h>)
#include <xmp.h>

namespace {

// Times a module player against libxmp, and a sample mixer against a hand-written float loop. The
// two module benchmarks pick a path by index from one shared list, open it with the timer paused,
// render it in one-second blocks and close it with the timer paused again. The two mixing
// benchmarks read the same eight generated sources, which are built once and kept. The module half
// is compiled only where xmp.h is found, the mixing half in either case.
constexpr int32_t kFrames = 60 * 48000;

const std::vector<std::string> &Modules() {
    // Built on the first call and kept, so an index handed out by Args means the same path when
    // the benchmark runs.
    static std::vector<std::string> paths = sound_test::GameModules();
    return paths;
}

void BM_RenderModuleFrames(benchmark::State &state) {
    // The hooks are filled before the first file is opened; the timed loop calls
    // RenderModuleFrames directly.
    gAudioHooks.InitModulePlayer = InitModulePlayer;
    gAudioHooks.RenderModuleFrames = RenderModuleFrames;
    const std::string &path = Modules()[static_cast<size_t>(state.range(0))];
    // One second of interleaved stereo, 96000 samples, overwritten by each block.
    std::vector<int16_t> out(48000 * 2);
    for (auto _ : state) {
        // Each iteration opens the module afresh, so that rendering starts from a new player and
        // loading stays out of the time.
        state.PauseTiming();
        int32_t kind = 0, seekable = 0, subsongs = 0;
        void *music = nullptr;
        OpenMusicFile(path.c_str(), 0, &kind, &music, &seekable, &subsongs);
        state.ResumeTiming();
        // 2880000 frames in steps of 48000 make 60 calls.
        for (int32_t done = 0; done < kFrames; done += 48000)
            RenderModuleFrames(static_cast<vlModulePlayer *>(music), out.data(), 48000);
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        FreeMusic(kind, music);
        // The timer must be running again here, because the next iteration begins by pausing it.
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
        // libxmp accepts these two settings only while a player is started, so they come after
        // xmp_start_player.
        xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
        xmp_set_player(ctx, XMP_PLAYER_DSP, 0);
        state.ResumeTiming();
        // xmp_play_buffer counts bytes, not frames: 48000 * 4 = 192000. Its last argument 0 turns
        // off the loop check, so a module shorter than 60 seconds plays on.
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

// Apply calls this at registration, before main, and adds one run per module with its index as the
// argument.
void Args(benchmark::internal::Benchmark *b) {
    for (size_t i = 0; i < Modules().size(); i++) b->Arg(static_cast<int64_t>(i));
}

BENCHMARK(BM_RenderModuleFrames)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libxmp)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
#endif

namespace {

// MixSample of eight 10-second 16-bit stereo sources against a plain float
// loop with the same sum, clamp and store.
constexpr int64_t kMixFrames = 10 * 44100;

std::vector<vlSampleData *> &MixSources() {
    static std::vector<vlSampleData *> sources = [] {
        std::vector<vlSampleData *> v;
        for (int i = 0; i < 8; i++) {
            uint8_t *block = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(kMixFrames * 4), 0));
            int16_t *w = reinterpret_cast<int16_t *>(block);
            // The remainder keeps samples within -10000..9999, and the factor i + 3 gives each
            // source its own slope. Source 0 starts -10000, -9889, -9778.
            for (int64_t k = 0; k < kMixFrames * 2; k++) w[k] = static_cast<int16_t>((k * (i + 3) * 37) % 20000 - 10000);
            vlPcmFormat f;
            PcmFormatOfCode(PCM_STEREO_S16, false, &f);
            vlSampleData *d = nullptr;
            NewSampleData(block, kMixFrames, 44100, &f, &d);
            v.push_back(d);
        }
        return v;
    }();
    return sources;
}

void BM_MixSample(benchmark::State &state) {
    std::vector<vlMixSource> sources;
    // Each source is listed at 44100, the same rate as the output.
    for (vlSampleData *d : MixSources()) sources.push_back({d, 44100});
    for (auto _ : state) {
        vlSampleData *out = nullptr;
        // The count 8 must match the number of sources MixSources builds.
        MixSamples(sources.data(), 8, kMixFrames, 44100, SAMPLEFMT_STEREO16, &out);
        benchmark::DoNotOptimize(out->frames);
        FreeSampleData(out);
    }
}

void BM_MixFloat(benchmark::State &state) {
    for (auto _ : state) {
        // The sums accumulate over the sources, so each iteration needs a zeroed buffer.
        std::vector<float> sums(static_cast<size_t>(kMixFrames) * 2, 0.0f);
        for (vlSampleData *d : MixSources()) {
            const int16_t *w = reinterpret_cast<const int16_t *>(d->frames);
            // The position is kept as a double and converted for each frame although the step is
            // 1.0, so index equals j here.
            double offset = 0;
            for (int64_t j = 0; j < kMixFrames; j++) {
                int64_t index = static_cast<int64_t>(offset);
                sums[2 * j] += w[2 * index] * 256.0f;
                sums[2 * j + 1] += w[2 * index + 1] * 256.0f;
                offset += 1.0;
            }
        }
        int16_t *out = static_cast<int16_t *>(malloc(static_cast<size_t>(kMixFrames) * 4));
        for (int64_t k = 0; k < kMixFrames * 2; k++) {
            // Limits the sum to 24 bits before the shift. At k = 0 all eight sources hold -10000,
            // which adds up to -20480000, is clamped to -8388608 and stored as -32768.
            float v = sums[k] < -8388608.0f ? -8388608.0f : sums[k] > 8388607.0f ? 8388607.0f : sums[k];
            out[k] = static_cast<int16_t>(static_cast<int32_t>(v) >> 8);
        }
        benchmark::DoNotOptimize(out);
        free(out);
    }
}

BENCHMARK(BM_MixSample)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixFloat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
