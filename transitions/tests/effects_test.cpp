// Every built effect id over several picture sizes and speeds, on the
// background and on a brush: the old picture before the first step, the
// new one exactly after the last, every captured pixel traced to the old
// or the new picture (or the fill), in-place effects never losing a new
// pixel, as many steps as the effect's frame count, equal seeded runs, and
// DrawToFrame(n) giving the picture of n frames. Then the families' own
// rows of geometry.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "imaging/async_draw.h"
#include "imaging/kernels/effects.h"
#include "runtime/vm/vm_api.h"
#include "transitions/tests/support/transition_harness.h"
#include "transitions/transition_engine.h"
#include "transitions/transition_helpers.h"

using namespace fxtest;

namespace {

class Effects : public FxTest {};

struct Size {
    int32_t w, h;
};
const Size kSizes[] = {{64, 48}, {33, 25}, {7, 5}, {5, 5}, {1, 1}};
const int32_t kSpeeds[] = {NORMALSPEED, FASTSPEED, SLOWSPEED, 1, INT_MAX};

// Effects that move pictures: a pixel may come from anywhere in either picture.
bool Moves(int32_t id) {
    return (id >= 47 && id <= 81) || (id >= 84 && id <= 87) || (id >= 99 && id <= 104) || id == 111 || id == 112 ||
           (id >= 118 && id <= 133);
}

std::string Where(int32_t id, Size s, int32_t speed, size_t frame) {
    return "id " + std::to_string(id) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " speed " +
           std::to_string(speed) + " frame " + std::to_string(frame);
}

// Each captured frame against the pictures: rect is where the new picture
// lands (dx, dy, w, h); outside it the old picture stays.
void CheckFrames(int32_t id, Size s, int32_t speed, int32_t dx, int32_t dy, const Frame &end) {
    ASSERT_EQ(gBefore.width, end.width);
    for (int32_t y = 0; y < gBefore.height; y++)
        for (int32_t x = 0; x < gBefore.width; x++)
            ASSERT_EQ(gBefore.At(x, y), OldPixel(x, y)) << Where(id, s, speed, 0) << " before, at " << x << "," << y;
    std::vector<uint8_t> isNew(size_t(end.width) * end.height, 0);
    for (size_t f = 0; f < gFrames.size(); f++) {
        const Frame &fr = gFrames[f];
        for (int32_t y = 0; y < fr.height; y++)
            for (int32_t x = 0; x < fr.width; x++) {
                const uint32_t c = fr.At(x, y);
                const bool in = x >= dx && x < dx + s.w && y >= dy && y < dy + s.h;
                if (!in) {
                    // A scrolled picture passes over the display on its way in.
                    if (IsScrollEffect(id) && TagOf(c) == kNew) continue;
                    ASSERT_EQ(c, OldPixel(x, y)) << Where(id, s, speed, f) << " at " << x << "," << y;
                    continue;
                }
                if (IsBlendingEffect(id)) continue;  // mixed pixels: checked by the blend rows
                if (Moves(id)) {
                    ASSERT_TRUE(TagOf(c) == kOld || TagOf(c) == kNew || c == 0)
                        << Where(id, s, speed, f) << " at " << x << "," << y << ": " << std::hex << c;
                    continue;
                }
                const size_t k = size_t(y) * fr.width + x;
                if (c == NewPixel(x - dx, y - dy)) isNew[k] = 1;
                else
                    ASSERT_TRUE(c == OldPixel(x, y) && !isNew[k])
                        << Where(id, s, speed, f) << " at " << x << "," << y << ": " << std::hex << c;
            }
    }
    for (int32_t y = 0; y < end.height; y++)
        for (int32_t x = 0; x < end.width; x++) {
            const bool in = x >= dx && x < dx + s.w && y >= dy && y < dy + s.h;
            ASSERT_EQ(end.At(x, y), in ? NewPixel(x - dx, y - dy) : OldPixel(x, y))
                << Where(id, s, speed, gFrames.size()) << " end at " << x << "," << y;
        }
}

// The ids built so far.
std::vector<int32_t> BuiltIds() {
    std::vector<int32_t> ids;
    for (int32_t id = 0; id < 140; id++)
        if (IsEffectBuilt(id)) ids.push_back(id);
    return ids;
}

}  // namespace

TEST_F(Effects, EveryNamedIdIsBuilt) {
    for (int32_t id = 0; id < FX_COUNT; id++) EXPECT_EQ(IsEffectBuilt(id), id != FX_NONAME) << id;
    EXPECT_FALSE(IsEffectBuilt(-1));
    EXPECT_FALSE(IsEffectBuilt(RANDOMEFFECT));
}

