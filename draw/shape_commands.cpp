// Box, Circle, Ellipse, Arc, Polygon and Line: arguments, the draw tags and
// their legacy positional forms, and the polygon point reader.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/run_globals.h"
#include "display/graphics/draw_tags.h"
#include "display/render/draw_tags.h"
#include "display/render/transform_matrix.h"
#include "draw/draw_library.h"
#include "draw/shape_render.h"
#include "draw/vector/path_render.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The tags of a shape command at `index`: a table (when it is the last
// argument) is read as draw tags; *legacy becomes 1 when a number stands
// there instead.
struct ShapeTags {
    vlDrawTransform transform;
    vlDrawTags tags;
    int32_t table = 0;   // stack index of the table, 0 none
    int32_t legacy = 0;  // a number at the index
};

// Starts from the global defaults on each call, so nothing carries over from an earlier command.
// With no argument at the index or a non-table there, the matrix is built from the default scale
// and angle 0; with a table, ParseDrawTags receives the transform and tags to fill.
vlErrorCode ReadShapeTags(vlVmState *state, int32_t index, int32_t width, int32_t height, int32_t flags,
                          ShapeTags *out) {
    out->transform = gDrawTransformDefault;
    out->tags = gDrawTagsDefault;
    const int32_t count = VmGetTop(state);
    if (count < index) {
        BuildTransformMatrix(&out->transform, 0, 0, width, height, out->transform.scaleX, out->transform.scaleY, 0);
        return 0;
    }
    if (VmType(state, index) == VM_TTABLE) {
        out->table = index;
        return ParseDrawTags(state, index, width, height, 0, 0, 0, &out->transform, &out->tags,
                             DRAWTAGS_DEFAULTS | flags);
    }
    // Only the table type is tested, so anything else counts as the legacy form, and the caller
    // then reads the positional arguments itself.
    out->legacy = 1;
    BuildTransformMatrix(&out->transform, 0, 0, width, height, out->transform.scaleX, out->transform.scaleY, 0);
    return 0;
}

// A final number that is the last argument turns the shape by that angle.
void ReadRotation(vlVmState *state, int32_t index, int32_t width, int32_t height, ShapeTags *t) {
    // Both tests matter: an index that is not the last argument, or not a number, leaves the
    // transform as it was.
    if (VmGetTop(state) != index || VmType(state, index) != VM_TNUMBER) return;
    // fmod keeps the sign: 450 becomes 90 and -450 becomes -90.
    const double angle = std::fmod(GetArgNumber(state, index), 360.0);
    t->transform.rotate = angle;
    // ReadShapeTags built the matrix with angle 0, so it has to be built again; setting rotate
    // alone would leave the matrix unturned.
    BuildTransformMatrix(&t->transform, 0, 0, width, height, t->transform.scaleX, t->transform.scaleY, angle);
}

// The job borrows its transform and tags from *t, and its style from the global draw style, so t
// must outlive the job. It also means a ReadRotation made after this call still reaches the job,
// which CmdBox, CmdArc and CmdLine depend on.
vlShapeDesc NewJob(int32_t type, int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour, ShapeTags *t) {
    vlShapeDesc job{};
    job.type = type;
    job.x = x;
    job.y = y;
    job.width = w;
    job.height = h;
    job.colour = colour;
    job.style = &gDrawStyle;
    job.transform = &t->transform;
    job.tags = &t->tags;
    job.insertPosition = -1;
    return job;
}

// Returns whether the key was found. Callers put their default into *value first, such as 1 for
// "clockwise" and "thickness".
int32_t TableInteger(vlVmState *state, int32_t table, const char *name, int32_t *value) {
    int32_t found = 0;
    GetTableFieldInteger(state, table, name, value, &found);
    return found;
}

