// The box border of a turned or skewed plain picture on a layer.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlBitMap;
struct vlMask;

// The edge outline of a box of width x height with edges of `size` (a
// filled box's edge), turned by the matrix about the anchor, centred in a
// new bitmap of pictureWidth x pictureHeight in the colour's low 24 bits
// with a mask of the edge's area (cut at the picture's sides). 0,
// ERR_WRONGUSAGE for an empty box or picture, or ERR_MEM.
vlErrorCode RenderBoxBorder(const double matrix[4], double anchorX,
                            double anchorY, int32_t width, int32_t height,
                            int32_t colour, int32_t size, int32_t pictureWidth,
                            int32_t pictureHeight, vlBitMap **bitmap,
                            vlMask **mask);
