// The shape renderer: pictures of shapes with their effects, the direct
// box, textures and lines.
#include "draw/shape_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/draw_tags.h"
#include "display/graphics/graphics_helpers.h"
#include "display/graphics/graphics_objects.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/redraw.h"
#include "display/render/display_object.h"
#include "display/render/draw_tags.h"
#include "display/render/filters.h"
#include "display/render/output_target.h"
#include "draw/cv_raster.h"
#include "draw/draw_target.h"
#include "draw/shape_layers.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/draw_state.h"
#include "imaging/kernels/coverage.h"
#include "imaging/kernels/line.h"
#include "imaging/kernels/pen.h"
#include "imaging/ops/geometry.h"
#include "imaging/ops/tone.h"
#include "imaging/pixel_format.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "imaging/positions.h"

// Frees only what the picture still owns. Whoever takes a plane over (StoreShapePicture, the
// AddShapeLayer calls) first sets its member to nullptr, so an early error return can simply leave
// and nothing is freed twice.
vlShapePicture::~vlShapePicture() {
    if (bitmap) FreeBitMap(bitmap);
    if (pattern) FreeBitMap(pattern);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
    FreeAlphaChannel(cover);
    FreeAlphaChannel(edgeCover);
}

namespace {

const double kIdentity[4] = {1, 0, 0, 1};


// Builds a pen that paints one colour, or the pattern if given, into the whole picture. A null
// mask, alpha or pattern leaves its pen fields as they were initialised. The colour's top byte is
// dropped here, so the caller must turn it into the level: 0x40FF0000 paints FF0000 at level 255 -
// 64 = 191.
vlPen PicturePen(const vlShapePicture &p, vlBitMap *target, vlMask *mask, vlAlphaChannel *alpha, uint32_t colour,
                 int32_t level, const vlBitMap *pattern) {
    vlPen pen{};
    pen.pixels = reinterpret_cast<uint32_t *>(target->pixels);
    // The pen counts rows in pixels of 4 bytes, while its mask and alpha rows below stay in bytes.
    pen.pixelsPerRow = target->bytesPerRow / 4;
    pen.bytesPerPixel = 4;
    pen.pixelFormat = target->pixelFormat;
    if (pattern) {
        pen.pattern = reinterpret_cast<const uint32_t *>(pattern->pixels);
        pen.patternPixelsPerRow = pattern->bytesPerRow / 4;
    }
    if (mask) {
        pen.maskData = mask->data;
        pen.maskBytesPerRow = mask->bytesPerRow;
    }
    if (alpha) {
        pen.alphaData = alpha->data;
        pen.alphaBytesPerRow = alpha->bytesPerRow;
    }
    pen.colour = static_cast<int32_t>(colour & 0xFFFFFF);
    pen.colourPixel = ConvertColorToPixel(colour & 0xFFFFFF, target->pixelFormat);
    pen.red = static_cast<int32_t>((colour >> 16) & 0xFF);
    pen.green = static_cast<int32_t>((colour >> 8) & 0xFF);
    pen.blue = static_cast<int32_t>(colour & 0xFF);
    pen.level = level;
    pen.baseLevel = level;
    pen.maskMode = MASKVISIBLE;
    (void)p;
    return pen;
}

void ClearPlane(vlAlphaChannel *plane) {
    // The sizes are widened before the product so that a large plane cannot overflow 32 bits.
    std::memset(plane->data, 0, static_cast<size_t>(plane->bytesPerRow) * static_cast<size_t>(plane->height));
}

// One pass of the plain renderer: the outline filled (or drawn as a closed
// line of the width) into the scratch plane and plotted at the level.
vlErrorCode PlainPass(vlShapePicture &p, const vlShapePoint *points, int32_t count, int32_t dx, int32_t dy,
                      uint32_t colour, int32_t level, const vlBitMap *pattern, int32_t outlineWidth) {
    // The shadow, edge and fill passes share this one plane. Without clearing it, a pass would
    // paint the earlier outlines again in its own colour.
    ClearPlane(p.cover);
    const vlErrorCode e = outlineWidth > 0 ? CvClosedPolyline(p.cover, points, count, dx, dy, outlineWidth, 0)
                                           : CvFillPolygon(p.cover, points, count, dx, dy, 0);
    if (e) return e;
    // A fully transparent pass paints nothing, but an error from rasterising the outline has
    // already been reported.
    if (level <= 0) return 0;
    vlPen pen = PicturePen(p, p.bitmap, p.mask, p.alpha, colour, level, pattern);
    // The last argument is 1 for hard-edged coverage, as here; the anti-aliased calls in
    // RenderShape and DrawLine pass 0.
    PlotCoveragePlane(p.cover->data, 0, 0, &pen, p.width, p.height, p.cover->bytesPerRow, 1);
    return 0;
}

// Paints the colour or pattern into the picture where the coverage says so, moved by dx, dy. The
// alpha channel takes part only in VL_COVER_ALPHA mode; after the other modes the caller must see
// to the alpha itself, which AlphaFrom does.
void PaintThrough(vlShapePicture &p, const vlAlphaChannel *coverage, int32_t dx, int32_t dy, uint32_t colour,
                  int32_t mode, int32_t level, const vlBitMap *pattern) {
    ClipBltAlphaChannel(coverage, 0, 0, p.bitmap, dx, dy, p.width, p.height, p.width, p.height, p.width, p.height,
                        colour & 0xFFFFFF, mode, mode == VL_COVER_ALPHA ? p.alpha : nullptr, level, nullptr, 0,
                        pattern);
}

// Derives the picture's alpha from the coverage. Transparency 0 takes the COPYSET mode; any other
// value scales the coverage, for example by 200 for a transparency of 55.
void AlphaFrom(vlShapePicture &p, const vlAlphaChannel *coverage, int32_t dx, int32_t dy, int32_t transparency) {
    ClipBltAlphaToAlpha(coverage, 0, 0, p.alpha, dx, dy, p.width, p.height, p.width, p.height, p.width, p.height,
                        transparency ? VL_APLANE_SCALE : VL_APLANE_COPYSET, 255 - transparency);
}

}  // namespace

