// The plug-in calls, the path commands that need them and the path renderer.
#include "draw/vector/path_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/graphics/draw_tags.h"
#include "display/graphics/graphics_helpers.h"
#include "display/render/draw_tags.h"
#include "display/render/output_target.h"
#include "draw/draw_style.h"
#include "draw/shape_outlines.h"
#include "draw/shape_layers.h"
#include "draw/shape_render.h"
#include "draw/vector/path_layers.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "draw/vector/path_record.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/plane_blits.h"
#include "imaging/positions.h"
#include "base/latin1.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "text/font_ops.h"
#include "text/font_record.h"
#include "text/text_state.h"
#include "text/truetype_face.h"
#include "runtime/plugins/plugin_interface.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"

// Set by CheckVectorPlugin; ReleasePathFonts does nothing while it is 0.
int32_t gVectorEngineReady = 0;
int32_t gForcePathUseFlag = 0;

namespace {

// A plug-in of the foreign calling kind is never called: its calls yield 0.
bool Callable() { return gVectorPlugin && gVectorPlugin->reserved != 2; }

// Of the draw style only the antialias flag is used. The dashes are borrowed, so the result must
// not outlive the path style it was made from.
vlVectorStyle MakeStyle(const vlDrawStyle &draw, const vlPathStyle &path = gPathStyle) {
    vlVectorStyle s{};
    s.lineJoin = path.lineJoin;
    s.lineCap = path.lineCap;
    s.fillRule = path.fillRule;
    s.antiAlias = (draw.formStyle & FORM_ANTIALIAS) ? 1 : 0;
    s.dashOffset = path.dashOffset;
    s.dashes = path.dashes;
    s.dashCount = path.dashCount;
    return s;
}

// The extents of the path for a fill or a stroke of the width, after the
// translation; zeros when the plug-in cannot measure.
void Measure(const vlPath *p, const vlVectorStyle *style, int32_t fill, int32_t width, double tx, double ty,
             double box[4]) {
    vlVectorExtents r{};
    r.path = p->buffer;
    r.style = style;
    r.fill = fill;
    r.width = width;
    r.translateX = tx;
    r.translateY = ty;
    // The zeros are set before the check so that a plug-in that cannot be called gives an empty
    // box, which RenderPath reports as ERR_EMPTYPATH.
    box[0] = box[1] = box[2] = box[3] = 0;
    if (!Callable() || !gVectorPlugin->GetPathExtents) return;
    reinterpret_cast<vlGetPathExtentsFunction>(gVectorPlugin->GetPathExtents)(&r);
    box[0] = r.x0;
    box[1] = r.y0;
    box[2] = r.x1;
    box[3] = r.y1;
}

bool Draw(const vlPath *p, const vlVectorStyle *style, int32_t fill, int32_t width, int32_t colour,
          vlAlphaChannel *plane, double tx, double ty, double x0, double y0, const double matrix[6]) {
    vlVectorDraw r{};
    r.path = p->buffer;
    r.style = style;
    r.fill = fill;
    r.width = width;
    // Only the colour proper goes to the plug-in; RenderPath applies the transparency in the high
    // byte to the alpha plane afterwards.
    r.colour = colour & 0xFFFFFF;
    r.buffer = plane->data;
    r.bytesPerRow = plane->bytesPerRow;
    r.bufferWidth = plane->width;
    r.bufferHeight = plane->height;
    r.translateX = tx;
    r.translateY = ty;
    r.x0 = x0;
    r.y0 = y0;
    r.matrix = matrix;
    if (!Callable() || !gVectorPlugin->DrawPath) return false;
    return reinterpret_cast<vlDrawPathFunction>(gVectorPlugin->DrawPath)(&r) != 0;
}

// Changes the stored commands through the plug-in. The path's used count is not updated, so the
// buffer must keep its length.
void Translate(vlPath *p, double dx, double dy) {
    vlVectorTranslate r{p->buffer, dx, dy};
    if (Callable() && gVectorPlugin->TranslatePath)
        reinterpret_cast<vlTranslatePathFunction>(gVectorPlugin->TranslatePath)(&r);
}

// The path of argument 1, after the plug-in check.
vlErrorCode PathArg(vlVmState *state, vlPath **p) {
    // Checked before the lookup, so a missing plug-in is reported even when the path does not
    // exist either.
    const vlErrorCode e = CheckVectorPlugin();
    if (e) return e;
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    return FindPath(&ref, p);
}

vlErrorCode PrepareIfSelected(vlVmState *state) {
    return OutputTargetNeedsPreparing() ? PrepareOutputTarget(state) : 0;
}

// Compares as doubles, before any cast to int32; a NaN fails the comparisons and is refused. The
// area limit is 536870912 pixels: 20000 by 20000 passes, 30000 by 30000 does not.
bool FitsPicture(double w, double h) { return w >= 1 && h >= 1 && w < 0x3FFFFFF0 && h < 0x3FFFFFF0 && w * h <= double(1 << 29); }

}  // namespace

