// Shapes drawn while layers are on: the draw style's effects become the
// layer's own (border, shadow, transparency) so that the layer engine draws
// them, and the finished picture becomes a shape layer. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "display/graphics/draw_tags.h"
#include "display/layers/layer_record.h"
#include "draw/draw_style.h"

struct vlVmState;
struct vlDrawTags;
struct vlDrawTransform;
struct vlLayer;
struct vlLayerContent;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

// Moves the style copy's effects into the tags: EDGE (of a filled shape)
// becomes the border, SHADOW (of a filled shape) the shadow, an outline of
// width >= 2 a one-pixel outline with a border of the colour and half the
// width, and a colour's transparency byte the tags' transparency. Each
// marks the tags as used.
void MoveStyleToLayerTags(vlDrawStyle *style, vlDrawTags *tags, int32_t *colour);

// What a shape or line layer is drawn again from: the shape as it was
// drawn, its style with the effects the layer took over removed. Owned by
// the layer's current content (a polygon's points too).
struct vlShapeLayerData {
    vlLayerPayload payload;  // first: the layer engine's view of it
    int32_t type;            // SHAPE_BOX .. SHAPE_ARC, SHAPE_LINE
    int32_t x, y;            // the anchor point it was drawn at (a line: its end points' top-left)
    int32_t width, height;   // untransformed size
    vlDrawStyle style;
    int32_t lineX1, lineY1, lineX2, lineY2, thickness;  // LINE
    int32_t colour;
    int32_t corners[4];      // BOX
    int32_t radiusX, radiusY, startAngle, endAngle, clockwise;
    vlShapeCoord *points;    // POLYGON, owned
    int32_t pointCount;
};

// A new record of the job's shape (type, size, radii, angles, corners, a
// copy of the points) at the anchor point (x, y) with the style and colour;
// NULL when out of memory.
struct vlShapeDesc;
vlShapeLayerData *NewShapeLayerData(const vlShapeDesc *job, int32_t x, int32_t y, const vlDrawStyle *style,
                                    int32_t colour);

// The transform a layer's content was drawn with: the layer's, scaled by
// the display's factors for a display content of its own.
vlDrawTransform ContentTransform(const vlLayer *layer, const vlLayerContent *content);

// A copy of the points in memory of AllocMemory (FreeMemory frees it);
// NULL when out of memory or without points.
vlShapeCoord *CopyShapePoints(const vlShapeCoord *points, int32_t count);

// A copy of the record (its points too); NULL when out of memory.
vlShapeLayerData *CopyShapeLayerData(const vlShapeLayerData *data);

// A layer of the shape type (BOX, CIRCLE, ELLIPSE, POLYGON, ARC, LINE)
// holding the picture (all NULL for a shape that the layer engine draws
// through its transform): (x, y) is the shape's anchor point, width x
// height its size, the picture's top-left corner lies at (pictureX,
// pictureY) before the anchor's share is taken off. The layer takes the
// picture and the record over in every case. 0 or an error of the layer
// engine.
vlErrorCode AddShapeLayer(vlVmState *state, int32_t type, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t pictureX, int32_t pictureY, int32_t pictureWidth, int32_t pictureHeight,
                          const vlDrawTransform *transform, vlDrawTags *tags, vlBitMap *bitmap, vlMask *mask,
                          vlAlphaChannel *alpha, vlShapeLayerData *data, int32_t position, int32_t flags);
// The layer that NewLayer just made from the tags (at their insert
// position, else the front) is shown unless hidden.
void ShowNewLayer(vlVmState *state, const vlDrawTags *tags);
