// The fuzz input of the brush library's targets read byte by byte and word
// by word; past the end every value is 0.
#pragma once

#include <cstdint>

#include "imaging/fuzz/fuzz_reader.h"

struct vlFuzzBytes : FuzzReader {
    uint32_t Byte() { return Take<uint8_t>(); }
    int32_t Word() { return Take<int32_t>(); }
    bool Done() const { return size == 0; }
};
