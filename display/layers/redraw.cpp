// The redraw of a picture's rectangle (background, layers with their
// shadows, borders, filters and transparency, sprites), the rectangle lists
// and the refresh of the areas that layers cover.
#include "display/layers/redraw.h"

#include <cstring>

#include "display/display_record.h"
#include "display/graphics/graphics_objects.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_geometry.h"
#include "display/layers/layer_record.h"
#include "display/render/filters.h"
#include "imaging/blit.h"
#include "imaging/ops/tone.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "imaging/bitmap.h"
#include "platform/linux/log.h"
#include "platform/linux/memory.h"

namespace {

// A rectangle of 64-bit edges [x1, x2) x [y1, y2).
struct vlSpan {
    // The edges are 64-bit so that a position plus a size, both 32-bit, cannot overflow.
    int64_t x1, y1, x2, y2;
    bool Empty() const { return x1 >= x2 || y1 >= y2; }
    // Rectangles that do not touch give an inverted result: [0, 10) met with [20, 30) has x1 20
    // and x2 10. Empty() recognises this, so it has to be asked before a width is taken from the
    // result.
    vlSpan Meet(const vlSpan &o) const {
        return vlSpan{x1 > o.x1 ? x1 : o.x1, y1 > o.y1 ? y1 : o.y1, x2 < o.x2 ? x2 : o.x2, y2 < o.y2 ? y2 : o.y2};
    }
};

vlSpan SpanOf(int64_t x, int64_t y, int64_t width, int64_t height) { return vlSpan{x, y, x + width, y + height}; }

// Draws one layer's shadow, border and picture where they meet the area.
void RedrawLayer(vlVmState *state, vlLayer *l, vlLayerContent *c, vlBitMap *target, int32_t x, int32_t y,
                 int32_t width, int32_t height) {
    // The area is narrowed once to the clip region's rectangle, and shadow, border and picture are
    // all cut against the result. Only the region's shape, if it has one, remains to be applied
    // while drawing.
    vlSpan area = SpanOf(x, y, width, height);
    const vlClipRegion *clip = c->clipRegion;
    if (clip) area = area.Meet(SpanOf(clip->x, clip->y, clip->width, clip->height));
    if (area.Empty()) return;
    const int32_t tw = target->width, th = target->height;
    // b. The shadow.
    if (l->shadow.on && EnsureLayerShadow(state, l, c) == 0) {
        // A shadow that cannot be made is left out, and the border and the picture are still
        // drawn. The order of the three parts puts the shadow at the bottom and the picture on
        // top.
        int64_t sx, sy, sw, sh;
        GetShadowRect(l, c, &sx, &sy, &sw, &sh);
        const vlSpan m = SpanOf(sx, sy, sw, sh).Meet(area);
        if (!m.Empty()) {
            const uint32_t colour = static_cast<uint32_t>(l->shadow.colour) & 0xFFFFFF;
            const vlAlphaChannel *a = c->shadowAlpha;
            // Where the visible part begins inside the shadow: a shadow starting at -5 in an area
            // starting at 0 is read from column 5.
            const int32_t ox = static_cast<int32_t>(m.x1 - sx), oy = static_cast<int32_t>(m.y1 - sy);
            const int32_t mw = static_cast<int32_t>(m.x2 - m.x1), mh = static_cast<int32_t>(m.y2 - m.y1);
            // For a shaped region the shadow becomes a bitmap filled with its colour and drawn
            // through its alpha, because DrawLayerPicture can apply the shape. The bitmap has the
            // alpha channel's size so that the same offsets fit both.
            if (clip && clip->shape) {
                vlBitMap *fill = AllocBitMap(a->width, a->height);
                if (fill) {
                    RectFillBitMap(fill, ox, oy, mw, mh, colour);
                    DrawLayerPicture(state, target, static_cast<int32_t>(m.x1), static_cast<int32_t>(m.y1), fill, ox,
                                     oy, mw, mh, a->width, a->height, tw, th, nullptr, a, 0, clip);
                    FreeBitMap(fill);
                }
            } else {
                // No clip region is passed on: without a shape the region is just its rectangle,
                // and m has been cut to that already.
                ClipBltAlphaChannel(a, ox, oy, target, static_cast<int32_t>(m.x1), static_cast<int32_t>(m.y1), mw, mh,
                                    a->width, a->height, tw, th, colour, 1, nullptr, 255, nullptr, 0, nullptr);
            }
        }
    }
    // c. The border.
    if (l->border.on && EnsureLayerBorder(state, l, c) == 0) {
        const vlSpan b = SpanOf(int64_t(c->drawnX) - c->borderLeft, int64_t(c->drawnY) - c->borderTop,
                                c->borderWidth, c->borderHeight);
        const vlSpan m = b.Meet(area);
        if (!m.Empty()) {
            int32_t opacity = 255 - l->transparency;
            // borderFade is stored one higher than the level, with 0 for no fade. With
            // transparency 55 and borderFade 128 the opacity is 200 * 127 / 255 = 99, handed on as
            // transparency 156; a borderFade of 1 makes the border fully transparent.
            if (l->borderFade) opacity = opacity * (l->borderFade - 1) / 255;
            DrawLayerPicture(state, target, static_cast<int32_t>(m.x1), static_cast<int32_t>(m.y1), c->border.bitmap,
                             static_cast<int32_t>(m.x1 - b.x1), static_cast<int32_t>(m.y1 - b.y1),
                             static_cast<int32_t>(m.x2 - m.x1), static_cast<int32_t>(m.y2 - m.y1), c->borderWidth,
                             c->borderHeight, tw, th, c->border.mask, c->border.alpha, 255 - opacity, clip);
        }
    }
    // d. The picture.
    const vlSpan drawn = SpanOf(c->drawnX, c->drawnY, c->drawnWidth, c->drawnHeight);
    const vlSpan m = drawn.Meet(area);
    if (m.Empty()) return;
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    int32_t pw = 0, ph = 0;
    if (GetLayerPicture(state, l, c, 1, 1, -1, &bitmap, &mask, &alpha, &pw, &ph) != 0 || !bitmap) return;
    int64_t sx = m.x1 - drawn.x1, sy = m.y1 - drawn.y1;
    // Tells a picture made for this layer, which begins at its own corner, from the planes of the
    // source object, in which a part lies at partX, partY.
    const bool own = bitmap == c->filtered.bitmap || bitmap == c->picture.bitmap || bitmap == c->scaled.bitmap ||
                     bitmap == c->work.bitmap;
    if (!own && (l->type == OBJ_BRUSHPART || l->type == OBJ_BGPICPART)) {
        // With partX 32, a visible part that begins 4 pixels into the layer is read from column 36
        // of the source.
        sx += c->partX;
        sy += c->partY;
    }
    DrawLayerPicture(state, target, static_cast<int32_t>(m.x1), static_cast<int32_t>(m.y1), bitmap,
                     static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<int32_t>(m.x2 - m.x1),
                     static_cast<int32_t>(m.y2 - m.y1), pw, ph, tw, th, mask, alpha, l->transparency, clip);
}

// The scratch alpha channel of faded layer pictures: one buffer, grown as
// needed, seen through a record of the picture's size.
uint8_t *sFadeData = nullptr;
// The size of the allocated buffer, not of the view in use: a smaller picture leaves it alone, and
// only a larger one makes the buffer grow.
int64_t sFadeBytes = 0;
vlAlphaChannel sFadeView = {};

// Returns a view of shared memory: the next call changes it, and the caller does not free it. The
// bytes still hold earlier levels, so the caller has to fill the rectangle it is going to read.
vlAlphaChannel *FadeScratch(int32_t width, int32_t height) {
    const int64_t row = AlphaBytesPerRow(width), bytes = row * height;
    // The allocator is given a 32-bit size, hence the upper limit. NULL means that the caller must
    // do without the scratch channel.
    if (width <= 0 || height <= 0 || bytes > INT32_MAX) return nullptr;
    if (bytes > sFadeBytes) {
        // The old bytes are not needed, so they are freed before the larger block is requested. If
        // that fails the size is set to 0, and the next call tries again.
        FreeMemory(sFadeData);
        sFadeData = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes), 0));
        sFadeBytes = sFadeData ? bytes : 0;
        if (!sFadeData) return nullptr;
    }
    sFadeView = vlAlphaChannel{sFadeData, width, height, static_cast<int32_t>(row), 1};
    return &sFadeView;
}

