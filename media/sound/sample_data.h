// A sample's sound in memory: one block of interleaved PCM frames and the
// record that describes it (vlSampleData, platform/linux/sound_channel.h,
// which the output thread plays from), the PCM format codes and the few
// operations that build, copy, replace and free sample data.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "platform/linux/sound_channel.h"

// The script formats of CreateSample and the commands like it.
enum : int32_t { SAMPLEFMT_MONO8 = 0, SAMPLEFMT_MONO16 = 1, SAMPLEFMT_STEREO8 = 2, SAMPLEFMT_STEREO16 = 3 };

// Music kinds: a stream (file, plug-in or user-fed) or a Protracker module.
enum : int32_t { MUSIC_STREAM = 1, MUSIC_MODULE = 2 };

// The PCM code of a format: two channels give 3 (8-bit signed), 1 (8-bit
// unsigned) or 5 (16-bit); one channel 2, 0 or 4; other depths -1.
int32_t PcmCodeOf(const vlPcmFormat *format);
// The format descriptor of PCM codes 0-5 (16-bit data little-endian unless
// `bigEndian`); false for another code.
bool PcmFormatOfCode(int32_t code, bool bigEndian, vlPcmFormat *out);

void *GetSampleDataBuffer(const vlSampleData *data);
bool IsSampleDataBigEndian(const vlSampleData *data);
bool IsModuleKind(int32_t kind);

// Turns signed bytes into unsigned ones and back (each byte XOR 0x80), in
// place or from `in` to `out`; whole words once the output is aligned.
void FlipSignedBytes(const uint8_t *in, uint8_t *out, int64_t count);

// Wraps `frames` frames of script format data (PCM codes 2-5) that the
// caller allocated with AllocMemory and hands over. 8-bit data is made
// unsigned in place. The stored code (0, 1, 4 or 5) is returned through
// outCode. ERR_MEM when the record cannot be made (the block then stays
// the caller's); -1 for another code.
vlErrorCode NewSampleDataFromPcm(void *pcm, int64_t frames, int32_t rate, int32_t code, vlSampleData **out,
                                 int32_t *outCode);
// A record over a block in the format of `format` (the block is handed
// over): the file readers' and plug-ins' way in. ERR_MEM as above.
vlErrorCode NewSampleData(void *pcm, int64_t frames, int32_t rate, const vlPcmFormat *format,
                          vlSampleData **out);
// A new record with a copy of the frames; ERR_MEM leaves nothing behind.
vlErrorCode CopySampleData(const vlSampleData *src, vlSampleData **out);
// Installs a new block (handed over) in place of the old one, which is
// freed; the format stays.
vlErrorCode ReplaceSampleData(vlSampleData *data, void *pcm, int64_t frames, int32_t rate);
// Frees the block and the record. NULL does nothing.
void FreeSampleData(vlSampleData *data);

// Bytes of `frames` frames of `bytesPerFrame`, or -1 when they do not fit
// one allocation (above 2^31 - 1 bytes, or negative).
int64_t SampleBytes(int64_t frames, int32_t bytesPerFrame);