TEST_F(Effects, BackgroundEveryIdSizeAndSpeed) {
    for (int32_t id : BuiltIds())
        for (Size s : kSizes)
            for (int32_t speed : kSpeeds) {
                OffscreenDisplay display(s.w, s.h);
                PaintOld(display.display);
                MakeNewBGPic(5, s.w, s.h);
                gFrames.clear();
                srand48(7);
                std::srand(7);
                ASSERT_EQ(Error("DisplayTransitionFX", {5, id, speed}), 0) << Where(id, s, speed, 0);
                ASSERT_FALSE(gFrames.empty());
                CheckFrames(id, s, speed, 0, 0, CopyOf(display.display->canvas));
                if (HasFatalFailure()) return;
            }
}

TEST_F(Effects, BrushEveryIdSizeAndSpeed) {
    for (int32_t id : BuiltIds()) {
        if (IsWholeDisplayEffect(id)) continue;  // those run stripes on a brush
        for (Size s : kSizes)
            for (int32_t speed : kSpeeds) {
                OffscreenDisplay display(s.w + 5, s.h + 3);
                PaintOld(display.display);
                MakeNewBrush(2, s.w, s.h);
                gFrames.clear();
                srand48(7);
                std::srand(7);
                ASSERT_EQ(Error("DisplayBrushFX", {2, 3, 2, id, speed}), 0) << Where(id, s, speed, 0);
                const std::vector<Frame> sync = gFrames;
                CheckFrames(id, s, speed, 3, 2, CopyOf(display.display->canvas));
                if (HasFatalFailure()) return;

                // The same run stepped asynchronously: frameCount steps, the
                // same frames; DrawToFrame(n) gives the picture of n frames.
                PaintOld(display.display);
                srand48(7);
                std::srand(7);
                vlTransitionEffect rec{};
                rec.targetKind = FXTARGET_BRUSH;
                rec.objectId = vlObjectRef{2, nullptr};
                rec.x = 3;
                rec.y = 2;
                rec.effect = id;
                rec.speed = speed;
                rec.parameter = RANDOMPARAMETER;
                vlAsyncDraw *job = StartAsync(rec);
                ASSERT_NE(job, nullptr);
                auto *r = static_cast<vlTransitionEffect *>(job->userData);
                // Scrolls leave the count to the move engine.
                if (!IsScrollEffect(id)) {
                    ASSERT_EQ(r->frameCount, int32_t(sync.size())) << Where(id, s, speed, 0);
                }
                const int32_t n = int32_t(sync.size()) / 2;
                if (n > 0) {
                    ASSERT_EQ(DrawToFrame(r, n, 1), 0);
                    EXPECT_EQ(CopyOf(display.display->canvas).pixels, sync[size_t(n) - 1].pixels)
                        << Where(id, s, speed, size_t(n));
                }
                EndAsync(job);
            }
    }
}

