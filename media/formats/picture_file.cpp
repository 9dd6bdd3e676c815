/*
 * A short look at a file's signature chooses the reader, which then gets the path and does the
 * real work. Readers fill local variables, and the caller's outputs are written only once a reader
 * has reported success. A null pixels pointer is passed down the same route to request the size
 * alone. The loader is also lent out through a table of hooks.
 */
#include "media/formats/picture_file.h"

#include <cstring>

#include "imaging/raw_image.h"
#include "media/formats/bmp_reader.h"
#include "media/formats/gif_reader.h"
#include "media/formats/ilbm.h"
#include "media/formats/jpeg_glue.h"
#include "media/formats/png_glue.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

enum vlPictureKind { PICTURE_UNKNOWN, PICTURE_ILBM, PICTURE_JPEG, PICTURE_PNG, PICTURE_BMP, PICTURE_GIF };

// The format of a file from its first 64 bytes (zeros past its end).
vlPictureKind RecognisePicture(const uint8_t *head) {
    // Bytes 4 to 7 hold the FORM chunk's length, which varies from file to file, so they are not
    // compared.
    if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "ILBM", 4) == 0)
        return PICTURE_ILBM;
    // Bytes 2 to 5 are the first segment's marker and length, which puts its name at offset 6: FF
    // D8 FF E0 00 10, then JFIF.
    if (head[0] == 0xFF && head[1] == 0xD8 &&
        (std::memcmp(head + 6, "JFIF", 4) == 0 || std::memcmp(head + 6, "Exif", 4) == 0))
        return PICTURE_JPEG;
    if (head[0] == 0x89 && std::memcmp(head + 1, "PNG", 3) == 0) return PICTURE_PNG;
    if (head[0] == 'B' && head[1] == 'M') return PICTURE_BMP;
    // TIFF in either byte order is known and refused.
    if (std::memcmp(head, "MM\0\x2A", 4) == 0 || std::memcmp(head, "II\x2A\0", 4) == 0)
        return PICTURE_UNKNOWN;
    if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)
        return PICTURE_GIF;
    return PICTURE_UNKNOWN;
}

// Frame 0 of a GIF picture, or its logical screen size alone.
vlErrorCode LoadGifPicture(const char *path, uint32_t **pixels, int32_t *width, int32_t *height) {
    vlGifReader *reader = nullptr;
    int32_t frames = 0;
    vlErrorCode error = OpenGifReader(path, pixels == nullptr, &reader, width, height, &frames);
    // This return skips CloseGifAnim, so it relies on OpenGifReader leaving no reader open after
    // an error or a size-only call.
    if (error != 0 || pixels == nullptr) return error;
    // The frame must be taken while the reader is open; the close follows even if taking it fails,
    // and the take's error is what gets returned.
    error = TakeGifFramePixels(reader, 0, pixels);
    CloseGifAnim(reader);
    return error;
}

}  // namespace

vlErrorCode LoadPictureFile(const char *path, int32_t *sharedPalette, int32_t pen,
                            int32_t keyColour, uint32_t **pixels, uint32_t **palette,
                            int32_t *transparentColour, int32_t *width, int32_t *height,
                            int32_t *hasAlpha) {
    // Set before the first possible failure, so a file that cannot be opened is named too.
    SetErrorArgString(path);
    vlFileHandle *file = OpenFileHandle(path, FILEMODE_READ);
    if (file == nullptr) return ERR_READFILE;
    uint8_t head[64] = {};
    uint32_t got = 0;
    // A read may return fewer bytes than asked, for example 40 and then 24; only 0 ends the loop
    // early. An empty file leaves head all zeros and ends as ERR_LOADPICTURE2.
    while (got < sizeof head) {
        const uint32_t n = ReadFileData(file, head + got, sizeof head - got);
        if (n == 0) break;
        got += n;
    }
    CloseFileHandle(file);

    uint32_t *outPixels = nullptr;
    uint32_t *outPalette = nullptr;
    int32_t outTransparent = -1;
    int32_t outWidth = 0;
    int32_t outHeight = 0;
    int32_t outAlpha = 0;
    uint32_t **pixelsWanted = pixels != nullptr ? &outPixels : nullptr;
    vlErrorCode error;
    switch (RecognisePicture(head)) {
    case PICTURE_ILBM:
        // The palette is requested only together with pixels, so a size-only call leaves
        // outPalette null.
        error = LoadIlbmFile(path, sharedPalette, pen, keyColour, &outTransparent, &outWidth,
                             &outHeight, pixelsWanted,
                             pixels != nullptr && palette != nullptr ? &outPalette : nullptr);
        break;
    case PICTURE_JPEG:
        // Size 0 makes LoadJpegFile take its first argument as a path, not as JPEG data.
        error = LoadJpegFile(path, 0, &outWidth, &outHeight, pixelsWanted);
        break;
    case PICTURE_PNG:
        // The error comes back through the last argument, which LoadPngFile always sets.
        LoadPngFile(path, &outWidth, &outHeight, pixelsWanted, &outAlpha, &error);
        break;
    case PICTURE_BMP:
        error = LoadBmpFile(path, &outWidth, &outHeight, pixelsWanted);
        break;
    case PICTURE_GIF:
        error = LoadGifPicture(path, pixelsWanted, &outWidth, &outHeight);
        break;
    default:
        error = ERR_LOADPICTURE2;
        break;
    }
    if (error != 0) return error;
    if (pixels != nullptr) *pixels = outPixels;
    if (palette != nullptr)
        *palette = outPalette;
    else
        FreeMemory(outPalette);
    if (transparentColour != nullptr) *transparentColour = outTransparent;
    *width = outWidth;
    *height = outHeight;
    if (hasAlpha != nullptr) *hasAlpha = outAlpha;
    return 0;
}

void InstallPictureFileHooks() {
    // The empty initialiser leaves any hook not assigned below null.
    vlPictureFileHooks hooks = {};
    hooks.loadPictureFile = LoadPictureFile;
    hooks.setErrorArgString = SetErrorArgString;
    SetPictureFileHooks(&hooks);
}
