// The transitionfx commands, the engine and the drawing helpers on an
// off-screen display: argument forms and their errors, the constants,
// random picks, the output checks, lock counts, allocation failures, the
// background's end state after a quit, and the step and frame arithmetic.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cstdlib>
#include <set>

#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_library.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/redraw.h"
#include "imaging/async_draw.h"
#include "imaging/blit.h"
#include "runtime/vm/vm_aux.h"
#include "transitions/tests/support/transition_harness.h"
#include "transitions/transition_engine.h"
#include "transitions/transition_helpers.h"
#include "text/text_objects.h"

using namespace fxtest;

namespace {

class Transitions : public FxTest {};

// Event servicing runs `change` at the second frame wait (and sets
// *changed), then `after`, if given, at every later one.
void ChangeAtSecondFrame(bool *changed, std::function<void()> change, std::function<void()> after = nullptr) {
    *changed = false;
    gServiceScript = [changed, change, after](int32_t frames, int32_t *) {
        if (frames == 2 && !*changed) {
            *changed = true;
            change();
        } else if (*changed && after) {
            after();
        }
        return 0;
    };
}

double ConstantValue(const char *name) {
    double v = -12345;
    if (!LookupConstant(FxMachine(), name, nullptr, &v)) return -12345;
    return v;
}

}  // namespace

TEST_F(Transitions, StepSizeAndFrameCountRows) {
    struct Row {
        int32_t speed, distance, expected;
    } rows[] = {{-1, 640, 9}, {-2, 640, 21}, {-3, 640, 3}, {-1, 20, 1}, {25, 640, 25}, {0, 640, 1}};
    for (const Row &r : rows) EXPECT_EQ(StepSize(r.speed, r.distance, 70, 30, 200), r.expected) << r.speed;
    EXPECT_EQ(FrameCount(630, 10, 0), 64);
    EXPECT_EQ(FrameCount(630, 10, 1), 63);
    EXPECT_EQ(FrameCount(631, 10, 1), 64);
    EXPECT_EQ(FrameCount(0, 10, 0), 1);
    EXPECT_EQ(FrameCount(INT_MAX, 1, 0), INT_MAX);  // kept within 32 bits
}