TEST_F(Effects, GeometryRows) {
    struct Row {
        int32_t id, w, h, speed, frames;
    } rows[] = {
        {4, 320, 240, NORMALSPEED, 80},      // HSTRIPES16: step 4
        {0, 100, 10, 1000, 2},               // a speed beyond the width is cut to 99
        {18, 64, 256, FASTSPEED, 4},         // HBLINDS128: 42, 84, 126, 128
        {16, 8, 100, NORMALSPEED, 8},        // HBLINDS32 on 100 rows: the fourth blind is partial
        {FX_REVEALLEFT, 640, 4, 500, 320},   // step 1: strips of 2
        {FX_REVEALTOP, 4, 480, 500, 2},      // step 240
        {FX_VOPENCURTAIN, 640, 2, NORMALSPEED, 65},  // FrameCount(316, 5, 0)
        {FX_HLINES, 3, 4, NORMALSPEED, 5},   // rows 0, 2, 3, 3, 1
        {FX_BARS, 40, 40, SLOWSPEED, 13},    // c = 0, 2, ... 22, 23
        {FX_RECTCENTER, 640, 480, NORMALSPEED, 72},  // step 9: FrameCount(631, 9, 0)
        {FX_RECTCENTER, 640, 4, 200, 640},   // 200 is above 640 / 4: step 1
        {FX_DIAGONAL, 64, 32, 8, 12},        // FrameCount(88, 8, 0)
        {FX_PUSHLEFT, 640, 48, NORMALSPEED, 40},  // step 16
        {FX_HFLOWTOP, 8, 90, 100, 3},        // the step is at most 30
        {FX_HOPENGATE, 4, 481, 60, 5},       // b starts at 241 - 60: FrameCount(181, 60, 0)
        {FX_HSTRANGEPUSH, 64, 4, 7, 8},      // speed 7 runs in steps of 8
        {FX_HSTRANGEPUSH, 100, 4, FASTSPEED, 25},  // 100 / 30 = 3, raised to 4
        {FX_SLIDELEFT, 60, 4, 6, 20},        // 2D / s frames
        {FX_CARDTOP, 4, 31, 3, 11},          // FrameCount(28, 3, 0)
        {FX_HSPLIT, 33, 4, 2, 5},            // FrameCount(2 + 8, 2, 1)
        {FX_UPNDOWN, 16, 10, 4, 11},         // FrameCount(40, 4, 0)
        {FX_ZOOMIN, 640, 4, NORMALSPEED, 128},   // step 10: FrameCount(2 x 640 - 10, 10, 0)
        {FX_CRUSHLEFT, 64, 4, 32, 2},
        {FX_VFLIPCOIN, 4, 50, 7, 15},        // FrameCount(100 - 7, 7, 0)
        {FX_TURNDOWNTOP, 4, 25, 1, 25},
        {FX_STAR, 100, 100, NORMALSPEED, 49},  // step 8, sizes 18, 26, ... until 400
        {FX_ROLLTOP, 4, 200, NORMALSPEED, 100},  // 2 lines a frame
        {FX_ROLLTOP, 4, 200, 50, 25},        // speed / 5, at most 8
        {FX_ROLLTOP, 4, 200, 3, 200},        // at least 1
        {FX_WALLPAPERLEFT, 640, 4, NORMALSPEED, 320},
        {FX_WATER1, 8, 6, SLOWSPEED, 100},
        {FX_WATER1 + 1, 8, 6, FASTSPEED, 20},
        {FX_WATER1 + 3, 8, 6, 3, 10},        // at least 5 frames each way
        {FX_STRUDEL, 8, 6, NORMALSPEED, 90},
        {47, 100, 4, NORMALSPEED, 10},       // from x = -100, 10 pixels a frame
        {49, 4, 31, 4, 8},                   // from y = -31, 4 pixels a frame
    };
    for (const Row &r : rows) {
        if (!IsEffectBuilt(r.id)) continue;
        OffscreenDisplay display(r.w, r.h);
        PaintOld(display.display);
        MakeNewBGPic(5, r.w, r.h);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayTransitionFX", {5, r.id, r.speed}), 0) << r.id;
        EXPECT_EQ(int32_t(gFrames.size()), r.frames) << r.id;
        const Frame end = CopyOf(display.display->canvas);
        for (int32_t y = 0; y < r.h; y++)
            for (int32_t x = 0; x < r.w; x++) ASSERT_EQ(end.At(x, y), NewPixel(x, y)) << r.id;
    }
}

TEST_F(Effects, CurtainFirstFrame) {
    OffscreenDisplay display(640, 2);
    PaintOld(display.display);
    MakeNewBGPic(5, 640, 2);
    ASSERT_EQ(Error("DisplayTransitionFX", {5, FX_VOPENCURTAIN, NORMALSPEED}), 0);
    for (int32_t x = 310; x < 330; x++) EXPECT_EQ(TagOf(gFrames[0].At(x, 1)), x >= 316 && x <= 323 ? kNew : kOld) << x;
    for (int32_t x = 311; x <= 328; x++) EXPECT_EQ(TagOf(gFrames[1].At(x, 0)), kNew) << x;
    EXPECT_EQ(TagOf(gFrames[1].At(310, 0)), kOld);
}

TEST_F(Effects, HLinesRowOrder) {
    OffscreenDisplay display(3, 4);
    PaintOld(display.display);
    MakeNewBGPic(5, 3, 4);
    ASSERT_EQ(Error("DisplayTransitionFX", {5, FX_HLINES, NORMALSPEED}), 0);
    ASSERT_EQ(gFrames.size(), 5u);
    const int32_t order[] = {0, 2, 3, 3, 1};
    for (size_t f = 0; f < 5; f++) EXPECT_EQ(TagOf(gFrames[f].At(1, order[f])), kNew) << f;
    EXPECT_EQ(TagOf(gFrames[1].At(1, 1)), kOld);
}

TEST_F(Effects, StripeParameterLimits) {
    // HSTRIPES with parameter 0 or below uses stripe 1; a huge one is cut to
    // the picture (no endless loop).
    for (int32_t parameter : {0, -7, INT_MAX}) {
        OffscreenDisplay d2(8, 6);
        PaintOld(d2.display);
        MakeNewBGPic(6, 8, 6);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayTransitionFX", {6, 0, 2, parameter}), 0);
        EXPECT_EQ(gFrames.size(), 4u);
        if (parameter <= 0) {
            EXPECT_EQ(TagOf(gFrames[0].At(7, 1)), kNew);  // row 1 comes in from the right
        }
    }
}

