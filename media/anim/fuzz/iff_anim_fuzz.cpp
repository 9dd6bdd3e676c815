// The IFF ANIM reader over any bytes, in both deinterlace modes: the open,
// every frame in order, then frames in an order the input chooses, with
// their delays.
#include "media/anim/fuzz/anim_fuzz_limits.h"
#include "media/anim/iff_anim_reader.h"
#include "media/fuzz/picture_fuzz.h"
#include "platform/linux/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!IffSizesSmall(data, size)) return 0;
    FuzzFile file(data, size);
    if (!file.ok()) return 0;
    const int32_t deinterlace = size > 0 ? data[size - 1] & 1 : 0;
    int32_t width = 0, height = 0, frames = 0;
    vlIffAnimReader *reader = OpenIffAnim(file.name(), deinterlace, &width, &height, &frames);
    if (reader == nullptr) return 0;
    volatile int64_t sum = 0;
    auto take = [&](int32_t frame) {
        uint32_t *pixels = GetIffAnimFrame(reader, frame);
        sum += GetIffAnimFrameDelay(reader, frame);
        if (pixels != nullptr) {
            sum += pixels[0] + pixels[int64_t(width) * height - 1];
            FreeMemory(pixels);
        }
    };
    const int32_t sequential = frames < 48 ? frames : 48;
    for (int32_t i = 0; i < sequential; i++) take(i);
    for (size_t i = 0; i < 16 && i < size; i++) take(int32_t(data[i] % uint32_t(frames)));
    take(frames - 1);
    CloseIffAnim(reader);
    return 0;
}
