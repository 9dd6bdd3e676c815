// The pictures a layer is drawn through: its own or its object's picture,
// the filtered copy, the border and the shadow, each cached in the content
// record until a change of the layer drops it; and the layer's bounds.
#include <algorithm>
#include <cmath>

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/blit_core.h"
#include "display/layers/border_hooks.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_geometry.h"
#include "display/layers/layer_record.h"
#include "display/graphics/graphics_objects.h"
#include "display/render/draw_tags.h"
#include "display/render/filters.h"
#include "display/render/transform_matrix.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/clip.h"
#include "imaging/ops/image_frame.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "platform/linux/memory.h"

namespace {

// Chooses the bitmap, mask and alpha a layer is drawn from and works out the area it covers. A
// request goes through the content record: a working picture wins, then the filtered cache, then
// the own or object picture that LayerSource picks. The border is shaped from that source, and the
// shadow from the border or, without one, from the filtered picture, so a change lower down makes
// the caches built on it stale. Planes handed out stay owned by the content or the object. The
// Free functions near the end drop the caches, and the next request builds them again.
bool IsPartType(int32_t type) { return type == OBJ_BRUSHPART || type == OBJ_BGPICPART; }

// The alpha byte of a 0xAARRGGBB colour.
int32_t AlphaByte(int32_t colour) { return static_cast<int32_t>(static_cast<uint32_t>(colour) >> 24); }

// A picture of width x height must fit the allocator (4 bytes a pixel with
// the row padding).
bool PictureFits(int64_t width, int64_t height) {
    // The width test comes first so that the 64-bit product cannot overflow. 20000 x 20000 gives
    // 20004 * 4 * 20000 = 1600320000 and fits; 24000 x 24000 gives 2304384000, which is above
    // INT32_MAX, and is refused.
    return width > 0 && height > 0 && width < INT32_MAX / 4 && (width + 4) * 4 * height < INT32_MAX;
}

// The brush or background picture a layer shows (records the script freed
// while layers show them included).
vlErrorCode FindShownBrush(vlVmState *state, const vlLayer *layer, vlBrush **b) {
    return FindBrush(state, &layer->shownId, b, FINDBRUSH_RELEASED);
}
vlErrorCode FindShownBGPic(vlVmState *state, const vlLayer *layer, vlBGPic **p) {
    return FindBGPic(state, &layer->shownId, p, FINDBGPIC_RELEASED | FINDBGPIC_NOUNSHARE);
}

// The unfiltered picture: the content's own, else the object's. *fromObject
// tells that the part offset applies.
vlErrorCode LayerSource(vlVmState *state, vlLayer *layer, vlLayerContent *c, int32_t useTransformed, int32_t frame,
                        vlLayerPlanes *out, int32_t *width, int32_t *height, bool *fromObject) {
    *fromObject = false;
    // The order matters: the scaled picture wins when the caller accepts it, then the own picture,
    // and the object is looked up last. The first two are already cut to the drawn rectangle, so
    // they report the drawn size and leave fromObject false.
    if (useTransformed && c->scaled.bitmap) {
        *out = c->scaled;
        *width = c->drawnWidth;
        *height = c->drawnHeight;
        return 0;
    }
    if (c->picture.bitmap) {
        *out = c->picture;
        *width = c->drawnWidth;
        *height = c->drawnHeight;
        return 0;
    }
    *fromObject = true;
    switch (layer->type) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART: {
        vlBrush *b = nullptr;
        // An object's picture is borrowed and reported at its full size, even for a part. Callers
        // must add partX and partY themselves and take the drawn size from the content.
        if (const vlErrorCode e = FindShownBrush(state, layer, &b)) return e;
        *out = vlLayerPlanes{b->bitmap, b->mask, b->alpha};
        *width = b->width;
        *height = b->height;
        return b->bitmap ? 0 : ERR_WRONGUSAGE;
    }
    case OBJ_BGPICPART: {
        vlBGPic *p = nullptr;
        if (const vlErrorCode e = FindShownBGPic(state, layer, &p)) return e;
        *out = vlLayerPlanes{p->scaledBitMap, p->scaledMask, p->scaledAlpha};
        *width = p->width;
        *height = p->height;
        return p->scaledBitMap ? 0 : ERR_WRONGUSAGE;
    }
    case OBJ_ANIM: {
        // The frame the content shows (a frame of its own was kept above).
        vlBitMap *b = nullptr;
        vlMask *m = nullptr;
        vlAlphaChannel *a = nullptr;
        int32_t owned = 0;
        // A negative frame means the one the content stands at; a caller can ask for another by
        // its zero-based index.
        const int32_t shown = frame >= 0 ? frame : c->frame;
        if (const vlErrorCode e =
                GetAnimFramePictures(state, &layer->shownId, shown, 1, &b, &m, &a, width, height, &owned))
            return e;
        // An owned frame has no other holder, so it would leak if it were only returned. Once
        // stored, later calls find it in the own-picture branch and FreeContentPictures releases
        // it.
        if (owned) {
            // A decoded frame stays with the content.
            c->picture = vlLayerPlanes{b, m, a};
            *fromObject = false;
        }
        *out = vlLayerPlanes{b, m, a};
        return b ? 0 : ERR_WRONGUSAGE;
    }
    case OBJ_TEXTOBJECT: {
        vlObjectPicture p = {};
        if (!gDisplayHooks.FindShownTextObjectPicture) return ERR_FINDTEXTOBJECT;
        if (const vlErrorCode e = gDisplayHooks.FindShownTextObjectPicture(state, &layer->shownId, &p)) return e;
        *out = vlLayerPlanes{const_cast<vlBitMap *>(p.bitmap), const_cast<vlMask *>(p.mask),
                             const_cast<vlAlphaChannel *>(p.alpha)};
        *width = p.width;
        *height = p.height;
        return p.bitmap ? 0 : ERR_WRONGUSAGE;
    }
    default: return ERR_WRONGUSAGE;
    }
}