// Stacks shadow, edge and fill from the finished coverage planes, bottom first. It needs p.alpha,
// and p.edgeCover too when the edge is on. It may swap p.bitmap with p.pattern and p.alpha with
// p.cover, so pointers to these planes taken before the call must not be used after it.
void ComposeAntialiasedShape(vlShapePicture &p, const vlShapeDesc *job, const vlBitMap *pattern) {
    // The unsigned cast keeps the shift from extending the sign: a top byte of FF must give 255,
    // not -1. 0 is an opaque fill, 255 an invisible one.
    const int32_t ft = static_cast<int32_t>(static_cast<uint32_t>(job->colour) >> 24);
    const uint32_t colour = static_cast<uint32_t>(job->colour) & 0xFFFFFF;
    const vlAlphaChannel *fill = p.cover, *edge = p.edgeCover;
    if (job->shadowOn) {
        // The edge outline encloses the shape, so with an edge on it is the edge that casts the
        // shadow.
        const vlAlphaChannel *c = job->edgeOn ? edge : fill;
        // The coverage was rasterised at shapeX, shapeY, so only the difference is left to move: a
        // shape at 2 with its shadow at 7 gives dx = 5.
        const int32_t dx = job->shadowX - job->shapeX, dy = job->shadowY - job->shapeY;
        PaintThrough(p, c, dx, dy, static_cast<uint32_t>(job->shadowColour), VL_COVER_SOLID, 0, nullptr);
        AlphaFrom(p, c, dx, dy, job->shadowTransparency);
    }
    if (job->edgeOn) {
        // Without a shadow the edge is the first thing in the picture, so its colour can be laid
        // down solid and its alpha set from the coverage. Over a shadow it has to be blended with
        // the colour and alpha already there.
        if (!job->shadowOn) {
            PaintThrough(p, edge, 0, 0, static_cast<uint32_t>(job->edgeColour), VL_COVER_SOLID, 0, nullptr);
            AlphaFrom(p, edge, 0, 0, job->edgeTransparency);
        } else {
            PaintThrough(p, edge, 0, 0, static_cast<uint32_t>(job->edgeColour), VL_COVER_ALPHA,
                         255 - job->edgeTransparency, nullptr);
        }
    }
    if (!job->shadowOn && !job->edgeOn) {
        // The fill alone: the coverage is the picture's alpha and the paint
        // fills the whole picture (it shows only where the alpha does).
        if (pattern) std::swap(p.bitmap, p.pattern);
        else RectFillBitMap(p.bitmap, 0, 0, p.width, p.height, colour);
        // For an opaque fill the coverage is already the wanted alpha, so the two planes change
        // places instead of being copied. A transparent fill needs it scaled by 255 - ft.
        if (ft == 0) std::swap(p.alpha, p.cover);
        else AlphaFrom(p, fill, 0, 0, ft);
    } else if (!job->edgeOn) {
        PaintThrough(p, fill, 0, 0, colour, VL_COVER_ALPHA, 255, pattern);
    } else if (ft == 255) {
        // An invisible fill changes only the alpha that the edge left inside the shape; no colour
        // is painted.
        ClipBltAlphaToAlpha(fill, 0, 0, p.alpha, 0, 0, p.width, p.height, p.width, p.height, p.width, p.height,
                            VL_APLANE_INVERT, 255);
    } else if (ft) {
        // The alpha left by the edge inside the shape is dealt with first, because the paint that
        // follows works on that alpha. The other way round, the INVERT step would act on the
        // fill's own alpha.
        ClipBltAlphaToAlpha(fill, 0, 0, p.alpha, 0, 0, p.width, p.height, p.width, p.height, p.width, p.height,
                            VL_APLANE_INVERT, 255);
        PaintThrough(p, fill, 0, 0, colour, VL_COVER_ALPHA, 255 - ft, pattern);
    } else if (job->edgeTransparency) {
        // The fill is opaque but the edge below it is not, so the edge's alpha must not stay under
        // the fill. Hence the same two steps, with the fill at full level.
        ClipBltAlphaToAlpha(fill, 0, 0, p.alpha, 0, 0, p.width, p.height, p.width, p.height, p.width, p.height,
                            VL_APLANE_INVERT, 255);
        PaintThrough(p, fill, 0, 0, colour, VL_COVER_ALPHA, 255, pattern);
    } else {
        // Edge and fill are both opaque and the edge has already set the alpha under the shape, so
        // only the colours are blended.
        PaintThrough(p, fill, 0, 0, colour, VL_COVER_BLEND, 0, pattern);
    }
}

