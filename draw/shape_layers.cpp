/*
 * Keeps shapes and lines as layers that can be drawn again. NewShapeLayerData turns a shape job
 * into a record with its own copies of style and points, plus the hooks for drawing, bordering,
 * restyling and freeing, and AddShapeLayer passes it to NewLayer inside a layer content. On a
 * redraw the render hook rebuilds a job from the record and sends it through RenderShape or
 * DrawLine; the border hook does the same with an altered copy and keeps only the coverage.
 * MoveStyleToLayerTags moves edge, shadow and transparency out of the style into the layer's tags.
 */
#include "draw/shape_layers.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/draw_tags.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "draw/draw_style.h"
#include "draw/layer_style_keys.h"
#include "draw/shape_outlines.h"
#include "draw/shape_render.h"
#include "imaging/bitmap.h"
#include "imaging/plane_blits.h"
#include "platform/linux/memory.h"

// Changes all three arguments in place, so style must be a copy the caller can spare, not the
// shared draw style. What moves to the tags is cleared in the style, so that no effect is held in
// both places.
void MoveStyleToLayerTags(vlDrawStyle *style, vlDrawTags *tags, int32_t *colour) {
    const bool filled = style->fillStyle != FILLNONE;
    // An unfilled shape keeps its edge and shadow bits; only its line width is moved, further
    // down.
    if (filled && (style->formStyle & FORM_EDGE)) {
        tags->border.on = 1;
        tags->border.colour = style->edgeColour;
        tags->border.size = style->edgeSize;
        style->formStyle &= ~FORM_EDGE;
        tags->anyOption = 1;
    }
    if (filled && (style->formStyle & FORM_SHADOW)) {
        tags->shadow.on = 1;
        tags->shadow.colour = style->shadowColour;
        tags->shadow.size = style->shadowDistance;
        tags->shadow.direction = style->shadowDirection;
        style->formStyle &= ~FORM_SHADOW;
        tags->anyOption = 1;
    }
    // A thick outline becomes a one-pixel line with a border: width 5 gives border size 2 and line
    // width 1, that is 2 + 1 + 2. The border takes the colour before its top byte is split off
    // below.
    if (!filled && style->lineWidth >= 2) {
        tags->border.on = 1;
        tags->border.colour = *colour;
        tags->border.size = style->lineWidth / 2;
        style->lineWidth = 1;
        tags->anyOption = 1;
    }
    const uint32_t c = static_cast<uint32_t>(*colour);
    // 0x40FF0000 gives transparency 64 and colour 0xFF0000; a top byte of 0 leaves the tag's
    // transparency as it was.
    if (c >> 24) {
        tags->transparency = static_cast<int32_t>(c >> 24);
        *colour = static_cast<int32_t>(c & 0xFFFFFF);
        tags->anyOption = 1;
    }
}

