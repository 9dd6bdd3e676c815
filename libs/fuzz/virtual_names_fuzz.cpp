// Virtual names over arbitrary text: the name read as a memory name, and a
// slice taken of it as a file name (most often a slice name itself). A
// slice of a slice must name the range inside the old one it was asked for.
// Input: two 32-bit numbers (offset and size), then the name.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/dos/virtual_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8) return 0;
    uint32_t offset = 0, count = 0;
    std::memcpy(&offset, data, 4);
    std::memcpy(&count, data + 4, 4);
    const std::string name(reinterpret_cast<const char *>(data + 8), size - 8);
    vlMemoryName memory;
    ParseMemoryName(name.c_str(), &memory);
    char out[VL_VIRTUAL_NAME_BUFFER];
    if (MakeSliceName(name.c_str(), offset, count, "part.bin", out) != 0) return 0;
    if (std::strlen(out) >= VL_VIRTUAL_NAME_BUFFER) abort();
    unsigned long long start = 0, length = 0;
    if (std::sscanf(out, ":::chunk%llu:%llu*", &start, &length) != 2 || length != count) abort();
    unsigned long long oldStart = 0, oldLength = 0;
    if (std::sscanf(name.c_str(), ":::chunk%llu:%llu*", &oldStart, &oldLength) == 2 && name.rfind(":::chunk", 0) == 0) {
        if (start != oldStart + offset || offset + static_cast<unsigned long long>(count) > oldLength) abort();
    }
    return 0;
}
