// PNG through libpng: the reader behind LoadPictureFile, which expands every
// colour type to 8-bit RGB or RGBA, and the writer of 8-bit RGB or RGBA
// files for the picture savers, snapshots and the clipboard. libpng's error
// exits stay inside small functions that hold no C++ objects; libpng never
// prints. Every call keeps its state to itself (thread-safe).
#pragma once

#include <cstdint>

#include "base/error_codes.h"

// Request and result of WritePngFile (on the caller's stack).
struct vlPngJob {
    const char *path;        // file to create
    const uint32_t *pixels;  // first pixel of the top row, 0xAARRGGBB words
    int32_t bytesPerRow;     // distance between rows
    int32_t width;
    int32_t height;
    int32_t withAlpha;       // non-zero: RGBA (alpha from bits 24-31); 0: RGB
    int32_t error;           // result: 0, ERR_MEM or ERR_WRITEFILE
};

// Writes width x height pixels (rows width x 4 bytes apart) as a PNG; sets
// the error argument string to the path. 0, ERR_MEM, or ERR_WRITEFILE when
// the file cannot be created, a write comes up short or the close fails.
vlErrorCode SavePngFile(const char *path, const uint32_t *pixels, int32_t width, int32_t height,
                        int32_t withAlpha);
// Writes the job's pixels and fills its error.
void WritePngFile(vlPngJob *job);

// Reads `path` into picture data; *hasAlpha is 1 when the file has an alpha
// channel or a tRNS chunk. A NULL pixels output asks for the size and the
// alpha flag only. *error (set to 0 first): 0, ERR_READFILE, ERR_MEM (also
// for pictures of more than 2^31 - 1 bytes) or ERR_LOADPICTURE2 (a damaged
// or cut file).
void LoadPngFile(const char *path, int32_t *width, int32_t *height, uint32_t **pixels,
                 int32_t *hasAlpha, vlErrorCode *error);
