/*
 * Keeps a self-contained copy of a path drawing so that a layer can draw it again after the
 * original path has changed or been freed. NewPathLayerData copies the commands, dashes, style and
 * colour and sets the callbacks in the payload. The render and border callbacks wrap the stored
 * data in a vlPathDrawing and run RenderPath with SHAPE_REDRAW, which fills a layer content
 * instead of drawing to the output. The record owns its two buffers and is released through the
 * payload's free callback.
 */
#include "draw/vector/path_layers.h"

#include <algorithm>
#include <cstring>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/draw_tags.h"
#include "display/layers/layer_engine.h"
#include "imaging/plane_ops.h"

#include "draw/draw_style.h"
#include "draw/layer_style_keys.h"
#include "draw/shape_layers.h"
#include "draw/shape_render.h"
#include "draw/vector/path_render.h"
#include "platform/linux/memory.h"

namespace {

// The cast holds only while payload is the first member of vlPathLayerData. NewPathLayerData also
// uses this to drop a record whose copies could not all be allocated.
void FreePathLayerData(vlLayerPayload *payload) {
    auto *data = reinterpret_cast<vlPathLayerData *>(payload);
    FreeMemory(data->path.buffer);
    FreeMemory(data->pathStyle.dashes);
    FreeMemory(data);
}

// The layer engine's redraw of a VECTORPATH layer through the transform,
// its anchor point at (x, y); the extents' origin is not added again.
int32_t RenderPathLayerData(vlVmState *state, vlLayer *layer, vlLayerContent *target,
                            const vlDrawTransform *transform, int32_t x, int32_t y, int32_t) {
    const auto *data = reinterpret_cast<const vlPathLayerData *>(layer->current->payload);
    const vlPathDrawing drawing{&data->path, &data->pathStyle, &data->style, data->colour, 0};
    return RenderPath(state, &drawing, x, y, transform, 0, SHAPE_REDRAW, target);
}

// The border of a path layer: the path stroked twice as wide as the border
// in the border colour, and for a filled path its inside made opaque where
// the fill covers fully.
int32_t RenderPathBorder(vlVmState *state, vlLayer *layer, const vlLayerContent *content, int32_t colour,
                         int32_t size, vlLayerContent *out) {
    const auto *data = reinterpret_cast<const vlPathLayerData *>(layer->current->payload);
    const vlDrawTransform t = ContentTransform(layer, content);
    // A copy, so the layer keeps its own style. Edge and shadow are cleared because RenderPath
    // would otherwise take the pen width from edgeSize or add a shadow to the border.
    vlDrawStyle stroke = data->style;
    stroke.formStyle &= ~(FORM_EDGE | FORM_SHADOW);
    stroke.fillStyle = FILLNONE;
    // A stroke is centred on the outline, so half of it lies outside: a border of 5 needs a pen of
    // 10. The product is taken in 64 bits and capped at 32767.
    stroke.lineWidth = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{size}, 0x7FFF));
    // The high byte is transparency to RenderPath and would thin out the border's alpha.
    const int32_t c = colour & 0xFFFFFF;
    const vlPathDrawing outline{&data->path, &data->pathStyle, &stroke, c, 0};
    vlErrorCode e = RenderPath(state, &outline, content->x, content->y, &t, 0, SHAPE_REDRAW, out);
    if (!e && data->style.fillStyle != FILLNONE) {
        vlDrawStyle fill = stroke;
        fill.fillStyle = FILLCOLOR;
        const vlPathDrawing inside{&data->path, &data->pathStyle, &fill, c, 0};
        vlLayerContent filled{};
        e = RenderPath(state, &inside, content->x, content->y, &t, 0, SHAPE_REDRAW, &filled);
        // Both pictures have their own drawn position; the difference lines them up. With filled
        // at 20 and out at 15, the copy starts 5 pixels into out.
        if (!e && filled.picture.alpha && out->picture.alpha)
            ClipBltAlphaToAlpha(filled.picture.alpha, 0, 0, out->picture.alpha, filled.drawnX - out->drawnX,
                                filled.drawnY - out->drawnY, filled.drawnWidth, filled.drawnHeight,
                                filled.picture.alpha->width, filled.picture.alpha->height, out->picture.alpha->width,
                                out->picture.alpha->height, VL_APLANE_FULL, 255);
        FreeContentPictures(state, &filled);
    }
    // On failure the caller gets no pictures in out, even if the outline had already been drawn.
    if (e) FreeContentPictures(state, out);
    return e;
}

}  // namespace

vlPathLayerData *NewPathLayerData(const vlPathDrawing *drawing, const vlDrawStyle *style, int32_t colour, double x0,
                                  double y0) {
    const vlPath *source = drawing->path;
    // The commands and their terminating zero.
    const int64_t bytes = source->used + 4;
    // The copy reads four bytes past used, so the source must really hold its terminator; the
    // second limit is there because the size is cast to int32 for AllocMemory.
    if (!source->buffer || bytes > source->capacity || bytes > INT32_MAX) return nullptr;
    const vlPathStyle &ps = *drawing->pathStyle;
    const int64_t dashBytes = int64_t{ps.dashCount} * static_cast<int64_t>(sizeof(double));
    if (ps.dashCount < 0 || dashBytes > INT32_MAX) return nullptr;
    auto *data = static_cast<vlPathLayerData *>(AllocMemory(sizeof(vlPathLayerData), 1));
    if (!data) return nullptr;
    data->payload.render = RenderPathLayerData;
    data->payload.border = RenderPathBorder;
    data->payload.restyle = RestylePathLayer;
    data->payload.free = FreePathLayerData;
    data->path.header.type = OBJ_VECTORPATH;
    data->path.buffer = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    data->pathStyle = ps;
    // The struct copy above brought in the source's pointer; it must be cleared before any
    // failure, or FreePathLayerData would free the caller's dashes.
    data->pathStyle.dashes = nullptr;
    if (ps.dashCount > 0 && ps.dashes)
        data->pathStyle.dashes = static_cast<double *>(AllocMemory(static_cast<int32_t>(dashBytes), 0));
    if (!data->path.buffer || (ps.dashCount > 0 && ps.dashes && !data->pathStyle.dashes)) {
        FreePathLayerData(&data->payload);
        return nullptr;
    }
    std::memcpy(data->path.buffer, source->buffer, static_cast<size_t>(bytes));
    // The capacity is exact: a path with 44 used bytes gets 48, the last four being the zero.
    data->path.capacity = bytes;
    data->path.used = source->used;
    // Without a dash array the count is set to 0 so that count and pointer agree for the plug-in.
    if (data->pathStyle.dashes) std::memcpy(data->pathStyle.dashes, ps.dashes, static_cast<size_t>(dashBytes));
    else data->pathStyle.dashCount = 0;
    data->style = *style;
    data->colour = colour;
    data->x0 = x0;
    data->y0 = y0;
    return data;
}
