// Polygon fill into one-bit masks: a table of shapes with their exact rows,
// random and self-intersecting polygons against an even-odd point test
// away from the outline, and the span walk giving the fill's own bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/kernels/polygon_fill.h"

namespace {

constexpr int kW = 64, kH = 48, kBpr = kW / 8 + 1;

struct Plane {
    std::vector<uint8_t> bits = std::vector<uint8_t>(kBpr * kH, 0);
    bool Get(int x, int y) const { return (bits[size_t(y) * kBpr + x / 8] >> (7 - x % 8)) & 1; }
    int Count() const {
        int n = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kBpr * 8; x++) n += Get(x, y);
        return n;
    }
};

void Fill(Plane &p, const std::vector<vlPoint> &pts) {
    std::vector<int32_t> scratch(pts.size() + 1);
    FillPolygonIntoMask(p.bits.data(), kBpr, scratch.data(), pts.data(), int32_t(pts.size()));
}

// Rows of a shape: for each row y from `top`, the set columns [from, to].
struct Span { int y, from, to; };
struct Shape {
    const char *name;
    std::vector<vlPoint> pts;
    std::vector<Span> rows;  // every other row must be empty
};

std::vector<Span> TriangleRows() {
    // (10,10), (30,10), (20,20): row y spans y .. 40 - y (crossings +0.5, cut).
    std::vector<Span> rows;
    for (int y = 10; y <= 20; y++) rows.push_back({y, y, 40 - y});
    return rows;
}

TEST(FillPolygonIntoMask, ShapeTable) {
    const Shape shapes[] = {
        {"rectangle", {{10, 10}, {20, 10}, {20, 15}, {10, 15}},
         {{10, 10, 20}, {11, 10, 20}, {12, 10, 20}, {13, 10, 20}, {14, 10, 20}, {15, 10, 20}}},
        {"flat-top triangle", {{10, 10}, {30, 10}, {20, 20}}, TriangleRows()},
        {"one point", {{5, 5}}, {}},
        {"horizontal line", {{3, 7}, {40, 7}, {20, 7}}, {}},
        {"flat-bottom triangle", {{20, 5}, {30, 9}, {10, 9}},
         // Row 5 is the top vertex (counted twice: one bit), the last row 9 its base.
         {{5, 20, 20}, {6, 18, 23}, {7, 15, 25}, {8, 13, 28}, {9, 10, 30}}},
    };
    for (const Shape &s : shapes) {
        Plane p;
        Fill(p, s.pts);
        Plane want;
        for (const Span &r : s.rows)
            for (int x = r.from; x <= r.to; x++) want.bits[size_t(r.y) * kBpr + x / 8] |= uint8_t(0x80 >> (x % 8));
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) ASSERT_EQ(p.Get(x, y), want.Get(x, y)) << s.name << " at " << x << "," << y;
    }
}

TEST(FillPolygonIntoMask, KeepsBitsAlreadySet) {
    Plane p;
    p.bits[0] = 0x81;
    p.bits[size_t(40) * kBpr + 7] = 0xFF;
    Fill(p, {{10, 10}, {20, 10}, {20, 15}, {10, 15}});
    EXPECT_EQ(p.bits[0], 0x81);
    EXPECT_EQ(p.bits[size_t(40) * kBpr + 7], 0xFF);
    EXPECT_EQ(p.Count(), 2 + 8 + 66);
}

// Even-odd rule at a point, by counting crossings of a ray to the right.
bool EvenOdd(const std::vector<vlPoint> &pts, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const double xi = pts[i].x, yi = pts[i].y, xj = pts[j].x, yj = pts[j].y;
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

double DistanceToOutline(const std::vector<vlPoint> &pts, double x, double y) {
    double best = 1e9;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const double ax = pts[j].x, ay = pts[j].y, bx = pts[i].x, by = pts[i].y;
        const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
        double t = len > 0 ? ((x - ax) * dx + (y - ay) * dy) / len : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return best;
}

void CheckAgainstEvenOdd(const std::vector<vlPoint> &pts, const char *what) {
    Plane p;
    Fill(p, pts);
    int checked = 0;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            if (DistanceToOutline(pts, x, y) < 1.5) continue;
            ASSERT_EQ(p.Get(x, y), EvenOdd(pts, x, y)) << what << " at " << x << "," << y;
            checked++;
        }
    EXPECT_GT(checked, 100) << what;
}

