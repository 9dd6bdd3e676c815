// Even-odd scan-line fill of a closed polygon into a one-bit plane.
#pragma once

#include <cstdint>

#include "imaging/clip.h"

// Sets the bits inside the polygon `points[0 .. count-1]` (closed from the
// last point to the first) in the one-bit plane `maskData` (bit
// 7 - (x & 7) of byte y * bytesPerRow + (x >> 3) is pixel (x, y)). Bits are
// only ever set, never cleared. `scratch` holds at least `count` values.
//
// Contract: the polygon lies inside the plane; nothing is clipped (callers
// clip with ClipPolygonToEdge or build it inside). A checked build aborts
// on a vertex with a negative coordinate or beyond the row length.
void FillPolygonIntoMask(uint8_t *maskData, int32_t bytesPerRow, int32_t *scratch,
                         const vlPoint *points, int32_t count);
