/*
 * Computes CRC-32 a byte at a time through a table that InitCrcTable must fill before the first
 * UpdateCrc32.
 */
#include "runtime/core/crc32.h"

uint32_t gCrcTable[256];

void InitCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        gCrcTable[n] = c;
    }
}

uint32_t UpdateCrc32(uint32_t crc, const void *data, size_t size) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    // Undoes the previous call's final inversion, so chained calls continue one checksum.
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) c = gCrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
