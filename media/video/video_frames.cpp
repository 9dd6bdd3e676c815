/*
 * Brings decoded pictures to the shown size in a slot, and slot words into the pixel layout of a
 * display. ConvertVideoFrame sends 32-bit pictures straight to the scaler; YUV pictures go into
 * the slot directly when the sizes match, or else through a scratch picture of native size. The
 * scratch picture and the scaler's tables live in the converter from frame to frame until
 * FreeVideoConverter. ConvertSlotPixels is a separate second step that keeps no state and picks
 * one packing rule per format.
 */
#include "media/video/video_frames.h"

#include <cstring>

#include "imaging/kernels/scale.h"
#include "imaging/kernels/yuv.h"
#include "imaging/ops/geometry.h"
#include "imaging/pixel_format.h"
#include "platform/linux/memory.h"

namespace {

// Bytes X, R, G, B of a slot word, read on a little-endian machine.
inline uint32_t Red(uint32_t w) { return w >> 8 & 255; }
inline uint32_t Green(uint32_t w) { return w >> 16 & 255; }
inline uint32_t Blue(uint32_t w) { return w >> 24; }

// The shifts work on int, and the cast drops what lies above 16 bits: 0x1234 becomes 0x3412.
inline uint16_t Swap16(uint16_t v) { return uint16_t(v << 8 | v >> 8); }

// Scales from native size to width x height. *error is written on failure alone, so the caller has
// to set it to 0 first.
void ScaleInto(vlVideoConverter *c, const uint32_t *source, int32_t sourceRowLength,
               uint32_t *slot, int32_t rowLength, int32_t width, int32_t height, int32_t smooth,
               vlErrorCode *error) {
    vlScaleJob job = {};
    job.srcPixels = source;
    job.dstPixels = slot;
    job.srcWidth = c->nativeWidth;
    job.srcHeight = c->nativeHeight;
    job.dstWidth = width;
    job.dstHeight = height;
    job.srcPixelsPerRow = sourceRowLength;
    job.dstPixelsPerRow = rowLength;
    job.smooth = smooth;
    job.pixelFormat = PIXFMT_BGRA32;
    job.bytesPerPixel = 4;
    // The fraction and step tables are needed for smooth scaling alone. Their pointers and
    // capacities are passed by address and stay in the converter, so later frames can use them
    // again.
    if (smooth) {
        if (GrowScaleTables(width, height, &c->xCapacity, &c->yCapacity, &c->colFractions,
                            &c->colSteps, &c->rowFractions, &c->rowSteps) != 0) {
            *error = ERR_MEM;
            return;
        }
        job.colFractions = c->colFractions;
        job.colSteps = c->colSteps;
        job.rowFractions = c->rowFractions;
        job.rowSteps = c->rowSteps;
    }
    ScalePixels(&job);
}

}  // namespace

vlErrorCode ConvertVideoFrame(vlVideoConverter *c, const vlDecodedPicture *picture,
                              uint32_t *slot, int32_t rowLength, int32_t shownWidth,
                              int32_t shownHeight, int32_t smooth) {
    vlErrorCode error = 0;
    const bool sameSize = shownWidth == c->nativeWidth && shownHeight == c->nativeHeight;
    if (!c->yuv) {
        // The pitch counts bytes and the scaler wants pixels, hence the division by 4.
        ScaleInto(c, static_cast<const uint32_t *>(picture->planes[0]), picture->pitches[0] / 4,
                  slot, rowLength, shownWidth, shownHeight, smooth, &error);
        return error;
    }
    const uint8_t *planes[3] = {static_cast<const uint8_t *>(picture->planes[0]),
                                static_cast<const uint8_t *>(picture->planes[1]),
                                static_cast<const uint8_t *>(picture->planes[2])};
    vlYuvJob job = {};
    job.planes = planes;
    job.pitches = picture->pitches;
    job.srcWidth = c->nativeWidth;
    job.srcHeight = c->nativeHeight;
    job.dstWidth = c->nativeWidth;
    job.dstHeight = c->nativeHeight;
    job.pixelFormat = PIXFMT_BGRA32;
    job.bytesPerPixel = 4;
    // With equal sizes the YUV conversion writes the slot itself, which saves the scratch buffer
    // and a second pass.
    if (sameSize) {
        job.output = slot;
        job.outputRowLength = rowLength;
        ConvertYuv(&job);
        return 0;
    }
    // Allocated at the first scaled YUV frame and then kept. Its size follows from the native
    // size, which therefore must not grow while the buffer exists.
    if (c->scratch == nullptr) {
        const int64_t bytes = int64_t(c->nativeWidth) * c->nativeHeight * 4;
        // The allocator takes a 32-bit size, so the product is formed in 64 bits and tested first:
        // 32768 x 16384 x 4 is 2147483648, one more than INT32_MAX.
        if (bytes > INT32_MAX) return ERR_MEM;
        c->scratch = static_cast<uint32_t *>(AllocMemory(int32_t(bytes), 0));
        if (c->scratch == nullptr) return ERR_MEM;
    }
    job.output = c->scratch;
    // Scratch rows follow each other without padding, so the same row length goes to ScaleInto
    // below.
    job.outputRowLength = c->nativeWidth;
    ConvertYuv(&job);
    ScaleInto(c, c->scratch, c->nativeWidth, slot, rowLength, shownWidth, shownHeight, smooth,
              &error);
    return error;
}