// Calls f once for each distinct content of the layer.
template <typename F>
void ForEachContent(vlLayer *layer, F f) {
    // The three pointers may name the same record, so each is compared with those before it.
    // Without layer scaling and with an identity matrix, f runs once.
    if (layer->current) f(layer->current);
    if (layer->transformed && layer->transformed != layer->current) f(layer->transformed);
    if (layer->display && layer->display != layer->current && layer->display != layer->transformed) f(layer->display);
}

}  // namespace

// Clearing the triple afterwards makes a second call harmless and lets the cache tests on the
// bitmap pointer see an empty cache.
void FreeLayerPlanes(vlLayerPlanes *p) {
    if (p->bitmap) FreeBitMap(p->bitmap);
    FreeMask(p->mask);
    FreeAlphaChannel(p->alpha);
    *p = vlLayerPlanes{};
}

namespace {

// The layer's matrix at the display's scale: the one its border follows.
struct vlBorderMatrix {
    double m[4];
};

// Entries 0 and 2 take the horizontal factor, 1 and 3 the vertical one, the same pairing as
// BuildLayerContent uses for the display content. Without a display both factors are 1.
vlBorderMatrix BorderMatrix(const vlLayer *layer) {
    const vlDisplay *d = gCurrentDisplay;
    const double sx = d ? d->scaleX : 1.0, sy = d ? d->scaleY : 1.0;
    return vlBorderMatrix{{layer->transform.matrix[0] * sx, layer->transform.matrix[1] * sy,
                           layer->transform.matrix[2] * sx, layer->transform.matrix[3] * sy}};
}

}  // namespace

// Gives the border's reach on each side in display pixels. EnsureLayerBorder, GetShadowRect and
// GetLayerBounds all take it from here, so that the picture and the refreshed area agree. It
// starts from the untransformed size, because the matrix is applied inside, and it is never
// negative.
int64_t BorderInset(const vlLayer *layer, const vlLayerContent *c) {
    const vlBorderMatrix matrix = BorderMatrix(layer);
    const double *m = matrix.m;
    const int64_t inset =
        IsIdentityMatrix(m) ? layer->border.size : GetTransformedInset(m, c->width, c->height, layer->border.size);
    return inset < 0 ? 0 : inset;
}

