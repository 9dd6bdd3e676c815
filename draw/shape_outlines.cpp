// Shape outlines, edges, the picture layout and the point helpers.
#include "draw/shape_outlines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/bgpic/bgpic_record.h"
#include "display/graphics/draw_tags.h"

namespace {

// Turns a shape job into integer outline and edge points and works out how large a picture they
// need. BuildShapeEdges drives this: it copies the style into the job, has BuildShapeOutline
// compute points in doubles, rounds them, moves their box to 0,0 and then adds room for edge,
// shadow, smoothing and line width. Curved outlines take the matrix in while their points are
// computed, whereas polygons and square-cornered boxes are transformed after rounding. Scratch
// points live in gDrawBuffers.coords or in static fallback arrays, so two builds must not overlap.
// The clipping, transform and shadow helpers at the end keep no state.
const double kIdentity[4] = {1, 0, 0, 1};

// The comparison is exact, so a matrix that is off by a rounding error counts as a transform and
// goes through the anchor shift.
bool IsIdentity(const double m[4]) { return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1; }

// A job without a transform behaves as identity with anchor 0,0, so callers need no null test of
// their own.
const double *JobMatrix(const vlShapeDesc *job) { return job->transform ? job->transform->matrix : kIdentity; }
double JobAnchorX(const vlShapeDesc *job) { return job->transform ? job->transform->anchorX : 0; }
double JobAnchorY(const vlShapeDesc *job) { return job->transform ? job->transform->anchorY : 0; }

// NaN becomes 0. The limits lie just inside the 64-bit range because casting a double outside it
// is undefined.
int64_t SaturateTrunc64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Rounds towards minus infinity for a positive b, where plain division rounds towards zero: -1 /
// 65536 gives -1 here, not 0. This keeps 16.16 coordinates left of or above the origin in the
// right pixel.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return q * b != a && a < 0 ? q - 1 : q;
}

// q + trunc(M (p - q)) in whole pixels.
void TransformAbout(const double m[4], double qx, double qy, double px, double py, double *ox, double *oy) {
    // Only the offset from q is truncated, not the sum, so q maps exactly to itself and offsets of
    // 1.5 and -1.5 become 1 and -1. The matrix is stored by columns: m[0] and m[1] are the image
    // of the x axis.
    const double dx = px - qx, dy = py - qy;
    *ox = qx + SaturateTrunc(m[0] * dx + m[2] * dy);
    *oy = qy + SaturateTrunc(m[1] * dx + m[3] * dy);
}

