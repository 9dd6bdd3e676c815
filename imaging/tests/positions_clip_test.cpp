// Position constants, blit-rectangle clipping, transformed bounds, arc
// polygons and polygon clipping (checked by area against an independent
// clip in exact double arithmetic).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/clip.h"
#include "imaging/draw_state.h"
#include "imaging/positions.h"

namespace {

// One table row feeds the same value, size, total and anchor to both axes. A constant that belongs
// to one axis only passes through the other resolver unchanged, which is why many rows expect the
// raw constant as x or y.
struct PosCase {
    int32_t value, size, total;
    double anchor;
    int32_t x, y;  // ResolveX and ResolveY of the case
};

class ResolveTest : public ::testing::TestWithParam<PosCase> {};

TEST_P(ResolveTest, Case) {
    const PosCase c = GetParam();
    EXPECT_EQ(ResolveX(c.value, c.size, c.total, c.anchor), c.x);
    EXPECT_EQ(ResolveY(c.value, c.size, c.total, c.anchor), c.y);
}

// The anchor adds its share of the size to a resolved constant: centring 100 in 640 gives 270, and
// anchor 0.5 adds 50 to make 320. An offset on a constant survives too, so VL_POS_LEFT + 7 with
// anchor 0.25 gives 7 + 25 = 32. Plain coordinates such as 123 ignore the anchor, and a NaN anchor
// counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Constants, ResolveTest,
    ::testing::Values(
        PosCase{VL_POS_CENTER, 100, 640, 0, 270, 270},
        PosCase{VL_POS_CENTER + 10, 100, 640, 0, 280, 280},
        PosCase{VL_POS_CENTER - 4999, 100, 640, 0, 270 - 4999, 270 - 4999},
        PosCase{VL_POS_CENTER, 100, 640, 0.5, 320, 320},
        PosCase{VL_POS_CENTER, 101, 640, 0, 269, 269},  // (640 - 101) / 2 cuts toward zero
        PosCase{VL_POS_CENTER, 700, 640, 0, -30, -30},
        PosCase{VL_POS_RIGHT, 100, 640, 0, 540, VL_POS_RIGHT},
        PosCase{VL_POS_RIGHTOUT, 100, 640, 0, 640, VL_POS_RIGHTOUT},
        PosCase{VL_POS_LEFTOUT, 100, 640, 0, -100, VL_POS_LEFTOUT},
        PosCase{VL_POS_LEFT + 7, 100, 640, 0.25, 32, VL_POS_LEFT + 7},
        PosCase{-95000, 100, 640, 0, -95000, -95000},
        PosCase{VL_POS_TOP, 50, 480, 0, VL_POS_TOP, 0},
        PosCase{VL_POS_BOTTOM - 3, 50, 480, 0, VL_POS_BOTTOM - 3, 427},
        PosCase{VL_POS_TOPOUT, 50, 480, 0.5, VL_POS_TOPOUT, -25},
        PosCase{VL_POS_BOTTOMOUT, 50, 480, 0, VL_POS_BOTTOMOUT, 480},
        PosCase{123, 100, 640, 0.5, 123, 123},
        PosCase{VL_POS_CENTER, 100, 640, std::nan(""), 270, 270}));

// FakeExtent takes no context argument, so the test passes the extent it should report through
// this global.
vlOutputExtent gExtent;
void FakeExtent(vlOutputExtent *e) { *e = gExtent; }