// The size of a curve of radius r: 2 r + 1, refused when it does not fit.
bool CurveSize(int32_t r, int32_t *size) {
    // Computed in 64 bits so the test can see the overflow: radius 10 gives 21, 1073741823 gives
    // exactly INT32_MAX, and 1073741824 is refused.
    const int64_t s = 2 * int64_t{r} + 1;
    if (s > INT32_MAX) return false;
    *size = static_cast<int32_t>(s);
    return true;
}

// The stack index of the options table a bridged shape hands on: the
// argument at `index` when it is the last one and a table, else 0.
int32_t TagTable(vlVmState *state, int32_t index) {
    return VmGetTop(state) == index && VmType(state, index) == VM_TTABLE ? index : 0;
}

// The rest stays zero, so a caller sets just the radii, angles, corners or points its shape has.
vlBridgedShape Bridged(int32_t type, int32_t w, int32_t h) {
    vlBridgedShape b{};
    b.type = type;
    b.width = w;
    b.height = h;
    return b;
}

}  // namespace

// Reads x, y pairs from the table, closes the outline and shifts it so that its smallest x and y
// are 0. A count of 0 means reading up to the first nil. On success the caller owns *outPoints and
// releases it with std::free; on an error the buffer is freed here and no output is written.
vlErrorCode ReadPolygonPoints(vlVmState *state, int32_t table, int32_t count, int32_t *outCount,
                              vlShapeCoord **outPoints, int32_t *width, int32_t *height, int32_t *left, int32_t *top) {
    // Room for 999 points plus the closing one added after the loop.
    auto *points = static_cast<vlShapeCoord *>(std::calloc(1000, sizeof(vlShapeCoord)));
    if (!points) return ERR_MEM;
    SetErrorArgString("polygon");
    int32_t n = 0;
    for (;; n++) {
        if (count > 0 && n == count) break;
        // Reached only when reading up to a nil, because a count of up to 999 leaves the loop just
        // above; such a list may hold at most 998 points.
        if (n >= 999) {
            std::free(points);
            return ERR_INTERNAL;
        }
        double v[2];
        bool missing = false;
        for (int32_t k = 0; k < 2; k++) {
            // Indices start at 0: point 0 is at 0 and 1, point 3 at 6 and 7.
            VmRawGetIndex(state, table, 2 * n + k);
            const int32_t type = VmType(state, -1);
            // A nil ends the list only in the uncounted form; with a count it falls through to the
            // type error. A nil in place of y also drops the x already read, so half a point is
            // never stored.
            if (type == VM_TNIL && count == 0) missing = true;
            else if (type != VM_TNUMBER && !(type == VM_TSTRING && VmIsNumber(state, -1))) {
                VmSetTop(state, -2);
                std::free(points);
                return ERR_NUMTABLEARG;
            } else v[k] = VmToNumber(state, -1);
            // Takes the one value just read off the stack, keeping it level through the loop.
            VmSetTop(state, -2);
            if (missing) break;
        }
        if (missing) break;
        points[n] = {v[0], v[1]};
    }
    // Appends the first point unless the last already equals it, so three corners give four points
    // and an outline closed by the caller stays as it is.
    if (n > 0 && (points[n - 1].x != points[0].x || points[n - 1].y != points[0].y)) points[n++] = points[0];
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int32_t i = 0; i < n; i++) {
        // The i == 0 test seeds the extremes from the first point; starting from 0 would stretch
        // the box of a polygon lying wholly on one side of the origin. An empty list keeps zeros
        // and comes out 1 by 1.
        if (i == 0 || points[i].x < minX) minX = points[i].x;
        if (i == 0 || points[i].y < minY) minY = points[i].y;
        if (i == 0 || points[i].x > maxX) maxX = points[i].x;
        if (i == 0 || points[i].y > maxY) maxY = points[i].y;
    }
    for (int32_t i = 0; i < n; i++) {
        points[i].x -= minX;
        points[i].y -= minY;
    }
    // Both ends count, hence the + 1: x from 10.4 to 20.6 rounds to 10 and 21 and gives a width of
    // 12. The points were shifted by the exact minimum, whereas *left gets the rounded one.
    const int64_t w = int64_t{SaturateRound(maxX)} - SaturateRound(minX) + 1;
    const int64_t h = int64_t{SaturateRound(maxY)} - SaturateRound(minY) + 1;
    if (w > INT32_MAX || h > INT32_MAX) {
        std::free(points);
        return ERR_MEM;
    }
    *outCount = n;
    *outPoints = points;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    *left = SaturateRound(minX);
    *top = SaturateRound(minY);
    return 0;
}

