/*
 * Turns a text block into pixels on the current output, into a layer, or into a picture for the
 * caller. RenderText first tries a direct path that draws glyphs straight into the target bitmap;
 * other text is laid out and rendered to a picture by RenderScaledText, then placed by
 * PlaceScaledText and drawn, or handed to a new layer. PRINT text also moves the text cursor,
 * which is kept both in the block and in the display. A font is shared state: its scale is changed
 * for one rendering and must be back at 1 before anything else measures with it.
 */
#include "text/render_text.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "base/error_codes.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/draw_tags.h"
#include "display/graphics/graphics_objects.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/redraw.h"
#include "display/render/display_object.h"
#include "display/render/draw_tags.h"
#include "display/render/output_target.h"
#include "display/render/transform_matrix.h"
#include "display/render/transform_picture.h"
#include "imaging/bitmap.h"
#include "imaging/clip.h"
#include "imaging/positions.h"
#include "platform/linux/memory.h"
#include "text/font_ops.h"
#include "text/glyph_blits.h"
#include "text/text_layers.h"
#include "text/text_objects.h"

namespace {

// A style without a font falls back to the default one, which can itself be null; RenderText and
// RenderScaledText test for that before they use the result.
vlFont *FontOf(const vlTextState &style) { return style.font != nullptr ? style.font : gTopazFont; }

// The position constants carry offsets, so a value counts as the constant anywhere within the
// offset range on either side. The difference is taken in 64 bits because two distant int32 values
// could overflow it.
bool NearConstant(int32_t v, int32_t constant) {
    const int64_t d = static_cast<int64_t>(v) - constant;
    return d >= -VL_POS_OFFSET_RANGE && d <= VL_POS_OFFSET_RANGE;
}

// A TextOut x that the position code moves (centred, aligned, outside).
bool IsXConstant(int32_t x) {
    return NearConstant(x, VL_POS_CENTER) || NearConstant(x, VL_POS_LEFT) || NearConstant(x, VL_POS_RIGHT) ||
           NearConstant(x, VL_POS_LEFTOUT) || NearConstant(x, VL_POS_RIGHTOUT);
}

bool IsIdentity(const vlDrawTransform *t) { return t == nullptr || IsIdentityMatrix(t->matrix); }

const vlClipRegion *OutputClip() { return gCurrentOutputTarget != nullptr ? gCurrentOutputTarget->clipRegion : nullptr; }

// The auto-scaled copy of the canvas that the window shows, or NULL.
vlBitMap *ScaledCanvas(const vlDisplay *d) {
    // Without a composite this is null even when auto-scaling is on, and callers then treat the
    // display as unscaled.
    return d->autoScale && d->scaleWidth && d->scaleHeight ? d->composite : nullptr;
}

// The lines of a text (split at '\n', '\r' dropped).
template <typename Visit>
int32_t ForEachLine(const char *text, int32_t length, Visit visit) {
    // The visitor gets each line and whether a line feed ended it. The text "a\n" gives "a" with
    // true and then an empty line with false, so a final line feed still moves the cursor down. A
    // nonzero result stops the walk and is returned.
    std::string line;
    for (int32_t i = 0; i <= length; i++) {
        if (i == length || text[i] == '\n') {
            const int32_t e = visit(line, i < length);
            if (e != 0) return e;
            line.clear();
        } else if (text[i] != '\r') {
            line.push_back(text[i]);
        }
    }
    return 0;
}

// Decides whether the glyphs can go straight to the bitmap with no layout, picture or effects.
// Every test that fails sends the text down the general path, so a new text feature needs a test
// here or the direct path would silently ignore it.
bool DirectPathApplies(const vlDisplay *d, const vlTextBlock *block, int32_t kind, const vlDrawTransform *transform) {
    if (kind != TEXTKIND_TEXTOUT && kind != TEXTKIND_PRINT) return false;
    if (gCurrentOutputTarget != nullptr && gCurrentOutputTarget->sprites != nullptr) return false;
    // Moving x needs the width of the finished text, which the direct path does not have. A
    // special y is fine, since the height follows from the line count alone.
    if (kind == TEXTKIND_TEXTOUT && IsXConstant(block->x)) return false;
    const uint32_t f = block->style.flags;
    // Only these exact combinations pass; one more style bit, or no bit at all, needs the general
    // path.
    if (f != TEXTSTYLE_NORMAL && f != TEXTSTYLE_ANTIALIAS && f != (TEXTSTYLE_NORMAL | TEXTSTYLE_ANTIALIAS)) return false;
    const char *text = block->text != nullptr ? block->text : "";
    // A '[' may open a tag and a tab needs the tab stops, both handled by the layout. The test
    // does not look at noTags, so a literal '[' also takes the general path.
    for (int32_t i = 0; i < block->textLength; i++)
        if (text[i] == '[' || text[i] == '\t') return false;
    // The top byte of the colour is its transparency, and the direct path draws with the low 24
    // bits only.
    if ((block->style.colour >> 24) != 0) return false;
    const vlClipRegion *clip = OutputClip();
    if (clip != nullptr && clip->shape != nullptr) return false;
    if (!IsIdentity(transform) || block->wordBreaks != nullptr || block->align != TEXTALIGN_LEFT) return false;
    // A brush with a mask or alpha channel needs those planes updated as well, while the direct
    // path draws into the bitmap alone.
    if (d->outputKind == OUTPUT_BRUSH) {
        if (d->selectedMask != nullptr || d->selectedAlpha != nullptr) return false;
    } else if (d->outputKind != OUTPUT_DISPLAY || d->layersOn) {
        return false;
    }
    // A right margin of 0 means no limit, so any number of lines may be drawn without measuring
    // for a wrap.
    const int32_t limit = block->rightMargin;
    if (limit == 0) return true;
    // One line only (a final line feed is allowed), inside the limit.
    int32_t end = block->textLength;
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) end--;
    for (int32_t i = 0; i < end; i++)
        if (text[i] == '\n') return false;
    std::string line;
    for (int32_t i = 0; i < end; i++)
        if (text[i] != '\r') line.push_back(text[i]);
    // A failed measurement is not reported from here; it only rejects the direct path, and the
    // general path then meets the text itself.
    vlTextExtent extent = {};
    if (!line.empty() && MeasureText(FontOf(block->style), line.data(), static_cast<int32_t>(line.size()),
                                     block->style.flags, block->encoding, &extent) != 0)
        return false;
    const int64_t startX = kind == TEXTKIND_TEXTOUT ? block->x : block->cursorX;
    // maxX is the last column touched, so the comparison is strict: from x 10 with maxX 89 the
    // text ends at column 99 and fits a limit of 100, but not one of 99.
    return startX + extent.maxX < limit;
}

