#include "imaging/kernels/polygon_fill.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "imaging/blit_contract.h"

namespace {

// Where the edge from `top` to `bottom` (top.y < bottom.y) crosses row y,
// rounded to a column: the product is taken in 64 bits (a 32-bit product
// would wrap on planes beyond 46340 pixels and put crossings outside the
// polygon); the division and additions run in extended precision.
inline int32_t EdgeCrossing(const vlPoint &top, const vlPoint &bottom, int32_t y) {
    const int64_t product = (int64_t(bottom.x) - top.x) * (int64_t(y) - top.y);
    const long double x =
        (long double)product / (long double)(int64_t(bottom.y) - top.y) + 0.5f + (long double)top.x;
    return int32_t(int64_t(x));
}

// Insertion sort: equal values keep their order.
void SortCrossings(int32_t *v, int32_t n) {
    for (int32_t i = 1; i < n; i++) {
        const int32_t x = v[i];
        int32_t j = i - 1;
        while (j >= 0 && v[j] > x) {
            v[j + 1] = v[j];
            j--;
        }
        v[j + 1] = x;
    }
}

// Sets bits x0 .. x1 (inclusive) of one mask row.
void SetBitSpan(uint8_t *row, int32_t x0, int32_t x1) {
    if (x1 < x0) return;
    int32_t b0 = x0 >> 3, b1 = x1 >> 3;
    const uint8_t head = uint8_t(0xFFu >> (x0 & 7));
    const uint8_t tail = uint8_t(0xFFu << (7 - (x1 & 7)));
    if (b0 == b1) {
        row[b0] |= uint8_t(head & tail);
        return;
    }
    row[b0] |= head;
    for (int32_t b = b0 + 1; b < b1; b++) row[b] = 0xFF;
    row[b1] |= tail;
}

}  // namespace

void FillPolygonIntoMask(uint8_t *maskData, int32_t bytesPerRow, int32_t *scratch,
                         const vlPoint *points, int32_t count) {
    if (count < 1) return;
    int32_t ymin = points[0].y, ymax = points[0].y;
    for (int32_t i = 1; i < count; i++) {
        if (points[i].y < ymin) ymin = points[i].y;
        if (points[i].y > ymax) ymax = points[i].y;
    }
#ifdef VL_CHECKED_BUILD
    for (int32_t i = 0; i < count; i++) {
        CheckKernelContract("FillPolygonIntoMask",
                            points[i].x >= 0 && points[i].y >= 0 &&
                                int64_t(points[i].x) < int64_t(bytesPerRow) * 8,
                            "polygon vertex outside the plane (clip it first)");
    }
#endif
    for (int32_t y = ymin; y <= ymax; y++) {
        int32_t n = 0;
        // Edges in the order (last, 0), (0, 1), ..., (count-2, count-1).
        for (int32_t i = 0; i < count; i++) {
            const vlPoint &a = points[i == 0 ? count - 1 : i - 1];
            const vlPoint &b = points[i];
            if (a.y == b.y) continue;
            const vlPoint &top = a.y < b.y ? a : b;
            const vlPoint &bottom = a.y < b.y ? b : a;
            const bool crosses = (top.y <= y && y < bottom.y) ||
                                 (y == ymax && top.y < ymax && bottom.y >= ymax);
            if (!crosses) continue;
            scratch[n++] = EdgeCrossing(top, bottom, y);
        }
        SortCrossings(scratch, n);
        uint8_t *row = maskData + int64_t(y) * bytesPerRow;
        for (int32_t i = 0; i + 1 < n; i += 2) SetBitSpan(row, scratch[i], scratch[i + 1]);
    }
}