TEST_F(Effects, RectangleAnchors) {
    {
        OffscreenDisplay display(640, 480);
        PaintOld(display.display);
        MakeNewBGPic(5, 640, 480);
        ASSERT_EQ(Error("DisplayTransitionFX", {5, FX_RECTCENTER, NORMALSPEED}), 0);
        // The first rectangle: 10 x 8 at (315, 236).
        const Frame &f = gFrames[0];
        for (int32_t y = 234; y < 246; y++)
            for (int32_t x = 313; x < 327; x++) {
                const bool in = x >= 315 && x < 325 && y >= 236 && y < 244;
                ASSERT_EQ(TagOf(f.At(x, y)), in ? kNew : kOld) << x << "," << y;
            }
    }
    // A rectangle-back effect leaves the old picture last in the corner the
    // new picture closes towards.
    struct Row {
        int32_t id, x, y;
    } rows[] = {{92, 0, 0}, {96, 39, 29}, {90, 0, 29}, {94, 39, 0}, {88, 20, 15}};
    for (const Row &r : rows) {
        OffscreenDisplay display(40, 30);
        PaintOld(display.display);
        MakeNewBGPic(5, 40, 30);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayTransitionFX", {5, r.id, 1}), 0);
        ASSERT_GE(gFrames.size(), 2u);
        const Frame &f = gFrames[gFrames.size() - 2];
        EXPECT_EQ(TagOf(f.At(r.x, r.y)), kOld) << r.id;
        EXPECT_EQ(TagOf(gFrames.back().At(r.x, r.y)), kNew) << r.id;
    }
}

TEST_F(Effects, PuzzleOrderIsAPermutation) {
    struct Row {
        int32_t w, h, speed, tiles;
    } rows[] = {{640, 480, NORMALSPEED, 336}, {1920, 1080, 5, 83545}, {3, 2, INT_MAX, 1}};
    for (const Row &r : rows) {
        OffscreenDisplay display(16, 12);
        vlObjectRef ref{2, nullptr};
        vlBrush *b = nullptr;
        ASSERT_EQ(NewBrush(&ref, r.w, r.h, 0xFF, 0, 0, 0, 0, &b), 0);
        vlTransitionEffect rec{};
        rec.targetKind = FXTARGET_BRUSH;
        rec.objectId = ref;
        rec.effect = FX_PUZZLE;
        rec.speed = r.speed;
        srand48(3);
        vlAsyncDraw *job = StartAsync(rec);
        ASSERT_NE(job, nullptr);
        auto *p = static_cast<vlTransitionEffect *>(job->userData);
        EXPECT_EQ(p->frameCount, r.tiles);
        struct Puzzle {
            int32_t index, count, columns, rows;
            int32_t *order;
        };
        const auto *st = static_cast<const Puzzle *>(p->effectState);
        ASSERT_EQ(st->count, r.tiles);
        std::vector<uint8_t> seen(size_t(st->count), 0);
        for (int32_t k = 0; k < st->count; k++) {
            ASSERT_TRUE(st->order[k] >= 0 && st->order[k] < st->count);
            ASSERT_FALSE(seen[size_t(st->order[k])]) << k;
            seen[size_t(st->order[k])] = 1;
        }
        EndAsync(job);
        EXPECT_EQ(b->locked, 0);
        FreeBrushById(Machine(), &ref, 1);
    }
}

TEST_F(Effects, TransparentBrushes) {
    // A masked brush and one with an alpha channel of 255 and 0: at the end
    // the old picture shows through where the brush is transparent.
    for (int32_t kind : {28, 30})
        for (int32_t id : BuiltIds()) {
            if (IsWholeDisplayEffect(id)) continue;
            OffscreenDisplay display(38, 28);
            PaintOld(display.display);
            MakeNewBrush(2, 33, 25, kind);
            gFrames.clear();
            srand48(1);
            ASSERT_EQ(Error("DisplayBrushFX", {2, 3, 2, id, NORMALSPEED}), 0) << id;
            const Frame end = CopyOf(display.display->canvas);
            for (int32_t y = 0; y < 28; y++)
                for (int32_t x = 0; x < 38; x++) {
                    const bool in = x >= 3 && x < 36 && y >= 2 && y < 27;
                    const bool shows = in && (x - 3 + y - 2) % 3 != 0;
                    ASSERT_EQ(end.At(x, y), shows ? NewPixel(x - 3, y - 2) : OldPixel(x, y))
                        << "id " << id << " kind " << kind << " at " << x << "," << y;
                }
        }
}