// A list that cannot take one more rectangle widens its last one instead
// (a larger refresh, never a lost one); a list with none marks itself
// whole.
bool sLayerRectsWhole = false;

}  // namespace

void PushLayerRect(vlRectVector *v, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    // RectVectorPush reports nothing, so an unchanged count is the sign that the rectangle found
    // no room.
    const int32_t before = v->count;
    RectVectorPush(v, x, y, width, height, 1);
    if (v->count > before) return;
    if (v->count > 0) {
        vlRect &last = v->items[v->count - 1];
        // In a merged entry x1 is a mark and not a coordinate. Widening it would give a wrong
        // area, so the entry is overwritten with the new rectangle.
        if (last.x1 == VL_RECT_MERGED) {
            last = vlRect{x, y, Sat32(int64_t(x) + width - 1), Sat32(int64_t(y) + height - 1)};
            return;
        }
        // The edges are inclusive: an entry from 0 to 9 that has to take x 20 with width 5 becomes
        // 0 to 24.
        if (x < last.x1) last.x1 = x;
        if (y < last.y1) last.y1 = y;
        if (int64_t(x) + width - 1 > last.x2) last.x2 = Sat32(int64_t(x) + width - 1);
        if (int64_t(y) + height - 1 > last.y2) last.y2 = Sat32(int64_t(y) + height - 1);
    } else if (v == &gLayerRects) {
        // The flag belongs to gLayerRects alone; RefreshDirtyRects answers it by refreshing the
        // whole target.
        sLayerRectsWhole = true;
    }
}