// The arc points of ArcOutlinePoints without the anchor shift.
int32_t ArcPointsUnshifted(const double m[4], int64_t a, int64_t b, int64_t cx, int64_t cy, int64_t rx, int64_t ry,
                           vlShapeCoord *out, int32_t step, int32_t pie, int32_t bounds, int32_t room) {
    // A step of zero or less would keep the loops below from advancing.
    if (step <= 0) step = 5;
    int64_t lo = std::min(a, b), hi = std::max(a, b);
    // The angles reduced into one turn in one step each.
    if (lo < 0) {
        // Rounds up to the number of turns that lifts lo to 0 or more: -180..-90 gives k = 539 /
        // 360 = 1 and becomes 180..270.
        const int64_t k = (-lo + 359) / 360;
        lo += 360 * k;
        hi += 360 * k;
    }
    if (hi > 360) {
        // Brings hi down to at most 360, which may make lo negative again: 300..400 becomes
        // -60..40. The sweep is unchanged, and that is what the loop depends on.
        const int64_t k = (hi - 360 + 359) / 360;
        lo -= 360 * k;
        hi -= 360 * k;
    }
    // More than a full turn would only trace the same ellipse again, so it is cut to one turn.
    if (hi - lo > 360) {
        lo = 0;
        hi = 360;
    }
    // Centre and radii are 16.16 fixed point and the result is whole pixels. The sine terms are
    // subtracted because y grows downwards, so growing angles run counterclockwise on the screen.
    auto point = [&](int64_t theta, double *x, double *y) {
        const double c = AngleCos(static_cast<int32_t>(theta)), s = AngleSin(static_cast<int32_t>(theta));
        const double fx = static_cast<double>(cx) + m[0] * static_cast<double>(rx) * c - m[2] * static_cast<double>(ry) * s;
        const double fy = static_cast<double>(cy) + m[1] * static_cast<double>(rx) * c - m[3] * static_cast<double>(ry) * s;
        *x = static_cast<double>(FloorDiv(SaturateTrunc64(std::nearbyint(fx)), 65536));
        *y = static_cast<double>(FloorDiv(SaturateTrunc64(std::nearbyint(fy)), 65536));
    };
    int32_t n = 0;
    // With bounds set, the first two points are the corners of the whole ellipse's box, not of the
    // arc's part. They make a later box over all points cover the full ellipse, and the outline
    // proper then starts at index 2.
    if (bounds) {
        double minX = 100000, minY = 100000, maxX = -100000, maxY = -100000;
        for (int64_t t = 0; t <= 359 + step; t += step) {
            double x, y;
            point(t, &x, &y);
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
        out[n++] = {minX, minY};
        out[n++] = {maxX, maxY};
    }
    const int32_t first = n;
    // The last step is cut to hi so that the arc ends exactly on its end angle even when the step
    // doesn't divide the sweep.
    for (int64_t t = lo;; t += step) {
        if (t > hi) t = hi;
        double x, y;
        point(t, &x, &y);
        // Small radii map neighbouring angles to the same pixel; such repeats are dropped.
        if (n == first || out[n - 1].x != x || out[n - 1].y != y) {
            // Stops two short of the room, which leaves space for the pie centre and for the
            // closing point that CloseOutline may append.
            if (n >= room - 2) break;
            out[n++] = {x, y};
        }
        if (t == hi) break;
    }
    // A pie goes back through its centre; a full turn has no straight sides and gets none.
    if (pie && hi - lo < 360)
        out[n++] = {static_cast<double>(FloorDiv(cx, 65536)), static_cast<double>(FloorDiv(cy, 65536))};
    // The outline has at least two points: a lone point is repeated, and with no point at all the
    // centre stands in.
    while (n - first < 2) {
        out[n] = n > first ? out[n - 1] : vlShapeCoord{static_cast<double>(FloorDiv(cx, 65536)),
                                                        static_cast<double>(FloorDiv(cy, 65536))};
        n++;
    }
    return n;
}

void ShiftPoints(vlShapeCoord *p, int32_t count, double dx, double dy) {
    for (int32_t i = 0; i < count; i++) {
        p[i].x += dx;
        p[i].y += dy;
    }
}

// Appends the starting point unless the outline already ends on it or the buffer is full. The
// index first skips leading bounds points, which aren't part of the outline.
int32_t CloseOutline(vlShapeCoord *p, int32_t count, int32_t first) {
    if (count > first && (p[count - 1].x != p[first].x || p[count - 1].y != p[first].y) && count < VL_SHAPE_POINTS)
        p[count++] = p[first];
    return count;
}

// The shift T(c) - c of a transformed box, T(p) = a + trunc(M (p - a)).
void AnchorShift(const double m[4], double ax, double ay, double cx, double cy, double *dx, double *dy) {
    double tx, ty;
    TransformAbout(m, ax, ay, cx, cy, &tx, &ty);
    *dx = tx - cx;
    *dy = ty - cy;
}

// Builds the box about its own centre and shifts it to the anchor at the end. Each corner's arc
// centre is transformed first, and the arc around it then gets the same matrix.
int32_t RoundedBoxOutline(const vlShapeDesc *job, int32_t w, int32_t h, vlShapeCoord *out) {
    const double *m = JobMatrix(job);
    const int32_t half = std::min(w, h) / 2;
    const double cx = w / 2, cy = h / 2;
    struct Corner {
        int32_t level, from, to;
        bool right, bottom;
    };
    // The order is top-left, bottom-left, bottom-right, top-right, counterclockwise like the arc
    // angles, so each arc's end joins the next one's start by a straight side.
    const Corner corners[4] = {{job->corners[0], 90, 180, false, false},
                               {job->corners[1], 180, 270, false, true},
                               {job->corners[2], 270, 360, true, true},
                               {job->corners[3], 0, 90, true, false}};
    int32_t n = 0;
    for (const Corner &c : corners) {
        const int32_t level = std::clamp(c.level, 0, 100);
        // Levels are percentages of half the shorter side. For a 100 x 60 box half is 30, so level
        // 50 gives radius 15 and level 0 gives trunc(0.3) = 0, a sharp corner. From half = 100
        // upwards even level 0 rounds by a pixel.
        const double f = level > 0 ? level / 100.0 : 0.01;
        const int32_t r = SaturateTrunc(f * half);
        const double px = c.right ? double(w) - 1 - r : r, py = c.bottom ? double(h) - 1 - r : r;
        double tx, ty;
        TransformAbout(m, cx, cy, px, py, &tx, &ty);
        if (r == 0) {
            out[n++] = {tx, ty};
            continue;
        }
        // The room shrinks by the points already written and keeps one back for closing the
        // outline.
        n += ArcPointsUnshifted(m, c.from, c.to, static_cast<int64_t>(tx) * 65536, static_cast<int64_t>(ty) * 65536,
                                int64_t{r} * 65536, int64_t{r} * 65536, out + n, AngleStepFor(r), 0, 0,
                                VL_SHAPE_POINTS - 1 - n);
    }
    n = CloseOutline(out, n, 0);
    if (!IsIdentity(m)) {
        double dx, dy;
        AnchorShift(m, SaturateTrunc(w * JobAnchorX(job)), SaturateTrunc(h * JobAnchorY(job)), cx, cy, &dx, &dy);
        ShiftPoints(out, n, dx, dy);
    }
    return n;
}

// Polygon edge: the outline offset outwards by e, or the grown bounding box
// when a vertex is straight or reverses.
int32_t PolygonEdgeOutline(const vlShapeCoord *in, int32_t count, int32_t e, vlShapeCoord *out) {
    // The cleaned-up ring must not share memory with out, because neighbours are still read from
    // it while the results are written.
    vlShapeCoord *ring = gDrawBuffers.coords[1] ? gDrawBuffers.coords[1] : out;
    static vlShapeCoord sRing[VL_SHAPE_POINTS];
    if (ring == out) ring = sRing;
    int32_t n = 0;
    // A repeated closing point is left out, since the ring wraps round by index and a zero-length
    // side would divide by zero below.
    const int32_t usable = count > 1 && in[count - 1].x == in[0].x && in[count - 1].y == in[0].y ? count - 1 : count;
    for (int32_t i = 0; i < usable && n < VL_SHAPE_POINTS; i++)
        if (n == 0 || ring[n - 1].x != in[i].x || ring[n - 1].y != in[i].y) ring[n++] = in[i];
    while (n > 1 && ring[n - 1].x == ring[0].x && ring[n - 1].y == ring[0].y) n--;
    // Intermediate points of horizontal and vertical runs.
    bool removed = true;
    // Dropping a vertex can put its neighbours on one line, so passes repeat until nothing
    // changes. Of (0,0), (5,0), (10,0) the middle point goes.
    while (removed && n >= 3) {
        removed = false;
        for (int32_t i = 0; i < n && n >= 3; i++) {
            const vlShapeCoord &p = ring[(i + n - 1) % n], &v = ring[i], &q = ring[(i + 1) % n];
            if ((p.x == v.x && v.x == q.x) || (p.y == v.y && v.y == q.y)) {
                std::memmove(ring + i, ring + i + 1, sizeof(vlShapeCoord) * (n - i - 1));
                n--;
                removed = true;
                i--;
            }
        }
    }
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // The fallback box is taken from all the input points, not the reduced ring, so it still
    // covers runs that were removed.
    for (int32_t i = 0; i < count; i++) {
        const double x = std::nearbyint(in[i].x), y = std::nearbyint(in[i].y);
        if (i == 0 || x < minX) minX = x;
        if (i == 0 || y < minY) minY = y;
        if (i == 0 || x > maxX) maxX = x;
        if (i == 0 || y > maxY) maxY = y;
    }
    auto grownBox = [&]() {
        const double W = maxX - minX + 1, H = maxY - minY + 1;
        out[0] = {minX - e, minY - e};
        out[1] = {minX + W - 1 + e, minY - e};
        out[2] = {minX + W - 1 + e, minY + H - 1 + e};
        out[3] = {minX - e, minY + H - 1 + e};
        out[4] = out[0];
        return 5;
    };
    // Fewer than three corners enclose no area and have no outward side, so the box is used.
    if (n < 3) return grownBox();
    double area = 0;
    for (int32_t i = 0; i < n; i++) {
        const vlShapeCoord &a = ring[i], &b = ring[(i + 1) % n];
        // Sums to twice the signed area. Only the sign matters: positive means clockwise on the
        // screen, with y downwards.
        area += a.x * b.y - b.x * a.y;
    }
    const double winding = area > 0 ? 1 : -1;
    for (int32_t i = 0; i < n; i++) {
        const vlShapeCoord &p = ring[(i + n - 1) % n], &v = ring[i], &q = ring[(i + 1) % n];
        // Both unit vectors point from a neighbour towards v, so their sum lies on the corner's
        // bisector and points out of the angle.
        double ux = v.x - p.x, uy = v.y - p.y, wx = v.x - q.x, wy = v.y - q.y;
        const double lu = std::hypot(ux, uy), lw = std::hypot(wx, wy);
        ux /= lu;
        uy /= lu;
        wx /= lw;
        wy /= lw;
        const double cross = ux * wy - uy * wx;
        // On a straight run the two vectors cancel and leave no bisector; on a reversal the offset
        // would grow without limit. The box overwrites whatever points are already in out.
        if (std::fabs(cross) < 0.001) return grownBox();
        double bx = ux + wx, by = uy + wy;
        const double lb = std::hypot(bx, by);
        bx /= lb;
        by /= lb;
        const double dot = bx * ux + by * uy;
        // Moving by e / sine along the bisector puts both sides exactly e away. At a square's
        // top-left corner (0,0) with e = 2 the sine is 0.707, the move 2.83 and the new point
        // (-2,-2).
        const double sine = std::max(std::sqrt(std::max(0.0, 1 - dot * dot)), 0.0001);
        // Convex for the winding: the bisector points outwards; reflex: inwards.
        const double turn = (v.x - p.x) * (q.y - v.y) - (v.y - p.y) * (q.x - v.x);
        const double side = (turn > 0 ? 1 : -1) == winding ? 1 : -1;
        out[i] = {v.x + side * bx * e / sine, v.y + side * by * e / sine};
    }
    // Needs one slot beyond the ring, so callers must pass fewer than VL_SHAPE_POINTS points.
    out[n] = out[0];
    return n + 1;
}

// Rounds doubles to integer points, saturating.
void RoundPoints(const vlShapeCoord *in, int32_t count, vlShapePoint *out) {
    for (int32_t i = 0; i < count; i++) out[i] = {SaturateRound(in[i].x), SaturateRound(in[i].y)};
}

// Moves the points so that their box starts at 0,0; the box's size as
// 64-bit values.
void NormaliseBox(vlShapePoint *p, int32_t count, int64_t *width, int64_t *height) {
    if (count <= 0) {
        *width = *height = 0;
        return;
    }
    // Sizes count both end pixels, so points from 3 to 7 are 5 wide. The differences are taken in
    // 64 bits because extreme coordinates would overflow 32.
    int32_t minX = p[0].x, minY = p[0].y, maxX = p[0].x, maxY = p[0].y;
    for (int32_t i = 1; i < count; i++) {
        minX = std::min(minX, p[i].x);
        minY = std::min(minY, p[i].y);
        maxX = std::max(maxX, p[i].x);
        maxY = std::max(maxY, p[i].y);
    }
    for (int32_t i = 0; i < count; i++) {
        p[i].x = static_cast<int32_t>(int64_t{p[i].x} - minX);
        p[i].y = static_cast<int32_t>(int64_t{p[i].y} - minY);
    }
    *width = int64_t{maxX} - minX + 1;
    *height = int64_t{maxY} - minY + 1;
}

// True for the types whose points BuildShapeOutline returns without applying the matrix. The two
// must agree, or a shape is transformed twice or not at all.
bool NeedsLaterTransform(const vlShapeDesc *job) {
    if (job->type == SHAPE_POLYGON) return true;
    return job->type == SHAPE_BOX && !(job->corners[0] || job->corners[1] || job->corners[2] || job->corners[3]);
}

}  // namespace