TEST_F(Transitions, ClippedBltNegativePositions) {
    vlBitMap *src = AllocBitMap(4, 4), *dst = AllocBitMap(4, 4);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 4; x++) {
            WriteBitMapPixel(src, x, y, NewPixel(x, y), 0);
            WriteBitMapPixel(dst, x, y, 0, 0);
        }
    // A negative source position lands the piece at -sx, -sy.
    ClippedBlt(src, -1, -2, dst, 0, 0, 3, 3, 4, 4, 4, 4);
    EXPECT_EQ(ReadBitMapPixel(dst, 1, 2, 0) & 0xFFFFFF, NewPixel(0, 0));
    EXPECT_EQ(ReadBitMapPixel(dst, 2, 2, 0) & 0xFFFFFF, NewPixel(1, 0));
    EXPECT_EQ(ReadBitMapPixel(dst, 0, 2, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(ReadBitMapPixel(dst, 1, 3, 0) & 0xFFFFFF, 0u);  // the height shrank by 2 to 1
    // A negative target position moves the source instead.
    ClippedBlt(src, 0, 0, dst, -3, -3, 4, 4, 4, 4, 4, 4);
    EXPECT_EQ(ReadBitMapPixel(dst, 0, 0, 0) & 0xFFFFFF, NewPixel(3, 3));
    // Wholly outside, or no target: nothing, no crash.
    ClippedBlt(src, -5, 0, dst, 0, 0, 3, 3, 4, 4, 4, 4);
    ClippedBlt(src, 0, 0, nullptr, 0, 0, 3, 3, 4, 4, 4, 4);
    FreeBitMap(src);
    FreeBitMap(dst);
}

TEST_F(Transitions, ConstantsByIdAndName) {
    int32_t rows = 0;
    std::set<int32_t> named;
    for (const vlVmConstant *c = kTransitionfxConstants; c->name; c++) {
        rows++;
        named.insert(int32_t(c->number));
        EXPECT_EQ(ConstantValue(c->name), c->number) << c->name;
    }
    EXPECT_EQ(rows, 145);
    for (int32_t id = 0; id < 140; id++) EXPECT_EQ(named.count(id), id == 113 ? 0u : 1u) << id;
    EXPECT_EQ(ConstantValue("SCROLLWEST"), 47);
    EXPECT_EQ(ConstantValue("SCROLLSOUTH"), 50);
    EXPECT_EQ(ConstantValue("SUN"), 114);
    EXPECT_EQ(ConstantValue("RANDOMEFFECT"), 140);
    EXPECT_EQ(ConstantValue("RANDOMPARAMETER"), -1);
}

TEST_F(Transitions, RandomPicksNeverUnusable) {
    srand48(53);
    bool sawWhole = false;
    for (int32_t i = 0; i < 100000; i++) {
        const Outcome o = Call("GetRandomFX", {1});
        ASSERT_EQ(o.error, 0);
        const int32_t r = int32_t(o.results[0].number);
        ASSERT_TRUE(r >= 0 && r < 140 && r != 113 && !IsWholeDisplayEffect(r)) << r;
    }
    for (int32_t i = 0; i < 2000 && !sawWhole; i++)
        sawWhole = IsWholeDisplayEffect(int32_t(Call("GetRandomFX", {0}).results[0].number));
    EXPECT_TRUE(sawWhole);
}

TEST_F(Transitions, ArgumentErrors) {
    OffscreenDisplay display(16, 12);
    MakeNewBGPic(5, 16, 12);
    MakeNewBrush(2, 4, 4);
    struct Row {
        const char *command;
        std::vector<Value> args;
        int32_t error;
    } rows[] = {
        {"DisplayTransitionFX", {}, ERR_MISSINGPARAMTR},
        {"DisplayTransitionFX", {5, 0, -1, -1, 7}, ERR_TOOMANYARGS},
        {"DisplayTransitionFX", {5, Value::Fields({{"type", 0}, {"async", 1}})}, ERR_WRONGUSAGE},
        {"ClearScreen", {0, 0, Value::Fields({{"async", 1}})}, ERR_WRONGUSAGE},
        {"DisplayTransitionFX", {5, 200}, ERR_WRONGUSAGE},
        {"DisplayTransitionFX", {5, -4}, ERR_WRONGUSAGE},
        {"DisplayBrushFX", {2, 0}, ERR_MISSINGPARAMTR},
        {"DisplayBrushFX", {2, 0, 0, 0, -1, -1, 9}, ERR_TOOMANYARGS},
        {"DisplayBGPicPartFX", {5, 0, 0, 4, 4, Value::Fields({{"layers", 1}})}, ERR_WRONGUSAGE},
        {"DisplayTextObjectFX", {1, 0, 0, 0}, ERR_FINDTEXTOBJECT},
        {"ShowLayerFX", {1, 0}, ERR_NOLAYERS},
        {"HideLayerFX", {1, Value::Fields({{"type", 0}})}, ERR_NOLAYERS},
        {"RemoveLayerFX", {1}, ERR_NOLAYERS},
        {"ShowLayerFX", {1, Value::Fields({{"bgpicemu", 1}})}, ERR_MISSINGPARAMTR},
        {"UndoFX", {3, 2}, ERR_NOLAYERS},
        {"GetRandomFX", {}, ERR_MISSINGPARAMTR},
    };
    vlBGPic *before = display.display->bgpic;
    for (const Row &r : rows) {
        EXPECT_EQ(Error(r.command, r.args), r.error) << r.command << " " << r.args.size();
        EXPECT_EQ(display.display->bgpic, before) << r.command;  // nothing changed on the display
    }
    // The table at index 3 is not an options form: speed reads it as a number.
    EXPECT_EQ(Error("DisplayTransitionFX", {5, 116, Value::Fields({{"speed", 4}})}), ERR_NUMEXPECTED);
    EXPECT_EQ(gFrames.size(), 0u);
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
}

TEST_F(Transitions, BackgroundRunsAndEndsNew) {
    OffscreenDisplay display(16, 12);
    PaintOld(display.display);
    vlBGPic *p = MakeNewBGPic(5, 16, 12);
    ASSERT_EQ(Error("DisplayTransitionFX", {5, Value::Fields({{"type", 0}, {"speed", 4}})}), 0);
    EXPECT_EQ(display.display->bgpic, p);
    ASSERT_EQ(gFrames.size(), 4u);  // FrameCount(16 - 4, 4, 0)
    const Frame end = CopyOf(display.display->canvas);
    for (int32_t y = 0; y < 12; y++)
        for (int32_t x = 0; x < 16; x++) ASSERT_EQ(end.At(x, y), NewPixel(x, y)) << x << "," << y;
    // The first frame shows both pictures, the old one where nothing came in yet.
    EXPECT_EQ(gFrames[0].At(15, 0), OldPixel(15, 0));
    EXPECT_EQ(gFrames[0].At(0, 0), NewPixel(0, 0));
}

TEST_F(Transitions, TransparentBackgroundRefusedUnchanged) {
    OffscreenDisplay display(16, 12);
    vlBGPic *p = MakeNewBGPic(5, 16, 12);
    p->transparentColor = 0;
    vlBGPic *before = display.display->bgpic;
    EXPECT_EQ(Error("DisplayTransitionFX", {5, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(display.display->bgpic, before);
    p->transparentColor = -1;
}

TEST_F(Transitions, QuitMidRunLeavesNewBackgroundWhole) {
    OffscreenDisplay display(16, 12);
    PaintOld(display.display);
    MakeNewBGPic(5, 16, 12);
    gServiceScript = [](int32_t frames, int32_t *) { return frames >= 2 ? 1 : 0; };
    ASSERT_EQ(Error("DisplayTransitionFX", {5, 0, 1}), 0);
    EXPECT_EQ(gFrames.size(), 2u);
    const Frame end = CopyOf(display.display->canvas);
    for (int32_t y = 0; y < 12; y++)
        for (int32_t x = 0; x < 16; x++) ASSERT_EQ(end.At(x, y), NewPixel(x, y));
    // A quit with an error gives that error.
    MakeNewBGPic(6, 16, 12);
    gServiceScript = [](int32_t, int32_t *error) {
        *error = ERR_WRONGUSAGE;
        return 1;
    };
    EXPECT_EQ(Error("DisplayTransitionFX", {6, 0, 1}), ERR_WRONGUSAGE);
}

TEST_F(Transitions, BrushTargetLocksAndUnlocks) {
    OffscreenDisplay display(16, 12);
    PaintOld(display.display);
    MakeNewBrush(2, 4, 3);
    // A whole-display effect on a brush runs horizontal stripes.
    ASSERT_EQ(Error("DisplayBrushFX", {2, 5, 6, 78, 1}), 0);
    EXPECT_EQ(gFrames.size(), 4u);  // stripes of step 1 over 4 columns
    const Frame end = CopyOf(display.display->canvas);
    for (int32_t y = 0; y < 12; y++)
        for (int32_t x = 0; x < 16; x++) {
            const bool in = x >= 5 && x < 9 && y >= 6 && y < 9;
            ASSERT_EQ(end.At(x, y), in ? NewPixel(x - 5, y - 6) : OldPixel(x, y)) << x << "," << y;
        }
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);

    // Asynchronous: locked while the job lives, given back once on cancel.
    const Outcome o = Call("DisplayBrushFX", {2, 0, 0, Value::Fields({{"type", 4}, {"async", 1}})});
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(o.results.size(), 1u);
    auto *job = static_cast<vlAsyncDraw *>(o.results[0].handle);
    EXPECT_EQ(brushtest::Brush(2)->locked, 1);
    auto *rec = static_cast<vlTransitionEffect *>(job->userData);
    int32_t done = 0, steps = 0;
    while (!done && steps < 1000) {
        ASSERT_EQ(job->step(job->userData, &done), 0);
        steps++;
    }
    EXPECT_EQ(steps, rec->frameCount);
    EXPECT_EQ(TransitionMessage(ADM_FRAMECOUNT, nullptr, rec, 0), steps);
    job->finish(job->userData, 1);
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
    UnlinkAsyncDraw(job);
    job->free(job->userData, 1);  // finish and free: the lock is lowered once
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
    FreeMemory(job);

    const Outcome c = Call("DisplayBrushFX", {2, 0, 0, Value::Fields({{"type", 4}, {"async", 1}})});
    ASSERT_EQ(c.error, 0);
    auto *cancelled = static_cast<vlAsyncDraw *>(c.results[0].handle);
    UnlinkAsyncDraw(cancelled);
    cancelled->free(cancelled->userData, 0);
    FreeMemory(cancelled);
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
}

TEST_F(Transitions, SelectedOutputs) {
    OffscreenDisplay display(16, 12);
    MakeNewBrush(2, 4, 3);
    MakeNewBrush(3, 4, 3);
    MakeNewBGPic(5, 16, 12);
    ASSERT_EQ(Error("SelectBrush", {3}), 0);
    EXPECT_EQ(Error("DisplayTransitionFX", {5, 0}), ERR_SELECTBRUSH);
    EXPECT_EQ(Error("DisplayBrushFX", {2, 0, 0, 0}), ERR_SELECTBRUSH);
    // The very brush being shown: the selection ends and the effect runs.
    EXPECT_EQ(Error("DisplayBrushFX", {3, 0, 0, 0}), 0);
    EXPECT_EQ(display.display->outputKind, OUTPUT_DISPLAY);
    ASSERT_EQ(Error("SelectMask", {3}), 0);
    EXPECT_EQ(Error("DisplayBrushFX", {2, 0, 0, 0}), ERR_SELECTMASK);
    ASSERT_EQ(Error("EndSelect", {}), 0);
    // Double buffering ends and the effect runs.
    ASSERT_EQ(Error("BeginDoubleBuffer", {}), 0);
    EXPECT_EQ(Error("DisplayBrushFX", {2, 0, 0, 0}), 0);
    EXPECT_EQ(display.display->doubleBuffer, 0);
}

TEST_F(Transitions, EachAllocationFailingInTurn) {
    // Each case's allocations fail one after the other: ERR_MEM and nothing
    // left locked (the sanitizer build finds any leak).
    struct Row {
        int32_t kind, effect, speed;
        bool background;
    } rows[] = {{28, 4, 1, false},  {30, FX_HFLOWTOP, 4, false}, {28, FX_HSTRANGEPUSH, 4, false},
                {-1, FX_PUZZLE, 5, false}, {-1, FX_PUSHLEFT, 4, true}, {-1, FX_SLIDETOP, 4, true}};
    for (const Row &r : rows) {
        OffscreenDisplay display(16, 12);
        MakeNewBrush(2, 4, 3, r.kind);
        MakeNewBGPic(5, 16, 12);
        PaintOld(display.display);
        int32_t e = ERR_MEM;
        for (int64_t n = 0; n < 200 && e == ERR_MEM; n++) {
            gAllocationsBeforeFailure = n;
            e = r.background ? Error("DisplayTransitionFX", {5, r.effect, r.speed})
                             : Error("DisplayBrushFX", {2, 1, 1, r.effect, r.speed});
            gAllocationsBeforeFailure = -1;
            ASSERT_TRUE(e == 0 || e == ERR_MEM) << r.effect << " after " << n << ": " << e;
            EXPECT_EQ(brushtest::Brush(2)->locked, 0) << r.effect << " " << n;
        }
        EXPECT_EQ(e, 0) << r.effect;
    }
}

TEST_F(Transitions, ResizeMidRunRestartsABrushEffect) {
    OffscreenDisplay display(16, 12);
    PaintOld(display.display);
    MakeNewBrush(2, 4, 3);
    bool resized = false;
    ChangeAtSecondFrame(&resized, [&] { EXPECT_EQ(Error("ChangeDisplaySize", {20, 14}), 0); });
    ASSERT_EQ(Error("DisplayBrushFX", {2, 1, 1, 0, 1}), 0);
    EXPECT_TRUE(resized);
    EXPECT_EQ(display.display->bgpic->width, 20);
    // Two frames on the old size, then the whole effect again on the new one.
    EXPECT_EQ(gFrames.size(), 6u);
    const Frame end = CopyOf(display.display->canvas);
    for (int32_t y = 1; y < 4; y++)
        for (int32_t x = 1; x < 5; x++) EXPECT_EQ(end.At(x, y), NewPixel(x - 1, y - 1)) << x << "," << y;
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
}

TEST_F(Transitions, ReversePairs) {
    struct Row {
        int32_t id, reversed;
    } rows[] = {{24, 25}, {25, 24}, {26, 27}, {27, 26}, {30, 31}, {31, 30}, {32, 33}, {33, 32},
                {38, 88}, {46, 96}, {88, 38}, {96, 46}, {0, 0}, {78, 78}, {116, 116}};
    for (const Row &r : rows) EXPECT_EQ(ReverseEffect(r.id), r.reversed) << r.id;
}

TEST_F(Transitions, BGPicPartsWholeAndCut) {
    struct Row {
        int32_t sx, sy, w, h, dx, dy;
    } rows[] = {{0, 0, 6, 4, 2, 3}, {1, 1, 3, 2, 0, 0}, {4, 2, 9, 9, 5, 5}};  // the last is cut to 2 x 2
    for (const Row &r : rows) {
        OffscreenDisplay display(16, 12);
        PaintOld(display.display);
        MakeNewBGPic(6, 6, 4);
        ASSERT_EQ(Error("DisplayBGPicPartFX", {6, r.sx, r.sy, r.w, r.h, 0, 1, -1, r.dx, r.dy}), 0);
        const int32_t w = std::min(r.w, 6 - r.sx), h = std::min(r.h, 4 - r.sy);
        const Frame end = CopyOf(display.display->canvas);
        for (int32_t y = 0; y < 12; y++)
            for (int32_t x = 0; x < 16; x++) {
                const bool in = x >= r.dx && x < r.dx + w && y >= r.dy && y < r.dy + h;
                ASSERT_EQ(end.At(x, y), in ? NewPixel(x - r.dx + r.sx, y - r.dy + r.sy) : OldPixel(x, y))
                    << r.sx << " " << x << "," << y;
            }
        vlObjectRef ref{6, nullptr};
        vlBGPic *p = nullptr;
        ASSERT_EQ(FindBGPic(Machine(), &ref, &p, 0), 0);
        EXPECT_EQ(p->locked, 0);
    }
}

TEST_F(Transitions, TextObjectTarget) {
    OffscreenDisplay display(64, 48);
    PaintOld(display.display);
    ASSERT_EQ(Error("CreateTextObject", {1, "Hi"}), 0);
    vlObjectRef ref{1, nullptr};
    vlTextObject *t = nullptr;
    ASSERT_EQ(FindTextObject(Machine(), &ref, &t, 0), 0);
    ASSERT_EQ(Error("DisplayTextObjectFX", {1, 4, 5, FX_REVEALLEFT, 1}), 0);
    EXPECT_EQ(t->lockCount, 0);
    // The text's picture, over the old one, at the object's offsets.
    const Frame end = CopyOf(display.display->canvas);
    int32_t changed = 0;
    for (int32_t y = 0; y < 48; y++)
        for (int32_t x = 0; x < 64; x++) {
            const bool in = x >= 4 + t->leftOffset && x < 4 + t->leftOffset + t->width && y >= 5 + t->topOffset &&
                            y < 5 + t->topOffset + t->height;
            if (!in) {
                ASSERT_EQ(end.At(x, y), OldPixel(x, y)) << x << "," << y;
            } else {
                changed += end.At(x, y) != OldPixel(x, y);
            }
        }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(Error("FreeTextObject", {1}), 0);
}

TEST_F(Transitions, ClearScreenToAColour) {
    OffscreenDisplay display(16, 12);
    PaintOld(display.display);
    int32_t before = 0;
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) before += !p->freedButShown;
    ASSERT_EQ(Error("ClearScreen", {FX_QUARTERS, 0xFFFF00}), 0);
    const Frame end = CopyOf(display.display->canvas);
    for (uint32_t c : end.pixels) ASSERT_EQ(c, 0xFFFF00u);
    // The colour picture was freed by its handle: only released while shown.
    int32_t after = 0;
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next)) after += !p->freedButShown;
    EXPECT_EQ(after, before);
    EXPECT_TRUE(display.display->bgpic->freedButShown);
    // An options table at index 3 takes the effect from argument 1.
    PaintOld(display.display);
    ASSERT_EQ(Error("ClearScreen", {FX_HSTRIPES, 0x0000FF, Value::Fields({{"type", 116}, {"speed", 4}})}), 0);
    EXPECT_EQ(gFrames.size() > 0, true);
    EXPECT_EQ(CopyOf(display.display->canvas).At(15, 11), 0x0000FFu);
}