TEST(FillPolygonIntoMask, SelfIntersectingStarLeavesItsCentreClear) {
    // A pentagram: the five points are inside once, the centre pentagon twice.
    std::vector<vlPoint> star;
    for (int i = 0; i < 5; i++) {
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({int32_t(32 + 22 * std::cos(a)), int32_t(24 + 22 * std::sin(a))});
    }
    Plane p;
    Fill(p, star);
    EXPECT_FALSE(p.Get(32, 24));
    EXPECT_TRUE(p.Get(32, 6));
    CheckAgainstEvenOdd(star, "star");
}

TEST(FillPolygonIntoMask, RandomPolygonsFollowTheEvenOddRule) {
    std::mt19937 rng(5);
    for (int round = 0; round < 60; round++) {
        std::vector<vlPoint> pts;
        const int n = 3 + int(rng() % 9);
        for (int i = 0; i < n; i++) pts.push_back({int32_t(rng() % kW), int32_t(rng() % kH)});
        CheckAgainstEvenOdd(pts, "random");
    }
}

// The runs ForEachPolygonSpan reports set into a plane: the same bits as
// FillPolygonIntoMask for polygons of every kind (random, self-crossing,
// with repeated points, flat runs, one row or one point, points far apart
// on a wide plane), rows from the top and runs from the left.
TEST(ForEachPolygonSpan, GivesTheFillsBits) {
    constexpr int32_t kWide = 4096, kRows = 64, kRowBytes = kWide / 8 + 1;
    struct Runs {
        std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(kRowBytes) * kRows, 0);
        int32_t lastY = -1, lastX = -1;
        bool ordered = true;
    };
    auto set = [](void *context, int32_t y, int32_t x0, int32_t x1) {
        auto *r = static_cast<Runs *>(context);
        r->ordered = r->ordered && x0 <= x1 && (y > r->lastY || (y == r->lastY && x0 >= r->lastX));
        r->lastY = y;
        r->lastX = x0;
        for (int32_t x = x0; x <= x1; x++) r->bits[size_t(y) * kRowBytes + size_t(x) / 8] |= uint8_t(0x80u >> (x % 8));
    };
    std::vector<std::vector<vlPoint>> polygons = {
        {{10, 10}, {30, 10}, {20, 20}},
        {{5, 5}},
        {{5, 5}, {40, 5}, {20, 5}},
        {{0, 0}, {kWide - 1, 0}, {kWide - 1, kRows - 1}, {0, kRows - 1}},
        {{3, 3}, {3, 3}, {50, 20}, {50, 20}, {3, 40}, {30, 20}},
        {{32, 2}, {40, 40}, {2, 14}, {62, 14}, {24, 40}},
        {{0, 63}, {4000, 0}, {4095, 63}, {2000, 30}},
    };
    std::mt19937 rng(11);
    for (int round = 0; round < 400; round++) {
        std::vector<vlPoint> pts;
        const int n = 1 + int(rng() % 40);
        const int32_t w = round % 3 == 0 ? kWide : 64;
        for (int i = 0; i < n; i++) {
            vlPoint q{int32_t(rng() % w), int32_t(rng() % kRows)};
            if (i > 0 && rng() % 4 == 0) q.y = pts.back().y;  // flat edges
            if (i > 0 && rng() % 8 == 0) q = pts.back();      // repeated points
            pts.push_back(q);
        }
        polygons.push_back(pts);
    }
    for (size_t k = 0; k < polygons.size(); k++) {
        const std::vector<vlPoint> &pts = polygons[k];
        const int32_t count = int32_t(pts.size());
        std::vector<uint8_t> want(size_t(kRowBytes) * kRows, 0);
        std::vector<int32_t> scratch(pts.size() + 1);
        FillPolygonIntoMask(want.data(), kRowBytes, scratch.data(), pts.data(), count);
        Runs got;
        std::vector<vlPolygonEdge> edges(pts.size());
        std::vector<int32_t> work(2 * pts.size());
        ForEachPolygonSpan(pts.data(), count, edges.data(), work.data(), set, &got);
        EXPECT_TRUE(got.ordered) << "polygon " << k;
        ASSERT_EQ(got.bits, want) << "polygon " << k << " of " << count << " points";
    }
}

