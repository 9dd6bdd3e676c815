// Constant data of the built-in 8-pixel font "topaz": its glyph strip (8
// rows of VL_TOPAZ_MODULO bytes, one bit a pixel, most significant bit
// leftmost) and its location table (codes 32 to 255, then the glyph of
// every code outside them).
#pragma once

#include <cstdint>

constexpr int32_t VL_TOPAZ_MODULO = 192;
constexpr int32_t VL_TOPAZ_GLYPHS = 225;

extern const uint8_t kTopazStrip[VL_TOPAZ_MODULO * 8];
extern const uint32_t kTopazLocations[VL_TOPAZ_GLYPHS];
