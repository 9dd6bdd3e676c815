// The free-memory reader over arbitrary meminfo text. It must return a
// non-negative figure and never read past the stream.
#include "platform/linux/sysinfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!f)
        return 0;
    int64_t kb = ReadFreeMemory(f);
    std::fclose(f);
    if (kb < 0)
        std::abort();
    return 0;
}