// NaN becomes 0 and values out of range stick to the nearest limit, since a direct cast of either
// is undefined.
int32_t SaturateTrunc(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t SaturateRound(double v) { return SaturateTrunc(std::nearbyint(v)); }

// Small circles get by with fewer points: 4, 12, 20 or 72 for a full turn. Each step divides 90,
// so a quarter arc ends on a regular step.
int32_t AngleStepFor(int32_t radius) {
    if (radius < 3) return 90;
    if (radius <= 9) return 30;
    if (radius <= 14) return 18;
    return 5;
}

int32_t ArcOutlinePoints(const double m[4], int64_t a, int64_t b, int64_t cx, int64_t cy, int64_t rx, int64_t ry,
                         double anchorX, double anchorY, vlShapeCoord *out, int32_t step, int32_t pie, int32_t bounds) {
    // The matrix is applied about the arc's own centre here; the anchor's effect follows as one
    // shift.
    const int32_t n = ArcPointsUnshifted(m, a, b, cx, cy, rx, ry, out, step, pie, bounds, VL_SHAPE_POINTS);
    if (!IsIdentity(m)) {
        const double c[2] = {static_cast<double>(FloorDiv(cx, 65536)), static_cast<double>(FloorDiv(cy, 65536))};
        const double r[2] = {static_cast<double>(FloorDiv(rx, 65536)), static_cast<double>(FloorDiv(ry, 65536))};
        // The anchor is a fraction of the box of 2r + 1 pixels. With radius 10 and anchor 0.5 this
        // is trunc(10.5) = 10, the same as the radius, so a centred anchor shifts nothing.
        const double qa[2] = {static_cast<double>(SaturateTrunc(anchorX * (2 * r[0] + 1))),
                              static_cast<double>(SaturateTrunc(anchorY * (2 * r[1] + 1)))};
        double ax, ay, bx, by;
        TransformAbout(m, qa[0], qa[1], c[0], c[1], &ax, &ay);
        TransformAbout(m, r[0], r[1], c[0], c[1], &bx, &by);
        ShiftPoints(out, n, ax - bx, ay - by);
    }
    return n;
}

// Returns the number of points written to out, 0 for an unknown type. A polygon comes back as
// given, not closed; the other outlines are closed.
int32_t BuildShapeOutline(const vlShapeDesc *job, int32_t w, int32_t h, vlShapeCoord *out) {
    const double *m = JobMatrix(job);
    switch (job->type) {
    case SHAPE_BOX:
        if (job->corners[0] || job->corners[1] || job->corners[2] || job->corners[3])
            return RoundedBoxOutline(job, w, h, out);
        out[0] = {0, 0};
        // The last pixel is size - 1: a box 10 wide runs from 0 to 9.
        out[1] = {w - 1.0, 0};
        out[2] = {w - 1.0, h - 1.0};
        out[3] = {0, h - 1.0};
        out[4] = {0, 0};
        return 5;
    case SHAPE_CIRCLE:
    case SHAPE_ELLIPSE: {
        const int32_t rx = w / 2, ry = h / 2;
        int32_t n = ArcPointsUnshifted(m, 0, 360, int64_t{rx} * 65536, int64_t{ry} * 65536, int64_t{rx} * 65536,
                                       int64_t{ry} * 65536, out, AngleStepFor(std::max(rx, ry)), 0, 0,
                                       VL_SHAPE_POINTS - 1);
        if (!IsIdentity(m)) {
            double dx, dy;
            AnchorShift(m, SaturateTrunc(JobAnchorX(job) * w), SaturateTrunc(JobAnchorY(job) * h), rx, ry, &dx, &dy);
            ShiftPoints(out, n, dx, dy);
        }
        return CloseOutline(out, n, 0);
    }
    case SHAPE_POLYGON: {
        const int32_t n = std::min(job->pointCount, VL_SHAPE_POINTS);
        if (n > 0 && job->points) std::memcpy(out, job->points, sizeof(vlShapeCoord) * n);
        return job->points ? n : 0;
    }
    case SHAPE_ARC: {
        int64_t start = job->startAngle, end = job->endAngle;
        if (job->clockwise) {
            // Adds whole turns until the end is not before the start: 90 to 30 becomes 90 to 390,
            // a sweep of 300. Equal angles stay a sweep of zero.
            if (end < start) end += 360 * ((start - end + 359) / 360);
        } else if (start < end) {
            // The opposite direction raises the start instead: 30 to 90 becomes 390 down to 90.
            start += 360 * ((end - start + 359) / 360);
        }
        const int32_t rx = w / 2, ry = h / 2;
        // The angles are negated because the job's run clockwise and the point formula's
        // counterclockwise. The radii come from the job, while width and height only place the
        // centre.
        const int32_t n = ArcOutlinePoints(m, -start, -end, int64_t{rx} * 65536, int64_t{ry} * 65536,
                                           int64_t{job->radiusX} * 65536, int64_t{job->radiusY} * 65536,
                                           JobAnchorX(job), JobAnchorY(job), out, AngleStepFor(std::max(job->radiusX, job->radiusY)),
                                           1, 1);
        // Indexes 0 and 1 hold the full ellipse's box, so the outline closes on point 2.
        return CloseOutline(out, n, 2);
    }
    default: return 0;
    }
}

// Fills the job's style and layout fields and both point lists. For an arc, each list starts with
// two bounds points that count towards shapeCount and edgeCount but aren't part of the outline.
vlErrorCode BuildShapeEdges(vlShapeDesc *job, vlShapePoint *shape, int32_t *shapeCount, vlShapePoint *edge,
                            int32_t *edgeCount) {
    const vlDrawStyle *style = job->style ? job->style : &gDrawStyle;
    // Unsigned, so that the shift by 24 brings in no sign bits: 0x80FF0000 splits into
    // transparency 0x80 and colour 0xFF0000.
    const uint32_t edgeColour = static_cast<uint32_t>(style->edgeColour);
    const uint32_t shadowColour = static_cast<uint32_t>(style->shadowColour);
    job->fillStyle = style->fillStyle;
    job->lineWidth = style->lineWidth;
    job->edgeSize = style->edgeSize;
    job->edgeOn = (style->formStyle & FORM_EDGE) && style->fillStyle != FILLNONE && style->edgeSize > 0;
    job->edgeTransparency = static_cast<int32_t>(edgeColour >> 24);
    job->edgeColour = static_cast<int32_t>(edgeColour & 0xFFFFFF);
    job->shadowOn = (style->formStyle & FORM_SHADOW) && style->fillStyle != FILLNONE;
    job->shadowTransparency = static_cast<int32_t>(shadowColour >> 24);
    job->shadowColour = static_cast<int32_t>(shadowColour & 0xFFFFFF);
    job->shadowDistance = style->shadowDistance;
    job->shadowDirection = style->shadowDirection;
    job->antiAlias = (style->formStyle & FORM_ANTIALIAS) ? 1 : 0;

    vlShapeCoord *coords = gDrawBuffers.coords[0];
    static vlShapeCoord sCoords[VL_SHAPE_POINTS];
    if (!coords) coords = sCoords;
    const double *m = JobMatrix(job);
    const double ax = JobAnchorX(job), ay = JobAnchorY(job);
    const int32_t e = job->edgeOn ? job->edgeSize : 0;

    int32_t n = BuildShapeOutline(job, job->width, job->height, coords);
    RoundPoints(coords, n, shape);
    int32_t left, top, ow, oh;
    int64_t w64 = 0, h64 = 0;
    if (NeedsLaterTransform(job)) {
        int64_t bw, bh;
        // The anchor is a fraction of the untransformed size measured from 0,0, so the box has to
        // start there before the transform.
        NormaliseBox(shape, n, &bw, &bh);
        TransformShapePoints(m, ax, ay, SaturateTrunc(static_cast<double>(bw)), SaturateTrunc(static_cast<double>(bh)),
                             shape, n, &left, &top, &ow, &oh);
    }
    NormaliseBox(shape, n, &w64, &h64);
    *shapeCount = n;
    int64_t baseW = w64, baseH = h64;
    job->outlineWidth = SaturateTrunc(static_cast<double>(w64));
    job->outlineHeight = SaturateTrunc(static_cast<double>(h64));

    *edgeCount = 0;
    if (job->edgeOn) {
        int32_t en = 0;
        if (job->type == SHAPE_POLYGON) {
            // Uses the job's own points, as coords is about to be overwritten, and one fewer than
            // the buffer holds to leave room for the closing point.
            en = PolygonEdgeOutline(job->points, std::min(job->pointCount, VL_SHAPE_POINTS - 1), e, coords);
        } else {
            // The edge is the same outline built larger by e on each side, 100 wide with e = 3
            // becoming 106. Arcs take their size from the radii, so those grow too.
            vlShapeDesc grown = *job;
            grown.radiusX = SaturateTrunc(static_cast<double>(job->radiusX) + e);
            grown.radiusY = SaturateTrunc(static_cast<double>(job->radiusY) + e);
            en = BuildShapeOutline(&grown, SaturateTrunc(job->width + 2.0 * e), SaturateTrunc(job->height + 2.0 * e),
                                   coords);
        }
        RoundPoints(coords, en, edge);
        int64_t ew, eh;
        if (NeedsLaterTransform(job)) {
            NormaliseBox(edge, en, &ew, &eh);
            TransformShapePoints(m, ax, ay, SaturateTrunc(static_cast<double>(ew)),
                                 SaturateTrunc(static_cast<double>(eh)), edge, en, &left, &top, &ow, &oh);
        }
        NormaliseBox(edge, en, &ew, &eh);
        *edgeCount = en;
        // Edge and shape were each moved to 0,0 on their own; this puts the shape e pixels inside
        // the edge again.
        for (int32_t i = 0; i < n; i++) {
            shape[i].x = SaturateTrunc(static_cast<double>(shape[i].x) + e);
            shape[i].y = SaturateTrunc(static_cast<double>(shape[i].y) + e);
        }
        // Sharp polygon corners push the edge out further than e, and truncation can make it
        // smaller than the shape plus e, so the larger size wins.
        baseW = std::max(ew, w64 + 2 * e);
        baseH = std::max(eh, h64 + 2 * e);
    }

    int64_t pw = baseW, ph = baseH;
    int32_t sl = 0, st = 0, sr = 0, sb = 0;
    job->shapeX = job->shapeY = job->shadowX = job->shadowY = 0;
    if (job->shadowOn) {
        // The shape moves away from the side the shadow falls on. Distance 4 in direction 3 leaves
        // the shape at 0,0 and puts the shadow at 4,4; direction 7 swaps the two.
        ShadowSideOffsets(job->shadowDistance, job->shadowDirection, &sl, &st, &sr, &sb);
        pw += sl + sr;
        ph += st + sb;
        job->shadowX = sr;
        job->shadowY = sb;
        job->shapeX = sl;
        job->shapeY = st;
    }
    int32_t inset = 0;
    if (job->antiAlias) {
        pw += 5;
        ph += 5;
        inset = 2;
    }
    // An unfilled outline gets half its width on each side: width 5 adds 5 and insets by 2,
    // leaving 3 at the right and bottom.
    if (job->fillStyle == FILLNONE && job->lineWidth >= 2) {
        pw += job->lineWidth;
        ph += job->lineWidth;
        inset += job->lineWidth / 2;
    }
    // Shape and shadow move by the same inset, so their distance from each other stays the same.
    job->shapeX += inset;
    job->shapeY += inset;
    job->shadowX += inset;
    job->shadowY += inset;
    // Every plane of the picture must be addressable with 32-bit sizes.
    if (pw <= 0 || ph <= 0 || pw > 0x3FFFFFF0 || ph > 0x3FFFFFF0 || pw * ph > (int64_t{1} << 29)) return ERR_MEM;
    // Set only once the size has passed, so after ERR_MEM these two fields keep their earlier
    // values while the rest of the layout is already written.
    job->pictureWidth = static_cast<int32_t>(pw);
    job->pictureHeight = static_cast<int32_t>(ph);
    return 0;
}

namespace {

// Each point p becomes q + trunc(M (p - q)); the box of the results (from
// the first point), and with `shift` the points moved to start at 0,0.
void TransformAndBox(const double m[4], double qx, double qy, vlShapePoint *points, int32_t count, bool shift,
                     int32_t *left, int32_t *top, int32_t *width, int32_t *height) {
    // The left and top results are those before the shift, so a caller can still place the box. No
    // points give an all-zero box.
    int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int32_t i = 0; i < count; i++) {
        double x, y;
        TransformAbout(m, qx, qy, points[i].x, points[i].y, &x, &y);
        points[i] = {SaturateTrunc(x), SaturateTrunc(y)};
        if (i == 0 || points[i].x < minX) minX = points[i].x;
        if (i == 0 || points[i].y < minY) minY = points[i].y;
        if (i == 0 || points[i].x > maxX) maxX = points[i].x;
        if (i == 0 || points[i].y > maxY) maxY = points[i].y;
    }
    if (shift)
        for (int32_t i = 0; i < count; i++) {
            points[i].x = static_cast<int32_t>(points[i].x - minX);
            points[i].y = static_cast<int32_t>(points[i].y - minY);
        }
    *left = static_cast<int32_t>(minX);
    *top = static_cast<int32_t>(minY);
    *width = count ? SaturateTrunc(static_cast<double>(maxX - minX + 1)) : 0;
    *height = count ? SaturateTrunc(static_cast<double>(maxY - minY + 1)) : 0;
}

}  // namespace

