/* A video-source plug-in for the video tests: it reads ".y4m" files (4:2:0,
 * as ffmpeg writes them) and refuses every other file. Each frame is one
 * picture packet (the frame's planes in a block of the host's memory) with
 * the time frame / fps; decoded frames are the packet's YUV planes. There
 * is no sound. */
#include <stdio.h>
#include <string.h>

#include "runtime/plugins/plugin_interface.h"

#define EXPORT __attribute__((visibility("default")))

static const vlPluginBase *gHost;
static char gModule[] = "Y4msource";

typedef struct Y4mFile {
    /* The file position stands at the start of record next whenever no call is running; NextPacket
       and SeekVideo keep the two in step. */
    FILE *file;
    int32_t width, height, fps, frames, next;
    long dataStart;
} Y4mFile;

EXPORT int32_t InitPlugin(vlPluginFields *info, const vlPluginBase *base, const char *path)
{
    (void)path;
    /* Kept for the later calls, which allocate and free through the host's runtime. */
    gHost = base;
    info->capabilities = PLUGINCAPS_VIDEO;
    info->version = 1;
    info->requiredVersion = 5;
    info->moduleName = gModule;
    info->name = "Y4M video source";
    return 1;
}

EXPORT void ClosePlugin(void) {}

/* Size of one frame record: the 6 bytes of "FRAME\n", a full luma plane and two chroma planes of a
   quarter each. 320 x 240 gives 6 + 115200 = 115206. */
static long FrameBytes(const Y4mFile *y) { return 6 + (long)y->width * y->height * 3 / 2; }

EXPORT void *OpenVideo(const char *path, vlVideoInfo *info)
{
    FILE *f = fopen(path, "rb");
    if (f == NULL)
        return NULL;
    char line[256];
    int32_t w = 0, h = 0, num = 0, den = 1;
    /* The tags have to come in the order W, H, F, since sscanf stops at the first mismatch and
       then returns less than 4. */
    if (fgets(line, sizeof line, f) == NULL || strncmp(line, "YUV4MPEG2 ", 10) != 0 ||
        sscanf(line, "YUV4MPEG2 W%d H%d F%d:%d", &w, &h, &num, &den) < 4 || w < 2 || h < 2 ||
        den < 1 || num < 1) {
        fclose(f);
        return NULL;
    }
    Y4mFile *y = gHost->cruntime->Malloc(sizeof *y);
    if (y == NULL) {
        fclose(f);
        return NULL;
    }
    y->file = f;
    y->width = w;
    y->height = h;
    /* A whole number of frames a second: 25:1 gives 25, 30000:1001 gives 29. */
    y->fps = num / den;
    y->dataStart = ftell(f);
    fseek(f, 0, SEEK_END);
    /* The count comes from the file's size, and the division drops an incomplete last record. */
    y->frames = (int32_t)((ftell(f) - y->dataStart) / FrameBytes(y));
    fseek(f, y->dataStart, SEEK_SET);
    y->next = 0;
    info->width = w;
    info->height = h;
    /* Milliseconds: 50 frames at 25 fps give 2000. A rate below one frame a second makes fps 0,
       hence the test before dividing. */
    info->duration = y->fps > 0 ? y->frames * 1000 / y->fps : 0;
    info->pictureKind = 0;
    info->flags = VL_VIDEOINFO_CANSEEK;
    info->frameDuration = y->fps > 0 ? 1.0 / y->fps : 0;
    return y;
}

EXPORT void CloseVideo(void *handle)
{
    Y4mFile *y = handle;
    fclose(y->file);
    gHost->cruntime->Free(y);
}

EXPORT int32_t NextPacket(void *handle, vlVideoPacket *packet)
{
    Y4mFile *y = handle;
    if (y->next >= y->frames)
        return -1;
    const long bytes = FrameBytes(y);
    unsigned char *block = gHost->cruntime->Malloc((size_t)bytes);
    if (block == NULL)
        return -2;
    /* A short read or a record without the plain "FRAME\n" line ends the stream: next jumps to the
       end, so further calls return -1 until a seek. */
    if (fread(block, 1, (size_t)bytes, y->file) != (size_t)bytes || memcmp(block, "FRAME\n", 6) != 0) {
        gHost->cruntime->Free(block);
        y->next = y->frames;
        return -1;
    }
    packet->packet = block;
    packet->audio = 0;
    packet->size = (int32_t)bytes;
    /* In seconds: frame 50 at 25 fps has the time 2.0. */
    packet->time = (double)y->next / y->fps;
    y->next++;
    return 0;
}

EXPORT void FreePacket(void *packet) { gHost->cruntime->Free(packet); }

EXPORT int32_t DecodeVideoFrame(void *handle, void *packet, vlVideoFrame *frame)
{
    Y4mFile *y = handle;
    /* The planes point into the packet behind its 6-byte line, with nothing copied, so they are
       valid until FreePacket. */
    unsigned char *planes = (unsigned char *)packet + 6;
    const long luma = (long)y->width * y->height;
    frame->planes[0] = planes;
    frame->planes[1] = planes + luma;
    frame->planes[2] = planes + luma + luma / 4;
    frame->pitches[0] = y->width;
    frame->pitches[1] = y->width / 2;
    frame->pitches[2] = y->width / 2;
    frame->timeA = -1;
    frame->timeB = -1;
    return 0;
}

EXPORT int32_t DecodeAudioFrame(void *handle, void *packet, vlAudioFrame *frame)
{
    (void)handle;
    (void)packet;
    frame->produced = 0;
    frame->consumed = 1;
    return 0;
}

EXPORT int32_t SeekVideo(void *handle, int64_t position, int32_t seekMode, int32_t extra)
{
    (void)seekMode;
    (void)extra;
    Y4mFile *y = handle;
    /* Milliseconds to a frame index, rounded down: 1500 at 25 fps is frame 37. The limit is frames
       itself, the end, where NextPacket returns -1. */
    int64_t frame = position * y->fps / 1000;
    if (frame < 0)
        frame = 0;
    if (frame > y->frames)
        frame = y->frames;
    y->next = (int32_t)frame;
    return fseek(y->file, y->dataStart + (long)frame * FrameBytes(y), SEEK_SET) == 0 ? 0 : -1;
}

EXPORT void FlushAudio(void *handle) { (void)handle; }
EXPORT void FlushVideo(void *handle) { (void)handle; }
EXPORT int32_t GetVideoFrames(void *handle) { return ((Y4mFile *)handle)->frames; }
EXPORT const char *GetVideoFormat(void *handle)
{
    (void)handle;
    return "Y4M";
}