vlErrorCode CheckVectorPlugin() {
    // Once set, the flag answers without looking at gVectorPlugin again, which is why the calls
    // themselves still go through Callable.
    if (gVectorEngineReady) return 0;
    if (!gVectorPlugin) return ERR_VECGFXPLUGIN;
    gVectorEngineReady = 1;
    return 0;
}

vlErrorCode RenderPathObject(vlVmState *state, vlPath *path, int32_t x, int32_t y, int32_t colour, int32_t tagIndex) {
    if (!path->buffer) return ERR_EMPTYPATH;
    const vlErrorCode e = CheckVectorPlugin();
    if (e) return e;
    // The final 1 marks the position as relative, so the path's own origin is added to x and y. A
    // layer's redraw passes 0, as its position already contains it.
    vlPathDrawing drawing{path, &gPathStyle, &gDrawStyle, colour, 1};
    return RenderPath(state, &drawing, x, y, nullptr, tagIndex, 0, nullptr);
}

vlErrorCode RenderPath(vlVmState *state, const vlPathDrawing *drawing, int32_t x, int32_t y,
                       const vlDrawTransform *given, int32_t tagIndex, int32_t flags, vlLayerContent *into) {
    const vlPath *path = drawing->path;
    if (!path->buffer) return ERR_EMPTYPATH;
    vlDisplay *d = gCurrentDisplay;
    if (!d || !gCurrentOutputTarget) return ERR_FINDDISPLAY;
    // A redraw writes its result into the given content; it neither prepares the output target nor
    // creates another layer.
    const bool redraw = (flags & SHAPE_REDRAW) != 0 && into;
    // With layers on the path becomes a VECTORPATH layer of the display or
    // of the selected background picture.
    const bool layered = d->layersOn != 0 && !redraw;
    if (layered && d->outputKind != OUTPUT_DISPLAY && d->outputKind != OUTPUT_BGPIC) return ERR_LAYERSUPPORT2;
    vlErrorCode e = redraw ? 0 : PrepareIfSelected(state);
    if (e) return e;
    vlDrawStyle style = *drawing->style;
    int32_t colour = drawing->colour;
    // The layer draws the effects itself (the tags get them below, once read).
    vlDrawTags moved = gDrawTagsDefault;
    // The effects must leave the style before measuring, but the real tags are parsed only
    // afterwards because they need the measured size. This call therefore fills a throwaway set,
    // and the move is repeated on the real tags below.
    if (layered) MoveStyleToLayerTags(&style, &moved, &colour);
    ValidateDrawStyle(&style);
    const vlVectorStyle vstyle = MakeStyle(style, *drawing->pathStyle);
    const bool edgeOn = (style.formStyle & FORM_EDGE) && style.fillStyle != FILLNONE;
    const bool shadowOn = (style.formStyle & FORM_SHADOW) && style.fillStyle != FILLNONE;
    // An edge is measured as a stroke even on a filled shape, since it decides the outer size.
    const int32_t fillFlag = style.fillStyle != FILLNONE && !edgeOn ? 1 : 0;
    // Half of the pen falls inside the outline, so an edge of 4 is drawn with a pen of 8.
    const int32_t width = edgeOn ? 2 * style.edgeSize : style.lineWidth;

    double box[4];
    Measure(path, &vstyle, fillFlag, width, 0, 0, box);
    const double x0 = box[0], y0 = box[1];
    if (drawing->relative) {
        // For a filled circle around 50, 50 with radius 30, x0 is 20, so drawing at 0 puts its
        // left side at 20.
        x = SaturateTrunc(x + x0);
        y = SaturateTrunc(y + y0);
    }
    double mx = 0, my = 0, fx = 0, fy = 0;
    if (!fillFlag) {
        double fill[4];
        // Measures the shape without its stroke to learn how much the pen adds: a circle 60 wide
        // with an edge of 4 has a box of 68, so mx is 8 and innerW 60.
        Measure(path, &vstyle, 1, 1, -x0, -y0, fill);
        // An all-zero fill box, as a path without an inside may give, is replaced by that of a
        // one-pixel stroke.
        if (fill[0] == 0 && fill[1] == 0 && fill[2] == 0 && fill[3] == 0) Measure(path, &vstyle, 0, 1, -x0, -y0, fill);
        mx = (box[2] - box[0]) - (fill[2] - fill[0]);
        my = (box[3] - box[1]) - (fill[3] - fill[1]);
        fx = fill[0];
        fy = fill[1];
    }
    // Rounds to whole pixels: 60.4 becomes 60, while 0.4 becomes 0 and counts as an empty path.
    const double wd = std::trunc(std::fabs(box[2] - box[0]) + 0.5), hd = std::trunc(std::fabs(box[3] - box[1]) + 0.5);
    if (wd < 1 || hd < 1) return ERR_EMPTYPATH;
    // Tested with 192 added to each side, so a width of 60 is checked as 252, before any picture
    // is allocated.
    if (!FitsPicture(wd + 64 + 2 * 64, hd + 64 + 2 * 64)) return ERR_MEM;
    const int32_t innerW = std::max(0, SaturateTrunc(std::fabs(box[2] - box[0]) - mx));
    const int32_t innerH = std::max(0, SaturateTrunc(std::fabs(box[3] - box[1]) - my));

    vlDrawTransform transform = given ? *given : gDrawTransformDefault;
    vlDrawTags tags = gDrawTagsDefault;
    // A given transform comes from a layer's redraw and replaces the tag table. Without a table at
    // tagIndex the defaults stay.
    if (!given && tagIndex > 0 && VmGetTop(state) >= tagIndex) {
        e = ParseDrawTags(state, tagIndex, innerW, innerH, 0, 0, 0, &transform, &tags,
                          DRAWTAGS_DEFAULTS | DRAWTAGS_NEEDTABLE);
        if (e) return e;
    }
    if (layered) {
        // Starts from the untouched source style, because the working copy has already lost its
        // effects to the throwaway tags.
        vlDrawStyle again = *drawing->style;
        int32_t againColour = drawing->colour;
        MoveStyleToLayerTags(&again, &tags, &againColour);
    }
    // A layer is drawn untransformed first: the layer engine draws it again
    // through its transform.
    static const double kIdentity[4] = {1, 0, 0, 1};
    const double *m = layered ? kIdentity : transform.matrix;
    // The matrix carries no translation; offsets travel separately in tx and ty.
    const double matrix[6] = {m[0], m[1], m[2], m[3], 0, 0};
    double pw = wd, ph = hd, tx = 0, ty = 0;
    // On a redraw x and y are already the resolved anchor point, as stored in the layer content
    // below; resolving them again would shift the path twice.
    const int32_t anchorX = redraw ? x : ResolveX(x, innerW, 0, transform.anchorX);
    const int32_t anchorY = redraw ? y : ResolveY(y, innerH, 0, transform.anchorY);
    int32_t px = anchorX, py = anchorY;
    // An exact identity keeps the picture at the plain box size, without the turned box's margin.
    if (!(m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1)) {
        // The box turned about its anchor point: the picture holds the turned
        // box with a margin, and the translation moves it into the picture.
        const double ax = transform.anchorX * wd, ay = transform.anchorY * hd;
        const double cx[4] = {0, wd, wd, 0}, cy[4] = {0, 0, hd, hd};
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300, rminX = 1e300, rminY = 1e300;
        for (int32_t i = 0; i < 4; i++) {
            // X and Y are the corners turned about the anchor and give the picture's size and
            // place. The clamp bounds extreme scales.
            const double X = std::clamp(m[0] * (cx[i] - ax) + m[2] * (cy[i] - ay) + ax, -100000.0, 100000.0);
            const double Y = std::clamp(m[1] * (cx[i] - ax) + m[3] * (cy[i] - ay) + ay, -100000.0, 100000.0);
            minX = std::min(minX, X), minY = std::min(minY, Y), maxX = std::max(maxX, X), maxY = std::max(maxY, Y);
            // The same corners turned about the origin, as the matrix alone does, give the
            // translation instead.
            rminX = std::min(rminX, m[0] * cx[i] + m[2] * cy[i]);
            rminY = std::min(rminY, m[1] * cx[i] + m[3] * cy[i]);
        }
        if (!(maxX - minX < 300000) || !(maxY - minY < 300000)) return ERR_MEM;
        // A quarter turn {0, 1, -1, 0} of a 60 by 20 box anchored at its centre gives X 20 to 40
        // and Y -20 to 40, so the picture is 53 by 93. It moves by 4 and -36, and tx and ty are
        // -36 and -16.
        pw = std::trunc(maxX - minX) + 1 + 32;
        ph = std::trunc(maxY - minY) + 1 + 32;
        px = SaturateTrunc(px + std::trunc(minX) - 16);
        py = SaturateTrunc(py + std::trunc(minY) - 16);
        tx = rminX - 16;
        ty = rminY - 16;
        if (!FitsPicture(pw, ph)) return ERR_MEM;
    }

    // Only borrows the style, transform and tags, which must stay alive until the picture has been
    // placed or stored.
    vlShapeDesc job{};
    job.style = &style;
    job.transform = &transform;
    job.tags = &tags;
    job.width = innerW;
    job.height = innerH;
    job.colour = colour;
    job.fillStyle = style.fillStyle;
    job.edgeOn = edgeOn;
    job.shadowOn = shadowOn;
    // The unsigned shift keeps a set top bit from spreading: 0x80FF0000 gives 128, not a negative
    // number.
    job.edgeTransparency = static_cast<int32_t>(static_cast<uint32_t>(style.edgeColour) >> 24);
    job.edgeColour = style.edgeColour & 0xFFFFFF;
    job.shadowTransparency = static_cast<int32_t>(static_cast<uint32_t>(style.shadowColour) >> 24);
    job.shadowColour = style.shadowColour & 0xFFFFFF;
    int32_t pwi = static_cast<int32_t>(pw), phi = static_cast<int32_t>(ph);
    if (shadowOn) {
        int32_t sl, st, sr, sb;
        ShadowSideOffsets(style.shadowDistance, style.shadowDirection, &sl, &st, &sr, &sb);
        // The picture grows to hold the shadow, and the shape moves inside it by shapeX and
        // shapeY. Those are taken off the final position again, so the shadow does not move the
        // shape itself.
        GrowSizeForShadow(style.shadowDirection, style.shadowDistance, &pwi, &phi);
        job.shadowX = sr;
        job.shadowY = sb;
        job.shapeX = sl;
        job.shapeY = st;
    }
    vlShapePicture p;
    p.width = pwi;
    p.height = phi;
    p.bitmap = AllocBitMap(pwi, phi);
    p.alpha = AllocAlphaChannel(pwi, phi, 1);
    if (!p.bitmap || !p.alpha) return ERR_MEM;
    vlBitMap *paint = p.bitmap;
    if (edgeOn || shadowOn) {
        p.cover = AllocAlphaChannel(pwi, phi, 1);
        if (edgeOn) p.edgeCover = AllocAlphaChannel(pwi, phi, 1);
        if (style.fillStyle != FILLCOLOR) p.pattern = AllocBitMap(pwi, phi);
        if (!p.cover || (edgeOn && !p.edgeCover) || (style.fillStyle != FILLCOLOR && !p.pattern)) return ERR_MEM;
        // Stays null for a plain colour, so the painting below is skipped and the compositor takes
        // the colour from the job.
        paint = p.pattern;
    }
    if (paint) {
        // The paint covers the whole picture; the path's form comes only from the coverage planes
        // drawn next.
        if (style.fillStyle == FILLGRADIENT) DrawGradient(paint, 0, 0, pwi, phi, &style.gradient);
        else if (style.fillStyle == FILLTEXTURE) {
            if ((e = TextureFillRect(state, &job, paint, 0, 0, pwi, phi))) return e;
        } else RectFillBitMap(paint, 0, 0, pwi, phi, static_cast<uint32_t>(colour) & 0xFFFFFF);
    }
    const double ox = tx - job.shapeX, oy = ty - job.shapeY;
    // Without edge or shadow one coverage plane is enough and goes straight into the picture's
    // alpha.
    if (!edgeOn && !shadowOn) {
        if (!Draw(path, &vstyle, fillFlag, width, colour, p.alpha, ox, oy, x0, y0, matrix)) return ERR_DRAWPATH;
        const int32_t ft = static_cast<int32_t>(static_cast<uint32_t>(colour) >> 24);
        // The high byte is transparency: 0x80 scales the coverage by 127.
        if (ft) ScaleAlphaChannel(p.alpha, p.alpha, phi, 255 - ft);
    } else {
        // The edge covers its stroke and the inside it surrounds, as the edge
        // outline of a shape does; a stroke alone would leave the fill
        // without alpha.
        if (edgeOn && (!Draw(path, &vstyle, 0, width, colour, p.edgeCover, ox, oy, x0, y0, matrix) ||
                       !Draw(path, &vstyle, 1, 1, colour, p.edgeCover, ox, oy, x0, y0, matrix)))
            return ERR_DRAWPATH;
        // The fill's own coverage is kept apart from the edge's, so the compositor can tell the
        // two areas.
        if (!Draw(path, &vstyle, 1, 1, colour, p.cover, ox, oy, x0, y0, matrix)) return ERR_DRAWPATH;
        ComposeAntialiasedShape(p, &job, p.pattern);
    }
    (void)fx;
    (void)fy;
    if (redraw) {
        into->width = innerW;
        into->height = innerH;
        StoreShapePicture(p, &job, into, px - job.shapeX, py - job.shapeY);
        return 0;
    }
    if (!layered) return PlaceShapePicture(state, p, &job, px - job.shapeX, py - job.shapeY);
    // Stores the style and colour without the effects moved to the layer, or a redraw would apply
    // them twice. The commands are copied, so PathBridge may free its temporary path as soon as
    // the drawing returns.
    vlPathLayerData *data = NewPathLayerData(drawing, &style, colour, x0, y0);
    // Takes both pictures out of p, so the failure exits up to NewLayer must free them by hand.
    vlBitMap *bitmap = std::exchange(p.bitmap, nullptr);
    vlAlphaChannel *alpha = std::exchange(p.alpha, nullptr);
    if (!data) {
        FreeBitMap(bitmap);
        FreeAlphaChannel(alpha);
        return ERR_MEM;
    }
    vlLayerContent *c = AllocLayerContent();
    if (!c) {
        FreeBitMap(bitmap);
        FreeAlphaChannel(alpha);
        data->payload.free(&data->payload);
        return ERR_MEM;
    }
    // The anchor point, not the picture's corner, is stored, because a redraw starts from it.
    c->x = anchorX;
    c->y = anchorY;
    c->width = innerW;
    c->height = innerH;
    c->payload = &data->payload;
    e = NewLayer(state, OBJ_VECTORPATH, nullptr, px - job.shapeX, py - job.shapeY, p.width, p.height, &transform,
                 &tags, bitmap, nullptr, alpha, c, -1, NEWLAYER_DISPLAYCONTENT);
    if (e) return e;
    ShowNewLayer(state, &tags);
    return 0;
}

