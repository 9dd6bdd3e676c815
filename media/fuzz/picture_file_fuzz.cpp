// LoadPictureFile over any bytes: size only, then the picture, with the
// ILBM inputs and a palette output.
#include "media/fuzz/picture_fuzz.h"
#include "media/formats/picture_file.h"
#include "platform/linux/memory.h"

// Runs LoadPictureFile twice on the same memory file: once with null outputs to learn the size,
// then, if FuzzSizeAllowed accepts it, with pixel and palette outputs that are freed here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzFile file(data, size);
    if (!file.ok()) return 0;
    int32_t width = 0, height = 0, alpha = 0, transparent = 0;
    if (LoadPictureFile(file.name(), nullptr, -1, 0, nullptr, nullptr, nullptr, &width, &height,
                        &alpha) != 0)
        return 0;
    if (!FuzzSizeAllowed(width, height)) return 0;
    uint32_t *pixels = nullptr;
    uint32_t *palette = nullptr;
    if (LoadPictureFile(file.name(), nullptr, -1, 1, &pixels, &palette, &transparent, &width,
                        &height, &alpha) == 0) {
        volatile uint32_t sum = 0;
        // Reading each pixel into a volatile sum keeps the reads, so a block shorter than width x
        // height shows up.
        for (int64_t i = 0; i < int64_t(width) * height; i++) sum = sum + pixels[i];
        FreeMemory(pixels);
        FreeMemory(palette);
    }
    return 0;
}