TEST_F(Transitions, WithLayersOn) {
    OffscreenDisplay display(16, 12);
    MakeNewBrush(2, 4, 3);
    MakeNewBGPic(5, 16, 12);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    ASSERT_TRUE(display.display->layersOn);
    // A new background still comes in through its effect.
    ASSERT_EQ(Error("DisplayTransitionFX", {5, FX_PUSHLEFT, 4}), 0);
    EXPECT_EQ(gFrames.size(), size_t(FrameCount(12, 4, 0)));
    // A refused effect (a scroll at speed 0) leaves no layer behind.
    ASSERT_EQ(Error("DisplayBrushFX",
                    {2, 0, 0, Value::Fields({{"type", 47}, {"speed", 0}, {"forcerealtimelayers", 1}})}),
              ERR_WRONGUSAGE);
    EXPECT_EQ(CountLayers(gCurrentOutputTarget), 0);
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
    EXPECT_EQ(Error("ShowLayerFX", {1, 0}), ERR_LAYERRANGE);
    EXPECT_EQ(Error("UndoFX", {3, 2}), ERR_FINDARRAY);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

namespace {

// The old pattern in the canvas and the composite of a display with layers.
void PaintOldWithLayers(vlDisplay *d) {
    PaintOld(d);
    if (d->composite) BltBitMap(d->canvas, 0, 0, d->composite, 0, 0, d->canvas->width, d->canvas->height, 0);
}

}  // namespace

TEST_F(Transitions, LayerShownHiddenAndRemovedThroughEffects) {
    OffscreenDisplay display(16, 12);
    MakeNewBrush(2, 4, 3);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    PaintOldWithLayers(display.display);
    vlBGPic *output = gCurrentOutputTarget;
    ASSERT_NE(output, nullptr);
    struct Row {
        int32_t effect;
    } rows[] = {{FX_HSTRIPES}, {FX_RECTCENTER}, {FX_REVEALLEFT}, {FX_DIAGONAL}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.effect);
        // Shown: the brush joins as a layer that the effect brings in.
        ResetWindow(display.display);
        const Frame start = gWindow;
        gWindowFrames.clear();
        gFrames.clear();
        ASSERT_EQ(Error("DisplayBrushFX", {2, 5, 4, r.effect, 1}), 0);
        ASSERT_EQ(CountLayers(output), 1);
        vlLayer *l = GetLayerByIndex(output, 1);
        EXPECT_EQ(l->hidden, 0);
        EXPECT_EQ(l->effectBusy, 0);
        EXPECT_EQ(brushtest::Brush(2)->locked, 0);
        ASSERT_FALSE(gWindowFrames.empty());
        const Frame &last = gWindowFrames.back();
        for (int32_t y = 0; y < 12; y++)
            for (int32_t x = 0; x < 16; x++) {
                const bool inside = x >= 5 && x < 9 && y >= 4 && y < 7;
                EXPECT_EQ(start.At(x, y), OldPixel(x, y)) << x << "," << y;
                EXPECT_EQ(last.At(x, y), inside ? NewPixel(x - 5, y - 4) : OldPixel(x, y)) << x << "," << y;
            }
        // The composite agrees with the window afterwards.
        EXPECT_EQ(CopyOf(display.display->composite).pixels, last.pixels);
        // Hidden: the display without the layer comes in; the layer stays, hidden.
        ResetWindow(display.display);
        EXPECT_EQ(gWindow.pixels, last.pixels);
        gWindowFrames.clear();
        ASSERT_EQ(Error("HideLayerFX", {1, r.effect, 1}), 0);
        ASSERT_EQ(CountLayers(output), 1);
        EXPECT_EQ(l->hidden, 1);
        ASSERT_FALSE(gWindowFrames.empty());
        for (int32_t y = 0; y < 12; y++)
            for (int32_t x = 0; x < 16; x++) EXPECT_EQ(gWindowFrames.back().At(x, y), OldPixel(x, y)) << x << "," << y;
        // Shown again, then removed: no layer is left.
        ASSERT_EQ(Error("ShowLayerFX", {1, r.effect, 1}), 0);
        EXPECT_EQ(l->hidden, 0);
        EXPECT_EQ(CopyOf(display.display->composite).At(5, 4), NewPixel(0, 0));
        ASSERT_EQ(Error("RemoveLayerFX", {1, r.effect, 1}), 0);
        EXPECT_EQ(CountLayers(output), 0);
        EXPECT_EQ(CopyOf(display.display->composite).At(5, 4), OldPixel(5, 4));
    }
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

TEST_F(Transitions, UndoFXLevelsOverTwoLayersOfOneBrush) {
    OffscreenDisplay display(16, 12);
    MakeNewBrush(2, 4, 3);
    MakeNewBrush(3, 4, 3);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    PaintOldWithLayers(display.display);
    vlBGPic *output = gCurrentOutputTarget;
    struct Row {
        int32_t level, error, leftX;  // leftX: x of the layer that stays, -1 both stay
    } rows[] = {{1, 0, 0}, {2, 0, 8}, {3, ERR_FINDARRAY, -1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.level);
        // Back: brush 2 at 0; middle: brush 3; front: brush 2 at 8.
        ASSERT_EQ(Error("DisplayBrushFX", {2, 0, 0, FX_HSTRIPES, 4}), 0);
        ASSERT_EQ(Error("DisplayBrushFX", {3, 4, 0, FX_HSTRIPES, 4}), 0);
        ASSERT_EQ(Error("DisplayBrushFX", {2, 8, 0, FX_HSTRIPES, 4}), 0);
        ASSERT_EQ(CountLayers(output), 3);
        EXPECT_EQ(Error("UndoFX", {3, 2, Value::Fields({{"type", FX_HSTRIPES}, {"undolevel", r.level}})}), r.error);
        if (r.leftX < 0) {
            EXPECT_EQ(CountLayers(output), 3);
        } else {
            ASSERT_EQ(CountLayers(output), 2);
            // The brush-3 layer is untouched; the other brush-2 layer stays.
            int32_t twos = 0;
            for (vlLayer *l = FirstLayer(&output->layers); l; l = NextLayer(l))
                if (l->sourceId.id == 2) {
                    twos++;
                    EXPECT_EQ(l->display->drawnX, r.leftX);
                }
            EXPECT_EQ(twos, 1);
            // Where the taken layer was, the old picture shows again.
            const int32_t gone = r.leftX ? 0 : 8;
            EXPECT_EQ(CopyOf(display.display->composite).At(gone + 3, 2), OldPixel(gone + 3, 2));
        }
        // Positional form, level 1 by default, until no brush-2 layer is left.
        while (Error("UndoFX", {3, 2, FX_HSTRIPES, 4}) == 0) {}
        EXPECT_EQ(Error("UndoFX", {3, 3, FX_HSTRIPES, 4}), 0);
        EXPECT_EQ(CountLayers(output), 0);
        EXPECT_EQ(brushtest::Brush(2)->locked, 0);
    }
    EXPECT_EQ(Error("UndoFX", {3, 2}), ERR_FINDARRAY);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
    EXPECT_EQ(Error("UndoFX", {3, 2}), ERR_NOLAYERS);
}

namespace {

int32_t MaskAt(const vlMask *m, int32_t x, int32_t y) {
    return m ? (m->data[size_t(y) * m->bytesPerRow + size_t(x) / 8] >> (7 - x % 8)) & 1 : -1;
}
int32_t AlphaAt(const vlAlphaChannel *a, int32_t x, int32_t y) {
    return a ? a->data[size_t(y) * a->bytesPerRow + x] : -1;
}
void SetMaskAt(vlMask *m, int32_t x, int32_t y, int32_t on) {
    uint8_t &b = m->data[size_t(y) * m->bytesPerRow + size_t(x) / 8];
    const uint8_t bit = uint8_t(0x80 >> (x % 8));
    b = on ? uint8_t(b | bit) : uint8_t(b & ~bit);
}

}  // namespace

TEST_F(Transitions, LayerPieceBltFlagTable) {
    // P (1, 1) lies in the source's coverage, Q (0, 0) does not. The working
    // and spare coverage start with Q alone.
    constexpr int32_t N = 4;
    enum Plane { None, Mask, Alpha };
    struct Row {
        Plane source, work;
        bool spare;
        int32_t flags;
        int32_t workP, workQ;   // coverage after (mask bit or alpha byte); -1: no plane
        bool copiedP, copiedQ;  // the new pixel landed
        int32_t spareP, spareQ;
    } rows[] = {
        {Mask, Mask, true, 0, 1, 0, true, true, 1, 1},
        {Mask, Mask, true, LPB_MERGE, 1, 1, true, true, 1, 1},
        {Mask, Mask, true, LPB_THROUGH, 1, 0, true, false, 1, 1},
        {Mask, Mask, true, LPB_KEEPSPARE, 1, 0, true, true, 0, 1},
        {Mask, Mask, true, LPB_ERASE, 0, 0, false, false, 0, 0},
        {Mask, Mask, true, LPB_ERASE | LPB_VISIBLE, 1, 1, false, false, 1, 1},
        {Mask, Mask, true, LPB_ERASE | LPB_KEEPSPARE, 0, 0, false, false, 0, 1},
        {Mask, Mask, true, LPB_NOCOMPOSE, 1, 0, true, true, 1, 1},
        {Alpha, Alpha, true, 0, 255, 0, true, true, 255, 255},
        {Alpha, Alpha, true, LPB_MERGE, 255, 255, true, true, 255, 255},
        {Alpha, Alpha, true, LPB_THROUGH, 255, 0, true, false, 255, 255},
        {Alpha, Alpha, true, LPB_ERASE, 0, 0, false, false, 0, 0},
        {Alpha, Alpha, true, LPB_ERASE | LPB_VISIBLE, 255, 255, false, false, 255, 255},
        {None, Mask, true, 0, 1, 1, true, true, 0, 1},
        // Missing planes are skipped: no working coverage, no spare.
        {Mask, None, true, 0, -1, -1, true, true, 1, 1},
        {Mask, Mask, false, 0, 1, 0, true, true, -1, -1},
        {Alpha, Alpha, false, LPB_ERASE, 0, 0, false, false, -1, -1},
        {Alpha, None, false, 0, -1, -1, true, true, -1, -1},
    };
    vlBitMap *src = AllocBitMap(N, N);
    vlMask *srcMask = AllocMask(nullptr, N, N, 1);
    vlAlphaChannel *srcAlpha = AllocAlphaChannel(N, N, 1);
    for (int32_t y = 0; y < N; y++)
        for (int32_t x = 0; x < N; x++) {
            WriteBitMapPixel(src, x, y, NewPixel(x, y), 0);
            const bool in = (x + y) % 3 != 0;
            SetMaskAt(srcMask, x, y, in);
            srcAlpha->data[size_t(y) * srcAlpha->bytesPerRow + x] = in ? 255 : 0;
        }
    int index = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(index++);
        vlBitMap *work = AllocBitMap(N, N);
        RectFillBitMap(work, 0, 0, N, N, 0);
        vlMask *workMask = r.work == Mask ? AllocMask(nullptr, N, N, 1) : nullptr;
        vlAlphaChannel *workAlpha = r.work == Alpha ? AllocAlphaChannel(N, N, 1) : nullptr;
        vlTransitionEffect rec{};
        if (r.spare && r.source == Alpha) rec.spareAlpha = AllocAlphaChannel(N, N, 1);
        else if (r.spare) rec.spareMask = AllocMask(nullptr, N, N, 1);
        if (workMask) SetMaskAt(workMask, 0, 0, 1);
        if (workAlpha) workAlpha->data[0] = 255;
        if (rec.spareMask) SetMaskAt(rec.spareMask, 0, 0, 1);
        if (rec.spareAlpha) rec.spareAlpha->data[0] = 255;
        LayerPieceBlt(src, 0, 0, work, workMask, workAlpha, 0, 0, N, N, N, N, N, N,
                      r.source == Mask ? srcMask : nullptr, r.source == Alpha ? srcAlpha : nullptr, &rec, r.flags);
        const vlMask *wm = workMask;
        const vlAlphaChannel *wa = workAlpha;
        EXPECT_EQ(wm ? MaskAt(wm, 1, 1) : AlphaAt(wa, 1, 1), r.workP);
        EXPECT_EQ(wm ? MaskAt(wm, 0, 0) : AlphaAt(wa, 0, 0), r.workQ);
        EXPECT_EQ(ReadBitMapPixel(work, 1, 1, 0) & 0xFFFFFF, r.copiedP ? NewPixel(1, 1) : 0u);
        EXPECT_EQ(ReadBitMapPixel(work, 0, 0, 0) & 0xFFFFFF, r.copiedQ ? NewPixel(0, 0) : 0u);
        EXPECT_EQ(rec.spareMask ? MaskAt(rec.spareMask, 1, 1) : AlphaAt(rec.spareAlpha, 1, 1), r.spareP);
        EXPECT_EQ(rec.spareMask ? MaskAt(rec.spareMask, 0, 0) : AlphaAt(rec.spareAlpha, 0, 0), r.spareQ);
        // A negative source position draws nothing.
        RectFillBitMap(work, 0, 0, N, N, 0);
        LayerPieceBlt(src, -1, 0, work, workMask, workAlpha, 0, 0, N, N, N, N, N, N, nullptr, nullptr, &rec, 0);
        EXPECT_EQ(ReadBitMapPixel(work, 1, 1, 0) & 0xFFFFFF, 0u);
        FreeBitMap(work);
        FreeMask(workMask);
        FreeAlphaChannel(workAlpha);
        FreeMask(rec.spareMask);
        FreeAlphaChannel(rec.spareAlpha);
    }
    FreeBitMap(src);
    FreeMask(srcMask);
    FreeAlphaChannel(srcAlpha);
}