// A growing bounding box with exclusive right and bottom edges. It starts inside out, so it is
// empty until the first real rectangle arrives, and empty rectangles are ignored so that they
// cannot stretch it. The 64-bit fields hold sums of int32 positions and extents without wrapping.
struct vlBox {
    int64_t x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
    void Add(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
        if (ax >= bx || ay >= by) return;
        x1 = std::min(x1, ax);
        y1 = std::min(y1, ay);
        x2 = std::max(x2, bx);
        y2 = std::max(y2, by);
    }
    bool Empty() const { return x1 >= x2 || y1 >= y2; }
};

// The glyphs drawn one line after the other into the output's bitmap, and
// only the drawn box shown.
int32_t DrawTextDirect(vlVmState *state, vlDisplay *d, vlTextBlock *block, int32_t kind) {
    // Preparation comes before the target bitmap and its size are read below, so that both are
    // taken from the prepared output.
    if (OutputTargetNeedsPreparing()) {
        const int32_t e = PrepareOutputTarget(state);
        if (e != 0) return e;
    }
    vlBitMap *target = d->selectedPicture != nullptr ? d->selectedPicture : d->canvas;
    if (target == nullptr) return 0;
    // With auto-scaling, the text is drawn twice, into the canvas and into the composite, so that
    // the composite can be shown without being rebuilt.
    vlBitMap *scaled = d->outputKind == OUTPUT_DISPLAY && target == d->canvas ? ScaledCanvas(d) : nullptr;
    int32_t outWidth = 0, outHeight = 0;
    OutputTargetSize(&outWidth, &outHeight);
    vlClipBox clip = {0, 0, outWidth, outHeight};
    if (const vlClipRegion *region = OutputClip()) clip = {region->x, region->y, region->width, region->height};
    vlFont *font = FontOf(block->style);
    const int32_t fontHeight = font->height;
    const char *text = block->text != nullptr ? block->text : "";
    int32_t lines = 1;
    // Each line feed adds a line, so "a\nb" at a font height of 20 resolves y for a block 40 high.
    for (int32_t i = 0; i < block->textLength; i++) lines += text[i] == '\n';
    const int32_t startX = kind == TEXTKIND_TEXTOUT ? block->x : block->cursorX;
    int64_t x = startX;
    int64_t y = ResolveY(kind == TEXTKIND_TEXTOUT ? block->y : block->cursorY,
                         ClampToInt32(static_cast<int64_t>(lines) * fontHeight), 0, 0.0);
    vlBox box;
    const vlGlyphTarget glyphTarget = {target, nullptr, nullptr};
    const vlGlyphTarget scaledTarget = {scaled, nullptr, nullptr};
    const uint32_t colour = block->style.colour & 0xFFFFFFu;
    const int32_t e = ForEachLine(text, block->textLength, [&](const std::string &line, bool newline) {
        if (!line.empty()) {
            vlTextExtent extent = {};
            const int32_t n = static_cast<int32_t>(line.size());
            const int32_t me = MeasureText(font, line.data(), n, block->style.flags, block->encoding, &extent);
            if (me != 0) return me;
            // The pen runs in 64 bits and is clamped only for the glyph call, so a long text
            // saturates at the edge of the range instead of wrapping round to visible coordinates.
            const int32_t px = ClampToInt32(x), py = ClampToInt32(y);
            RenderGlyphs(font, &glyphTarget, px, py, line.data(), n, block->style.flags, block->encoding, &clip,
                         colour);
            if (scaled != nullptr)
                RenderGlyphs(font, &scaledTarget, px, py, line.data(), n, block->style.flags, block->encoding, &clip,
                             colour);
            // The first rectangle covers the line's cell, from its start to the advance or the
            // last column. The second covers the glyphs' own extents measured from the baseline,
            // which can reach above or below the cell. Without it such parts would be drawn but
            // not shown.
            box.Add(x + std::min(0, extent.minX), y, x + std::max<int64_t>(extent.advance, extent.maxX + 1),
                    y + fontHeight);
            box.Add(x + extent.minX, y + font->baseline + extent.minY, x + extent.maxX + 1,
                    y + font->baseline + extent.maxY + 1);
            x += extent.advance;
        }
        if (newline) {
            y += fontHeight;
            // PRINT starts its first line at the cursor but later ones at the left margin, while
            // TEXTOUT lines all start at the same x.
            x = kind == TEXTKIND_TEXTOUT ? startX : block->leftMargin;
        }
        return 0;
    });
    if (kind == TEXTKIND_PRINT) {
        // The cursor is stored before the early returns below, so it moves even when the text lies
        // outside the clip or the output is a brush.
        d->cursorX = block->cursorX = ClampToInt32(x);
        d->cursorY = block->cursorY = ClampToInt32(y);
    }
    // The double buffer (a brush-like output of its own) records the box
    // for Flip; a brush shows nothing.
    if (e != 0 || (d->outputKind != OUTPUT_DISPLAY && !d->doubleBuffer) || box.Empty()) return e;
    // Only what lies inside the clip rectangle was drawn.
    box.x1 = std::max<int64_t>(box.x1, clip.x);
    box.y1 = std::max<int64_t>(box.y1, clip.y);
    box.x2 = std::min<int64_t>(box.x2, static_cast<int64_t>(clip.x) + clip.width);
    box.y2 = std::min<int64_t>(box.y2, static_cast<int64_t>(clip.y) + clip.height);
    if (box.Empty()) return 0;
    // After the cut to the clip rectangle the edges lie near the output's own coordinates, which
    // is why the narrowing happens only here.
    const int32_t bx = static_cast<int32_t>(box.x1), by = static_cast<int32_t>(box.y1);
    const int32_t bw = static_cast<int32_t>(box.x2 - box.x1), bh = static_cast<int32_t>(box.y2 - box.y1);
    if (d->doubleBuffer) {
        // A double buffer only records the area for a later flip. The composite is shown whole,
        // since the box is in canvas coordinates and not in scaled ones. A plain display shows
        // just the box.
        AddDirtyRect(bx, by, bw, bh);
    } else if (scaled != nullptr) {
        BltToWindow(scaled, 0, 0, d, 0, 0, scaled->width, scaled->height, BLTWIN_SCALED);
    } else {
        BltToWindow(target, bx, by, d, bx, by, bw, bh, 0);
    }
    return 0;
}