// The returned planes are borrowed: the caller must not free them, and they last only until the
// content's caches or the object change. Width and height are the drawn size, except for a picture
// taken straight from the object, which reports the object's own size.
vlErrorCode GetLayerPicture(vlVmState *state, vlLayer *layer, vlLayerContent *c, int32_t applyFilters,
                            int32_t useTransformed, int32_t frame, vlBitMap **bitmap, vlMask **mask,
                            vlAlphaChannel **alpha, int32_t *width, int32_t *height) {
    if (layer->type == OBJ_NOOBJECT) return ERR_WRONGUSAGE;
    if (c->work.bitmap) {
        // A transition effect draws the layer: its working picture is shown.
        *bitmap = c->work.bitmap;
        *mask = c->work.mask;
        *alpha = c->work.alpha;
        *width = c->drawnWidth;
        *height = c->drawnHeight;
        return 0;
    }
    if (applyFilters && AnyFilterActive(layer->filters)) {
        // The cache is keyed by nothing but the content, so a change of filters or of the source
        // must drop it first with FreeFilteredPicture or FreeLayerFilteredPictures.
        if (!c->filtered.bitmap) {
            vlLayerPlanes source{};
            int32_t w = 0, h = 0;
            bool fromObject = false;
            vlErrorCode e = LayerSource(state, layer, c, useTransformed, frame, &source, &w, &h, &fromObject);
            if (e) return e;
            // Only a part taken from its object needs the offset. An own picture already starts at
            // the part's corner, and the offset would be applied twice.
            const int32_t sx = fromObject && IsPartType(layer->type) ? c->partX : 0;
            const int32_t sy = fromObject && IsPartType(layer->type) ? c->partY : 0;
            vlLayerPlanes copy{};
            // The filters work on a copy of the drawn rectangle, because the source may be the
            // object's own picture, which other layers can show too.
            e = CopyBitMapRegion(source.bitmap, source.mask, source.alpha, sx, sy, c->drawnWidth, c->drawnHeight, 0,
                                 &copy.bitmap, &copy.mask, &copy.alpha);
            if (e) return e;
            e = ApplyFilters(layer->filters, copy.bitmap, copy.mask, copy.alpha, c->drawnWidth, c->drawnHeight, 0);
            if (e) {
                // The copy is not in the cache yet, so it is freed here and the next call starts
                // afresh.
                FreeLayerPlanes(&copy);
                return e;
            }
            c->filtered = copy;
        }
        const vlLayerPlanes &p = c->scaled.bitmap && useTransformed && !layer->geometryFilter ? c->scaled : c->filtered;
        *bitmap = p.bitmap;
        *mask = p.mask;
        *alpha = p.alpha;
        *width = c->drawnWidth;
        *height = c->drawnHeight;
        return 0;
    }
    vlLayerPlanes p{};
    bool fromObject = false;
    const vlErrorCode e = LayerSource(state, layer, c, useTransformed, frame, &p, width, height, &fromObject);
    if (e) return e;
    *bitmap = p.bitmap;
    *mask = p.mask;
    *alpha = p.alpha;
    return 0;
}

// Transforms the picture's box and the box with the border around it about their common centre,
// and takes the distance between their left edges. For 100 x 50 with size 5 both centres are at
// (55, 30); a matrix that doubles both axes puts the left edges at -45 and -55, an inset of 10.
int32_t GetTransformedInset(const double matrix[4], int32_t width, int32_t height, int32_t size) {
    int32_t inner = 0, outer = 0;
    // The sums are made in 64 bits and then saturated, so that a huge border size cannot wrap to a
    // small or negative box.
    const int64_t outerWidth = int64_t(width) + 2 * int64_t(size), outerHeight = int64_t(height) + 2 * int64_t(size);
    GetTransformedBounds(size, size, width, height, 0.5, 0.5, matrix, &inner, nullptr, nullptr, nullptr);
    GetTransformedBounds(0, 0, Sat32(outerWidth), Sat32(outerHeight), 0.5, 0.5, matrix, &outer, nullptr, nullptr,
                         nullptr);
    return Sat32(int64_t(inner) - outer);
}