// Moves the planes into the layer's content, which owns them from then on; p keeps only its
// scratch planes. The position is the picture's corner less the anchor's share of the job's size.
void StoreShapePicture(vlShapePicture &p, const vlShapeDesc *job, vlLayerContent *c, int32_t x, int32_t y) {
    const double ax = job->transform ? job->transform->anchorX : 0, ay = job->transform ? job->transform->anchorY : 0;
    c->picture = vlLayerPlanes{std::exchange(p.bitmap, nullptr), std::exchange(p.mask, nullptr),
                               std::exchange(p.alpha, nullptr)};
    // The anchor offset is truncated on its own and the difference is taken in double, so extreme
    // positions saturate instead of overflowing. With x = 100, width 51 and anchor 0.5 the offset
    // is 25 and the result 75.
    c->drawnX = SaturateTrunc(static_cast<double>(x) - SaturateTrunc(job->width * ax));
    c->drawnY = SaturateTrunc(static_cast<double>(y) - SaturateTrunc(job->height * ay));
    c->drawnWidth = p.width;
    c->drawnHeight = p.height;
}

// Draws the picture on the current output and leaves its planes with p, whose destructor frees
// them. The tag effects come first, so their errors are returned even when nothing is drawn
// afterwards.
vlErrorCode PlaceShapePicture(vlVmState *state, vlShapePicture &p, const vlShapeDesc *job, int32_t x, int32_t y) {
    vlDisplay *d = gCurrentDisplay;
    const double ax = job->transform ? job->transform->anchorX : 0, ay = job->transform ? job->transform->anchorY : 0;
    x = SaturateTrunc(static_cast<double>(x) - SaturateTrunc(job->width * ax));
    y = SaturateTrunc(static_cast<double>(y) - SaturateTrunc(job->height * ay));
    // The mask and alpha are passed by address because the effects may replace them; p must hold
    // whatever they leave.
    const vlErrorCode e = ApplyTagEffects(job->tags, p.bitmap, &p.mask, &p.alpha, p.width, p.height);
    if (e) return e;
    const bool layerScaled = d->outputKind == OUTPUT_DISPLAY && d->layerScale && d->scaleWidth && d->scaleHeight &&
                             (d->scaleX != 1 || d->scaleY != 1);
    // A background picture, or a display whose layers are scaled, gets no direct drawing, and the
    // result is still 0.
    if (d->outputKind == OUTPUT_BGPIC || layerScaled) return 0;
    int32_t outWidth = 0, outHeight = 0;
    OutputTargetSize(&outWidth, &outHeight);
    if (d->doubleBuffer) AddDirtyRect(x, y, p.width, p.height);
    // The alpha channel takes precedence: the mask is passed only when there is no alpha.
    SafeBlt(state, p.bitmap, 0, 0, d->selectedPicture, x, y, p.width, p.height, p.width, p.height, outWidth, outHeight,
            SAFEBLT_CANVAS | SAFEBLT_REDRAW, p.alpha ? nullptr : p.mask, p.alpha,
            gCurrentOutputTarget ? gCurrentOutputTarget->clipRegion : nullptr);
    return 0;
}

namespace {

vlErrorCode PrepareIfSelected(vlVmState *state) {
    return OutputTargetNeedsPreparing() ? PrepareOutputTarget(state) : 0;
}

bool HasTransparency(uint32_t c) { return (c >> 24) != 0; }

// A layer's record goes with the layer once AddShapeLayer has it; until
// then it is freed on every way out.
struct ShapeDataGuard {
    // A reference to the caller's pointer, not a copy. Setting that pointer to nullptr while
    // passing the record to AddShapeLayer is what stops the destructor from freeing it.
    vlShapeLayerData *&data;
    ~ShapeDataGuard() {
        if (data) data->payload.free(&data->payload);
    }
};

}  // namespace

// Tiles the style's texture brush over the rectangle, in a scaled copy when the transform changes
// its size. A brush without a bitmap counts as not found.
vlErrorCode TextureFillRect(vlVmState *state, const vlShapeDesc *job, vlBitMap *bitmap, int32_t x, int32_t y,
                            int32_t width, int32_t height) {
    const vlDrawStyle *style = job->style ? job->style : &gDrawStyle;
    vlBrush *brush = nullptr;
    const vlErrorCode e = FindBrush(state, &style->textureBrush, &brush, 0);
    if (e) return e;
    if (!brush->bitmap) return ERR_FINDBRUSH;
    const double *m = job->transform ? job->transform->matrix : kIdentity;
    // Only the two diagonal factors size the tile. Mirroring does not count, so -2 scales like 2,
    // and rotation or shear terms are ignored.
    const double sx = std::fabs(m[0]), sy = std::fabs(m[3]);
    if (sx != 1 || sy != 1) {
        // A tile keeps at least one pixel each way: a brush 10 wide at 0.05 truncates to 0 and
        // becomes 1. The pixel count is then limited to 2^28, computed in 64 bits.
        const int32_t tw = std::max(1, SaturateTrunc(brush->width * sx)), th = std::max(1, SaturateTrunc(brush->height * sy));
        if (int64_t{tw} * th > (int64_t{1} << 28)) return ERR_MEM;
        vlBitMap *scaled = nullptr;
        vlMask *mask = nullptr;
        vlAlphaChannel *alpha = nullptr;
        const int32_t smooth = gCurrentDisplay ? gCurrentDisplay->smoothScale : 0;
        const vlErrorCode s = ScaleBitMap(brush->bitmap, nullptr, nullptr, 0, 0, nullptr, brush->width, brush->height,
                                          tw, th, smooth, &scaled, &mask, &alpha);
        if (s || !scaled) return s ? s : ERR_MEM;
        TileBitMap(bitmap, x, y, width, height, scaled, style->textureX, style->textureY, tw, th, 0, 0);
        FreeBitMap(scaled);
        FreeMask(mask);
        FreeAlphaChannel(alpha);
        return 0;
    }
    TileBitMap(bitmap, x, y, width, height, brush->bitmap, style->textureX, style->textureY, brush->width,
               brush->height, 0, 0);
    return 0;
}

