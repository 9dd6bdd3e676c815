// Rows of the scaling, shape, roll, distortion and scroll effects: the
// zoom-in's colour borders and its 1 x 1 middle frame, the crush's two
// squeezed halves, the turn-down's halves on an odd height, the shape
// wipes against a point-in-polygon model of python3 (pixel centres, one
// pixel of tolerance), the roll's lines against python3's curve mapping,
// the distortions' fade levels, and the scrolls' start and step.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "display/display_list.h"
#include "imaging/async_draw.h"
#include "runtime/vm/vm_api.h"
#include "transitions/tests/support/transition_harness.h"
#include "transitions/transition_engine.h"
#include "transitions/transition_helpers.h"

using namespace fxtest;

namespace {

class Shapes : public FxTest {};

int32_t XOf(uint32_t c) { return int32_t(c >> 12); }
int32_t YOf(uint32_t c) { return int32_t((c >> 4) & 0xFF); }

// Runs the effect on a background of the size; the frames are in gFrames.
void Play(int32_t id, int32_t w, int32_t h, int32_t speed, int32_t parameter = RANDOMPARAMETER) {
    OffscreenDisplay display(w, h);
    PaintOld(display.display);
    MakeNewBGPic(5, w, h);
    gFrames.clear();
    ASSERT_EQ(Error("DisplayTransitionFX", {5, id, speed, parameter}), 0) << id;
}

// What python3 prints for the script and its arguments, one line of
// numbers per line. The script goes through a shell argument: no single
// quotes in it.
std::vector<std::vector<int64_t>> Python(const std::string &script, const std::string &args) {
    std::vector<std::vector<int64_t>> out;
    EXPECT_EQ(script.find('\''), std::string::npos);
    std::string command = "python3 -c '" + script + "'" + args;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[65536];
    while (fgets(line, sizeof line, pipe)) {
        std::vector<int64_t> row;
        char *p = line;
        char *end = nullptr;
        for (long long v = std::strtoll(p, &end, 10); end != p; v = std::strtoll(p, &end, 10)) {
            row.push_back(v);
            p = end;
        }
        out.push_back(row);
    }
    EXPECT_EQ(pclose(pipe), 0);
    return out;
}

// An asynchronous run of a background effect (nothing drawn yet).
vlAsyncDraw *StartBackgroundAsync(int32_t id, int32_t speed) {
    vlTransitionEffect rec{};
    rec.targetKind = FXTARGET_BGPIC;
    rec.objectId = vlObjectRef{5, nullptr};
    rec.bgpicX = rec.bgpicY = 99999;
    rec.effect = id;
    rec.speed = speed;
    rec.parameter = RANDOMPARAMETER;
    return StartAsync(rec);
}

}  // namespace

TEST_F(Shapes, ZoomInBordersAndMiddleFrame) {
    // 64 x 48 at step 1: C = 64, 128 frames; at p = C (frame 63) the old
    // picture is a single pixel in the middle of the colour.
    Play(FX_ZOOMIN, 64, 48, 1, 0xFFFFFF);
    ASSERT_EQ(gFrames.size(), 128u);
    for (int32_t y = 0; y < 48; y++)
        for (int32_t x = 0; x < 64; x++) {
            const uint32_t c = gFrames[63].At(x, y);
            if (x == 31 && y == 23) EXPECT_EQ(TagOf(c), kOld);
            else ASSERT_EQ(c, 0xFFFFFFu) << x << "," << y;
        }
    // Half way in: a centred, shrunken old picture on white.
    const Frame &f = gFrames[31];  // p = 32: k = 32, 32 x 25 at (16, 11)
    EXPECT_EQ(f.At(15, 20), 0xFFFFFFu);
    EXPECT_EQ(TagOf(f.At(16, 20)), kOld);
    EXPECT_EQ(TagOf(f.At(47, 20)), kOld);
    EXPECT_EQ(f.At(48, 20), 0xFFFFFFu);
    EXPECT_EQ(f.At(30, 10), 0xFFFFFFu);
    EXPECT_EQ(TagOf(f.At(30, 11)), kOld);
    // ZOOMOUT uses no colour.
    Play(FX_ZOOMOUT, 64, 48, 1, 0xFFFFFF);
    for (const Frame &g : gFrames)
        for (uint32_t c : g.pixels) ASSERT_TRUE(TagOf(c) == kOld || TagOf(c) == kNew);
}

