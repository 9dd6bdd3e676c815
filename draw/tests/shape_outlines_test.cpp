// Shape outlines: curve steps, arcs and pies, rounded corners, edges of
// boxes and polygons, the picture layout and the point helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "display/bgpic/bgpic_record.h"
#include "display/graphics/draw_tags.h"
#include "draw/shape_outlines.h"

namespace {

// The builder writes through a raw pointer, so the vector starts at VL_SHAPE_POINTS entries and is
// then cut to the count the builder returns.
std::vector<vlShapeCoord> Outline(const vlShapeDesc &job, int32_t w, int32_t h) {
    std::vector<vlShapeCoord> out(VL_SHAPE_POINTS);
    out.resize(BuildShapeOutline(&job, w, h, out.data()));
    return out;
}

// Starts from an all-zero description, so a test sets only the fields it is about. The radii use
// integer halves: an odd size such as 41 gives radius 20 and a true centre pixel at 20.
vlShapeDesc Job(int32_t type, int32_t w, int32_t h) {
    vlShapeDesc job{};
    job.type = type;
    job.width = w;
    job.height = h;
    job.radiusX = w / 2;
    job.radiusY = h / 2;
    return job;
}

// Compares without a tolerance, so the outline has to hit the asked point exactly.
bool Has(const std::vector<vlShapeCoord> &p, double x, double y) {
    for (const auto &c : p)
        if (c.x == x && c.y == y) return true;
    return false;
}

TEST(ShapeOutlines, CircleStepsGrowWithTheRadius) {
    struct Case {
        int32_t radius, distinct;
    };
    // The sizes are 2 * radius + 1, so coordinates run from 0 to 2 * radius. Radius 2 gives 4
    // points (90 degree steps), radius 3 gives 12 (30 degrees) and radius 15 gives 72 (5 degrees).
    for (const Case c : {Case{2, 4}, Case{3, 12}, Case{15, 72}}) {
        const auto p = Outline(Job(SHAPE_CIRCLE, 2 * c.radius + 1, 2 * c.radius + 1), 2 * c.radius + 1, 2 * c.radius + 1);
        // The outline repeats its first point to close itself; the set counts that point once.
        std::set<std::pair<double, double>> distinct;
        for (const auto &q : p) distinct.insert({q.x, q.y});
        EXPECT_EQ(static_cast<int32_t>(distinct.size()), c.distinct) << c.radius;
        ASSERT_GE(p.size(), 2u);
        EXPECT_EQ(p.front().x, p.back().x);
        EXPECT_EQ(p.front().y, p.back().y);
        EXPECT_TRUE(Has(p, 2 * c.radius, c.radius));  // 3 o'clock
        EXPECT_TRUE(Has(p, c.radius, 0));              // 12 o'clock
    }
    EXPECT_EQ(AngleStepFor(2), 90);
    EXPECT_EQ(AngleStepFor(9), 30);
    EXPECT_EQ(AngleStepFor(14), 18);
}

TEST(ShapeOutlines, ArcsRunClockwiseOnTheScreenAndArePies) {
    // Size 41 puts the centre at (20, 20) and the outermost coordinates at 0 and 40.
    vlShapeDesc job = Job(SHAPE_ARC, 41, 41);
    job.startAngle = 0;
    job.endAngle = 90;
    job.clockwise = 1;
    auto p = Outline(job, 41, 41);
    // Two bounds points: the whole ellipse.
    ASSERT_GE(p.size(), 6u);
    EXPECT_EQ(p[0].x, 0);
    EXPECT_EQ(p[0].y, 0);
    EXPECT_EQ(p[1].x, 40);
    EXPECT_EQ(p[1].y, 40);
    // From 6 o'clock to 3 o'clock through the bottom right, then the centre and
    // the first arc point again.
    EXPECT_EQ(p[2].x, 20);
    EXPECT_EQ(p[2].y, 40);
    const size_t n = p.size();
    EXPECT_EQ(p[n - 3].x, 40);
    EXPECT_EQ(p[n - 3].y, 20);
    EXPECT_EQ(p[n - 2].x, 20);
    EXPECT_EQ(p[n - 2].y, 20);
    EXPECT_EQ(p[n - 1].x, p[2].x);
    EXPECT_EQ(p[n - 1].y, p[2].y);
    // Skips the two bounds points in front; every arc point must lie in the bottom right quarter.
    for (size_t i = 2; i + 2 < n; i++) EXPECT_TRUE(p[i].x >= 20 && p[i].y >= 20);
    // Two bounds points, 90 / 5 + 1 = 19 arc points with both ends included, then the centre and
    // the repeated first arc point.
    EXPECT_EQ(n, 2 + 19 + 2);

    // The other way: the remaining 270 degrees, through the top.
    job.clockwise = 0;
    p = Outline(job, 41, 41);
    // Same layout with 270 / 5 + 1 = 55 arc points.
    EXPECT_EQ(p.size(), 2 + 55 + 2u);
    EXPECT_TRUE(Has(p, 20, 0));
    EXPECT_TRUE(Has(p, 0, 20));

    // A start within 360 of 2^31 is its residue (2147483600 = 80 mod 360).
    job.clockwise = 1;
    job.startAngle = 80;
    job.endAngle = 100;
    const auto small = Outline(job, 41, 41);
    // Only the start changes while the end stays 100, so the sweep has to come from the reduced
    // angles and not from the raw difference.
    job.startAngle = 2147483600;
    const auto large = Outline(job, 41, 41);
    ASSERT_EQ(small.size(), large.size());
    for (size_t i = 0; i < small.size(); i++) {
        EXPECT_EQ(small[i].x, large[i].x);
        EXPECT_EQ(small[i].y, large[i].y);
    }
    // Huge raw angles are reduced at once.
    std::vector<vlShapeCoord> out(VL_SHAPE_POINTS);
    const double id[4] = {1, 0, 0, 1};
    // The angles exceed 32 bits and are negative. They still span 90 degrees, which at a step of
    // 18 makes 90 / 18 + 1 = 6 points.
    const int32_t k = ArcOutlinePoints(id, -4000000000000LL, -4000000000000LL + 90, 10 << 16, 10 << 16, 10 << 16,
                                       10 << 16, 0, 0, out.data(), 18, 0, 0);
    EXPECT_EQ(k, 6);
}

TEST(ShapeOutlines, RoundedCornersFollowTheSmallerSide) {
    vlShapeDesc job = Job(SHAPE_BOX, 400, 400);
    job.corners[0] = 50;  // the others 0: one hundredth of 200
    const auto p = Outline(job, 400, 400);
    EXPECT_TRUE(Has(p, 100, 0));    // top-left radius 100
    EXPECT_TRUE(Has(p, 0, 100));
    // The last row and column are 399, so a radius of 2 starts the curve at 399 - 2 = 397.
    EXPECT_TRUE(Has(p, 0, 397));    // bottom-left radius 2
    EXPECT_TRUE(Has(p, 2, 399));
    EXPECT_TRUE(Has(p, 397, 399));  // bottom-right
    EXPECT_TRUE(Has(p, 399, 2));    // top-right
    // A rounded corner must not leave the sharp corner point in the outline.
    EXPECT_FALSE(Has(p, 0, 0));
    EXPECT_EQ(p.front().x, p.back().x);
    EXPECT_EQ(p.front().y, p.back().y);
}

// Keeps the description as it is after the build, because the layout results are written into its
// fields.
struct Edges {
    vlShapeDesc job;
    std::vector<vlShapePoint> shape, edge;
    int32_t error;
};

// Takes the description by value, so the caller's copy stays unchanged and can be reused. The
// returned job still points to the caller's style, which must outlive any use of that pointer.
Edges BuildEdges(vlShapeDesc job, const vlDrawStyle &style) {
    Edges r;
    job.style = &style;
    r.shape.resize(VL_SHAPE_POINTS);
    r.edge.resize(VL_SHAPE_POINTS);
    int32_t ns = 0, ne = 0;
    r.error = BuildShapeEdges(&job, r.shape.data(), &ns, r.edge.data(), &ne);
    r.shape.resize(ns);
    r.edge.resize(ne);
    r.job = job;
    return r;
}

// The defaults are set first because the struct starts uninitialised. The fill matters: edge and
// shadow apply to filled shapes only.
vlDrawStyle FilledStyle() {
    vlDrawStyle s;
    InitDrawStyle(&s);
    s.fillStyle = FILLCOLOR;
    return s;
}

TEST(ShapeEdges, BoxWithEdgeAndShadowLayout) {
    vlDrawStyle s = FilledStyle();
    s.formStyle = FORM_EDGE | FORM_SHADOW;
    s.edgeSize = 3;
    s.shadowDistance = 4;
    s.shadowDirection = 3;
    // The top byte, 0x40, is expected back as the transparency and the lower 24 bits as the
    // colour.
    s.edgeColour = static_cast<int32_t>(0x40112233);
    const Edges r = BuildEdges(Job(SHAPE_BOX, 20, 10), s);
    ASSERT_EQ(r.error, 0);
    // The edge counts on both sides, 2 * 3 = 6, but the shadow once, as direction 3 lies to the
    // right and below. The shape part therefore stays at 0.
    EXPECT_EQ(r.job.pictureWidth, 20 + 6 + 4);
    EXPECT_EQ(r.job.pictureHeight, 10 + 6 + 4);
    EXPECT_EQ(r.job.shadowX, 4);
    EXPECT_EQ(r.job.shadowY, 4);
    EXPECT_EQ(r.job.shapeX, 0);
    EXPECT_EQ(r.job.shapeY, 0);
    EXPECT_EQ(r.job.edgeTransparency, 0x40);
    EXPECT_EQ(r.job.edgeColour, 0x112233);
    ASSERT_EQ(r.shape.size(), 5u);
    // The edge pushes the box in by 3, so its right column is 3 + 19 = 22. The edge outline is 26
    // by 16 and ends at (25, 15).
    EXPECT_EQ(r.shape[0].x, 3);
    EXPECT_EQ(r.shape[2].x, 22);
    EXPECT_EQ(r.edge[2].x, 25);
    EXPECT_EQ(r.edge[2].y, 15);

    // Outline shapes have no effects; a wide line and anti-aliasing add margins.
    s.fillStyle = FILLNONE;
    s.lineWidth = 6;
    s.formStyle = FORM_ANTIALIAS | FORM_EDGE;
    const Edges o = BuildEdges(Job(SHAPE_BOX, 20, 10), s);
    // FORM_EDGE is still set here, yet without a fill it is switched off and edgeSize adds nothing
    // to the width.
    EXPECT_EQ(o.job.edgeOn, 0);
    EXPECT_EQ(o.job.pictureWidth, 20 + 5 + 6);
    EXPECT_EQ(o.job.shapeX, 2 + 3);
}

TEST(ShapeEdges, PolygonEdgesFollowTheBisectors) {
    vlDrawStyle s = FilledStyle();
    s.formStyle = FORM_EDGE;
    s.edgeSize = 2;
    const vlShapeCoord triangle[] = {{0, 0}, {10, 0}, {0, 10}, {0, 0}};
    vlShapeDesc job = Job(SHAPE_POLYGON, 11, 11);
    job.points = triangle;
    // The count includes the closing point, which repeats the first.
    job.pointCount = 4;
    const Edges r = BuildEdges(job, s);
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.edge.size(), 4u);
    // The right angle moves 2 / sin(45) along its bisector: (-2, -2); the 45
    // degree corners 2 / sin(22.5) = 5.23 along theirs.
    EXPECT_EQ(r.edge[0].x, 0);
    EXPECT_EQ(r.edge[0].y, 0);
    EXPECT_EQ(r.edge[1].x, 17);  // 10 + 4.83 + 2, rounded
    EXPECT_EQ(r.edge[1].y, 0);
    EXPECT_EQ(r.edge[2].x, 0);
    EXPECT_EQ(r.edge[2].y, 17);
    EXPECT_EQ(r.shape[0].x, 2);
    EXPECT_EQ(r.shape[0].y, 2);

