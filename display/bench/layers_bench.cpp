// The layer redraw against pixman on the same rectangles in the same run:
// a 1920x1080 display with 256 layers of 128x128 brushes with soft 8-bit
// alpha channels. Per frame 256 (then 16) layers move (PlaceLayer into the
// layer engine's rectangle list), the list is merged and every rectangle
// is composed again (Redraw into the composite). The reference composes
// the same rectangles with pixman: SRC of the background, then OVER of
// every layer that meets the rectangle, in order, from premultiplied
// copies made once. Beside them pixman's composite of the whole frame, and
// the 256-move frame with every layer at transparency 64 against OVER
// through a solid mask. And the collision test of two 256x256 shapes
// (masks, alpha channels) against the per-pixel loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "display/display_list.h"
#include "display/display_record.h"
#include "display/layers/layer_collision.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/layers_library.h"
#include "display/layers/redraw.h"
#include "display/bgpic/bgpic_record.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/bitmap.h"

#if defined(VL_HAVE_PIXMAN)
#include <pixman.h>
#endif


namespace {

constexpr int32_t kW = 1920, kH = 1080, kB = 128, kLayers = 256;

struct Scene {
    vlDisplay *display = nullptr;
    std::vector<vlLayer *> layers;
    // Two sets of positions the frames alternate between.
    std::vector<int32_t> ax, ay, bx, by;
    std::vector<uint32_t> brushArgb;  // one brush's pixels, 0xAARRGGBB
    // The merged rectangles of the frames (x, y, w, h), by move count.
    std::vector<std::array<int32_t, 4>> rects256, rects16;
};

Scene &TheScene() {
    static Scene s = [] {
        Scene sc;
        brushtest::Machine();
        RegisterLayersLibrary(brushtest::Machine());
        brushtest::Call("CreateDisplay", {77, brushtest::Value::Fields({{"width", kW}, {"height", kH}, {"layers", 1}})});
        vlObjectRef ref{77, nullptr};
        FindDisplay(&ref, &sc.display);
        MakeCurrentDisplay(brushtest::Machine(), sc.display, 1);
        std::mt19937 rng(11);
        std::vector<brushtest::Value> argb;
        for (int32_t y = 0; y < kB; y++)
            for (int32_t x = 0; x < kB; x++) {
                const int32_t dx = x - kB / 2, dy = y - kB / 2;
                const int32_t d2 = dx * dx + dy * dy;
                const uint32_t a = d2 >= (kB / 2) * (kB / 2) ? 0 : 255 - uint32_t(d2 * 255 / ((kB / 2) * (kB / 2)));
                const uint32_t c = (a << 24) | (rng() & 0xFFFFFF);
                sc.brushArgb.push_back(c);
                argb.emplace_back(c);
            }
        brushtest::Call("RGBArrayToBrush", {1, brushtest::Value::List(argb), kB, kB, OBJ_ALPHACHANNEL});
        for (int32_t i = 0; i < kLayers; i++) {
            sc.ax.push_back(int32_t(rng() % (kW - kB)));
            sc.ay.push_back(int32_t(rng() % (kH - kB)));
            sc.bx.push_back(sc.ax.back() + int32_t(rng() % 21) - 10);
            sc.by.push_back(sc.ay.back() + int32_t(rng() % 21) - 10);
            brushtest::Call("DisplayBrush", {1, sc.ax.back(), sc.ay.back()});
        }
        for (vlLayer *l = FirstLayer(&sc.display->bgpic->layers); l; l = NextLayer(l)) sc.layers.push_back(l);
        return sc;
    }();
    return s;
}

// One frame: the first `moves` layers go to the positions of the frame's
// parity; the merged rectangles are recomposed.
void LayerFrame(Scene &s, int32_t moves, bool toB, std::vector<std::array<int32_t, 4>> *record) {
    vlVmState *state = brushtest::Machine();
    gLayerRects.count = 0;
    for (int32_t i = 0; i < moves; i++)
        PlaceLayer(state, s.layers[i], toB ? s.bx[i] : s.ax[i], toB ? s.by[i] : s.ay[i], 0, 0, &gLayerRects);
    MergeRects(&gLayerRects);
    for (int32_t i = 0; i < gLayerRects.count; i++) {
        const vlRect &r = gLayerRects.items[i];
        if (r.x1 == VL_RECT_MERGED) continue;
        int32_t x = r.x1, y = r.y1, w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
        ClipRectToSize(kW, kH, &x, &y, &w, &h);
        if (w <= 0 || h <= 0) continue;
        if (record) record->push_back({x, y, w, h});
        Redraw(state, s.display, s.display->bgpic, s.display->composite, x, y, w, h, 0);
    }
    gLayerRects.count = 0;
}

void SetTransparency(Scene &s, int32_t t) {
    for (vlLayer *l : s.layers) l->transparency = t;
}

void Layers(benchmark::State &state, int32_t moves, int32_t transparency) {
    Scene &s = TheScene();
    SetTransparency(s, transparency);
    bool toB = true;
    for (auto _ : state) {
        LayerFrame(s, moves, toB, nullptr);
        toB = !toB;
    }
    SetTransparency(s, 0);
}

void BM_LayersMove256(benchmark::State &state) { Layers(state, 256, 0); }
void BM_LayersMove16(benchmark::State &state) { Layers(state, 16, 0); }
void BM_LayersMove256Transparent(benchmark::State &state) { Layers(state, 256, 64); }
BENCHMARK(BM_LayersMove256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LayersMove16)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LayersMove256Transparent)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Collisions of two 256x256 shapes lying on each other: complementary
// checkerboards (no shared pixel) with one shared pixel in the last row,
// against the per-pixel loop.
struct CollisionShapes {
    vlMask *m1 = nullptr, *m2 = nullptr;
    vlAlphaChannel *a1 = nullptr, *a2 = nullptr;
};