void FreeVideoConverter(vlVideoConverter *c) {
    FreeMemory(c->scratch);
    FreeMemory(c->colFractions);
    FreeMemory(c->colSteps);
    FreeMemory(c->rowFractions);
    FreeMemory(c->rowSteps);
    // Null pointers and zero capacities belong together: they return the converter to its empty
    // state, from which the next frame can allocate anew.
    c->scratch = nullptr;
    c->colFractions = c->colSteps = c->rowFractions = c->rowSteps = nullptr;
    c->xCapacity = c->yCapacity = 0;
}

// Relies on the order of the format constants: the 16-bit layouts first, then the 24-bit ones,
// then the 32-bit ones. A new format has to be numbered within its group.
int32_t SlotPixelBytes(int32_t pixelFormat) {
    if (pixelFormat >= PIXFMT_ARGB32) return 4;
    return pixelFormat >= PIXFMT_RGB24 ? 3 : 2;
}

namespace {

// One loop per format, so that each compiles to straight (vectorised) code.
template <typename Out, typename Rule>
inline void ConvertEach(const uint32_t *slot, Out *out, int32_t count, Rule rule) {
    for (int32_t i = 0; i < count; i++) out[i] = rule(slot[i]);
}

template <typename Rule>
inline void ConvertEach3(const uint32_t *slot, uint8_t *out, int32_t count, Rule rule) {
    for (int32_t i = 0; i < count; i++) rule(slot[i], out + 3 * i);
}

// The first argument lands in the top bits, so callers get the mirrored layout by exchanging red
// and blue. 255, 128, 8 gives 31, 16, 1 and the word 0x7E01.
inline uint16_t Pack555(uint32_t a, uint32_t g, uint32_t b) {
    return uint16_t((a >> 3) << 10 | (g >> 3) << 5 | b >> 3);
}
// Green keeps 6 bits here: 255, 128, 8 gives 31, 32, 1 and the word 0xFC01.
inline uint16_t Pack565(uint32_t a, uint32_t g, uint32_t b) {
    return uint16_t((a >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

}  // namespace

// The buffer at out needs count times SlotPixelBytes(pixelFormat) bytes; a row's padding is the
// caller's concern.
void ConvertSlotPixels(const uint32_t *slot, void *out, int32_t count, int32_t pixelFormat) {
    uint16_t *shorts = static_cast<uint16_t *>(out);
    uint32_t *words = static_cast<uint32_t *>(out);
    uint8_t *bytes = static_cast<uint8_t *>(out);
    switch (pixelFormat) {
    case PIXFMT_R5G5B5:
        ConvertEach(slot, shorts, count, [](uint32_t w) { return Pack555(Red(w), Green(w), Blue(w)); });
        break;
    case PIXFMT_B5G5R5:
        ConvertEach(slot, shorts, count, [](uint32_t w) { return Pack555(Blue(w), Green(w), Red(w)); });
        break;
    // The swapped formats pack first and exchange the two bytes afterwards, as the fields cross
    // the byte boundary.
    case PIXFMT_R5G5B5_SWAPPED:
        ConvertEach(slot, shorts, count,
                    [](uint32_t w) { return Swap16(Pack555(Red(w), Green(w), Blue(w))); });
        break;
    case PIXFMT_B5G5R5_SWAPPED:
        ConvertEach(slot, shorts, count,
                    [](uint32_t w) { return Swap16(Pack555(Blue(w), Green(w), Red(w))); });
        break;
    case PIXFMT_R5G6B5:
        ConvertEach(slot, shorts, count, [](uint32_t w) { return Pack565(Red(w), Green(w), Blue(w)); });
        break;
    case PIXFMT_B5G6R5:
        ConvertEach(slot, shorts, count, [](uint32_t w) { return Pack565(Blue(w), Green(w), Red(w)); });
        break;
    case PIXFMT_R5G6B5_SWAPPED:
        ConvertEach(slot, shorts, count,
                    [](uint32_t w) { return Swap16(Pack565(Red(w), Green(w), Blue(w))); });
        break;
    case PIXFMT_B5G6R5_SWAPPED:
        ConvertEach(slot, shorts, count,
                    [](uint32_t w) { return Swap16(Pack565(Blue(w), Green(w), Red(w))); });
        break;
    case PIXFMT_RGB24:
        ConvertEach3(slot, bytes, count, [](uint32_t w, uint8_t *o) {
            o[0] = uint8_t(Red(w));
            o[1] = uint8_t(Green(w));
            o[2] = uint8_t(Blue(w));
        });
        break;
    case PIXFMT_BGR24:
        ConvertEach3(slot, bytes, count, [](uint32_t w, uint8_t *o) {
            o[0] = uint8_t(Blue(w));
            o[1] = uint8_t(Green(w));
            o[2] = uint8_t(Red(w));
        });
        break;
    case PIXFMT_ARGB32:
        // Reversing the bytes puts X on top and blue at the bottom: 0x30201000 (red 0x10, green
        // 0x20, blue 0x30) becomes 0x00102030.
        ConvertEach(slot, words, count, [](uint32_t w) { return __builtin_bswap32(w); });
        break;
    case PIXFMT_BGRA32:
        // X is the lowest byte of the word, so the mask clears it and leaves the colours in place.
        ConvertEach(slot, words, count, [](uint32_t w) { return w & 0xFFFFFF00u; });
        break;
    case PIXFMT_RGBA32:
        // The same example word, 0x30201000, becomes 0x10203000, with the low byte 0.
        ConvertEach(slot, words, count,
                    [](uint32_t w) { return Red(w) << 24 | Green(w) << 16 | Blue(w) << 8; });
        break;
    default:
        // Other formats take the slot words as they are, with whatever the X byte holds.
        std::memcpy(out, slot, size_t(count) * 4);
        break;
    }
}