// The copy comes from AllocMemory because it ends up in a text block that outlives the layout's
// vectors. It is null when memory runs out, and the caller then stores a count of 0.
int32_t *CopyList(const std::vector<int32_t> &list) {
    auto *copy = static_cast<int32_t *>(AllocMemory(static_cast<int64_t>(list.size()) * 4, 0));
    if (copy != nullptr) std::memcpy(copy, list.data(), list.size() * 4);
    return copy;
}

// Rounds to the nearest integer, with halves going to the even one in the default rounding mode: 5
// at 0.5 gives 2, and 7 at 0.5 gives 4. Results beyond int32 saturate, since converting them
// directly would be undefined.
int32_t ScaleLength(int32_t value, double factor) {
    const double v = std::nearbyint(static_cast<double>(value) * factor);
    return v >= INT32_MAX ? INT32_MAX : v <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The scale factors of a transform: the diagonal of a plain scale, else the
// scales its rotation leaves.
void TransformScales(const vlDrawTransform *t, double *sx, double *sy, bool *rotates) {
    *rotates = t->rotate != 0 || t->matrix[1] != 0 || t->matrix[2] != 0;
    // The diagonal is taken with its signs, so a mirrored text reports a negative factor.
    // RenderScaledText relies on that to know that a turn is still needed.
    if (!*rotates) {
        *sx = t->matrix[0];
        *sy = t->matrix[3];
    } else if (!DecomposeTransform(t, sx, sy)) {
        *sx = t->scaleX;
        *sy = t->scaleY;
    }
}

// The layout options of a block: Print from its cursor within its
// margins, TextOut wrapped at its right margin.
vlLayoutOptions LayoutOptionsOf(const vlTextBlock &block, int32_t kind, int32_t noTags) {
    vlLayoutOptions options = {};
    options.kind = kind;
    options.noTags = noTags;
    if (kind == TEXTKIND_PRINT) {
        // The layout counts x from the left margin, so the start is the cursor's distance from it.
        // The right margin is itself a usable column, hence the 1: margins 10 and 109 give a wrap
        // width of 100.
        options.startX = block.cursorX - block.leftMargin;
        options.wrapWidth = ClampToInt32(static_cast<int64_t>(block.rightMargin) - block.leftMargin + 1);
    } else {
        options.wrapWidth = block.rightMargin;
    }
    return options;
}

// The size of the block's picture at scale 1, laid out and measured
// without drawing. 0, the layout's error or ERR_MEM.
int32_t MeasureAtScaleOne(vlVmState *state, const vlTextBlock *block, int32_t kind, int32_t noTags, bool antialias,
                          int32_t *width, int32_t *height) {
    // Works from the unscaled block and needs the font back at scale 1, so it may run only after
    // the caller has reset the scale. The picture it fills carries sizes, not pixels to keep.
    const vlLayoutOptions options = LayoutOptionsOf(*block, kind, noTags);
    vlTextLayout layout;
    vlTextPicture measured;
    int32_t e = 0;
    try {
        e = LayoutText(state, block, &options, &layout);
        if (e == 0)
            e = RenderTextRuns(block, options.startX, options.wrapWidth, antialias, block->align, 1, &layout,
                               &measured);
    } catch (const std::bad_alloc &) {
        e = ERR_MEM;
    }
    // On an error the outputs keep their old values.
    if (e != 0) return e;
    *width = measured.width;
    *height = measured.height;
    return 0;
}

// The picture moved into place under the transform: turned (rotation, a
// negative factor, or a bitmap font rendered at scale 1) by the matrix,
// else only positioned from its unscaled size about the anchor.
int32_t PlaceTransformedText(vlVmState *state, vlTextPicture *pic, int32_t *x, int32_t *y, int32_t unscaledWidth,
                             int32_t unscaledHeight, const vlDrawTransform *transform, const double *turnMatrix) {
    // No matrix means that the glyphs were already rendered at the final size. Only the corner
    // moves, and it is computed from the scale 1 size because the anchor refers to that size.
    if (turnMatrix == nullptr) {
        GetTransformedBounds(*x, *y, unscaledWidth, unscaledHeight, transform->anchorX, transform->anchorY,
                             transform->matrix, x, y, nullptr, nullptr);
        return 0;
    }
    vlBitMap *b = nullptr;
    vlMask *m = nullptr;
    vlAlphaChannel *a = nullptr;
    int32_t ox = *x, oy = *y, ow = 0, oh = 0;
    const int32_t e = TransformPicture(state, PICTURE_BITMAP, nullptr, pic->bitmap, pic->mask, pic->alpha, 0, 0, *x, *y,
                                       pic->width, pic->height, transform->anchorX, transform->anchorY, turnMatrix,
                                       transform->smoothScale, &b, &m, &a, &ox, &oy, &ow, &oh);
    // On failure the old picture is still intact and still belongs to the caller; PlaceScaledText
    // frees it.
    if (e != 0) return e;
    // The old planes are released only after the transform has read them, and the new ones then
    // take their place in the same picture.
    FreeTextPicture(pic);
    pic->bitmap = b;
    pic->mask = m;
    pic->alpha = a;
    pic->width = pic->width2 = ow;
    pic->height = oh;
    *x = ox;
    *y = oy;
    return 0;
}

}  // namespace

