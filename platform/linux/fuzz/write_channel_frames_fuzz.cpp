// Fuzz target: WriteChannelFrames with any PCM code, flags, volume and
// frame count over a buffer that holds exactly those frames. The device is
// a stand-in that reads every byte it is handed, so a write beyond the
// frames or the scratch buffer (both allocated to size) is caught, and
// checks that a scaled write never exceeds the scratch bound.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/audio_volume.h"
#include "platform/linux/optional_libs_alsa.h"
#include "platform/linux/sound_channel.h"

namespace {

int32_t gFrameSize = 0;
uint32_t gSum = 0;

snd_pcm_sframes_t ReadAll(snd_pcm_t *, const void *buffer, snd_pcm_uframes_t frames) {
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    for (size_t i = 0; i < frames * static_cast<size_t>(gFrameSize); i++) gSum += bytes[i];
    return static_cast<snd_pcm_sframes_t>(frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    int32_t code = static_cast<int8_t>(data[0]) % 8;  // -7..7: unknown codes too
    int32_t flags = data[1] & 3;
    int32_t volume = static_cast<int8_t>(data[2]) + 32;  // -96..159: clamped
    int32_t scale = data[3];                              // repeats the payload up to 256 times
    gFrameSize = GetPcmFrameSize(code);
    gAlsa.snd_pcm_writei = ReadAll;
    size_t payload = size - 4;
    int64_t frames = gFrameSize ? static_cast<int64_t>(payload / gFrameSize) * (scale + 1) : static_cast<int64_t>(payload);
    std::vector<uint8_t> buffer(gFrameSize ? static_cast<size_t>(frames) * gFrameSize : payload);
    for (size_t i = 0; i < buffer.size(); i++) buffer[i] = data[4 + i % (payload ? payload : 1)];
    uint8_t *scratch = static_cast<uint8_t *>(malloc(VL_VOLUME_SCRATCH_BYTES));
    long n = WriteChannelFrames(nullptr, buffer.data(), frames, volume, code, flags, scratch);
    if (gFrameSize == 0 && n != -EINVAL) abort();
    if (gFrameSize && frames > 0) {
        int64_t cap = VL_VOLUME_MAX_FRAMES;
        int64_t expected = volume >= 64 || frames < cap ? frames : cap;
        if (n != expected) abort();
    }
    free(scratch);
    return 0;
}
