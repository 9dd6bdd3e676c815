// Gradient records from arbitrary bytes (applets and scripts fill them):
// any type, colours, angle, fractions (NaN and infinities included) and
// stop count, rendered into a small picture, must write exactly the
// rectangle and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/kernels/gradient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int32_t w = data[0] % 48 + 1, h = data[1] % 48 + 1;
    vlGradient *g = new vlGradient;  // alone on the heap: reads past it are caught
    std::memset(g, 0, sizeof *g);
    std::memcpy(g, data + 2, size - 2 < sizeof *g ? size - 2 : sizeof *g);
    const int32_t ppr = w + 2;
    std::vector<uint32_t> pixels(static_cast<size_t>(ppr) * (h + 2), 0xA5A5A5A5u);
    vlGradientJob job = {pixels.data(), 4, 10 + data[0] % 4, 1, 1, w, h, ppr, g};
    RenderGradient(&job);
    for (int32_t y = 0; y < h + 2; y++)
        for (int32_t x = 0; x < ppr; x++) {
            const bool inside = x >= 1 && x <= w && y >= 1 && y <= h;
            if (!inside && pixels[static_cast<size_t>(y) * ppr + x] != 0xA5A5A5A5u) std::abort();
        }
    delete g;
    return 0;
}
