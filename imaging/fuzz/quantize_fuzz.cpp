// QuantizeImage from arbitrary bytes: any pixel format with its bytes per
// pixel, sizes, wanted colour count, transparent colour, reserve slot and
// dithering; every index must name a palette entry.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/fuzz/fuzz_reader.h"
#include "imaging/ops/quantize.h"
#include "imaging/pixel_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzReader in{data, size};
    const int32_t format = in.Take<uint8_t>() % PIXFMT_COUNT;
    const int32_t bpp = PixelFormatBytes(format);
    const int32_t w = in.Take<uint8_t>() % 40 + 1, h = in.Take<uint8_t>() % 40 + 1;
    const int32_t wanted = static_cast<int32_t>(in.Take<uint16_t>() % 320) - 10;
    const uint8_t flags = in.Take<uint8_t>();
    const int32_t transparent = flags & 1 ? static_cast<int32_t>(in.Take<uint32_t>() & 0xFFFFFF) : -1;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * bpp);
    // The remaining bytes, repeated, are the pixels (few distinct colours
    // for short inputs, which is what the box cut finds hardest).
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = in.size ? in.data[i % in.size] : static_cast<uint8_t>(i);
    std::vector<uint8_t> indices(static_cast<size_t>(w) * h);
    std::vector<uint32_t> palette(256);
    int32_t count = wanted;
    const int32_t ok = QuantizeImage(pixels.data(), format, bpp, w, h, w, indices.data(), palette.data(), &count,
                                     transparent, flags & 2, flags & 4);
    if (!ok) {
        if (wanted >= 1) std::abort();
        return 0;
    }
    if (count < 1 || count > 256) std::abort();
    for (uint8_t i : indices)
        if (i >= count) std::abort();
    return 0;
}
