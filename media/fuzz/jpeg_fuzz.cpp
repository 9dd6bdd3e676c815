// The JPEG reader in memory mode over any bytes: size only, then the pixels.
#include "media/fuzz/picture_fuzz.h"
#include "media/formats/jpeg_glue.h"
#include "platform/linux/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;  // size 0 names a file, not memory
    int32_t width = 0, height = 0;
    if (LoadJpegFile(data, int64_t(size), &width, &height, nullptr) != 0) return 0;
    if (!FuzzSizeAllowed(width, height)) return 0;
    uint32_t *pixels = nullptr;
    if (LoadJpegFile(data, int64_t(size), &width, &height, &pixels) == 0) {
        volatile uint32_t sum = 0;
        for (int64_t i = 0; i < int64_t(width) * height; i++) sum = sum + pixels[i];
        FreeMemory(pixels);
    }
    return 0;
}
