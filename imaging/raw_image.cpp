/*
 * Keeps reference-counted picture records and builds one from a file: the plug-in hooks get the
 * first try, the built-in reader the second, then the pixels are brought to the wanted size and
 * the alpha bytes split off when asked for. Raster pictures are resampled by RescaleRaster into a
 * second buffer beside the source pixels, while vector pictures are rendered anew through
 * CallTransform followed by CallGetPixels, the same pair RawImageToBrushData uses. The static
 * hooks are shared by all records and have no lock. The plug-in hooks must still be installed when
 * a plug-in's record is released, or its handle is not handed back.
 */
#include "imaging/raw_image.h"

#include <cmath>
#include <cstring>

#include "imaging/kernels/pixel_utils.h"
#include "imaging/kernels/scale.h"
#include "imaging/pixel_format.h"
#include "platform/linux/memory.h"

namespace {

// Null members mean that a layer is absent, so each use below tests the pointer before calling
// through it.
vlPictureFileHooks sPictureFiles = {};
vlImagePluginHooks sImagePlugins = {};
vlMakePictureBitMaps sMakePictureBitMaps = nullptr;

// The callbacks of a record: its plug-in's entry points or its own. Own
// callbacks of the foreign calling convention answer nothing here.
uint32_t *CallGetPixels(const vlRawImage *image, vlImageInfo *info) {
    // The plug-in test comes first, so a plug-in's record never reaches the callback fields. A
    // record from the built-in reader has neither source and gets NULL from the test after it.
    if (image->plugin != nullptr)
        return sImagePlugins.getImage ? sImagePlugins.getImage(image->plugin, image->handle, info)
                                      : nullptr;
    if (!image->ownCallbacks || image->callMode != 0 || image->getPixels == nullptr) return nullptr;
    return image->getPixels(image->handle, info);
}

// Tells whether a transform entry point exists, not whether it will work: callMode is not looked
// at. A record with foreign callbacks passes here and then gets 0 from CallTransform, which
// callers turn into ERR_TFIMAGE.
bool HasTransform(const vlRawImage *image) {
    if (image->plugin != nullptr) return sImagePlugins.transformImage != nullptr;
    return image->ownCallbacks && image->transform != nullptr;
}

// Returns 0 both for a missing entry point and for a renderer that reports failure. After a
// non-zero result the new pixels still have to be fetched with CallGetPixels.
int32_t CallTransform(const vlRawImage *image, const vlImageTransform *t, int32_t width,
                      int32_t height) {
    if (image->plugin != nullptr)
        return sImagePlugins.transformImage
                   ? sImagePlugins.transformImage(image->plugin, image->handle, t, width, height)
                   : 0;
    if (!image->ownCallbacks || image->callMode != 0 || image->transform == nullptr) return 0;
    return image->transform(image->handle, t, width, height);
}

// A wanted size: negative = percent of the loaded size (in double,
// saturated to the int32 range), 0 = the loaded size.
int32_t WantedSize(int32_t wanted, int32_t loaded) {
    if (wanted >= 0) return wanted == 0 ? loaded : wanted;
    // For example, -50 with a loaded size of 333 gives 0.5 * 333 = 166.5, cut to 166.
    const double size = -static_cast<double>(wanted) / 100.0 * loaded;
    // The limit is tested before the cast because converting a double outside the int32 range is
    // undefined in C++.
    const int32_t cut = size >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(size);
    // A percentage that cuts to nothing falls back to the loaded size: -1 of 50 pixels is 0.5, cut
    // to 0, so the result is 50 and not an empty picture.
    return cut == 0 ? loaded : cut;
}

// Rescales a raster picture into the record's scaled pixels. Smooth
// scaling interpolates colours only, so the alpha bytes of a picture with
// alpha are scaled as a plane of their own and put back.
vlErrorCode RescaleRaster(vlRawImage *image, int32_t width, int32_t height, int32_t rowLength,
                          int32_t newWidth, int32_t newHeight, int32_t smooth, int32_t hasAlpha) {
    image->scaledPixels = AllocPictureBuffer(newWidth, newHeight, 0);
    int32_t *tables = nullptr;
    if (image->scaledPixels != nullptr && smooth) {
        // One block holds four tables: two of newWidth + 1 entries and two of newHeight + 1. A
        // target of 100 x 50 needs 2 * 101 + 2 * 51 = 304 entries, or 1216 bytes. The sum is made
        // in 64 bits so that large sizes do not wrap.
        const int64_t entries = 2 * (int64_t(newWidth) + 1) + 2 * (int64_t(newHeight) + 1);
        // A block too big for an int32 byte count is not requested; tables then stays NULL and the
        // check below answers ERR_MEM.
        if (entries * 4 <= 0x7FFFFFFF)
            tables = static_cast<int32_t *>(AllocMemory(static_cast<int32_t>(entries * 4), 0));
    }
    uint8_t *srcAlpha = nullptr;
    uint8_t *dstAlpha = nullptr;
    const bool alphaPlanes = smooth && hasAlpha;
    if (alphaPlanes && tables != nullptr) {
        srcAlpha = static_cast<uint8_t *>(
            AllocMemory(static_cast<int32_t>(int64_t(width) * height), 0));
        dstAlpha = static_cast<uint8_t *>(
            AllocMemory(static_cast<int32_t>(int64_t(newWidth) * newHeight), 0));
    }
    // One check covers all the allocations. Tables count as missing only for smooth scaling, and
    // the alpha planes only when they are in use.
    if (image->scaledPixels == nullptr || (smooth && tables == nullptr) ||
        (alphaPlanes && (srcAlpha == nullptr || dstAlpha == nullptr))) {
        // Only the temporary blocks are freed here. A scaled buffer that was obtained already
        // belongs to the record, and LoadRawImage releases the record on this error.
        FreeMemory(tables);
        FreeMemory(srcAlpha);
        FreeMemory(dstAlpha);
        return ERR_MEM;
    }
    vlScaleJob job = {};
    job.srcPixels = image->pixels;
    job.dstPixels = image->scaledPixels;
    job.srcWidth = width;
    job.srcHeight = height;
    job.dstWidth = newWidth;
    job.dstHeight = newHeight;
    // The source step is rowLength, which may exceed the width when a plug-in pads its rows; the
    // target rows are packed.
    job.srcPixelsPerRow = rowLength;
    job.dstPixelsPerRow = newWidth;
    job.smooth = smooth;
    job.pixelFormat = PIXFMT_ARGB32;
    job.bytesPerPixel = 4;
    if (tables != nullptr) {
        // The tables follow each other in the block. For a 100 x 50 target they start at entries
        // 0, 101, 202 and 253.
        job.colFractions = tables;
        job.colSteps = tables + newWidth + 1;
        job.rowFractions = tables + 2 * (int64_t(newWidth) + 1);
        job.rowSteps = job.rowFractions + newHeight + 1;
    }
    if (alphaPlanes) {
        // The plane is written with width bytes per row, so row padding in the source pixels is
        // not carried over and srcAlphaBytesPerRow is the plain width.
        ExtractAlphaFromARGB(image->pixels, width, height, rowLength, srcAlpha, width);
        job.srcAlpha = srcAlpha;
        job.dstAlpha = dstAlpha;
        job.srcAlphaBytesPerRow = width;
        job.dstAlphaBytesPerRow = newWidth;
    }
    ScalePixels(&job);
    if (alphaPlanes) {
        const int64_t count = int64_t(newWidth) * newHeight;
        // Replaces the top byte and keeps the colours: 0x00112233 with a scaled alpha of 0x80
        // becomes 0x80112233. The cast to uint32_t comes before the shift so that alpha values of
        // 0x80 and up do not shift into the sign bit of an int.
        for (int64_t i = 0; i < count; i++)
            image->scaledPixels[i] = (image->scaledPixels[i] & 0xFFFFFF) | uint32_t(dstAlpha[i]) << 24;
    }
    FreeMemory(tables);
    FreeMemory(srcAlpha);
    FreeMemory(dstAlpha);
    return 0;
}

}  // namespace

