// The volume kernel against memcpy of the same bytes (what a channel at
// full volume costs): 96000 frames of each PCM code at volume 32, the
// largest write WriteChannelFrames scales at once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/linux/audio_volume.h"
#include "platform/linux/sound_channel.h"

namespace {

// The generator has a fixed seed, so each run and each kernel works on the same bytes, and both
// vectors are filled before timing starts.
struct Buffers {
    std::vector<uint8_t> in, out;
    explicit Buffers(size_t bytes) : in(bytes), out(bytes) {
        std::mt19937 rng(1);
        for (uint8_t &b : in) b = static_cast<uint8_t>(rng());
    }
};

// Codes 0-5, and 6 for big-endian 16-bit stereo.
void Describe(int code, int32_t *pcmCode, int32_t *flags) {
    *pcmCode = code == 6 ? PCM_STEREO_S16 : code;
    *flags = code == 6 ? PCM_FLAG_BIGENDIAN : 0;
}

void BM_Volume(benchmark::State &state) {
    int32_t pcmCode, flags;
    Describe(static_cast<int>(state.range(0)), &pcmCode, &flags);
    // The size follows the frame size of the code: at 4 bytes a frame (16-bit stereo) it is 96000
    // * 4 = 384000 bytes, which is VL_VOLUME_SCRATCH_BYTES.
    Buffers b(static_cast<size_t>(VL_VOLUME_MAX_FRAMES) * GetPcmFrameSize(pcmCode));
    for (auto _ : state) {
        // Volume 32 halves each sample (101 becomes 50), so the kernel has to compute rather than
        // copy.
        ScalePcmFrames(b.in.data(), b.out.data(), VL_VOLUME_MAX_FRAMES, 32, pcmCode, flags);
        // Nothing reads the output, so these two calls make the compiler treat it as used; without
        // them it could drop the work being timed.
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    // Counts input bytes, so rates can be compared between mono and stereo codes and with
    // BM_Memcpy.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.in.size()));
}

void BM_Memcpy(benchmark::State &state) {
    int32_t pcmCode, flags;
    Describe(static_cast<int>(state.range(0)), &pcmCode, &flags);
    Buffers b(static_cast<size_t>(VL_VOLUME_MAX_FRAMES) * GetPcmFrameSize(pcmCode));
    for (auto _ : state) {
        memcpy(b.out.data(), b.in.data(), b.in.size());
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.in.size()));
}

// The plain kernel, for the record of what the vector forms gain.
void BM_VolumePlain(benchmark::State &state) {
    int32_t pcmCode, flags;
    Describe(static_cast<int>(state.range(0)), &pcmCode, &flags);
    Buffers b(static_cast<size_t>(VL_VOLUME_MAX_FRAMES) * GetPcmFrameSize(pcmCode));
    for (auto _ : state) {
        ScalePcmFramesReference(b.in.data(), b.out.data(), VL_VOLUME_MAX_FRAMES, 32, pcmCode, flags);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.in.size()));
}

// The AVX2 form, which processors without AVX-512 VBMI use.
void BM_VolumeAvx2(benchmark::State &state) {
    int32_t pcmCode, flags;
    Describe(static_cast<int>(state.range(0)), &pcmCode, &flags);
    Buffers b(static_cast<size_t>(VL_VOLUME_MAX_FRAMES) * GetPcmFrameSize(pcmCode));
    // A one-frame call before the timed loop finds out whether the processor has AVX2: a negative
    // result marks the run as skipped, so no rate is reported for work that was not done.
    if (ScalePcmFramesWith(VOLUME_AVX2, b.in.data(), b.out.data(), 1, 32, pcmCode, flags) < 0) {
        state.SkipWithError("no AVX2");
        return;
    }
    for (auto _ : state) {
        ScalePcmFramesWith(VOLUME_AVX2, b.in.data(), b.out.data(), VL_VOLUME_MAX_FRAMES, 32, pcmCode, flags);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.in.size()));
}

// DenseRange includes both ends: seven runs with state.range(0) from 0 to 6, which Describe turns
// into a code and flags.
BENCHMARK(BM_Volume)->DenseRange(0, 6);
BENCHMARK(BM_VolumeAvx2)->DenseRange(0, 6);
BENCHMARK(BM_Memcpy)->DenseRange(0, 6);
BENCHMARK(BM_VolumePlain)->DenseRange(0, 6);

}  // namespace

int main(int argc, char **argv) {
    static const char *const kForms[] = {"plain", "SSE2", "AVX2", "AVX-512"};
    // The names are indexed by the VOLUME_ constants and must keep their order (VOLUME_AVX2 is 2,
    // "AVX2"). The context is printed ahead of the results, so it is added before the benchmarks
    // run.
    benchmark::AddCustomContext("volume_kernel", kForms[ChosenVolumeKernel()]);
    benchmark::Initialize(&argc, argv);
    // Initialize takes the flags it knows out of argv; an argument left over ends the program
    // before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