CollisionShapes &Shapes() {
    static CollisionShapes c = [] {
        CollisionShapes s;
        constexpr int32_t n = 256;
        s.m1 = AllocMask(nullptr, n, n, 1);
        s.m2 = AllocMask(nullptr, n, n, 1);
        s.a1 = AllocAlphaChannel(n, n, 1);
        s.a2 = AllocAlphaChannel(n, n, 1);
        for (int32_t y = 0; y < n; y++)
            for (int32_t x = 0; x < n; x++) {
                const bool first = (x + y) % 2 == 0 || (y == n - 1 && x == n - 2);
                const bool second = (x + y) % 2 == 1;
                if (first) s.m1->data[y * s.m1->bytesPerRow + x / 8] |= 0x80 >> (x % 8);
                if (second) s.m2->data[y * s.m2->bytesPerRow + x / 8] |= 0x80 >> (x % 8);
                s.a1->data[y * s.a1->bytesPerRow + x] = first ? 200 : 0;
                s.a2->data[y * s.a2->bytesPerRow + x] = second ? 90 : 0;
            }
        return s;
    }();
    return c;
}

int32_t BruteForce(const vlMask *m1, const vlAlphaChannel *a1, const vlMask *m2, const vlAlphaChannel *a2) {
    for (int32_t y = 0; y < 256; y++)
        for (int32_t x = 0; x < 256; x++) {
            const bool c1 = (!m1 || ((m1->data[y * m1->bytesPerRow + x / 8] >> (7 - x % 8)) & 1)) &&
                            (!a1 || a1->data[y * a1->bytesPerRow + x]);
            const bool c2 = (!m2 || ((m2->data[y * m2->bytesPerRow + x / 8] >> (7 - x % 8)) & 1)) &&
                            (!a2 || a2->data[y * a2->bytesPerRow + x]);
            if (c1 && c2) return 1;
        }
    return 0;
}

void Collide(benchmark::State &state, bool masks, bool reference) {
    CollisionShapes &s = Shapes();
    const vlMask *m1 = masks ? s.m1 : nullptr, *m2 = masks ? s.m2 : nullptr;
    const vlAlphaChannel *a1 = masks ? nullptr : s.a1, *a2 = masks ? nullptr : s.a2;
    for (auto _ : state) {
        const int32_t hit = reference ? BruteForce(m1, a1, m2, a2)
                                      : TestPixelCollision(0, 0, 256, 256, m1, a1, 0, 0, 0, 0, 256, 256, m2, a2, 0, 0,
                                                           nullptr, nullptr);
        if (hit != 1) return state.SkipWithError("no hit");
        benchmark::DoNotOptimize(hit);
    }
}
void BM_CollisionMasks(benchmark::State &state) { Collide(state, true, false); }
void BM_CollisionMasksReference(benchmark::State &state) { Collide(state, true, true); }
void BM_CollisionAlpha(benchmark::State &state) { Collide(state, false, false); }
void BM_CollisionAlphaReference(benchmark::State &state) { Collide(state, false, true); }
BENCHMARK(BM_CollisionMasks)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollisionMasksReference)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollisionAlpha)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollisionAlphaReference)->Unit(benchmark::kMicrosecond)->UseRealTime();