TEST_F(Transitions, LayerEffectsThroughTheWorkingPicture) {
    OffscreenDisplay display(16, 12);
    MakeNewBrush(2, 4, 3);
    MakeNewBrush(3, 4, 3, 0);  // masked
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    PaintOldWithLayers(display.display);
    vlBGPic *output = gCurrentOutputTarget;
    // Layer 1: brush 2 at 5, 4 (shown at once); layer 2 in front covers its
    // right half with a masked brush.
    ASSERT_EQ(Error("DisplayBrushFX", {2, 5, 4, FX_HSTRIPES, 4}), 0);
    ASSERT_EQ(Error("DisplayBrushFX", {3, 7, 4, FX_HSTRIPES, 4}), 0);
    ResetWindow(display.display);
    const Frame both = CopyOf(display.display->composite);
    gWindow = both;
    struct Row {
        int32_t layer;
        const char *command;
        int32_t force;
    } rows[] = {{1, "HideLayerFX", 0}, {1, "ShowLayerFX", 0}, {2, "HideLayerFX", 1}, {2, "ShowLayerFX", 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.command) + " " + std::to_string(r.layer));
        const bool hide = std::string(r.command) == "HideLayerFX";
        vlLayer *l = GetLayerByIndex(output, r.layer);
        // What the display looks like without the layer.
        const int32_t hidden = l->hidden;
        l->hidden = 1;
        vlBitMap *without = AllocBitMap(16, 12);
        Redraw(FxMachine(), display.display, output, without, 0, 0, 16, 12, 0);
        l->hidden = hidden;
        const Frame gone = CopyOf(without);
        FreeBitMap(without);
        const Frame start = CopyOf(display.display->composite);
        gWindowFrames.clear();
        ASSERT_EQ(Error(r.command, {r.layer, Value::Fields({{"type", FX_RECTCENTER}, {"speed", 1},
                                                            {"forcerealtimelayers", r.force}})}),
                  0);
        EXPECT_EQ(l->hidden, hide ? 1 : 0);
        ASSERT_FALSE(gWindowFrames.empty());
        // Old before the first step, new after the last.
        EXPECT_EQ(gWindowBefore.pixels, (hide ? start : gone).pixels);
        EXPECT_EQ(gWindowFrames.back().pixels, (hide ? gone : both).pixels);
        EXPECT_EQ(CopyOf(display.display->composite).pixels, (hide ? gone : both).pixels);
        // No working picture is left behind.
        EXPECT_EQ(l->display->work.bitmap, nullptr);
        EXPECT_EQ(l->effectBusy, 0);
    }
    ASSERT_EQ(Error("RemoveLayerFX", {1, Value::Fields({{"type", FX_HSTRIPES}, {"forcerealtimelayers", 1}})}), 0);
    EXPECT_EQ(CountLayers(output), 1);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

TEST_F(Transitions, ResizeMidRunLeavesOneLayer) {
    // The brush's layer of the cut run goes, with and without the working
    // picture, on a display that does not scale its layers.
    for (int32_t force : {0, 1}) {
        SCOPED_TRACE(force);
        OffscreenDisplay display(16, 12);
        MakeNewBrush(2, 4, 3);
        ASSERT_EQ(Error("EnableLayers", {}), 0);
        PaintOldWithLayers(display.display);
        bool resized = false;
        gFrames.clear();
        ChangeAtSecondFrame(&resized, [&] { EXPECT_EQ(Error("ChangeDisplaySize", {20, 14}), 0); });
        ASSERT_EQ(Error("DisplayBrushFX", {2, 1, 1, Value::Fields({{"type", 0}, {"speed", 1},
                                                                   {"forcerealtimelayers", force}})}),
                  0);
        EXPECT_TRUE(resized);
        EXPECT_EQ(CountLayers(gCurrentOutputTarget), 1);
        EXPECT_EQ(GetLayerByIndex(gCurrentOutputTarget, 1)->hidden, 0);
        EXPECT_EQ(brushtest::Brush(2)->locked, 0);
        gServiceScript = nullptr;
        EXPECT_EQ(Error("DisableLayers", {}), 0);
    }
}

TEST_F(Transitions, LayerEffectOnAScaledDisplay) {
    // An auto-scaled display draws the layer through its working picture and
    // shows each frame from the composite.
    OffscreenDisplay display(16, 12, {{"scalemode", 1}, {"scalewidth", 32}, {"scaleheight", 24}});
    MakeNewBrush(2, 4, 3);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    PaintOldWithLayers(display.display);
    ASSERT_EQ(Error("DisplayBrushFX", {2, 5, 4, FX_RECTCENTER, 1}), 0);
    ASSERT_EQ(CountLayers(gCurrentOutputTarget), 1);
    vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, 1);
    EXPECT_EQ(l->hidden, 0);
    EXPECT_EQ(l->display->work.bitmap, nullptr);
    EXPECT_FALSE(gFrames.empty());
    ASSERT_EQ(Error("HideLayerFX", {1, FX_HSTRIPES, 1}), 0);
    EXPECT_EQ(l->hidden, 1);
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
    // The blends, scales, flows, pushes and pixel zooms too: the composite
    // ends as the display with (or without) the layer.
    for (int32_t id : {int32_t(FX_CROSSFADE), int32_t(FX_FADE), 61, int32_t(FX_HFLOWTOP), int32_t(FX_DISSOLVE), int32_t(FX_PIXELZOOM1), int32_t(FX_HSTRANGEPUSH)}) {
        for (const char *command : {"ShowLayerFX", "HideLayerFX"}) {
            SCOPED_TRACE(std::to_string(id) + " " + command);
            const bool hide = std::string(command) == "HideLayerFX";
            ASSERT_EQ(Error(command, {1, id, 8}), 0);
            EXPECT_EQ(l->hidden, hide ? 1 : 0);
            EXPECT_EQ(l->display->work.bitmap, nullptr);
            vlBitMap *look = AllocBitMap(16, 12);
            Redraw(FxMachine(), display.display, gCurrentOutputTarget, look, 0, 0, 16, 12, 0);
            EXPECT_EQ(CopyOf(display.display->composite).pixels, CopyOf(look).pixels);
            FreeBitMap(look);
        }
    }
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

