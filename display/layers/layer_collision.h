// The pixel-exact collision test of shapes (rectangles with optional masks,
// alpha channels and clip-region masks) behind the Collision command.
#pragma once

#include <cstdint>

struct vlMask;
struct vlAlphaChannel;
struct vlClipRegion;

// Collision types besides BRUSH, BOX, LAYER and SPRITE.
enum : int32_t { VL_BRUSH_VS_BOX = 46, VL_LAYER_VS_BOX = 47, VL_SPRITE_VS_BOX = 48 };

// 1 when the two shapes share a pixel that each covers: inside its
// rectangle, and wherever it has them its mask bit set, its alpha byte not
// 0 and its clip region's mask bit set (planes read at the pixel's place in
// the shape plus the source offset, clip masks at its place in the clip
// region's rectangle; outside a plane nothing is covered). Two shapes
// without planes collide when their rectangles overlap.
int32_t TestPixelCollision(int64_t x1, int64_t y1, int64_t width1, int64_t height1, const vlMask *mask1,
                           const vlAlphaChannel *alpha1, int64_t sx1, int64_t sy1, int64_t x2, int64_t y2,
                           int64_t width2, int64_t height2, const vlMask *mask2, const vlAlphaChannel *alpha2,
                           int64_t sx2, int64_t sy2, const vlClipRegion *clip1, const vlClipRegion *clip2);
