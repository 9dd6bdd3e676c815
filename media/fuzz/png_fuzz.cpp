// The PNG reader over any bytes: size only, then the pixels.
#include "media/fuzz/picture_fuzz.h"
#include "media/formats/png_glue.h"
#include "platform/linux/memory.h"

// Measures the picture with a null pixels output, then decodes it only if there was no error and
// the size is within the limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzFile file(data, size);
    if (!file.ok()) return 0;
    int32_t width = 0, height = 0, alpha = 0;
    vlErrorCode error = 0;
    LoadPngFile(file.name(), &width, &height, nullptr, &alpha, &error);
    if (error != 0 || !FuzzSizeAllowed(width, height)) return 0;
    uint32_t *pixels = nullptr;
    LoadPngFile(file.name(), &width, &height, &pixels, &alpha, &error);
    if (error == 0) {
        // The volatile sum touches every pixel, which exposes a block smaller than the reported
        // size.
        volatile uint32_t sum = 0;
        for (int64_t i = 0; i < int64_t(width) * height; i++) sum = sum + pixels[i];
        FreeMemory(pixels);
    }
    return 0;
}
