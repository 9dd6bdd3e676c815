// Shape rendering with layers off: a shape job becomes a picture (bitmap
// with a mask or an alpha channel) holding its shadow, edge and outline or
// fill, anti-aliased or not, which is put on the current output target
// through SafeBlt; plain boxes draw straight into the target. Main thread
// only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "draw/shape_outlines.h"

struct vlVmState;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlLayerContent;

// Everything a shape's picture is made of: the bitmap with its mask or
// alpha channel, a gradient or texture pattern and the coverage maps of the
// fill and the edge. The destructor releases what is still held.
struct vlShapePicture {
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    vlBitMap *pattern = nullptr;
    vlAlphaChannel *cover = nullptr;      // the fill's coverage
    vlAlphaChannel *edgeCover = nullptr;  // the edge's coverage
    int32_t width = 0, height = 0;
    vlShapePicture() = default;
    vlShapePicture(const vlShapePicture &) = delete;
    vlShapePicture &operator=(const vlShapePicture &) = delete;
    ~vlShapePicture();
};

// Paints shadow, edge and fill of the job (effects, colours and offsets as
// BuildShapeEdges left them) through the coverage maps into the bitmap and
// its alpha channel; the pattern (or the job's colour) is the fill's paint.
void ComposeAntialiasedShape(vlShapePicture &picture, const vlShapeDesc *job, const vlBitMap *pattern);
// Puts a finished picture with its top-left corner at (x, y), less the
// anchor's share of the job's width and height, on the output target:
// the tags' effects, the dirty rectangles and the blit. 0 or an error.
vlErrorCode PlaceShapePicture(vlVmState *state, vlShapePicture &picture, const vlShapeDesc *job, int32_t x, int32_t y);

// Flag of RenderShape and DrawLine: the layer engine draws a layer's shape
// again (job->layer, job->layerContent): the position is resolved already,
// the picture goes into the content instead of onto the target.
constexpr int32_t SHAPE_REDRAW = 0x10;
// With SHAPE_REDRAW: a layer's border picture, whose line width is given
// for the transform already.
constexpr int32_t SHAPE_BORDER = 0x20;

// A picture drawn again for a layer goes into the content that the layer
// engine builds, its top-left corner at (x, y) less the anchor's share of
// the job's width and height; the content takes the bitmap, mask and alpha.
void StoreShapePicture(vlShapePicture &picture, const vlShapeDesc *job, vlLayerContent *content, int32_t x,
                       int32_t y);

// Renders the job (type, position, size, radii, angles, corners, points,
// colour, style, transform and tags filled in). With layers on the shape
// becomes a layer; one turned or skewed gets its picture from the layer
// engine, which draws it again through the transform. 0 or an error.
vlErrorCode RenderShape(vlVmState *state, vlShapeDesc *job, int32_t flags);
// A box without rounding, rotation or anti-aliasing: straight into the
// target when nothing stands in the way (*done 1), else *done 0.
vlErrorCode RenderBoxDirect(vlVmState *state, vlShapeDesc *job, int32_t *done);
// The style's texture brush tiled over the rectangle of the bitmap with the
// style's offsets (scaled by |m0| and |m3| first when they differ from 1).
vlErrorCode TextureFillRect(vlVmState *state, const vlShapeDesc *job, vlBitMap *bitmap, int32_t x, int32_t y,
                            int32_t width, int32_t height);
// A line from (x1, y1) to (x2, y2) of the thickness (clamped to 1..64);
// with layers on a LINE layer. Flags as RenderShape's.
vlErrorCode DrawLine(vlVmState *state, vlShapeDesc *job, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t thickness, int32_t flags = 0);
