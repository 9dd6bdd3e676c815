// The GIF reader (GIF87a and GIF89a) for pictures and animations. It keeps
// one canvas of the logical screen per open file and draws the frames into
// it in file order, honouring transparency and the disposal methods 2
// (restore to background) and 3 (restore to previous), so any frame can be
// handed out as a complete picture. Opening decodes every frame once to
// build a frame table; afterwards sequential access decodes one frame per
// call, and random access restarts at the nearest earlier frame that covers
// the whole screen. Images are clipped to the screen (their data is still
// read). The LZW decoder is our own. Main thread; one reader per thread.
#pragma once

#include <cstdint>

#include "runtime/core/byte_stream.h"
#include "base/error_codes.h"

struct vlFileHandle;

struct vlGifFrameEntry {
    int32_t delay;      // hundredths of a second from the graphic control block
    int32_t fullFrame;  // 1: the image covers the screen, opaque, disposal not 3
    int64_t offset;     // file offset where the frame's blocks begin
};

struct vlGifReader {
    vlFileHandle *file;
    vlByteStream in;                // over the whole file
    int32_t screenWidth;            // logical screen, 1..65535
    int32_t screenHeight;
    uint32_t globalPalette[256];    // 0x00RRGGBB; entries the file lacks are 0
    uint32_t localPalette[256];
    const uint32_t *activePalette;  // palette of the image drawn last
    uint32_t *canvas;               // the screen as drawn so far, 0x00RRGGBB
    uint32_t *saveBuffer;           // the area under an image with disposal 3 (made
                                    // when the first such image comes)
    int32_t backgroundIndex;
    int32_t nextFrame;              // frame that decoding draws next; -1 after opening
    int32_t frameCount;
    int64_t firstFrameOffset;       // just after the header and the global table
    vlGifFrameEntry *frames;
    int32_t frameCapacity;
    int32_t pendingDisposal;        // of the image drawn last
    int32_t pendingLeft;
    int32_t pendingTop;
    int32_t pendingWidth;
    int32_t pendingHeight;
    int32_t pendingTransparent;     // -1 for none
    int32_t shownFrame;             // frame the canvas shows as handed out, or -1
    int32_t backgroundPending;      // 1: the canvas is to hold the background colour,
                                    // filled unless the next frame covers the screen
    // LZW work space.
    uint16_t prefix[4096];
    uint8_t suffix[4096];
    uint8_t first[4096];
    uint16_t length[4096];
    uint8_t *rowBuffer;             // image width + 4096 bytes
    int64_t rowBufferSize;
};

// Opens a GIF. With `sizeOnly` it writes the logical screen size and
// returns NULL (the picture loader's size query); otherwise it returns the
// reader with width, height and frame count written, or NULL (not a GIF,
// damaged, out of memory).
vlGifReader *OpenGifAnim(const char *fileName, int32_t *width, int32_t *height,
                         int32_t *frameCount, int32_t sizeOnly);
// The same with an error code: 0 (with `sizeOnly` nothing is opened and
// *reader stays NULL), ERR_READFILE, ERR_MEM (a screen of more than 2^31 - 1
// bytes among them) or ERR_LOADPICTURE2 (not a GIF, an empty screen, a
// damaged stream).
vlErrorCode OpenGifReader(const char *fileName, int32_t sizeOnly, vlGifReader **reader,
                          int32_t *width, int32_t *height, int32_t *frameCount);
// Frame `frame` (0-based) as a new array of screen width x height pixels
// 0x00RRGGBB (the caller frees it with FreeMemory), or NULL.
uint32_t *GetGifFrame(vlGifReader *reader, int32_t frame);
// The same with an error code: 0, ERR_MEM or ERR_LOADPICTURE2 (no such
// frame, a damaged stream).
vlErrorCode GetGifFramePixels(vlGifReader *reader, int32_t frame, uint32_t **pixels);
// The same, handing out the reader's canvas itself instead of a copy (for
// a caller that wants one frame): afterwards the reader can only be closed.
vlErrorCode TakeGifFramePixels(vlGifReader *reader, int32_t frame, uint32_t **pixels);
// The delay of frame `frame` in milliseconds: 10 x the hundredths of its
// graphic control block (0 without one, and for an index out of range).
int32_t GetGifFrameDelay(const vlGifReader *reader, int32_t frame);
// Frees the buffers, closes the file, frees the reader. NULL does nothing.
void CloseGifAnim(vlGifReader *reader);