// Takes one of three ways: an opaque picture is blitted directly, a faded one is blended through a
// scratch alpha channel, and a faded one under a shaped clip region is mixed in a copy of the
// target first.
void DrawLayerPicture(vlVmState *state, vlBitMap *target, int32_t tx, int32_t ty, const vlBitMap *picture,
                      int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t pictureWidth,
                      int32_t pictureHeight, int32_t targetWidth, int32_t targetHeight, const vlMask *mask,
                      const vlAlphaChannel *alpha, int32_t transparency, const vlClipRegion *clip) {
    if (transparency <= 0) {
        SafeBlt(state, picture, sx, sy, target, tx, ty, width, height, pictureWidth, pictureHeight, targetWidth,
                targetHeight, SAFEBLT_NOSPRITES | SAFEBLT_NOPLANES, mask, alpha, clip);
        return;
    }
    // The opacity that remains: transparency 55 gives 200, and 255 or more gives 0.
    const int32_t level = transparency >= 255 ? 0 : 255 - transparency;
    if (!clip || !clip->shape) {
        // The faded visibility of the drawn rectangle in a scratch alpha
        // channel lying like the picture, then one alpha blend.
        vlAlphaChannel *fade = FadeScratch(pictureWidth, pictureHeight);
        // Without the scratch channel the picture is mixed straight into the target, so a lack of
        // memory does not lose the layer.
        if (!fade) {
            MixBitMaps(target, picture, mask, tx, ty, sx, sy, width, height, level, alpha,
                       alpha ? alpha->width : 0, alpha ? alpha->height : 0);
            return;
        }
        int32_t fx = sx, fy = sy, fw = width, fh = height;
        // The direct writes below do no clipping of their own, so the rectangle is first cut to
        // the picture; otherwise rows or columns outside the buffers would be touched.
        ClipRectToSize(pictureWidth, pictureHeight, &fx, &fy, &fw, &fh);
        if (fw <= 0 || fh <= 0) return;
        // Alpha takes precedence over the mask; with neither, the whole rectangle gets the one
        // level.
        if (alpha) {
            // Goes row by row because the two channels may have different row lengths in bytes.
            for (int32_t row = 0; row < fh; row++)
                ScaleAlphaLevels(alpha->data + int64_t(fy + row) * alpha->bytesPerRow + fx,
                                 fade->data + int64_t(fy + row) * fade->bytesPerRow + fx, level, fw, 1);
        } else if (mask) {
            MaskToAlphaRect(mask, fx, fy, fade, fx, fy, fw, fh, static_cast<uint8_t>(level));
        } else {
            FillAlphaChannelRect(fade, fx, fy, fw, fh, static_cast<uint8_t>(level));
        }
        // The mask is passed as null because the fade channel already carries the visibility taken
        // from the mask or alpha.
        SafeBlt(state, picture, sx, sy, target, tx, ty, width, height, pictureWidth, pictureHeight, targetWidth,
                targetHeight, SAFEBLT_NOSPRITES | SAFEBLT_NOPLANES, nullptr, fade, clip);
        return;
    }
    // Mixed in a copy of the target's area, which goes back through the
    // clip region's shape.
    vlBitMap *scratch = AllocBitMap(width, height);
    if (!scratch) return;
    // The target's pixels are copied first, so that the picture mixes with what has been drawn
    // below it. The finished mixture then goes back without any further fading.
    BltBitMap(target, tx, ty, scratch, 0, 0, width, height, 0);
    MixBitMaps(scratch, picture, mask, 0, 0, sx, sy, width, height, level, alpha, alpha ? alpha->width : 0,
               alpha ? alpha->height : 0);
    SafeBlt(state, scratch, 0, 0, target, tx, ty, width, height, width, height, targetWidth, targetHeight,
            SAFEBLT_NOSPRITES | SAFEBLT_NOPLANES, nullptr, nullptr, clip);
    FreeBitMap(scratch);
}