namespace {

// The display as it looks with the layer hidden or shown.
Frame LookWith(vlDisplay *d, vlLayer *l, int32_t hidden) {
    const int32_t was = l->hidden;
    l->hidden = hidden;
    vlBitMap *b = AllocBitMap(d->composite->width, d->composite->height);
    Redraw(FxMachine(), d, gCurrentOutputTarget, b, 0, 0, b->width, b->height, 0);
    l->hidden = was;
    Frame f = CopyOf(b);
    FreeBitMap(b);
    return f;
}

// Steps an asynchronous job to its end, then finishes and frees it as
// FinishAsyncDraw does. `each` sees the record after every step.
void RunJob(vlAsyncDraw *job, const std::function<void(vlTransitionEffect *)> &each, int32_t stepsBefore = 0) {
    auto *rec = static_cast<vlTransitionEffect *>(job->userData);
    int32_t done = 0, steps = stepsBefore;
    while (!done && steps < 1000) {
        ASSERT_EQ(job->step(job->userData, &done), 0);
        steps++;
        if (each) each(rec);
    }
    // Scrolls run until their move ends: they count no frames beforehand.
    if (rec->frameCount > 0) {
        EXPECT_EQ(steps, rec->frameCount);
    }
    EXPECT_TRUE(done);
    UnlinkAsyncDraw(job);
    job->finish(job->userData, 1);
    job->free(job->userData, 1);
    FreeMemory(job);
}

// DisplayBrushFX of brush 2 at 3, 2 through the effect at speed 1 as an
// asynchronous job (NULL when it failed).
vlAsyncDraw *StartBrushJob(int32_t effect) {
    const Outcome o = Call("DisplayBrushFX", {2, 3, 2, Value::Fields({{"type", effect}, {"speed", 1}, {"async", 1}})});
    EXPECT_EQ(o.error, 0);
    return o.error || o.results.empty() ? nullptr : static_cast<vlAsyncDraw *>(o.results[0].handle);
}

// Half way by steps, then to the end and back by seeks: the display shows
// the same. Returns the frame reached.
int32_t StepHalfWayAndSeekBack(vlDisplay *d, vlLayer *l, vlAsyncDraw *job) {
    auto *rec = static_cast<vlTransitionEffect *>(job->userData);
    const int32_t half = rec->frameCount / 2;
    int32_t done = 0;
    for (int32_t i = 0; i < half; i++) EXPECT_EQ(job->step(job->userData, &done), 0);
    const Frame stepped = LookWith(d, l, 0);
    int32_t frame = rec->frameCount;
    EXPECT_EQ(TransitionMessage(ADM_SEEK, &frame, rec, 0), 0);
    frame = half;
    EXPECT_EQ(TransitionMessage(ADM_SEEK, &frame, rec, 0), 0);
    EXPECT_EQ(TransitionMessage(ADM_REFRESH, nullptr, rec, 0), 0);
    EXPECT_EQ(rec->frame, half);
    EXPECT_EQ(LookWith(d, l, 0).pixels, stepped.pixels) << "seek to " << half;
    return half;
}

}  // namespace