// A total of 0 means "ask the output". The first call runs before hooks are set, so the extent is
// 0 and right alignment of 10 gives 0 - 10 = -10.
TEST(Resolve, ZeroTotalUsesTheCurrentOutputExtent) {
    // Without a display library nothing is known: the output is empty.
    EXPECT_EQ(ResolveX(VL_POS_RIGHT, 10, 0, 0), -10);
    vlOutputHooks hooks = {nullptr, FakeExtent};
    SetOutputHooks(&hooks);
    gExtent = {0, 0, 800, 600};
    EXPECT_EQ(ResolveX(VL_POS_CENTER, 100, 0, 0), 350);
    EXPECT_EQ(ResolveY(VL_POS_BOTTOM, 100, 0, 0), 500);
    gExtent = {40, 30, 200, 100};  // a clip region's rectangle: its origin is the offset
    // The origin is added after centring: 40 + (200 - 100) / 2 = 90. The y case below works the
    // same way: 30 + 5 = 35.
    EXPECT_EQ(ResolveX(VL_POS_CENTER, 100, 0, 0), 90);
    EXPECT_EQ(ResolveY(VL_POS_TOP + 5, 10, 0, 0), 35);
    EXPECT_EQ(ResolveX(VL_POS_CENTER, 100, 640, 0), 270);  // a given total ignores the output
    // A plain coordinate is not moved by the extent's origin of 40.
    EXPECT_EQ(ResolveX(17, 100, 0, 0), 17);
    // Drop the hooks before the local struct goes out of scope, so that later tests start without
    // an output.
    SetOutputHooks(nullptr);
}

// The first six numbers are the source origin, target origin and size passed in; the e-prefixed
// ones are the same six after clipping. All six are in-out parameters of ClipBltRect.
struct ClipCase {
    bool region;
    int32_t sx, sy, tx, ty, w, h;
    int32_t esx, esy, etx, ety, ew, eh;
};

TEST(ClipBltRect, Cases) {
    // Left, top, width, height: the region spans x 10 to 110 and y 20 to 70. In the row starting
    // at (5, 5), the target moves right by 5 and down by 15, the source origin moves with it, and
    // the width becomes 95 because the source has only 100 - 5 columns left.
    const vlClipRect region = {10, 20, 100, 50};
    const ClipCase cases[] = {
        {false, 0, 0, 5, 5, 20, 20, 0, 0, 5, 5, 20, 20},
        {false, 2, 3, -5, -7, 20, 20, 7, 10, 0, 0, 15, 13},
        {false, 0, 0, 300, 10, 50, 50, 0, 0, 300, 10, 20, 50},   // cut at the target's right edge
        {false, 90, 0, 0, 0, 50, 50, 90, 0, 0, 0, 10, 50},       // cut at the source's right edge
        {false, 0, 0, 400, 0, 10, 10, 0, 0, 400, 0, -80, 10},    // beyond: negative width
        {true, 0, 0, 5, 5, 200, 200, 5, 15, 10, 20, 95, 50},
        {true, 0, 0, 60, 60, 200, 200, 0, 0, 60, 60, 50, 10},
    };
    for (const ClipCase &c : cases) {
        // Work on copies, since the call overwrites its arguments and the row is still needed for
        // the comparison.
        int32_t sx = c.sx, sy = c.sy, tx = c.tx, ty = c.ty, w = c.w, h = c.h;
        ClipBltRect(c.region ? &region : nullptr, &sx, &sy, &tx, &ty, &w, &h, 100, 100, 320, 200, 1);
        EXPECT_EQ(sx, c.esx); EXPECT_EQ(sy, c.esy); EXPECT_EQ(tx, c.etx); EXPECT_EQ(ty, c.ety);
        EXPECT_EQ(w, c.ew); EXPECT_EQ(h, c.eh);
    }
    // The flag off ignores the region.
    int32_t sx = 0, sy = 0, tx = 5, ty = 5, w = 20, h = 20;
    // With the flag on, the region would push tx from 5 to 10 and shorten w to 15.
    ClipBltRect(&region, &sx, &sy, &tx, &ty, &w, &h, 100, 100, 320, 200, 0);
    EXPECT_EQ(tx, 5); EXPECT_EQ(w, 20);
    // Extreme values saturate instead of overflowing.
    sx = 0; sy = 0; tx = INT32_MIN; ty = 0; w = INT32_MAX; h = 1;
    ClipBltRect(nullptr, &sx, &sy, &tx, &ty, &w, &h, 100, 100, 320, 200, 0);
    EXPECT_EQ(tx, 0);
    // Moving the target from INT32_MIN to 0 takes 2^31 columns off the width, one more than
    // INT32_MAX, so nothing is left to draw. A width of zero or less is how the function reports
    // that.
    EXPECT_LE(w, 0);
}

