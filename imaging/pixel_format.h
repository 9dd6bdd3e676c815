// Colour words, pixel layouts and the conversion of a colour into a stored
// pixel.
//
// A colour is a 32-bit word 0xRRGGBB (red in bits 16-23, green 8-15, blue
// 0-7). An ARGB word is 0xAARRGGBB with the alpha byte in bits 24-31 (255 is
// opaque); arrays of ARGB words are the exchange form between picture
// readers, bitmaps and savers. Colour planes never carry transparency: alpha
// lives in a separate vlAlphaChannel.
//
// A pixel layout is a vlPixelFormat, 0 to 13. "Word" below means the pixel
// read as a native little-endian integer of its size.
#pragma once

#include <cstdint>

typedef int32_t vlPixelFormat;

enum : int32_t {
    PIXFMT_R5G5B5 = 0,          // 2 bytes: red bits 10-14, green 5-9, blue 0-4
    PIXFMT_B5G5R5 = 1,          // 2 bytes: blue bits 10-14, green 5-9, red 0-4
    PIXFMT_R5G5B5_SWAPPED = 2,  // format 0 with its two bytes swapped
    PIXFMT_B5G5R5_SWAPPED = 3,  // format 1 with its two bytes swapped
    PIXFMT_R5G6B5 = 4,          // 2 bytes: red bits 11-15, green 5-10, blue 0-4
    PIXFMT_B5G6R5 = 5,          // 2 bytes: blue bits 11-15, green 5-10, red 0-4
    PIXFMT_R5G6B5_SWAPPED = 6,  // format 4 with its two bytes swapped
    PIXFMT_B5G6R5_SWAPPED = 7,  // format 5 with its two bytes swapped
    PIXFMT_RGB24 = 8,           // 3 bytes: red, green, blue in memory order
    PIXFMT_BGR24 = 9,           // 3 bytes: blue, green, red in memory order
    PIXFMT_ARGB32 = 10,         // word 0xAARRGGBB
    PIXFMT_BGRA32 = 11,         // word 0xBBGGRRAA
    PIXFMT_RGBA32 = 12,         // word 0xRRGGBBAA
    PIXFMT_ABGR32 = 13,         // word 0xAABBGGRR
    PIXFMT_COUNT = 14
};

// The graphics constants NOCOLOR and NOTRANSPARENCY (4294967295): no colour,
// no transparent colour. Imaging code compares colours against -1.
constexpr int32_t VL_NOCOLOR = -1;
constexpr int32_t VL_NOTRANSPARENCY = -1;

// Pixel format of the display and of every bitmap allocated in this run:
// 10, 11 or 12 once the platform start-up has found a usable visual; -1
// (the initial value) otherwise. Main thread only. The platform start-up
// owns it (platform/linux/x11_platform.cpp).
extern int32_t gDisplayPixelFormat;

// Bytes per pixel of a format: 2 for 0-7, 3 for 8 and 9, 4 for 10-13, 0 for
// any other value.
int32_t PixelFormatBytes(int32_t format);

// The stored pixel of the colour 0xRRGGBB in the given format. Two-byte
// formats use the low 16 bits; formats 8 and 9 give the word that a 3-byte
// writer splits into bytes; the alpha byte of the 32-bit formats is 0; bits
// of the colour above 0xFFFFFF never reach the pixel; a format outside 0..13
// gives 0. Thread-safe.
uint32_t ConvertColorToPixel(uint32_t colour, int32_t format);

// Per channel a + (((b - a) * level) >> 8) with an arithmetic shift;
// result 0xRRGGBB with the top byte 0. Level 0 gives a. Thread-safe.
uint32_t BlendRGB(uint32_t a, uint32_t b, int32_t level);
