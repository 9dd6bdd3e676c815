// The sample editing cores under the sound commands: reading a sample's
// frames into another layout (with loops, offsets and ranges), mixing
// several samples into a new one at a new rate, and splicing one sample
// into another.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "platform/linux/sound_channel.h"

struct vlSampleReadOptions {
    int32_t loop = 1;
    int64_t offset = 0;  // frames into the range
    int64_t start = 0;   // 0 and 0: the whole sample
    int64_t end = 0;
};

// `frames` frames of `source` into `out` in PCM layout `targetCode` (0-5,
// 16-bit in native order). Past the range the position wraps (loop) or the
// frames are silence. ERR_SMPRANGE for a negative offset or start, an end
// past the sample, or a start not below the end; ERR_WRONGUSAGE for
// another code.
vlErrorCode ReadSampleFrames(const vlSampleData *source, void *out, int64_t frames, int32_t targetCode,
                             const vlSampleReadOptions &options);

struct vlMixSource {
    const vlSampleData *sample;
    double pitch;       // frames per second; 0: the sample's rate
    double offset = 0;  // start frame
    int64_t threshold = 0;  // the output frame at which it starts
    int64_t length = -1;    // frames it contributes; -1 unlimited
    int32_t loop = 1;
    double scale = 1.0;
};

// A new sample of `frames` frames at `pitch` in script format `format`
// (SAMPLEFMT_..., signed PCM codes 2-5) from the sources' sum: each source
// scaled to 24 bits, summed in 64 bits per side, clamped and stored.
// ERR_WRONGUSAGE (frames below 1, a format outside 0-3, a pitch below 1
// or not finite, an offset or scale not finite), ERR_SMPRANGE (a negative
// offset), ERR_LOWFREQ (an output pitch below 256), ERR_MEM (above 2^31 - 1
// bytes, or out of memory).
vlErrorCode MixSamples(const vlMixSource *sources, int32_t count, int64_t frames, int32_t pitch, int32_t format,
                       vlSampleData **out);

// A block of the destination's frames with `frames` frames (all of the
// source's when 0 or more than it has) read from `source` into the
// destination's layout inserted at `position` (clamped to the
// destination). The caller installs it with ReplaceSampleData; *outFrames
// is its frame count. ERR_MEM and ReadSampleFrames' errors.
vlErrorCode SpliceSampleFrames(const vlSampleData *destination, const vlSampleData *source, int64_t position,
                               int64_t frames, const vlSampleReadOptions &options, uint8_t **block,
                               int64_t *outFrames);