// Renders the shape into a picture of its own and hands it to one of three places: the content of
// an existing layer (SHAPE_REDRAW), a new layer (layers on), or the current output. The job is
// changed on the way: its layout fields are filled in and its style, tags and colour may be
// replaced.
vlErrorCode RenderShape(vlVmState *state, vlShapeDesc *job, int32_t flags) {
    vlDisplay *d = gCurrentDisplay;
    if (!d || !gCurrentOutputTarget) return ERR_FINDDISPLAY;
    // A redraw fills the content of an existing layer, so it must not count as layered although
    // layers are on; otherwise it would add another layer.
    const bool redraw = (flags & SHAPE_REDRAW) != 0;
    // With layers on the shape becomes a layer of the display or of the
    // selected background picture.
    const bool layered = d->layersOn != 0 && !redraw;
    if (layered && d->outputKind != OUTPUT_DISPLAY && d->outputKind != OUTPUT_BGPIC) return ERR_LAYERSUPPORT2;
    const double *m = job->transform ? job->transform->matrix : kIdentity;
    const bool turned = !IsIdentityMatrix(m);
    // A border's line width is given for the transform already.
    const double scale = flags & SHAPE_BORDER ? 1.0 : std::fabs(m[0]);
    // An outline wider than OpenCV draws is not drawn at all.
    const vlDrawStyle &given = job->style ? *job->style : gDrawStyle;
    // This is tested before the output is prepared and is no error. A width of 130 at scale 2
    // gives 260 and is dropped, while 127 gives 254 and is drawn.
    if (given.fillStyle == FILLNONE && SaturateRound(given.lineWidth * scale) > 255) return 0;
    vlErrorCode e = redraw ? 0 : PrepareIfSelected(state);
    if (e) return e;
    const double ax = job->transform ? job->transform->anchorX : 0, ay = job->transform ? job->transform->anchorY : 0;
    // A redraw brings final coordinates; otherwise position constants are resolved from the size
    // and anchor.
    const int32_t x = redraw ? job->x : ResolveX(job->x, job->width, 0, ax);
    const int32_t y = redraw ? job->y : ResolveY(job->y, job->height, 0, ay);

    // Style and tags are copied because the steps below change them, and neither the caller's data
    // nor the global defaults may be affected.
    vlDrawStyle style = job->style ? *job->style : gDrawStyle;
    vlDrawTags layerTags = job->tags ? *job->tags : gDrawTagsDefault;
    if (layered) {
        // This must run before the record is made, because it can alter the style and colour that
        // the record keeps.
        MoveStyleToLayerTags(&style, &layerTags, &job->colour);
        job->tags = &layerTags;
    }
    vlShapeLayerData *data = nullptr;
    if (layered) {
        ValidateDrawStyle(&style);
        // The record takes the style before line width and shadow distance are scaled below. With
        // the scaled values in it, a later redraw would apply the transform twice.
        data = NewShapeLayerData(job, x, y, &style, job->colour);
        if (!data) return ERR_MEM;
    }
    if (layered && turned) {
        // The layer engine draws the shape through the transform.
        e = AddShapeLayer(state, job->type, x, y, job->width, job->height, x, y, 0, 0, job->transform, &layerTags,
                          nullptr, nullptr, nullptr, data, job->insertPosition, flags | NEWLAYER_DISPLAYCONTENT);
        if (e) return e;
        ShowNewLayer(state, &layerTags);
        return 0;
    }
    style.shadowDistance = SaturateRound(style.shadowDistance * scale);
    style.lineWidth = SaturateRound(style.lineWidth * scale);
    // Validated again because scaling can push the values out of their range.
    ValidateDrawStyle(&style);
    // BuildShapeEdges and TextureFillRect read the style through the job, so the scaled copy has
    // to be in place before them. It is a local, so this pointer is valid only during the call.
    job->style = &style;
    // The record goes with the layer from here on, also when it is not made.
    ShapeDataGuard guard{data};

    e = AllocDrawBuffers();
    if (e) return e;
    // Both outlines live in shared buffers, so nothing may refill these until the last one has
    // been rasterised.
    vlShapePoint *shape = gDrawBuffers.points[0], *edge = gDrawBuffers.points[1];
    int32_t ns = 0, ne = 0;
    // Fills in the job's effects and picture layout; edgeOn, shadowOn, antiAlias, shapeX and the
    // picture size are used only after this.
    e = BuildShapeEdges(job, shape, &ns, edge, &ne);
    if (e) return e;
    // An arc's outline starts with two points that hold the bounds of the whole ellipse. They
    // serve the layout and would show as false corners if drawn.
    const int32_t skip = job->type == SHAPE_ARC ? 2 : 0;
    const int32_t edgeSize = job->edgeOn ? job->edgeSize : 0;

    vlShapePicture p;
    p.width = job->pictureWidth;
    p.height = job->pictureHeight;
    const uint32_t colour = static_cast<uint32_t>(job->colour);
    // A mask can only show or hide a pixel, so anything partly transparent or smoothed needs an
    // alpha channel. Exactly one of the two is requested.
    const bool wantAlpha = job->antiAlias || HasTransparency(colour) || job->edgeTransparency || job->shadowTransparency;
    p.bitmap = AllocBitMap(p.width, p.height);
    p.cover = AllocAlphaChannel(p.width, p.height, 1);
    if (wantAlpha) p.alpha = AllocAlphaChannel(p.width, p.height, 1);
    else p.mask = AllocMask(p.bitmap, p.width, p.height, 1);
    if (!p.bitmap || !p.cover || !(p.alpha || p.mask)) return ERR_MEM;
    if (job->fillStyle == FILLGRADIENT || job->fillStyle == FILLTEXTURE) {
        p.pattern = AllocBitMap(p.width, p.height);
        if (!p.pattern) return ERR_MEM;
        // The pattern starts inside the edge: with shapeX = 0 and an edge of 4 it begins at column
        // 4.
        int32_t px = job->shapeX + edgeSize, py = job->shapeY + edgeSize, pw = job->outlineWidth, ph = job->outlineHeight;
        // With anti-aliasing it has to fill the whole picture, since ComposeAntialiasedShape may
        // use the pattern itself as the picture.
        if (job->antiAlias) px = 0, py = 0, pw = p.width, ph = p.height;
        if (job->fillStyle == FILLGRADIENT) DrawGradient(p.pattern, px, py, pw, ph, &style.gradient);
        else if ((e = TextureFillRect(state, job, p.pattern, px, py, pw, ph))) return e;
    }
    const int32_t ft = static_cast<int32_t>(colour >> 24);
    // An outline alone is drawn without shadow or edge, using the scaled line width.
    if (job->fillStyle == FILLNONE) {
        ClearPlane(p.cover);
        e = CvClosedPolyline(p.cover, shape + skip, ns - skip, job->shapeX, job->shapeY, style.lineWidth, job->antiAlias);
        if (e) return e;
        vlPen pen = PicturePen(p, p.bitmap, p.mask, p.alpha, colour, 255 - ft, nullptr);
        PlotCoveragePlane(p.cover->data, 0, 0, &pen, p.width, p.height, p.cover->bytesPerRow, job->antiAlias ? 0 : 1);
    } else if (!job->antiAlias) {
        // Shadow, edge and fill are painted in this order, each over the one before.
        if (job->shadowOn) {
            const vlShapePoint *pts = job->edgeOn ? edge : shape;
            const int32_t n = job->edgeOn ? ne : ns;
            const int32_t off = job->edgeOn ? 0 : edgeSize;
            e = PlainPass(p, pts + skip, n - skip, job->shadowX - off, job->shadowY - off,
                          static_cast<uint32_t>(job->shadowColour), 255 - job->shadowTransparency, nullptr, 0);
            if (e) return e;
        }
        if (job->edgeOn) {
            e = PlainPass(p, edge + skip, ne - skip, job->shapeX, job->shapeY, static_cast<uint32_t>(job->edgeColour),
                          255 - job->edgeTransparency, nullptr, 0);
            if (e) return e;
        }
        e = PlainPass(p, shape + skip, ns - skip, job->shapeX, job->shapeY, colour, 255 - ft, p.pattern, 0);
        if (e) return e;
    } else {
        // Here the outlines only become coverage. The edge gets its own plane because
        // ComposeAntialiasedShape needs both at once; nothing is painted before it.
        e = CvFillPolygon(p.cover, shape + skip, ns - skip, job->shapeX, job->shapeY, 1);
        if (e) return e;
        if (job->edgeOn) {
            p.edgeCover = AllocAlphaChannel(p.width, p.height, 1);
            if (!p.edgeCover) return ERR_MEM;
            e = CvFillPolygon(p.edgeCover, edge + skip, ne - skip, job->shapeX, job->shapeY, 1);
            if (e) return e;
        } else if (job->shadowOn && edgeSize == 0) {
            // The shadow goes through the fill coverage.
        }
        ComposeAntialiasedShape(p, job, p.pattern);
    }
    // The picture's corner is moved back so that the shape, not its margin or edge, lands on x, y:
    // x = 100 with shapeX = 2 and an edge of 4 puts the picture at 94.
    const int32_t px = x - job->shapeX - edgeSize, py = y - job->shapeY - edgeSize;
    if (redraw) {
        StoreShapePicture(p, job, job->layerContent, px, py);
        return 0;
    }
    if (!layered) return PlaceShapePicture(state, p, job, px, py);
    // The layer owns the picture from here on, also when it is not made.
    vlBitMap *bitmap = std::exchange(p.bitmap, nullptr);
    vlMask *mask = std::exchange(p.mask, nullptr);
    vlAlphaChannel *alpha = std::exchange(p.alpha, nullptr);
    // The record's pointer is cleared within the call, which disarms the guard, just as the planes
    // were taken out of p above. The picture size in p is still valid.
    e = AddShapeLayer(state, job->type, x, y, job->width, job->height, px, py, p.width, p.height, job->transform,
                      &layerTags, bitmap, mask, alpha, std::exchange(data, nullptr), job->insertPosition,
                      flags | NEWLAYER_DISPLAYCONTENT);
    if (e) return e;
    // The layer engine shows it: at once on a display, queued on a selected
    // background picture.
    ShowNewLayer(state, &layerTags);
    return 0;
}