int32_t CmdDrawPath(vlVmState *state) {
    CheckArgCount(state, 3, 5);
    vlPath *p = nullptr;
    vlErrorCode e = PathArg(state, &p);
    if (e) return e;
    const int32_t x = GetArgInteger(state, 2), y = GetArgInteger(state, 3);
    const int32_t colour = GetArgIntegerOpt(state, 4, 0);
    // Index 0 tells RenderPath that there is no tag table.
    return RenderPathObject(state, p, x, y, colour, VmGetTop(state) >= 5 ? 5 : 0);
}

int32_t CmdGetPathExtents(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlPath *p = nullptr;
    const vlErrorCode e = PathArg(state, &p);
    if (e) return e;
    double box[4] = {0, 0, 0, 0};
    if (p->buffer) {
        const vlVectorStyle style = MakeStyle(gDrawStyle);
        // Follows the current draw style: the fill's extents when filling, else those of a stroke
        // of lineWidth, so the same path can give different boxes.
        Measure(p, &style, gDrawStyle.fillStyle != FILLNONE ? 1 : 0, gDrawStyle.lineWidth, 0, 0, box);
    }
    for (double v : box) VmPushNumber(state, v);
    return 4;
}

int32_t CmdGetCurrentPoint(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlPath *p = nullptr;
    const vlErrorCode e = PathArg(state, &p);
    if (e) return e;
    // An empty path, or a plug-in without this entry point, yields 0, 0 rather than an error.
    double x = 0, y = 0;
    if (p->buffer && Callable() && gVectorPlugin->GetCurrentPoint) {
        const vlVectorStyle style = MakeStyle(gDrawStyle);
        reinterpret_cast<vlGetCurrentPointFunction>(gVectorPlugin->GetCurrentPoint)(p->buffer, &style, &x, &y);
    }
    VmPushNumber(state, x);
    VmPushNumber(state, y);
    return 2;
}