void Redraw(vlVmState *state, vlDisplay *d, vlBGPic *p, vlBitMap *target, int32_t x, int32_t y, int32_t width,
            int32_t height, int32_t flags) {
    // 1.
    if (width < 1 || height < 1) {
        LogPrintf("ERROR! REDRAW CALLED WITH WIDTH/HEIGHT <= 0\n");
        return;
    }
    if (x < 0 || y < 0) {
        LogPrintf("ERROR! REDRAW CALLED WITH NEGATIVE X/Y COORDINATES\n");
        return;
    }
    if (!target) {
        LogPrintf("ERROR! REDRAW CALLED WITHOUT DSTBM\n");
        return;
    }
    if (!p) return;
    // 2.
    const bool logical = (flags & REDRAW_LOGICAL) != 0;
    // REDRAW_LOGICAL picks the picture's own size, and further down the scaledBitMap background
    // and the transformed contents; otherwise the shown size goes with the display contents. Size,
    // background and contents have to come from the same choice, or layers would land in the wrong
    // place.
    const int32_t pw = logical ? p->width : p->shownWidth, ph = logical ? p->height : p->shownHeight;
    if (int64_t(x) + width > pw) width = pw - x;
    if (int64_t(y) + height > ph) height = ph - y;
    // A rectangle that lies wholly beyond the right or bottom edge ends up with no size after the
    // cut. That is no error and is passed over without a message.
    if (width < 1 || height < 1) return;
    // 3.
    if (!(flags & REDRAW_SPRITESONLY)) {
        // The display's canvas replaces the background only when the picture is the display's own
        // or REDRAW_CANVAS asks for it, and REDRAW_CURRENT rules it out. With no background at
        // all, the layers are still drawn.
        const vlBitMap *background = p->shownBitMap;
        if (logical) background = p->scaledBitMap;
        else if (!(flags & REDRAW_CURRENT) && ((flags & REDRAW_CANVAS) || (d && d->bgpic == p)) && d && d->canvas)
            background = d->canvas;
        if (background)
            SafeBlt(state, background, x, y, target, x, y, width, height, background->width, background->height,
                    target->width, target->height, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES | SAFEBLT_NOPLANES, nullptr,
                    nullptr, nullptr);
        // 4.
        for (vlLayer *l = FirstLayer(&p->layers); l; l = NextLayer(l)) {
            if (l->type == OBJ_NOOBJECT || l->hidden || l->pending) continue;
            RedrawLayer(state, l, logical ? l->transformed : l->display, target, x, y, width, height);
        }
    }
    // 5.
    if (!(flags & REDRAW_NOSPRITES) && p->sprites) RedrawPictureSprites(state, p, target, x, y, width, height);
}

// With grow at 0 a full list silently drops the rectangle. When growing, the old items are
// released only after the new block has been filled, so a failed allocation leaves the list
// intact.
void RectVectorPush(vlRectVector *v, int32_t x, int32_t y, int32_t width, int32_t height, int32_t grow) {
    if (v->count >= v->capacity) {
        if (!grow) return;
        const int64_t capacity = int64_t(v->capacity) + VL_RECT_GROWTH;
        const int64_t bytes = capacity * int64_t(sizeof(vlRect));
        if (bytes > INT32_MAX) return;
        vlRect *items = static_cast<vlRect *>(AllocMemory(static_cast<int32_t>(bytes), 0));
        if (!items) return;
        if (v->count > 0) std::memcpy(items, v->items, sizeof(vlRect) * size_t(v->count));
        FreeMemory(v->items);
        v->items = items;
        v->capacity = static_cast<int32_t>(capacity);
    }
    // Stored with inclusive edges: x 10 with width 5 becomes 10 to 14.
    v->items[v->count++] = vlRect{x, y, x + width - 1, y + height - 1};
}

