// The draw style that shapes, paths and layer styles share (one run-wide
// record, gDrawStyle), the shape types, and the rasteriser's work areas:
// three buffers of 1001 integer points, three of 1001 double points, and
// the sine and cosine tables of whole degrees. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "imaging/gradient_record.h"
#include "runtime/core/object_registry.h"

// Form style bits (the text library's constants of the same names).
enum : int32_t { FORM_NORMAL = 1, FORM_ANTIALIAS = 16, FORM_SHADOW = 32, FORM_EDGE = 64 };

// Shape types; also the layer types of shape layers. PLOT never becomes a layer.
enum : int32_t {
    SHAPE_BOX = 14,
    SHAPE_CIRCLE = 15,
    SHAPE_ELLIPSE = 16,
    SHAPE_LINE = 17,
    SHAPE_PLOT = 18,
    SHAPE_POLYGON = 27,
    SHAPE_ARC = 31
};

struct vlDrawStyle {
    int32_t fillStyle;        // FILLNONE .. FILLTEXTURE
    int32_t formStyle;        // FORM_ bits
    vlGradient gradient;      // for FILLGRADIENT
    vlObjectRef textureBrush; // for FILLTEXTURE, looked up when a shape is drawn
    int32_t edgeSize;         // 1..64
    int32_t edgeColour;       // 0xTTRRGGBB
    int32_t shadowDistance;   // 1..64
    int32_t shadowDirection;  // 0 north .. 7 north-west, clockwise
    int32_t shadowColour;     // 0xTTRRGGBB
    int32_t lineWidth;        // outline width of FILLNONE shapes, at least 1
    int32_t textureX;         // first texture column at the shape's left edge
    int32_t textureY;         // first texture row at the shape's top edge
};

extern vlDrawStyle gDrawStyle;

// The registration's defaults: outline, NORMAL, a linear gradient from
// blue (0x0000FF) to black, no texture, edge 2 in 0x0093DD, shadow 4 to the
// south-east in black, line width 1.
void InitDrawStyle(vlDrawStyle *style);
// The address of gDrawStyle.
vlDrawStyle *GetDrawStyle();
// Line width <= 0 becomes 1; shadow distance and edge size are clamped to
// 1..64; a shadow direction outside 0..7 becomes 3, a fill style outside
// 0..3 becomes 0.
void ValidateDrawStyle(vlDrawStyle *style);

// Points of the outline buffers: no outline holds more.
constexpr int32_t VL_SHAPE_POINTS = 1001;

struct vlShapePoint {
    int32_t x, y;
};
struct vlShapeCoord {
    double x, y;
};

// The work areas, made by AllocDrawBuffers. Table entry i holds the sine
// and cosine of (360 - i) degrees for i = 0..360.
struct vlDrawBuffers {
    vlShapePoint *points[3];  // shape outline, edge outline, working copy
    vlShapeCoord *coords[3];  // outlines before rounding, de-duplicated polygon, offset vectors
    double *angleSin;
    double *angleCos;
};
extern vlDrawBuffers gDrawBuffers;

// Makes the six buffers and fills the two tables (once; a second call does
// nothing): 0 or ERR_MEM (nothing kept then).
vlErrorCode AllocDrawBuffers();
// Releases them (shutdown).
void FreeDrawBuffers();
// Sine and cosine of a whole angle in -360..360 from the tables (made on
// first use when AllocDrawBuffers has not run).
double AngleSin(int32_t degrees);
double AngleCos(int32_t degrees);