    // A straight vertex: the grown bounding box.
    const vlShapeCoord bent[] = {{0, 0}, {5, 5}, {10, 10}, {0, 10}, {0, 0}};
    job.points = bent;
    job.pointCount = 5;
    const Edges b = BuildEdges(job, s);
    ASSERT_EQ(b.edge.size(), 5u);
    // The box 0 to 10 grows by 2 on each side to -2 to 12, and the shift makes that 0 to 14.
    EXPECT_EQ(b.edge[2].x, 14);
    EXPECT_EQ(b.edge[2].y, 14);
}

TEST(ShapeEdges, RotatedAndHugeShapes) {
    vlDrawStyle s = FilledStyle();
    vlDrawTransform t{};
    t.matrix[0] = 0;
    t.matrix[1] = 1;
    t.matrix[2] = -1;
    t.matrix[3] = 0;  // a quarter turn
    vlShapeDesc job = Job(SHAPE_BOX, 30, 10);
    job.transform = &t;
    const Edges r = BuildEdges(job, s);
    // The quarter turn swaps the sides, 30 by 10 becoming 10 by 30.
    EXPECT_EQ(r.job.outlineWidth, 10);
    EXPECT_EQ(r.job.outlineHeight, 30);
    // Sizes that do not fit: ERR_MEM, nothing to allocate.
    s.formStyle = FORM_EDGE | FORM_SHADOW;
    const Edges huge = BuildEdges(Job(SHAPE_BOX, 2000000000, 2000000000), s);
    EXPECT_EQ(huge.error, ERR_MEM);
    // The largest 32-bit size: adding any margin in 32-bit arithmetic would overflow.
    vlShapeDesc circle = Job(SHAPE_CIRCLE, 2147483647, 2147483647);
    EXPECT_EQ(BuildEdges(circle, s).error, ERR_MEM);
    // The description holds a pointer to t, so this change reaches job without setting it again.
    // Only the error code is checked.
    t.matrix[0] = NAN;
    EXPECT_EQ(BuildEdges(job, s).error, 0);
}

