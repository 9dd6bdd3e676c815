// Locks, single pixels and mask bits, and the attribute query.
#include "imaging/bitmap.h"

#include <cstring>

// Gives callers direct or per-pixel access to bitmaps and masks, and answers attribute queries. A
// lock only copies the pixel address and geometry into the caller's record and reserves nothing,
// so it must not outlive the pixels it points to. Single-pixel calls find the address from the row
// stride, then branch on the mask flag or pixel format. The untyped record pointers carry no tag:
// the flag or attribute id has to match the real type.
int32_t LockBitMap(const vlBitMap *bitmap, vlBitMapLock *lock) {
    lock->locked = 0;
    if (!bitmap) return 0;
    lock->pixels = reinterpret_cast<uint32_t *>(bitmap->pixels);
    lock->pixelFormat = bitmap->pixelFormat;
    lock->bytesPerPixel = bitmap->bytesPerPixel;
    // Counts the spare pixels too: a width of 5 has 32-byte rows, so 8 pixels. The test avoids a
    // division by zero.
    lock->pixelsPerRow = bitmap->bytesPerPixel ? bitmap->bytesPerRow / bitmap->bytesPerPixel : 0;
    lock->width = bitmap->width;
    lock->height = bitmap->height;
    lock->locked = 1;
    return 1;
}

void UnlockBitMap(vlBitMapLock * /*lock*/) {
    // Bitmaps live in ordinary memory: nothing to release.
}

namespace {

uint8_t *PixelAddress(const vlBitMap *bitmap, int32_t x, int32_t y) {
    // Widened before multiplying so that the byte offset is not computed in 32 bits.
    return bitmap->pixels + static_cast<intptr_t>(y) * bitmap->bytesPerRow +
           static_cast<intptr_t>(x) * bitmap->bytesPerPixel;
}

uint8_t *MaskByte(const vlMask *mask, int32_t x, int32_t y) {
    return mask->data + static_cast<intptr_t>(y) * mask->bytesPerRow + (x >> 3);
}

}  // namespace

uint32_t ReadBitMapPixel(const void *record, int32_t x, int32_t y, int32_t maskFlag) {
    if (!record) return 0;
    if (maskFlag) {
        const vlMask *mask = static_cast<const vlMask *>(record);
        // Pixel 10 is in byte 1 and is shifted down by 5, since the leftmost pixel is the top bit.
        return (*MaskByte(mask, x, y) >> (7 - (x & 7))) & 1u;
    }
    const vlBitMap *bitmap = static_cast<const vlBitMap *>(record);
    const uint8_t *at = PixelAddress(bitmap, x, y);
    switch (bitmap->pixelFormat) {
    case PIXFMT_R5G6B5: {
        uint16_t v;
        std::memcpy(&v, at, sizeof v);
        // Each field moves to the top of its 8-bit channel and the low bits stay 0, so 0xFFFF
        // reads as 0xF8FCF8.
        return ((v >> 11) & 0x1Fu) << 19 | ((v >> 5) & 0x3Fu) << 10 | (v & 0x1Fu) << 3;
    }
    case PIXFMT_ARGB32:
    case PIXFMT_BGRA32:
    case PIXFMT_RGBA32:
    case PIXFMT_ABGR32: {
        uint32_t v;
        std::memcpy(&v, at, sizeof v);
        // Each case drops the alpha byte and restores the order: the PIXFMT_ABGR32 word 0xFF332211
        // swaps to 0x112233FF and shifts to 0x112233.
        switch (bitmap->pixelFormat) {
        case PIXFMT_ARGB32: return v & 0xFFFFFFu;
        case PIXFMT_BGRA32: return __builtin_bswap32(v) & 0xFFFFFFu;
        case PIXFMT_RGBA32: return v >> 8;
        default: return __builtin_bswap32(v) >> 8;
        }
    }
    default: return 0;
    }
}

void WriteBitMapPixel(void *record, int32_t x, int32_t y, uint32_t value, int32_t maskFlag) {
    if (!record) return;
    if (maskFlag) {
        vlMask *mask = static_cast<vlMask *>(record);
        uint8_t *at = MaskByte(mask, x, y);
        const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
        // For a mask, value is a mode and not a colour or a bit value, so 0 sets the bit and 1
        // clears it.
        switch (static_cast<int32_t>(value)) {
        case MASKVISIBLE:
        case MASKVANILLACOPY:
        case MASKOR: *at |= bit; break;
        case MASKINVISIBLE: *at &= static_cast<uint8_t>(~bit); break;
        case MASKXOR: *at ^= bit; break;
        default: break;  // MASKAND and unknown modes leave the bit
        }
        return;
    }
    vlBitMap *bitmap = static_cast<vlBitMap *>(record);
    const int32_t format = bitmap->pixelFormat;
    uint8_t *at = PixelAddress(bitmap, x, y);
    // A format outside both branches leaves the pixel untouched.
    if (format == PIXFMT_R5G6B5) {
        const uint16_t v = static_cast<uint16_t>(ConvertColorToPixel(value, format));
        std::memcpy(at, &v, sizeof v);
    } else if (format >= PIXFMT_ARGB32 && format <= PIXFMT_ABGR32) {
        const uint32_t v = ConvertColorToPixel(value, format);
        std::memcpy(at, &v, sizeof v);
    }
}

intptr_t GetBitMapAttr(const void *record, int32_t id) {
    if (!record) return 0;
    // Both views are formed before the id tells which one applies; only the matching one is read
    // through.
    const vlBitMap *bitmap = static_cast<const vlBitMap *>(record);
    // Masks and alpha channels share one layout.
    const vlMask *plane = static_cast<const vlMask *>(record);
    switch (id) {
    case BMA_WIDTH: return bitmap->width;
    case BMA_MASKBYTESPERROW:
    case BMA_ALPHABYTESPERROW: return plane->bytesPerRow;
    case BMA_MASKDATA:
    case BMA_ALPHADATA: return reinterpret_cast<intptr_t>(plane->data);
    case BMA_MASKROWFORWIDTH: return bitmap->width / 8 + 1;
    case BMA_PIXELSPERROW:
        return bitmap->bytesPerPixel ? bitmap->bytesPerRow / bitmap->bytesPerPixel : 0;
    case BMA_HEIGHT: return bitmap->height;
    case BMA_DEPTH: return 32;
    case BMA_RECORD: return reinterpret_cast<intptr_t>(record);
    default: return 0;
    }
}