// A full list stands for the whole picture, which is how RefreshPendingRects reads it. Nothing
// more needs adding then, and the entry that fills the last place has the same effect.
void AddDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    vlDisplay *d = gCurrentDisplay;
    if (!d) return;
    vlRectVector &v = d->pendingRects;
    if (v.count >= v.capacity) return;
    const vlBGPic *output = gCurrentOutputTarget;
    if (output && x <= 0 && y <= 0 && width >= output->width && height >= output->height) {
        // One rectangle covers the whole target, so the list is marked full without storing
        // anything; the items must not be read in this state.
        v.count = v.capacity;
        return;
    }
    RectVectorPush(&v, x, y, width, height, 0);
}

// Joins overlapping or adjoining rectangles into their bounding box and marks the absorbed entry,
// without moving any items. It makes a single pass, so some pairs that come to touch through later
// growth can remain; they are merely painted twice.
void MergeRects(vlRectVector *v) {
    for (int32_t i = 0; i < v->count; i++) {
        vlRect &a = v->items[i];
        if (a.x1 == VL_RECT_MERGED) continue;
        for (int32_t j = 0; j < v->count; j++) {
            if (j == i) continue;
            vlRect &b = v->items[j];
            if (b.x1 == VL_RECT_MERGED) continue;
            // Because the edges are inclusive, a difference of 1 means adjoining: 0 to 9 and 10 to
            // 19 are joined, 0 to 9 and 11 to 19 are not. The subtraction is 64-bit to avoid
            // overflow.
            if (int64_t(b.x1) - a.x2 <= 1 && int64_t(a.x1) - b.x2 <= 1 && int64_t(b.y1) - a.y2 <= 1 &&
                int64_t(a.y1) - b.y2 <= 1) {
                if (b.x1 < a.x1) a.x1 = b.x1;
                if (b.y1 < a.y1) a.y1 = b.y1;
                if (b.x2 > a.x2) a.x2 = b.x2;
                if (b.y2 > a.y2) a.y2 = b.y2;
                b.x1 = VL_RECT_MERGED;
            }
        }
    }
}

// Replaces the first rectangle by the box around both: 0, 0, 10, 10 with 20, 5, 10, 10 gives 0, 0,
// 30, 15. An empty rectangle still counts with its position and stretches the box towards it.
void UnionRect(int32_t *x, int32_t *y, int32_t *width, int32_t *height, int32_t x2, int32_t y2, int32_t width2,
               int32_t height2) {
    const int64_t left = *x < x2 ? *x : x2, top = *y < y2 ? *y : y2;
    const int64_t right = int64_t(*x) + *width > int64_t(x2) + width2 ? int64_t(*x) + *width : int64_t(x2) + width2;
    const int64_t bottom =
        int64_t(*y) + *height > int64_t(y2) + height2 ? int64_t(*y) + *height : int64_t(y2) + height2;
    *x = static_cast<int32_t>(left);
    *y = static_cast<int32_t>(top);
    *width = Sat32(right - left);
    *height = Sat32(bottom - top);
}

// Takes corners, not sizes, and both corners are inside: 0 to 9 meets 9 to 20 but not 10 to 20.
int32_t RectsIntersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                       int32_t y4) {
    return x1 <= x4 && x3 <= x2 && y1 <= y4 && y3 <= y2 ? 1 : 0;
}

// With a width of 100, x -10 and w 30 become 0 and 20. A rectangle that lies outside comes back
// with a size of zero or less, which the callers have to test.
void ClipRectToSize(int32_t width, int32_t height, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
    int64_t rx = *x, ry = *y, rw = *w, rh = *h;
    if (rx < 0) {
        rw += rx;
        rx = 0;
    }
    if (ry < 0) {
        rh += ry;
        ry = 0;
    }
    if (rx + rw > width) rw = width - rx;
    if (ry + rh > height) rh = height - ry;
    *x = Sat32(rx);
    *y = Sat32(ry);
    *w = Sat32(rw);
    *h = Sat32(rh);
}