namespace {

// Text drawn while layers are on becomes a PRINT or TEXTOUT layer at the
// front that owns the rendered picture (at scale 1) and a copy of the
// block; the draw tags become the layer's effects, and the layer engine
// draws it (again at the transform when that is not the identity). The
// content's x, y is the text origin, (x, y) the picture's corner.
int32_t AddTextLayer(vlVmState *state, int32_t kind, int32_t noTags, const vlTextBlock *block, int32_t x, int32_t y,
                     vlTextPicture *pic, const vlDrawTransform *transform, vlDrawTags *tags) {
    // Takes over the picture in every case: it is freed here on an early failure and otherwise
    // given to NewLayer, so the caller must not touch it afterwards.
    int32_t e = 0;
    vlLayerContent *content = nullptr;
    vlTextBlock laidOut = *block;
    laidOut.noTags = noTags;
    // Subtracting the picture's offset gives back the text origin: a corner at x 53 with a left
    // offset of 3 belongs to text placed at 50. A later re-render may have another offset, so the
    // origin is what has to be kept.
    laidOut.placedX = ClampToInt32(static_cast<int64_t>(x) - pic->left);
    laidOut.placedY = ClampToInt32(static_cast<int64_t>(y) - pic->top);
    vlTextLayerPayload *payload = nullptr;
    // The steps run in this order and stop at the first failure. When preparation succeeded, e is
    // 0 and a null pointer is reported as ERR_MEM.
    if ((OutputTargetNeedsPreparing() && (e = PrepareOutputTarget(state)) != 0) ||
        (payload = NewTextLayerPayload(&laidOut, kind)) == nullptr || (content = AllocLayerContent()) == nullptr) {
        if (payload != nullptr) FreeTextLayerPayload(&payload->payload);
        FreeTextPicture(pic);
        return e != 0 ? e : ERR_MEM;
    }
    content->payload = &payload->payload;
    content->x = laidOut.placedX;
    content->y = laidOut.placedY;
    content->width = pic->width;
    content->height = pic->height;
    const vlObjectRef none = {};
    // The planes and the content are handed over here whether or not the call succeeds, so the
    // local picture is emptied right after it to prevent a second release.
    e = NewLayer(state, kind == TEXTKIND_PRINT ? OBJ_PRINT : OBJ_TEXTOUT, &none, x, y, pic->width, pic->height,
                 transform, tags, pic->bitmap, pic->mask, pic->alpha, content, -1, NEWLAYER_DISPLAYCONTENT);
    *pic = vlTextPicture{};
    if (e != 0) return e;
    // The new layer went to the front, so the last one in the list is the one to draw.
    vlLayer *layer = LastLayer(&gCurrentOutputTarget->layers);
    if (layer != nullptr && !layer->hidden) InvalidateLayer(state, layer);
    return 0;
}

// With layers on, the style's edge, shadow and colour transparency become
// the layer's border, shadow and transparency (the layer draws them).
void MoveTextEffectsToTags(vlTextState *style, vlDrawTags *tags) {
    // Each effect is removed from the style as it moves to the tags. Otherwise the rendered
    // picture would contain it and the layer would add it a second time, also on later re-renders
    // from the stored block.
    if (style->flags & TEXTSTYLE_EDGE) {
        tags->border.on = 1;
        tags->border.colour = static_cast<int32_t>(style->edgeColour);
        tags->border.size = style->edgeSize;
        style->flags &= ~TEXTSTYLE_EDGE;
        tags->anyOption = 1;
    }
    if (style->flags & TEXTSTYLE_SHADOW) {
        tags->shadow.on = 1;
        tags->shadow.colour = static_cast<int32_t>(style->shadowColour);
        tags->shadow.size = style->shadowDistance;
        tags->shadow.direction = static_cast<int32_t>(style->shadowDirection);
        style->flags &= ~TEXTSTYLE_SHADOW;
        tags->anyOption = 1;
    }
    // A colour of 0x80FF0000 becomes transparency 128 and the plain colour 0xFF0000. A zero top
    // byte leaves the transparency given by the tags alone.
    if (style->colour >> 24) {
        tags->transparency = static_cast<int32_t>(style->colour >> 24);
        style->colour &= 0xFFFFFFu;
        tags->anyOption = 1;
    }
}

}  // namespace