vlLayerBorderHooks gLayerBorderHooks = {};

namespace {

// A picture layer whose own picture has neither mask nor alpha channel and
// that the layer turns or skews: its border is that of a box of its size.
bool HasBoxBorder(vlVmState *state, vlLayer *layer) {
    const double *m = layer->transform.matrix;
    // Entries 1 and 2 are both zero when the matrix only scales or mirrors; the box stays upright
    // then and the plain filled border will do.
    if (!gLayerBorderHooks.RenderBoxBorder || (m[1] == 0 && m[2] == 0)) return false;
    if (layer->type != OBJ_BRUSH && layer->type != OBJ_BRUSHPART && layer->type != OBJ_BGPICPART &&
        layer->type != OBJ_ANIM)
        return false;
    vlLayerPlanes own{};
    int32_t w = 0, h = 0;
    bool fromObject = false;
    // The current content is asked without its transformed picture, since the question is whether
    // the picture had a shape of its own before it was turned. A failed lookup just selects the
    // ordinary border.
    if (LayerSource(state, layer, layer->current, 0, -1, &own, &w, &h, &fromObject)) return false;
    return own.bitmap && !own.mask && !own.alpha;
}

}  // namespace

// Builds the border once per content in a local triple and stores it only when every step has
// succeeded, so a failure leaves the cache empty. The result lies under the picture and covers its
// whole rectangle, not just a frame around it.
vlErrorCode EnsureLayerBorder(vlVmState *state, vlLayer *layer, vlLayerContent *c) {
    if (c->border.bitmap) return 0;
    vlLayerPlanes source{};
    int32_t w = 0, h = 0;
    bool fromObject = false;
    vlErrorCode e = LayerSource(state, layer, c, 1, -1, &source, &w, &h, &fromObject);
    if (e) return e;
    const int32_t size = layer->border.size;
    const int64_t inset = BorderInset(layer, c);
    // This limit keeps the size sums small and the later narrowing to 32 bits within range;
    // PictureFits still checks the product.
    if (inset > 1000000) return ERR_MEM;
    int64_t left = inset, top = inset;
    int64_t bw = int64_t(c->drawnWidth) + 2 * inset, bh = int64_t(c->drawnHeight) + 2 * inset;
    // Shapes and paths: the border is drawn from the shape itself, and its
    // rectangle reaches as far as that picture does.
    vlLayerContent drawn{};
    vlLayerPayload *payload = layer->current->payload;
    if (payload && payload->border) {
        // The callback fills a content of its own on the stack. Only its picture needs freeing,
        // and each path after this point must do so.
        e = payload->border(state, layer, c, layer->border.colour, size, &drawn);
        if (!e && !drawn.picture.alpha) e = ERR_MEM;
        if (e) {
            FreeLayerPlanes(&drawn.picture);
            return e;
        }
        const int64_t dx = int64_t(drawn.drawnX) - c->drawnX, dy = int64_t(drawn.drawnY) - c->drawnY;
        // The rectangle is the union of the plain inset box and the drawn outline, relative to the
        // picture's corner. With a drawn width of 100, inset 4, dx -6 and an outline 115 wide, x
        // runs from -6 to 109, so left is 6 and bw is 115.
        const int64_t x1 = std::min(-inset, dx), y1 = std::min(-inset, dy);
        const int64_t x2 = std::max(int64_t(c->drawnWidth) + inset, dx + drawn.drawnWidth);
        const int64_t y2 = std::max(int64_t(c->drawnHeight) + inset, dy + drawn.drawnHeight);
        left = -x1;
        top = -y1;
        bw = x2 - x1;
        bh = y2 - y1;
    }
    vlLayerPlanes border{};
    // No outline was drawn when this branch is taken, so its early returns have no drawn picture
    // to release. The current content is left out because it holds the picture before it is
    // turned.
    if (!drawn.picture.alpha && c != layer->current && HasBoxBorder(state, layer)) {
        // The draw library's box edge, turned with the picture.
        if (!PictureFits(bw, bh)) return ERR_MEM;
        e = gLayerBorderHooks.RenderBoxBorder(
            BorderMatrix(layer).m, layer->anchorX, layer->anchorY, layer->current->width, layer->current->height,
            layer->border.colour, size, static_cast<int32_t>(bw), static_cast<int32_t>(bh), &border.bitmap,
            &border.mask);
        if (e) return e;
    } else {
        // The bitmap is one flat colour; the shape comes entirely from the mask or alpha channel.
        // A picture with neither gets a solid rectangle.
        if (PictureFits(bw, bh)) border.bitmap = AllocBitMap(static_cast<int32_t>(bw), static_cast<int32_t>(bh));
        if (!border.bitmap) {
            FreeLayerPlanes(&drawn.picture);
            return ERR_MEM;
        }
        RectFillBitMap(border.bitmap, 0, 0, static_cast<int32_t>(bw), static_cast<int32_t>(bh),
                       static_cast<uint32_t>(layer->border.colour) & 0xFFFFFF);
    }
    if (border.mask) {
        // The box border's mask is its shape already.
    } else if (drawn.picture.alpha) {
        // The outline is placed at its offset from the picture plus left and top, so the result is
        // never negative. With dx -6 and left 6 it starts at column 0; with dx -2 and left 4 it
        // starts at column 2.
        border.alpha = AllocAlphaChannel(static_cast<int32_t>(bw), static_cast<int32_t>(bh), 1);
        if (border.alpha)
            ClipBltAlphaToAlpha(drawn.picture.alpha, 0, 0, border.alpha,
                                Sat32(int64_t(drawn.drawnX) - c->drawnX + left),
                                Sat32(int64_t(drawn.drawnY) - c->drawnY + top), drawn.drawnWidth,
                                drawn.drawnHeight, drawn.picture.alpha->width, drawn.picture.alpha->height,
                                static_cast<int32_t>(bw), static_cast<int32_t>(bh), VL_APLANE_COPY, 255);
        FreeLayerPlanes(&drawn.picture);
        if (!border.alpha) {
            FreeLayerPlanes(&border);
            return ERR_MEM;
        }
    } else if (source.mask || source.alpha) {
        // The mask and alpha of an object's picture cover the whole object, so for a part the
        // reading starts at its corner.
        const int32_t px = fromObject && IsPartType(layer->type) ? c->partX : 0;
        const int32_t py = fromObject && IsPartType(layer->type) ? c->partY : 0;
        // The border is a widened copy of the picture's shape at full opacity. The mask is passed
        // only when there is no alpha channel. No outline was drawn here, so bw and bh are still
        // the drawn size plus the inset on both sides.
        border.alpha = MakeShadowAlpha(source.alpha, source.alpha ? nullptr : source.mask, px, py, c->drawnWidth,
                                       c->drawnHeight, double(inset), double(inset) / 3.0, 255, size > 3 ? 1 : 0, 0);
        if (!border.alpha) {
            FreeLayerPlanes(&border);
            return ERR_MEM;
        }
    }
    // The colour's top byte counts transparency, not opacity: 0x40FF0000 gives 255 - 64 = 191, and
    // a top byte of 0 leaves the border opaque and skips the step.
    const int32_t opacity = 255 - AlphaByte(layer->border.colour);
    if (opacity < 255) {
        if (border.mask) {
            // An alpha channel of the opacity where the mask is set.
            border.alpha = AllocAlphaChannel(static_cast<int32_t>(bw), static_cast<int32_t>(bh), 1);
            if (!border.alpha) {
                FreeLayerPlanes(&border);
                return ERR_MEM;
            }
            MaskToAlphaRect(border.mask, 0, 0, border.alpha, 0, 0, static_cast<int32_t>(bw),
                            static_cast<int32_t>(bh), static_cast<uint8_t>(opacity));
            // The alpha channel now carries the shape as well as the opacity. The pointer must be
            // cleared, because the filters and FreeLayerPlanes still look at it.
            FreeMask(border.mask);
            border.mask = nullptr;
        } else if (border.alpha) {
            ScaleAlphaChannel(border.alpha, border.alpha, static_cast<int32_t>(bh), opacity);
        } else {
            border.alpha = AllocAlphaChannel(static_cast<int32_t>(bw), static_cast<int32_t>(bh), 0);
            if (!border.alpha) {
                FreeLayerPlanes(&border);
                return ERR_MEM;
            }
            FillAlphaChannelRect(border.alpha, 0, 0, static_cast<int32_t>(bw), static_cast<int32_t>(bh),
                                 static_cast<uint8_t>(opacity));
        }
    }
    // The filters run on the finished border, so this cache depends on the filters just as the
    // filtered picture does and must be dropped when they change.
    e = ApplyFilters(layer->filters, border.bitmap, border.mask, border.alpha, static_cast<int32_t>(bw),
                     static_cast<int32_t>(bh), 1);
    if (e) {
        FreeLayerPlanes(&border);
        return e;
    }
    c->border = border;
    c->borderLeft = static_cast<int32_t>(left);
    c->borderTop = static_cast<int32_t>(top);
    c->borderWidth = static_cast<int32_t>(bw);
    c->borderHeight = static_cast<int32_t>(bh);
    return 0;
}

