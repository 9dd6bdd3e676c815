#include "imaging/kernels/line.h"

#include <cmath>

namespace {

// Coverage k scaled by the base level when that is not 255.
inline int32_t ScaleLevel(int32_t level, int32_t base) {
    return base == 255 ? level : level * base / 255;
}

// Arithmetic shift right of a 64-bit fixed-point value.
inline int64_t Floor16(int64_t f) { return f >> 16; }

}  // namespace

void DrawAntialiasedLine(vlPen *pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    const int32_t base = pen->baseLevel;
    if (dx == 0 && dy == 0) {
        pen->level = base != 255 ? base : 255;
        PlotPenPixel(pen, x1, y1);
        return;
    }
    const bool xMajor = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy);
    if (xMajor) {
        int64_t ax = x1, ay = y1, bx = x2, by = y2;
        if (dx < 0) { ax = x2; ay = y2; bx = x1; by = y1; }
        const int64_t g = ((by - ay) * 65536) / (bx - ax);  // truncates toward zero
        const int64_t f0 = ay * 65536;
        int64_t f = f0;
        int64_t x = ax, end = bx;
        // Columns outside the clip rectangle plot nothing: skip them, with
        // f advanced by exactly the steps it would have taken.
        if (pen->clipFlag) {
            const int64_t lo = pen->clipX, hi = int64_t(pen->clipX) + pen->clipWidth - 1;
            if (x < lo) { f += g * (lo - x); x = lo; }
            if (end > hi) end = hi;
        }
        const bool lastPlotted = x <= end && end == bx;
        for (; x <= end; x++) {
            const int32_t k = int32_t((f >> 8) & 255);
            const int64_t r = Floor16(f);
            pen->level = ScaleLevel(255 - k, base);
            PlotPenPixel(pen, int32_t(x), int32_t(r));
            pen->level = ScaleLevel(k, base);
            PlotPenPixel(pen, int32_t(x), int32_t(r + 1));
            f += g;
        }
        if (!lastPlotted) {  // clipped off: the level the last column would have left
            pen->level = ScaleLevel(int32_t(((f0 + g * (bx - ax)) >> 8) & 255), base);
        }
    } else {
        int64_t ax = x1, ay = y1, bx = x2, by = y2;
        if (dy < 0) { ax = x2; ay = y2; bx = x1; by = y1; }
        const int64_t g = ((bx - ax) * 65536) / (by - ay);
        const int64_t f0 = ax * 65536;
        int64_t f = f0;
        int64_t y = ay, end = by;
        if (pen->clipFlag) {
            const int64_t lo = pen->clipY, hi = int64_t(pen->clipY) + pen->clipHeight - 1;
            if (y < lo) { f += g * (lo - y); y = lo; }
            if (end > hi) end = hi;
        }
        const bool lastPlotted = y <= end && end == by;
        for (; y <= end; y++) {
            const int32_t k = int32_t((f >> 8) & 255);
            const int64_t c = Floor16(f);
            pen->level = ScaleLevel(255 - k, base);
            PlotPenPixel(pen, int32_t(c), int32_t(y));
            pen->level = ScaleLevel(k, base);
            PlotPenPixel(pen, int32_t(c + 1), int32_t(y));
            f += g;
        }
        if (!lastPlotted) {
            pen->level = ScaleLevel(int32_t(((f0 + g * (by - ay)) >> 8) & 255), base);
        }
    }
}

namespace {

// Span length and offset for a pen width and the cosine (or sine) v.
void SpanOf(int32_t width, double v, int64_t *n, int64_t *o) {
    if (v == 0.0) { *n = 1; *o = 0; return; }
    double len = double(width) / v;
    // A width that no target can hold is cut to a length that still covers
    // any 32-bit coordinate range, instead of overflowing.
    if (len > 4294967296.0) len = 4294967296.0;
    *n = int64_t(len);
    if (*n <= 0) { *n = 1; *o = 0; return; }
    *o = -(*n / 2);
}

// Plots (x, from .. from + n - 1) vertically or horizontally, limited to
// the clip rectangle when one applies (plots outside it change nothing).
void Span(vlPen *pen, int64_t x, int64_t y, int64_t n, bool vertical) {
    int64_t from = vertical ? y : x, to = from + n - 1;
    if (pen->clipFlag) {
        const int64_t lo = vertical ? pen->clipY : pen->clipX;
        const int64_t hi = lo + (vertical ? pen->clipHeight : pen->clipWidth) - 1;
        if (from < lo) from = lo;
        if (to > hi) to = hi;
    }
    for (int64_t i = from; i <= to; i++) {
        if (vertical) PlotPenPixel(pen, int32_t(x), int32_t(i));
        else PlotPenPixel(pen, int32_t(i), int32_t(y));
    }
}

}  // namespace

void DrawThickLine(vlPen *pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    int64_t n = 1, o = 0;
    if (ax >= ay) {
        if (!(ax == 0 && ay == 0)) SpanOf(pen->width, std::cos(std::atan2(double(ay), double(ax))), &n, &o);
        int64_t x = x2 >= x1 ? x1 : x2;
        int64_t y = x2 >= x1 ? y1 : y2;
        const int64_t endX = x2 >= x1 ? x2 : x1;
        const int64_t step = (x2 >= x1 ? dy : -dy) > 0 ? 1 : -1;
        Span(pen, x, y + o, n, true);
        int64_t e = 2 * ay - ax;
        while (x < endX) {
            x++;
            if (e < 0) {
                e += 2 * ay;
            } else {
                y += step;
                e += 2 * (ay - ax);
            }
            Span(pen, x, y + o, n, true);
        }
    } else {
        SpanOf(pen->width, std::sin(std::atan2(double(ay), double(ax))), &n, &o);
        int64_t y = y2 >= y1 ? y1 : y2;
        int64_t x = y2 >= y1 ? x1 : x2;
        const int64_t endY = y2 >= y1 ? y2 : y1;
        const int64_t step = (y2 >= y1 ? dx : -dx) > 0 ? 1 : -1;
        Span(pen, x + o, y, n, false);
        int64_t e = 2 * ax - ay;
        while (y < endY) {
            y++;
            if (e < 0) {
                e += 2 * ax;
            } else {
                x += step;
                e += 2 * (ax - ay);
            }
            Span(pen, x + o, y, n, false);
        }
    }
}
