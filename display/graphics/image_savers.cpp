/*
 * Turns a bitmap into 32-bit colour words and writes them as a picture file in the requested
 * format. SaveBitMapImage builds the word array, wraps it in a request and hands it to
 * SaveImageData, which picks the writer by format number; numbers without a case of their own go
 * to the plug-in path. BMP is encoded here row by row, while PNG, JPEG, GIF and ILBM go through
 * the function pointers in gPictureWriterHooks, which must be set before such a save. GIF pixels
 * are first reduced to palette indices.
 */
#include "display/graphics/image_savers.h"

#include <cstring>

#include "imaging/bitmap.h"
#include "imaging/ops/quantize.h"
#include "imaging/pixel_format.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

vlPictureWriterHooks gPictureWriterHooks = {};

namespace {

// Stores the low bytes of v lowest first, whatever the byte order of the host: 54 in 4 bytes
// becomes 36 00 00 00 in hex.
void PutLE(uint8_t *p, uint32_t v, int32_t bytes) {
    for (int32_t i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Sets the file name as error argument together with the code, so a failing writer can return this
// call directly.
vlErrorCode CannotWrite(const char *fileName) {
    SetErrorArgString(fileName);
    return ERR_WRITEFILE;
}

// Writes all bytes; false on a short write.
bool WriteAll(vlFileHandle *file, const void *data, uint32_t count) {
    return WriteFileData(file, data, count) == count;
}

vlErrorCode SaveGif(vlSaveRequest *r) {
    if (r->colours < 1) return ERR_WRONGUSAGE;
    if (r->colours > 256) r->colours = 256;
    if (!gPictureWriterHooks.SaveGifFile) return ERR_UNKNOWNIMGOUT;
    // The product is taken in 64 bits, because two valid 32-bit sides can overflow before the
    // range check sees them.
    const int64_t count = static_cast<int64_t>(r->width) * r->height;
    if (count <= 0 || count > INT32_MAX) return ERR_MEM;
    auto *indices = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(count), 0));
    if (!indices) return ERR_MEM;
    uint32_t palette[256] = {};
    int32_t colours = r->colours;
    // Without a transparent colour the last slot is kept free: the writer
    // marks index colours - 1 transparent, so no pixel may use it.
    const int32_t ok = QuantizeImage(r->pixels, PIXFMT_ARGB32, 4, r->width, r->height, r->width, indices, palette,
                                     &colours, r->transparentColour, r->transparentColour == -1, r->dither);
    // Stands as the result when the quantiser fails, since the writer is then not called.
    vlErrorCode e = ERR_MEM;
    if (ok) {
        // The caller reads the palette size actually made from the request.
        r->colours = colours;
        e = gPictureWriterHooks.SaveGifFile(r->fileName, indices, r->width, r->height, palette, colours);
    }
    FreeMemory(indices);
    return e;
}

}  // namespace

vlErrorCode SaveBmpFile(const char *fileName, const uint32_t *pixels, int32_t width, int32_t height) {
    // Adding width % 4 pads a row to a multiple of 4, as 3 * width + width is one: width 5 gives
    // 15 + 1 = 16 bytes, width 3 gives 9 + 3 = 12.
    const int64_t rowSize = static_cast<int64_t>(width) * 3 + width % 4;
    const int64_t fileSize = rowSize * height + 54;
    if (width <= 0 || height <= 0) return ERR_MEM;
    // The header's size field has 32 bits: a larger file cannot be written.
    if (fileSize > int64_t(UINT32_MAX)) return CannotWrite(fileName);
    auto *row = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(rowSize), 1));
    if (!row) return ERR_MEM;
    vlFileHandle *file = OpenFileHandle(fileName, 1);
    if (!file) {
        FreeMemory(row);
        return CannotWrite(fileName);
    }
    // Fields not set below stay 0, which in a BMP header means uncompressed data and no palette.
    uint8_t header[54] = {'B', 'M'};
    PutLE(header + 2, static_cast<uint32_t>(fileSize), 4);
    PutLE(header + 10, 54, 4);
    PutLE(header + 14, 40, 4);
    PutLE(header + 18, static_cast<uint32_t>(width), 4);
    // A positive height declares the rows bottom-up, so it must agree with the loop below, which
    // starts at the last row.
    PutLE(header + 22, static_cast<uint32_t>(height), 4);
    PutLE(header + 26, 1, 2);
    PutLE(header + 28, 24, 2);
    bool ok = WriteAll(file, header, sizeof header);
    for (int32_t y = height - 1; ok && y >= 0; y--) {
        const uint32_t *src = pixels + static_cast<int64_t>(y) * width;
        for (int32_t x = 0; x < width; x++) {
            // BMP stores blue, green, red; the alpha byte is dropped. The padding behind the last
            // pixel is not touched by this loop.
            row[3 * x] = static_cast<uint8_t>(src[x]);
            row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
        }
        ok = WriteAll(file, row, static_cast<uint32_t>(rowSize));
    }
    // The close comes first in the condition so that it also runs after a failed write; a failing
    // close counts as a write error.
    ok = CloseFileHandle(file) == 1 && ok;
    FreeMemory(row);
    return ok ? 0 : CannotWrite(fileName);
}