TEST_F(Effects, SlideFillColour) {
    for (int32_t parameter : {int32_t(RANDOMPARAMETER), int32_t(0xFF0000)}) {
        OffscreenDisplay display(20, 10);
        PaintOld(display.display);
        MakeNewBGPic(5, 20, 10);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayTransitionFX", {5, Value::Fields({{"type", FX_SLIDELEFT}, {"speed", 4}, {"parameter", parameter}})}), 0);
        ASSERT_EQ(gFrames.size(), 10u);
        // Half way the old picture is out and the gap shows the colour.
        const uint32_t fill = parameter == RANDOMPARAMETER ? 0u : 0xFF0000u;
        EXPECT_EQ(gFrames[4].At(0, 0), fill);
        EXPECT_EQ(gFrames[4].At(19, 9), fill);
        EXPECT_EQ(gFrames[1].At(0, 5), fill);
        EXPECT_EQ(gFrames[1].At(8, 5), OldPixel(0, 5));  // the old picture moved right by 8
    }
}

TEST_F(Effects, WholeDisplaySeeksForwardAndBackward) {
    for (int32_t id : BuiltIds()) {
        if (!IsSeekableEffect(id)) continue;
        for (Size s : {Size{33, 25}, Size{8, 6}}) {
            std::vector<Frame> sync;
            {
                OffscreenDisplay display(s.w, s.h);
                PaintOld(display.display);
                MakeNewBGPic(5, s.w, s.h);
                gFrames.clear();
                srand48(7);
                std::srand(7);
                ASSERT_EQ(Error("DisplayTransitionFX", {5, id, 3, 0x00FF00}), 0);
                sync = gFrames;
            }
            OffscreenDisplay display(s.w, s.h);
            PaintOld(display.display);
            MakeNewBGPic(5, s.w, s.h);
            vlTransitionEffect rec{};
            rec.targetKind = FXTARGET_BGPIC;
            rec.objectId = vlObjectRef{5, nullptr};
            rec.bgpicX = rec.bgpicY = 99999;
            rec.effect = id;
            rec.speed = 3;
            rec.parameter = 0x00FF00;
            srand48(7);
            std::srand(7);
            vlAsyncDraw *job = StartAsync(rec);
            ASSERT_NE(job, nullptr);
            auto *r = static_cast<vlTransitionEffect *>(job->userData);
            ASSERT_EQ(r->frameCount, int32_t(sync.size())) << id;
            const int32_t n = r->frameCount;
            for (int32_t frame : {n, 1, n / 2, n - 1, 2, n / 3}) {
                if (frame < 1 || frame > n) continue;
                int32_t wanted = frame;
                ASSERT_EQ(TransitionMessage(ADM_SEEK, &wanted, r, 0), 0);
                EXPECT_EQ(CopyOf(display.display->canvas).pixels, sync[size_t(frame) - 1].pixels)
                    << "id " << id << " " << s.w << "x" << s.h << " seek to " << frame;
            }
            EndAsync(job);
        }
    }
}
TEST_F(Effects, SpiralSwissQuadGeometry) {
    // Each row: id, size, speed, frame, a pixel that is new in that frame
    // and one that is still old.
    struct Row {
        int32_t id, w, h, speed, frame, newX, newY, oldX, oldY;
    } rows[] = {
        {FX_SPIRAL, 640, 480, NORMALSPEED, 0, 639, 9, 639, 10},  // 10 pixels per frame whatever the size
        {FX_SPIRAL, 640, 480, NORMALSPEED, 1, 639, 19, 639, 20},
        {FX_SPIRAL, 64, 48, SLOWSPEED, 0, 63, 4, 63, 5},
        {FX_SPIRAL, 640, 480, 100, 0, 639, 29, 639, 30},          // speed 100 is limited to 30
        {FX_SWISS, 40, 40, 4, 0, 3, 4, 4, 0},                     // a square corner p by p + 1
        {FX_SWISS, 40, 40, 4, 0, 36, 35, 35, 39},
        {FX_QUADRECT, 40, 40, 4, 4, 19, 19, 30, 10},              // p = 20: the diagonal quadrants are whole
        {FX_QUADRECT, 40, 40, 4, 5, 30, 10, 39, 0},               // then the top-right and bottom-left
        {FX_QUADRECT, 40, 40, 4, 5, 10, 30, 0, 39},
    };
    for (const Row &r : rows) {
        OffscreenDisplay display(r.w, r.h + 1);
        PaintOld(display.display);
        MakeNewBrush(2, r.w, r.h);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayBrushFX", {2, 0, 0, r.id, r.speed}), 0) << r.id;
        ASSERT_GT(gFrames.size(), size_t(r.frame)) << r.id;
        const Frame &f = gFrames[size_t(r.frame)];
        EXPECT_EQ(f.At(r.newX, r.newY), NewPixel(r.newX, r.newY)) << r.id << " frame " << r.frame;
        EXPECT_EQ(f.At(r.oldX, r.oldY), OldPixel(r.oldX, r.oldY)) << r.id << " frame " << r.frame;
    }
    // The spiral's frame count is that of its drawn frames; the quad
    // rectangles' second phase gets a frame of its own when one step
    // covers the whole side.
    struct Count {
        int32_t id, w, h, speed, frames;
    } counts[] = {{FX_QUADRECT, 20, 10, 30, 2}, {FX_QUADRECT, 40, 40, 4, 10}, {FX_SWISS, 40, 40, 4, 5},
                  {FX_SWISS, 1, 1, NORMALSPEED, 1}};
    for (const Count &c : counts) {
        OffscreenDisplay display(c.w, c.h);
        PaintOld(display.display);
        MakeNewBrush(2, c.w, c.h);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayBrushFX", {2, 0, 0, c.id, c.speed}), 0) << c.id;
        EXPECT_EQ(int32_t(gFrames.size()), c.frames) << c.id << " " << c.w << "x" << c.h;
    }
}