TEST_F(Shapes, CrushLeftHalfWay) {
    Play(FX_CRUSHLEFT, 64, 48, 32);
    ASSERT_EQ(gFrames.size(), 2u);
    for (int32_t y = 0; y < 48; y++)
        for (int32_t x = 0; x < 64; x++) {
            const uint32_t c = gFrames[0].At(x, y);
            const int32_t along = x < 32 ? 2 * x : 2 * (x - 32);
            ASSERT_EQ(TagOf(c), x < 32 ? kNew : kOld) << x << "," << y;
            ASSERT_LE(std::abs(XOf(c) - along), 1) << x << "," << y;
            ASSERT_EQ(YOf(c), y);
        }
}

TEST_F(Shapes, TurnDownTopOddHeight) {
    // 8 x 25: the top 12 rows unfold first; the far half is rows 12 .. 24,
    // the middle row with it, unfolding from row 12 down.
    Play(FX_TURNDOWNTOP, 8, 25, 1);
    ASSERT_EQ(gFrames.size(), 25u);
    const Frame &f = gFrames[17];  // p = 18: the far half 6 rows down
    for (int32_t y = 0; y < 25; y++)
        for (int32_t x = 0; x < 8; x++) {
            const uint32_t c = f.At(x, y);
            if (y < 12) ASSERT_EQ(c, NewPixel(x, y)) << y;
            else if (y < 18) {
                ASSERT_EQ(TagOf(c), kNew) << y;
                ASSERT_GE(YOf(c), 12);
                ASSERT_LE(YOf(c), 24);
            } else {
                ASSERT_EQ(c, OldPixel(x, y)) << y;
            }
        }
    // The one before the end squeezes the 13 rows of the far half into 12.
    EXPECT_EQ(TagOf(gFrames[23].At(0, 23)), kNew);
    EXPECT_EQ(gFrames[23].At(0, 24), OldPixel(0, 24));
    EXPECT_EQ(gFrames[11].At(0, 0), NewPixel(0, 0));  // p = 12: the near half whole
    EXPECT_EQ(gFrames[11].At(0, 12), OldPixel(0, 12));
}

