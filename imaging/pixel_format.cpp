// Colour words to stored pixels, and the level blend of two colours.
#include "imaging/pixel_format.h"

int32_t PixelFormatBytes(int32_t format) {
    // The range tests rely on the enum values being contiguous and grouped by size, so renumbering
    // a format can change its byte count.
    if (format >= PIXFMT_R5G5B5 && format <= PIXFMT_B5G6R5_SWAPPED) return 2;
    if (format == PIXFMT_RGB24 || format == PIXFMT_BGR24) return 3;
    if (format >= PIXFMT_ARGB32 && format <= PIXFMT_ABGR32) return 4;
    return 0;
}

// Anything above bit 15 is dropped, so the result always fits a two-byte pixel.
static uint32_t SwapLowBytes(uint32_t v) {
    return ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu);
}

uint32_t ConvertColorToPixel(uint32_t colour, int32_t format) {
    const uint32_t r = (colour >> 16) & 0xFFu;
    const uint32_t g = (colour >> 8) & 0xFFu;
    const uint32_t b = colour & 0xFFu;
    switch (format) {
    // Low channel bits are truncated, not rounded: 0xFF8040 gives 31, 16 and 8, packed as 0x7E08;
    // format 2 then stores 0x087E.
    case PIXFMT_R5G5B5: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case PIXFMT_B5G5R5: return ((b >> 3) << 10) | ((g >> 3) << 5) | (r >> 3);
    case PIXFMT_R5G5B5_SWAPPED: return SwapLowBytes(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    case PIXFMT_B5G5R5_SWAPPED: return SwapLowBytes(((b >> 3) << 10) | ((g >> 3) << 5) | (r >> 3));
    // Green keeps six bits here, hence its shift by 2: 0xFF8040 packs to 0xFC08.
    case PIXFMT_R5G6B5: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case PIXFMT_B5G6R5: return ((b >> 3) << 11) | ((g >> 2) << 5) | (r >> 3);
    case PIXFMT_R5G6B5_SWAPPED: return SwapLowBytes(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    case PIXFMT_B5G6R5_SWAPPED: return SwapLowBytes(((b >> 3) << 11) | ((g >> 2) << 5) | (r >> 3));
    case PIXFMT_RGB24:
    case PIXFMT_ARGB32: return colour & 0xFFFFFFu;
    case PIXFMT_BGR24:
    case PIXFMT_ABGR32: return (b << 16) | (g << 8) | r;
    case PIXFMT_BGRA32: return (b << 24) | (g << 16) | (r << 8);
    case PIXFMT_RGBA32: return (colour & 0xFFFFFFu) << 8;
    default: return 0;
    }
}

// One channel of a level blend: a + (((b - a) * level) >> 8). The shift is
// arithmetic (gcc and clang define it so), so a negative product rounds
// towards minus infinity.
static inline int32_t BlendChannel(int32_t a, int32_t b, int32_t level) {
    const int32_t product = (b - a) * level;
    // Rounding down makes the blend asymmetric: at level 255, 0 towards 255 stops at 254, while
    // 255 towards 0 reaches 0.
    return a + (product >> 8);
}

uint32_t BlendRGB(uint32_t a, uint32_t b, int32_t level) {
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t ca = static_cast<int32_t>((a >> shift) & 0xFFu);
        const int32_t cb = static_cast<int32_t>((b >> shift) & 0xFFu);
        const int32_t c = BlendChannel(ca, cb, level);
        // For levels 0 to 256 the channel stays between both inputs and the mask changes nothing;
        // beyond that it wraps instead of saturating.
        result |= (static_cast<uint32_t>(c) & 0xFFu) << shift;
    }
    return result;
}
