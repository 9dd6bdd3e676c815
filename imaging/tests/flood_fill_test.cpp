// Flood fill fixtures: a ring, a spiral, a comb whose teeth need a deep
// stack of pending spans, a seed on the border, a sub-region, and the
// result against a plain recursive reference of the scan-line fill.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/plane_ops.h"

namespace {

constexpr uint32_t kBorder = 0x00FF0000u, kFill = 0x000000FFu, kOpen = 0x00123456u;

struct Picture {
    int w, h, ppr;
    std::vector<uint32_t> px;
    Picture(int width, int height) : w(width), h(height), ppr(width + 3), px(size_t(ppr) * height, kOpen) {}
    uint32_t &At(int x, int y) { return px[size_t(y) * ppr + x]; }
    vlFloodFillJob Job(int left = 0, int top = 0, int rw = -1, int rh = -1) {
        return vlFloodFillJob{px.data(), rw < 0 ? w : rw, rh < 0 ? h : rh, ppr, kBorder, kFill, left, top};
    }
    int Count(uint32_t v) const {
        int n = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) n += px[size_t(y) * ppr + x] == v;
        return n;
    }
};

// Picture from rows of '#' (border) and '.' (open).
Picture FromArt(const std::vector<std::string> &art) {
    Picture p(int(art[0].size()), int(art.size()));
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) p.At(x, y) = art[y][x] == '#' ? kBorder : kOpen;
    return p;
}

// The scan-line fill written recursively, step by step as the algorithm reads.
void ReferenceFill(Picture &p, const vlFloodFillJob &j, int x, int y, uint32_t m) {
    auto is = [&](int px, int py, uint32_t v) { return (p.At(px, py) & m) == (v & m); };
    if (x < j.left || is(x, y, j.borderPixel)) return;
    p.At(x, y) = j.fillPixel;
    int l = x, r = x;
    while (l - 1 >= j.left && !is(l - 1, y, j.borderPixel)) p.At(--l, y) = j.fillPixel;
    while (r + 1 < j.left + j.width && !is(r + 1, y, j.borderPixel)) p.At(++r, y) = j.fillPixel;
    for (int row : {y - 1, y + 1}) {
        if (row < j.top || row >= j.top + j.height) continue;
        bool inRun = false;
        for (int i = l; i <= r; i++) {
            const bool open = !is(i, row, j.borderPixel) && !is(i, row, j.fillPixel);
            if (open && !inRun) ReferenceFill(p, j, i, row, m);
            inRun = open;
        }
    }
}

TEST(FloodFill, RingFillsExactlyTheEnclosedArea) {
    Picture p = FromArt({
        "..........",
        "..######..",
        "..#....#..",
        "..#....#..",
        "..#....#..",
        "..######..",
        "..........",
    });
    vlFloodFillJob job = p.Job();
    EXPECT_EQ(FloodFillSpan(&job, 4, 3, 0xFFFFFFu), 0);
    EXPECT_EQ(p.Count(kFill), 12);
    for (int y = 2; y <= 4; y++)
        for (int x = 3; x <= 6; x++) EXPECT_EQ(p.At(x, y), kFill);
    EXPECT_EQ(p.At(0, 0), kOpen);
}

TEST(FloodFill, SeedOnBorderOrOutsideFillsNothing) {
    Picture p = FromArt({"..#..", "..#..", "....."});
    const std::vector<uint32_t> before = p.px;
    vlFloodFillJob job = p.Job();
    EXPECT_EQ(FloodFillSpan(&job, 2, 0, 0xFFFFFFu), 0);
    EXPECT_EQ(FloodFillSpan(&job, -1, 0, 0xFFFFFFu), 0);
    EXPECT_EQ(FloodFillSpan(&job, 5, 0, 0xFFFFFFu), 0);
    EXPECT_EQ(FloodFillSpan(&job, 0, 3, 0xFFFFFFu), 0);
    EXPECT_EQ(FloodFillSpan(&job, 0, -7, 0xFFFFFFu), 0);
    EXPECT_EQ(p.px, before);
}

