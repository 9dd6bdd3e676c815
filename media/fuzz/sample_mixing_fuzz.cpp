// The sample editing cores with options taken from the input: a sample of
// any layout read into any other with loops, offsets and ranges, mixed
// with itself at any pitch, offset, threshold, length and scale, and
// spliced into itself.
#include <cmath>
#include <cstring>
#include <vector>

#include "media/sound/sample_data.h"
#include "media/sound/sample_mixing.h"
#include "platform/linux/memory.h"

namespace {

// Turns the head of the input into mixing, reading and splicing options and the rest into the
// sample they work on. Reader hands out big-endian values from the front and gives zero bytes once
// the input has run out. The order of the Next and Real calls therefore fixes which input byte
// steers which option. One sample serves as source for all three operations and is freed last.
struct Reader {
    const uint8_t *data;
    size_t size, at = 0;
    uint64_t Next(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++) v = v << 8 | (at < size ? data[at++] : 0);
        return v;
    }
    double Real() {
        uint64_t bits = Next(8);
        double d;
        memcpy(&d, &bits, 8);
        return d;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 48 || size > 65536) return 0;
    Reader r{data, size};
    const int32_t code = static_cast<int32_t>(r.Next(1) % 6);
    const bool bigEndian = r.Next(1) & 1;
    vlSampleReadOptions o;
    o.loop = static_cast<int32_t>(r.Next(1) & 1);
    // The subtraction makes negative offsets possible: the range starts at -1048576. Start,
    // threshold and length are shifted below zero in the same way.
    o.offset = static_cast<int64_t>(r.Next(4)) - (1 << 20);
    o.start = static_cast<int64_t>(r.Next(2)) - 16;
    o.end = static_cast<int64_t>(r.Next(2));
    const int32_t target = static_cast<int32_t>(r.Next(1) % 6);
    const int64_t frames = static_cast<int64_t>(r.Next(2) % 4096);
    vlMixSource m{nullptr, r.Real(), r.Real()};
    m.threshold = static_cast<int64_t>(r.Next(2)) - 100;
    m.length = static_cast<int64_t>(r.Next(2)) - 2;
    m.loop = static_cast<int32_t>(r.Next(1) & 1);
    m.scale = r.Real();
    const int32_t pitch = static_cast<int32_t>(r.Next(2));
    const int32_t format = static_cast<int32_t>(r.Next(1) % 5);

    vlPcmFormat f;
    PcmFormatOfCode(code, bigEndian, &f);
    // Only whole frames are kept: with 4-byte frames, 7 remaining bytes give a 4-byte sample.
    const size_t bytes = (size - r.at) / f.bytesPerFrame * f.bytesPerFrame;
    if (bytes == 0) return 0;
    uint8_t *block = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    if (!block) return 0;
    memcpy(block, data + r.at, bytes);
    vlSampleData *s = nullptr;
    if (NewSampleData(block, static_cast<int64_t>(bytes / f.bytesPerFrame), 8000, &f, &s) != 0) {
        // The block still belongs to this function when NewSampleData fails; after success
        // FreeSampleData releases it with the sample.
        FreeMemory(block);
        return 0;
    }
    // Four bytes hold a 16-bit stereo frame; the extra byte keeps the vector from being empty when
    // frames is 0.
    std::vector<uint8_t> out(static_cast<size_t>(frames) * 4 + 1);
    ReadSampleFrames(s, out.data(), frames, target, o);
    m.sample = s;
    vlSampleData *mixed = nullptr;
    if (MixSamples(&m, 1, frames, pitch, format, &mixed) == 0) FreeSampleData(mixed);
    uint8_t *spliced = nullptr;
    int64_t count = 0;
    if (SpliceSampleFrames(s, s, o.offset, frames, o, &spliced, &count) == 0) FreeMemory(spliced);
    FreeSampleData(s);
    return 0;
}
