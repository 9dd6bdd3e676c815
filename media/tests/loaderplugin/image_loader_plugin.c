/* An image-loader plug-in for the picture-loading tests. It reads two
 * formats:
 *   - binary PPM ("P6", maxval 255): a raster picture of opaque pixels;
 *     built with IL_INVERT the colours come out inverted, so that a test
 *     can tell which of two loaders answered;
 *   - "VECTEST W H\n": a vector picture of natural size W x H, red in the
 *     left half and blue in the right, rendered at any size. LoadImage
 *     renders at the wanted size when one is given (the original size
 *     fields tell the natural one); TransformImage renders again at the
 *     size it is given, and refuses a rescale matrix that is not that
 *     size's scale.
 * A file name holding "nopixels" loads but delivers no pixels; one holding
 * "notransform" cannot be transformed. TestLiveImages tells how many
 * handles are alive. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "runtime/plugins/plugin_interface.h"

#define EXPORT __attribute__((visibility("default")))

#ifndef IL_NAME
#error IL_NAME names the variant
#endif

static const vlPluginBase *gHost;
static int gLive;

typedef struct Picture {
    int32_t width, height;       /* the delivered pixels */
    int32_t naturalWidth, naturalHeight;
    int32_t vector;
    int32_t noPixels, noTransform;
    uint32_t *pixels;
} Picture;

EXPORT int32_t InitPlugin(vlPluginFields *info, const vlPluginBase *base, const char *path)
{
    (void)path;
    gHost = base;
    info->capabilities = PLUGINCAPS_IMAGE;
    info->version = 1;
    info->revision = 0;
    info->requiredVersion = 5;
    info->requiredRevision = 0;
    info->moduleName = IL_NAME;
    info->name = "Image loader test plug-in";
    return 1;
}

EXPORT void ClosePlugin(void) {}

EXPORT int32_t TestLiveImages(void) { return gLive; }

/* The file's first bytes (at most size - 1, NUL-terminated); the count. */
static size_t ReadHead(const char *fileName, char *head, size_t size, FILE **keep)
{
    FILE *file = gHost->cruntime->Fopen(fileName, "rb");
    if (file == NULL)
        return 0;
    size_t n = gHost->cruntime->Fread(head, 1, size - 1, file);
    head[n] = '\0';
    if (keep != NULL)
        *keep = file;
    else
        gHost->cruntime->Fclose(file);
    return n;
}

/* The header numbers of a P6 file and the offset of its pixel bytes, or 0. */
static int ParsePpm(const char *head, size_t n, int32_t *width, int32_t *height, size_t *dataOffset)
{
    if (n < 2 || head[0] != 'P' || head[1] != '6')
        return 0;
    size_t i = 2;
    long values[3];
    for (int k = 0; k < 3; k++) {
        while (i < n && (head[i] == ' ' || head[i] == '\n' || head[i] == '\r' || head[i] == '\t' || head[i] == '#')) {
            if (head[i] == '#')
                while (i < n && head[i] != '\n')
                    i++;
            else
                i++;
        }
        long v = 0;
        size_t start = i;
        while (i < n && head[i] >= '0' && head[i] <= '9' && v < 100000)
            v = v * 10 + (head[i++] - '0');
        if (i == start || i >= n)
            return 0;
        values[k] = v;
    }
    if (values[0] < 1 || values[1] < 1 || values[0] > 4096 || values[1] > 4096 || values[2] != 255)
        return 0;
    *width = (int32_t)values[0];
    *height = (int32_t)values[1];
    *dataOffset = i + 1;
    return 1;
}

static int ParseVector(const char *head, int32_t *width, int32_t *height)
{
    int w = 0, h = 0;
    if (strncmp(head, "VECTEST ", 8) != 0 || sscanf(head + 8, "%d %d", &w, &h) != 2)
        return 0;
    if (w < 1 || h < 1 || w > 4096 || h > 4096)
        return 0;
    *width = w;
    *height = h;
    return 1;
}

static int RenderVector(Picture *p, int32_t width, int32_t height)
{
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
        return 0;
    uint32_t *pixels = gHost->cruntime->Malloc((size_t)width * (size_t)height * 4);
    if (pixels == NULL)
        return 0;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            pixels[(size_t)y * width + x] = 2 * x < width ? 0xFFFF0000u : 0xFF0000FFu;
    gHost->cruntime->Free(p->pixels);
    p->pixels = pixels;
    p->width = width;
    p->height = height;
    return 1;
}

