// Shape outlines: a shape job (box with optional rounded corners, circle,
// ellipse, arc, polygon) turned into integer outlines (the shape's own and
// that of its edge) and the layout of the picture that holds the shape with
// its edge, shadow and anti-aliasing margins; the point transforms and the
// clipping helpers of the renderers. Draws nothing. Main thread only (the
// outline buffers are shared).
//
// Matrix convention: m0, m1, m2, m3 map (dx, dy) to (m0 dx + m2 dy,
// m1 dx + m3 dy); the identity is exactly 1, 0, 0, 1. Real-to-integer
// conversions saturate to 32 bits (NaN gives 0).
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "draw/draw_style.h"

struct vlDrawTransform;
struct vlDrawTags;
struct vlLayer;
struct vlLayerContent;

struct vlShapeDesc {
    int32_t type;                // SHAPE_BOX .. SHAPE_ARC
    int32_t x, y;                // requested position (position constants until resolved)
    int32_t layerX, layerY;      // top-left corner of the picture on the target
    int32_t shapeX, shapeY;      // the shape (with its edge) inside the picture
    int32_t shadowX, shadowY;    // the shadow inside the picture
    int32_t width, height;       // before transformation
    int32_t outlineWidth, outlineHeight;  // the transformed shape outline
    int32_t pictureWidth, pictureHeight;
    int32_t radiusX, radiusY;
    int32_t startAngle, endAngle;
    int32_t corners[4];          // cornera (top-left), b (bottom-left), c (bottom-right), d (top-right), 0..100
    const vlShapeCoord *points;  // polygon, relative to its top-left, closed
    int32_t pointCount;
    int32_t fillStyle;
    int32_t edgeOn, edgeTransparency, edgeSize;
    int32_t shadowOn, shadowTransparency, shadowDistance, shadowDirection;
    int32_t colour, edgeColour, shadowColour;  // edge and shadow without their top byte
    int32_t antiAlias;
    int32_t clockwise;
    int32_t lineWidth;
    const vlDrawStyle *style;
    const vlDrawTransform *transform;  // NULL: identity, anchors 0
    const vlDrawTags *tags;
    vlLayer *layer;
    vlLayerContent *layerContent;
    int32_t insertPosition;
};

// The angle step in degrees of a curve of that radius: 90 below 3, 30 up to
// 9, 18 up to 14, else 5.
int32_t AngleStepFor(int32_t radius);

// Arc points every `step` degrees from the smaller to the larger angle
// (angles in degrees, 3 o'clock = 0, counter-clockwise on the screen),
// around a centre with radii in 16.16 fixed point, through the matrix.
// With `bounds` two leading points hold the whole ellipse's minimum and
// maximum; with `pie` an arc shorter than 360 degrees gets its centre. A
// matrix other than the identity shifts the result so that the shape turns
// about its anchor point. `out` has room for VL_SHAPE_POINTS points; the
// result is the number written.
int32_t ArcOutlinePoints(const double matrix[4], int64_t angleA, int64_t angleB, int64_t centreX, int64_t centreY,
                         int64_t radiusX, int64_t radiusY, double anchorX, double anchorY, vlShapeCoord *out,
                         int32_t step, int32_t pie, int32_t bounds);

// The outline of the job's shape for a box of width x height, as double
// points relative to the box, into `out` (VL_SHAPE_POINTS room). Rounded
// boxes, circles, ellipses and arcs carry the matrix; plain boxes and
// polygons are transformed later. Result: the point count (0 for an
// unknown type).
int32_t BuildShapeOutline(const vlShapeDesc *job, int32_t width, int32_t height, vlShapeCoord *out);

// Copies the style's effects into the job, builds and transforms the shape
// and edge outlines (integer, each starting at 0,0; the shape inside the
// edge) and lays out the picture (pictureWidth/Height, shapeX/Y,
// shadowX/Y, outlineWidth/Height). `shape` and `edge` have room for
// VL_SHAPE_POINTS points. 0, or ERR_MEM when the picture would not fit in
// 32-bit sizes or hold more than 2^31 bytes per plane row set.
vlErrorCode BuildShapeEdges(vlShapeDesc *job, vlShapePoint *shape, int32_t *shapeCount, vlShapePoint *edge,
                            int32_t *edgeCount);

// Each point p becomes o + trunc(M (p - o)), o = (trunc(width anchorX),
// trunc(height anchorY)); then the points are moved so that their box
// starts at 0,0. Results: the box's left, top (before the move), width and
// height.
void TransformShapePoints(const double matrix[4], double anchorX, double anchorY, int32_t width, int32_t height,
                          vlShapePoint *points, int32_t count, int32_t *left, int32_t *top, int32_t *outWidth,
                          int32_t *outHeight);
// Each point p becomes q + trunc(M (p - q)), q = (trunc(pivotX scaleX),
// trunc(pivotY scaleY)); the box (from the first point) as results; with
// `shift` the points are moved to start at 0,0.
void TransformPoints(const double matrix[4], double scaleX, double scaleY, double pivotX, double pivotY,
                     vlShapePoint *points, int32_t count, int32_t shift, int32_t *left, int32_t *top,
                     int32_t *width, int32_t *height);

// Clips the segment (u0, v0)-(u1, v1) to min <= u <= max, moving a clipped
// end along the segment (v interpolated, truncated). false when nothing is
// left (both ends outside on the same side).
bool ClipLineSpan(int32_t *u0, int32_t *v0, int32_t *u1, int32_t *v1, int32_t min, int32_t max);
// Sides of ClipRectToArea's result.
enum : int32_t { CLIPPED_LEFT = 1, CLIPPED_RIGHT = 2, CLIPPED_TOP = 4, CLIPPED_BOTTOM = 8 };
// Clips the rectangle to the area; *sides gets the CLIPPED_ bits. false
// when nothing is left.
bool ClipRectToArea(int32_t *x, int32_t *y, int32_t *width, int32_t *height, int32_t areaX, int32_t areaY,
                    int32_t areaWidth, int32_t areaHeight, int32_t *sides);
// Margins of a shadow of distance d in direction r.
void ShadowSideOffsets(int32_t distance, int32_t direction, int32_t *left, int32_t *top, int32_t *right,
                       int32_t *bottom);
// Adds the distance to the width for directions 1, 2, 3, 5, 6, 7 and to the
// height for 0, 1, 3, 4, 5, 7; above 7 nothing.
void GrowSizeForShadow(int32_t direction, int32_t distance, int32_t *width, int32_t *height);

// A double to int32: truncated or rounded, saturated, NaN 0.
int32_t SaturateTrunc(double v);
int32_t SaturateRound(double v);
