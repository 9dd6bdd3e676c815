// The standard CRC-32 (reflected polynomial 0xEDB88320), as used by the
// CRC32 and CRC32Str commands. The table is built once at start-up; after
// that it is read-only and may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The 256-entry table; all zero until InitCrcTable has run.
extern uint32_t gCrcTable[256];

// Builds gCrcTable (idempotent).
void InitCrcTable();

// Continues a CRC over `size` bytes: start with crc 0 for a new checksum;
// the result of one call may be passed as `crc` to the next. Needs the table.
uint32_t UpdateCrc32(uint32_t crc, const void *data, size_t size);
