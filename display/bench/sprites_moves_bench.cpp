// Sprites and moves against their references on the same data in the same
// run, on a 1920x1080 display without a window:
// - 200 masked 64x64 sprites each moved 3 pixels by DisplaySprite, against
//   the same rectangles composed directly (the union from the canvas with
//   BltBitMap, each sprite that meets it with BltMask);
// - one step of a synchronous-style MoveBrush of a 256x256 alpha brush,
//   against three pixman_image_composite32 calls on the same rectangles
//   (SRC background, OVER through the a8 alpha, SRC out);
// - 20 background move jobs stepped once each, against one job stepped 20
//   times.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/async_draws.h"
#include "display/moveobject/move_record.h"
#include "display/moveobject/moveobject_library.h"
#include "display/sprite/sprite_library.h"
#include "display/sprite/sprite_record.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/ops/image_frame.h"
#include "imaging/plane_blits.h"
#include "platform/linux/memory.h"
#if defined(VL_HAVE_PIXMAN)
#include <pixman.h>
#endif

using brushtest::Call;
using brushtest::Value;

namespace {

// Builds one shared scene on first use and times sprite and move drawing on it. Each benchmark
// calls Prepare before its timed loop, then drives the library directly or rebuilds the same work
// from plain blits or pixman calls. Moves are started as async jobs, stepped by hand inside the
// loop and rewound before they reach their end, so the loop can run for as many iterations as the
// framework asks. Display, sprites and brush outlive each benchmark, which is why shown sprites
// and jobs are cleared after the timing.
constexpr int32_t kW = 1920, kH = 1080, kS = 64, kSprites = 200, kB = 256;

vlDisplay *gDisplay = nullptr;

// The function-local static runs the setup lambda on the first call only; later calls find it done
// and leave the scene as the previous benchmark left it.
void Prepare() {
    static bool done = [] {
        vlVmState *s = brushtest::Machine();
        RegisterSpriteLibrary(s);
        RegisterMoveobjectLibrary(s);
        Call("CreateDisplay", {1, Value::Fields({{"width", kW}, {"height", kH}, {"color", 0x204060}})});
        vlObjectRef ref{1, nullptr};
        FindDisplay(&ref, &gDisplay);
        MakeCurrentDisplay(s, gDisplay, 1);
        std::mt19937 rng(11);
        for (int32_t i = 0; i < kSprites; i++) {
            auto **bitmaps = static_cast<vlBitMap **>(AllocMemory(sizeof(void *), 1));
            auto **masks = static_cast<vlMask **>(AllocMemory(sizeof(void *), 1));
            auto **alphas = static_cast<vlAlphaChannel **>(AllocMemory(sizeof(void *), 1));
            bitmaps[0] = AllocBitMap(kS, kS);
            // The whole bitmap gets the key colour first and a smaller square is painted over it,
            // so a border of key colour remains. The mask must be made after both fills, since it
            // is derived from the pixels.
            RectFillBitMap(bitmaps[0], 0, 0, kS, kS, 0xFF00FF);
            RectFillBitMap(bitmaps[0], 8, 8, 48, 48, rng() & 0xFFFFFF);
            masks[0] = MakeMaskFromColor(bitmaps[0], kS, kS, 0xFF00FF);
            // Ids start at 1, so sprite index i is found under id i + 1 in all the loops below.
            vlObjectRef id{i + 1, nullptr};
            NewSprite(&id, kS, kS, nullptr, nullptr, bitmaps, masks, alphas, 1, 0xFF00FF, nullptr, nullptr);
        }
        // Brush 1: 256x256 with a ramp alpha channel.
        std::vector<Value> faded;
        // The top byte is the alpha and follows the column: 0 at the left edge, 255 at the right.
        // Pixel 300 is column 44 of row 1 and gets alpha 44.
        for (int32_t i = 0; i < kB * kB; i++) faded.emplace_back(uint32_t((uint32_t(i % kB) << 24) | (uint32_t(rng()) & 0xFFFFFFu)));
        Call("RGBArrayToBrush", {1, Value::List(faded), kB, kB, OBJ_ALPHACHANNEL});
        return true;
    }();
    (void)done;
}

// The top left corner of a sprite on the display.
struct Place {
    int32_t x, y;
};

// The fixed seed gives both sprite benchmarks the same places. x is at most 1519, so with the
// largest offset of 297 and the width of 64 a sprite ends at 1880, still inside the 1920 pixels; y
// is limited to keep the full height visible.
std::vector<Place> StartPlaces() {
    std::vector<Place> p;
    std::mt19937 rng(3);
    for (int32_t i = 0; i < kSprites; i++) p.push_back({int32_t(rng() % (kW - 400)), int32_t(rng() % (kH - kS))});
    return p;
}

void BM_DisplaySprites(benchmark::State &state) {
    Prepare();
    std::vector<Place> places = StartPlaces();
    int32_t offset = 0;
    for (auto _ : state) {
        // The offset runs 3, 6, up to 297 and then 0. One frame in a hundred therefore moves each
        // sprite back by 297 pixels instead of forward by 3.
        offset = (offset + 3) % 300;
        for (int32_t i = 0; i < kSprites; i++) {
            const vlObjectRef id{i + 1, nullptr};
            if (ShowSprite(brushtest::Machine(), &id, places[size_t(i)].x + offset, places[size_t(i)].y, 1))
                return state.SkipWithError("DisplaySprite failed");
        }
    }
    // Takes the sprites off the shared display, outside the timed loop, so the next benchmark does
    // not start with them shown.
    Call("RemoveSprites", {});
    state.SetItemsProcessed(state.iterations() * kSprites);
}

// Borrows the bitmaps and masks of the library's sprites but keeps their positions itself, in
// shown, and draws straight into the composite.
void BM_ComposedDirectly(benchmark::State &state) {
    Prepare();
    const std::vector<Place> places = StartPlaces();
    std::vector<Place> shown = places;
    vlBitMap *canvas = gDisplay->canvas, *target = gDisplay->composite;
    vlSprite *sprites[kSprites];
    for (int32_t i = 0; i < kSprites; i++) {
        const vlObjectRef id{i + 1, nullptr};
        FindSprite(&id, &sprites[i], 0);
    }
    int32_t offset = 0;
    for (auto _ : state) {
        offset = (offset + 3) % 300;
        for (int32_t i = 0; i < kSprites; i++) {
            const Place old = shown[size_t(i)];
            const Place now{places[size_t(i)].x + offset, places[size_t(i)].y};
            // Must be stored before the inner loop, which reads shown to draw sprite i at its new
            // place.
            shown[size_t(i)] = now;
            // The union of old and new place: from x 100 to 103 it starts at 100 and is 103 + 64 -
            // 100 = 67 wide and 64 high.
            const int32_t x = std::min(old.x, now.x), y = std::min(old.y, now.y);
            const int32_t w = std::max(old.x, now.x) + kS - x, h = std::max(old.y, now.y) + kS - y;
            // Restoring the background erases the old image, but also parts of other sprites in
            // the rectangle; that is why the loop below redraws each one that meets it, in index
            // order.
            BltBitMap(canvas, x, y, target, x, y, w, h, 0);
            for (int32_t j = 0; j < kSprites; j++) {
                const Place p = shown[size_t(j)];
                // Rectangles that only touch at an edge do not overlap and are skipped.
                if (p.x >= x + w || p.x + kS <= x || p.y >= y + h || p.y + kS <= y) continue;
                // Clips the sprite to the union. With a union from 100 to 167 and a sprite at 80,
                // columns 100 to 143 are drawn, starting at column 20 of the sprite.
                const int32_t x1 = std::max(x, p.x), y1 = std::max(y, p.y);
                const int32_t x2 = std::min(x + w, p.x + kS), y2 = std::min(y + h, p.y + kS);
                BltMask(sprites[j]->bitmaps[0], x1 - p.x, y1 - p.y, target, x1, y1, x2 - x1, y2 - y1,
                        sprites[j]->masks[0]);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

// A move of brush 1 from (100, 100) far to the right, stepped by hand.
vlAsyncDraw *StartBrushMove() {
    const auto r = Call("MoveBrush", {1, 100, 100, 1700, 100, Value::Fields({{"speed", 3}, {"async", 1}})});
    if (r.error || r.results.empty()) return nullptr;
    return static_cast<vlAsyncDraw *>(r.results[0].handle);
}

void BM_MoveBrushStep(benchmark::State &state) {
    Prepare();
    vlAsyncDraw *job = StartBrushMove();
    if (!job) return state.SkipWithError("MoveBrush failed");
    vlMove *m = static_cast<vlMove *>(job->userData);
    for (auto _ : state) {
        int32_t done = 0;
        // Goes back to the start well before the target at 1700, so the timed steps stay in the
        // middle of the move. The done flag is not read.
        if (m->x > 1600) m->x = m->previousX = 100;
        MoveObjectStep(m, &done);
    }
    FreeAsyncDraws(brushtest::Machine());
}

#if defined(VL_HAVE_PIXMAN)
void BM_PixmanThreeComposites(benchmark::State &state) {
    Prepare();
    const vlObjectRef ref{1, nullptr};
    vlBitMap *canvas = gDisplay->canvas;
    std::vector<uint32_t> work(size_t(kW) * kH), background(size_t(kW) * kH), out(size_t(kW) * kH);
    vlBitMapLock lock;
    LockBitMap(canvas, &lock);
    // Copied row by row because a locked row may be longer than the visible width, while pixman
    // gets rows of exactly kW pixels.
    for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++) background[size_t(y) * kW + x] = lock.pixels[size_t(y) * lock.pixelsPerRow + x];
    UnlockBitMap(&lock);
    std::vector<uint32_t> brush(size_t(kB) * kB);
    std::vector<uint8_t> alpha(size_t(kB) * kB);
    for (int32_t i = 0; i < kB * kB; i++) {
        brush[size_t(i)] = 0x123456;
        alpha[size_t(i)] = uint8_t(i % kB);
    }
    (void)ref;
    // Pixman works on the vectors' memory without owning it, so the vectors must outlive the
    // images. Strides are in bytes and must be multiples of 4, which the 256 byte rows of the a8
    // mask meet.
    pixman_image_t *bg = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, background.data(), kW * 4);
    pixman_image_t *wk = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, work.data(), kW * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, out.data(), kW * 4);
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kB, kB, brush.data(), kB * 4);
    pixman_image_t *mask = pixman_image_create_bits(PIXMAN_a8, kB, kB, reinterpret_cast<uint32_t *>(alpha.data()), kB);
    int32_t x = 100;
    for (auto _ : state) {
        x = x > 1600 ? 100 : x + 3;
        // The rectangle covers the previous and the new place: at x 103 it starts at 100 and is
        // 259 wide.
        const int32_t ax = x - 3, aw = kB + 3;
        pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, wk, ax, 100, 0, 0, ax, 100, aw, kB);
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, wk, 0, 0, 0, 0, x, 100, kB, kB);
        pixman_image_composite32(PIXMAN_OP_SRC, wk, nullptr, dst, ax, 100, 0, 0, ax, 100, aw, kB);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(bg);
    pixman_image_unref(wk);
    pixman_image_unref(dst);
    pixman_image_unref(src);
    pixman_image_unref(mask);
}
BENCHMARK(BM_PixmanThreeComposites)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