int32_t CmdTranslatePath(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    vlPath *p = nullptr;
    const vlErrorCode e = PathArg(state, &p);
    if (e) return e;
    const double dx = GetArgNumber(state, 2), dy = GetArgNumber(state, 3);
    // Nothing to move counts as success, and the plug-in is not called.
    if ((dx == 0 && dy == 0) || !p->buffer) return 0;
    Translate(p, dx, dy);
    return 0;
}

int32_t CmdNormalizePath(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlPath *p = nullptr;
    const vlErrorCode e = PathArg(state, &p);
    if (e) return e;
    if (!p->buffer) return 0;
    const vlVectorStyle style = MakeStyle(gDrawStyle);
    double box[4];
    // Measured as a fill whatever the draw style, so the pen width has no say. The circle around
    // 50, 50 with radius 30 starts at 20, 20, is moved by -20, -20 and ends up around 30, 30.
    Measure(p, &style, 1, 1, 0, 0, box);
    if (box[0] != 0 || box[1] != 0) Translate(p, -box[0], -box[1]);
    return 0;
}

vlErrorCode PathBridge(vlVmState *state, const vlBridgedShape *shape, int32_t x, int32_t y, int32_t colour,
                       int32_t tagIndex) {
    vlErrorCode e = CheckVectorPlugin();
    if (e) return e;
    // Any non-null handle makes NewPath use the path's own address, so the temporary path cannot
    // clash with a script's identifier.
    vlObjectRef ref{0, reinterpret_cast<void *>(1)};
    vlPath *p = nullptr;
    if ((e = NewPath(&ref, &p))) return e;
    const double rx = shape->radiusX, ry = shape->radiusY;
    switch (shape->type) {
    case SHAPE_BOX: {
        vlPathArg args[8] = {PathReal(0), PathReal(0), PathReal(shape->width), PathReal(shape->height)};
        for (int32_t i = 0; i < 4; i++) args[4 + i] = PathInt(shape->corners[i]);
        e = PathAppendTo(p, PATH_BOX, args, 8);
        break;
    }
    case SHAPE_CIRCLE:
    case SHAPE_ELLIPSE: {
        // Centring the arc at rx, ry puts the shape's box at the origin, so the path adds no
        // offset of its own to x and y.
        const vlPathArg args[7] = {PathReal(rx), PathReal(ry), PathReal(rx), PathReal(ry),
                                   PathReal(0),  PathReal(360), PathInt(1)};
        e = PathAppendTo(p, PATH_ARC, args, 7);
        break;
    }
    case SHAPE_POLYGON:
        // The first point starts the subpath and the others add lines; the close command below
        // joins the last point to the first. An error ends the loop.
        for (int32_t i = 0; i < shape->pointCount && !e; i++) {
            const vlPathArg args[3] = {PathInt(0), PathReal(shape->points[i].x), PathReal(shape->points[i].y)};
            e = PathAppendTo(p, i == 0 ? PATH_MOVE : PATH_LINE, args, 3);
        }
        break;
    case SHAPE_ARC: {
        // Starting at the centre makes a pie slice: closing the path leads back to this point.
        const vlPathArg move[3] = {PathInt(0), PathReal(rx), PathReal(ry)};
        const vlPathArg args[7] = {PathReal(rx), PathReal(ry), PathReal(rx), PathReal(ry),
                                   PathReal(shape->startAngle), PathReal(shape->endAngle), PathInt(shape->clockwise)};
        e = PathAppendTo(p, PATH_MOVE, move, 3);
        if (!e) e = PathAppendTo(p, PATH_ARC, args, 7);
        break;
    }
    default: e = ERR_WRONGUSAGE; break;
    }
    if (!e) e = PathAppendTo(p, PATH_CLOSE, nullptr, 0);
    if (!e) e = RenderPathObject(state, p, x, y, colour, tagIndex);
    // Reached on success and on failure alike, so no exit may be added between NewPath and here
    // without freeing the path.
    FreePath(state, p);
    return e;
}

