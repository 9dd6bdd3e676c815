// Packing into the packed-file format: the 4-byte magic, four zero bytes
// and one zlib stream (level Z_DEFAULT_COMPRESSION) of the whole source.
// Unpacking is runtime/core's InflatePackedFile, shared with the applet
// loader. Main thread (the error argument is shared).
#pragma once

#include <cstdint>

#include "base/error_codes.h"

// The magic of the dos library's packed files.
extern const uint8_t kDosPackedMagic[4];

// Packs `source` into `destination` (created or emptied) in 16 KB blocks;
// *packedSize (when given) receives the destination's size. 0;
// ERR_MEM; ERR_READFILE (source, the name as argument); ERR_WRITEFILE
// (destination, the name as argument); ERR_READ (the source read short
// before its end); ERR_WRITE (a write fell short or the destination did not
// close); a zlib code (see ZlibResultCode). What was written before an
// error stays.
vlErrorCode DeflateToPackedFile(const uint8_t magic[4], const char *source, const char *destination,
                                uint64_t *packedSize);
