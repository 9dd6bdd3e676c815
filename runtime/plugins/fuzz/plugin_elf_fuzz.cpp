// The look at a plug-in file before the loader maps it, on arbitrary bytes
// (the input is the whole file).
#include <cstddef>
#include <cstdint>

#include "runtime/plugins/plugin_elf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    IsLoadableElfImage(data, size, size);
    return 0;
}