TEST_F(Transitions, LayerModeBlendsScalesDissolveAndAsyncRuns) {
    OffscreenDisplay display(16, 12);
    MakeNewBrush(2, 4, 3);      // opaque
    MakeNewBrush(3, 4, 3, 28);  // masked
    MakeNewBrush(4, 4, 3, 30);  // alpha channel
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    PaintOldWithLayers(display.display);
    vlBGPic *output = gCurrentOutputTarget;
    ASSERT_EQ(Error("DisplayBrushFX", {2, 2, 2, FX_HSTRIPES, 4}), 0);
    ASSERT_EQ(Error("DisplayBrushFX", {3, 9, 6, FX_HSTRIPES, 4}), 0);
    ASSERT_EQ(Error("DisplayBrushFX", {4, 4, 3, FX_HSTRIPES, 4}), 0);  // overlaps layer 1
    struct Row {
        int32_t layer, effect, async;
    } rows[] = {{1, FX_CROSSFADE, 0}, {2, FX_CROSSFADE, 1}, {3, FX_CROSSFADE, 1}, {1, FX_FADE, 0},
                {2, FX_FADE, 1},      {3, FX_FADE, 0},      {1, FX_BLEND, 1},     {2, FX_BLEND, 0},
                {3, FX_BLEND, 1},     {1, FX_DISSOLVE, 0},  {2, FX_DISSOLVE, 1},  {3, FX_DISSOLVE, 1},
                {2, FX_HSTRIPES, 1},  {3, FX_HSTRIPES, 1},  {1, FX_RECTCENTER, 1}, {2, FX_PUZZLE, 1},
                {1, 55, 0},           {2, 56, 1},           {3, 59, 0},           {1, 61, 1},
                {2, 65, 0},           {3, 69, 1},           {1, FX_HFLOWTOP, 0},  {2, FX_HFLOWBOTTOM, 1},
                {3, FX_VFLOWLEFT, 1}, {1, FX_VFLOWRIGHT, 1}, {1, FX_HSTRANGEPUSH, 0}, {2, FX_VSTRANGEPUSH, 1},
                {3, FX_HSTRANGEPUSH, 1}, {1, FX_PIXELZOOM1, 1}, {2, FX_PIXELZOOM1, 0}, {3, FX_PIXELZOOM2, 1}};
    for (const Row &r : rows) {
        for (const char *command : {"HideLayerFX", "ShowLayerFX"}) {
            SCOPED_TRACE(std::to_string(r.effect) + " " + command + " layer " + std::to_string(r.layer) +
                         (r.async ? " async" : ""));
            const bool hide = std::string(command) == "HideLayerFX";
            vlLayer *l = GetLayerByIndex(output, r.layer);
            const Frame end = LookWith(display.display, l, hide);
            ResetWindow(display.display);
            gWindowFrames.clear();
            const Outcome o = Call(command, {r.layer, Value::Fields({{"type", r.effect}, {"speed", 1},
                                                                    {"parameter", 0x123456},
                                                                    {"forcerealtimelayers", 1},
                                                                    {"async", r.async}})});
            ASSERT_EQ(o.error, 0);
            if (r.async) {
                ASSERT_EQ(o.results.size(), 1u);
                EXPECT_EQ(l->effectBusy, 1);
                auto *job = static_cast<vlAsyncDraw *>(o.results[0].handle);
                const int32_t half = StepHalfWayAndSeekBack(display.display, l, job);
                RunJob(job, [&](vlTransitionEffect *rec) {
                    // Each stepped frame is in the window as the display composes it.
                    EXPECT_EQ(gWindow.pixels, LookWith(display.display, l, 0).pixels) << rec->frame;
                    // A cross-fade's layer alpha is the coverage at the frame's level.
                    if (r.effect != FX_CROSSFADE || rec->finished) return;
                    const vlAlphaChannel *a = l->display->work.alpha;
                    ASSERT_NE(a, nullptr);
                    EXPECT_EQ(a->data[0], r.layer == 1 ? rec->fadeLevel : 0);  // (0, 0) is transparent in 3 and 4
                    EXPECT_EQ(a->data[1], rec->fadeLevel);
                }, half);
            }
            EXPECT_EQ(l->hidden, hide ? 1 : 0);
            EXPECT_EQ(l->effectBusy, 0);
            EXPECT_EQ(l->display->work.bitmap, nullptr);
            EXPECT_EQ(CopyOf(display.display->composite).pixels, end.pixels);
            EXPECT_EQ(gWindow.pixels, end.pixels);  // the window agrees with the composite
            if (!r.async) {
                EXPECT_EQ(gWindowBefore.pixels, LookWith(display.display, l, hide ? 0 : 1).pixels);
            }
        }
    }
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
    EXPECT_EQ(brushtest::Brush(3)->locked, 0);
    EXPECT_EQ(brushtest::Brush(4)->locked, 0);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

TEST_F(Transitions, AsyncLayerJobFollowsItsLayer) {
    OffscreenDisplay display(16, 12);
    MakeNewBrush(2, 12, 3, 28);  // masked
    MakeNewBrush(3, 12, 3, 28);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    PaintOldWithLayers(display.display);
    vlBGPic *output = gCurrentOutputTarget;
    ASSERT_EQ(Error("DisplayBrushFX", {3, 2, 2, FX_HSTRIPES, 4}), 0);
    const Outcome o =
        Call("DisplayBrushFX", {2, 3, 6, Value::Fields({{"type", FX_REVEALLEFT}, {"speed", 1}, {"async", 1}})});
    ASSERT_EQ(o.error, 0);
    auto *job = static_cast<vlAsyncDraw *>(o.results[0].handle);
    auto *rec = static_cast<vlTransitionEffect *>(job->userData);
    vlLayer *front = GetLayerByIndex(output, 2), *back = GetLayerByIndex(output, 1);
    ASSERT_EQ(rec->layer, front);
    int32_t done = 0;
    ASSERT_EQ(job->step(job->userData, &done), 0);
    ASSERT_EQ(job->step(job->userData, &done), 0);
    // A changed layer of the same size: the working mask is rebuilt from
    // the effect's own coverage and the picture's mask, as it was.
    const vlMask *m = front->display->work.mask;
    ASSERT_NE(m, nullptr);
    const std::vector<uint8_t> before(m->data, m->data + size_t(m->bytesPerRow) * 3);
    EXPECT_EQ(TransitionMessage(ADM_LAYERCHANGED, front, rec, 0), 0);
    EXPECT_EQ(std::vector<uint8_t>(m->data, m->data + size_t(m->bytesPerRow) * 3), before);
    EXPECT_EQ(rec->frame, 2);
    // A message about another layer changes nothing.
    EXPECT_EQ(TransitionMessage(ADM_LAYERCHANGED, back, rec, 0), 0);
    EXPECT_EQ(rec->layer, front);
    // The layer is replaced by its predecessor: the job draws into that one,
    // taking the working picture along.
    vlBitMap *work = front->display->work.bitmap;
    EXPECT_EQ(TransitionMessage(ADM_LAYERREPLACED, front, rec, 0), 0);
    EXPECT_EQ(rec->layer, back);
    EXPECT_EQ(back->display->work.bitmap, work);
    EXPECT_EQ(front->display->work.bitmap, nullptr);
    EXPECT_EQ(back->effectBusy, 1);
    EXPECT_EQ(front->effectBusy, 0);
    EXPECT_EQ(rec->x, 2);
    EXPECT_EQ(rec->y, 2);
    RunJob(job, nullptr, 2);
    EXPECT_EQ(back->display->work.bitmap, nullptr);
    EXPECT_EQ(back->effectBusy, 0);
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
    // The back layer goes with nothing in its place (as when all layers of
    // a picture are freed): its working picture goes too and the job steps
    // on without drawing.
    const Outcome again =
        Call("HideLayerFX", {1, Value::Fields({{"type", FX_CROSSFADE}, {"speed", 50}, {"async", 1}})});
    ASSERT_EQ(again.error, 0);
    auto *second = static_cast<vlAsyncDraw *>(again.results[0].handle);
    auto *secondRec = static_cast<vlTransitionEffect *>(second->userData);
    ASSERT_EQ(second->step(second->userData, &done), 0);
    ASSERT_EQ(secondRec->layer, back);
    ASSERT_NE(back->display->work.bitmap, nullptr);
    EXPECT_EQ(TransitionMessage(ADM_LAYERREPLACED, back, secondRec, 0), 0);
    EXPECT_EQ(secondRec->layer, nullptr);
    EXPECT_EQ(back->display->work.bitmap, nullptr);
    EXPECT_EQ(back->effectBusy, 0);
    RunJob(second, nullptr, 1);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

TEST_F(Transitions, TextObjectsAndBGPicPartsBecomeLayers) {
    // The text library's answers to the layer engine, as the player installs them.
    const vlDisplayHooks saved = gDisplayHooks;
    gDisplayHooks.FindTextObjectPicture = TextObjectPicture;
    gDisplayHooks.FindShownTextObjectPicture = ShownTextObjectPicture;
    gDisplayHooks.PurgeReplacedTextObjects = PurgeReplacedTextObjects;
    OffscreenDisplay display(64, 48);
    MakeNewBGPic(6, 6, 4);
    ASSERT_EQ(Error("CreateTextObject", {1, "Hi"}), 0);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    PaintOldWithLayers(display.display);
    vlBGPic *output = gCurrentOutputTarget;
    vlObjectRef ref{1, nullptr};
    vlTextObject *t = nullptr;
    ASSERT_EQ(FindTextObject(Machine(), &ref, &t, 0), 0);
    // The text object as a layer, through a plain and a working-picture road:
    // the end state is what DisplayTextObject shows.
    ASSERT_EQ(Error("DisplayTextObject", {1, 4, 5}), 0);
    const Frame plain = CopyOf(display.display->composite);
    ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    ASSERT_EQ(FindTextObject(Machine(), &ref, &t, 0), 0);
    for (int32_t force : {0, 1}) {
        SCOPED_TRACE(force);
        ResetWindow(display.display);
        ASSERT_EQ(Error("DisplayTextObjectFX",
                        {1, 4, 5, Value::Fields({{"type", FX_REVEALLEFT}, {"speed", 2}, {"forcerealtimelayers", force}})}),
                  0);
        ASSERT_EQ(CountLayers(output), 1);
        vlLayer *l = GetLayerByIndex(output, 1);
        EXPECT_EQ(l->type, OBJ_TEXTOBJECT);
        EXPECT_EQ(l->hidden, 0);
        EXPECT_EQ(t->lockCount, 0);
        EXPECT_EQ(CopyOf(display.display->composite).pixels, plain.pixels);
        EXPECT_EQ(gWindow.pixels, plain.pixels);
        ASSERT_EQ(Error("RemoveLayerFX", {1, FX_CROSSFADE}), 0);
        EXPECT_EQ(CountLayers(output), 0);
    }
    // A part of a BGPic as a layer at dx, dy.
    ResetWindow(display.display);
    ASSERT_EQ(Error("DisplayBGPicPartFX", {6, 1, 1, 3, 2, FX_RECTCENTER, 1, -1, 10, 20}), 0);
    ASSERT_EQ(CountLayers(output), 1);
    EXPECT_EQ(GetLayerByIndex(output, 1)->type, OBJ_BGPICPART);
    const Frame end = CopyOf(display.display->composite);
    for (int32_t y = 0; y < 48; y++)
        for (int32_t x = 0; x < 64; x++) {
            const bool in = x >= 10 && x < 13 && y >= 20 && y < 22;
            ASSERT_EQ(end.At(x, y), in ? NewPixel(x - 9, y - 19) : OldPixel(x, y)) << x << "," << y;
        }
    EXPECT_EQ(gWindow.pixels, end.pixels);
    vlObjectRef part{6, nullptr};
    vlBGPic *p = nullptr;
    ASSERT_EQ(FindBGPic(Machine(), &part, &p, 0), 0);
    EXPECT_EQ(p->locked, 0);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
    EXPECT_EQ(Error("FreeTextObject", {1}), 0);
    gDisplayHooks = saved;
}

TEST_F(Transitions, EmulatedBackgroundKeepsAWholeDisplayEffect) {
    OffscreenDisplay display(16, 12);
    MakeNewBrush(2, 16, 12);
    MakeNewBGPic(5, 16, 12);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    PaintOldWithLayers(display.display);
    for (int32_t effect : {FX_PUSHTOP, FX_HCLOSEGATE, FX_VOPENGATE, FX_SLIDELEFT, FX_CARDTOP, FX_PIXELZOOM2, FX_ZOOMIN,
                           FX_ZOOMOUT, FX_CRUSHRIGHT, FX_VFLIPCOIN, FX_HLOWFLIPCOIN, FX_TURNDOWNTOP, FX_TURNDOWNRIGHT}) {
        SCOPED_TRACE(effect);
        // The frames the effect takes on a background.
        gFrames.clear();
        ASSERT_EQ(Error("DisplayTransitionFX", {5, effect, 1}), 0);
        const size_t wholeFrames = gFrames.size();
        ASSERT_NE(wholeFrames, 0u);
        // And the stripes it becomes on a layer.
        gFrames.clear();
        ASSERT_EQ(Error("DisplayBrushFX", {2, 0, 0, FX_HSTRIPES, 1}), 0);
        const size_t stripes = gFrames.size();
        vlBGPic *output = gCurrentOutputTarget;
        vlLayer *l = GetLayerByIndex(output, 1);
        ASSERT_NE(l, nullptr);
        for (int32_t emulated : {1, 0}) {
            SCOPED_TRACE(emulated);
            ASSERT_EQ(Error("HideLayer", {1}), 0);
            ASSERT_EQ(l->hidden, 1);
            ResetWindow(display.display);
            gFrames.clear();
            ASSERT_EQ(Error("ShowLayerFX", {1, Value::Fields({{"type", effect}, {"speed", 1},
                                                             {"bgpicemu", emulated}, {"bgpic", 5}})}),
                      0);
            // With the emulated background the effect stays what it is;
            // without, it becomes the stripes.
            EXPECT_EQ(gFrames.size(), emulated ? wholeFrames : stripes);
            EXPECT_EQ(l->hidden, 0);
            EXPECT_EQ(l->effectBusy, 0);
            EXPECT_EQ(l->display->work.bitmap, nullptr);
            const Frame end = CopyOf(display.display->composite);
            EXPECT_EQ(end.At(3, 3), NewPixel(3, 3));
            EXPECT_EQ(gWindow.pixels, end.pixels);
        }
        ASSERT_EQ(Error("RemoveLayer", {1}), 0);
    }
    EXPECT_EQ(Error("ShowLayerFX", {1, Value::Fields({{"bgpicemu", 1}})}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

TEST_F(Transitions, AsyncLayerEffectWhileTheShownPictureIsSelected) {
    OffscreenDisplay display(16, 12);
    MakeNewBrush(2, 4, 3);
    MakeNewBGPic(5, 16, 12);
    MakeNewBGPic(6, 16, 12);
    ASSERT_EQ(Error("DisplayTransitionFX", {5, FX_HSTRIPES, 16}), 0);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    const Value async = Value::Fields({{"type", FX_RECTCENTER}, {"speed", 1}, {"async", 1}});
    // Another selected picture refuses, a run without "async" too.
    ASSERT_EQ(Error("SelectBGPic", {6}), 0);
    EXPECT_EQ(Error("DisplayBrushFX", {2, 5, 4, async}), ERR_SELECTBG);
    ASSERT_EQ(Error("EndSelect", {}), 0);
    ASSERT_EQ(Error("SelectBGPic", {5}), 0);
    EXPECT_EQ(Error("DisplayBrushFX", {2, 5, 4, FX_RECTCENTER, 1}), ERR_SELECTBG);
    const Outcome o = Call("DisplayBrushFX", {2, 5, 4, async});
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(o.results.size(), 1u);
    EXPECT_EQ(display.display->outputKind, OUTPUT_BGPIC);  // the selection stays
    RunJob(static_cast<vlAsyncDraw *>(o.results[0].handle), nullptr);
    ASSERT_EQ(Error("EndSelect", {}), 0);
    ASSERT_EQ(CountLayers(gCurrentOutputTarget), 1);
    vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, 1);
    EXPECT_EQ(l->hidden, 0);
    EXPECT_EQ(l->effectBusy, 0);
    EXPECT_EQ(CopyOf(display.display->composite).At(6, 5), NewPixel(1, 1));
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

TEST_F(Transitions, EveryBuiltEffectShowsAndHidesALayer) {
    // Every built id on a layer, plain and through the working picture,
    // synchronous and stepped: the display without the layer before the
    // first frame, exactly the display with it (or without it) after the
    // last, the window equal to the composite.
    OffscreenDisplay display(24, 16);
    MakeNewBrush(2, 7, 5, 28);  // masked
    MakeNewBrush(3, 6, 4);      // opaque, covers part of the first
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    PaintOldWithLayers(display.display);
    vlBGPic *output = gCurrentOutputTarget;
    ASSERT_EQ(Error("DisplayBrushFX", {2, 3, 2, FX_HSTRIPES, 16}), 0);
    ASSERT_EQ(Error("DisplayBrushFX", {3, 8, 5, FX_HSTRIPES, 16}), 0);
    int32_t runs = 0;
    for (int32_t id = 0; id < FX_COUNT; id++) {
        if (!IsEffectBuilt(id)) continue;
        for (int32_t layer : {1, 2})
            for (int32_t mode = 0; mode < 3; mode++) {  // plain, forced working picture, asynchronous
                for (const char *command : {"HideLayerFX", "ShowLayerFX"}) {
                    SCOPED_TRACE(std::to_string(id) + " " + command + " layer " + std::to_string(layer) + " mode " +
                                 std::to_string(mode));
                    const bool hide = std::string(command) == "HideLayerFX";
                    vlLayer *l = GetLayerByIndex(output, layer);
                    const Frame start = LookWith(display.display, l, hide ? 0 : 1);
                    const Frame end = LookWith(display.display, l, hide ? 1 : 0);
                    const int32_t homeX = l->current->x, homeY = l->current->y;
                    ResetWindow(display.display);
                    gWindowFrames.clear();
                    const Outcome o = Call(command, {layer, Value::Fields({{"type", id}, {"speed", 2},
                                                                          {"forcerealtimelayers", mode > 0},
                                                                          {"async", mode == 2}})});
                    ASSERT_EQ(o.error, 0);
                    if (mode == 2) {
                        ASSERT_EQ(o.results.size(), 1u);
                        auto *job = static_cast<vlAsyncDraw *>(o.results[0].handle);
                        const int32_t half = StepHalfWayAndSeekBack(display.display, l, job);
                        RunJob(job, nullptr, half);
                    } else {
                        ASSERT_FALSE(gWindowFrames.empty());
                        EXPECT_EQ(gWindowBefore.pixels, start.pixels);
                    }
                    runs++;
                    ASSERT_EQ(l->hidden, hide ? 1 : 0);
                    // Also a layer scrolled out or in ends at its own place.
                    EXPECT_EQ(l->current->x, homeX);
                    EXPECT_EQ(l->current->y, homeY);
                    EXPECT_EQ(l->effectBusy, 0);
                    EXPECT_EQ(l->display->work.bitmap, nullptr);
                    EXPECT_EQ(CopyOf(display.display->composite).pixels, end.pixels);
                    EXPECT_EQ(gWindow.pixels, end.pixels);
                }
            }
    }
    EXPECT_GT(runs, 800);
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
    EXPECT_EQ(brushtest::Brush(3)->locked, 0);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

TEST_F(Transitions, AsyncLayerJobOnADisplayWhoseLayerScaleChanges) {
    // A display that draws its layers at its window's scale is resized twice
    // while asynchronous jobs draw a layer through its working picture: the
    // layer's scaled content is made anew (and dropped when the scale comes
    // back to 1), and each job follows it with a working picture of the new
    // size and ends with the layer drawn as it is.
    struct Row {
        int32_t kind;  // brush: -1 opaque, 28 masked, 30 alpha channel
        int32_t effect;
    } rows[] = {{-1, FX_RECTCENTER}, {28, FX_REVEALLEFT}, {30, FX_HSTRIPES}, {28, FX_CROSSFADE}, {-1, FX_DISSOLVE}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + " " + std::to_string(r.effect));
        OffscreenDisplay display(16, 12, {{"scalemode", 2}, {"scalewidth", 32}, {"scaleheight", 24}});
        ASSERT_EQ(display.display->layersOn, 1);
        MakeNewBrush(2, 6, 4, r.kind);
        PaintOldWithLayers(display.display);
        vlAsyncDraw *job = StartBrushJob(r.effect);
        ASSERT_NE(job, nullptr);
        auto *rec = static_cast<vlTransitionEffect *>(job->userData);
        vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, 1);
        ASSERT_EQ(rec->layer, l);
        ASSERT_NE(l->display, l->transformed);
        EXPECT_EQ(rec->width, 12);
        int32_t done = 0, steps = 0;
        for (; steps < 2; steps++) ASSERT_EQ(job->step(job->userData, &done), 0);
        const struct {
            int32_t width, height, scaledWidth;
        } sizes[] = {{48, 36, 18}, {16, 12, 6}};  // factors 3 and 1
        for (const auto &s : sizes) {
            SCOPED_TRACE(s.width);
            const int32_t before = rec->frame * 1000 / std::max(rec->frameCount, 1);
            // The window takes the new size (as the event pump passes it on).
            ASSERT_EQ(ResizeDisplay(FxMachine(), display.display, KEEPPOSITION, KEEPPOSITION, s.width, s.height, 0,
                                    0, 1, 0),
                      0);
            ASSERT_EQ(rec->layer, l);
            EXPECT_EQ(rec->width, s.scaledWidth);
            EXPECT_EQ(l->display->drawnWidth, s.scaledWidth);
            ASSERT_NE(l->display->work.bitmap, nullptr);
            EXPECT_EQ(l->display->work.bitmap->width, s.scaledWidth);
            EXPECT_EQ(rec->x, l->display->drawnX);
            // The job goes on from about as far as it had come.
            EXPECT_NEAR(rec->frame * 1000 / std::max(rec->frameCount, 1), before, 1000 / std::max(rec->frameCount, 1) + 1);
            ASSERT_EQ(job->step(job->userData, &done), 0);
            steps++;
        }
        EXPECT_EQ(l->display, l->transformed);
        while (!done && steps < 1000) {
            ASSERT_EQ(job->step(job->userData, &done), 0);
            steps++;
        }
        UnlinkAsyncDraw(job);
        job->finish(job->userData, 1);
        job->free(job->userData, 1);
        FreeMemory(job);
        EXPECT_EQ(l->display->work.bitmap, nullptr);
        EXPECT_EQ(l->effectBusy, 0);
        EXPECT_EQ(l->hidden, 0);
        EXPECT_EQ(CopyOf(display.display->composite).pixels, LookWith(display.display, l, 0).pixels);
        EXPECT_EQ(brushtest::Brush(2)->locked, 0);
        FreeAllLayers(FxMachine(), display.display->bgpic, 1, 1);
    }
}

TEST_F(Transitions, SynchronousLayerRunOnADisplayWhoseLayerScaleChanges) {
    // The window of a display that scales its layers takes a new size in the
    // middle of a synchronous layer effect: the run starts again on the
    // layer's new content and ends with the layer drawn as it is.
    for (int32_t attached : {0, 1}) {
        SCOPED_TRACE(attached);
        OffscreenDisplay display(16, 12, {{"scalemode", 2}, {"scalewidth", 32}, {"scaleheight", 24}});
        MakeNewBrush(2, 6, 4, 28);
        PaintOldWithLayers(display.display);
        if (!attached) {
            ASSERT_EQ(Error("DisplayBrushFX", {2, 3, 2, FX_HSTRIPES, 16}), 0);
        }
        gFrames.clear();
        bool resized = false, drawnAfter = false;
        ChangeAtSecondFrame(
            &resized,
            [&] {
                EXPECT_EQ(ResizeDisplay(FxMachine(), display.display, KEEPPOSITION, KEEPPOSITION, 48, 36, 0, 0, 1, 0),
                          0);
            },
            [&] {
                if (drawnAfter) return;
                // The next frame is drawn through a working picture of the
                // new size: the layer does not just appear whole.
                drawnAfter = true;
                const vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, 1);
                EXPECT_NE(l->display->work.bitmap, nullptr);
                if (l->display->work.bitmap) {
                    EXPECT_EQ(l->display->work.bitmap->width, 18);
                }
            });
        const Value options = Value::Fields({{"type", FX_REVEALLEFT}, {"speed", 1}, {"forcerealtimelayers", 1}});
        ASSERT_EQ(attached ? Error("DisplayBrushFX", {2, 3, 2, options}) : Error("ShowLayerFX", {1, options}), 0);
        gServiceScript = nullptr;
        EXPECT_TRUE(resized);
        ASSERT_EQ(CountLayers(gCurrentOutputTarget), 1);
        vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, 1);
        EXPECT_EQ(l->hidden, 0);
        EXPECT_EQ(l->display->drawnWidth, 18);
        EXPECT_EQ(l->display->work.bitmap, nullptr);
        EXPECT_EQ(CopyOf(display.display->composite).pixels, LookWith(display.display, l, 0).pixels);
        EXPECT_EQ(brushtest::Brush(2)->locked, 0);
        FreeAllLayers(FxMachine(), display.display->bgpic, 1, 1);
    }
}

TEST_F(Transitions, LayerRunCutByAPictureSizeChangeStartsAgain) {
    // The picture of a display that scales its layers takes a new size in
    // the middle of a layer effect: the run is cut and started again, and
    // the layer it leaves is drawn at the new scale, as it looks.
    OffscreenDisplay display(16, 12, {{"scalemode", 2}, {"scalewidth", 32}, {"scaleheight", 24}});
    MakeNewBrush(2, 6, 4, 28);
    PaintOldWithLayers(display.display);
    ASSERT_EQ(Error("DisplayBrushFX", {2, 3, 2, FX_HSTRIPES, 16}), 0);
    vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, 1);
    ASSERT_EQ(l->display->drawnWidth, 12);
    gFrames.clear();
    bool resized = false;
    ChangeAtSecondFrame(&resized, [&] { EXPECT_EQ(Error("ChangeDisplaySize", {64, 48}), 0); });
    ASSERT_EQ(Error("HideLayerFX", {1, Value::Fields({{"type", FX_REVEALLEFT}, {"speed", 1},
                                                      {"forcerealtimelayers", 1}})}),
              0);
    gServiceScript = nullptr;
    EXPECT_TRUE(resized);
    ASSERT_EQ(CountLayers(gCurrentOutputTarget), 1);
    EXPECT_EQ(l->hidden, 1);
    EXPECT_EQ(l->display->work.bitmap, nullptr);
    // Factor 32 / 64: the layer's display content is 3 x 2 now.
    EXPECT_EQ(display.display->scaleX, 0.5);
    EXPECT_EQ(l->display->drawnWidth, 3);
    EXPECT_EQ(l->display->drawnHeight, 2);
    // A display without a window leaves its composite to the next refresh
    // after a size change.
    RefreshDisplayRect(FxMachine(), 0, 0, 64, 48);
    EXPECT_EQ(CopyOf(display.display->composite).pixels, LookWith(display.display, l, 1).pixels);
    ASSERT_EQ(Error("ShowLayer", {1}), 0);
    EXPECT_EQ(CopyOf(display.display->composite).pixels, LookWith(display.display, l, 0).pixels);
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
    FreeAllLayers(FxMachine(), display.display->bgpic, 1, 1);
}

TEST_F(Transitions, AsyncLayerJobFollowsALayerOfAnotherSize) {
    // The layer an asynchronous job draws is replaced by one of another size
    // (code 0: SetLayerStyle shows another brush in its place) or changes
    // its size (code 1: scaled): the job starts the effect again on a working
    // picture of the new size, goes on from as far as it had come, and ends
    // with the layer drawn as it is.
    struct Row {
        int32_t kind;  // the brushes: -1 opaque, 28 masked, 30 alpha channel
        int32_t effect;
        int32_t code;
    } rows[] = {{28, FX_REVEALLEFT, ADM_LAYERREPLACED}, {30, FX_CROSSFADE, ADM_LAYERREPLACED},
                {-1, FX_RECTCENTER, ADM_LAYERREPLACED}, {28, FX_HSTRIPES, ADM_LAYERCHANGED},
                {30, FX_DISSOLVE, ADM_LAYERCHANGED},    {-1, FX_HFLOWTOP, ADM_LAYERCHANGED}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + " " + std::to_string(r.effect) + " code " + std::to_string(r.code));
        OffscreenDisplay display(24, 16);
        MakeNewBrush(2, 6, 4, r.kind);
        MakeNewBrush(3, 10, 7, r.kind);
        ASSERT_EQ(Error("EnableLayers", {}), 0);
        PaintOldWithLayers(display.display);
        vlAsyncDraw *job = StartBrushJob(r.effect);
        ASSERT_NE(job, nullptr);
        auto *rec = static_cast<vlTransitionEffect *>(job->userData);
        ASSERT_EQ(rec->width, 6);
        int32_t done = 0, steps = 0;
        const int32_t half = rec->frameCount / 2;
        for (; steps < half; steps++) ASSERT_EQ(job->step(job->userData, &done), 0);
        const int32_t oldCount = rec->frameCount;
        if (r.code == ADM_LAYERREPLACED) {
            // The layer engine tells the job itself.
            ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"id", 3}})}), 0);
        } else {
            ASSERT_EQ(Error("ScaleLayer", {1, 12, 6}), 0);
            EXPECT_EQ(TransitionMessage(ADM_LAYERCHANGED, rec->layer, rec, 0), 0);
        }
        ASSERT_EQ(CountLayers(gCurrentOutputTarget), 1);
        vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, 1);
        const int32_t w = r.code == ADM_LAYERREPLACED ? 10 : 12, h = r.code == ADM_LAYERREPLACED ? 7 : 6;
        ASSERT_EQ(rec->layer, l);
        EXPECT_EQ(l->effectBusy, 1);
        EXPECT_EQ(rec->width, w);
        EXPECT_EQ(rec->height, h);
        EXPECT_EQ(l->display->drawnWidth, w);
        ASSERT_NE(l->display->work.bitmap, nullptr);
        EXPECT_EQ(l->display->work.bitmap->width, w);
        EXPECT_EQ(l->display->work.bitmap->height, h);
        if (r.code == ADM_LAYERCHANGED) {
            EXPECT_EQ(l->current->work.bitmap, nullptr);  // the old size's working picture went
        }
        // As far on: the same share of the new frame count.
        EXPECT_EQ(rec->frame,
                  std::clamp<int32_t>(int32_t(int64_t(half) * rec->frameCount / oldCount), 1, rec->frameCount));
        // Half way on, stepping equals seeking.
        const int32_t at = rec->frame;
        const Frame stepped = LookWith(display.display, l, 0);
        int32_t frame = rec->frameCount;
        EXPECT_EQ(TransitionMessage(ADM_SEEK, &frame, rec, 0), 0);
        frame = at;
        EXPECT_EQ(TransitionMessage(ADM_SEEK, &frame, rec, 0), 0);
        EXPECT_EQ(LookWith(display.display, l, 0).pixels, stepped.pixels);
        RunJob(job, nullptr, at);
        EXPECT_EQ(l->display->work.bitmap, nullptr);
        EXPECT_EQ(l->effectBusy, 0);
        EXPECT_EQ(l->hidden, 0);
        EXPECT_EQ(CopyOf(display.display->composite).pixels, LookWith(display.display, l, 0).pixels);
        EXPECT_EQ(brushtest::Brush(2)->locked, 0);
        EXPECT_EQ(Error("DisableLayers", {}), 0);
    }
}