// NULL stores an empty record, so the tests for null members are enough and no separate installed
// flag is needed.
void SetPictureFileHooks(const vlPictureFileHooks *hooks) {
    sPictureFiles = hooks != nullptr ? *hooks : vlPictureFileHooks{};
}

void SetImagePluginHooks(const vlImagePluginHooks *hooks) {
    sImagePlugins = hooks != nullptr ? *hooks : vlImagePluginHooks{};
}

void SetMakePictureBitMapsHook(vlMakePictureBitMaps hook) { sMakePictureBitMaps = hook; }

vlRawImage *RetainRawImage(vlRawImage *image) {
    // Accepts NULL like ReleaseRawImage, so a holder can retain an optional picture without a
    // test.
    if (image != nullptr) image->references++;
    return image;
}

void ReleaseRawImage(vlRawImage *image) {
    // With two holders the first call takes the count from 2 to 1 and returns; the second takes it
    // to 0 and goes on to free.
    if (image == nullptr || --image->references > 0) return;
    // The order of the tests matches CallGetPixels: plug-in, own callbacks, built-in reader. The
    // handle therefore goes back to the side that supplied it.
    if (image->plugin != nullptr) {
        if (sImagePlugins.freeImage != nullptr && image->handle != nullptr)
            sImagePlugins.freeImage(image->plugin, image->handle);
    } else if (image->ownCallbacks) {
        if (image->callMode == 0 && image->freeImage != nullptr) image->freeImage(image->handle);
    } else {
        // For a built-in picture handle and pixels are the same buffer. It is freed here once, and
        // ownsPixels stays 0 so that the next step does not free it again.
        FreePictureBuffer(image->handle);
    }
    if (image->ownsPixels) FreeMemory(image->pixels);
    FreeMemory(image->scaledPixels);
    FreeMemory(image);
}

