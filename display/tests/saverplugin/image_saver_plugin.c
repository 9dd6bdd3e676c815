/* An image-saver plug-in for the display library's tests. It offers format
 * 30 ("TESTPPM": palette index data, keeps transparency), written as a
 * binary PPM of the palette colours, and format 31 ("TESTPAM": ARGB words,
 * keeps alpha), written as a PAM of RGB_ALPHA tuples. Each file begins with
 * the comment line "# W H BYTESPERROW INDEXED QUALITY COLOURS INDEX FLAGS
 * FORMAT". A file name holding "refuse" is refused. */
#include <stdio.h>
#include <string.h>

#include "runtime/plugins/plugin_interface.h"

#define EXPORT __attribute__((visibility("default")))

static const vlPluginBase *gHost;

EXPORT int32_t InitPlugin(vlPluginFields *info, const vlPluginBase *base, const char *path)
{
    (void)path;
    gHost = base;
    info->capabilities = PLUGINCAPS_SAVEIMAGE;
    info->version = 1;
    info->revision = 0;
    info->requiredVersion = 5;
    info->requiredRevision = 0;
    info->moduleName = "Imagesaver";
    info->name = "Image saver test plug-in";
    return 1;
}

EXPORT void ClosePlugin(void) {}

static int gFormat;

EXPORT void RegisterImageSaver(vlPluginSaverFormat *format)
{
    format->name = gFormat == 0 ? "TESTPPM" : "TESTPAM";
    format->formatId = gFormat == 0 ? 30 : 31;
    format->flags = gFormat == 0 ? VL_IMAGESAVER_CONTINUE | VL_IMAGESAVER_FORMAT_ALPHA
                                 : VL_IMAGESAVER_FORMAT_ARGB | VL_IMAGESAVER_FORMAT_ALPHA;
    gFormat = (gFormat + 1) % 2;
}

static void Print(FILE *file, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    gHost->cruntime->Vfprintf(file, format, args);
    va_end(args);
}

EXPORT int32_t SaveImage(const char *fileName, vlImageSaveRecord *r)
{
    if (strstr(fileName, "refuse") != NULL)
        return 0;
    FILE *file = gHost->cruntime->Fopen(fileName, "wb");
    if (file == NULL)
        return 0;
    const int indexed = r->indexed;
    Print(file, "%s\n# %d %d %d %d %d %d %d %d %d\n", indexed ? "P6" : "P7", r->width, r->height,
          r->bytesPerRow, r->indexed, r->quality, r->colourCount, r->transparentIndex, r->flags, r->formatId);
    if (indexed)
        Print(file, "%d %d\n255\n", r->width, r->height);
    else
        Print(file, "WIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", r->width,
              r->height);
    const uint8_t *bytes = (const uint8_t *)r->pixels;
    const uint32_t *palette = (const uint32_t *)r->palette;
    for (int32_t y = 0; y < r->height; y++)
        for (int32_t x = 0; x < r->width; x++) {
            uint32_t c;
            if (indexed)
                c = palette[bytes[(long)y * r->bytesPerRow + x]];
            else
                memcpy(&c, bytes + (long)y * r->bytesPerRow + 4 * x, 4);
            unsigned char out[4] = {(unsigned char)(c >> 16), (unsigned char)(c >> 8), (unsigned char)c,
                                    (unsigned char)(c >> 24)};
            gHost->cruntime->Fwrite(out, 1, indexed ? 3 : 4, file);
        }
    gHost->cruntime->Fclose(file);
    return 1;
}
