// The trajectories of moves without drawing: the steps of straight and
// diagonal moves with their remainders, the bounce, damped, smooth-out,
// sine and curve effects, vertical moves with effects meant for horizontal
// ones, and extreme coordinates.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "display/moveobject/move_record.h"

namespace {

struct Point {
    int32_t x, y;
};

// Every position of a move until it arrives (at most `limit` steps).
std::vector<Point> Walk(int32_t fx, int32_t speed, Point from, Point to, int32_t w = 20, int32_t h = 10,
                        size_t limit = 100000) {
    vlMove m{};
    m.fx = fx;
    m.baseStep = speed;
    m.x = from.x;
    m.y = from.y;
    m.x2 = to.x;
    m.y2 = to.y;
    m.width = w;
    m.height = h;
    PrepareMoveSteps(&m, 200);
    std::vector<Point> path;
    int32_t finished = 0;
    while (!finished && path.size() < limit) {
        AdvanceMove(&m, &finished);
        path.push_back({m.x, m.y});
    }
    EXPECT_TRUE(finished) << "fx " << fx << " did not arrive";
    return path;
}

// The x positions where a horizontal path turns.
std::vector<int32_t> Turns(const std::vector<Point> &path) {
    std::vector<int32_t> turns;
    for (size_t i = 1; i + 1 < path.size(); i++) {
        const int64_t a = int64_t(path[i].x) - path[i - 1].x, b = int64_t(path[i + 1].x) - path[i].x;
        if ((a > 0 && b < 0) || (a < 0 && b > 0)) turns.push_back(path[i].x);
    }
    return turns;
}

TEST(MoveSteps, StraightAndDiagonalStepsWithRemainders) {
    const std::vector<Point> right = Walk(MOVEFX_NONE, 10, {0, 0}, {95, 0});
    ASSERT_EQ(right.size(), 10u);
    EXPECT_EQ(right[0].x, 10);
    EXPECT_EQ(right.back().x, 95);
    // Wider than tall: x steps by the speed, y by 33 / 10 = 3 plus one of
    // the 3 remainder pixels over the first steps.
    const std::vector<Point> diagonal = Walk(MOVEFX_NONE, 10, {0, 0}, {100, 33});
    ASSERT_EQ(diagonal.size(), 10u);
    const int32_t ys[] = {4, 8, 12, 15, 18, 21, 24, 27, 30, 33};
    for (size_t i = 0; i < 10; i++) {
        EXPECT_EQ(diagonal[i].x, int32_t(10 * (i + 1)));
        EXPECT_EQ(diagonal[i].y, ys[i]) << i;
    }
    // Taller than wide: y steps by the speed.
    const std::vector<Point> tall = Walk(MOVEFX_NONE, 10, {0, 0}, {-33, -100}, 10, 20);
    ASSERT_EQ(tall.size(), 10u);
    EXPECT_EQ(tall[0].y, -10);
    EXPECT_EQ(tall[0].x, -4);
    EXPECT_EQ(tall.back().x, -33);
}

TEST(MoveSteps, EffectsEndAtTheTarget) {
    // BOUNCE: +160, -80, +40, -20, +10 around the target, then on it.
    const std::vector<Point> bounce = Walk(MOVEFX_BOUNCE, 10, {0, 50}, {100, 50});
    EXPECT_EQ(Turns(bounce), (std::vector<int32_t>{260, 20, 140, 80, 110}));
    EXPECT_EQ(bounce.back().x, 100);
    // DAMPED: one overshoot of 8 x the speed.
    const std::vector<Point> damped = Walk(MOVEFX_DAMPED, 10, {0, 0}, {100, 0});
    EXPECT_EQ(Turns(damped), (std::vector<int32_t>{180}));
    EXPECT_EQ(damped.back().x, 100);
    // SMOOTHOUT: the steps shrink near the target, to no less than 1.
    const std::vector<Point> smooth = Walk(MOVEFX_SMOOTHOUT, 10, {0, 0}, {200, 0});
    EXPECT_EQ(smooth.back().x, 200);
    EXPECT_EQ(smooth[0].x, 10);
    EXPECT_LT(smooth.back().x - smooth[smooth.size() - 2].x, 10);
    // SINE: y follows the wave table and ends on the target.
    const std::vector<Point> sine = Walk(MOVEFX_SINE, 8, {0, 100}, {160, 100});
    EXPECT_EQ(sine.back().x, 160);
    EXPECT_EQ(sine.back().y, 100);
    // 20 steps of x, the wave index from (79 - 2 x 20) by 2, then one step
    // that settles on the target.
    ASSERT_EQ(sine.size(), 21u);
    for (int32_t i = 0, index = 39; i < 20; i++, index += 2)
        EXPECT_EQ(sine[size_t(i)].y, int32_t(std::trunc(100 + 50 * std::sin(0.08 * (index % 79 + 1))))) << i;
    // Curves bend y away from the line and end on the target.
    const std::vector<Point> lower = Walk(MOVEFX_LOWERCURVE, 10, {0, 0}, {300, 0});
    EXPECT_GT(lower[size_t(lower.size() / 2)].y, 100);
    EXPECT_EQ(lower.back().y, 0);
    const std::vector<Point> upper = Walk(MOVEFX_UPPERCURVE, 10, {0, 0}, {300, 0});
    EXPECT_LT(upper[size_t(upper.size() / 2)].y, -100);
}

TEST(MoveSteps, VerticalMovesAndExtremesArrive) {
    struct Case {
        int32_t fx, speed;
        Point from, to;
    } cases[] = {
        {MOVEFX_LOWERCURVE, 10, {5, 0}, {5, 100}},
        {MOVEFX_UPPERCURVE, 10, {5, 100}, {5, 0}},
        {MOVEFX_BOUNCE, 10, {0, 0}, {0, 100}},
        {MOVEFX_DAMPED, 7, {0, 300}, {0, 10}},
        {MOVEFX_SINE, 10, {0, 0}, {0, 50}},
        {MOVEFX_SMOOTHOUT, 3, {0, 0}, {-50, -200}},
        {MOVEFX_NONE, INT32_MAX, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}},
        {MOVEFX_BOUNCE, INT32_MAX, {INT32_MIN, 0}, {INT32_MAX, 0}},
        {MOVEFX_DAMPED, 1 << 30, {0, INT32_MAX}, {0, INT32_MIN}},
        {MOVEFX_SINE, INT32_MAX, {INT32_MAX, 0}, {INT32_MIN, 0}},
        // Short moves at the largest speed bounce and settle in a few frames.
        {MOVEFX_BOUNCE, INT32_MAX, {0, 50}, {100, 50}},
        {MOVEFX_DAMPED, INT32_MAX, {0, 0}, {0, 100}},
        {MOVEFX_BOUNCE, INT32_MAX, {7, 7}, {7, 7}},
    };
    for (const Case &c : cases) {
        const std::vector<Point> path = Walk(c.fx, c.speed, c.from, c.to, 20, 10, 5000);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.back().x, c.to.x) << "fx " << c.fx;
        EXPECT_EQ(path.back().y, c.to.y) << "fx " << c.fx;
    }
    // A vertical bounce overshoots by the y step's units.
    const std::vector<Point> up = Walk(MOVEFX_BOUNCE, 10, {0, 400}, {0, 300});
    int32_t top = 400;
    for (const Point &p : up) top = std::min(top, p.y);
    EXPECT_EQ(top, 140);
}

}  // namespace