namespace {

void FreeShapeLayerData(vlLayerPayload *payload) {
    // The cast holds only while payload stays the first member of vlShapeLayerData.
    auto *data = reinterpret_cast<vlShapeLayerData *>(payload);
    // The points are the record's own copy and must go first, while data can still be read.
    FreeMemory(data->points);
    FreeMemory(data);
}

// The layer engine's redraw of a shape or line layer: the shape drawn again
// from its record through the transform, its anchor point at (x, y).
int32_t DrawShapeLayerData(vlVmState *state, vlLayer *layer, const vlShapeLayerData *data, vlLayerContent *target,
                           const vlDrawTransform *transform, int32_t x, int32_t y, int32_t flags);

int32_t RenderShapeLayerData(vlVmState *state, vlLayer *layer, vlLayerContent *target,
                             const vlDrawTransform *transform, int32_t x, int32_t y, int32_t) {
    return DrawShapeLayerData(state, layer, reinterpret_cast<const vlShapeLayerData *>(layer->current->payload),
                              target, transform, x, y, SHAPE_REDRAW);
}


// The coverage of a drawn picture as an alpha channel (a mask becomes one);
// the bitmap goes.
vlErrorCode CoverageOnly(vlLayerContent *out) {
    // Only the shape's coverage is wanted for a border, so the colours are dropped.
    if (out->picture.bitmap) FreeBitMap(out->picture.bitmap);
    out->picture.bitmap = nullptr;
    // An alpha channel that was drawn is kept as it is; the mask is converted only when there is
    // none.
    if (out->picture.mask && !out->picture.alpha) {
        out->picture.alpha = AllocAlphaChannel(out->drawnWidth, out->drawnHeight, 1);
        if (out->picture.alpha)
            MaskToAlphaRect(out->picture.mask, 0, 0, out->picture.alpha, 0, 0, out->drawnWidth, out->drawnHeight, 255);
    }
    FreeMask(out->picture.mask);
    // The content lives on with the caller, so a freed plane must not stay reachable through it.
    out->picture.mask = nullptr;
    return out->picture.alpha ? 0 : ERR_MEM;
}

// The border of a shape layer: a filled shape's edge outline of the border
// size, an outline shape's outline as wide as the transformed border on
// both sides (at least 2), a line as much thicker; in the border colour,
// anti-aliased as the shape is.
int32_t RenderShapeBorder(vlVmState *state, vlLayer *layer, const vlLayerContent *content, int32_t colour,
                          int32_t size, vlLayerContent *out) {
    // A shallow copy: the changes below leave the layer's record alone, but points is still the
    // record's array and must not be freed here.
    vlShapeLayerData data = *reinterpret_cast<const vlShapeLayerData *>(layer->current->payload);
    const vlDrawTransform t = ContentTransform(layer, content);
    data.colour = colour & 0xFFFFFF;
    // Has to precede the branches, as the filled case sets FORM_EDGE again with the border's own
    // size and colour.
    data.style.formStyle &= ~(FORM_SHADOW | FORM_EDGE);
    if (data.type == SHAPE_LINE) {
        // The border adds its size on both sides: thickness 3 with size 4 gives 11, with 64 as the
        // upper limit.
        data.thickness = static_cast<int32_t>(std::min<int64_t>(int64_t{data.thickness} + 2 * int64_t{size}, 64));
    } else if (data.style.fillStyle == FILLNONE) {
        data.style.lineWidth = std::max(2, GetTransformedInset(t.matrix, content->width, content->height, 2 * size));
    } else {
        // A plain fill is enough whatever the shape was filled with, since CoverageOnly discards
        // the colours.
        data.style.fillStyle = FILLCOLOR;
        data.style.formStyle |= FORM_EDGE;
        data.style.edgeSize = size;
        data.style.edgeColour = data.colour;
    }
    out->width = content->width;
    out->height = content->height;
    const vlErrorCode e =
        DrawShapeLayerData(state, layer, &data, out, &t, content->x, content->y, SHAPE_REDRAW | SHAPE_BORDER);
    // A failed drawing may have left some planes in out.
    if (e) {
        FreeContentPictures(state, out);
        return e;
    }
    return CoverageOnly(out);
}

int32_t DrawShapeLayerData(vlVmState *state, vlLayer *layer, const vlShapeLayerData *data, vlLayerContent *target,
                           const vlDrawTransform *transform, int32_t x, int32_t y, int32_t flags) {
    // The job only borrows style and points from the record, which must therefore stay alive and
    // unchanged until the drawing call returns.
    vlShapeDesc job{};
    job.type = data->type;
    job.x = x;
    job.y = y;
    job.width = data->width;
    job.height = data->height;
    job.colour = data->colour;
    for (int32_t i = 0; i < 4; i++) job.corners[i] = data->corners[i];
    job.radiusX = data->radiusX;
    job.radiusY = data->radiusY;
    job.startAngle = data->startAngle;
    job.endAngle = data->endAngle;
    job.clockwise = data->clockwise;
    job.points = data->points;
    job.pointCount = data->pointCount;
    job.style = &data->style;
    job.transform = transform;
    job.layer = layer;
    job.layerContent = target;
    job.insertPosition = -1;
    // The content's untransformed size is the shape's.
    target->width = data->width;
    target->height = data->height;
    if (data->type != SHAPE_LINE) return RenderShape(state, &job, flags);
    // The end points keep their place relative to the layer's position.
    const int64_t dx = int64_t{x} - data->x, dy = int64_t{y} - data->y;
    auto moved = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return DrawLine(state, &job, moved(data->lineX1 + dx), moved(data->lineY1 + dy), moved(data->lineX2 + dx),
                    moved(data->lineY2 + dy), data->thickness, flags);
}

}  // namespace

// Works on a copy, so the layer's own transform never picks up the display scale.
vlDrawTransform ContentTransform(const vlLayer *layer, const vlLayerContent *content) {
    vlDrawTransform t = layer->transform;
    const vlDisplay *d = gCurrentDisplay;
    // Only the display's version of the content is scaled, and not when it is also the transformed
    // one; any other content gets the layer's transform unchanged.
    if (d && content == layer->display && content != layer->transformed) {
        // Elements 0 and 2 take the horizontal scale, 1 and 3 the vertical: an identity matrix at
        // scale 2 by 3 becomes 2, 0, 0, 3.
        t.matrix[0] *= d->scaleX;
        t.matrix[2] *= d->scaleX;
        t.matrix[1] *= d->scaleY;
        t.matrix[3] *= d->scaleY;
    }
    return t;
}