// Reads either an options table or the legacy round level and angle, then goes to the path bridge,
// the direct box drawer or the general renderer, in that order.
int32_t CmdBox(vlVmState *state) {
    CheckArgCount(state, 4, 7);
    const int32_t x = GetArgInteger(state, 1), y = GetArgInteger(state, 2);
    const int32_t w = GetArgInteger(state, 3), h = GetArgInteger(state, 4);
    const int32_t colour = GetArgIntegerOpt(state, 5, 0);
    // An empty or negative size is an error except in path mode, where it is handed to PathBridge
    // as given, with no corner rounding.
    if (w <= 0 || h <= 0) {
        if (!gForcePathUseFlag) return ERR_WRONGUSAGE;
        vlBridgedShape b = Bridged(SHAPE_BOX, w, h);
        return PathBridge(state, &b, x, y, colour, TagTable(state, 6));
    }
    ShapeTags t;
    vlErrorCode e = ReadShapeTags(state, 6, w, h, 0, &t);
    if (e) return e;
    vlShapeDesc job = NewJob(SHAPE_BOX, x, y, w, h, colour, &t);
    int32_t level = 0;
    if (t.table) {
        // "roundlevel" sets all four corners and the single keys then override it, so the order
        // counts: roundlevel 20 with cornerb 50 gives 20, 50, 20, 20.
        if (TableInteger(state, t.table, "roundlevel", &level))
            for (int32_t &c : job.corners) c = level;
        const char *names[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
        for (int32_t i = 0; i < 4; i++) TableInteger(state, t.table, names[i], &job.corners[i]);
    } else if (t.legacy) {
        level = GetArgInteger(state, 6);
        for (int32_t &c : job.corners) c = level;
        ReadRotation(state, 7, w, h, &t);
    }
    // Done once for both argument forms, and before the bridge copies the corners.
    for (int32_t &c : job.corners) c = std::clamp(c, 0, 100);
    if (gForcePathUseFlag) {
        vlBridgedShape b = Bridged(SHAPE_BOX, w, h);
        for (int32_t i = 0; i < 4; i++) b.corners[i] = job.corners[i];
        return PathBridge(state, &b, x, y, colour, t.table);
    }
    int32_t done = 0;
    // done tells whether the box has been dealt with; if not, and without an error, the general
    // renderer takes over.
    e = RenderBoxDirect(state, &job, &done);
    if (e || done) return e;
    return RenderShape(state, &job, 0);
}

int32_t CmdCircle(vlVmState *state) {
    CheckArgCount(state, 3, 5);
    const int32_t x = GetArgInteger(state, 1), y = GetArgInteger(state, 2), r = GetArgInteger(state, 3);
    const int32_t colour = GetArgIntegerOpt(state, 4, 0);
    int32_t size = 0;
    // Comes before the radius checks, so in path mode a zero or negative radius reaches PathBridge
    // instead of giving ERR_WRONGUSAGE.
    if (gForcePathUseFlag) {
        vlBridgedShape b = Bridged(SHAPE_CIRCLE, 0, 0);
        b.radiusX = b.radiusY = r;
        return PathBridge(state, &b, x, y, colour, TagTable(state, 5));
    }
    if (r <= 0) return ERR_WRONGUSAGE;
    if (!CurveSize(r, &size)) return ERR_MEM;
    ShapeTags t;
    vlErrorCode e = ReadShapeTags(state, 5, size, size, DRAWTAGS_NOROTATE, &t);
    if (e) return e;
    if (t.legacy) ReadRotation(state, 5, size, size, &t);
    vlShapeDesc job = NewJob(SHAPE_CIRCLE, x, y, size, size, colour, &t);
    job.radiusX = job.radiusY = r;
    return RenderShape(state, &job, 0);
}

int32_t CmdEllipse(vlVmState *state) {
    CheckArgCount(state, 4, 6);
    const int32_t x = GetArgInteger(state, 1), y = GetArgInteger(state, 2);
    const int32_t rx = GetArgInteger(state, 3), ry = GetArgInteger(state, 4);
    const int32_t colour = GetArgIntegerOpt(state, 5, 0);
    int32_t w = 0, h = 0;
    if (gForcePathUseFlag) {
        vlBridgedShape b = Bridged(SHAPE_ELLIPSE, 0, 0);
        b.radiusX = rx;
        b.radiusY = ry;
        return PathBridge(state, &b, x, y, colour, TagTable(state, 6));
    }
    if (rx <= 0 || ry <= 0) return ERR_WRONGUSAGE;
    // Each axis has its own size: radii 10 and 5 give a box of 21 by 11.
    if (!CurveSize(rx, &w) || !CurveSize(ry, &h)) return ERR_MEM;
    ShapeTags t;
    vlErrorCode e = ReadShapeTags(state, 6, w, h, 0, &t);
    if (e) return e;
    if (t.legacy) ReadRotation(state, 6, w, h, &t);
    vlShapeDesc job = NewJob(SHAPE_ELLIPSE, x, y, w, h, colour, &t);
    job.radiusX = rx;
    job.radiusY = ry;
    return RenderShape(state, &job, 0);
}

// In path mode the angles go to PathBridge unchecked; the direct way refuses negative ones and
// draws nothing when both are equal.
int32_t CmdArc(vlVmState *state) {
    CheckArgCount(state, 6, 9);
    const int32_t x = GetArgInteger(state, 1), y = GetArgInteger(state, 2);
    const int32_t rx = GetArgInteger(state, 3), ry = GetArgInteger(state, 4);
    const int32_t start = GetArgInteger(state, 5), end = GetArgInteger(state, 6);
    const int32_t colour = GetArgIntegerOpt(state, 7, 0);
    int32_t w = 0, h = 0;
    if (gForcePathUseFlag) {
        vlBridgedShape b = Bridged(SHAPE_ARC, 0, 0);
        b.radiusX = rx;
        b.radiusY = ry;
        b.startAngle = start;
        b.endAngle = end;
        b.clockwise = 1;
        const int32_t table = TagTable(state, 8);
        // The direction stays clockwise unless the table's key or the eighth argument says
        // otherwise.
        if (table) TableInteger(state, table, "clockwise", &b.clockwise);
        else if (VmGetTop(state) >= 8) b.clockwise = GetArgInteger(state, 8);
        return PathBridge(state, &b, x, y, colour, table);
    }
    if (rx <= 0 || ry <= 0 || start < 0 || end < 0) return ERR_WRONGUSAGE;
    if (!CurveSize(rx, &w) || !CurveSize(ry, &h)) return ERR_MEM;
    ShapeTags t;
    vlErrorCode e = ReadShapeTags(state, 8, w, h, 0, &t);
    if (e) return e;
    vlShapeDesc job = NewJob(SHAPE_ARC, x, y, w, h, colour, &t);
    job.clockwise = 1;
    if (t.table) TableInteger(state, t.table, "clockwise", &job.clockwise);
    else if (t.legacy) {
        job.clockwise = GetArgInteger(state, 8);
        ReadRotation(state, 9, w, h, &t);
    }
    // Tested after the tags are read, so an error in the options is still reported for an empty
    // arc. Only equal values count as empty: 0 and 360 are drawn.
    if (start == end) return 0;
    job.radiusX = rx;
    job.radiusY = ry;
    job.startAngle = start;
    job.endAngle = end;
    return RenderShape(state, &job, 0);
}

// The points buffer belongs to this function from ReadPolygonPoints on, so each later way out has
// to free it, including the one where the tags fail.
int32_t CmdPolygon(vlVmState *state) {
    CheckArgCount(state, 4, 6);
    const int32_t x = GetArgInteger(state, 1), y = GetArgInteger(state, 2);
    CheckArgTable(state, 3);
    const int32_t count = GetArgInteger(state, 4);
    const int32_t colour = GetArgIntegerOpt(state, 5, 0);
    // Also keeps 0 away from ReadPolygonPoints, where it would mean reading up to a nil.
    if (count < 2 || count > 999) return ERR_WRONGUSAGE;
    int32_t n = 0, w = 0, h = 0, left = 0, top = 0;
    vlShapeCoord *points = nullptr;
    vlErrorCode e = ReadPolygonPoints(state, 3, count, &n, &points, &w, &h, &left, &top);
    if (e) return e;
    if (gForcePathUseFlag) {
        // The table's own coordinates: the points moved back by the minima.
        for (int32_t i = 0; i < n; i++) {
            points[i].x += left;
            points[i].y += top;
        }
        vlBridgedShape b = Bridged(SHAPE_POLYGON, w, h);
        b.points = points;
        b.pointCount = n;
        e = PathBridge(state, &b, x, y, colour, TagTable(state, 6));
        std::free(points);
        return e;
    }
    ShapeTags t;
    e = ReadShapeTags(state, 6, w, h, 0, &t);
    if (!e) {
        if (t.legacy) ReadRotation(state, 6, w, h, &t);
        // The shape sits at x plus the smallest point: (10,20), (30,20), (20,40) drawn at x 100
        // gives x 110 and a size of 21 by 21. The sum is made in double and saturated, so it
        // cannot overflow.
        vlShapeDesc job = NewJob(SHAPE_POLYGON, SaturateTrunc(static_cast<double>(x) + left),
                                 SaturateTrunc(static_cast<double>(y) + top), w, h, colour, &t);
        job.points = points;
        job.pointCount = n;
        e = RenderShape(state, &job, 0);
    }
    std::free(points);
    return e;
}

int32_t CmdLine(vlVmState *state) {
    CheckArgCount(state, 4, 7);
    const int32_t x1 = GetArgInteger(state, 1), y1 = GetArgInteger(state, 2);
    const int32_t x2 = GetArgInteger(state, 3), y2 = GetArgInteger(state, 4);
    const int32_t colour = GetArgIntegerOpt(state, 5, 0);
    // 64-bit arithmetic, as two 32-bit ends can lie further apart than an int32_t holds; x from 10
    // to 4 gives 7. The size is then capped at INT32_MAX.
    const int64_t w = std::llabs(int64_t{x2} - x1) + 1, h = std::llabs(int64_t{y2} - y1) + 1;
    const int32_t wi = static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
    const int32_t hi = static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX));
    ShapeTags t;
    vlErrorCode e = ReadShapeTags(state, 6, wi, hi, DRAWTAGS_NOSIZE, &t);
    if (e) return e;
    int32_t thickness = 1;
    if (t.table) TableInteger(state, t.table, "thickness", &thickness);
    else if (t.legacy) {
        thickness = GetArgInteger(state, 6);
        ReadRotation(state, 7, wi, hi, &t);
    }
    // The job holds the top left of the bounding box, which loses the line's direction; DrawLine
    // therefore gets the end points in their given order too.
    vlShapeDesc job = NewJob(SHAPE_LINE, std::min(x1, x2), std::min(y1, y2), wi, hi, colour, &t);
    return DrawLine(state, &job, x1, y1, x2, y2, thickness);
}