vlErrorCode SaveJpegFile(const char *fileName, const uint32_t *pixels, int32_t bytesPerRow, int32_t width,
                         int32_t height, int32_t quality) {
    // Tested before the file is opened, so that a missing encoder does not create one.
    if (!gPictureWriterHooks.EncodeJpeg || !gPictureWriterHooks.FreeJpegData) return ERR_UNKNOWNIMGOUT;
    vlFileHandle *file = OpenFileHandle(fileName, 1);
    if (!file) return CannotWrite(fileName);
    uint8_t *data = nullptr;
    int32_t size = 0;
    void *holder = nullptr;
    vlErrorCode e =
        gPictureWriterHooks.EncodeJpeg(pixels, bytesPerRow, width, height, quality, &data, &size, &holder);
    bool ok = true;
    if (e == 0) ok = WriteAll(file, data, static_cast<uint32_t>(size));
    ok = CloseFileHandle(file) == 1 && ok;
    // The encoded data lives in the holder, so it can be released only after the write.
    if (holder) gPictureWriterHooks.FreeJpegData(holder);
    // An encoder error takes precedence over a failing close.
    if (e != 0) return e;
    return ok ? 0 : CannotWrite(fileName);
}

void ReadSaveOptions(vlVmState *state, int32_t index, int32_t *quality, int32_t *colours, int32_t *dither) {
    // With fewer or more arguments than the index, the values passed in stay as they are.
    if (VmGetTop(state) != index) return;
    // The plain form sets the quality alone, with 90 as its fallback instead of the value passed
    // in.
    if (VmType(state, index) == VM_TTABLE) {
        GetTableFieldNumber(state, index, "quality", quality, nullptr);
        GetTableFieldNumber(state, index, "colors", colours, nullptr);
        GetTableFieldNumber(state, index, "dither", dither, nullptr);
    } else {
        *quality = GetArgIntegerOpt(state, index, 90);
    }
}

vlErrorCode SaveImageData(vlSaveRequest *r) {
    switch (r->format) {
    case IMGFMT_BMP: return SaveBmpFile(r->fileName, r->pixels, r->width, r->height);
    case IMGFMT_PNG:
        if (!gPictureWriterHooks.SavePngFile) return ERR_UNKNOWNIMGOUT;
        // Only an alpha channel asks for RGBA; a mask has already been turned into the transparent
        // colour within the pixels.
        return gPictureWriterHooks.SavePngFile(r->fileName, r->pixels, r->width, r->height, r->alpha != nullptr);
    case IMGFMT_JPEG: return SaveJpegFile(r->fileName, r->pixels, r->width * 4, r->width, r->height, r->quality);
    case IMGFMT_GIF: return SaveGif(r);
    case IMGFMT_ILBM:
        if (!gPictureWriterHooks.SaveIlbmFile) return ERR_UNKNOWNIMGOUT;
        return gPictureWriterHooks.SaveIlbmFile(r->fileName, r->pixels, r->width, r->height);
    default: return SaveImageWithPlugin(r);
    }
}

uint32_t *BitMapToARGBArray(const vlBitMap *bitmap, int32_t width, int32_t height, const vlMask *mask,
                            const vlAlphaChannel *alpha, int32_t transparentColour, int32_t maskToAlpha) {
    uint32_t *argb = BitMapToARGB(bitmap, width, height);
    if (!argb) return nullptr;
    // The value -1 becomes 0xFFFFFFFF here, so pixels hidden by a mask then turn into opaque
    // white.
    const uint32_t transparent = static_cast<uint32_t>(transparentColour);
    for (int32_t y = 0; y < height; y++) {
        uint32_t *row = argb + static_cast<int64_t>(y) * width;
        for (int32_t x = 0; x < width; x++) {
            // The top byte is cleared first, so that the alpha comes only from the mask, the
            // channel or the opaque default.
            const uint32_t rgb = row[x] & 0xFFFFFF;
            // The mask wins: when both are given, the alpha channel is ignored.
            if (mask) {
                // Mask bits run from the highest down: x = 10 tests byte 1 with 0x80 >> 2 = 0x20.
                const bool set = (mask->data[static_cast<int64_t>(y) * mask->bytesPerRow + (x >> 3)] & (0x80 >> (x & 7))) != 0;
                if (maskToAlpha) row[x] = rgb | (set ? 0xFF000000u : 0);
                else row[x] = set ? (rgb | 0xFF000000u) : transparent;
            } else if (alpha) {
                const uint32_t a = alpha->data[static_cast<int64_t>(y) * alpha->bytesPerRow + x];
                row[x] = (a << 24) | rgb | (a == 0 ? (transparent & 0xFFFFFF) : 0);
            } else {
                row[x] = rgb | 0xFF000000u;
            }
        }
    }
    return argb;
}

vlErrorCode SaveBitMapImage(int32_t format, const vlBitMap *bitmap, int32_t width, int32_t height,
                            const char *fileName, const vlMask *mask, int32_t transparentColour,
                            const vlAlphaChannel *alpha, int32_t quality, int32_t colours, int32_t dither) {
    uint32_t *argb = BitMapToARGBArray(bitmap, width, height, mask, alpha, transparentColour, 0);
    if (!argb) return ERR_MEM;
    // The initialisers are positional and must follow the field order of vlSaveRequest.
    vlSaveRequest r{format, argb, width, height, fileName, mask, transparentColour, alpha, quality, colours, dither};
    const vlErrorCode e = SaveImageData(&r);
    FreeMemory(argb);
    return e;
}