int32_t CmdForcePathUse(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    // Only stores the value; nothing is drawn or converted here.
    gForcePathUseFlag = GetArgInteger(state, 1);
    return 0;
}

vlErrorCode FreeFontVectorFont(vlFont *font) {
    if (!font || !font->vectorFont) return 0;
    if (Callable() && gVectorPlugin->FreeVectorFont)
        reinterpret_cast<vlFreeVectorFontFunction>(gVectorPlugin->FreeVectorFont)(font->vectorFont);
    // Cleared even when the plug-in could not be called, so a second call does nothing and a later
    // text command creates a new handle.
    font->vectorFont = nullptr;
    return 0;
}

void ReleasePathFonts() {
    // CmdAddTextToPath creates handles only after CheckVectorPlugin has set this flag, so while it
    // is 0 there are none of its handles to release.
    if (!gVectorEngineReady) return;
    for (vlFontCacheEntry *e = gFontCacheList; e; e = e->next) FreeFontVectorFont(e->font);
    ReleaseVectorFonts();
}

int32_t CmdAddTextToPath(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    size_t length = 0;
    const char *text = GetArgString(state, 2, &length);
    int32_t encoding = gTextEncoding;
    if (VmGetTop(state) >= 3) {
        CheckArgTable(state, 3);
        int32_t found = 0;
        GetTableFieldInteger(state, 3, "encoding", &encoding, &found);
    }
    vlErrorCode e = CheckVectorPlugin();
    if (e) return e;
    if (encoding != ENCODING_ISO8859_1 && encoding != ENCODING_UTF8) return ERR_WRONGUSAGE;
    char *converted = nullptr;
    if (encoding == ENCODING_ISO8859_1) {
        converted = Latin1ToUtf8(text);
        if (!converted) return ERR_MEM;
        text = converted;
        // The length must be taken again, as Latin-1 characters from 0x80 up become two bytes: a
        // single 0xE9 grows from 1 to 2.
        length = std::strlen(converted);
    }
    vlFont *font = gTextState.font;
    if (!font || font->kind != FONTKIND_TRUETYPE) e = ERR_VFONTTYPE;
    // The handle is created on first use and kept in the font, so later text in the same font
    // shares it.
    if (!e && !font->vectorFont) {
        FT_Face face = GetTrueTypeFace(font);
        if (face && Callable() && gVectorPlugin->CreateVectorFont)
            font->vectorFont = reinterpret_cast<vlCreateVectorFontFunction>(gVectorPlugin->CreateVectorFont)(face);
        if (!font->vectorFont) e = ERR_VFONT;
    }
    // Errors are collected in e instead of returned, so that the converted text is freed at the
    // end in any case.
    if (!e) {
        const vlObjectRef ref = GetArgObjectRef(state, 1);
        // The command stores the handle itself, not a copy of the font, so the handle must still
        // exist when the path is drawn. With 8-byte pointers, "Hello" takes 4 + 8 + 4 + 8 = 24
        // bytes.
        vlPathArg args[3] = {{vlPathArg::Pointer, 0, 0, static_cast<const char *>(font->vectorFont), 0},
                             PathInt(font->requestedSize), {vlPathArg::Text, 0, 0, text, length}};
        e = PathAppend(&ref, PATH_TEXT, args, 3);
    }
    if (converted) FreeMemory(converted);
    return e;
}