// Sprite moves: 20 jobs, one step each per frame, or one job 20 times.
std::vector<vlAsyncDraw *> StartSpriteMoves(int32_t n) {
    std::vector<vlAsyncDraw *> jobs;
    for (int32_t i = 0; i < n; i++) {
        // Two columns of ten rows that never meet.
        const int32_t x = 10 + (i / 10) * 950, y = 20 + (i % 10) * 100;
        const auto r = Call("MoveSprite", {i + 1, x, y, x + 800, y, Value::Fields({{"speed", 3}, {"async", 1}})});
        // A move that fails to start is left out, so callers compare the size of the list with the
        // number they asked for.
        if (!r.error && !r.results.empty()) jobs.push_back(static_cast<vlAsyncDraw *>(r.results[0].handle));
    }
    return jobs;
}

// Puts a sprite move back to its start once fewer than 100 pixels remain. With x2 at 810, an x
// above 710 becomes 10. The 800 must match the distance used in StartSpriteMoves.
void Rewind(vlAsyncDraw *job) {
    vlMove *m = static_cast<vlMove *>(job->userData);
    if (m->x > m->x2 - 100) m->x = m->x2 - 800;
}

void BM_TwentyAsyncMoves(benchmark::State &state) {
    Prepare();
    std::vector<vlAsyncDraw *> jobs = StartSpriteMoves(20);
    if (jobs.size() != 20) return state.SkipWithError("MoveSprite failed");
    for (auto _ : state) {
        for (vlAsyncDraw *job : jobs) {
            int32_t done = 0;
            Rewind(job);
            job->step(job->userData, &done);
        }
    }
    FreeAsyncDraws(brushtest::Machine());
    Call("RemoveSprites", {});
}

// Makes the same 20 steps per iteration as the benchmark above, so the two times compare directly
// and differ by the cost of going from job to job.
void BM_OneMoveTwentyTimes(benchmark::State &state) {
    Prepare();
    std::vector<vlAsyncDraw *> jobs = StartSpriteMoves(1);
    if (jobs.size() != 1) return state.SkipWithError("MoveSprite failed");
    for (auto _ : state) {
        for (int32_t i = 0; i < 20; i++) {
            int32_t done = 0;
            Rewind(jobs[0]);
            jobs[0]->step(jobs[0]->userData, &done);
        }
    }
    FreeAsyncDraws(brushtest::Machine());
    Call("RemoveSprites", {});
}

BENCHMARK(BM_DisplaySprites)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ComposedDirectly)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MoveBrushStep)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TwentyAsyncMoves)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OneMoveTwentyTimes)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
