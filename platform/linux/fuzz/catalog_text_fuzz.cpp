// Catalog files as they come: text catalogs (escapes, line ends) and any
// file that begins with "FORM".
#include <cstddef>
#include <cstdint>

#include "platform/linux/fuzz/catalog_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzCatalogBytes(nullptr, 0, data, size);
    return 0;
}