namespace {

// Coordinates within +-2^24: there the crossing's rounded value, the
// quotient of two integers cut toward zero, is what the extended
// precision sum gives. Its exact value is either a whole number (then the
// extended sum is exact: the quotient is a half, the rest whole) or lies
// at least 1 / (2 (bottom.y - top.y)) >= 2^-26 from one, while the three
// roundings of 64-bit mantissas on values below 2^26 stay within 2^-36.
static_assert(std::numeric_limits<long double>::digits >= 64, "crossings need a 64-bit mantissa");
constexpr int32_t kExactRange = 1 << 24;

// Starts the edge's crossing at its top row: (2 dx (y - top.y) + d (2 top.x
// + 1)) / 2d as quotient and rest, d = bottom.y - top.y, dx = bottom.x -
// top.x, and what one row adds to both.
void StartCrossing(vlPolygonEdge &e) {
    const int64_t d = int64_t(e.bottom.y) - e.top.y, den = 2 * d, step = 2 * (int64_t(e.bottom.x) - e.top.x);
    const int64_t n = d * (2 * int64_t(e.top.x) + 1);
    auto floorDiv = [den](int64_t v) { return v >= 0 ? v / den : -((-v + den - 1) / den); };
    e.quotient = floorDiv(n);
    e.rest = n - e.quotient * den;
    e.stepQuotient = floorDiv(step);
    e.stepRest = step - e.stepQuotient * den;
    e.denominator = den;
}

// The crossing of the current row (cut toward zero), then the next row's.
int32_t TakeCrossing(vlPolygonEdge &e) {
    const int64_t x = e.quotient < 0 && e.rest != 0 ? e.quotient + 1 : e.quotient;
    e.quotient += e.stepQuotient;
    e.rest += e.stepRest;
    if (e.rest >= e.denominator) {
        e.rest -= e.denominator;
        e.quotient++;
    }
    return int32_t(x);
}

}  // namespace

void ForEachPolygonSpan(const vlPoint *points, int32_t count, vlPolygonEdge *edges, int32_t *work,
                        vlPolygonSpanFn span, void *context) {
    if (count < 1) return;
    int32_t ymin = points[0].y, ymax = points[0].y;
    int32_t m = 0;
    bool small = true;
    for (int32_t i = 0; i < count; i++) {
        ymin = std::min(ymin, points[i].y);
        ymax = std::max(ymax, points[i].y);
        small = small && std::abs(int64_t(points[i].x)) <= kExactRange && std::abs(int64_t(points[i].y)) <= kExactRange;
        const vlPoint &a = points[i == 0 ? count - 1 : i - 1];
        const vlPoint &b = points[i];
        if (a.y == b.y) continue;
        edges[m] = vlPolygonEdge{};
        edges[m].top = a.y < b.y ? a : b;
        edges[m].bottom = a.y < b.y ? b : a;
        m++;
    }
    std::sort(edges, edges + m, [](const vlPolygonEdge &p, const vlPolygonEdge &q) { return p.top.y < q.top.y; });
    // An edge crosses the rows top.y .. bottom.y - 1, and the last row
    // of the polygon also when it ends there (as FillPolygonIntoMask). It
    // joins on its top row, so its crossings go on row by row from there.
    int32_t *active = work, *crossings = work + count;
    int32_t actives = 0, next = 0;
    int64_t y = ymin;
    while (y <= ymax) {
        if (actives == 0) {
            if (next == m) break;
            y = std::max<int64_t>(y, edges[next].top.y);
        }
        while (next < m && edges[next].top.y <= y) {
            if (small) StartCrossing(edges[next]);
            active[actives++] = next++;
        }
        int32_t kept = 0, n = 0;
        for (int32_t i = 0; i < actives; i++) {
            vlPolygonEdge &e = edges[active[i]];
            if (e.bottom.y <= y && !(y == ymax && e.bottom.y == ymax)) continue;
            active[kept++] = active[i];
            crossings[n++] = small ? TakeCrossing(e) : EdgeCrossing(e.top, e.bottom, int32_t(y));
        }
        actives = kept;
        SortCrossings(crossings, n);
        for (int32_t i = 0; i + 1 < n; i += 2) span(context, int32_t(y), crossings[i], crossings[i + 1]);
        y++;
    }
}