// The cached alpha already contains the opacity, the fade, the radius and the source's shape. A
// change to any of these, or to the border, needs FreeLayerAlphaCaches before this can have an
// effect.
vlErrorCode EnsureLayerShadow(vlVmState *state, vlLayer *layer, vlLayerContent *c) {
    if (c->shadowAlpha) return 0;
    vlLayerPlanes source{};
    int32_t w = 0, h = 0, ox = 0, oy = 0;
    vlErrorCode e = 0;
    if (layer->border.on) {
        if ((e = EnsureLayerBorder(state, layer, c))) return e;
        // These are borrowed pointers into the border cache. They are only read here, so source
        // must not be freed.
        source = c->border;
        w = c->borderWidth;
        h = c->borderHeight;
    } else {
        if ((e = GetLayerPicture(state, layer, c, 1, 1, -1, &source.bitmap, &source.mask, &source.alpha, &w, &h)))
            return e;
        // The part offset applies only to a picture straight from the object; own, scaled and
        // filtered pictures begin at the part's corner already.
        if (IsPartType(layer->type) && !c->picture.bitmap && !c->scaled.bitmap && source.bitmap != c->filtered.bitmap) {
            ox = c->partX;
            oy = c->partY;
        }
        // For an object's picture the call above reported the whole object, whereas the shadow
        // follows only the drawn rectangle.
        w = c->drawnWidth;
        h = c->drawnHeight;
    }
    int32_t opacity = 255 - AlphaByte(layer->shadow.colour);
    // The stored fade is one more than the real value, so that 0 can mean none. A fade of 128 on
    // opacity 191 gives 127 / 255 * 191 = 95; a fade of 1 gives an invisible shadow.
    if (layer->shadowFade) opacity = static_cast<int32_t>((layer->shadowFade - 1) / 255.0 * opacity);
    const double radius = layer->shadow.radius > 1000000 ? 1000000 : layer->shadow.radius;
    // The radius is capped before it is truncated, and a negative one adds no margin.
    // GetShadowRect repeats this calculation and must keep giving the same r, or the shadow would
    // be placed or refreshed wrongly.
    const int64_t r = radius > 0 ? SatTrunc(radius) : 0;
    if (!PictureFits(int64_t(w) + 2 * r, int64_t(h) + 2 * r)) return ERR_MEM;
    c->shadowAlpha = MakeShadowAlpha(source.alpha, source.alpha ? nullptr : source.mask, ox, oy, w, h, radius,
                                     layer->shadow.sigma, opacity, 0, 0);
    return c->shadowAlpha ? 0 : ERR_MEM;
}

