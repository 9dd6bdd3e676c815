#include "text/text_layers.h"

#include <cmath>

#include "base/error_codes.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/draw_tags.h"
#include "display/layers/layer_clip.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/graphics/clip_regions.h"
#include "display/graphics/graphics_objects.h"
#include "display/render/transform_matrix.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/plane_blits.h"
#include "platform/linux/memory.h"
#include "text/glyph_blits.h"
#include "text/render_text.h"
#include "text/text_attributes.h"
#include "text/text_objects.h"
#include "text/text_picture.h"

namespace {

int32_t Trunc32(double v) {
    return v >= INT32_MAX ? INT32_MAX : v <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

vlTextLayerPayload *PayloadOf(const vlLayer *layer) {
    vlLayerPayload *p = layer->current != nullptr ? layer->current->payload : nullptr;
    return p != nullptr && p->render == RenderTextLayerContent ? reinterpret_cast<vlTextLayerPayload *>(p) : nullptr;
}

// The style bits a restyle switched become the layer's shadow and border,
// a retype's colour transparency the layer's transparency.
void TakeEffectSwitches(vlLayer *layer, vlTextLayerPayload *p) {
    const vlTextState &s = p->block.style;
    if (p->shadowSwitch == 1) {
        layer->shadow.on = 1;
        layer->shadow.colour = static_cast<int32_t>(s.shadowColour);
        layer->shadow.size = s.shadowDistance;
        layer->shadow.direction = static_cast<int32_t>(s.shadowDirection);
    } else if (p->shadowSwitch == 0) {
        layer->shadow.on = 0;
    }
    if (p->edgeSwitch == 1) {
        layer->border.on = 1;
        layer->border.colour = static_cast<int32_t>(s.edgeColour);
        layer->border.size = s.edgeSize;
    } else if (p->edgeSwitch == 0) {
        layer->border.on = 0;
    }
    if (p->transparencySwitch >= 0) layer->transparency = p->transparencySwitch;
    p->shadowSwitch = p->edgeSwitch = p->transparencySwitch = -1;
}

}  // namespace

const vlTextBlock *TextLayerBlock(const vlLayer *layer) {
    const vlTextLayerPayload *p = PayloadOf(layer);
    return p != nullptr && p->kind != TEXTKIND_OBJECT ? &p->block : nullptr;
}

vlTextLayerPayload *NewTextLayerPayload(const vlTextBlock *block, int32_t kind) {
    auto *p = static_cast<vlTextLayerPayload *>(AllocMemory(sizeof(vlTextLayerPayload), 1));
    if (p == nullptr) return nullptr;
    if (block != nullptr && CopyTextDrawRecord(block, &p->block) != 0) {
        FreeMemory(p);
        return nullptr;
    }
    p->payload.render = RenderTextLayerContent;
    p->payload.border = RenderTextBorder;
    p->payload.restyle = kind == TEXTKIND_OBJECT ? nullptr : RestyleTextLayer;
    p->payload.free = FreeTextLayerPayload;
    p->kind = kind;
    p->shadowSwitch = p->edgeSwitch = p->transparencySwitch = -1;
    return p;
}

void FreeTextLayerPayload(vlLayerPayload *payload) {
    auto *p = reinterpret_cast<vlTextLayerPayload *>(payload);
    FreeTextDrawRecord(&p->block);
    FreeMemory(p);
}

int32_t RenderTextLayerContent(vlVmState *state, vlLayer *layer, vlLayerContent *target,
                               const vlDrawTransform *transform, int32_t x, int32_t y, int32_t displayPass) {
    vlTextLayerPayload *p = PayloadOf(layer);
    if (p == nullptr) return ERR_WRONGUSAGE;
    TakeEffectSwitches(layer, p);
    vlTextBlock *block = &p->block;
    if (p->kind == TEXTKIND_OBJECT) {
        vlTextObject *object = nullptr;
        const int32_t e = FindTextObject(state, &layer->shownId, &object, 2);
        if (e != 0) return e;
        block = &object->block;
    }
    const bool identity = transform == nullptr || IsIdentityMatrix(transform->matrix);
    // The text origin: the anchored point of the anchor point (x, y). The
    // text is placed about the anchor from the layer's own size, which the
    // picture at another scale only comes near.
    const vlLayerContent *c = layer->current;
    const int32_t originX = Trunc32(x - std::trunc(layer->anchorX * c->width));
    const int32_t originY = Trunc32(y - std::trunc(layer->anchorY * c->height));
    // Print's cursor scales with the rest of the block, so that its first
    // line starts where it did. The picture is placed from the layer's own
    // size: the size at scale 1 is not measured again.
    vlScaledText r;
    int32_t e = RenderScaledText(state, block, p->kind, block->noTags, identity ? nullptr : transform,
                                 RENDERTEXT_RERENDER | RENDERTEXT_NOREPOSITION | RENDERTEXT_SCALECURSOR |
                                     RENDERTEXT_NOMEASURE,
                                 &r);
    if (e != 0) return e;
    // The picture's corner at its scale, turned about the anchor.
    int32_t px = originX + r.pic.left, py = originY + r.pic.top;
    if (!identity && (e = PlaceScaledText(state, &r, &px, &py, c->width, c->height, transform)) != 0) return e;
    if (p->kind == TEXTKIND_OBJECT) {
        // As the object's own picture: a turned picture starts at the
        // origin, a scaled one keeps its overhang. On a layer-scaled
        // display the display content is the transformed one at the
        // display's scale: from the transformed origin times the factors.
        int32_t objectX = originX, objectY = originY;
        const vlDisplay *d = gCurrentDisplay;
        const vlLayerContent *t = layer->transformed;
        if (displayPass && d != nullptr && t != nullptr) {
            objectX = Trunc32(std::trunc((t->x - std::trunc(layer->anchorX * c->width)) * d->scaleX));
            objectY = Trunc32(std::trunc((t->y - std::trunc(layer->anchorY * c->height)) * d->scaleY));
        }
        // The layer's clip region was transformed about the anchor, where
        // the other text layers are placed: it moves with the picture.
        const int32_t aboutAnchorX = px, aboutAnchorY = py;
        px = r.turned ? objectX : objectX + r.pic.left;
        py = r.turned ? objectY : objectY + r.pic.top;
        // The copy is made again from the layer's region, moved before
        // it is cut at the output's edges: a part the transform put
        // beyond them that the move brings back is kept.
        if (target->ownsClipRegion && !layer->noClipTransform && target->clipRegion != nullptr &&
            (px != aboutAnchorX || py != aboutAnchorY)) {
            FreeContentClipRegion(state, target);
            const int32_t moveX = ClampToInt32(static_cast<int64_t>(px) - aboutAnchorX);
            const int32_t moveY = ClampToInt32(static_cast<int64_t>(py) - aboutAnchorY);
            if ((e = SetContentClipRegion(state, layer, target, transform, displayPass != 0, moveX, moveY)) != 0) {
                FreeTextPicture(&r.pic);
                return e;
            }
        }
    }
    target->picture = vlLayerPlanes{r.pic.bitmap, r.pic.mask, r.pic.alpha};
    target->drawnX = px;
    target->drawnY = py;
    target->drawnWidth = r.pic.width;
    target->drawnHeight = r.pic.height;
    if (identity) {
        target->width = r.pic.width;
        target->height = r.pic.height;
    }
    return 0;
}

int32_t RenderTextBorder(vlVmState *state, vlLayer *layer, const vlLayerContent *content, int32_t colour,
                         int32_t size, vlLayerContent *out) {
    vlBitMap *pb = nullptr;
    vlMask *pm = nullptr;
    vlAlphaChannel *pa = nullptr;
    int32_t pw = 0, ph = 0;
    int32_t e = GetLayerPicture(state, layer, const_cast<vlLayerContent *>(content), 0, 1, -1, &pb, &pm, &pa, &pw,
                                &ph);
    if (e != 0) return e;
    pw = content->drawnWidth;
    ph = content->drawnHeight;
    const int64_t b = size < 0 ? 0 : size;
    const int64_t w = pw + 2 * b + 1, h = ph + 2 * b + 1;
    if (pw <= 0 || ph <= 0 || w >= INT32_MAX / 8 || w * h * 4 >= INT32_MAX) return ERR_MEM;
    const auto bw = static_cast<int32_t>(w), bh = static_cast<int32_t>(h);
    const uint32_t rgb = static_cast<uint32_t>(colour) & 0xFFFFFFu;
    vlBitMap *scratch = AllocBitMap(bw, bh);
    vlAlphaChannel *alpha = AllocAlphaChannel(bw, bh, 1);
    vlAlphaChannel *coverage = nullptr;
    if (scratch == nullptr || alpha == nullptr) e = ERR_MEM;
    if (e == 0 && pa == nullptr && pm != nullptr && b <= 7) {
        // One-bit text: its mask stamped at every offset of the square.
        for (int64_t j = 0; j <= 2 * b; j++)
            for (int64_t i = 0; i <= 2 * b; i++)
                StampGlyph(pm, scratch, nullptr, alpha, static_cast<int32_t>(i), static_cast<int32_t>(j), rgb);
    } else if (e == 0 && (pa != nullptr || pm != nullptr)) {
        // Anti-aliased text (or a wider border): its coverage spread.
        const vlAlphaChannel *source = pa;
        if (source == nullptr) {
            coverage = AllocAlphaChannel(pw, ph, 1);
            if (coverage != nullptr) MaskToAlphaRect(pm, 0, 0, coverage, 0, 0, pw, ph, 255);
            source = coverage;
        }
        if (source == nullptr || SpreadCoverage(source, scratch, alpha, static_cast<int32_t>(b), 0, 0, rgb) != 0)
            e = ERR_MEM;
    } else if (e == 0) {
        // A picture without a shape: the grown box.
        FillAlphaChannelRect(alpha, 0, 0, bw - 1, bh - 1, 255);
    }
    FreeAlphaChannel(coverage);
    if (scratch != nullptr) FreeBitMap(scratch);
    if (e != 0) {
        FreeAlphaChannel(alpha);
        return e;
    }
    out->picture = vlLayerPlanes{nullptr, nullptr, alpha};
    out->drawnX = Trunc32(static_cast<double>(content->drawnX) - b);
    out->drawnY = Trunc32(static_cast<double>(content->drawnY) - b);
    out->drawnWidth = bw;
    out->drawnHeight = bh;
    return 0;
}

void InstallTextLayerHooks() {
    gDisplayHooks.FindTextObjectPicture = TextObjectPicture;
    gDisplayHooks.FindShownTextObjectPicture = ShownTextObjectPicture;
    gDisplayHooks.PurgeReplacedTextObjects = PurgeReplacedTextObjects;
    gDisplayHooks.InsertTextObjectLayer = InsertTextObjectLayer;
    gDisplayHooks.SetTextLayerStyleFields = SetTextLayerStyleFields;
    SetRetypeLayerMaker(OBJ_TEXTOUT, RetypeTextLayer);
    SetRetypeLayerMaker(OBJ_PRINT, RetypeTextLayer);
    gDisplayHooks.PushTextAttribute = PushTextAttribute;
}