// The area is put together in the composite and then copied to the selected picture in one blit,
// so the stages of background, layers and sprites do not appear there one by one.
void RefreshDisplayRect(vlVmState *state, int32_t x, int32_t y, int32_t width, int32_t height) {
    vlDisplay *d = gCurrentDisplay;
    if (!d || !d->bgpic || !d->composite || !gCurrentOutputTarget) return;
    // Besides limiting the work, this removes negative positions, which Redraw refuses.
    ClipRectToSize(gCurrentOutputTarget->shownWidth, gCurrentOutputTarget->shownHeight, &x, &y, &width, &height);
    if (width <= 0 || height <= 0) return;
    Redraw(state, d, d->bgpic, d->composite, x, y, width, height, 0);
    // Redraw has already put the sprites into the composite, so the copy is told to leave sprites
    // out.
    SafeBlt(state, d->composite, x, y, d->selectedPicture, x, y, width, height, d->composite->width,
            d->composite->height, gCurrentOutputTarget->shownWidth, gCurrentOutputTarget->shownHeight,
            SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, nullptr, nullptr, nullptr);
}

// On a display the area is painted at once; with a picture selected it only joins the pending
// list. For other kinds of output nothing happens.
void AddRefreshRect(vlVmState *state, int32_t x, int32_t y, int32_t width, int32_t height) {
    const vlDisplay *d = gCurrentDisplay;
    if (!d || width <= 0 || height <= 0) return;
    if (d->outputKind == OUTPUT_DISPLAY) RefreshDisplayRect(state, x, y, width, height);
    else if (d->outputKind == OUTPUT_BGPIC) AddDirtyRect(x, y, width, height);
}

// Covers only where the layer is now. Code that moves or resizes a layer has to take the old
// bounds beforehand, as PlaceLayer does.
void InvalidateLayer(vlVmState *state, vlLayer *layer) {
    int32_t x, y, w, h;
    GetLayerBounds(state, layer, layer->display, &x, &y, &w, &h);
    AddRefreshRect(state, x, y, w, h);
}

void AddLayerDirtyRect(vlVmState *state, vlRectVector *v, vlLayer *layer, vlLayerContent *content) {
    int32_t x, y, w, h;
    GetLayerBounds(state, layer, content, &x, &y, &w, &h);
    PushLayerRect(v, x, y, w, h);
}

// Empties the list after painting, but returns with the list untouched when there is no display or
// output target.
void RefreshDirtyRects(vlVmState *state, vlRectVector *v) {
    vlDisplay *d = gCurrentDisplay;
    const vlBGPic *t = gCurrentOutputTarget;
    if (!d || !t) return;
    const int32_t tw = t->shownWidth, th = t->shownHeight;
    if (v == &gLayerRects && sLayerRectsWhole) {
        sLayerRectsWhole = false;
        RefreshDisplayRect(state, 0, 0, tw, th);
        v->count = 0;
        return;
    }
    for (int32_t i = 0; i < v->count; i++) {
        const vlRect &r = v->items[i];
        if (r.x1 == VL_RECT_MERGED || r.x2 < 0 || r.y2 < 0 || r.x1 >= tw || r.y1 >= th) continue;
        // Turns inclusive edges back into a size: 10 to 14 gives 5.
        RefreshDisplayRect(state, r.x1, r.y1, Sat32(int64_t(r.x2) - r.x1 + 1), Sat32(int64_t(r.y2) - r.y1 + 1));
    }
    v->count = 0;
}

void RefreshLayerDirtyRects(vlVmState *state) { RefreshDirtyRects(state, &gLayerRects); }

void RefreshPendingRects(vlVmState *state, vlDisplay *d) {
    vlRectVector &v = d->pendingRects;
    // A full list is refreshed as a whole and its items are not read, since AddDirtyRect may have
    // set the count without filling them.
    if (v.count >= v.capacity) {
        if (gCurrentOutputTarget) RefreshDisplayRect(state, 0, 0, gCurrentOutputTarget->shownWidth,
                                                     gCurrentOutputTarget->shownHeight);
        v.count = 0;
        return;
    }
    MergeRects(&v);
    RefreshDirtyRects(state, &v);
}