TEST_F(Effects, StretchZoomBoxes) {
    // A 200 x 100 brush at (7, 3), step 50: the first frame's new pixels
    // fill exactly the scaled rectangle at the id's anchor.
    struct Row {
        int32_t id, x, y, w, h;
    } rows[] = {
        {55, 0, 0, 50, 100},  {56, 150, 0, 50, 100}, {57, 0, 0, 200, 50},  {58, 0, 50, 200, 50},
        {59, 0, 25, 200, 50}, {60, 75, 0, 50, 100},  {61, 75, 37, 50, 25}, {62, 75, 0, 50, 25},
        {63, 150, 0, 50, 25}, {64, 150, 37, 50, 25}, {65, 150, 75, 50, 25}, {66, 75, 75, 50, 25},
        {67, 0, 75, 50, 25},  {68, 0, 37, 50, 25},   {69, 0, 0, 50, 25},
    };
    for (const Row &r : rows) {
        OffscreenDisplay display(210, 106);
        PaintOld(display.display);
        MakeNewBrush(2, 200, 100);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayBrushFX", {2, 7, 3, r.id, 50}), 0) << r.id;
        // Steps of 50 over the width, the height or the longer side.
        const size_t frames = r.id == 57 || r.id == 58 || r.id == 59 ? 2u : 4u;
        ASSERT_EQ(gFrames.size(), frames) << r.id;
        const Frame &f = gFrames[0];
        for (int32_t y = 0; y < f.height; y++)
            for (int32_t x = 0; x < f.width; x++) {
                const bool in = x >= 7 + r.x && x < 7 + r.x + r.w && y >= 3 + r.y && y < 3 + r.y + r.h;
                ASSERT_EQ(TagOf(f.At(x, y)), in ? kNew : kOld) << r.id << " at " << x << "," << y;
            }
        // The scaled picture starts with the picture's first pixel.
        EXPECT_EQ(f.At(7 + r.x, 3 + r.y), NewPixel(0, 0)) << r.id;
    }
    // NORMALSPEED on a 300-pixel STRETCHLEFT: steps of 10, 30 frames.
    OffscreenDisplay display(300, 20);
    PaintOld(display.display);
    MakeNewBGPic(5, 300, 20);
    gFrames.clear();
    ASSERT_EQ(Error("DisplayTransitionFX", {5, 55, NORMALSPEED}), 0);
    EXPECT_EQ(gFrames.size(), 30u);
    EXPECT_EQ(TagOf(gFrames[0].At(9, 5)), kNew);
    EXPECT_EQ(TagOf(gFrames[0].At(10, 5)), kOld);
}