TEST(ShapePoints, TransformsClipsAndShadowSides) {
    const double id[4] = {1, 0, 0, 1};
    std::vector<vlShapePoint> p = {{200000, 200000}, {200002, 200005}};
    int32_t l, t, w, h;
    TransformPoints(id, 1, 1, 0, 0, p.data(), 2, 0, &l, &t, &w, &h);
    EXPECT_EQ(l, 200000);  // the box starts from the first point
    EXPECT_EQ(t, 200000);
    // Sizes include both end points: 200002 - 200000 + 1 = 3.
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 6);
    const double half[4] = {2, 0, 0, 2};
    TransformPoints(half, 1, 1, 200000, 200000, p.data(), 2, 1, &l, &t, &w, &h);
    // The second point lies (2, 5) from (200000, 200000), which the matrix doubles to (4, 10). The
    // result replaces the input in p.
    EXPECT_EQ(p[1].x, 4);
    EXPECT_EQ(p[1].y, 10);

    // On this line v = u + 10, so cutting u to 0..5 must move v to 10..15 as well.
    int32_t u0 = -10, v0 = 0, u1 = 10, v1 = 20;
    ASSERT_TRUE(ClipLineSpan(&u0, &v0, &u1, &v1, 0, 5));
    EXPECT_EQ(u0, 0);
    EXPECT_EQ(v0, 10);
    EXPECT_EQ(u1, 5);
    EXPECT_EQ(v1, 15);
    u0 = -3, u1 = -1;
    EXPECT_FALSE(ClipLineSpan(&u0, &v0, &u1, &v1, 0, 5));

    // The right end is -5 + 10 = 5, leaving 5 columns inside; from y = 2 only 50 - 2 = 48 rows
    // fit.
    int32_t x = -5, y = 2, rw = 10, rh = 100, sides = 0;
    ASSERT_TRUE(ClipRectToArea(&x, &y, &rw, &rh, 0, 0, 50, 50, &sides));
    EXPECT_EQ(sides, CLIPPED_LEFT | CLIPPED_BOTTOM);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(rw, 5);
    EXPECT_EQ(rh, 48);
    x = 60;
    EXPECT_FALSE(ClipRectToArea(&x, &y, &rw, &rh, 0, 0, 50, 50, &sides));

    // One row for each direction, starting at the top and turning clockwise by 45 degrees; the
    // columns are left, top, right and bottom. Diagonal directions fill two neighbouring sides.
    const int32_t want[8][4] = {{0, 4, 0, 0}, {0, 4, 4, 0}, {0, 0, 4, 0}, {0, 0, 4, 4},
                                {0, 0, 0, 4}, {4, 0, 0, 4}, {4, 0, 0, 0}, {4, 4, 0, 0}};
    for (int32_t r = 0; r < 8; r++) {
        int32_t m[4];
        ShadowSideOffsets(4, r, &m[0], &m[1], &m[2], &m[3]);
        for (int32_t i = 0; i < 4; i++) EXPECT_EQ(m[i], want[r][i]) << r << " " << i;
        // Set afresh in each round because the call adds to the sizes in place.
        int32_t gw = 10, gh = 10;
        GrowSizeForShadow(r, 4, &gw, &gh);
        EXPECT_EQ(gw, 10 + want[r][0] + want[r][2]);
        EXPECT_EQ(gh, 10 + want[r][1] + want[r][3]);
    }
    int32_t gw = 1, gh = 1;
    // Direction 8 is outside 0 to 7 and must leave both sizes at 1.
    GrowSizeForShadow(8, 4, &gw, &gh);
    EXPECT_EQ(gw + gh, 2);
}

}  // namespace
