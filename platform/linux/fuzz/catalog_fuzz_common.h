// Shared body of the catalog fuzz targets: builds a catalog from the bytes,
// looks a spread of ids up and checks that every text found lies inside the
// catalog's buffer and ends there.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/linux/catalog.h"
#include "platform/linux/memory.h"

inline void FuzzCatalogBytes(const uint8_t *prefix, size_t prefixSize, const uint8_t *data, size_t size)
{
    size_t length = prefixSize + size;
    if (length > (1u << 20))
        return;
    char *buffer = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 8), 1));
    if (buffer == nullptr)
        return;
    if (prefixSize > 0)
        std::memcpy(buffer, prefix, prefixSize);
    if (size > 0)
        std::memcpy(buffer + prefixSize, data, size);
    vlCatalog *catalog = ParseCatalogBuffer(buffer, static_cast<int64_t>(length));
    if (catalog == nullptr)
        return;
    const char *end = catalog->text + length + 8;
    static const char kDefault[] = "default %s %d";
    const int32_t ids[] = {-3, 0, 1, 2, 3, 5, 7, 64, 1000, 0x7FFFFFFF, -1, static_cast<int32_t>(0x80000000u)};
    for (int32_t id : ids) {
        const char *texts[2] = {LookupCatalogString(catalog, id, kDefault),
                                LookupCatalogFormat(catalog, id, kDefault)};
        for (const char *text : texts) {
            if (text == kDefault)
                continue;
            if (text < catalog->text || text >= end || std::memchr(text, '\0', static_cast<size_t>(end - text)) == nullptr)
                std::abort();
        }
    }
    UnloadCatalog(catalog);
}