// Anchors are fractions of width and height, and the points are expected to start at 0,0. They are
// always moved back there afterwards.
void TransformShapePoints(const double m[4], double anchorX, double anchorY, int32_t width, int32_t height,
                          vlShapePoint *points, int32_t count, int32_t *left, int32_t *top, int32_t *outWidth,
                          int32_t *outHeight) {
    TransformAndBox(m, SaturateTrunc(width * anchorX), SaturateTrunc(height * anchorY), points, count, true, left, top,
                    outWidth, outHeight);
}

// The scale applies only to the pivot; the points must already be in the pixels the pivot is
// scaled to.
void TransformPoints(const double m[4], double scaleX, double scaleY, double pivotX, double pivotY,
                     vlShapePoint *points, int32_t count, int32_t shift, int32_t *left, int32_t *top, int32_t *width,
                     int32_t *height) {
    TransformAndBox(m, SaturateTrunc(pivotX * scaleX), SaturateTrunc(pivotY * scaleY), points, count, shift != 0, left,
                    top, width, height);
}

// Clips along u and carries v with it, so swapping the arguments clips along the other axis. A
// line wholly on one side returns false with its ends unchanged. With max 5, (0,0)-(10,20) is cut
// to (5,10).
bool ClipLineSpan(int32_t *u0, int32_t *v0, int32_t *u1, int32_t *v1, int32_t min, int32_t max) {
    if ((*u0 < min && *u1 < min) || (*u0 > max && *u1 > max)) return false;
    const double du = static_cast<double>(*u1) - *u0, dv = static_cast<double>(*v1) - *v0;
    auto clampEnd = [&](int32_t *u, int32_t *v, int32_t limit) {
        // du is non-zero here: the two ends lie on different sides of the limit.
        *v = SaturateTrunc(*v0 + dv * ((static_cast<double>(limit) - *u0) / du));
        *u = limit;
    };
    const int32_t su0 = *u0, sv0 = *v0;
    int32_t a = *u0, b = *v0, c = *u1, d = *v1;
    if (a < min) clampEnd(&a, &b, min);
    else if (a > max) clampEnd(&a, &b, max);
    *u0 = su0;
    *v0 = sv0;
    // The second end is also worked out from the original line, so rounding of the first cut
    // doesn't bend it.
    if (c < min) clampEnd(&c, &d, min);
    else if (c > max) clampEnd(&c, &d, max);
    *u0 = a;
    *v0 = b;
    *u1 = c;
    *v1 = d;
    return true;
}

