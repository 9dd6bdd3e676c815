// Writing pictures: a bitmap (with its mask or alpha channel) read into an
// array of 0xAARRGGBB words and written by image format: BMP by our own
// writer, PNG, JPEG, GIF and IFF ILBM through the media subsystem's
// writers, other formats through image-saver plug-ins. The writers sit in
// a higher layer, so they are reached through gPictureWriterHooks, which
// the player fills at start-up. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

// Image formats; numbers from 5 on belong to image-saver plug-ins.
enum : int32_t { IMGFMT_BMP = 0, IMGFMT_PNG = 1, IMGFMT_JPEG = 2, IMGFMT_GIF = 3, IMGFMT_ILBM = 4 };

// What SaveImageData writes. The caller owns the pixels.
struct vlSaveRequest {
    int32_t format;
    const uint32_t *pixels;  // width x height words, rows without padding
    int32_t width, height;
    const char *fileName;
    const vlMask *mask;          // only its presence counts
    int32_t transparentColour;   // 0xRRGGBB or -1
    const vlAlphaChannel *alpha; // its presence keeps the alpha bytes
    int32_t quality;             // 0..100 (JPEG and plug-ins)
    int32_t colours;             // wanted palette size (GIF, palette plug-ins); out: the size made
    int32_t dither;
};

// The writers of the media subsystem. A member left NULL cannot write its
// format: ERR_UNKNOWNIMGOUT.
struct vlPictureWriterHooks {
    // A PNG of 8-bit RGB, or RGBA with withAlpha: 0, ERR_MEM or ERR_WRITEFILE.
    vlErrorCode (*SavePngFile)(const char *path, const uint32_t *pixels, int32_t width, int32_t height,
                               int32_t withAlpha);
    // A baseline JPEG of the pixels (rows bytesPerRow apart) in a new block
    // (*data, *size) that *holder keeps until FreeJpegData: 0 or ERR_MEM.
    vlErrorCode (*EncodeJpeg)(const uint32_t *pixels, int32_t bytesPerRow, int32_t width, int32_t height,
                              int32_t quality, uint8_t **data, int32_t *size, void **holder);
    void (*FreeJpegData)(void *holder);
    // A one-frame GIF of palette indices: the first `colours` entries of the
    // palette are used, entry colours - 1 is transparent (or used by no
    // pixel). 0, ERR_MEM or ERR_WRITEFILE.
    vlErrorCode (*SaveGifFile)(const char *path, uint8_t *indices, int32_t width, int32_t height, uint32_t *palette,
                               int32_t colours);
    // A 24-plane IFF ILBM: 0, ERR_MEM or ERR_WRITEFILE.
    vlErrorCode (*SaveIlbmFile)(const char *path, const uint32_t *pixels, int32_t width, int32_t height);
};
extern vlPictureWriterHooks gPictureWriterHooks;

// The first loaded image-saver plug-in whose format table has the
// request's format writes it: index data (quantised as for GIF) or ARGB
// words as the format takes, the transparent index or alpha flag as the
// request and the format allow. 0, ERR_MEM, ERR_SAVEIMAGE when the plug-in
// fails, or ERR_UNKNOWNIMGOUT when no plug-in offers the format.
vlErrorCode SaveImageWithPlugin(vlSaveRequest *request);
// Writes the request's file by format: 0, ERR_WRONGUSAGE (a GIF palette
// below 1 colour), ERR_MEM, ERR_WRITEFILE with the file name, ERR_SAVEIMAGE
// or ERR_UNKNOWNIMGOUT.
vlErrorCode SaveImageData(vlSaveRequest *request);
// The bitmap read with BitMapToARGBArray (invisible pixels of a mask get
// the transparent colour) and saved with SaveImageData.
vlErrorCode SaveBitMapImage(int32_t format, const vlBitMap *bitmap, int32_t width, int32_t height,
                            const char *fileName, const vlMask *mask, int32_t transparentColour,
                            const vlAlphaChannel *alpha, int32_t quality, int32_t colours, int32_t dither);
// A new array (FreeMemory) of the bitmap's top-left width x height pixels
// as 0xAARRGGBB: alpha 0xFF, or with a mask 0xFF / 0 by the bit
// (maskToAlpha) or the transparent colour's word where the bit is clear,
// or with an alpha channel its byte (the transparent colour's low 24 bits
// ORed in where it is 0). NULL when out of memory.
uint32_t *BitMapToARGBArray(const vlBitMap *bitmap, int32_t width, int32_t height, const vlMask *mask,
                            const vlAlphaChannel *alpha, int32_t transparentColour, int32_t maskToAlpha);
// A JPEG file of the pixels: 0, ERR_WRITEFILE (the name as error argument),
// ERR_MEM or ERR_UNKNOWNIMGOUT without an encoder.
vlErrorCode SaveJpegFile(const char *fileName, const uint32_t *pixels, int32_t bytesPerRow, int32_t width,
                         int32_t height, int32_t quality);
// The 24-bit bottom-up BMP of the pixels (54-byte header, rows padded to 4
// bytes): 0, ERR_WRITEFILE (the name as error argument) or ERR_MEM.
vlErrorCode SaveBmpFile(const char *fileName, const uint32_t *pixels, int32_t width, int32_t height);
// The options argument of the save commands when it is the last one (the
// argument count equals the index): a table's "quality", "colors" and
// "dither" fields (missing ones keep the values passed in), or the quality.
void ReadSaveOptions(vlVmState *state, int32_t index, int32_t *quality, int32_t *colours, int32_t *dither);