void GetShadowRect(const vlLayer *layer, const vlLayerContent *c, int64_t *x, int64_t *y, int64_t *width,
                   int64_t *height) {
    // The box grows by the border, then by the blur, and is shifted last. Drawn at (10, 20) with
    // 100 x 50, no border, radius 4, size 8, southeast and scale 1, it becomes (14, 24) with 108 x
    // 58.
    int64_t bx = c->drawnX, by = c->drawnY, bw = c->drawnWidth, bh = c->drawnHeight;
    if (layer->border.on) {
        const int64_t inset = BorderInset(layer, c);
        bx -= inset;
        by -= inset;
        bw += 2 * inset;
        bh += 2 * inset;
    }
    const double radius = layer->shadow.radius > 1000000 ? 1000000 : layer->shadow.radius;
    const int64_t r = radius > 0 ? SatTrunc(radius) : 0;
    const vlDisplay *d = gCurrentDisplay;
    // The distance follows the display's scale on each axis separately; the blur radius is not
    // scaled. An unlisted direction leaves the shadow centred behind the layer.
    const int64_t sx = SatTrunc(layer->shadow.size * (d ? d->scaleX : 1.0));
    const int64_t sy = SatTrunc(layer->shadow.size * (d ? d->scaleY : 1.0));
    bx -= r;
    by -= r;
    bw += 2 * r;
    bh += 2 * r;
    switch (layer->shadow.direction) {
    case SHDWNORTH: by -= sy; break;
    case SHDWNORTHEAST: by -= sy; bx += sx; break;
    case SHDWEAST: bx += sx; break;
    case SHDWSOUTHEAST: by += sy; bx += sx; break;
    case SHDWSOUTH: by += sy; break;
    case SHDWSOUTHWEST: by += sy; bx -= sx; break;
    case SHDWWEST: bx -= sx; break;
    case SHDWNORTHWEST: by -= sy; bx -= sx; break;
    default: break;
    }
    *x = bx;
    *y = by;
    *width = bw;
    *height = bh;
}

