// Raw images: the reference-counted record that picture loading yields. It
// holds the picture's 0xAARRGGBB pixels, an optional rescaled copy, the
// picture's original size and, when an image-loader plug-in or a callback
// owner produced it, the loader's handle and the callbacks that render it
// again at another size or under a transform. Brushes keep the record to
// rescale later without reloading; the picture cache shares records.
//
// LoadRawImage tries the image-loader plug-ins first, then the built-in
// picture readers. Both sit above the imaging engine, so they are reached
// through hooks that their layers install at start-up: the picture readers
// (media) lend LoadPictureFile and the error argument setter, the plug-in
// manager lends its walk over the image-loader plug-ins, the bgpic library
// lends MakePictureBitMaps. A hook that is not installed answers as if its
// layer had nothing: no plug-in loads the file, no built-in reader knows it.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "imaging/bitmap.h"
#include "base/error_codes.h"

struct vlPluginInfo;
struct vlVmState;

// The image-info record exchanged with image-loader plug-ins and get-pixels
// callbacks: twelve int32 fields (48 bytes), zeroed before each call.
struct vlImageInfo {
    int32_t width;           // out: width of the delivered pixels
    int32_t height;          // out
    int32_t rowLength;       // out: pixels per row of the delivered pixels
    int32_t hasAlpha;        // out: 1 = the alpha bytes are meaningful
    int32_t forceAlpha;      // out: non-zero = an alpha channel is required
    int32_t type;            // out: 1 = vector picture, else raster
    int32_t flags;           // out: bit 0 = originalWidth/Height are valid
    int32_t wantedWidth;     // in: 0 = natural
    int32_t wantedHeight;    // in
    int32_t originalWidth;   // out
    int32_t originalHeight;  // out
    int32_t smooth;          // in: smooth-scaling flag
};
static_assert(sizeof(vlImageInfo) == 48, "the image-info record has 12 words");

// The transform record of a transform callback: the 2x2 matrix, then the
// x and y offsets.
struct vlImageTransform {
    double matrix[4];
    double x;
    double y;
};

typedef uint32_t *(*vlRawImageGetPixels)(void *handle, vlImageInfo *info);
typedef void (*vlRawImageFree)(void *handle);
typedef int32_t (*vlRawImageTransform)(void *handle, const vlImageTransform *transform,
                                       int32_t width, int32_t height);

struct vlRawImage {
    vlPluginInfo *plugin;      // image-loader plug-in that loaded it; NULL otherwise
    void *handle;              // the plug-in's image, the callback owner's object, or
                               // the built-in reader's pixel buffer
    uint32_t *pixels;          // 0xAARRGGBB at the loaded size
    uint32_t *scaledPixels;    // rescaled copy made by LoadRawImage, or NULL
    int32_t references;        // starts at 1
    int32_t ownsPixels;        // 1: pixels were allocated with the record
    int32_t ownCallbacks;      // 1: the three callbacks are set
    int32_t callMode;          // non-zero: the callbacks use the foreign calling
                               // convention, which this platform does not have
    vlRawImageGetPixels getPixels;
    vlRawImageFree freeImage;
    vlRawImageTransform transform;
    int32_t originalWidth;     // size before any rescaling; 0 when not known
    int32_t originalHeight;
};

// Alpha requests of LoadRawImage.
enum : int32_t {
    RAWALPHA_NONE = 0,      // no alpha channel wanted
    RAWALPHA_REQUIRED = 1,  // the load fails without one
    RAWALPHA_WANTED = 2     // made when the picture has alpha
};

// ---- Lifecycle ----------------------------------------------------------

// Adds one reference; returns the record.
vlRawImage *RetainRawImage(vlRawImage *image);
// Drops one reference; at zero frees the loader's handle (plug-in: its
// FreeImage; own callbacks: the free callback; else FreePictureBuffer), the
// owned pixels, the scaled pixels and the record. NULL does nothing.
void ReleaseRawImage(vlRawImage *image);
// The scaled pixels when present, else the pixels.
uint32_t *GetRawImagePixels(const vlRawImage *image);
// The original size; both 0 when none is known.
void GetRawImageSize(const vlRawImage *image, int32_t *width, int32_t *height);
int32_t RawImageOwnsPixels(const vlRawImage *image);
// A record with references 1, owns pixels 1 and an uncleared buffer of
// width x height words; NULL when out of memory or for sizes below 1.
vlRawImage *NewRawImage(int32_t width, int32_t height);
// A record with references 1, own callbacks 1 and no pixels yet; NULL when
// out of memory.
vlRawImage *NewRawImageFromCallbacks(void *handle, vlRawImageGetPixels getPixels,
                                     vlRawImageFree freeImage, vlRawImageTransform transform,
                                     int32_t callMode);