// Renders the block at the transform's scale but does not place it. What the glyphs could not
// absorb is left in turn, for PlaceScaledText to apply. The caller's block stays unscaled because
// all scaling is done on a copy; only the recorded breaks and tab results are written back to it.
int32_t RenderScaledText(vlVmState *state, vlTextBlock *block, int32_t kind, int32_t noTags,
                         const vlDrawTransform *transform, int32_t flags, vlScaledText *out) {
    *out = vlScaledText{};
    vlFont *font = FontOf(block->style);
    if (font == nullptr) return ERR_MEM;
    const bool antialias = (block->style.flags & TEXTSTYLE_ANTIALIAS) != 0;
    if (antialias && !font->canAntialias) return ERR_ANTIALIAS;
    const bool identity = IsIdentity(transform);

    // The transform's scale: TrueType fonts are rendered at it, bitmap
    // fonts at scale 1 and turned afterwards.
    vlTextBlock work = *block;
    bool fontScaled = false;
    double sx = 1, sy = 1;
    if (!identity) {
        bool rotates = false;
        TransformScales(transform, &sx, &sy, &rotates);
        // A zero factor cannot be given to the font, so such a transform goes to the matrix branch
        // even for a scalable font.
        if (font->scalable && sx != 0 && sy != 0) {
            SetFontScale(font, std::fabs(sx), std::fabs(sy));
            fontScaled = true;
            // One factor, the horizontal one, scales the margins, tab stops, effect sizes and
            // cursor, including the vertical cursor position.
            const double f = rotates ? std::fabs(sx) : std::fabs(transform->matrix[0]);
            work.leftMargin = ScaleLength(work.leftMargin, f);
            work.rightMargin = ScaleLength(work.rightMargin, f);
            for (int32_t &stop : work.tabStops) stop = ScaleLength(stop, f);
            work.style.shadowDistance = ScaleLength(work.style.shadowDistance, f);
            work.style.edgeSize = ScaleLength(work.style.edgeSize, f);
            if (flags & RENDERTEXT_SCALECURSOR) {
                work.cursorX = ScaleLength(work.cursorX, f);
                work.cursorY = ScaleLength(work.cursorY, f);
            }
            // Scaling can push the effect sizes out of their permitted range, so the style is
            // clamped again before the layout reads it.
            ClampTextStyle(&work.style);
            // What the scale leaves of the matrix: the turn (and the signs)
            // at unit scale.
            if (rotates || sx < 0 || sy < 0) {
                const double *m = transform->matrix;
                // The first two entries are divided by the horizontal scale and the last two by
                // the vertical one. A mirror of {-2, 0, 0, 3} is rendered at 2 by 3 and leaves
                // {-1, 0, 0, 1}. Keeping the full matrix here would apply the scale twice.
                out->turn[0] = m[0] / std::fabs(sx);
                out->turn[1] = m[1] / std::fabs(sx);
                out->turn[2] = m[2] / std::fabs(sy);
                out->turn[3] = m[3] / std::fabs(sy);
                out->turned = true;
            }
        } else {
            // The glyphs stay at scale 1, so the whole matrix is still to be applied to the
            // finished picture.
            std::memcpy(out->turn, transform->matrix, sizeof out->turn);
            out->turned = true;
        }
    }

    vlLayoutOptions options = LayoutOptionsOf(work, kind, noTags);
    // Breaks are recorded on the first re-render only; once the block has a list, the layout is
    // not asked for another.
    options.recordBreaks = (flags & RENDERTEXT_RERENDER) && block->wordBreaks == nullptr;
    vlTextLayout layout;
    int32_t e = 0;
    try {
        e = LayoutText(state, &work, &options, &layout);
        if (e == 0)
            e = RenderTextRuns(&work, options.startX, options.wrapWidth, antialias, work.align, 0, &layout, &out->pic);
    } catch (const std::bad_alloc &) {
        // The exception may come halfway through rendering, so planes already allocated are
        // released before the error is returned.
        FreeTextPicture(&out->pic);
        e = ERR_MEM;
    }
    // Done before the error check, so that a failed layout does not leave the shared font scaled
    // for the next text. The measurement at scale 1 below depends on it too.
    if (fontScaled) SetFontScale(font, 1.0, 1.0);
    if (e != 0) return e;
    // A re-render keeps the line breaks and tab stops it found, so that
    // every later scale breaks the lines alike.
    if (flags & RENDERTEXT_RERENDER) {
        if (block->wordBreaks == nullptr && !layout.wordBreaks.empty()) {
            // If the copy fails, the pointer stays null with a count of 0, and the next re-render
            // tries again.
            block->wordBreaks = CopyList(layout.wordBreaks);
            block->wordBreakCount = block->wordBreaks != nullptr ? static_cast<int32_t>(layout.wordBreaks.size()) : 0;
        }
        if (kind == TEXTKIND_PRINT && block->tabResults == nullptr && !layout.tabResults.empty()) {
            block->tabResults = CopyList(layout.tabResults);
            block->tabResultCount = block->tabResults != nullptr ? static_cast<int32_t>(layout.tabResults.size()) : 0;
        }
    }
    out->endX = layout.endX;
    out->endY = layout.endY;
    // These sizes are already right when the font was not scaled, because the picture was then
    // rendered at scale 1.
    out->unscaledWidth = out->pic.width;
    out->unscaledHeight = out->pic.height;
    // A font set to the scale measures otherwise than at scale 1 (the
    // advances and the line height round at each size): the size at scale
    // 1 is measured, so that the text is placed about its anchor as a
    // layer of the same text is.
    if (fontScaled && !(flags & RENDERTEXT_NOMEASURE)) {
        // The original block is passed, not the working copy, whose margins and tab stops are
        // already scaled.
        e = MeasureAtScaleOne(state, block, kind, noTags, antialias, &out->unscaledWidth, &out->unscaledHeight);
        if (e != 0) {
            FreeTextPicture(&out->pic);
            return e;
        }
    }
    return 0;
}

