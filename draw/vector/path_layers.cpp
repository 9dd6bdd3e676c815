#include "draw/vector/path_layers.h"

#include <cstring>

#include "draw/shape_render.h"
#include "draw/vector/path_render.h"
#include "platform/linux/memory.h"

namespace {

void FreePathLayerData(vlLayerPayload *payload) {
    auto *data = reinterpret_cast<vlPathLayerData *>(payload);
    FreeMemory(data->path.buffer);
    FreeMemory(data->pathStyle.dashes);
    FreeMemory(data);
}

// The layer engine's redraw of a VECTORPATH layer through the transform,
// its anchor point at (x, y); the extents' origin is not added again.
int32_t RenderPathLayerData(vlVmState *state, vlLayer *layer, vlLayerContent *target,
                            const vlDrawTransform *transform, int32_t x, int32_t y) {
    const auto *data = reinterpret_cast<const vlPathLayerData *>(layer->current->payload);
    const vlPathDrawing drawing{&data->path, &data->pathStyle, &data->style, data->colour, 0};
    return RenderPath(state, &drawing, x, y, transform, 0, SHAPE_REDRAW, target);
}

}  // namespace

vlPathLayerData *NewPathLayerData(const vlPathDrawing *drawing, const vlDrawStyle *style, int32_t colour, double x0,
                                  double y0) {
    const vlPath *source = drawing->path;
    // The commands and their terminating zero.
    const int64_t bytes = source->used + 4;
    if (!source->buffer || bytes > source->capacity || bytes > INT32_MAX) return nullptr;
    const vlPathStyle &ps = *drawing->pathStyle;
    const int64_t dashBytes = int64_t{ps.dashCount} * static_cast<int64_t>(sizeof(double));
    if (ps.dashCount < 0 || dashBytes > INT32_MAX) return nullptr;
    auto *data = static_cast<vlPathLayerData *>(AllocMemory(sizeof(vlPathLayerData), 1));
    if (!data) return nullptr;
    data->payload.render = RenderPathLayerData;
    data->payload.free = FreePathLayerData;
    data->path.header.type = OBJ_VECTORPATH;
    data->path.buffer = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    data->pathStyle = ps;
    data->pathStyle.dashes = nullptr;
    if (ps.dashCount > 0 && ps.dashes)
        data->pathStyle.dashes = static_cast<double *>(AllocMemory(static_cast<int32_t>(dashBytes), 0));
    if (!data->path.buffer || (ps.dashCount > 0 && ps.dashes && !data->pathStyle.dashes)) {
        FreePathLayerData(&data->payload);
        return nullptr;
    }
    std::memcpy(data->path.buffer, source->buffer, static_cast<size_t>(bytes));
    data->path.capacity = bytes;
    data->path.used = source->used;
    if (data->pathStyle.dashes) std::memcpy(data->pathStyle.dashes, ps.dashes, static_cast<size_t>(dashBytes));
    else data->pathStyle.dashCount = 0;
    data->style = *style;
    data->colour = colour;
    data->x0 = x0;
    data->y0 = y0;
    return data;
}
