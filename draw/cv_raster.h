// The one adapter to OpenCV's drawing primitives: polygon fills, closed
// polylines and lines, with 8-connected or anti-aliased edges, in colour
// 255 on an 8-bit coverage plane (a vlAlphaChannel, written in place). The
// thickness is clamped to what OpenCV accepts; any exception of OpenCV is
// caught and answered with ERR_MEM (nothing is drawn then).
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "draw/draw_style.h"

struct vlAlphaChannel;

// Fills one contour moved by (dx, dy).
vlErrorCode CvFillPolygon(vlAlphaChannel *plane, const vlShapePoint *points, int32_t count, int32_t dx, int32_t dy,
                          int32_t antiAlias);
// Draws one closed contour moved by (dx, dy) with the thickness.
vlErrorCode CvClosedPolyline(vlAlphaChannel *plane, const vlShapePoint *points, int32_t count, int32_t dx,
                             int32_t dy, int32_t thickness, int32_t antiAlias);
// Draws the segment with the thickness.
vlErrorCode CvLine(vlAlphaChannel *plane, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness,
                   int32_t antiAlias);
