// Drawing a pose into a locked brush: every skin quad is mapped onto the
// brush through the instance's scale, rotation, position and hot spot, cut
// into two triangles and scan-converted with affine texture mapping into
// the brush's 32-bit pixels and its alpha plane. The plug-in draws by
// itself; it uses no drawing service of the player.
#pragma once

#include <cstdint>

#include "plugins/kavro/tavlin_instance.h"

// The pixel layouts a brush may have (the display's 32-bit formats).
constexpr int32_t kFormatARGB32 = 10;  // word 0x00RRGGBB
constexpr int32_t kFormatBGRA32 = 11;  // word 0xBBGGRR00
constexpr int32_t kFormatRGBA32 = 12;  // word 0xRRGGBB00

struct RenderTarget {
    uint32_t *pixels;
    uint8_t *alpha;        // 0 transparent .. 255 opaque
    int32_t width, height;
    int64_t pixelsPerRow;  // row stride of pixels, in pixels
    int64_t alphaPerRow;   // row stride of alpha, in bytes
    int32_t format;        // kFormatARGB32, kFormatBGRA32 or kFormatRGBA32
};

struct TriangleVertex {
    float x, y;  // brush pixels; pixel centres lie at whole numbers
    float u, v;  // texels
};

// Draws the instance's last pose with the brush point (x, y) showing the
// hot spot (nothing without pixels or alpha plane).
void RenderInstance(const TavlinInstance *inst, const RenderTarget *target, float x, float y);

// One affinely textured triangle: rows from the first pixel centre at or
// below the top vertex to the last above the bottom one, columns from the
// left edge (inclusive) to the right edge (exclusive), so triangles that
// share an edge draw each pixel once. Texels (red, green, blue, alpha
// bytes) of alpha 255 are copied, 0 skipped, others blended over the pixel;
// texel fetches are clamped to the texture. Triangles with a coordinate
// that is not finite or lies beyond 2^23 are not drawn.
void DrawTexturedTriangle(const RenderTarget *target, const uint32_t *texture, int32_t textureWidth,
                          int32_t textureHeight, const TriangleVertex vertices[3]);