TEST(FloodFill, CompareMaskIgnoresTheFourthByte) {
    Picture p(6, 3);
    p.At(3, 0) = p.At(3, 1) = p.At(3, 2) = kBorder | 0x77000000u;  // border with a stray alpha byte
    vlFloodFillJob job = p.Job();
    FloodFillSpan(&job, 0, 1, 0x00FFFFFFu);
    EXPECT_EQ(p.Count(kFill), 9);
}

TEST(FloodFill, SpiralCorridorIsFilledToItsEnd) {
    // A one-pixel corridor wound inwards as a square spiral, walls between
    // its turns: the fill must follow it to the centre.
    const int n = 61;
    Picture p(n, n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) p.At(x, y) = kBorder;
    int x = 1, y = 1, left = 1, top = 1, right = n - 2, bottom = n - 2;
    p.At(x, y) = kOpen;
    while (true) {
        while (x < right) p.At(++x, y) = kOpen;
        if ((top += 2) > bottom) break;
        while (y < bottom) p.At(x, ++y) = kOpen;
        if ((right -= 2) < left) break;
        while (x > left) p.At(--x, y) = kOpen;
        if ((bottom -= 2) < top) break;
        while (y > top) p.At(x, --y) = kOpen;
        if ((left += 2) > right) break;
    }
    const int open = p.Count(kOpen);
    Picture ref = p;
    vlFloodFillJob job = p.Job();
    vlFloodFillJob refJob = ref.Job();
    ASSERT_EQ(FloodFillSpan(&job, 1, 1, 0xFFFFFFu), 0);
    ReferenceFill(ref, refJob, 1, 1, 0xFFFFFFu);
    EXPECT_GT(open, n * n / 3);
    EXPECT_EQ(p.Count(kFill), open);
    EXPECT_EQ(p.Count(kOpen), 0);
    EXPECT_EQ(p.px, ref.px);
}

TEST(FloodFill, CombNeedsADeepStackAndStillFillsEveryTooth) {
    // Teeth hanging from a spine: each tooth is a separate run below it.
    {
        const int teeth = 500, w = teeth * 2 + 1, h = 30;
        Picture p(w, h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) p.At(x, y) = (y >= 2 && x % 2 == 0) ? kBorder : kOpen;
        vlFloodFillJob job = p.Job();
        ASSERT_EQ(FloodFillSpan(&job, 0, 0, 0xFFFFFFu), 0);
        EXPECT_EQ(p.Count(kOpen), 0);
    }
    // A meander: walls open alternately at the bottom and at the top, so
    // every span of the one-pixel corridor is found from the previous one
    // and none is finished before the last: about 200000 pending spans, far more
    // than a recursive fill could nest on a thread's stack.
    const int teeth = 2000, w = teeth * 2 + 1, h = 102;
    Picture p(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool wall = x % 2 == 0;
            if (wall && x > 0 && x < w - 1) wall = (x / 2) % 2 ? y < h - 1 : y > 0;
            p.At(x, y) = wall ? kBorder : kOpen;
        }
    const int open = p.Count(kOpen);
    vlFloodFillJob job = p.Job();
    ASSERT_EQ(FloodFillSpan(&job, 1, 0, 0xFFFFFFu), 0);
    EXPECT_EQ(p.Count(kFill), open);
    EXPECT_EQ(p.Count(kOpen), 0);
}

TEST(FloodFill, StaysInsideItsRegionAndMatchesTheReference) {
    for (uint32_t seed = 1; seed <= 30; seed++) {
        std::mt19937 rng(seed);
        Picture p(37, 23);
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++) p.At(x, y) = (rng() % 100 < 35) ? kBorder : kOpen;
        p.At(10, 8) = kOpen;
        Picture ref = p;
        vlFloodFillJob job = p.Job(4, 3, 25, 15);
        vlFloodFillJob refJob = job;
        refJob.pixels = ref.px.data();
        ASSERT_EQ(FloodFillSpan(&job, 10, 8, 0xFFFFFFu), 0);
        ReferenceFill(ref, refJob, 10, 8, 0xFFFFFFu);
        ASSERT_EQ(p.px, ref.px) << "seed " << seed;
        for (int y = 0; y < p.h; y++) {
            for (int x = 0; x < p.w; x++) {
                if (x < 4 || x >= 29 || y < 3 || y >= 18) {
                    ASSERT_NE(p.At(x, y), kFill) << seed;
                }
            }
        }
    }
}

}  // namespace