TEST_F(Effects, ZoomOfTransparentBrushShowsOldThroughHoles) {
    // Every frame of a masked or alpha brush zooming in: inside the scaled
    // rectangle only new or old pixels, never the black of a hole.
    for (int32_t kind : {28, 30}) {
        OffscreenDisplay display(70, 40);
        PaintOld(display.display);
        MakeNewBrush(2, 64, 32, kind);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayBrushFX", {2, 3, 4, 61, 8}), 0);
        ASSERT_EQ(gFrames.size(), 8u);
        size_t olds = 0;
        for (const Frame &f : gFrames)
            for (int32_t y = 0; y < f.height; y++)
                for (int32_t x = 0; x < f.width; x++) {
                    const uint32_t t = TagOf(f.At(x, y));
                    ASSERT_TRUE(t == kOld || t == kNew) << kind << " at " << x << "," << y;
                    if (t == kOld && f.At(x, y) == OldPixel(x, y) && x >= 35 - 2 && x < 35 + 2) olds++;
                }
        EXPECT_GT(olds, 0u);
    }
}

namespace {

int32_t Channel(uint32_t c, int32_t k) { return int32_t((c >> (16 - 8 * k)) & 0xFF); }

}  // namespace

TEST_F(Effects, CrossFadeMixRule) {
    // Each frame k mixes with h = s (k + 1): old + ((new - old) h >> 8) in
    // every channel, within 1 of the rounded-down exact mix.
    for (int32_t speed : {0, 37, 500}) {
        OffscreenDisplay display(40, 30);
        PaintOld(display.display);
        MakeNewBGPic(5, 40, 30);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayTransitionFX", {5, FX_CROSSFADE, speed}), 0);
        const int32_t s = speed <= 0 ? 10 : std::min(speed, 120);
        const size_t frames = size_t((255 + s - 1) / s);
        ASSERT_EQ(gFrames.size(), frames) << speed;
        for (size_t f = 0; f < frames; f++) {
            const int32_t h = std::min<int32_t>(s * int32_t(f + 1), 255);
            for (int32_t y = 0; y < 30; y++)
                for (int32_t x = 0; x < 40; x++) {
                    const uint32_t o = OldPixel(x, y), n = NewPixel(x, y), c = gFrames[f].At(x, y);
                    for (int32_t k = 0; k < 3; k++) {
                        const int32_t ov = Channel(o, k), nv = Channel(n, k), cv = Channel(c, k);
                        const int32_t rule = h == 255 ? nv : ov + (((nv - ov) * h) >> 8);
                        ASSERT_EQ(cv, rule) << "speed " << speed << " frame " << f << " at " << x << "," << y;
                        const int32_t exact = (ov * (255 - h) + nv * h) / 255;
                        ASSERT_LE(std::abs(cv - exact), 1);
                    }
                }
        }
    }
    // Speed 0 steps by 10 (26 frames), 500 is limited to 120 (3 frames).
    for (auto [speed, frames] : {std::pair<int32_t, int32_t>{0, 26}, {500, 3}, {-3, 26}}) {
        OffscreenDisplay display(4, 4);
        PaintOld(display.display);
        MakeNewBGPic(5, 4, 4);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayTransitionFX", {5, FX_CROSSFADE, speed}), 0);
        EXPECT_EQ(int32_t(gFrames.size()), frames) << speed;
    }
}

TEST_F(Effects, FadeAndBlendTint) {
    // Speed 10: d = 10, 20, ... 510, then the end (52 frames, the first
    // already tinted). With step 64 frame 3 is d = 256: the new picture
    // fully tinted, for the fade as for the blend.
    for (int32_t id : {FX_FADE, FX_BLEND}) {
        OffscreenDisplay display(12, 8);
        PaintOld(display.display);
        MakeNewBGPic(5, 12, 8);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayTransitionFX", {5, id, 10, 0x204080}), 0);
        EXPECT_EQ(gFrames.size(), 52u) << id;
        gFrames.clear();
        PaintOld(display.display);
        ASSERT_EQ(Error("DisplayTransitionFX", {5, id, 64, 0x204080}), 0);
        ASSERT_EQ(gFrames.size(), 8u) << id;  // d = 64 .. 512
        auto tinted = [](uint32_t c, int32_t e) {
            uint32_t out = 0;
            for (int32_t k = 0; k < 3; k++) {
                const int32_t v = Channel(c, k), t = Channel(0x204080, k);
                out |= uint32_t(v + (((t - v) * e) >> 8)) << (16 - 8 * k);
            }
            return out;
        };
        for (int32_t y = 0; y < 8; y++)
            for (int32_t x = 0; x < 12; x++) {
                // d = 64: the fade tints the old picture, the blend the new one.
                const uint32_t first = id == FX_FADE ? OldPixel(x, y) : NewPixel(x, y);
                ASSERT_EQ(gFrames[0].At(x, y), tinted(first, 64)) << id << " at " << x << "," << y;
                ASSERT_EQ(gFrames[3].At(x, y), tinted(NewPixel(x, y), 255)) << id << " at " << x << "," << y;
                ASSERT_EQ(gFrames[6].At(x, y), tinted(NewPixel(x, y), 511 - 448)) << id;
                ASSERT_EQ(gFrames[7].At(x, y), NewPixel(x, y)) << id;
            }
    }
}

