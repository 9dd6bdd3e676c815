#include "draw/shape_layers.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/graphics/draw_tags.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "draw/draw_style.h"
#include "draw/shape_outlines.h"
#include "draw/shape_render.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"

void MoveStyleToLayerTags(vlDrawStyle *style, vlDrawTags *tags, int32_t *colour) {
    const bool filled = style->fillStyle != FILLNONE;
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
    if (!filled && style->lineWidth >= 2) {
        tags->border.on = 1;
        tags->border.colour = *colour;
        tags->border.size = style->lineWidth / 2;
        style->lineWidth = 1;
        tags->anyOption = 1;
    }
    const uint32_t c = static_cast<uint32_t>(*colour);
    if (c >> 24) {
        tags->transparency = static_cast<int32_t>(c >> 24);
        *colour = static_cast<int32_t>(c & 0xFFFFFF);
        tags->anyOption = 1;
    }
}

namespace {

void FreeShapeLayerData(vlLayerPayload *payload) {
    auto *data = reinterpret_cast<vlShapeLayerData *>(payload);
    FreeMemory(data->points);
    FreeMemory(data);
}

// The layer engine's redraw of a shape or line layer: the shape drawn again
// from its record through the transform, its anchor point at (x, y).
int32_t RenderShapeLayerData(vlVmState *state, vlLayer *layer, vlLayerContent *target,
                             const vlDrawTransform *transform, int32_t x, int32_t y) {
    const auto *data = reinterpret_cast<const vlShapeLayerData *>(layer->current->payload);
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
    if (data->type != SHAPE_LINE) return RenderShape(state, &job, SHAPE_REDRAW);
    // The end points keep their place relative to the layer's position.
    const int64_t dx = int64_t{x} - data->x, dy = int64_t{y} - data->y;
    auto moved = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return DrawLine(state, &job, moved(data->lineX1 + dx), moved(data->lineY1 + dy), moved(data->lineX2 + dx),
                    moved(data->lineY2 + dy), data->thickness, SHAPE_REDRAW);
}

}  // namespace

vlShapeLayerData *NewShapeLayerData(const vlShapeDesc *job, int32_t x, int32_t y, const vlDrawStyle *style,
                                    int32_t colour) {
    auto *data = static_cast<vlShapeLayerData *>(AllocMemory(sizeof(vlShapeLayerData), 1));
    if (!data) return nullptr;
    data->payload.render = RenderShapeLayerData;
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
        const size_t bytes = sizeof(vlShapeCoord) * static_cast<size_t>(job->pointCount);
        data->points = static_cast<vlShapeCoord *>(AllocMemory(bytes, 0));
        if (!data->points) {
            FreeMemory(data);
            return nullptr;
        }
        std::memcpy(data->points, job->points, bytes);
        data->pointCount = job->pointCount;
    }
    return data;
}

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
    c->x = x;
    c->y = y;
    c->width = width;
    c->height = height;
    c->payload = data ? &data->payload : nullptr;
    return NewLayer(state, type, nullptr, pictureX, pictureY, pictureWidth, pictureHeight, transform, tags, bitmap,
                    mask, alpha, c, position, flags);
}

void ShowNewLayer(vlVmState *state, const vlDrawTags *tags) {
    vlLayer *made = tags->insertPos > 0 ? GetLayerByIndex(gCurrentOutputTarget, tags->insertPos)
                                        : LastLayer(&gCurrentOutputTarget->layers);
    if (made && !made->hidden) InvalidateLayer(state, made);
}
