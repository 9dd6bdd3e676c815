// The anim file dispatcher: every animation file the anim library reads
// goes through it. It recognises the file by its content (anim-reader
// plug-ins are asked first), opens it with its reader, hands out single
// frames by index as width x height pixel arrays 0xAARRGGBB (rows top-down,
// no padding), reports each frame's delay in milliseconds, takes frames
// back and closes the file. Main thread.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

// Reader types.
enum : int32_t {
    ANIMREADER_NONE = 0,
    ANIMREADER_IFF = 1,      // IFF ANIM: delay 1000 x jiffies / 60
    ANIMREADER_GIF = 2,      // GIF: delay 10 x hundredths
    ANIMREADER_AVI = 3,      // AVI: delay 0
    ANIMREADER_PLATFORM = 4, // a platform reader hook: none on this system
    ANIMREADER_PLUGIN = 5    // an anim-reader plug-in: its GetFrameDelay
};

struct vlAnimFile {
    void *readerState;  // the reader's record, or the plug-in's handle
    int32_t readerType;
    void *plugin;       // the plug-in's info record (type 5)
};

// Opens the file with its reader. 0 with the record, width, height, frame
// count and has-alpha (1 only for a plug-in that reports alpha) written;
// ERR_READFILE (cannot open), ERR_OPENANIM2 (unknown content, the reader
// refused it, or it reported a width, height or frame count below 1),
// ERR_MEM. The file name becomes the error argument. `deinterlace` reaches
// the IFF ANIM reader only.
vlErrorCode OpenAnimFile(const char *fileName, int32_t deinterlace, vlAnimFile **file,
                         int32_t *width, int32_t *height, int32_t *frameCount, int32_t *hasAlpha);
// The reader type by content (plug-ins asked first): 1, 2, 3, 5, or 0 for
// an unknown or unreadable file. Only a plug-in fills the outputs.
int32_t IdentifyAnimFile(const char *fileName, void **plugin, void **handle, int32_t *width,
                         int32_t *height, int32_t *frameCount, int32_t *hasAlpha);
// Frame `frame` (0-based) as a new pixel array, or NULL. The load-alpha
// flag reaches plug-ins only.
uint32_t *GetAnimFileFrame(vlAnimFile *file, int32_t frame, int32_t loadAlpha);
// Milliseconds; 0 when the file gives none.
int32_t GetAnimFileFrameDelay(vlAnimFile *file, int32_t frame);
// Gives a frame back (a plug-in frees its own frames). NULL does nothing.
void FreeAnimFileFrame(vlAnimFile *file, uint32_t *pixels);
// Closes the reader and frees the record. NULL does nothing.
void CloseAnimFile(vlAnimFile *file);
// 1 when the file opens as an anim (a GIF only with more than one frame).
int32_t IsAnimFile(const char *fileName);
// 1 for an IFF ANIM.
int32_t IsIffAnimFile(const vlAnimFile *file);
