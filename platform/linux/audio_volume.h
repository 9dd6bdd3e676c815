// The channel volume applied to PCM frames, and the write of a channel's
// frames into its PCM.
//
// A sample s at volume v (0-64) becomes trunc(s * v / 64) for signed bytes
// and signed 16-bit values (big-endian values are swapped before and after)
// and 128 + trunc((s - 128) * v / 64) for unsigned bytes, so that silence
// stays silence. Any thread; no state.
#pragma once

#include <cstdint>

enum : int32_t {
    // At most this many frames are scaled per write; the scratch buffer
    // holds them in the widest layout (16-bit stereo).
    VL_VOLUME_MAX_FRAMES = 96000,
    VL_VOLUME_SCRATCH_BYTES = 384000,
};

// Scales `frames` frames of PCM code 0-5 from `in` to `out` (which may be
// the same buffer). Returns the bytes written; 0 for another code. The
// volume is clamped to 0-64.
int64_t ScalePcmFrames(const uint8_t *in, uint8_t *out, int64_t frames, int32_t volume, int32_t pcmCode,
                       int32_t flags);
// The plain form that defines the results (the tests compare the fast
// forms with it).
int64_t ScalePcmFramesReference(const uint8_t *in, uint8_t *out, int64_t frames, int32_t volume,
                                int32_t pcmCode, int32_t flags);

// The forms of the kernel. ScalePcmFrames uses the fastest the processor
// has (VL_NO_SIMD set: the plain one); ScalePcmFramesWith uses the one
// named, -1 when the processor lacks it.
enum : int32_t { VOLUME_PLAIN = 0, VOLUME_SSE2, VOLUME_AVX2, VOLUME_AVX512 };
int64_t ScalePcmFramesWith(int32_t kernel, const uint8_t *in, uint8_t *out, int64_t frames, int32_t volume,
                           int32_t pcmCode, int32_t flags);
int32_t ChosenVolumeKernel();

// Writes `count` frames into the PCM: at volume 64 as they are, all of
// them; below it at most VL_VOLUME_MAX_FRAMES of them scaled through
// `scratch` (VL_VOLUME_SCRATCH_BYTES). Returns snd_pcm_writei's result (the
// frames taken or a negative errno); 0 for no frames, -EINVAL for a code
// above 5 (nothing is written).
long WriteChannelFrames(void *pcm, const uint8_t *frames, int64_t count, int32_t volume, int32_t pcmCode,
                        int32_t flags, uint8_t *scratch);