// Draws a plain box straight into the target without a picture. *done stays 0 with result 0
// whenever this road does not fit, and the caller must then draw the box another way. Once it is 1
// the box is dealt with, even if it lies wholly outside the area.
vlErrorCode RenderBoxDirect(vlVmState *state, vlShapeDesc *job, int32_t *done) {
    *done = 0;
    vlDisplay *d = gCurrentDisplay;
    if (!d || !gCurrentOutputTarget || d->layersOn) return 0;
    const vlDrawStyle *style = job->style ? job->style : &gDrawStyle;
    const double *m = job->transform ? job->transform->matrix : kIdentity;
    if (job->corners[0] || job->corners[1] || job->corners[2] || job->corners[3]) return 0;
    if (!(m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1)) return 0;
    // The frame below is made of rectangles one pixel thick, so wider lines do not fit here.
    if (style->fillStyle == FILLNONE && style->lineWidth > 1) return 0;
    if (style->formStyle & FORM_ANTIALIAS) return 0;
    const bool edgeOn = (style->formStyle & FORM_EDGE) && style->fillStyle != FILLNONE;
    const bool shadowOn = (style->formStyle & FORM_SHADOW) && style->fillStyle != FILLNONE;
    const uint32_t colour = static_cast<uint32_t>(job->colour);
    const bool display = d->outputKind == OUTPUT_DISPLAY;
    // The direct road covers the plain box; the others are drawn as pictures.
    if (edgeOn || shadowOn) return 0;
    if (!display && !(d->outputKind == OUTPUT_BRUSH || d->outputKind == OUTPUT_MASK ||
                      d->outputKind == OUTPUT_ALPHACHANNEL))
        return 0;
    if (display && (style->fillStyle == FILLTEXTURE || HasTransparency(colour))) return 0;
    if (job->tags && (AnyFilterActive(job->tags->filters) || job->tags->transparency)) return 0;
    vlErrorCode e = PrepareIfSelected(state);
    if (e) return e;
    vlDrawTarget t;
    if (!CurrentDrawTarget(&t)) return 0;
    // Plain rectangles cannot follow a shaped clip region.
    if (t.clip && t.clip->shape) return 0;
    const double ax = job->transform ? job->transform->anchorX : 0, ay = job->transform ? job->transform->anchorY : 0;
    int32_t x = ResolveX(job->x, job->width, 0, ax), y = ResolveY(job->y, job->height, 0, ay);
    // The anchor is rounded exactly as in PlaceShapePicture, so a box lands on the same pixels by
    // either road.
    x = SaturateTrunc(static_cast<double>(x) - SaturateTrunc(job->width * ax));
    y = SaturateTrunc(static_cast<double>(y) - SaturateTrunc(job->height * ay));
    if (SpritesOverlapRect(gCurrentOutputTarget, x, y, job->width, job->height)) return 0;
    // The unclipped box is kept beside the clipped one: the gradient and the frame's sides are
    // worked out from the full size.
    const int32_t bx = x, by = y, bw = job->width, bh = job->height;
    int32_t cx = x, cy = y, cw = bw, ch = bh, sides = 0;
    const bool visible = ClipRectToArea(&cx, &cy, &cw, &ch, t.areaX, t.areaY, t.areaWidth, t.areaHeight, &sides);
    // DrawGradient below gets the full box, not the clipped part, so nothing may stick out of the
    // area.
    if (style->fillStyle == FILLGRADIENT && sides) return 0;
    // Tiling starts at the corner of the drawn rectangle. A cut on the left or top would shift the
    // texture; a cut on the right or bottom only shortens it.
    if (style->fillStyle == FILLTEXTURE && (sides & (CLIPPED_LEFT | CLIPPED_TOP))) return 0;
    *done = 1;
    if (!visible) return 0;
    const int32_t opacity = 255 - static_cast<int32_t>(colour >> 24);
    const uint32_t rgb = colour & 0xFFFFFF;
    // The rectangles that are drawn: the whole box, or its four sides.
    struct Rect {
        int32_t x, y, w, h;
    };
    Rect rects[4];
    int32_t count = 0;
    if (style->fillStyle == FILLNONE) {
        // The upright sides leave out the first and last row, so the corners are not tinted twice
        // with a transparent colour. A 10 x 5 box gives two rows of 10 and two columns of 3.
        const Rect sidesOf[4] = {{bx, by, bw, 1}, {bx, by + bh - 1, bw, 1}, {bx, by + 1, 1, bh - 2}, {bx + bw - 1, by + 1, 1, bh - 2}};
        for (const Rect &r : sidesOf) {
            Rect c = r;
            // A box two pixels high has upright sides of height 0, which are skipped.
            if (c.w <= 0 || c.h <= 0) continue;
            if (ClipRectToArea(&c.x, &c.y, &c.w, &c.h, t.areaX, t.areaY, t.areaWidth, t.areaHeight, nullptr))
                rects[count++] = c;
        }
    } else {
        rects[count++] = {cx, cy, cw, ch};
    }
    for (int32_t i = 0; i < count; i++) {
        const Rect &r = rects[i];
        // A transparent colour is tinted into the bitmap only when the target has no alpha
        // channel. With one, the plain colour is written and the opacity goes into the alpha
        // below.
        if (t.bitmap && (display || t.kind == OUTPUT_BRUSH)) {
            if (style->fillStyle == FILLGRADIENT) DrawGradient(t.bitmap, bx, by, bw, bh, &style->gradient);
            else if (style->fillStyle == FILLTEXTURE) {
                if ((e = TextureFillRect(state, job, t.bitmap, r.x, r.y, r.w, r.h))) return e;
            } else if (opacity != 255 && !t.alpha) TintBitMap(t.bitmap, r.x, r.y, r.w, r.h, rgb, opacity);
            else RectFillBitMap(t.bitmap, r.x, r.y, r.w, r.h, rgb);
        }
        // Beside a bitmap the mask just follows the drawing; the global mask mode counts only when
        // the mask itself is the target.
        if (t.mask) FillMaskRect(t.mask, r.x, r.y, r.w, r.h, t.bitmap ? MASKVANILLACOPY : gMaskMode);
        if (t.alpha) {
            // Beside a bitmap the alpha takes the colour's opacity. When the alpha channel is
            // itself the target, the global intensity is used, with VANILLACOPY standing for 255.
            const int32_t value = t.bitmap ? opacity : gAlphaIntensity == VANILLACOPY ? 255 : gAlphaIntensity;
            FillAlphaChannelRect(t.alpha, r.x, r.y, r.w, r.h, static_cast<uint8_t>(value));
        }
    }
    if (display) {
        if (!d->refreshHeld) RefreshDisplayArea(state, cx, cy, d, cx, cy, cw, ch);
    } else if (d->doubleBuffer) {
        AddDirtyRect(cx, cy, cw, ch);
    }
    return 0;
}

