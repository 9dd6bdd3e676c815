#include "draw/shape_layers.h"

#include "display/bgpic/bgpic_record.h"
#include "display/graphics/draw_tags.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "draw/draw_style.h"
#include "imaging/bitmap.h"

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

vlErrorCode AddShapeLayer(vlVmState *state, int32_t type, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t pictureX, int32_t pictureY, int32_t pictureWidth, int32_t pictureHeight,
                          const vlDrawTransform *transform, vlDrawTags *tags, vlBitMap *bitmap, vlMask *mask,
                          vlAlphaChannel *alpha, int32_t position, int32_t flags) {
    vlLayerContent *c = AllocLayerContent();
    if (!c) {
        if (bitmap) FreeBitMap(bitmap);
        FreeMask(mask);
        FreeAlphaChannel(alpha);
        return ERR_MEM;
    }
    c->x = x;
    c->y = y;
    c->width = width;
    c->height = height;
    return NewLayer(state, type, nullptr, pictureX, pictureY, pictureWidth, pictureHeight, transform, tags, bitmap,
                    mask, alpha, c, position, flags);
}