// The shape wipes against python3: at a few frames every pixel whose
// centre is more than a pixel inside the shape shows the new picture, and
// every one more than a pixel outside all shapes so far the old one.
TEST_F(Shapes, StarSunClockAgainstPointInPolygon) {
    const char *model = R"PY(
import math, sys
W, H, s, kind, frames = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], [int(v) for v in sys.argv[5:]]
def half(v): return int(v / 2)
def star(f):
    size = s * f + 10
    if W < H: bw, bh = max(int(W / H * size + 1), 1), size
    else: bw, bh = size, max(int(H / W * size + 1), 1)
    F, T = half(W - bw), half(H - bh)
    a, b = int(0.375 * bh), int(0.6 * bh)
    return [(F, T + a), (F + int(0.4 * bw), T + a), (F + bw // 2, T), (F + bw - int(0.4 * bw), T + a),
            (F + bw - 1, T + a), (F + bw - int(0.3 * bw), T + b), (F + bw - bw // 5, T + bh - 1),
            (F + bw // 2, T + bh - bh // 4), (F + bw // 5, T + bh - 1), (F + int(0.3 * bw), T + b)]
def inside(poly, x, y):
    c = False
    for i in range(len(poly)):
        (x1, y1), (x2, y2) = poly[i - 1], poly[i]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1): c = not c
    return c
def dist(poly, x, y):
    d = 1e18
    for i in range(len(poly)):
        (x1, y1), (x2, y2) = poly[i - 1], poly[i]
        dx, dy = x2 - x1, y2 - y1
        t = 0 if dx == dy == 0 else max(0, min(1, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        d = min(d, math.hypot(x1 + t * dx - x, y1 + t * dy - y))
    return d
def ellipse(f):
    size = s * f + 10
    odd = lambda v: v if v % 2 else v + 1
    r = min(W, H) / max(W, H)
    if W < H:
        ew = int(r * size + 1); ew = 3 if ew <= 2 else odd(ew); eh = odd(size)
    else:
        ew = odd(size); eh = int(r * size + 1); eh = 3 if eh <= 2 else odd(eh)
    rx, ry = ew // 2, eh // 2
    ox, oy = half(W - ew), half(H - eh)
    return [(ox + rx + rx * math.cos(math.radians(a)), oy + ry + ry * math.sin(math.radians(a))) for a in range(0, 360, 2)]
def hand_positions(n):
    x, y, edge, out = W // 2 + s, 0, 0, []
    for _ in range(n):
        out.append((x, y, edge))
        if edge == 0:
            x += s
            if x >= W: y, x, edge = x - W + 1, W - 1, 1
        elif edge == 1:
            y += s
            if y >= H: x, y, edge = H + W - y - 2, H - 1, 2
        elif edge == 2:
            x -= s
            if x < 0: y, x, edge = H + x - 1, 0, 3
        elif edge == 3:
            y -= s
            if y < 0: x, y, edge = -y, 0, 4
        elif edge == 4:
            x += s
            if x > W // 2 + 1: x, edge = W // 2 + 1, 5
    return out
def clock(f):
    x, y, edge = hand_positions(f)[-1]
    cx, cy = W // 2, H // 2
    poly = [(cx, cy), (W // 2, 0)]
    corners = [(W - 1, 0), (W - 1, H - 1), (0, H - 1), (0, 0)]
    poly += corners[:min(edge, 4)]
    return poly + [(x, y)]
for f in frames:
    shapes = [star(g) for g in range(1, f + 1)] if kind == "star" else (
        [ellipse(g) for g in range(1, f + 1)] if kind == "sun" else [clock(f)])
    row = []
    for y in range(H):
        for x in range(W):
            px, py = x + 0.5, y + 0.5
            last = shapes[-1]
            if inside(last, px, py) and dist(last, px, py) > 1.5: row.append(1)
            elif all(not inside(p, px, py) and dist(p, px, py) > 1.5 for p in shapes): row.append(0)
            else: row.append(2)
    print(" ".join(map(str, row)))
)PY";
    struct Row {
        int32_t id, w, h, speed;
        const char *kind;
        std::vector<int32_t> frames;  // 1-based
    } rows[] = {
        {FX_STAR, 60, 40, NORMALSPEED, "star", {2, 5, 9}},
        {FX_STAR, 30, 50, 4, "star", {3, 10}},
        {FX_SUN, 60, 40, NORMALSPEED, "sun", {2, 6}},
        {FX_SUN, 30, 50, 4, "sun", {4, 9}},
        {FX_CLOCKWIPE, 40, 30, 6, "clock", {2, 8, 14, 20}},
    };
    for (const Row &r : rows) {
        Play(r.id, r.w, r.h, r.speed);
        std::string args;
        const int32_t s = r.id == FX_CLOCKWIPE ? r.speed : std::min(StepSize(r.speed, std::max(r.w, r.h), 12, 6, 24), 100);
        args += " " + std::to_string(r.w) + " " + std::to_string(r.h) + " " + std::to_string(s) + " " + r.kind;
        for (int32_t f : r.frames) args += " " + std::to_string(f);
        const auto want = Python(model, args);
        ASSERT_EQ(want.size(), r.frames.size()) << r.kind;
        for (size_t i = 0; i < r.frames.size(); i++) {
            ASSERT_LE(size_t(r.frames[i]), gFrames.size());
            const Frame &fr = gFrames[size_t(r.frames[i]) - 1];
            ASSERT_EQ(want[i].size(), size_t(r.w) * r.h);
            int32_t decided = 0;
            for (int32_t y = 0; y < r.h; y++)
                for (int32_t x = 0; x < r.w; x++) {
                    const int64_t m = want[i][size_t(y) * r.w + x];
                    if (m == 2) continue;
                    decided++;
                    ASSERT_EQ(fr.At(x, y), m ? NewPixel(x, y) : OldPixel(x, y))
                        << r.kind << " " << r.w << "x" << r.h << " frame " << r.frames[i] << " at " << x << "," << y;
                }
            EXPECT_GT(decided, r.w * r.h / 2);
        }
    }
}

// A seek shows what playing showed, for the three shape wipes at odd, wide
// and tall sizes (and the sun at 640 x 360 and 1920 x 1080) and at speeds
// 1 and normal, on a background and on
// a brush with a mask (whose own mask goes into the reveal mask, so every
// seek starts again): one run is stepped frame by frame, then a second run
// seeks forward frame by frame and back again (every frame on the small
// sizes), or to the first, second, a third, the middle, the one after it,
// the one before the last and the last, in an order that seeks forward
// from the frame before, seeks the same frame again, and goes back.
TEST_F(Shapes, SeeksEqualPlayingAtEverySizeAndSpeed) {
    struct Case {
        int32_t w, h, speed;
        bool brush, sunOnly;  // the large sizes for the sun alone, to keep the test quick
    };
    const Case cases[] = {
        {61, 37, 1, false, false},          {37, 61, 1, false, false},         {61, 37, NORMALSPEED, false, false},
        {37, 61, NORMALSPEED, true, false}, {45, 23, 1, true, false},          {3, 2, 1, false, false},
        {321, 181, 1, false, false},        {181, 321, NORMALSPEED, false, false}, {640, 360, 1, false, true},
        {1920, 1080, NORMALSPEED, false, true},
    };
    for (int32_t id : {FX_STAR, FX_SUN, FX_CLOCKWIPE}) {
        for (const Case &c : cases) {
            if (c.sunOnly && id != FX_SUN) continue;
            const std::string what = std::to_string(id) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                     " speed " + std::to_string(c.speed) + (c.brush ? " brush" : "");
            const int32_t dx = c.brush ? 2 : 0, dy = c.brush ? 1 : 0;
            const int32_t dw = c.w + 2 * dx, dh = c.h + 2 * dy;
            auto start = [&](OffscreenDisplay &display) {
                PaintOld(display.display);
                vlTransitionEffect rec{};
                if (c.brush) {
                    MakeNewBrush(2, c.w, c.h, 28);
                    rec.targetKind = FXTARGET_BRUSH;
                    rec.objectId = vlObjectRef{2, nullptr};
                    rec.x = dx;
                    rec.y = dy;
                } else {
                    MakeNewBGPic(5, c.w, c.h);
                    rec.targetKind = FXTARGET_BGPIC;
                    rec.objectId = vlObjectRef{5, nullptr};
                    rec.bgpicX = rec.bgpicY = 99999;
                }
                rec.effect = id;
                rec.speed = c.speed;
                rec.parameter = RANDOMPARAMETER;
                return StartAsync(rec);
            };
            std::vector<int32_t> order;
            std::vector<Frame> played;
            {
                OffscreenDisplay display(dw, dh);
                vlAsyncDraw *job = start(display);
                ASSERT_NE(job, nullptr) << what;
                const int32_t n = static_cast<vlTransitionEffect *>(job->userData)->frameCount;
                ASSERT_GE(n, 1) << what;
                if (int64_t(c.w) * c.h * n <= 2000000) {
                    for (int32_t k = 1; k <= n; k++) order.push_back(k);
                    for (int32_t k = n; k >= 0; k--) order.push_back(k);
                } else {
                    order = {n / 2, n / 2 + 1, n / 2 + 1, n - 1, 1, 2, n, 0, n / 3, n / 2};
                }
                played.resize(size_t(n) + 1);
                played[0] = CopyOf(display.display->canvas);
                for (int32_t k = 1; k <= n; k++) {
                    int32_t done = 0;
                    ASSERT_EQ(job->step(job->userData, &done), 0) << what;
                    ASSERT_EQ(done, k == n ? 1 : 0) << what << " frame " << k;
                    if (std::find(order.begin(), order.end(), k) != order.end())
                        played[size_t(k)] = CopyOf(display.display->canvas);
                }
                EndAsync(job);
            }
            OffscreenDisplay display(dw, dh);
            vlAsyncDraw *job = start(display);
            ASSERT_NE(job, nullptr) << what;
            auto *r = static_cast<vlTransitionEffect *>(job->userData);
            for (int32_t frame : order) {
                int32_t wanted = frame;
                ASSERT_EQ(TransitionMessage(ADM_SEEK, &wanted, r, 0), 0);
                ASSERT_EQ(CopyOf(display.display->canvas).pixels, played[size_t(frame)].pixels)
                    << what << " seek to " << frame << " of " << r->frameCount;
            }
            EndAsync(job);
        }
    }
}

TEST_F(Shapes, ClockWipeEdgesAndNarrowPictures) {
    // 640 x 4 at NORMALSPEED: the hand starts at x = 330 and ends at 321;
    // the last frame shows the new picture whole, also on pictures whose
    // sides are at most 2s (the hand leaves them at once).
    for (auto size : {std::pair<int32_t, int32_t>{640, 4}, {640, 3}, {16, 16}, {3, 640}, {1, 1}}) {
        for (int32_t speed : {int32_t(NORMALSPEED), int32_t(FASTSPEED), 15}) {
            Play(FX_CLOCKWIPE, size.first, size.second, speed);
            ASSERT_FALSE(gFrames.empty());
            const Frame &end = gFrames.back();
            for (int32_t y = 0; y < size.second; y++)
                for (int32_t x = 0; x < size.first; x++)
                    ASSERT_EQ(end.At(x, y), NewPixel(x, y)) << size.first << "x" << size.second << " " << speed;
        }
    }
    // A seek to the end reveals all too (16 x 16 at s = 15 left pixel (1, 11)).
    {
        OffscreenDisplay display(16, 16);
        PaintOld(display.display);
        MakeNewBGPic(5, 16, 16);
        vlAsyncDraw *job = StartBackgroundAsync(FX_CLOCKWIPE, 15);
        ASSERT_NE(job, nullptr);
        auto *r = static_cast<vlTransitionEffect *>(job->userData);
        int32_t wanted = r->frameCount;
        ASSERT_EQ(TransitionMessage(ADM_SEEK, &wanted, r, 0), 0);
        const Frame end = CopyOf(display.display->canvas);
        for (int32_t y = 0; y < 16; y++)
            for (int32_t x = 0; x < 16; x++) ASSERT_EQ(end.At(x, y), NewPixel(x, y)) << x << "," << y;
        EndAsync(job);
    }
    Play(FX_CLOCKWIPE, 640, 100, NORMALSPEED);
    EXPECT_EQ(TagOf(gFrames[0].At(325, 0)), kNew);  // the first wedge: (320, 0) .. (330, 0)
    EXPECT_EQ(TagOf(gFrames[0].At(335, 0)), kOld);
    EXPECT_EQ(TagOf(gFrames[0].At(315, 0)), kOld);
}

TEST_F(Shapes, RollLinesAgainstCurveMapping) {
    // ROLLTOP on 6 x 200: diameter 20 (200 / 12 raised to 20), 2 lines a
    // frame. At front p the m lines behind it show the source lines
    // p + trunc(curve(i) / (2 pi / m)); the lines before them lie flat.
    const char *model = R"PY(
import math, sys
D, m, p = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
rows = {}
for i in range(m):
    c = p + i - m + 1
    d = p + int((math.asin(1 - 2 * i / m) + math.pi / 2) / (2 * math.pi / m))
    if 0 <= c < D and 0 <= d < D: rows[c] = d
print(" ".join("%d %d" % (c, rows[c]) for c in sorted(rows)))
)PY";
    for (auto row : {std::tuple<int32_t, int32_t, int32_t>{FX_ROLLTOP, 200, 20}, {FX_WALLPAPERTOP, 200, 100}}) {
        const int32_t id = std::get<0>(row), D = std::get<1>(row), m = std::get<2>(row);
        Play(id, 6, D, NORMALSPEED);
        ASSERT_EQ(gFrames.size(), 100u);
        for (int32_t k : {5, 30, 60, 98}) {
            const int32_t p = 2 * (k + 1);
            const auto want =
                Python(model, " " + std::to_string(D) + " " + std::to_string(m) + " " + std::to_string(p));
            ASSERT_EQ(want.size(), 1u);
            const Frame &f = gFrames[size_t(k)];
            int32_t first = p + 1;  // without a strip the front itself lies flat
            for (size_t i = 0; i + 1 < want[0].size(); i += 2) {
                const int32_t c = int32_t(want[0][i]), d = int32_t(want[0][i + 1]);
                first = std::min(first, c);
                for (int32_t x = 0; x < 6; x++) ASSERT_EQ(f.At(x, c), NewPixel(x, d)) << id << " p " << p << " row " << c;
            }
            for (int32_t y = 0; y < first; y++) ASSERT_EQ(f.At(0, y), NewPixel(0, y)) << id << " flat row " << y;
            for (int32_t y = p + 1; y < D; y++) ASSERT_EQ(f.At(0, y), OldPixel(0, y)) << id << " row " << y;
        }
    }
}

TEST_F(Shapes, DistortionLevels) {
    // The fade level rises with the frames and reaches 255 on the last only.
    for (int32_t id : {int32_t(FX_STRUDEL), int32_t(FX_WATER1)}) {
        OffscreenDisplay display(20, 12);
        PaintOld(display.display);
        MakeNewBGPic(5, 20, 12);
        vlAsyncDraw *job = StartBackgroundAsync(id, NORMALSPEED);
        ASSERT_NE(job, nullptr);
        auto *r = static_cast<vlTransitionEffect *>(job->userData);
        ASSERT_EQ(r->frameCount, id == FX_STRUDEL ? 90 : 50);
        int32_t previous = -1;
        for (int32_t n = 1; n <= r->frameCount; n++) {
            int32_t wanted = n;
            ASSERT_EQ(TransitionMessage(ADM_SEEK, &wanted, r, 0), 0);
            EXPECT_GE(r->fadeLevel, previous) << id << " " << n;
            EXPECT_EQ(r->fadeLevel == 255, n == r->frameCount) << id << " " << n;
            previous = r->fadeLevel;
        }
        EXPECT_EQ(CopyOf(display.display->canvas).pixels[5], NewPixel(5, 0));
        EndAsync(job);
    }
}

TEST_F(Shapes, ScrollStartsOutsideAndSteps) {
    // A 20 x 10 brush to (30, 5) on 100 x 40: from just outside the named
    // edges, 10 pixels a frame at NORMALSPEED.
    struct Row {
        int32_t id, firstX, firstY, frames;
    } rows[] = {
        {47, -10, 5, 5},   // from x = -20
        {48, 90, 5, 7},    // from x = 100
        {49, 30, 0, 2},    // from y = -10: 0, 5
        {50, 30, 30, 4},   // from y = 40: 30, 20, 10, 5
    };
    for (const Row &r : rows) {
        OffscreenDisplay display(100, 40);
        PaintOld(display.display);
        MakeNewBrush(2, 20, 10);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayBrushFX", {2, 30, 5, r.id, NORMALSPEED}), 0) << r.id;
        EXPECT_EQ(int32_t(gFrames.size()), r.frames) << r.id;
        ASSERT_FALSE(gFrames.empty());
        // The brush's top-left pixel where the first frame put it.
        const int32_t x = std::max(r.firstX, 0), y = std::max(r.firstY, 0);
        EXPECT_EQ(gFrames[0].At(x, y), NewPixel(x - r.firstX, y - r.firstY)) << r.id;
        const Frame end = CopyOf(display.display->canvas);
        for (int32_t yy = 0; yy < 40; yy++)
            for (int32_t xx = 0; xx < 100; xx++) {
                const bool in = xx >= 30 && xx < 50 && yy >= 5 && yy < 15;
                ASSERT_EQ(end.At(xx, yy), in ? NewPixel(xx - 30, yy - 5) : OldPixel(xx, yy)) << r.id;
            }
    }
    // Speed 0 is refused; a bounce takes another path to the same end.
    OffscreenDisplay display(100, 40);
    PaintOld(display.display);
    MakeNewBrush(2, 20, 10);
    EXPECT_EQ(Error("DisplayBrushFX", {2, 30, 5, Value::Fields({{"type", 47}, {"speed", 0}})}), ERR_WRONGUSAGE);
    gFrames.clear();
    ASSERT_EQ(Error("DisplayBrushFX", {2, 30, 5, Value::Fields({{"type", 47}, {"parameter", 0}})}), 0);
    const std::vector<Frame> straight = gFrames;
    PaintOld(display.display);
    gFrames.clear();
    ASSERT_EQ(Error("DisplayBrushFX", {2, 30, 5, Value::Fields({{"type", 47}, {"parameter", 1}})}), 0);
    EXPECT_NE(gFrames.size(), straight.size());
    EXPECT_EQ(CopyOf(display.display->canvas).pixels, straight.back().pixels);
    // Bouncing and damped scrolls at the largest speed end.
    for (int32_t fx : {1, 3}) {
        PaintOld(display.display);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayBrushFX", {2, 30, 5, Value::Fields({{"type", 48}, {"speed", INT_MAX}, {"parameter", fx}})}),
                  0);
        EXPECT_LT(gFrames.size(), 1000u) << fx;
        EXPECT_EQ(CopyOf(display.display->canvas).pixels, straight.back().pixels) << fx;
    }
}

TEST_F(Shapes, EachAllocationFailingInTurn) {
    // ERR_MEM (or a run drawn without a failed scratch copy) and nothing
    // left locked or leaked (the sanitizer build checks the leaks).
    struct Row {
        int32_t kind, effect;
        bool background;
    } rows[] = {{30, FX_STAR, false},        {28, FX_SUN, false},         {-1, FX_CLOCKWIPE, false},
                {30, FX_ROLLTOP, false},     {28, FX_WALLPAPERLEFT, false}, {-1, FX_STRUDEL, false},
                {-1, FX_WATER1, false},      {30, 47, false},             {-1, FX_ZOOMIN, true},
                {-1, FX_TURNDOWNBOTTOM, true}, {-1, FX_VFLIPCOIN, true},  {-1, FX_CRUSHTOP, true}};
    for (const Row &r : rows) {
        OffscreenDisplay display(16, 12);
        MakeNewBrush(2, 5, 4, r.kind);
        MakeNewBGPic(5, 16, 12);
        PaintOld(display.display);
        int32_t e = ERR_MEM, failures = -1;
        for (int64_t n = 0; n < 300 && e == ERR_MEM; n++, failures++) {
            gAllocationsBeforeFailure = n;
            e = r.background ? Error("DisplayTransitionFX", {5, r.effect, 4})
                             : Error("DisplayBrushFX", {2, 1, 1, r.effect, 4});
            gAllocationsBeforeFailure = -1;
            ASSERT_TRUE(e == 0 || e == ERR_MEM) << r.effect << " after " << n << ": " << e;
            EXPECT_EQ(brushtest::Brush(2)->locked, 0) << r.effect << " " << n;
        }
        EXPECT_EQ(e, 0) << r.effect;
        EXPECT_GT(failures, 2) << r.effect;
    }
}

TEST_F(Shapes, BackgroundLargerThanTheOldOne) {
    // A new background larger than the display's old picture: every effect
    // reads the old picture within its size and ends on the new one.
    for (int32_t id = 0; id < FX_COUNT; id++) {
        if (id == FX_NONAME) continue;
        OffscreenDisplay display(20, 10);
        PaintOld(display.display);
        MakeNewBGPic(5, 30, 15);
        gFrames.clear();
        srand48(5);
        ASSERT_EQ(Error("DisplayTransitionFX", {5, id, FASTSPEED}), 0) << id;
        const Frame end = CopyOf(gCurrentDisplay->canvas);
        ASSERT_EQ(end.width, 30) << id;
        for (int32_t y = 0; y < end.height; y++)
            for (int32_t x = 0; x < end.width; x++) ASSERT_EQ(end.At(x, y), NewPixel(x, y)) << id << " at " << x << "," << y;
    }
}
