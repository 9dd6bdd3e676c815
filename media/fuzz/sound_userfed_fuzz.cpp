// The user-fed queue: buffers, end markers and reads of sizes taken from
// the input, in any order; each read gives what was queued, then silence.
#include <vector>

#include "media/sound/audio_stream.h"

// Treats the input as pairs of an operation and a count, and applies each to one user-fed stream.
// The bytes after an append pair serve as its PCM and are later read again as pairs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const int32_t kCodes[4] = {0, 3, 4, 5};
    vlAudioStream *s = nullptr;
    if (NewUserFedStream(nullptr, 8000, kCodes[data[0] & 3], &s) != 0) return 0;
    const int32_t bpf = s->format.bytesPerFrame;
    std::vector<uint8_t> buffer;
    for (size_t i = 1; i + 1 < size; i += 2) {
        uint8_t op = data[i], n = data[i + 1];
        switch (op & 3) {
        case 0: {
            int64_t frames = n;
            int64_t bytes = frames * bpf;
            int64_t have = static_cast<int64_t>(size - i - 2);
            // Clips the append to the input left: 200 frames of 4 bytes with 10 bytes left become
            // 2 frames.
            if (bytes > have) frames = have / bpf;
            AppendMusicBuffer(s, data + i + 2, frames);
            break;
        }
        case 1: AppendMusicBuffer(s, nullptr, 0); break;
        case 2: {
            int64_t frames = static_cast<int64_t>(n) * 3;
            buffer.assign(static_cast<size_t>(frames * bpf), 0);
            int32_t ended = 0;
            int64_t got = ReadStream(s, buffer.data(), frames, &ended);
            // A user-fed read may come up short only at an end marker; a dry queue is padded to
            // the full count.
            if (got < 0 || got > frames || (!ended && got != frames)) __builtin_trap();
            break;
        }
        default: EmptyMusicQueue(s); break;
        }
    }
    CloseAudioStream(s);
    return 0;
}
