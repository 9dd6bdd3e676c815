/*
 * Prepares geometry for drawing: trims copy rectangles, finds the bounds of transformed ones, cuts
 * polygons at an edge and builds arc outlines. ClipPolygonToEdge treats one edge per call, so
 * clipping to a rectangle takes four passes, each fed with the previous result. Only the arc code
 * keeps data between calls, a table that is built once and then just read.
 */
#include "imaging/clip.h"

#include <cmath>

namespace {

int32_t Saturate(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// trunc(v) as int32, saturating (a NaN counts as 0).
int32_t TruncSaturate(double v) {
    // A NaN is the one value unequal to itself. It and the out-of-range values must be caught
    // before the cast, which is undefined for them.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

}  // namespace

void ClipBltRect(const vlClipRect *region, int32_t *sx, int32_t *sy, int32_t *tx, int32_t *ty,
                 int32_t *width, int32_t *height, int32_t srcWidth, int32_t srcHeight,
                 int32_t dstWidth, int32_t dstHeight, int32_t useRegion) {
    int64_t x = *sx, y = *sy, dx = *tx, dy = *ty, w = *width, h = *height;
    int64_t boundX, boundY;
    if (region && useRegion) {
        // Pixels cut off at the left are skipped in the source too, so the rest stays in place:
        // region x 10, tx 4, sx 0 and width 20 give sx 6, tx 10 and width 14.
        if (dx < region->x) {
            const int64_t d = int64_t(region->x) - dx;
            x += d; w -= d; dx = region->x;
        }
        if (dy < region->y) {
            const int64_t d = int64_t(region->y) - dy;
            y += d; h -= d; dy = region->y;
        }
        // The region replaces the target's size here, dstWidth and dstHeight are not consulted, so
        // the caller must keep the region inside the target.
        boundX = int64_t(region->x) + region->width;
        boundY = int64_t(region->y) + region->height;
    } else {
        // dx is negative, so this raises x and lowers w; it must be zeroed last. tx -5, sx 10 and
        // width 20 become 0, 15 and 15.
        if (dx < 0) { x -= dx; w += dx; dx = 0; }
        if (dy < 0) { y -= dy; h += dy; dy = 0; }
        boundX = dstWidth;
        boundY = dstHeight;
    }
    // A rectangle wholly past an edge ends with a width or height of 0 or less, which the kernels
    // treat as empty.
    if (w > srcWidth - x) w = srcWidth - x;
    if (w > boundX - dx) w = boundX - dx;
    if (h > srcHeight - y) h = srcHeight - y;
    if (h > boundY - dy) h = boundY - dy;
    *sx = Saturate(x); *sy = Saturate(y); *tx = Saturate(dx); *ty = Saturate(dy);
    *width = Saturate(w); *height = Saturate(h);
}

void GetTransformedBounds(int32_t x, int32_t y, int32_t width, int32_t height, double fx,
                          double fy, const double m[4], int32_t *outX, int32_t *outY,
                          int32_t *outWidth, int32_t *outHeight) {
    // fx and fy place the fixed point of the transform as a fraction of the size: 0.5 of a width
    // of 100 gives 50.
    const double ax = double(width) * fx;
    const double ay = double(height) * fy;
    const double cx[4] = {0.0, double(width) - 1, double(width) - 1, 0.0};
    const double cy[4] = {0.0, 0.0, double(height) - 1, double(height) - 1};
    double minX = 100000, minY = 100000, maxX = -100000, maxY = -100000;
    for (int i = 0; i < 4; i++) {
        const double dx = cx[i] - ax, dy = cy[i] - ay;
        const double px = m[0] * dx + m[2] * dy + ax;
        const double py = m[1] * dx + m[3] * dy + ay;
        if (px < minX) minX = px;
        if (px > maxX) maxX = px;
        if (py < minY) minY = py;
        if (py > maxY) maxY = py;
    }
    if (outX) *outX = TruncSaturate(double(x) + minX);
    if (outY) *outY = TruncSaturate(double(y) + minY);
    // The corners are pixel positions from 0 to width - 1, so 1 is added back: an untransformed
    // width of 100 spans 0 to 99 and yields 100.
    if (outWidth) *outWidth = TruncSaturate(maxX - minX + 1);
    if (outHeight) *outHeight = TruncSaturate(maxY - minY + 1);
}

int32_t ClipPolygonToEdge(int32_t count, vlPoint *in, vlPoint *out, int32_t v, int32_t kind) {
    if (count < 1) return 0;
    // Repeating the first point closes the outline, so `in` needs room for count + 1 points and is
    // modified.
    in[count] = in[0];
    auto inside = [kind, v](const vlPoint &p) {
        switch (kind) {
        case VL_CLIP_XMIN: return p.x >= v;
        case VL_CLIP_YMIN: return p.y >= v;
        case VL_CLIP_XMAX: return p.x <= v;
        default: return p.y <= v;
        }
    };
    int32_t n = 0;
    for (int32_t i = 0; i < count; i++) {
        const vlPoint p1 = in[i], p2 = in[i + 1];
        const bool in1 = inside(p1), in2 = inside(p2);
        if (in1) out[n++] = p1;
        // An edge that leaves adds its start and the crossing, one that enters adds just the
        // crossing. A triangle with one corner outside thus becomes four points, so `out` needs
        // more room than `in`.
        if (in1 == in2) continue;
        // The slope in extended precision (x87 long double).
        const long double s = ((long double)p2.y - p1.y) / ((long double)p2.x - p1.x);
        vlPoint c;
        if (kind == VL_CLIP_XMIN || kind == VL_CLIP_XMAX) {
            c.x = v;
            c.y = int32_t(int64_t(p1.y) + int64_t(s * ((long double)v - p1.x)));
        } else {
            // A vertical edge has an infinite slope, so the quotient is 0 and x stays p1.x. The
            // slope cannot be 0 here because the ends lie on different sides of v.
            c.x = int32_t(int64_t(p1.x) + int64_t(((long double)v - p1.y) / s));
            c.y = v;
        }
        out[n++] = c;
    }
    return n;
}

namespace {

// 1024 * cos and 1024 * sin of every whole degree, cut toward zero from the
// exact value. The exact products are integers only where the cosine is
// rational (0, +-1/2, +-1); a computed value that lies within rounding noise
// of an integer is taken as that integer before cutting, so that for
// instance cos 120 gives -512 and not -511.
struct ArcTables {
    int32_t c[360];
    int32_t s[360];
    ArcTables() {
        const long double pi = 3.141592653589793238462643383279502884L;
        for (int a = 0; a < 360; a++) {
            c[a] = Cut(1024.0L * cosl(pi * a / 180.0L));
            s[a] = Cut(1024.0L * sinl(pi * a / 180.0L));
        }
    }
    // Cuts 17.87 (the sine of 1 degree) to 17, and rounds only within 1e-9 of an integer.
    static int32_t Cut(long double v) {
        const long double r = roundl(v);
        if (fabsl(v - r) < 1e-9L) return int32_t(r);
        return int32_t(v);
    }
};

const ArcTables &Tables() {
    static const ArcTables tables;
    return tables;
}

}  // namespace

int32_t MakeArcPolygon(vlPoint *out, int32_t rx, int32_t ry, int32_t start, int32_t end) {
    const ArcTables &t = Tables();
    auto point = [&](int64_t angle) {
        // The second step brings negative angles into the table's range: -90 becomes 270.
        const int32_t a = int32_t(((angle % 360) + 360) % 360);
        vlPoint p;
        // The factor is (rx + 0.5) / 1024 kept in integers. For rx = 10 the arc runs from x = 0 at
        // 180 degrees to x = 20 at 0 degrees, around the centre 10.
        p.x = int32_t(rx + (2 * int64_t(rx) + 1) * t.c[a] / 2048);
        p.y = int32_t(ry + (2 * int64_t(ry) + 1) * t.s[a] / 2048);
        return p;
    };
    int32_t n = 0;
    out[n++] = point(start);
    // One point per degree, both ends included: 0 to 90 yields 91 points, and 93 with the two
    // added below, which `out` must hold.
    for (int64_t a = int64_t(start) + 1; a <= end; a++) out[n++] = point(a);
    // Other spans are closed through the centre as a pie slice. Only the exact pair 0 and 360 is
    // left as a plain ellipse; 90 to 450 still gets the centre point.
    if (!(start == 0 && end == 360)) {
        out[n++] = vlPoint{rx, ry};
        out[n++] = out[0];
    }
    return n;
}
