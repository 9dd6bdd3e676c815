// IFF ILBM pictures: the reader of 1 to 8 bit planes with a colour map
// (Extra Half-Brite among them), HAM6, HAM8 and 24 bit planes, plain or
// ByteRun1-compressed; the writer of 24-plane ByteRun1 pictures; and the
// helpers that the IFF ANIM reader shares (chunk search, BODY decoders,
// planar-to-chunky conversion, HAM decoding). Main thread.
#pragma once

#include <cstdint>

#include "runtime/core/byte_stream.h"
#include "base/error_codes.h"

struct vlFileHandle;

// Reads `path`. `sharedPalette` (256 colours, or NULL), `pen` (0xRRGGBB,
// -1 none) and `keyColour` only matter for palette pictures:
//  - with a shared palette the picture is drawn with it, after this file's
//    colours filled it (all of it when its first entry is -1, else from its
//    first -1 entry on);
//  - a 1-plane picture becomes a stencil: palette entry 0 is the transparent
//    colour and entry 1 the pen colour (kept when the pen is -1);
//  - with masking 2 and the key request the transparent index gets a colour
//    that no palette entry has, from 0xA8A8A8 up, returned as transparent.
// Every other picture gives transparent -1. A NULL pixels output asks for
// the size only. With `palette` (may be NULL) a palette picture (at most 8
// planes, not HAM) hands out a new copy of its 256 colours (NULL when that
// allocation fails). Errors: ERR_READFILE, ERR_LOADPICTURE2 (not an ILBM,
// no BMHD, BODY or, for palette pictures, CMAP, a zero size, plane counts
// other than 1-8 and 24), ERR_MEM.
vlErrorCode LoadIlbmFile(const char *path, int32_t *sharedPalette, int32_t pen,
                         int32_t keyColour, int32_t *transparentColour, int32_t *width,
                         int32_t *height, uint32_t **pixels, uint32_t **palette);

// Writes width x height words 0x..RRGGBB as a 24-plane ByteRun1 ILBM.
// 0, ERR_MEM, or ERR_WRITEFILE (cannot create, a short write, a failed
// close, a size above the format's 65535) with the name as error argument.
vlErrorCode SaveIlbmFile(const char *path, const uint32_t *pixels, int32_t width,
                         int32_t height);

// ---- Helpers shared with the IFF ANIM reader ----------------------------

// Bytes of one plane row: ((width + 15) / 16) * 2.
inline int64_t IlbmBytesPerRow(int64_t width) { return (width + 15) / 16 * 2; }

// Scans the file for a 4-character chunk name (not a walk over chunks): from
// the current position (offset 12 when at the end), stopping at "BODY"
// unless that is the name; one miss is retried (from offset 12 after the
// end, or on past "BODY"). 1 when found, the file then just after the name.
int32_t FindIffChunk(vlFileHandle *file, const char *name);

// BODY decoders into separate planes (plane after plane, each height x
// bytes-per-row, cleared by the caller), reading from `body` (bounded to
// the BODY chunk). With masking 1 each row's mask row is read and dropped.
// Decoding stops at the chunk's end; what the data does not reach stays as
// it was. 1 when the whole picture was decoded, 0 when the data ended early.
int32_t ReadByteRun1Body(vlByteStream *body, uint8_t *planes, int32_t width, int32_t height,
                         int32_t planeCount, int32_t masking);
int32_t ReadRawBody(vlByteStream *body, uint8_t *planes, int32_t width, int32_t height,
                    int32_t planeCount, int32_t masking);

// 1 to 8 planes: each set bit of plane p sets bit p of the output byte of
// its pixel (output of width x height bytes, cleared by the caller).
// 24 planes: `planes` holds rows in file order (24 plane rows per row) and
// each output word gets the bytes 0, bits 0-7, 8-15, 16-23 of the pixel's
// 24-bit value in that memory order; output rows are `outputRowLength`
// words apart.
void PlanarToChunky(const uint8_t *planes, int32_t width, int32_t height, int32_t planeCount,
                    int32_t bytesPerRow, void *output, int32_t outputRowLength);
// HAM6 (palette of 16) and HAM8 (palette of 64): index bytes to 0x00RRGGBB.
void DecodeHam6(const uint8_t *indices, uint32_t *pixels, const uint32_t *palette, int32_t width,
                int32_t height);
void DecodeHam8(const uint8_t *indices, uint32_t *pixels, const uint32_t *palette, int32_t width,
                int32_t height);
// Each index byte becomes its entry of the 256-entry palette.
void ChunkyToArgb(const uint8_t *indices, uint32_t *pixels, const uint32_t *palette,
                  int32_t width, int32_t height);