uint32_t *GetRawImagePixels(const vlRawImage *image) {
    return image->scaledPixels != nullptr ? image->scaledPixels : image->pixels;
}

void GetRawImageSize(const vlRawImage *image, int32_t *width, int32_t *height) {
    *width = image->originalWidth;
    *height = image->originalHeight;
}

int32_t RawImageOwnsPixels(const vlRawImage *image) { return image->ownsPixels; }

vlRawImage *NewRawImage(int32_t width, int32_t height) {
    // The fields not set below, such as plugin, handle and scaledPixels, are read later by
    // ReleaseRawImage and have to start as zero.
    vlRawImage *image = static_cast<vlRawImage *>(AllocMemory(sizeof(vlRawImage), 1));
    if (image == nullptr) return nullptr;
    image->pixels = AllocPictureBuffer(width, height, 0);
    if (image->pixels == nullptr) {
        FreeMemory(image);
        return nullptr;
    }
    image->references = 1;
    // Makes ReleaseRawImage free the pixels through this flag, as the record has no handle.
    image->ownsPixels = 1;
    return image;
}

vlRawImage *NewRawImageFromCallbacks(void *handle, vlRawImageGetPixels getPixels,
                                     vlRawImageFree freeImage, vlRawImageTransform transform,
                                     int32_t callMode) {
    vlRawImage *image = static_cast<vlRawImage *>(AllocMemory(sizeof(vlRawImage), 1));
    if (image == nullptr) return nullptr;
    image->references = 1;
    image->ownCallbacks = 1;
    image->handle = handle;
    image->getPixels = getPixels;
    image->freeImage = freeImage;
    image->transform = transform;
    // A non-zero mode is stored but keeps all three callbacks from being called, the free callback
    // included.
    image->callMode = callMode;
    return image;
}