static void Describe(const Picture *p, vlPluginImageInfo *info)
{
    info->width = p->width;
    info->height = p->height;
    info->rowLength = p->width;
    info->hasAlpha = 0;
    info->type = p->vector ? 1 : 0;
    if (p->vector) {
        info->flags = 1;
        info->originalWidth = p->naturalWidth;
        info->originalHeight = p->naturalHeight;
    }
}

EXPORT int32_t IsImage(const char *fileName, vlPluginImageInfo *info)
{
    char head[256];
    size_t n = ReadHead(fileName, head, sizeof head, NULL);
    size_t offset = 0;
    Picture p;
    memset(&p, 0, sizeof p);
    if (ParsePpm(head, n, &p.width, &p.height, &offset)) {
    } else if (ParseVector(head, &p.width, &p.height)) {
        p.vector = 1;
        p.naturalWidth = p.width;
        p.naturalHeight = p.height;
    } else {
        return 0;
    }
    Describe(&p, info);
    return 1;
}

EXPORT void *LoadImage(const char *fileName, vlPluginImageInfo *info)
{
    char head[256];
    FILE *file = NULL;
    size_t n = ReadHead(fileName, head, sizeof head, &file);
    if (file == NULL)
        return NULL;
    Picture *p = gHost->cruntime->Calloc(1, sizeof *p);
    if (p == NULL) {
        gHost->cruntime->Fclose(file);
        return NULL;
    }
    size_t offset = 0;
    int ok = 0;
    if (ParsePpm(head, n, &p->width, &p->height, &offset)) {
        const size_t count = (size_t)p->width * (size_t)p->height;
        unsigned char *rgb = gHost->cruntime->Malloc(count * 3);
        p->pixels = gHost->cruntime->Malloc(count * 4);
        if (rgb != NULL && p->pixels != NULL && gHost->cruntime->Fseek(file, (long)offset, SEEK_SET) == 0 &&
            gHost->cruntime->Fread(rgb, 3, count, file) == count) {
            for (size_t i = 0; i < count; i++) {
                uint32_t c = 0xFF000000u | (uint32_t)rgb[3 * i] << 16 | (uint32_t)rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
#ifdef IL_INVERT
                c ^= 0x00FFFFFFu;
#endif
                p->pixels[i] = c;
            }
            ok = 1;
        }
        gHost->cruntime->Free(rgb);
    } else if (ParseVector(head, &p->naturalWidth, &p->naturalHeight)) {
        p->vector = 1;
        ok = RenderVector(p, info->wantedWidth > 0 ? info->wantedWidth : p->naturalWidth,
                          info->wantedHeight > 0 ? info->wantedHeight : p->naturalHeight);
    }
    gHost->cruntime->Fclose(file);
    if (!ok) {
        gHost->cruntime->Free(p->pixels);
        gHost->cruntime->Free(p);
        return NULL;
    }
    p->noPixels = strstr(fileName, "nopixels") != NULL;
    p->noTransform = strstr(fileName, "notransform") != NULL;
    Describe(p, info);
    gLive++;
    return p;
}

EXPORT uint32_t *GetImage(void *handle, vlPluginImageInfo *info)
{
    Picture *p = handle;
    if (p->noPixels)
        return NULL;
    Describe(p, info);
    return p->pixels;
}

EXPORT void FreeImage(void *handle)
{
    Picture *p = handle;
    gHost->cruntime->Free(p->pixels);
    gHost->cruntime->Free(p);
    gLive--;
}

static int Near(double a, double b) { return a - b < 1e-9 && b - a < 1e-9; }

EXPORT int32_t TransformImage(void *handle, const vlPluginImageTransform *t, int32_t width, int32_t height)
{
    Picture *p = handle;
    if (!p->vector || p->noTransform)
        return 0;
    /* A rescale must be the scale of the size asked for. */
    if (t->matrix[1] == 0 && t->matrix[2] == 0 &&
        (!Near(t->matrix[0], (double)width / p->width) || !Near(t->matrix[3], (double)height / p->height)))
        return 0;
    return RenderVector(p, width, height);
}
