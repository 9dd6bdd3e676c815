// Reads fuzz input as a stream of fixed-size values; past the end every
// value is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzReader {
    const uint8_t *data;
    size_t size;
    template <typename T>
    T Take() {
        T v;
        std::memset(&v, 0, sizeof v);
        const size_t n = size < sizeof v ? size : sizeof v;
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
};
