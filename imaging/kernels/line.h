// Line rasterisers that draw through a pen (pen.h): an anti-aliased line
// in 16.16 fixed point and a Bresenham line of the pen's width. Both
// include both end points.
//
// Contract: neither clips against the target's size. Every plotted pixel
// must lie inside the target, or the pen's clip rectangle (inside the
// target) must be set; the plotter's checks apply.
#pragma once

#include <cstdint>

#include "imaging/kernels/pen.h"

// Two pixels a step with complementary coverage (255 - k and k, scaled by
// the pen's base level when it is not 255). |dx| = |dy| runs the y-major
// branch. The pen's level holds the last level used when the line ends.
// The fixed-point arithmetic runs in 64 bits, so long lines do not wrap.
void DrawAntialiasedLine(vlPen *pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Bresenham line with spans perpendicular to the major axis whose length
// is the pen width divided by the cosine (x-major; sine for y-major) of
// the line's angle. |dx| = |dy| runs the x-major branch. A zero-length line
// plots one pixel whatever the width; width 0 draws like width 1.
void DrawThickLine(vlPen *pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
