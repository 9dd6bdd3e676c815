/* An anim-reader and anim-saver plug-in for the anim library's tests. One
 * source, built as several ".vlp" variants (see media/anim/CMakeLists.txt):
 *
 *   AP_MODULE   the module name (the file's name)
 *   AP_CAPS     PLUGINCAPS_ANIM and/or PLUGINCAPS_SAVEANIM
 *   AP_ALPHA    the reader's frames carry alpha
 *
 * The reader accepts every file: three frames of 8 x 6 pixels, frame f in
 * the colour 0x102030 x (f + 1) (its alpha byte 40 x column with AP_ALPHA),
 * delays 40 x (f + 1) ms. It counts the frames it hands out and takes back
 * (ReaderFramesOut answers the difference).
 *
 * The saver offers format 20 (8-bit palette frames) and 21 (32-bit frames
 * with alpha). It writes a text file: "begin W H MODE QUALITY FPS", one
 * line "frame BPR COLOURS INDEX DELAY FLAGS FORMAT SUM" per frame (SUM the
 * sum of the pixel bytes) and "finish". A file name holding "refuse" is
 * refused; a frame with delay 666 fails. */
#include <stdio.h>
#include <string.h>

#include "runtime/plugins/plugin_interface.h"

#define EXPORT __attribute__((visibility("default")))

#ifndef AP_ALPHA
#define AP_ALPHA 0
#endif

static const vlPluginBase *gHost;
static char gModule[64];

EXPORT int32_t InitPlugin(vlPluginFields *info, const vlPluginBase *base, const char *path)
{
    (void)path;
    gHost = base;
    strcpy(gModule, AP_MODULE);
    info->capabilities = AP_CAPS;
    info->version = 1;
    info->revision = 0;
    info->requiredVersion = 5;
    info->requiredRevision = 0;
    info->moduleName = gModule;
    info->name = "Anim test plug-in " AP_MODULE;
    return 1;
}

EXPORT void ClosePlugin(void) {}

#if (AP_CAPS) & PLUGINCAPS_ANIM
static int32_t gFramesOut;

EXPORT int32_t ReaderFramesOut(void) { return gFramesOut; }

EXPORT void *OpenAnim(const char *fileName, int32_t *block)
{
    (void)fileName;
    block[0] = 8;
    block[1] = 6;
    block[3] = 3;
    block[4] = AP_ALPHA;
    return gHost->cruntime->Malloc(16);
}

EXPORT uint32_t *LoadFrame(void *handle, int32_t frame, int32_t *block, int32_t reserved)
{
    (void)handle;
    (void)reserved;
    if (frame < 0 || frame > 2)
        return NULL;
    uint32_t *pixels = gHost->cruntime->Malloc(8 * 6 * 4);
    if (pixels == NULL)
        return NULL;
    const uint32_t colour = (0x102030u * (uint32_t)(frame + 1)) & 0xFFFFFFu;
    for (int32_t i = 0; i < 48; i++)
        pixels[i] = colour | (block[4] ? (uint32_t)(40 * (i % 8)) << 24 : 0);
    gFramesOut++;
    return pixels;
}

EXPORT void FreeFrame(uint32_t *pixels)
{
    gFramesOut--;
    gHost->cruntime->Free(pixels);
}

EXPORT int32_t GetFrameDelay(void *handle, int32_t frame)
{
    (void)handle;
    return 40 * (frame + 1);
}

EXPORT void CloseAnim(void *handle) { gHost->cruntime->Free(handle); }
#endif

#if (AP_CAPS) & PLUGINCAPS_SAVEANIM
static int gFormat;

EXPORT void RegisterAnimSaver(vlPluginSaverFormat *format)
{
    format->name = gFormat == 0 ? "TESTPALETTE" : "TESTTRUECOLOR";
    format->formatId = gFormat == 0 ? 20 : 21;
    format->flags = gFormat == 0 ? VL_ANIMSAVER_CONTINUE : VL_ANIMSAVER_FORMAT_TRUECOLOR | VL_ANIMSAVER_FORMAT_ALPHA;
    gFormat = (gFormat + 1) % 2;
}

struct Stream {
    FILE *file;
    int32_t width, height;
};

static void Print(FILE *file, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    gHost->cruntime->Vfprintf(file, format, args);
    va_end(args);
}

EXPORT void *BeginAnimStream(const char *fileName, int32_t width, int32_t height, int32_t mode,
                             int32_t quality, int32_t fps)
{
    if (strstr(fileName, "refuse") != NULL)
        return NULL;
    struct Stream *s = gHost->cruntime->Calloc(1, sizeof *s);
    if (s == NULL)
        return NULL;
    s->file = gHost->cruntime->Fopen(fileName, "w");
    if (s->file == NULL) {
        gHost->cruntime->Free(s);
        return NULL;
    }
    s->width = width;
    s->height = height;
    Print(s->file, "begin %d %d %d %d %d\n", width, height, mode, quality, fps);
    return s;
}

EXPORT int32_t WriteAnimFrame(void *handle, vlAnimSaverFrame *frame)
{
    struct Stream *s = handle;
    if (frame->delay == 666)
        return 0;
    const uint8_t *bytes = (const uint8_t *)frame->pixels;
    unsigned long sum = 0;
    for (vlPluginWord i = 0; i < frame->bytesPerRow * (vlPluginWord)s->height; i++)
        sum += bytes[i];
    Print(s->file, "frame %lu %lu %lu %lu %lu %lu %lu\n", (unsigned long)frame->bytesPerRow,
          (unsigned long)frame->colourCount, (unsigned long)frame->transparentIndex,
          (unsigned long)frame->delay, (unsigned long)frame->flags, (unsigned long)frame->formatId, sum);
    return 1;
}

EXPORT void FinishAnimStream(void *handle)
{
    struct Stream *s = handle;
    Print(s->file, "finish\n");
    gHost->cruntime->Fclose(s->file);
    gHost->cruntime->Free(s);
}
#endif
