// What the sample reader fuzz targets share: the input, behind the magic
// of the reader under test, as a memory file; the stream opened on it,
// read and moved in steps whose sizes come from the input's first bytes,
// and the whole file loaded as a sample.
#pragma once

#include <cstring>
#include <vector>

#include "media/fuzz/picture_fuzz.h"
#include "media/sound/audio_stream.h"
#include "media/sound/sample_data.h"
#include "platform/linux/memory.h"

// `magic` (12 bytes with the form length left to the input) goes before
// the input; the input's first 8 bytes steer the reads.
inline int FuzzSampleReader(const char *magic, const uint8_t *data, size_t size) {
    if (size < 8) return 0;
    std::vector<uint8_t> file(magic, magic + 12);
    file.insert(file.end(), data + 8, data + size);
    FuzzFile f(file.data(), file.size());
    if (!f.ok()) return 0;
    vlAudioStream *s = nullptr;
    if (OpenAudioStream(f.name(), 0, 0, &s) == 0) {
        std::vector<uint8_t> buffer;
        for (int step = 0; step < 8; step++) {
            uint8_t b = data[step];
            if (b & 1) {
                SeekAudioStream(s, static_cast<int64_t>(b) * 37);
                continue;
            }
            int64_t frames = static_cast<int64_t>(b) * 61;
            buffer.assign(static_cast<size_t>(frames * s->format.bytesPerFrame), 0);
            int32_t ended = 0;
            int64_t got = ReadStream(s, buffer.data(), frames, &ended);
            if (got < 0 || got > frames) __builtin_trap();
        }
        (void)StreamFormatName(s);
        CloseAudioStream(s);
    }
    vlSampleData *d = nullptr;
    if (LoadSampleData(f.name(), &d, nullptr, nullptr, nullptr) == 0) FreeSampleData(d);
    return 0;
}
