// The GIF89a writer: 8-bit palette-indexed frames, each with its own local
// colour table, LZW-encoded by our own encoder, looping endlessly. It serves
// the GIF anim stream and the GIF output of picture saving. Main thread.
//
// The writer relies on the colour quantiser's convention: asked for colours
// for a GIF, it keeps the last palette index free, so colour count - 1 is
// either the transparent colour or an index that no pixel uses. Callers
// without a transparent colour therefore quantise with that reserve slot:
// a frame written without a transparent index marks colour count - 1 as
// transparent (the previous frame shows through there).
#pragma once

#include <cstdint>

#include "media/formats/file_writer.h"
#include "base/error_codes.h"

struct vlGifWriter {
    vlFileWriter out;
    int32_t width;
    int32_t height;
    int32_t framesWritten;
    uint8_t *previousFrame;         // indices of the frame written last (optimising)
    uint8_t *frameBuffer;           // the changed area (optimising)
    uint32_t previousPalette[256];  // palette of the frame written last
    char path[1024];                // for the error argument
};

// Creates the file and writes the header and an unused 256-entry global
// colour table. 0, ERR_MEM, or ERR_WRITEFILE (the file cannot be created,
// or a size does not fit the format's 16 bits) with the name as error
// argument.
vlErrorCode BeginGifFile(const char *fileName, int32_t width, int32_t height,
                         vlGifWriter **writer);
// Writes one frame: `indices` holds width x height palette indices, `palette`
// 256 colours 0x00RRGGBB of which the first `colourCount` (1 to 256) are
// used (entries from colourCount on are overwritten with 0xFFFFFFFF), the
// delay is in milliseconds, `transparentIndex` is -1 for none. Width and
// height are those given to BeginGifFile.
//
// With the optimise flag and without a transparent index, a frame after the
// first is written as the bounding box of the pixels whose colour changed
// since the previous frame (2 x 1 pixels at the top-left when none did);
// inside it the pixels that keep their colour are set to colour count - 1
// in `indices` (changed in place) and show the previous frame through. The
// previous frame kept for that comparison is the whole frame's indices as
// given, with its palette. 0, ERR_MEM or ERR_WRITEFILE.
vlErrorCode WriteGifFrame(vlGifWriter *writer, uint8_t *indices, int32_t width, int32_t height,
                          int32_t delay, uint32_t *palette, int32_t colourCount,
                          int32_t transparentIndex, int32_t optimise);
// Writes the trailer, closes the file and frees the writer. 0, or
// ERR_WRITEFILE when this or any earlier write or the close failed.
vlErrorCode FinishGifFile(vlGifWriter *writer);