TEST(GetTransformedBounds, IdentityAndQuarterTurn) {
    const double identity[4] = {1, 0, 0, 1};
    int32_t x, y, w, h;
    GetTransformedBounds(7, 9, 100, 50, 0.5, 0.5, identity, &x, &y, &w, &h);
    EXPECT_EQ(x, 7); EXPECT_EQ(y, 9); EXPECT_EQ(w, 100); EXPECT_EQ(h, 50);
    // The turn is about the centre (50, 25), so width and height swap. Bounds are taken over pixel
    // positions, where dy runs from -25 to 24; that is why x starts at 50 - 24 = 26 and not at 25.
    const double turn[4] = {0, 1, -1, 0};  // x' = -dy, y' = dx
    GetTransformedBounds(0, 0, 100, 50, 0.5, 0.5, turn, &x, &y, &w, &h);
    EXPECT_EQ(w, 50); EXPECT_EQ(h, 100);
    // Corners x' in 50 - 24 .. 50 + 25, y' in 25 - 50 .. 25 + 49.
    EXPECT_EQ(x, 26); EXPECT_EQ(y, -25);
    // Each of these three outputs may be null when the caller does not need it.
    GetTransformedBounds(0, 0, 100, 50, 0.5, 0.5, turn, nullptr, nullptr, nullptr, &h);
    EXPECT_EQ(h, 100);
}

TEST(MakeArcPolygon, FullEllipseAndQuarterPie) {
    std::vector<vlPoint> pts(ArcPolygonRoom(0, 360));
    // One point per degree, with both ends included, gives 361 points; the last repeats the first
    // to close the outline.
    ASSERT_EQ(MakeArcPolygon(pts.data(), 10, 10, 0, 360), 361);
    // The integer division cuts 10.5 to 10, so the point lies at x = 20. Writing the expectation
    // as a formula keeps the same truncation as the polygon.
    EXPECT_EQ(pts[0].x, 10 + 21 * 1024 / 2048);
    EXPECT_EQ(pts[0].y, 10);
    EXPECT_EQ(pts[90].x, 10);
    EXPECT_EQ(pts[90].y, 20);
    EXPECT_EQ(pts[120].x, 10 + 21 * -512 / 2048);  // the table holds exactly -512 for cos 120
    EXPECT_EQ(pts[30].y, 10 + 21 * 512 / 2048);
    EXPECT_EQ(pts[360].x, pts[0].x);
    std::vector<vlPoint> pie(ArcPolygonRoom(0, 90));
    // The 91 arc points from 0 to 90 degrees are followed by the centre and a repeat of the first
    // point, making 93.
    ASSERT_EQ(MakeArcPolygon(pie.data(), 10, 10, 0, 90), 93);
    EXPECT_EQ(pie[91].x, 10); EXPECT_EQ(pie[91].y, 10);
    EXPECT_EQ(pie[92].x, pie[0].x); EXPECT_EQ(pie[92].y, pie[0].y);
    // Angles beyond a turn and below zero wrap to the table.
    vlPoint a[3], b[3];
    MakeArcPolygon(a, 30, 20, -90, -90);
    MakeArcPolygon(b, 30, 20, 270, 270);
    EXPECT_EQ(a[0].x, b[0].x); EXPECT_EQ(a[0].y, b[0].y);
}

// ---- Polygon clipping ----------------------------------------------------

double Area(const std::vector<double> &xs, const std::vector<double> &ys) {
    double a = 0;
    for (size_t i = 0; i < xs.size(); i++) {
        const size_t j = (i + 1) % xs.size();
        a += xs[i] * ys[j] - xs[j] * ys[i];
    }
    return std::fabs(a) / 2;
}

// Sutherland-Hodgman in doubles without any rounding: the reference.
void ExactClip(std::vector<double> &xs, std::vector<double> &ys, double v, int kind) {
    std::vector<double> ox, oy;
    auto inside = [&](double x, double y) {
        return kind == 0 ? x >= v : kind == 1 ? y >= v : kind == 2 ? x <= v : y <= v;
    };
    for (size_t i = 0; i < xs.size(); i++) {
        const size_t j = (i + 1) % xs.size();
        const bool a = inside(xs[i], ys[i]), b = inside(xs[j], ys[j]);
        if (a) { ox.push_back(xs[i]); oy.push_back(ys[i]); }
        if (a != b) {
            // The divisor cannot be 0, because the two ends lie on different sides of v. From x =
            // -10 to x = 30 with v = 0, t is 10 / 40 = 0.25.
            double t = (kind % 2 == 0) ? (v - xs[i]) / (xs[j] - xs[i]) : (v - ys[i]) / (ys[j] - ys[i]);
            ox.push_back(xs[i] + t * (xs[j] - xs[i]));
            oy.push_back(ys[i] + t * (ys[j] - ys[i]));
        }
    }
    xs = ox; ys = oy;
}