#if defined(VL_HAVE_PIXMAN)

struct PixmanScene {
    std::vector<uint32_t> background, target, premultiplied;
    pixman_image_t *bg = nullptr, *dst = nullptr, *layer = nullptr;
};

PixmanScene &ThePixmanScene() {
    static PixmanScene p = [] {
        PixmanScene ps;
        Scene &s = TheScene();
        ps.background.assign(size_t(kW) * kH, 0);
        ps.target.assign(size_t(kW) * kH, 0);
        for (uint32_t c : s.brushArgb) {
            const uint32_t a = c >> 24;
            auto mul = [a](uint32_t v) { return (v * a + 127) / 255; };
            ps.premultiplied.push_back((a << 24) | (mul((c >> 16) & 0xFF) << 16) | (mul((c >> 8) & 0xFF) << 8) |
                                       mul(c & 0xFF));
        }
        ps.bg = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, ps.background.data(), kW * 4);
        ps.dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, ps.target.data(), kW * 4);
        ps.layer = pixman_image_create_bits(PIXMAN_a8r8g8b8, kB, kB, ps.premultiplied.data(), kB * 4);
        // The rectangles of both frames, as the layer engine makes them.
        LayerFrame(s, 256, true, &s.rects256);
        LayerFrame(s, 256, false, &s.rects256);
        LayerFrame(s, 16, true, &s.rects16);
        LayerFrame(s, 16, false, &s.rects16);
        return ps;
    }();
    return p;
}

// The rectangles of a frame pair composed by pixman over the layers at
// the frame's positions.
void PixmanRects(PixmanScene &p, Scene &s, const std::vector<std::array<int32_t, 4>> &rects, size_t first, size_t count,
                 int32_t moves, bool toB, pixman_image_t *mask) {
    for (size_t k = first; k < first + count; k++) {
        const auto &r = rects[k];
        pixman_image_composite32(PIXMAN_OP_SRC, p.bg, nullptr, p.dst, r[0], r[1], 0, 0, r[0], r[1], r[2], r[3]);
        for (int32_t i = 0; i < kLayers; i++) {
            const int32_t lx = i < moves && toB ? s.bx[i] : s.ax[i], ly = i < moves && toB ? s.by[i] : s.ay[i];
            const int32_t x1 = std::max(lx, r[0]), y1 = std::max(ly, r[1]);
            const int32_t x2 = std::min(lx + kB, r[0] + r[2]), y2 = std::min(ly + kB, r[1] + r[3]);
            if (x1 >= x2 || y1 >= y2) continue;
            pixman_image_composite32(PIXMAN_OP_OVER, p.layer, mask, p.dst, x1 - lx, y1 - ly, 0, 0, x1, y1, x2 - x1,
                                     y2 - y1);
        }
    }
}

void Pixman(benchmark::State &state, int32_t moves, bool faded) {
    PixmanScene &p = ThePixmanScene();
    Scene &s = TheScene();
    const auto &rects = moves == 256 ? s.rects256 : s.rects16;
    // The rectangles of the first frame (to B), then of the second.
    const size_t half = rects.size() / 2;
    pixman_color_t level{0, 0, 0, static_cast<uint16_t>(191 * 257)};
    pixman_image_t *mask = faded ? pixman_image_create_solid_fill(&level) : nullptr;
    bool toB = true;
    for (auto _ : state) {
        PixmanRects(p, s, rects, toB ? 0 : half, toB ? half : rects.size() - half, moves, toB, mask);
        toB = !toB;
    }
    if (mask) pixman_image_unref(mask);
}

void BM_PixmanMove256(benchmark::State &state) { Pixman(state, 256, false); }
void BM_PixmanMove16(benchmark::State &state) { Pixman(state, 16, false); }
void BM_PixmanMove256Transparent(benchmark::State &state) { Pixman(state, 256, true); }
void BM_PixmanFullFrame(benchmark::State &state) {
    PixmanScene &p = ThePixmanScene();
    Scene &s = TheScene();
    const std::vector<std::array<int32_t, 4>> whole = {{0, 0, kW, kH}};
    for (auto _ : state) PixmanRects(p, s, whole, 0, 1, 0, false, nullptr);
}
BENCHMARK(BM_PixmanMove256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PixmanMove16)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PixmanMove256Transparent)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PixmanFullFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

#endif

}  // namespace

BENCHMARK_MAIN();
