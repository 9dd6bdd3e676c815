// Packed files: a 4-byte magic, 4 further bytes, then one zlib stream of
// the whole unpacked file. The applet loader unpacks "VLZ\0" applets with
// InflatePackedFile, the dos library's DecompressFile "VLPK" files.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlFileHandle;

// The applet loader refuses an inflated form beyond this size (applet
// positions are 32-bit), so a damaged or hostile stream cannot fill the disk.
constexpr uint64_t VL_UNPACK_LIMIT = 0xFFFFFFFFull;
// No limit on the inflated size.
constexpr uint64_t VL_UNPACK_NO_LIMIT = UINT64_MAX;

// Block size of both directions (one input and one output buffer).
constexpr uint32_t VL_PACK_BLOCK = 16384;

// The error code of a zlib result: Z_ERRNO ERR_ZLIBIO, Z_STREAM_ERROR
// ERR_ZLIBSTREAM, Z_DATA_ERROR ERR_ZLIBDATA, Z_MEM_ERROR ERR_MEM,
// Z_VERSION_ERROR ERR_ZLIBVERSION, any other non-zero ERR_UNKNOWN; 0 for 0.
vlErrorCode ZlibResultCode(int result);

// The files and the two blocks of one packing or unpacking.
struct vlPackJob {
    uint8_t *blocks;  // input block, then output block
    vlFileHandle *in;
    vlFileHandle *out;
};
// Takes the blocks and opens the source: 0, ERR_MEM, or ERR_READFILE (the
// source as the error argument). On an error nothing stays open.
vlErrorCode OpenPackSource(vlPackJob *job, const char *source);
// Creates or empties the destination: 0 or ERR_WRITEFILE (the name as the
// error argument).
vlErrorCode OpenPackDestination(vlPackJob *job, const char *destination);
// Closes what is open and frees the blocks; the result is `e`, or ERR_WRITE
// when `e` is 0 and the destination did not close cleanly.
vlErrorCode ClosePackJob(vlPackJob *job, vlErrorCode e);

// Opens `source`, reads 4 bytes at `offset` and compares them with `magic`;
// when equal, skips 4 more bytes and inflates the zlib stream that follows
// into `destination` (created or emptied) in 16 KB blocks; bytes after the
// end of the stream are ignored. *sizeOut (when given) receives the
// inflated size. 0; ERR_READFILE (source cannot be opened, the path as
// argument); ERR_PAKFORMAT (the magic differs or the source is shorter than
// it; no destination is created); ERR_WRITEFILE (destination cannot be
// created, the path as argument); ERR_WRITE (a write fell short or the
// destination did not close); ERR_READ (a read fell short before the
// source's end); ERR_ZLIBDATA (damaged or cut stream, or more than `limit`
// bytes); ERR_ZLIBVERSION; ERR_MEM. What was written before an error stays.
vlErrorCode InflatePackedFile(const uint8_t magic[4], const char *source, const char *destination,
                              uint64_t offset, uint64_t limit, uint64_t *sizeOut);
