// The player's one entry point for reading a picture file of its built-in
// formats. LoadPictureFile recognises the format from the first 64 bytes
// and hands the file to its reader: IFF ILBM, JPEG (JFIF or Exif), PNG,
// BMP or GIF (frame 0). TIFF is recognised and refused.
//
// Every reader hands on what the player calls picture data: width x height
// 32-bit words 0xAARRGGBB in machine order, rows top-down without padding,
// allocated with AllocMemory (the caller frees them with FreeMemory). The
// alpha byte is the picture's alpha only where the has-alpha flag is 1 (PNG
// with alpha); every other picture has 0 there.
//
// A NULL pixels output asks for the size only: nothing is decoded.
// Main thread (the JPEG reader alone also runs on video threads).
#pragma once

#include <cstdint>

#include "base/error_codes.h"

// Reads the picture at `path` (any name the file layer opens: "PROGDIR:",
// linked ":::chunk" names). `sharedPalette` (256 colours or NULL), `pen`
// (-1 none) and `keyColour` go unchanged to the IFF ILBM reader; other
// callers pass NULL, -1 and 0. `width` and `height` are required, the
// palette (ILBM palette pictures only, a new 256-entry block), transparent
// colour (0xRRGGBB or -1; ILBM only) and has-alpha outputs may be NULL.
// On success width and height are written and every given output is set
// (NULL, -1, 0 where the format has none). On failure nothing is written and
// nothing stays allocated. Sets the error argument string to `path`.
// Errors: ERR_READFILE (cannot open), ERR_LOADPICTURE2 (unknown format,
// TIFF, damaged file), ERR_MEM, or a reader's own code.
vlErrorCode LoadPictureFile(const char *path, int32_t *sharedPalette, int32_t pen,
                            int32_t keyColour, uint32_t **pixels, uint32_t **palette,
                            int32_t *transparentColour, int32_t *width, int32_t *height,
                            int32_t *hasAlpha);

// Lends LoadPictureFile and the error argument setter to the raw-image
// loader of the imaging engine, which sits below this layer. The player's
// library list calls it at start-up (InstallPlayerLibraries); repeating it
// does no harm.
void InstallPictureFileHooks();
