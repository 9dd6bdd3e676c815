// IFF catalogs: the bytes follow a valid "FORM....CTLGFVER" start, so every
// input reaches the STRS search and the entry walk.
#include <cstddef>
#include <cstdint>

#include "platform/linux/fuzz/catalog_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const uint8_t kHeader[16] = {'F', 'O', 'R', 'M', 0, 0, 0, 0,
                                        'C', 'T', 'L', 'G', 'F', 'V', 'E', 'R'};
    FuzzCatalogBytes(kHeader, sizeof kHeader, data, size);
    return 0;
}
