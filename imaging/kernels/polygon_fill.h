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

// An edge of a polygon as ForEachPolygonSpan keeps it: top.y < bottom.y,
// and its crossing of the current row as a quotient and rest.
struct vlPolygonEdge {
    vlPoint top, bottom;
    int64_t quotient, rest, stepQuotient, stepRest, denominator;
};
typedef void (*vlPolygonSpanFn)(void *context, int32_t y, int32_t x0, int32_t x1);

// Calls span(context, y, x0, x1) for each run of bits x0 .. x1 (x0 <= x1)
// that FillPolygonIntoMask would set for the same polygon, rows from the
// top and each row's runs from the left (runs of a row may touch or
// repeat). Only the edges crossing a row are looked at, so a row costs
// its crossings rather than the polygon's edges. `edges` holds at least
// `count` records and `work` at least 2 * count values. Nothing is
// clipped: coordinates are the polygon's own.
void ForEachPolygonSpan(const vlPoint *points, int32_t count, vlPolygonEdge *edges, int32_t *work,
                        vlPolygonSpanFn span, void *context);
