// What the layer engine asks of the draw library above it for borders.
#pragma once

#include <cstdint>

struct vlBitMap;
struct vlMask;

struct vlLayerBorderHooks {
  // The border of a plain (unmasked) picture that a layer turns or
  // skews: the edge of a box of width x height with edges of `size`,
  // turned by the matrix about the anchor (fractions of the size), centred
  // in a new bitmap of pictureWidth x pictureHeight in the colour's low 24
  // bits with a mask of the edge's area. 0 or ERR_MEM. NULL: the border
  // follows the outline of the turned picture instead.
  int32_t (*RenderBoxBorder)(const double matrix[4], double anchorX,
                             double anchorY, int32_t width, int32_t height,
                             int32_t colour, int32_t size, int32_t pictureWidth,
                             int32_t pictureHeight, vlBitMap **bitmap,
                             vlMask **mask);
};
extern vlLayerBorderHooks gLayerBorderHooks;
