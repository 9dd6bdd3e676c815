// The GIF reader over any bytes: the size query, then every frame in
// order and a number of frames in an order the input chooses.
#include "media/fuzz/picture_fuzz.h"
#include "media/formats/gif_reader.h"
#include "platform/linux/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzFile file(data, size);
    if (!file.ok()) return 0;
    int32_t width = 0, height = 0, frames = 0;
    OpenGifAnim(file.name(), &width, &height, &frames, 1);
    if (!FuzzSizeAllowed(width, height)) return 0;
    vlGifReader *reader = OpenGifAnim(file.name(), &width, &height, &frames, 0);
    if (reader == nullptr) return 0;
    auto take = [&](int32_t frame) {
        uint32_t *pixels = GetGifFrame(reader, frame);
        if (pixels != nullptr) {
            volatile uint32_t sum = pixels[0] + pixels[int64_t(width) * height - 1];
            (void)sum;
            FreeMemory(pixels);
        }
    };
    const int32_t sequential = frames < 64 ? frames : 64;
    for (int32_t i = 0; i < sequential; i++) take(i);
    for (size_t i = 0; frames > 0 && i < 16 && i < size; i++)
        take(int32_t(data[size - 1 - i] % uint32_t(frames)));
    CloseGifAnim(reader);
    return 0;
}