TEST(ClipPolygonToEdge, InsideKeepsOutsideDropsAll) {
    // The array is one slot longer than the three vertices counted, matching the count + 1 room
    // checked in the next test.
    vlPoint tri[4] = {{10, 10}, {50, 12}, {30, 40}, {}};
    vlPoint out[7];
    EXPECT_EQ(ClipPolygonToEdge(3, tri, out, 0, VL_CLIP_XMIN), 3);
    EXPECT_EQ(out[1].x, 50);
    EXPECT_EQ(ClipPolygonToEdge(3, tri, out, 100, VL_CLIP_XMIN), 0);
    EXPECT_EQ(ClipPolygonToEdge(3, tri, out, 5, VL_CLIP_YMAX), 0);
    EXPECT_EQ(ClipPolygonToEdge(0, tri, out, 5, VL_CLIP_YMAX), 0);
}

// A fixed seed makes a failing round repeatable. The test passes its loop counter as the edge
// constant, so it relies on those constants having the same 0 to 3 order as ExactClip's kinds.
TEST(ClipPolygonToEdge, FourPassesMatchAnExactClipByArea) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; round++) {
        const int n = 3 + int(rng() % 10);
        // A star-shaped polygon around a centre, partly outside the box.
        const double cx = double(rng() % 300) - 50, cy = double(rng() % 200) - 50;
        // Both buffers need the full size, because they swap roles after each pass and clipping
        // can add vertices.
        std::vector<vlPoint> a(size_t(ClipPolygonOutputRoom(n) * 8)), b(a.size());
        std::vector<double> xs, ys;
        for (int i = 0; i < n; i++) {
            const double ang = 2 * M_PI * i / n;
            const double r = 20 + double(rng() % 150);
            a[size_t(i)] = {int32_t(cx + r * std::cos(ang)), int32_t(cy + r * std::sin(ang))};
            // The reference starts from the truncated integer vertices, not from the exact ones,
            // so only the clipping itself can make the areas differ.
            xs.push_back(a[size_t(i)].x);
            ys.push_back(a[size_t(i)].y);
        }
        const int32_t box[4] = {0, 0, 199, 99};
        int32_t count = n;
        vlPoint *in = a.data(), *out = b.data();
        for (int kind = 0; kind < 4; kind++) {
            const int32_t v = box[kind];
            ASSERT_LE(int64_t(count) + 1, int64_t(a.size()));
            count = ClipPolygonToEdge(count, in, out, v, kind);
            ASSERT_LE(count, 2 * (kind == 0 ? n : count));
            // The output of this pass becomes the input of the next. After the loop, in therefore
            // points at the final polygon.
            std::swap(in, out);
            ExactClip(xs, ys, v, kind);
        }
        std::vector<double> gx, gy;
        for (int32_t i = 0; i < count; i++) {
            gx.push_back(in[i].x);
            gy.push_back(in[i].y);
            ASSERT_GE(in[i].x, 0); ASSERT_LE(in[i].x, 199);
            ASSERT_GE(in[i].y, 0); ASSERT_LE(in[i].y, 99);
        }
        // Fewer than three vertices enclose nothing; this also covers a polygon clipped away
        // completely.
        const double want = xs.size() >= 3 ? Area(xs, ys) : 0;
        const double got = gx.size() >= 3 ? Area(gx, gy) : 0;
        // Each crossing is cut to whole pixels: at most one pixel per edge
        // times the edge length of the box.
        EXPECT_NEAR(got, want, 2.0 * (200 + 100) + 1) << "round " << round;
    }
}

}  // namespace
