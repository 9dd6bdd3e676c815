// Clipping geometry shared by the drawing code: the clip of a blit
// rectangle, the bounding box of a transformed rectangle, one pass of
// polygon clipping and the point list of an ellipse arc.
#pragma once

#include <cstdint>

// A rectangle in output coordinates (the rectangle of a clip region).
struct vlClipRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// One polygon vertex.
struct vlPoint {
    int32_t x;
    int32_t y;
};

// Clips a blit rectangle in place. With a region and useRegion set, a
// target position left of (above) the region moves the source position on
// and shrinks the size, and the region's right and bottom edges bound the
// target; otherwise a negative target position is corrected the same way
// against 0 and the target size bounds it. Then the size is cut to the
// source size and the bound. Width or height may end up 0 or negative:
// callers test it. Sums are taken in 64 bits and saturate to 32.
void ClipBltRect(const vlClipRect *region, int32_t *sx, int32_t *sy, int32_t *tx, int32_t *ty,
                 int32_t *width, int32_t *height, int32_t srcWidth, int32_t srcHeight,
                 int32_t dstWidth, int32_t dstHeight, int32_t useRegion);

// Bounding box of the rectangle (x, y, width, height) turned by the 2x2
// matrix m (storage order m0..m3: x' = m0 dx + m2 dy, y' = m1 dx + m3 dy)
// about the anchor (width * fx, height * fy). Each output may be NULL.
void GetTransformedBounds(int32_t x, int32_t y, int32_t width, int32_t height, double fx,
                          double fy, const double matrix[4], int32_t *outX, int32_t *outY,
                          int32_t *outWidth, int32_t *outHeight);

// Edge kinds of ClipPolygonToEdge: the inside half-plane.
enum : int32_t {
    VL_CLIP_XMIN = 0,  // x >= v
    VL_CLIP_YMIN = 1,  // y >= v
    VL_CLIP_XMAX = 2,  // x <= v
    VL_CLIP_YMAX = 3   // y <= v
};

// Points a buffer needs to receive one pass over `count` points: a pass
// outputs at most two points per edge (2 * count), and the next pass needs
// one more slot to close the polygon.
inline int64_t ClipPolygonOutputRoom(int64_t count) { return 2 * count + 1; }

// One pass of polygon clipping against one edge. `in` must have room for
// count + 1 points (the first point is copied behind the last); `out` must
// have room for ClipPolygonOutputRoom(count) points. Returns the output
// count (0 for a polygon entirely outside or a count below 1). Crossings
// are computed with the slope in extended precision and truncated.
int32_t ClipPolygonToEdge(int32_t count, vlPoint *in, vlPoint *out, int32_t v, int32_t kind);

// Points MakeArcPolygon writes for the angles (start .. end).
inline int64_t ArcPolygonRoom(int32_t start, int32_t end) {
    return (end > start ? int64_t(end) - start : 0) + 3;
}

// The points of the arc of the ellipse with radii rx, ry from `start` to
// `end` degrees, relative to the bounding box's top-left corner: the start
// point, the points of start + 1 .. end, then (unless the arc is the full
// ellipse 0 .. 360) the centre and the start point again, closing a pie.
// `out` needs ArcPolygonRoom(start, end) points. Returns the count.
int32_t MakeArcPolygon(vlPoint *out, int32_t rx, int32_t ry, int32_t start, int32_t end);
