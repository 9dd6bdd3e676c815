// Shapes drawn while layers are on: the draw style's effects become the
// layer's own (border, shadow, transparency) so that the layer engine draws
// them, and the finished picture becomes a shape layer. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlDrawStyle;
struct vlDrawTags;
struct vlDrawTransform;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

// Moves the style copy's effects into the tags: EDGE (of a filled shape)
// becomes the border, SHADOW (of a filled shape) the shadow, an outline of
// width >= 2 a one-pixel outline with a border of the colour and half the
// width, and a colour's transparency byte the tags' transparency. Each
// marks the tags as used.
void MoveStyleToLayerTags(vlDrawStyle *style, vlDrawTags *tags, int32_t *colour);

// A layer of the shape type (BOX, CIRCLE, ELLIPSE, POLYGON, ARC) holding
// the picture: (x, y) is the shape's anchor point, width x height its
// size, the picture's top-left corner lies at (pictureX, pictureY) before
// the anchor's share is taken off. The layer takes the picture over in
// every case. 0 or an error of the layer engine.
vlErrorCode AddShapeLayer(vlVmState *state, int32_t type, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t pictureX, int32_t pictureY, int32_t pictureWidth, int32_t pictureHeight,
                          const vlDrawTransform *transform, vlDrawTags *tags, vlBitMap *bitmap, vlMask *mask,
                          vlAlphaChannel *alpha, int32_t position, int32_t flags);
