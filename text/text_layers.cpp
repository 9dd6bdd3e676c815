#include "text/text_layers.h"

#include <cmath>

#include "base/error_codes.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/draw_tags.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/plane_blits.h"
#include "platform/linux/memory.h"
#include "text/render_text.h"
#include "text/text_attributes.h"
#include "text/text_objects.h"
#include "text/text_picture.h"

namespace {

int32_t Trunc32(double v) {
    return v >= INT32_MAX ? INT32_MAX : v <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace

int32_t RenderTextLayerContent(vlVmState *state, vlLayer *layer, vlLayerContent *target,
                               const vlDrawTransform *transform, int32_t displayPass) {
    vlLayerContent *c = layer->current;
    vlTextBlock *block = c->textBlock;
    int32_t kind = layer->type == OBJ_PRINT ? TEXTKIND_PRINT : TEXTKIND_TEXTOUT;
    if (layer->type == OBJ_TEXTOBJECT) {
        vlTextObject *object = nullptr;
        const int32_t e = FindTextObject(state, &layer->shownId, &object, 2);
        if (e != 0) return e;
        block = &object->block;
        kind = TEXTKIND_OBJECT;
    }
    if (block == nullptr) return ERR_WRONGUSAGE;
    // The text origin: the anchored point at scale 1, scaled with the
    // display for the display pass.
    const vlDisplay *d = gCurrentDisplay;
    const double fx = displayPass && d ? d->scaleX : 1.0, fy = displayPass && d ? d->scaleY : 1.0;
    const int32_t originX = Trunc32(c->anchoredX * fx), originY = Trunc32(c->anchoredY * fy);
    const int32_t flags = RENDERTEXT_RERENDER | RENDERTEXT_NOREPOSITION | (displayPass ? RENDERTEXT_SCALECURSOR : 0);
    vlScaledText r;
    int32_t e = RenderScaledText(state, block, kind, block->noTags, transform, flags, &r);
    if (e != 0) return e;
    int32_t x = 0, y = 0;
    if (kind == TEXTKIND_OBJECT) {
        // As the object's own picture: a turned picture starts at the
        // origin, a scaled one keeps its overhang.
        if ((e = PlaceScaledText(state, &r, &x, &y, r.unscaledWidth, r.unscaledHeight, transform)) != 0) return e;
        x = r.turned ? originX : originX + r.pic.left;
        y = r.turned ? originY : originY + r.pic.top;
    } else {
        // The picture's corner at its scale, turned about the anchor.
        x = originX + r.pic.left;
        y = originY + r.pic.top;
        if ((e = PlaceScaledText(state, &r, &x, &y, r.unscaledWidth, r.unscaledHeight, transform)) != 0) return e;
    }
    target->picture = vlLayerPlanes{r.pic.bitmap, r.pic.mask, r.pic.alpha};
    target->drawnX = x;
    target->drawnY = y;
    target->drawnWidth = r.pic.width;
    target->drawnHeight = r.pic.height;
    return 0;
}

int32_t RenderTextBorder(vlVmState *state, vlLayer *layer, vlLayerContent *content, int32_t colour, int32_t size,
                         int32_t *left, int32_t *top, int32_t *width, int32_t *height, vlBitMap **bitmap,
                         vlMask **mask, vlAlphaChannel **alpha) {
    *bitmap = nullptr;
    *mask = nullptr;
    *alpha = nullptr;
    vlBitMap *pb = nullptr;
    vlMask *pm = nullptr;
    vlAlphaChannel *pa = nullptr;
    int32_t pw = 0, ph = 0;
    int32_t e = GetLayerPicture(state, layer, content, 0, 1, -1, &pb, &pm, &pa, &pw, &ph);
    if (e != 0) return e;
    pw = content->drawnWidth;
    ph = content->drawnHeight;
    const int64_t b = size < 0 ? 0 : size;
    const int64_t w = pw + 2 * b + 1, h = ph + 2 * b + 1;
    if (pw <= 0 || ph <= 0 || w >= INT32_MAX / 8 || w * h * 4 >= INT32_MAX) return ERR_MEM;
    const auto bw = static_cast<int32_t>(w), bh = static_cast<int32_t>(h);
    const uint32_t rgb = static_cast<uint32_t>(colour) & 0xFFFFFFu;
    vlBitMap *out = AllocBitMap(bw, bh);
    if (out == nullptr) return ERR_MEM;
    RectFillBitMap(out, 0, 0, bw, bh, rgb);
    if (pa != nullptr) {
        // Anti-aliased text: its coverage spread by the size.
        *alpha = AllocAlphaChannel(bw, bh, 1);
        if (*alpha == nullptr || SpreadCoverage(pa, out, *alpha, static_cast<int32_t>(b), 0, 0, rgb) != 0) {
            FreeAlphaChannel(*alpha);
            *alpha = nullptr;
            FreeBitMap(out);
            return ERR_MEM;
        }
    } else if (pm != nullptr) {
        // One-bit text: its mask stamped at every offset of the square.
        *mask = AllocMask(out, bw, bh, 1);
        if (*mask == nullptr) {
            FreeBitMap(out);
            return ERR_MEM;
        }
        for (int64_t j = 0; j <= 2 * b; j++)
            for (int64_t i = 0; i <= 2 * b; i++)
                StampGlyph(pm, out, *mask, nullptr, static_cast<int32_t>(i), static_cast<int32_t>(j), rgb);
    } else {
        // A picture without a shape: the grown box.
        *alpha = AllocAlphaChannel(bw, bh, 1);
        if (*alpha == nullptr) {
            FreeBitMap(out);
            return ERR_MEM;
        }
        FillAlphaChannelRect(*alpha, 0, 0, bw - 1, bh - 1, 255);
    }
    *bitmap = out;
    *left = *top = static_cast<int32_t>(b);
    *width = bw;
    *height = bh;
    return 0;
}

void FreeTextLayerBlock(vlTextBlock *block) {
    if (block == nullptr) return;
    FreeTextDrawRecord(block);
    FreeMemory(block);
}

void InstallTextLayerHooks() {
    gDisplayHooks.FindTextObjectPicture = TextObjectPicture;
    gDisplayHooks.FindShownTextObjectPicture = ShownTextObjectPicture;
    gDisplayHooks.PurgeReplacedTextObjects = PurgeReplacedTextObjects;
    gDisplayHooks.RenderTextLayerContent = RenderTextLayerContent;
    gDisplayHooks.RenderTextBorder = RenderTextBorder;
    gDisplayHooks.FreeTextLayerBlock = FreeTextLayerBlock;
    gDisplayHooks.ApplyTextLayerStyle = ApplyTextLayerStyle;
    gDisplayHooks.InsertTextObjectLayer = InsertTextObjectLayer;
    gDisplayHooks.SetTextLayerStyleFields = SetTextLayerStyleFields;
    gDisplayHooks.PushTextAttribute = PushTextAttribute;
}
