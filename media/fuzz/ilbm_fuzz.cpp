// The IFF ILBM reader over any bytes: size only, then the pixels with a
// palette copy, with and without the key-colour request, a pen and a
// shared palette (chosen by the last byte).
#include <cstring>

#include "media/fuzz/picture_fuzz.h"
#include "media/formats/ilbm.h"
#include "platform/linux/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzFile file(data, size);
    if (!file.ok()) return 0;
    int32_t width = 0, height = 0, transparent = 0;
    if (LoadIlbmFile(file.name(), nullptr, -1, 0, &transparent, &width, &height, nullptr,
                     nullptr) != 0)
        return 0;
    if (!FuzzSizeAllowed(width, height)) return 0;
    const uint8_t mode = size > 0 ? data[size - 1] : 0;
    int32_t shared[256];
    std::memset(shared, 0xFF, sizeof shared);
    shared[1] = 0x123456;
    uint32_t *pixels = nullptr;
    uint32_t *palette = nullptr;
    if (LoadIlbmFile(file.name(), (mode & 4) ? shared : nullptr, (mode & 1) ? 0xFF0000 : -1,
                     (mode >> 1) & 1, &transparent, &width, &height, &pixels, &palette) == 0) {
        volatile uint32_t sum = 0;
        for (int64_t i = 0; i < int64_t(width) * height; i++) sum = sum + pixels[i];
        FreeMemory(pixels);
        FreeMemory(palette);
    }
    return 0;
}