void GetLayerBounds(vlVmState *state, vlLayer *layer, vlLayerContent *c, int32_t *x, int32_t *y, int32_t *width,
                    int32_t *height) {
    // Edges are kept in 64 bits and saturated only on output. The box starts at the picture itself
    // and can only grow, so a shadow inside it changes nothing.
    int64_t x1 = c->drawnX, y1 = c->drawnY;
    int64_t x2 = x1 + c->drawnWidth, y2 = y1 + c->drawnHeight;
    auto grow = [&](int64_t rx, int64_t ry, int64_t rw, int64_t rh) {
        if (rx < x1) x1 = rx;
        if (ry < y1) y1 = ry;
        if (rx + rw > x2) x2 = rx + rw;
        if (ry + rh > y2) y2 = ry + rh;
    };
    // The border's rectangle from its inset, without building its picture.
    if (layer->border.on) {
        const int64_t inset = BorderInset(layer, c);
        grow(c->drawnX - inset, c->drawnY - inset, c->drawnWidth + 2 * inset, c->drawnHeight + 2 * inset);
        // A border drawn from a shape's outline may reach further: it is
        // made now, so that the first refresh covers it.
        const vlLayerPayload *payload = layer->current ? layer->current->payload : nullptr;
        // This call can therefore allocate and fill the border cache. An error is not passed on:
        // the bounds then rest on the inset rectangle added above.
        if (!c->border.bitmap && payload && payload->border) EnsureLayerBorder(state, layer, c);
        if (c->border.bitmap)
            grow(int64_t(c->drawnX) - c->borderLeft, int64_t(c->drawnY) - c->borderTop, c->borderWidth,
                 c->borderHeight);
    }
    if (layer->shadow.on) {
        int64_t sx, sy, sw, sh;
        GetShadowRect(layer, c, &sx, &sy, &sw, &sh);
        grow(sx, sy, sw, sh);
    }
    *x = Sat32(x1);
    *y = Sat32(y1);
    *width = Sat32(x2 - x1);
    *height = Sat32(y2 - y1);
}