// The sides are reported even when nothing remains, but the rectangle is changed only on true.
// With x = -5, width 20 and an area 0 to 10 wide, it becomes 0 and 10 with left and right clipped.
bool ClipRectToArea(int32_t *x, int32_t *y, int32_t *width, int32_t *height, int32_t areaX, int32_t areaY,
                    int32_t areaWidth, int32_t areaHeight, int32_t *sides) {
    int64_t x0 = *x, y0 = *y, x1 = int64_t{*x} + *width, y1 = int64_t{*y} + *height;
    const int64_t ax1 = int64_t{areaX} + areaWidth, ay1 = int64_t{areaY} + areaHeight;
    int32_t s = 0;
    if (x0 < areaX) x0 = areaX, s |= CLIPPED_LEFT;
    if (y0 < areaY) y0 = areaY, s |= CLIPPED_TOP;
    if (x1 > ax1) x1 = ax1, s |= CLIPPED_RIGHT;
    if (y1 > ay1) y1 = ay1, s |= CLIPPED_BOTTOM;
    if (sides) *sides = s;
    // Right and bottom are exclusive, so a rectangle that merely touches the area is empty.
    if (x1 <= x0 || y1 <= y0) return false;
    *x = static_cast<int32_t>(x0);
    *y = static_cast<int32_t>(y0);
    *width = static_cast<int32_t>(x1 - x0);
    *height = static_cast<int32_t>(y1 - y0);
    return true;
}

// Directions run clockwise in eighths from 0 at the top; odd ones are diagonal and set two sides.
// Values outside 0 to 7 give no offset.
void ShadowSideOffsets(int32_t d, int32_t r, int32_t *left, int32_t *top, int32_t *right, int32_t *bottom) {
    *left = r >= 5 && r <= 7 ? d : 0;
    *top = r == 0 || r == 1 || r == 7 ? d : 0;
    *right = r >= 1 && r <= 3 ? d : 0;
    *bottom = r >= 3 && r <= 5 ? d : 0;
}

// Adds what ShadowSideOffsets gives in sum per axis: 0 and 4 are purely vertical, 2 and 6 purely
// horizontal, and diagonals grow both sizes by the full distance.
void GrowSizeForShadow(int32_t direction, int32_t distance, int32_t *width, int32_t *height) {
    if (direction < 0 || direction > 7) return;
    if (direction != 0 && direction != 4) *width += distance;
    if (direction != 2 && direction != 6) *height += distance;
}
