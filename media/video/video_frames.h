// Decoded video pictures into the player's frame slots and slots into the
// display's pixel format. Slots hold 32-bit words whose bytes are X, R, G,
// B in memory (pixel format 11), rows `rowLength` words apart. The
// converter belongs to one video and is used by one thread at a time.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVideoConverter {
    int32_t nativeWidth, nativeHeight;
    int32_t yuv;         // 1: the source decodes to YUV 4:2:0 planes
    uint32_t *scratch;   // a YUV picture at native size, before scaling
    int32_t xCapacity, yCapacity;  // the scale tables
    int32_t *colFractions, *colSteps, *rowFractions, *rowSteps;
};

// A decoded picture: three YUV plane addresses and pitches, or one pixel
// address (bytes A, R, G, B) and its pitch.
struct vlDecodedPicture {
    void *planes[3];
    int32_t pitches[3];
};

// Converts the picture into a slot of shown width x height: YUV is
// converted (at native size first, then scaled, when the sizes differ);
// 32-bit pictures are scaled (the player exchanges buffers instead when
// the sizes are the same). 0, or ERR_MEM (nothing written).
vlErrorCode ConvertVideoFrame(vlVideoConverter *c, const vlDecodedPicture *picture,
                              uint32_t *slot, int32_t rowLength, int32_t shownWidth,
                              int32_t shownHeight, int32_t smooth);
// Frees the scratch buffer and the tables (the record stays).
void FreeVideoConverter(vlVideoConverter *c);

// `count` slot words into pixels of `pixelFormat` (0-12; 13 is copied):
// 16-bit 5-5-5 and 5-6-5 layouts (2, 3, 6, 7 byte-swapped), 24-bit RGB or
// BGR bytes, 32-bit words byte-swapped (10), with X cleared (11), or with
// red, green and blue in bits 24-31, 16-23, 8-15 (12).
void ConvertSlotPixels(const uint32_t *slot, void *out, int32_t count, int32_t pixelFormat);
// Bytes a pixel of that format takes.
int32_t SlotPixelBytes(int32_t pixelFormat);
