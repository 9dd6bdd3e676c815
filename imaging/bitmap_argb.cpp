// Conversion between bitmaps and arrays of 0xAARRGGBB words, the exchange
// form of picture readers and savers.
#include "imaging/bitmap.h"

#include <cstring>

#include "base/error_codes.h"
#include "imaging/kernels/pixel_utils.h"
#include "platform/linux/memory.h"

namespace {

// The range test relies on the four 32-bit formats having consecutive values. The set must match
// the cases of RowToARGB: a format accepted here but missing there would leave the buffer of
// BitMapToARGB uncleared and unwritten.
bool HasArgbRule(int32_t format) {
    return format == PIXFMT_R5G6B5 || (format >= PIXFMT_ARGB32 && format <= PIXFMT_ABGR32);
}

// One row of stored pixels to ARGB words.
void RowToARGB(const uint8_t *row, int32_t format, uint32_t *out, int32_t width) {
    if (format == PIXFMT_R5G6B5) {
        for (int32_t x = 0; x < width; ++x) {
            uint16_t v;
            std::memcpy(&v, row + 4 * static_cast<intptr_t>(x), sizeof v);
            // Each field moves to the top of its byte and the freed low bits stay zero, so 0xFFFF
            // reads as 0x00F8FCF8 and not as 0x00FFFFFF.
            out[x] = ((v >> 11) & 0x1Fu) << 19 | ((v >> 5) & 0x3Fu) << 10 | (v & 0x1Fu) << 3;
        }
        return;
    }
    const uint32_t *src = reinterpret_cast<const uint32_t *>(row);
    switch (format) {
    case PIXFMT_ARGB32: std::memcpy(out, src, sizeof(uint32_t) * static_cast<size_t>(width)); break;
    case PIXFMT_BGRA32:
        // Reversing the bytes keeps all four of them: 0x332211AA becomes 0xAA112233.
        for (int32_t x = 0; x < width; ++x) out[x] = __builtin_bswap32(src[x]);
        break;
    case PIXFMT_RGBA32:
        // The stored low byte is dropped and the top byte becomes 0: 0x112233AA gives 0x00112233.
        for (int32_t x = 0; x < width; ++x) out[x] = src[x] >> 8;
        break;
    case PIXFMT_ABGR32:
        for (int32_t x = 0; x < width; ++x) out[x] = __builtin_bswap32(src[x]) >> 8;
        break;
    default: break;
    }
}

// One row of ARGB words to stored pixels; formats without a rule store nothing.
void RowFromARGB(const uint32_t *in, int32_t format, uint8_t *row, int32_t width) {
    if (format == PIXFMT_R5G6B5) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t w = in[x];
            // The masks discard the input's top byte and the low bits that do not fit, three each
            // of red and blue and two of green.
            const uint16_t v = static_cast<uint16_t>(((w >> 19) & 0x1Fu) << 11 |
                                                     ((w >> 10) & 0x3Fu) << 5 | ((w >> 3) & 0x1Fu));
            std::memcpy(row + 4 * static_cast<intptr_t>(x), &v, sizeof v);
        }
        return;
    }
    uint32_t *dst = reinterpret_cast<uint32_t *>(row);
    switch (format) {
    case PIXFMT_ARGB32: std::memcpy(dst, in, sizeof(uint32_t) * static_cast<size_t>(width)); break;
    case PIXFMT_BGRA32:
        for (int32_t x = 0; x < width; ++x) dst[x] = __builtin_bswap32(in[x]);
        break;
    case PIXFMT_RGBA32:
        for (int32_t x = 0; x < width; ++x) dst[x] = in[x] << 8;
        break;
    case PIXFMT_ABGR32:
        // 0xAA112233 is reversed to 0x332211AA and shifted to 0x00332211, so the input's top byte
        // is lost.
        for (int32_t x = 0; x < width; ++x) dst[x] = __builtin_bswap32(in[x]) >> 8;
        break;
    default: break;
    }
}

}  // namespace

// Converts the top left width x height part into a packed buffer whose rows are `width` words
// apart, whatever the bitmap's own row length. The caller receives the buffer; NULL means a bad
// size or no memory.
uint32_t *BitMapToARGB(const vlBitMap *bitmap, int32_t width, int32_t height) {
    if (!bitmap || width <= 0 || height <= 0) return nullptr;
    if (width > bitmap->width || height > bitmap->height) return nullptr;
    // The allocator takes a 32-bit size, so the product is formed in 64 bits first: 30000 x 20000
    // needs 2400000000 bytes and is refused.
    const int64_t size = static_cast<int64_t>(width) * height * 4;
    if (size > INT32_MAX) return nullptr;
    // Formats without a reading rule give zeros rather than stale memory.
    const int32_t clear = HasArgbRule(bitmap->pixelFormat) ? 0 : 1;
    uint32_t *argb = static_cast<uint32_t *>(AllocMemory(static_cast<int32_t>(size), clear));
    if (!argb) return nullptr;
    for (int32_t y = 0; y < height; ++y) {
        RowToARGB(bitmap->pixels + static_cast<intptr_t>(y) * bitmap->bytesPerRow,
                  bitmap->pixelFormat, argb + static_cast<intptr_t>(y) * width, width);
    }
    return argb;
}

// Both results are cleared first and set only at the end of their step, so a caller that gets
// ERR_MEM finds no bitmap or mask to release.
int32_t BitMapFromARGB(const uint32_t *argb, int32_t transparentColour, int32_t width,
                       int32_t height, int32_t srcPixelsPerRow, const vlBitMap *friendBitMap,
                       vlBitMap **outBitMap, vlMask **outMask) {
    *outBitMap = nullptr;
    if (outMask) *outMask = nullptr;

    vlBitMap *bitmap = AllocBitMap(width, height);
    if (!bitmap) return ERR_MEM;
    // The rows follow the format AllocBitMap chose, so it is read from the new bitmap and not
    // passed in.
    for (int32_t y = 0; y < height; ++y) {
        RowFromARGB(argb + static_cast<intptr_t>(y) * srcPixelsPerRow, bitmap->pixelFormat,
                    bitmap->pixels + static_cast<intptr_t>(y) * bitmap->bytesPerRow, width);
    }

    if (transparentColour != -1 && outMask) {
        vlMask *mask = AllocMask(friendBitMap, width, height, 1);
        if (!mask) {
            // The bitmap has not been handed out yet, so it must be released here or it would
            // leak.
            FreeBitMap(bitmap);
            return ERR_MEM;
        }
        // Compared as given: a colour with bits above 0xFFFFFF matches nothing.
        MaskFromColorKey(argb, mask->data, width, height, mask->bytesPerRow,
                         static_cast<uint32_t>(transparentColour), srcPixelsPerRow, 0xFFFFFFu);
        *outMask = mask;
    }
    *outBitMap = bitmap;
    return 0;
}
