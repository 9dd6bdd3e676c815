// The anim file dispatcher over GIF and IFF ANIM bytes: IsAnimFile, the
// open, frames in an order the input chooses with their delays, and the
// frames given back through the dispatcher.
#include "media/anim/anim_file.h"
#include "media/anim/fuzz/anim_fuzz_limits.h"
#include "media/formats/gif_reader.h"
#include "media/fuzz/picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!IffSizesSmall(data, size)) return 0;
    FuzzFile file(data, size);
    if (!file.ok()) return 0;
    int32_t width = 0, height = 0, frames = 0, alpha = 0;
    // A GIF's screen size is measured before anything is decoded.
    OpenGifAnim(file.name(), &width, &height, &frames, 1);
    if (width > 0 && !FuzzSizeAllowed(width, height)) return 0;
    volatile int64_t sum = IsAnimFile(file.name());
    vlAnimFile *anim = nullptr;
    if (OpenAnimFile(file.name(), 0, &anim, &width, &height, &frames, &alpha) != 0) return 0;
    sum += IsIffAnimFile(anim);
    for (size_t i = 0; i < 24 && i < size; i++) {
        const int32_t frame = int32_t(data[size - 1 - i] % uint32_t(frames));
        uint32_t *pixels = GetAnimFileFrame(anim, frame, 0);
        sum += GetAnimFileFrameDelay(anim, frame);
        if (pixels != nullptr) sum += pixels[int64_t(width) * height - 1];
        FreeAnimFileFrame(anim, pixels);
    }
    CloseAnimFile(anim);
    return 0;
}
