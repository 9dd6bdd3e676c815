// The sample file readers: IFF 8SVX (signed 8-bit, stereo in two planes),
// IFF 16SV (signed 16-bit big-endian, two planes) and RIFF WAVE (PCM 8-bit
// unsigned or 16-bit little-endian, interleaved). Each fills a stream record
// on open and delivers interleaved frames: 8SVX as unsigned bytes, 16SV as
// big-endian words, WAVE as stored.
#pragma once

#include <cstdint>

#include "media/sound/audio_stream.h"

struct vlSampleReader {
    const char *name;
    // Opens the file into stream->reader and fills the record: true, or
    // false with nothing left open.
    bool (*open)(const char *fileName, vlAudioStream *stream);
    // Up to `frames` frames at stream->framesRead into `out` (the caller
    // advances the position); a part past the file's end is silence.
    int64_t (*read)(vlAudioStream *stream, uint8_t *out, int64_t frames, int32_t *ended);
};

// The reader of a stream type (STREAM_8SVX, STREAM_16SV, STREAM_WAVE), or
// NULL.
const vlSampleReader *SampleReaderOf(int32_t type);
// The reader's type for the first bytes of a file, 0 when none.
int32_t SampleReaderTypeOf(const uint8_t *head, int64_t size);
// Closes the file and frees the plane buffer.
void CloseSampleReader(vlAudioStream *stream);