vlErrorCode LoadRawImage(const char *fileName, int32_t *sharedPalette, int32_t pen,
                         int32_t keyColour, int32_t alphaRequest, int32_t wantedWidth,
                         int32_t wantedHeight, int32_t smooth, vlRawImage **imageOut,
                         vlAlphaChannel **alphaOut, uint32_t **paletteOut,
                         int32_t *transparentOut, int32_t *widthOut, int32_t *heightOut,
                         int32_t *rowLengthOut, int32_t *hasAlphaOut, int32_t *vectorOut) {
    vlRawImage *image = static_cast<vlRawImage *>(AllocMemory(sizeof(vlRawImage), 1));
    if (image == nullptr) return ERR_MEM;
    image->references = 1;
    int32_t width = 0, height = 0, rowLength = 0, hasAlpha = 0, vector = 0;
    // Stays -1 for pictures from plug-ins, since only the built-in reader writes it.
    int32_t transparent = -1;
    uint32_t *palette = nullptr;

    // Image-loader plug-ins first.
    if (sImagePlugins.loadImage != nullptr) {
        vlImageInfo info = {};
        info.wantedWidth = wantedWidth;
        info.wantedHeight = wantedHeight;
        info.smooth = smooth;
        vlPluginInfo *plugin = nullptr;
        void *handle = sImagePlugins.loadImage(fileName, &info, &plugin);
        if (handle != nullptr) {
            image->plugin = plugin;
            image->handle = handle;
            width = info.width;
            height = info.height;
            rowLength = info.rowLength;
            hasAlpha = info.hasAlpha;
            vector = info.type == 1;
            if (vector) {
                // A vector picture may have been rendered at the wanted size already, so its
                // delivered size is taken as the original only when the loader did not mark its
                // own figures as valid.
                const bool known = (info.flags & 1) != 0;
                image->originalWidth = known ? info.originalWidth : info.width;
                image->originalHeight = known ? info.originalHeight : info.height;
            } else {
                image->originalWidth = width;
                image->originalHeight = height;
            }
            // Overrides even RAWALPHA_NONE. If such a picture reports no alpha, the load ends in
            // ERR_NOALPHA further down.
            if (info.forceAlpha) alphaRequest = RAWALPHA_REQUIRED;
            image->pixels = CallGetPixels(image, &info);
            if (image->pixels == nullptr) {
                // Plug-in and handle are already set, so the release also reaches the plug-in's
                // freeImage.
                ReleaseRawImage(image);
                return ERR_MEM;
            }
        }
    }
    // Then the built-in readers.
    if (image->handle == nullptr) {
        if (sPictureFiles.loadPictureFile == nullptr) {
            // The record holds nothing yet, so freeing the bare memory is enough.
            FreeMemory(image);
            if (sPictureFiles.setErrorArgString) sPictureFiles.setErrorArgString(fileName);
            return ERR_LOADPICTURE2;
        }
        uint32_t *pixels = nullptr;
        const vlErrorCode error =
            sPictureFiles.loadPictureFile(fileName, sharedPalette, pen, keyColour, &pixels,
                                          paletteOut != nullptr ? &palette : nullptr,
                                          &transparent, &width, &height, &hasAlpha);
        if (error != 0) {
            FreeMemory(image);
            return error;
        }
        image->handle = pixels;
        image->pixels = pixels;
        image->originalWidth = width;
        image->originalHeight = height;
        rowLength = width;
    }

    // The size is worked out from what the loader delivered. A plug-in that already honoured a
    // wanted width of 320 gives 320 here, and with a matching height nothing is rescaled.
    const int32_t newWidth = WantedSize(wantedWidth, width);
    const int32_t newHeight = WantedSize(wantedHeight, height);
    if (newWidth != width || newHeight != height) {
        vlErrorCode error = 0;
        if (!vector) {
            error = RescaleRaster(image, width, height, rowLength, newWidth, newHeight, smooth,
                                  hasAlpha);
            // Scaled rows are packed, and GetRawImagePixels now prefers the scaled buffer, so the
            // old row length no longer applies.
            rowLength = newWidth;
        } else if (!HasTransform(image)) {
            error = ERR_TFIMAGE;
        } else {
            vlImageTransform t = {};
            // Only the diagonal is set, a pure scale: 200 x 100 wanted at 300 x 50 gives 1.5 and
            // 0.5.
            t.matrix[0] = static_cast<double>(newWidth) / width;
            t.matrix[3] = static_cast<double>(newHeight) / height;
            vlImageInfo info = {};
            uint32_t *pixels = nullptr;
            // The transform must succeed before the pixels are fetched, because the fetch delivers
            // what the renderer made last.
            if (!CallTransform(image, &t, newWidth, newHeight) ||
                (pixels = CallGetPixels(image, &info)) == nullptr) {
                error = ERR_TFIMAGE;
            } else {
                // The pixels are replaced and no scaled copy is made. They remain the renderer's,
                // as ownsPixels is 0.
                image->pixels = pixels;
                rowLength = info.rowLength > 0 ? info.rowLength : newWidth;
            }
        }
        if (error != 0) {
            FreeMemory(palette);
            ReleaseRawImage(image);
            return error;
        }
        width = newWidth;
        height = newHeight;
    }

    vlAlphaChannel *alpha = nullptr;
    if (alphaRequest != RAWALPHA_NONE) {
        if (hasAlpha) {
            alpha = AllocAlphaChannel(width, height, 0);
            if (alpha == nullptr) {
                FreeMemory(palette);
                ReleaseRawImage(image);
                return ERR_MEM;
            }
            // Runs after the resizing, so the channel has the final size and its source is the
            // buffer that callers will get.
            ExtractAlphaFromARGB(GetRawImagePixels(image), width, height, rowLength, alpha->data,
                                 alpha->bytesPerRow);
        } else if (alphaRequest == RAWALPHA_REQUIRED) {
            FreeMemory(palette);
            ReleaseRawImage(image);
            if (sPictureFiles.setErrorArgString) sPictureFiles.setErrorArgString(fileName);
            return ERR_NOALPHA;
        }
    }
    *imageOut = image;
    if (alphaOut != nullptr)
        *alphaOut = alpha;
    else
        FreeAlphaChannel(alpha);
    if (paletteOut != nullptr) *paletteOut = vector ? nullptr : palette;
    if (transparentOut != nullptr) *transparentOut = transparent;
    if (widthOut != nullptr) *widthOut = width;
    if (heightOut != nullptr) *heightOut = height;
    if (rowLengthOut != nullptr) *rowLengthOut = rowLength;
    if (hasAlphaOut != nullptr) *hasAlphaOut = hasAlpha;
    if (vectorOut != nullptr) *vectorOut = vector;
    return 0;
}