// Beyond 2^24 the crossings are worked out another way: polygons reaching
// past it on a plane 2^25 + 64 pixels wide give the fill's runs too.
TEST(ForEachPolygonSpan, FarPointsGiveTheFillsRuns) {
    constexpr int32_t kFar = (1 << 25) + 64, kRows = 5, kRowBytes = kFar / 8;
    using Run = std::pair<int32_t, int32_t>;
    // Set bits of a row as runs, byte by byte where whole bytes agree.
    auto runsOf = [&](const std::vector<uint8_t> &bits, int32_t y) {
        std::vector<Run> runs;
        const uint8_t *row = bits.data() + size_t(y) * kRowBytes;
        for (int32_t x = 0; x < kFar;) {
            const uint8_t b = row[x / 8];
            const bool on = (b >> (7 - x % 8)) & 1;
            if (x % 8 == 0 && (b == 0 || b == 0xFF)) {
                if (b == 0xFF) {
                    if (!runs.empty() && runs.back().second == x - 1) runs.back().second = x + 7;
                    else runs.push_back({x, x + 7});
                }
                x += 8;
                continue;
            }
            if (on) {
                if (!runs.empty() && runs.back().second == x - 1) runs.back().second = x;
                else runs.push_back({x, x});
            }
            x++;
        }
        return runs;
    };
    struct Spans {
        std::vector<std::vector<Run>> rows = std::vector<std::vector<Run>>(kRows);
    };
    auto add = [](void *context, int32_t y, int32_t x0, int32_t x1) {
        std::vector<Run> &row = static_cast<Spans *>(context)->rows[size_t(y)];
        if (!row.empty() && x0 <= row.back().second + 1) row.back().second = std::max(row.back().second, x1);
        else row.push_back({x0, x1});
    };
    const int32_t far = kFar - 1;
    const std::vector<std::vector<vlPoint>> polygons = {
        {{0, 0}, {far, 1}, {5, 4}},
        {{far, 0}, {far - 3, 4}, {0, 4}, {1 << 24, 2}},
        {{7, 0}, {far, 0}, {far, 4}, {7, 4}, {(1 << 25) - 11, 2}},
    };
    std::vector<uint8_t> bits(size_t(kRowBytes) * kRows);
    for (size_t k = 0; k < polygons.size(); k++) {
        const std::vector<vlPoint> &pts = polygons[k];
        std::fill(bits.begin(), bits.end(), 0);
        std::vector<int32_t> scratch(pts.size() + 1), work(2 * pts.size());
        std::vector<vlPolygonEdge> edges(pts.size());
        FillPolygonIntoMask(bits.data(), kRowBytes, scratch.data(), pts.data(), int32_t(pts.size()));
        Spans got;
        ForEachPolygonSpan(pts.data(), int32_t(pts.size()), edges.data(), work.data(), add, &got);
        for (int32_t y = 0; y < kRows; y++)
            EXPECT_EQ(got.rows[size_t(y)], runsOf(bits, y)) << "polygon " << k << " row " << y;
    }
}

}  // namespace