// Hands out the addresses of the mask and alpha pointers rather than the planes, so a caller can
// replace what is linked. Success with both slots NULL means that the layer type has none; callers
// must test for that.
vlErrorCode GetLinkedPictureSlots(vlVmState *state, vlLayer *layer, int32_t, vlMask ***mask,
                                  vlAlphaChannel ***alpha) {
    *mask = nullptr;
    *alpha = nullptr;
    switch (layer->type) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART: {
        vlBrush *b = nullptr;
        if (const vlErrorCode e = FindShownBrush(state, layer, &b)) return e;
        *mask = &b->mask;
        *alpha = &b->alpha;
        return 0;
    }
    case OBJ_BGPICPART: {
        // A part with a picture of its own is changed in the content; otherwise the slots are
        // those of the background picture itself, which its other users share.
        if (layer->current->picture.bitmap) {
            *mask = &layer->current->picture.mask;
            *alpha = &layer->current->picture.alpha;
            return 0;
        }
        vlBGPic *p = nullptr;
        if (const vlErrorCode e = FindShownBGPic(state, layer, &p)) return e;
        *mask = &p->baseMask;
        *alpha = &p->baseAlpha;
        return 0;
    }
    case OBJ_ANIM: {
        vlBitMap *b = nullptr;
        int32_t w = 0, h = 0;
        void *record = nullptr;
        // The content counts frames from 0 and this call from 1, hence the added one.
        return GetAnimFrameTarget(state, &layer->shownId, layer->current->frame + 1, ANIMTARGET_LAYER, &b, mask,
                                  alpha, &w, &h, &record);
    }
    default: return 0;
    }
}

void FreeFilteredPicture(vlLayerContent *c) { FreeLayerPlanes(&c->filtered); }

// The shadow of a layer without a border is made from this picture, so the alpha caches usually
// have to go along with it.
void FreeLayerFilteredPictures(vlLayer *layer) {
    ForEachContent(layer, [](vlLayerContent *c) { FreeLayerPlanes(&c->filtered); });
}

void FreeLayerBorderPictures(vlLayer *layer) {
    ForEachContent(layer, [](vlLayerContent *c) { FreeLayerPlanes(&c->border); });
}

void FreeLayerAlphaCaches(vlLayer *layer) {
    ForEachContent(layer, [](vlLayerContent *c) {
        FreeAlphaChannel(c->shadowAlpha);
        c->shadowAlpha = nullptr;
    });
}

// Only a transformed copy belongs to the content. A region borrowed from the background picture is
// merely forgotten, since freeing it would take it from its owner.
void FreeContentClipRegion(vlVmState *, vlLayerContent *c) {
    if (c->ownsClipRegion && c->clipRegion) {
        FreeMask(c->clipRegion->shape);
        FreeMemory(c->clipRegion);
    }
    c->clipRegion = nullptr;
    c->ownsClipRegion = 0;
}

// Empties the record but keeps it usable: position, sizes, the working picture and the payload
// stay. FreeLayerContent releases the last two.
void FreeContentPictures(vlVmState *state, vlLayerContent *c) {
    FreeLayerPlanes(&c->picture);
    FreeLayerPlanes(&c->scaled);
    FreeLayerPlanes(&c->filtered);
    FreeLayerPlanes(&c->border);
    FreeAlphaChannel(c->shadowAlpha);
    c->shadowAlpha = nullptr;
    FreeContentClipRegion(state, c);
}
