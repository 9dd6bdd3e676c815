// The AVI reader over any bytes: open, then every frame in an order the
// input picks, and some twice (the cursor, the index and the rescans).
#include "media/formats/avi_reader.h"
#include "media/fuzz/picture_fuzz.h"
#include "platform/linux/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzFile file(data, size);
    if (!file.ok()) return 0;
    int32_t width = 0, height = 0, frames = 0;
    vlAviReader *reader = OpenAviFile(file.name(), &width, &height, &frames);
    if (reader == nullptr) return 0;
    // Frames of up to 2^20 pixels keep each run small.
    if (int64_t(width) * height <= (int64_t(1) << 20)) {
        uint32_t seed = 2166136261u;
        for (size_t i = 0; i < size && i < 64; i++) seed = (seed ^ data[i]) * 16777619u;
        const int32_t reads = frames < 48 ? frames + 4 : 52;
        for (int32_t i = 0; i < reads; i++) {
            seed = seed * 1103515245u + 12345u;
            const int32_t frame = i % 3 == 0 ? i : int32_t((seed >> 8) % uint32_t(frames + 1));
            uint32_t *pixels = ReadAviFrame(reader, frame);
            if (pixels != nullptr) {
                volatile uint32_t sum = pixels[0] + pixels[int64_t(width) * height - 1];
                (void)sum;
                FreeMemory(pixels);
            }
        }
    }
    CloseAviFile(reader);
    return 0;
}