TEST_F(Transitions, AsyncShapeWipeTakesTheMaskOfALayerOfTheSameSize) {
    // Half way through a star on a masked layer, the layer shows another
    // brush of the same size with another mask: the job draws the same
    // frame again through the new mask alone, as a seek from the start
    // does (no bit the old mask hid stays hidden).
    OffscreenDisplay display(24, 16);
    MakeNewBrush(2, 12, 8, 28);
    std::vector<uint32_t> argb;
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 12; x++) argb.push_back(((x + y) % 3 == 1 ? 0u : 0xFFu) << 24 | NewPixel(x, y));
    ASSERT_EQ(MakeBrush(3, 12, argb, 28), 0);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    PaintOldWithLayers(display.display);
    vlAsyncDraw *job = StartBrushJob(FX_STAR);
    ASSERT_NE(job, nullptr);
    auto *rec = static_cast<vlTransitionEffect *>(job->userData);
    const int32_t half = rec->frameCount / 2;
    ASSERT_GE(half, 2);
    int32_t done = 0;
    for (int32_t i = 0; i < half; i++) ASSERT_EQ(job->step(job->userData, &done), 0);
    ASSERT_EQ(Error("SetLayerStyle", {1, Value::Fields({{"id", 3}})}), 0);
    vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, 1);
    ASSERT_EQ(rec->layer, l);
    ASSERT_EQ(rec->width, 12);
    const Frame replaced = LookWith(display.display, l, 0);
    int32_t frame = 0;
    ASSERT_EQ(TransitionMessage(ADM_SEEK, &frame, rec, 0), 0);
    frame = half;
    ASSERT_EQ(TransitionMessage(ADM_SEEK, &frame, rec, 0), 0);
    const Frame sought = LookWith(display.display, l, 0);
    EXPECT_EQ(replaced.pixels, sought.pixels);
    int32_t shown = 0;
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 12; x++) shown += sought.At(x + 3, y + 2) == NewPixel(x, y);
    EXPECT_GT(shown, 0);
    RunJob(job, nullptr, half);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