// ---- Loading ------------------------------------------------------------

// Loads a picture file. `sharedPalette`, `pen` and `keyColour` go to the
// picture reader (IFF ILBM only). `alphaRequest` is a RAWALPHA_ value.
// A negative wanted size is a percentage of the loaded size, 0 the loaded
// size; a picture loaded at another size is rescaled (smooth: bilinear).
// Outputs other than `image` may be NULL. Returns 0, ERR_MEM, ERR_TFIMAGE,
// ERR_NOALPHA (the file name as error argument) or the reader's error;
// nothing stays allocated on failure.
vlErrorCode LoadRawImage(const char *fileName, int32_t *sharedPalette, int32_t pen,
                         int32_t keyColour, int32_t alphaRequest, int32_t wantedWidth,
                         int32_t wantedHeight, int32_t smooth, vlRawImage **image,
                         vlAlphaChannel **alpha, uint32_t **palette, int32_t *transparentPen,
                         int32_t *width, int32_t *height, int32_t *rowLength,
                         int32_t *hasAlpha, int32_t *vector);
// 1 when a loader knows the file as a picture (its size, alpha flag and
// whether it is a vector picture written out), else 0.
int32_t IdentifyPicture(const char *fileName, int32_t *vector, int32_t *width, int32_t *height,
                        int32_t *hasAlpha);
// Renders the picture again through its transform callback under the
// matrix and offsets at width x height. With `argb` the pixels and their
// row length are handed out and nothing else is made; otherwise the bitmap
// (and alpha channel when the picture has alpha) are built with the bgpic
// library's MakePictureBitMaps and the mask output is cleared. 0, ERR_MEM
// or ERR_TFIMAGE (no callbacks, a zero size, a failed transform).
vlErrorCode RawImageToBrushData(vlVmState *state, vlRawImage *image, const double *matrix,
                                double xOffset, double yOffset, int32_t width, int32_t height,
                                const void *pictureOptions, uint32_t **argb, vlBitMap **bitmap,
                                vlMask **mask, vlAlphaChannel **alpha, int32_t *rowLength);

// ---- Hooks of the layers above -----------------------------------------

// What the picture readers lend (media/formats installs it).
struct vlPictureFileHooks {
    // LoadPictureFile: see media/formats/picture_file.h.
    vlErrorCode (*loadPictureFile)(const char *path, int32_t *sharedPalette, int32_t pen,
                                   int32_t keyColour, uint32_t **pixels, uint32_t **palette,
                                   int32_t *transparentColour, int32_t *width,
                                   int32_t *height, int32_t *hasAlpha);
    // SetErrorArgString of the runtime core.
    void (*setErrorArgString)(const char *text);
};

// What the plug-in manager lends: the image-loader plug-ins (capability 4)
// of gPluginList and their entry points. Plug-ins of the foreign calling
// kind answer nothing.
struct vlImagePluginHooks {
    // LoadImage of each image loader in list order; the handle of the first
    // that loads the file (its plug-in written out), or NULL.
    void *(*loadImage)(const char *fileName, vlImageInfo *info, vlPluginInfo **plugin);
    // IsImage of each image loader in list order; 1 for the first that knows
    // the file (info filled), else 0.
    int32_t (*isImage)(const char *fileName, vlImageInfo *info);
    uint32_t *(*getImage)(vlPluginInfo *plugin, void *handle, vlImageInfo *info);
    void (*freeImage)(vlPluginInfo *plugin, void *handle);
    int32_t (*transformImage)(vlPluginInfo *plugin, void *handle,
                              const vlImageTransform *transform, int32_t width, int32_t height);
};

// MakePictureBitMaps of the bgpic library: the bitmap (and mask) of a
// picture from ARGB pixels; 0 or an error.
typedef vlErrorCode (*vlMakePictureBitMaps)(vlVmState *state, const uint32_t *argb,
                                            const void *pictureOptions,
                                            int32_t transparentColour, int32_t width,
                                            int32_t height, int32_t rowLength,
                                            vlBitMap **bitmap, vlMask **mask,
                                            vlAlphaChannel **alpha);

// Each installs (or, with NULL, removes) its hooks; the records are copied.
void SetPictureFileHooks(const vlPictureFileHooks *hooks);
void SetImagePluginHooks(const vlImagePluginHooks *hooks);
void SetMakePictureBitMapsHook(vlMakePictureBitMaps hook);