// Follows the same three roads as RenderShape: redraw, new layer or direct output. The transform
// is applied to the end points, not to the finished picture.
vlErrorCode DrawLine(vlVmState *state, vlShapeDesc *job, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t thickness, int32_t flags) {
    vlDisplay *d = gCurrentDisplay;
    if (!d || !gCurrentOutputTarget) return ERR_FINDDISPLAY;
    const bool redraw = (flags & SHAPE_REDRAW) != 0;
    const bool layered = d->layersOn != 0 && !redraw;
    if (layered && d->outputKind != OUTPUT_DISPLAY && d->outputKind != OUTPUT_BGPIC) return ERR_LAYERSUPPORT2;
    vlErrorCode e = redraw ? 0 : PrepareIfSelected(state);
    if (e) return e;
    const vlDrawStyle *style = job->style ? job->style : &gDrawStyle;
    const double *m = job->transform ? job->transform->matrix : kIdentity;
    const double ax = job->transform ? job->transform->anchorX : 0, ay = job->transform ? job->transform->anchorY : 0;
    if (!redraw) {
        // Each end is resolved as an object one pixel in size.
        x1 = ResolveX(x1, 1, 0, ax);
        y1 = ResolveY(y1, 1, 0, ay);
        x2 = ResolveX(x2, 1, 0, ax);
        y2 = ResolveY(y2, 1, 0, ay);
    }
    // A LINE layer keeps the end points, the thickness and the colour.
    vlShapeLayerData *data = nullptr;
    // Taken before any transform, because the layer and its record keep the untransformed line.
    const int32_t left0 = std::min(x1, x2), top0 = std::min(y1, y2);
    if (layered) {
        // The record is made from a copy, so the caller's job keeps its type, size and points.
        vlShapeDesc line = *job;
        line.type = SHAPE_LINE;
        // Both ends belong to the line, so 14 to 10 is 5 wide. The difference of two 32-bit values
        // may need 64 bits, hence the widening and the limit.
        line.width = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{x2} - x1) + 1, INT32_MAX));
        line.height = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{y2} - y1) + 1, INT32_MAX));
        line.points = nullptr;
        line.pointCount = 0;
        data = NewShapeLayerData(&line, left0, top0, style, job->colour);
        if (!data) return ERR_MEM;
        data->lineX1 = x1;
        data->lineY1 = y1;
        data->lineX2 = x2;
        data->lineY2 = y2;
        data->thickness = thickness;
    }
    vlDrawTags layerTags = job->tags ? *job->tags : gDrawTagsDefault;
    // As in RenderShape, the record goes to AddShapeLayer before the guard exists, and without a
    // picture.
    if (layered && !IsIdentityMatrix(m)) {
        // The layer engine draws the line through the transform.
        e = AddShapeLayer(state, SHAPE_LINE, left0, top0, data->width, data->height, left0, top0, 0, 0,
                          job->transform, &layerTags, nullptr, nullptr, nullptr, data, job->insertPosition,
                          NEWLAYER_DISPLAYCONTENT);
        if (e) return e;
        ShowNewLayer(state, &layerTags);
        return 0;
    }
    ShapeDataGuard guard{data};
    if (!IsIdentityMatrix(m)) {
        const int64_t w = std::llabs(int64_t{x2} - x1) + 1, h = std::llabs(int64_t{y2} - y1) + 1;
        // The line turns about the anchor point of its box. From x = 0 to 10 with anchor 0.5 the
        // box is 11 wide and the pivot 5; doubling the width moves the ends to -5 and 15.
        const double px = std::min(x1, x2) + SaturateTrunc(static_cast<double>(w) * ax);
        const double py = std::min(y1, y2) + SaturateTrunc(static_cast<double>(h) * ay);
        auto turn = [&](int32_t *x, int32_t *y) {
            const double dx = *x - px, dy = *y - py;
            const double nx = px + SaturateTrunc(m[0] * dx + m[2] * dy), ny = py + SaturateTrunc(m[1] * dx + m[3] * dy);
            *x = SaturateTrunc(nx);
            *y = SaturateTrunc(ny);
        };
        turn(&x1, &y1);
        turn(&x2, &y2);
        thickness = SaturateTrunc(thickness * std::fabs(m[0]));
    }
    // Applies to lines without a transform as well. It also brings back a thickness that scaling
    // truncated to 0.
    thickness = std::clamp(thickness, 1, 64);
    const uint32_t colour = static_cast<uint32_t>(job->colour);
    const int32_t opacity = 255 - static_cast<int32_t>(colour >> 24);
    const bool aa = (style->formStyle & FORM_ANTIALIAS) != 0;
    // The picture: the end points' box grown by the thickness (and the
    // anti-aliasing margin).
    const int32_t grow = thickness + (aa && thickness > 1 ? 5 : 0);
    const int32_t shift = thickness / 2 + (aa && thickness > 1 ? 2 : 0);
    const int64_t left = std::min(x1, x2), top = std::min(y1, y2);
    const int64_t pw = std::llabs(int64_t{x2} - x1) + 1 + grow, ph = std::llabs(int64_t{y2} - y1) + 1 + grow;
    // Each side is limited before the product is formed, so the product fits in 64 bits, and the
    // casts to 32 bits below are exact.
    if (pw > 0x3FFFFFF0 || ph > 0x3FFFFFF0 || pw * ph > (int64_t{1} << 29)) return ERR_MEM;
    vlShapePicture p;
    p.width = static_cast<int32_t>(pw);
    p.height = static_cast<int32_t>(ph);
    p.bitmap = AllocBitMap(p.width, p.height);
    const bool useAlpha = opacity != 255 || aa;
    if (useAlpha) p.alpha = AllocAlphaChannel(p.width, p.height, 1);
    else p.mask = AllocMask(p.bitmap, p.width, p.height, 1);
    if (!p.bitmap || !(p.alpha || p.mask)) return ERR_MEM;
    // End points relative to the picture: the smaller coordinate lands at shift, the larger one at
    // shift plus the distance.
    const int32_t lx1 = static_cast<int32_t>(x1 - left + shift), ly1 = static_cast<int32_t>(y1 - top + shift);
    const int32_t lx2 = static_cast<int32_t>(x2 - left + shift), ly2 = static_cast<int32_t>(y2 - top + shift);
    // A thin line is plotted by the pen straight into the picture and needs no coverage plane.
    // PicturePen does not set the pen's width, so it is set here.
    if (thickness == 1) {
        vlPen pen = PicturePen(p, p.bitmap, p.mask, p.alpha, colour, opacity, nullptr);
        pen.width = 1;
        if (aa) DrawAntialiasedLine(&pen, lx1, ly1, lx2, ly2);
        else DrawThickLine(&pen, lx1, ly1, lx2, ly2);
    } else {
        p.cover = AllocAlphaChannel(p.width, p.height, 1);
        if (!p.cover) return ERR_MEM;
        e = CvLine(p.cover, lx1, ly1, lx2, ly2, thickness, aa);
        if (e) return e;
        vlPen pen = PicturePen(p, p.bitmap, p.mask, p.alpha, colour, opacity, nullptr);
        PlotCoveragePlane(p.cover->data, 0, 0, &pen, p.width, p.height, p.cover->bytesPerRow, aa ? 0 : 1);
    }
    vlShapeDesc placed = *job;
    // With size 0 the anchor offset in StoreShapePicture and PlaceShapePicture comes to 0. The
    // anchor has already gone into the end points and would otherwise count twice.
    placed.width = 0;
    placed.height = 0;
    const int32_t px = static_cast<int32_t>(left - shift), py = static_cast<int32_t>(top - shift);
    if (redraw) {
        StoreShapePicture(p, &placed, job->layerContent, px, py);
        return 0;
    }
    if (!layered) return PlaceShapePicture(state, p, &placed, px, py);
    vlBitMap *bitmap = std::exchange(p.bitmap, nullptr);
    vlMask *mask = std::exchange(p.mask, nullptr);
    vlAlphaChannel *alpha = std::exchange(p.alpha, nullptr);
    // Read beforehand because the order in which call arguments are evaluated is not fixed: the
    // exchange below could clear data before its size is read.
    const int32_t width = data->width, height = data->height;
    e = AddShapeLayer(state, SHAPE_LINE, left0, top0, width, height, px, py, p.width, p.height, job->transform,
                      &layerTags, bitmap, mask, alpha, std::exchange(data, nullptr), job->insertPosition,
                      NEWLAYER_DISPLAYCONTENT);
    if (e) return e;
    ShowNewLayer(state, &layerTags);
    return 0;
}
