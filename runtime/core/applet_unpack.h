// Unpacking of packed files: a 4-byte magic, 4 further bytes, then a zlib
// stream. The applet loader unpacks "VLZ\0" applets with it.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

// The inflated form is refused beyond this size (applet positions are
// 32-bit), so a damaged or hostile stream cannot fill the disk.
constexpr uint64_t VL_UNPACK_LIMIT = 0xFFFFFFFFull;

// Opens `source`, reads 4 bytes at `offset` and compares them with `magic`;
// when equal, skips 4 more bytes and inflates the zlib stream that follows
// into `destination` (created or emptied) in 16 KB blocks. *sizeOut (when
// given) receives the inflated size. 0; ERR_READFILE (source cannot be
// opened, the path as argument); ERR_PAKFORMAT (the magic differs);
// ERR_WRITEFILE (destination cannot be created, the path as argument);
// ERR_WRITE (a write fell short); ERR_READ (the source ends before the
// stream does, or the offset lies past its end); ERR_ZLIBDATA (damaged
// stream or beyond VL_UNPACK_LIMIT); ERR_ZLIBVERSION; ERR_MEM.
vlErrorCode InflatePackedFile(const uint8_t magic[4], const char *source, const char *destination,
                              uint64_t offset, uint64_t *sizeOut);
