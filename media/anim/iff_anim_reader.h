// The IFF ANIM reader: a first full ILBM picture followed by delta frames,
// handed out as 32-bit pixels by frame index. It understands the vertical
// delta compressions 5, 7 and 8 and the compressions 100 and 101 with
// interlaced fields, HAM6, HAM8 and Extra Half-Brite, double-buffered
// deltas (a delta with interleave 0 applies to the frame two back),
// per-frame palettes and per-frame delays.
//
// The whole file is never held in memory: the reader keeps the first
// frame's planes, two work plane sets and one DLTA at a time. Sequential
// requests decode one delta each; going back rewinds and replays the deltas
// from the first; after the last frame the reader rewinds at once, so
// frame 0 follows cheaply. Every read stays inside the DLTA and every write
// inside the plane set: a malformed delta fails its frame. Main thread.
#pragma once

#include <cstdint>

#include "runtime/core/byte_stream.h"

struct vlFileHandle;

// The deinterlace modes of interlaced (field) deltas.
enum : int32_t {
    DEINTERLACE_DEFAULT = 0,  // weave the other field from the previous state
    DEINTERLACE_DOUBLE = 1    // repeat the neighbouring line
};

struct vlIffAnimReader {
    vlFileHandle *file;
    vlByteStream in;               // the whole file
    uint64_t fileSize;
    uint8_t *firstPlanes;          // the first frame's planes; never changed after opening
    uint8_t *workPlanes[2];        // the double buffer the deltas apply to
    uint8_t *fieldPlanes;          // a plane set copied before an interlaced delta, or NULL
    uint8_t *indexBuffer;          // width x height palette indices of the frame handed out
    uint8_t *fieldIndexBuffer;     // indices of the field planes (weave), or NULL
    uint32_t palette[256];         // current colours 0x00RRGGBB
    uint32_t firstPalette[256];    // the colours after the first frame
    int32_t frameCount;
    int32_t nextFrame;             // the frame the next sequential request gets
    int32_t width;
    int32_t height;
    int32_t depth;                 // planes, or 24 for HAM
    int32_t planes;                // 1 to 8
    int32_t compression;
    int32_t masking;
    int32_t halfBrite;
    int32_t ham6;
    int32_t ham8;
    int64_t bytesPerRow;           // of one plane row
    int64_t planeSize;             // bytes per row x height
    int64_t planeSetSize;          // planeSize x planes
    uint64_t firstDeltaOffset;     // file offset of the first delta FORM
    int32_t workToggle;            // the work set the next delta uses
    int32_t *delays;               // jiffies per frame, frameCount entries
    int32_t fieldOrder;            // 0 unknown; 1 first changed row odd; 2 even
    int32_t fieldParity;
    int32_t deinterlace;           // DEINTERLACE_DEFAULT or DEINTERLACE_DOUBLE
    int32_t detectFieldOrder;      // set while the first interlaced delta is applied
};

// Opens an IFF ANIM: the reader with width, height and frame count
// written, or NULL (not an ANIM, a damaged first frame, no delta, an
// unsupported compression, no memory).
vlIffAnimReader *OpenIffAnim(const char *fileName, int32_t deinterlace, int32_t *width,
                             int32_t *height, int32_t *frameCount);
// Frame `frame` (0-based, below the frame count) as a new array of width x
// height pixels 0x00RRGGBB (freed with FreeMemory), or NULL when a delta on
// the way cannot be applied (the next request rewinds).
uint32_t *GetIffAnimFrame(vlIffAnimReader *reader, int32_t frame);
// Milliseconds of a frame: 1000 x its jiffies / 60, truncated; 0 for a
// frame whose delta has not been read yet or an index out of range.
int32_t GetIffAnimFrameDelay(const vlIffAnimReader *reader, int32_t frame);
// Frees all buffers, closes the file and frees the reader. NULL does nothing.
void CloseIffAnim(vlIffAnimReader *reader);