// Moves the layer's contents without rebuilding them. The old bounds are taken before the move, so
// that the refresh also repaints the area the layer leaves.
void PlaceLayer(vlVmState *state, vlLayer *layer, int32_t x, int32_t y, int32_t flags, int32_t noRefresh,
                vlRectVector *vector) {
    vlLayerContent *c = layer->current;
    int32_t ox = 0, oy = 0, ow = 0, oh = 0;
    if (!noRefresh) GetLayerBounds(state, layer, layer->display, &ox, &oy, &ow, &oh);
    int64_t nx = c->x, ny = c->y;
    // VL_KEEP_POSITION has its meaning only for absolute coordinates; with the relative flag x is
    // added as it is.
    if (flags & PLACE_XRELATIVE) nx += x;
    else if (x != VL_KEEP_POSITION) nx = x;
    if (flags & PLACE_YRELATIVE) ny += y;
    else if (y != VL_KEEP_POSITION) ny = y;
    const int32_t newX = Sat32(nx), newY = Sat32(ny);
    if (newX != c->x || newY != c->y) {
        const int32_t dx = newX - c->x, dy = newY - c->y;
        // Shifts the drawn corner by as much as the anchored corner moves, which keeps the
        // distance between them that a transformation produced. With anchorX 0.5, width 100 and
        // newX 200 the anchored corner is 150; if it was 50 with drawnX 40, drawnX becomes 140.
        auto move = [&](vlLayerContent *k) {
            const int32_t anchoredX = Sat32(int64_t(newX) - int64_t(layer->anchorX * k->width));
            const int32_t anchoredY = Sat32(int64_t(newY) - int64_t(layer->anchorY * k->height));
            k->drawnX = Sat32(int64_t(k->drawnX) + anchoredX - k->anchoredX);
            k->drawnY = Sat32(int64_t(k->drawnY) + anchoredY - k->anchoredY);
            k->anchoredX = anchoredX;
            k->anchoredY = anchoredY;
            k->x = newX;
            k->y = newY;
        };
        (void)dx;
        (void)dy;
        move(c);
        if (layer->transformed != c) move(layer->transformed);
        if (layer->display != c && layer->display != layer->transformed) {
            const vlDisplay *d = gCurrentDisplay;
            vlLayerContent *k = layer->display;
            // A separate display content is placed from the transformed one, which therefore has
            // to be moved first: drawnX 40 at a factor of 1.5 gives 60.
            const double fx = d ? d->scaleX : 1.0, fy = d ? d->scaleY : 1.0;
            k->drawnX = Sat32(int64_t(layer->transformed->drawnX * fx));
            k->drawnY = Sat32(int64_t(layer->transformed->drawnY * fy));
            k->x = Sat32(int64_t(newX * fx));
            k->y = Sat32(int64_t(newY * fy));
        }
    }
    if (noRefresh) return;
    int32_t bx, by, bw, bh;
    GetLayerBounds(state, layer, layer->display, &bx, &by, &bw, &bh);
    // Old and new place become one rectangle: a layer of width 10 going from 0 to 20 refreshes 0
    // to 29 in a single step, with no moment in which it is missing or seen twice.
    UnionRect(&bx, &by, &bw, &bh, ox, oy, ow, oh);
    if (vector) PushLayerRect(vector, bx, by, bw, bh);
    else AddRefreshRect(state, bx, by, bw, bh);
}

// The size goes back to 0 along with the pointer, so a later FadeScratch allocates again instead
// of using the freed buffer.
void FreeLayerRedrawScratch() {
    FreeMemory(sFadeData);
    sFadeData = nullptr;
    sFadeBytes = 0;
}

// Queues the layer's area on the given display whatever its output kind. AddDirtyRect works on the
// current display, so d takes that place for the call and the former one is put back afterwards.
void AddLayerDirtyRect(vlDisplay *d, void *layer) {
    vlLayer *l = static_cast<vlLayer *>(layer);
    if (!d || !l || l->type == OBJ_NOOBJECT) return;
    int32_t x, y, w, h;
    GetLayerBounds(nullptr, l, l->display, &x, &y, &w, &h);
    vlDisplay *saved = gCurrentDisplay;
    gCurrentDisplay = d;
    AddDirtyRect(x, y, w, h);
    gCurrentDisplay = saved;
}