// NULL stands for an empty list as well as for a failure, so callers test the count first and can
// then treat NULL as out of memory.
vlShapeCoord *CopyShapePoints(const vlShapeCoord *points, int32_t count) {
    const int64_t bytes = int64_t{count} * static_cast<int64_t>(sizeof(vlShapeCoord));
    if (count <= 0 || bytes > INT32_MAX) return nullptr;
    auto *copy = static_cast<vlShapeCoord *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    if (copy) std::memcpy(copy, points, static_cast<size_t>(bytes));
    return copy;
}

// The position, style and colour come from the arguments, not from the job, so a caller can pass
// values already changed by MoveStyleToLayerTags. A line's end points and thickness are not filled
// in here, yet DrawShapeLayerData needs them, so they have to be set on the returned record.
vlShapeLayerData *NewShapeLayerData(const vlShapeDesc *job, int32_t x, int32_t y, const vlDrawStyle *style,
                                    int32_t colour) {
    auto *data = static_cast<vlShapeLayerData *>(AllocMemory(sizeof(vlShapeLayerData), 1));
    if (!data) return nullptr;
    data->payload.render = RenderShapeLayerData;
    data->payload.border = RenderShapeBorder;
    data->payload.restyle = RestyleShapeLayer;
    data->payload.free = FreeShapeLayerData;
    data->type = job->type;
    data->x = x;
    data->y = y;
    data->width = job->width;
    data->height = job->height;
    data->style = *style;
    data->colour = colour;
    for (int32_t i = 0; i < 4; i++) data->corners[i] = job->corners[i];
    data->radiusX = job->radiusX;
    data->radiusY = job->radiusY;
    data->startAngle = job->startAngle;
    data->endAngle = job->endAngle;
    data->clockwise = job->clockwise;
    if (job->points && job->pointCount > 0) {
        // A copy, because the job's array belongs to the command, which frees it after drawing.
        data->points = CopyShapePoints(job->points, job->pointCount);
        if (!data->points) {
            FreeMemory(data);
            return nullptr;
        }
        data->pointCount = job->pointCount;
    }
    return data;
}

vlShapeLayerData *CopyShapeLayerData(const vlShapeLayerData *data) {
    auto *copy = static_cast<vlShapeLayerData *>(AllocMemory(sizeof(vlShapeLayerData), 0));
    if (!copy) return nullptr;
    *copy = *data;
    // The struct copy has just duplicated the pointer; left in place, both records would free the
    // same array.
    copy->points = nullptr;
    if (data->points && data->pointCount > 0) {
        copy->points = CopyShapePoints(data->points, data->pointCount);
        if (!copy->points) {
            FreeMemory(copy);
            return nullptr;
        }
    }
    return copy;
}

// Takes over the planes and the record: if the content cannot be allocated they are freed here, so
// the caller must not free them after an error. The transform and tags are not freed.
vlErrorCode AddShapeLayer(vlVmState *state, int32_t type, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t pictureX, int32_t pictureY, int32_t pictureWidth, int32_t pictureHeight,
                          const vlDrawTransform *transform, vlDrawTags *tags, vlBitMap *bitmap, vlMask *mask,
                          vlAlphaChannel *alpha, vlShapeLayerData *data, int32_t position, int32_t flags) {
    vlLayerContent *c = AllocLayerContent();
    if (!c) {
        if (bitmap) FreeBitMap(bitmap);
        FreeMask(mask);
        FreeAlphaChannel(alpha);
        if (data) data->payload.free(&data->payload);
        return ERR_MEM;
    }
    // The shape's own place and untransformed size go into the content; the rectangle of the drawn
    // picture goes to NewLayer separately.
    c->x = x;
    c->y = y;
    c->width = width;
    c->height = height;
    c->payload = data ? &data->payload : nullptr;
    return NewLayer(state, type, nullptr, pictureX, pictureY, pictureWidth, pictureHeight, transform, tags, bitmap,
                    mask, alpha, c, position, flags);
}

// Must follow the adding directly and with the same tags, as it finds the layer by its insert
// position, or as the last one when none is given. A hidden layer needs no redraw.
void ShowNewLayer(vlVmState *state, const vlDrawTags *tags) {
    vlLayer *made = tags->insertPos > 0 ? GetLayerByIndex(gCurrentOutputTarget, tags->insertPos)
                                        : LastLayer(&gCurrentOutputTarget->layers);
    if (made && !made->hidden) InvalidateLayer(state, made);
}