int32_t PlaceScaledText(vlVmState *state, vlScaledText *r, int32_t *x, int32_t *y, int32_t unscaledWidth,
                        int32_t unscaledHeight, const vlDrawTransform *transform) {
    // With an identity transform neither the picture nor the position changes.
    if (IsIdentity(transform)) return 0;
    const int32_t e = PlaceTransformedText(state, &r->pic, x, y, unscaledWidth, unscaledHeight, transform,
                                           r->turned ? r->turn : nullptr);
    // A failed placement also releases the picture, so a caller may simply return the error.
    if (e != 0) FreeTextPicture(&r->pic);
    return e;
}

// Serves three uses: drawing to the current output, adding a layer when layers are on, and
// returning a picture for text objects and re-renders. Only the first two need a display and move
// the PRINT cursor. The block is changed along the way: its cursor advances, and with layers on
// its style loses the effects moved to the tags.
int32_t RenderText(vlVmState *state, vlTextBlock *block, int32_t kind, int32_t noTags,
                   const vlDrawTransform *transform, const vlDrawTags *tags, int32_t flags, vlTextPicture *out) {
    if (out != nullptr) *out = {};
    const vlFont *font = FontOf(block->style);
    if (font == nullptr) return ERR_MEM;
    if ((block->style.flags & TEXTSTYLE_ANTIALIAS) && !font->canAntialias) return ERR_ANTIALIAS;
    const bool rerender = (flags & (RENDERTEXT_LAYERREDRAW | RENDERTEXT_RERENDER)) != 0;
    const bool output = kind != TEXTKIND_OBJECT && !rerender;
    vlDisplay *d = gCurrentDisplay;
    // The call supplies the error code for the missing display.
    if (output && d == nullptr) return CurrentDisplayOrError(&d);
    if (output && DirectPathApplies(d, block, kind, transform)) return DrawTextDirect(state, d, block, kind);
    const bool layersOn = output && d->layersOn;
    const bool identity = IsIdentity(transform);
    // A copy, because the text's own effects are merged into it and the caller's tags must stay as
    // they are.
    vlDrawTags layerTags = tags != nullptr ? *tags : gDrawTagsDefault;
    // This has to come before rendering, so that the picture is made without the effects the layer
    // will draw.
    if (layersOn) MoveTextEffectsToTags(&block->style, &layerTags);

    // A text layer keeps its picture at scale 1; the layer engine draws it
    // again at the layer's transform.
    vlScaledText r;
    int32_t e = RenderScaledText(state, block, kind, noTags, layersOn ? nullptr : transform, flags, &r);
    if (e != 0) return e;
    vlTextPicture &pic = r.pic;

    if (!output) {
        // Text objects and re-renders take the picture as it is drawn.
        if (r.turned) {
            // The picture is turned about a zero origin, and the position it yields is dropped,
            // because the owner of the picture decides where it goes.
            int32_t x = 0, y = 0;
            if ((e = PlaceScaledText(state, &r, &x, &y, r.unscaledWidth, r.unscaledHeight, transform)) != 0) return e;
            // A plain positive scale keeps the corner's place; a turned
            // picture starts at its own corner.
            if (r.turn[1] == 0 && r.turn[2] == 0 && r.turn[0] > 0 && r.turn[3] > 0) {
                // A bitmap font scaled by 2 with a left offset of 3 gets an offset of 6, so the
                // text origin stays where it was.
                pic.left = ScaleLength(pic.left, r.turn[0]);
                pic.top = ScaleLength(pic.top, r.turn[3]);
            } else {
                pic.left = pic.top = 0;
            }
        }
        // The planes now belong to the caller, who frees them; without an out picture they are
        // released here.
        if (out != nullptr) *out = pic;
        else FreeTextPicture(&pic);
        return 0;
    }

    int32_t x = 0, y = 0;
    // A layer keeps the block as it was laid out: from the start cursor.
    const int32_t startCursorX = block->cursorX, startCursorY = block->cursorY;
    if (kind == TEXTKIND_PRINT) {
        x = ClampToInt32(static_cast<int64_t>(block->leftMargin) + pic.startX + pic.left);
        y = ClampToInt32(static_cast<int64_t>(block->cursorY) + pic.top);
        // The end position counts from the left margin in x and from the old cursor in y: margin
        // 10 and end 75 put the cursor at 85. The y of the picture is computed first because this
        // step overwrites the cursor it needs. The move happens before any drawing, so a later
        // error does not undo it.
        block->cursorX = ClampToInt32(static_cast<int64_t>(block->leftMargin) + r.endX);
        block->cursorY = ClampToInt32(static_cast<int64_t>(block->cursorY) + r.endY);
        d->cursorX = block->cursorX;
        d->cursorY = block->cursorY;
    } else {
        // Centring and alignment use the size at scale 1, as the transform is applied about the
        // anchor afterwards.
        x = ClampToInt32(static_cast<int64_t>(ResolveX(block->x, r.unscaledWidth, 0, 0.0)) + pic.left);
        y = ClampToInt32(static_cast<int64_t>(ResolveY(block->y, r.unscaledHeight, 0, 0.0)) + pic.top);
    }
    if (layersOn) {
        vlTextBlock laidOut = *block;
        // The copy gets the start cursor back, since a re-render lays the text out again from it
        // and would otherwise begin where the text ended.
        laidOut.cursorX = startCursorX;
        laidOut.cursorY = startCursorY;
        return AddTextLayer(state, kind, noTags, &laidOut, x, y, &pic, transform, &layerTags);
    }
    // From here each step runs only if the earlier ones succeeded, and all of them meet at the
    // release below. Effects come after the turn, so a shadow keeps its direction when the text is
    // rotated.
    if (!identity) e = PlaceScaledText(state, &r, &x, &y, r.unscaledWidth, r.unscaledHeight, transform);
    if (e == 0) e = ApplyTagEffects(tags, pic.bitmap, &pic.mask, &pic.alpha, pic.width, pic.height);
    if (e == 0 && OutputTargetNeedsPreparing()) e = PrepareOutputTarget(state);
    // A background picture as output gets no pixels from here, although the cursor has already
    // moved.
    if (e == 0 && d->outputKind != OUTPUT_BGPIC) {
        int32_t outWidth = 0, outHeight = 0;
        OutputTargetSize(&outWidth, &outHeight);
        if (d->doubleBuffer) AddDirtyRect(x, y, pic.width, pic.height);
        SafeBlt(state, pic.bitmap, 0, 0, d->selectedPicture, x, y, pic.width, pic.height, pic.width, pic.height,
                outWidth, outHeight, SAFEBLT_CANVAS | SAFEBLT_REDRAW, pic.mask, pic.alpha, OutputClip());
    }
    FreeTextPicture(&pic);
    return e;
}

