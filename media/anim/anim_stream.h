// Anims leaving the system: SaveAnim writes a whole anim to a file, and an
// anim stream (BeginAnimStream, WriteAnimFrame, FinishAnimStream) writes a
// file frame by frame from brushes. Both write GIF (format 0), Motion-JPEG
// AVI (format 1) or a format an anim-saver plug-in offers. Streams the
// script does not finish are completed at shutdown. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

enum : int32_t {
    ANMFMT_GIF = 0,
    ANMFMT_MJPEG = 1
};

// An open anim file being written.
struct vlAnimWriter {
    int32_t width;
    int32_t height;
    int32_t format;         // 0 GIF, 1 AVI, other: a plug-in format id
    int32_t paletteFrames;  // frames are quantised to palette indices first
    int32_t useAlpha;
    void *writer;           // vlGifWriter, vlAviWriter, or the plug-in's handle
    void *plugin;           // the saver plug-in (plug-in formats only)
    int32_t formatIndex;    // the format's place in the plug-in's table
};

struct vlAnimStream {
    vlObjectHeader header;  // type 52 (ANIMSTREAM)
    vlAnimWriter out;
};

extern vlObjectHeader *gAnimStreamList;

// How one frame is written.
struct vlAnimFrameOptions {
    int32_t dither = 0;
    int32_t colours = 256;      // 2 to 256
    int32_t transparent = -1;   // 0xRRGGBB or -1
    int32_t optimise = 1;
    int32_t delay = 0;          // milliseconds
};

// Opens the writer of the format: 0 or ERR_WRONGUSAGE (a GIF side above
// 65535), ERR_WRITEFILE, ERR_MEM, ERR_UNKNOWNANMOUT, ERR_SAVERALPHA,
// ERR_SAVEANIM.
vlErrorCode OpenAnimWriter(const char *fileName, int32_t width, int32_t height, int32_t format,
                           int32_t quality, int32_t fps, int32_t useAlpha, vlAnimWriter *out);
// Writes a frame of the writer's size; `indices` is a width x height work
// buffer for palette frames. 0 or an error.
vlErrorCode WriteAnimWriterFrame(vlAnimWriter *w, vlBitMap *bitmap, vlMask *mask,
                                 vlAlphaChannel *alpha, const vlAnimFrameOptions &options,
                                 uint8_t *indices);
// Completes and closes the file: 0 or the close's error.
vlErrorCode CloseAnimWriter(vlAnimWriter *w);

// At shutdown: every stream still open is finished and freed.
void FinishAllAnimStreams(vlVmState *state);

int32_t CmdSaveAnim(vlVmState *state);
int32_t CmdBeginAnimStream(vlVmState *state);
int32_t CmdWriteAnimFrame(vlVmState *state);
int32_t CmdFinishAnimStream(vlVmState *state);