TEST_F(Effects, DissolveOrder) {
    // FASTSPEED: steps of 8, 32 frames. At level m exactly the pixels with
    // noise below m show the new picture, the rest the old one.
    {
        OffscreenDisplay display(40, 30);
        PaintOld(display.display);
        MakeNewBGPic(5, 40, 30);
        gFrames.clear();
        ASSERT_EQ(Error("DisplayTransitionFX", {5, FX_DISSOLVE, FASTSPEED}), 0);
        EXPECT_EQ(gFrames.size(), 32u);
    }
    OffscreenDisplay display(40, 30);
    PaintOld(display.display);
    MakeNewBrush(2, 37, 29);
    vlTransitionEffect rec{};
    rec.targetKind = FXTARGET_BRUSH;
    rec.objectId = vlObjectRef{2, nullptr};
    rec.x = 1;
    rec.effect = FX_DISSOLVE;
    rec.speed = 4;
    vlAsyncDraw *job = StartAsync(rec);
    ASSERT_NE(job, nullptr);
    auto *r = static_cast<vlTransitionEffect *>(job->userData);
    ASSERT_EQ(r->frameCount, 64);
    struct Dissolve {
        vlBitMap *work;
        vlMask *reveal;
        int32_t m;
        vlDissolveJob job;
        uint8_t *noise;
    };
    const auto *st = static_cast<const Dissolve *>(r->effectState);
    for (int32_t frame : {63, 1, 32}) {  // m = 252, 4, 128
        ASSERT_EQ(DrawToFrame(r, frame, 1), 0);
        const Frame f = CopyOf(display.display->canvas);
        const int32_t m = 4 * frame;
        int32_t olds = 0;
        for (int32_t y = 0; y < 29; y++)
            for (int32_t x = 0; x < 37; x++) {
                const bool shown = st->noise[size_t(y) * 37 + x] < m;
                ASSERT_EQ(f.At(x + 1, y), shown ? NewPixel(x, y) : OldPixel(x + 1, y)) << m << " at " << x << "," << y;
                olds += !shown;
            }
        if (m == 252) {
            EXPECT_GT(olds, 0);  // noise 252 .. 254 still old
        }
    }
    ASSERT_EQ(DrawToFrame(r, 64, 1), 0);
    for (int32_t x = 0; x < 37; x++) EXPECT_EQ(CopyOf(display.display->canvas).At(x + 1, 5), NewPixel(x, 5));
    EndAsync(job);
}

TEST_F(Effects, PixelZoomBlocks) {
    // PIXELZOOM1: 25 frames, frame k in blocks of 24 - k taken from each
    // block's top-left pixel, the 24th frame the picture's own pixels.
    // PIXELZOOM2: 49 frames, the old picture coarsened first.
    OffscreenDisplay display(50, 30);
    PaintOld(display.display);
    MakeNewBGPic(5, 50, 30);
    ASSERT_EQ(Error("DisplayTransitionFX", {5, FX_PIXELZOOM1, NORMALSPEED}), 0);
    ASSERT_EQ(gFrames.size(), 25u);
    for (size_t k : {size_t(0), size_t(10), size_t(22), size_t(23), size_t(24)}) {
        const int32_t b = k >= 23 ? 1 : 24 - int32_t(k);
        for (int32_t y = 0; y < 30; y++)
            for (int32_t x = 0; x < 50; x++)
                ASSERT_EQ(gFrames[k].At(x, y), NewPixel(x / b * b, y / b * b)) << k << " at " << x << "," << y;
    }
    gFrames.clear();
    PaintOld(display.display);
    MakeNewBGPic(6, 50, 30);
    ASSERT_EQ(Error("DisplayTransitionFX", {6, FX_PIXELZOOM2, NORMALSPEED}), 0);
    ASSERT_EQ(gFrames.size(), 49u);
    EXPECT_EQ(gFrames[22].At(30, 29), OldPixel(24, 24));   // n = 23: blocks of 24 of the old picture
    EXPECT_EQ(gFrames[23].At(30, 29), NewPixel(25, 25));   // n = 24: blocks of 25 of the new one
    EXPECT_EQ(gFrames[47].At(30, 29), NewPixel(30, 29));
}