int32_t IdentifyPicture(const char *fileName, int32_t *vector, int32_t *width, int32_t *height,
                        int32_t *hasAlpha) {
    // Asks in the same order as LoadRawImage, so plug-ins take precedence here too.
    if (sImagePlugins.isImage != nullptr) {
        vlImageInfo info = {};
        if (sImagePlugins.isImage(fileName, &info)) {
            *width = info.width;
            *height = info.height;
            *hasAlpha = info.hasAlpha;
            *vector = info.type == 1;
            return 1;
        }
    }
    if (sPictureFiles.loadPictureFile == nullptr) return 0;
    int32_t w = 0, h = 0, alpha = 0;
    // All pixel, palette and transparent colour outputs are NULL: only size and alpha flag are
    // wanted. The results go to locals first, so the caller's variables stay untouched when the
    // reader fails.
    if (sPictureFiles.loadPictureFile(fileName, nullptr, -1, 0, nullptr, nullptr, nullptr, &w, &h,
                                      &alpha) != 0)
        return 0;
    *width = w;
    *height = h;
    *hasAlpha = alpha;
    *vector = 0;
    return 1;
}

vlErrorCode RawImageToBrushData(vlVmState *state, vlRawImage *image, const double *matrix,
                                double xOffset, double yOffset, int32_t width, int32_t height,
                                const void *pictureOptions, uint32_t **argb, vlBitMap **bitmap,
                                vlMask **mask, vlAlphaChannel **alpha, int32_t *rowLength) {
    // Pictures from the built-in reader end here, as they have neither a plug-in nor callbacks.
    if (!HasTransform(image) || width == 0 || height == 0) return ERR_TFIMAGE;
    vlImageTransform t = {};
    if (matrix != nullptr) {
        for (int32_t i = 0; i < 4; i++) t.matrix[i] = matrix[i];
    } else {
        // Without a matrix the identity is used, leaving just the offsets to take effect.
        t.matrix[0] = t.matrix[3] = 1.0;
    }
    t.x = xOffset;
    t.y = yOffset;
    if (!CallTransform(image, &t, width, height)) return ERR_TFIMAGE;
    vlImageInfo info = {};
    uint32_t *pixels = CallGetPixels(image, &info);
    if (pixels == nullptr) return ERR_TFIMAGE;
    // The info record starts zeroed, so a renderer that leaves rowLength at 0 is taken to deliver
    // packed rows.
    const int32_t pixelsPerRow = info.rowLength > 0 ? info.rowLength : width;
    // The pixels are passed on without a copy, and the bitmap, mask and alpha outputs are not
    // written on this path.
    if (argb != nullptr) {
        *argb = pixels;
        if (rowLength != nullptr) *rowLength = pixelsPerRow;
        return 0;
    }
    // Building brush planes is the bgpic library's MakePictureBitMaps.
    if (sMakePictureBitMaps == nullptr) return ERR_TFIMAGE;
    vlAlphaChannel *planeAlpha = nullptr;
    if (info.hasAlpha) {
        planeAlpha = AllocAlphaChannel(width, height, 0);
        if (planeAlpha == nullptr) return ERR_MEM;
        ExtractAlphaFromARGB(pixels, width, height, pixelsPerRow, planeAlpha->data,
                             planeAlpha->bytesPerRow);
    }
    // The alpha channel goes in by address, so what is freed on an error or handed out on success
    // is whatever the pointer holds after the call.
    const vlErrorCode error = sMakePictureBitMaps(state, pixels, pictureOptions, -1, width, height,
                                                  pixelsPerRow, bitmap, mask, &planeAlpha);
    if (error != 0) {
        FreeAlphaChannel(planeAlpha);
        return error;
    }
    *alpha = planeAlpha;
    *mask = nullptr;
    if (rowLength != nullptr) *rowLength = pixelsPerRow;
    return 0;
}
