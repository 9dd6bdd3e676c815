// What the anim fuzz targets share: a look at the IFF picture sizes an input
// asks for (every BMHD chunk in it), so that the readers only open inputs
// whose plane sets stay small and each run stays fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// True when every BMHD in the data asks for at most 2^20 pixels.
inline bool IffSizesSmall(const uint8_t *data, size_t size) {
    for (size_t at = 0; at + 12 <= size; at++) {
        if (std::memcmp(data + at, "BMHD", 4) != 0) continue;
        const uint32_t width = uint32_t(data[at + 8]) << 8 | data[at + 9];
        const uint32_t height = uint32_t(data[at + 10]) << 8 | data[at + 11];
        if (uint64_t(width) * height > (1u << 20)) return false;
    }
    return true;
}