TEST_F(Transitions, MakeLayerSnapshotDrawsTheLayerAgainAtTheDisplayScale) {
    // The snapshot that ends a cut layer effect: on a display that scales
    // its layers the display content is made again from what the layer
    // shows now, and its area refreshed; a display that does not scale the
    // layer keeps the one content.
    MakeNewBrush(2, 6, 4);
    {
        OffscreenDisplay display(16, 12, {{"scalemode", 2}, {"scalewidth", 32}, {"scaleheight", 24}});
        PaintOldWithLayers(display.display);
        ASSERT_EQ(Error("DisplayBrush", {2, 3, 2}), 0);
        vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, 1);
        ASSERT_NE(l->display, l->transformed);
        EXPECT_EQ(ReadBitMapPixel(display.display->composite, 6, 4, 0), NewPixel(0, 0));
        // The brush changes under the layer: the scaled picture shows the old
        // pixels until the snapshot.
        WriteBitMapPixel(brushtest::Brush(2)->bitmap, 0, 0, 0x123456, 0);
        EXPECT_EQ(ReadBitMapPixel(display.display->composite, 6, 4, 0), NewPixel(0, 0));
        const vlLayerContent *before = l->display;
        ASSERT_EQ(MakeLayerSnapshot(FxMachine(), l), 0);
        EXPECT_NE(l->display, before);
        EXPECT_EQ(l->display->drawnWidth, 12);
        EXPECT_EQ(ReadBitMapPixel(display.display->composite, 6, 4, 0), 0x123456u);
        EXPECT_EQ(ReadBitMapPixel(display.display->composite, 7, 5, 0), 0x123456u);
        EXPECT_EQ(ReadBitMapPixel(display.display->composite, 8, 4, 0), NewPixel(1, 0));
        FreeAllLayers(FxMachine(), display.display->bgpic, 1, 1);
    }
    OffscreenDisplay plain(16, 12);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    ASSERT_EQ(Error("DisplayBrush", {2, 3, 2}), 0);
    vlLayer *p = GetLayerByIndex(gCurrentOutputTarget, 1);
    ASSERT_EQ(MakeLayerSnapshot(FxMachine(), p), 0);
    EXPECT_EQ(p->display, p->current);
    EXPECT_EQ(p->transformed, p->current);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

TEST_F(Transitions, ScrollJobMarksItsLayerAcrossAScaleChange) {
    // A scroll moves its layer: the layer is marked while the job runs, the
    // job is told when the display's layer scale changes under it, and the
    // layer ends at its own place, drawn at the new scale.
    MakeNewBrush(2, 6, 4, 28);
    OffscreenDisplay display(16, 12, {{"scalemode", 2}, {"scalewidth", 32}, {"scaleheight", 24}});
    PaintOldWithLayers(display.display);
    ASSERT_EQ(Error("DisplayBrush", {2, 3, 2}), 0);
    vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, 1);
    ASSERT_EQ(Error("HideLayer", {1}), 0);
    const Outcome o = Call("ShowLayerFX", {1, Value::Fields({{"type", 47}, {"speed", 1}, {"async", 1}})});
    ASSERT_EQ(o.error, 0);
    auto *job = static_cast<vlAsyncDraw *>(o.results[0].handle);
    int32_t done = 0, steps = 0;
    for (; steps < 2; steps++) ASSERT_EQ(job->step(job->userData, &done), 0);
    EXPECT_EQ(l->effectMoved, 1);
    ASSERT_EQ(ResizeDisplay(FxMachine(), display.display, KEEPPOSITION, KEEPPOSITION, 48, 36, 0, 0, 1, 0), 0);
    EXPECT_EQ(l->display->drawnWidth, 18);
    RunJob(job, nullptr, steps);
    EXPECT_EQ(l->effectMoved, 0);
    EXPECT_EQ(l->effectBusy, 0);
    EXPECT_EQ(l->hidden, 0);
    EXPECT_EQ(l->current->x, 3);
    EXPECT_EQ(l->display->drawnX, 9);
    EXPECT_EQ(l->display->drawnWidth, 18);
    EXPECT_EQ(brushtest::Brush(2)->locked, 0);
    FreeAllLayers(FxMachine(), display.display->bgpic, 1, 1);
}