// Prints at the display's cursor with the current text style, margins and tab stops. The length
// counts, so no terminating zero is needed, and bytes are read as ISO 8859-1.
int32_t PrintText(vlVmState *state, const char *text, int32_t length, int32_t noTags) {
    vlDisplay *d = nullptr;
    const int32_t e = CurrentDisplayOrError(&d);
    if (e != 0) return e;
    vlTextBlock block = {};
    // The style is copied, so effects moved to a layer's tags are stripped from this block and the
    // global style keeps them.
    block.style = gTextState;
    // PRINT text is placed by its cursor and margins, so this x has no influence on where it
    // appears.
    block.x = VL_POS_CENTER;
    // The text is borrowed for the length of the call; the cast only fits the field's type.
    block.text = const_cast<char *>(text);
    block.textLength = length;
    block.align = TEXTALIGN_LEFT;
    block.cursorX = d->cursorX;
    block.cursorY = d->cursorY;
    block.leftMargin = d->marginLeft;
    block.rightMargin = d->marginRight;
    std::memcpy(block.tabStops, d->tabStops, sizeof block.tabStops);
    block.tabCount = d->tabCount;
    block.encoding = ENCODING_ISO8859_1;
    return RenderText(state, &block, TEXTKIND_PRINT, noTags, nullptr, nullptr, 0, nullptr);
}
