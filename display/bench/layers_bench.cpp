// The layer redraw against pixman on the same rectangles in the same run:
// a 1920x1080 display with 256 layers of 128x128 brushes with soft 8-bit
// alpha channels. Per frame 256 (then 16) layers move (PlaceLayer into the
// layer engine's rectangle list), the list is merged and every rectangle
// is composed again (Redraw into the composite). The reference composes
// the same rectangles with pixman: SRC of the background, then OVER of
// every layer that meets the rectangle, in order, from premultiplied
// copies made once. Beside them pixman's composite of the whole frame, and
// the 256-move frame with every layer at transparency 64 against OVER
// through a solid mask. DoMove of a move list of 256 LAYER entries a frame
// against pixman on the rectangles DoMove refreshes (the union of each
// layer's old and new bounds, overlapping ones merged). RotateLayer one
// degree further a frame on a smooth 512x512 layer of a second display
// against pixman's bilinear rotation OVER the background into the same
// refreshed area. And the collision test of two 256x256 shapes (masks,
// alpha channels) against the per-pixel loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/graphics_objects.h"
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

void Current(vlDisplay *d) {
    if (gCurrentDisplay != d) MakeCurrentDisplay(brushtest::Machine(), d, 1);
}

// Every layer back at the positions of set A (nothing refreshed).
void PlaceAtA(Scene &s) {
    for (int32_t i = 0; i < kLayers; i++) PlaceLayer(brushtest::Machine(), s.layers[i], s.ax[i], s.ay[i], 0, 1, nullptr);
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
    Current(s.display);
    PlaceAtA(s);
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

// Two move lists of 256 LAYER entries: every layer to its position of set
// B (list 201), and back to set A (list 200).
void MakeMoveLists(Scene &s) {
    static bool made = false;
    if (made) return;
    made = true;
    for (int32_t i = 0; i < kLayers; i++) {
        brushtest::Call("AddMove", {200, OBJ_LAYER, i + 1, s.ax[i], s.ay[i]});
        brushtest::Call("AddMove", {201, OBJ_LAYER, i + 1, s.bx[i], s.by[i]});
    }
}

// The rectangles DoMove refreshes for a frame from one set of positions to
// the other: per entry the union of the layer's old and new bounds, then
// each rectangle grown by every later-or-earlier one it overlaps (which is
// then dropped), clipped to the display.
std::vector<std::array<int32_t, 4>> DoMoveRects(const Scene &s, bool toB) {
    struct R {
        int32_t x1, y1, x2, y2;
        bool live;
    };
    std::vector<R> r;
    for (int32_t i = 0; i < kLayers; i++) {
        const int32_t ox = toB ? s.ax[i] : s.bx[i], oy = toB ? s.ay[i] : s.by[i];
        const int32_t nx = toB ? s.bx[i] : s.ax[i], ny = toB ? s.by[i] : s.ay[i];
        r.push_back({std::min(ox, nx), std::min(oy, ny), std::max(ox, nx) + kB - 1, std::max(oy, ny) + kB - 1, true});
    }
    for (size_t i = 0; i < r.size(); i++) {
        if (!r[i].live) continue;
        for (size_t k = 0; k < r.size(); k++) {
            if (k == i || !r[k].live) continue;
            if (r[i].x1 > r[k].x2 || r[k].x1 > r[i].x2 || r[i].y1 > r[k].y2 || r[k].y1 > r[i].y2) continue;
            r[i] = {std::min(r[i].x1, r[k].x1), std::min(r[i].y1, r[k].y1), std::max(r[i].x2, r[k].x2),
                    std::max(r[i].y2, r[k].y2), true};
            r[k].live = false;
        }
    }
    std::vector<std::array<int32_t, 4>> out;
    for (const R &q : r) {
        if (!q.live) continue;
        int32_t x = q.x1, y = q.y1, w = q.x2 - q.x1 + 1, h = q.y2 - q.y1 + 1;
        ClipRectToSize(kW, kH, &x, &y, &w, &h);
        if (w > 0 && h > 0) out.push_back({x, y, w, h});
    }
    return out;
}

void BM_DoMove256(benchmark::State &state) {
    Scene &s = TheScene();
    Current(s.display);
    MakeMoveLists(s);
    PlaceAtA(s);
    bool toB = true;
    for (auto _ : state) {
        if (brushtest::Error("DoMove", {toB ? 201 : 200}) != 0) return state.SkipWithError("DoMove failed");
        toB = !toB;
    }
    PlaceAtA(s);
}
BENCHMARK(BM_DoMove256)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A second display with one smooth 512x512 layer (a soft gradient with a
// feathered alpha channel) that turns one degree further a frame.
constexpr int32_t kRot = 512, kRotX = 704, kRotY = 284;

struct RotationScene {
    vlDisplay *display = nullptr;
    std::vector<uint32_t> argb;
    // The refreshed area of the turn to each angle 1..360 (x, y, w, h).
    std::vector<std::array<int32_t, 4>> areas;
};

std::array<int32_t, 4> LayerArea(vlDisplay *d) {
    vlLayer *l = GetLayerByIndex(d->bgpic, 1);
    int32_t x, y, w, h;
    GetLayerBounds(brushtest::Machine(), l, l->display, &x, &y, &w, &h);
    return {x, y, w, h};
}

RotationScene &TheRotation() {
    static RotationScene r = [] {
        RotationScene sc;
        TheScene();
        brushtest::Call("CreateDisplay", {78, brushtest::Value::Fields({{"width", kW}, {"height", kH}, {"layers", 1}})});
        vlObjectRef ref{78, nullptr};
        FindDisplay(&ref, &sc.display);
        Current(sc.display);
        std::vector<brushtest::Value> argb;
        for (int32_t y = 0; y < kRot; y++)
            for (int32_t x = 0; x < kRot; x++) {
                const int32_t edge = std::min(std::min(x, y), std::min(kRot - 1 - x, kRot - 1 - y));
                const uint32_t a = edge >= 16 ? 255 : uint32_t(edge * 16);
                const uint32_t c = (a << 24) | (uint32_t(x / 2) << 16) | (uint32_t(y / 2) << 8) | uint32_t((x + y) / 4);
                sc.argb.push_back(c);
                argb.emplace_back(c);
            }
        brushtest::Call("RGBArrayToBrush", {2, brushtest::Value::List(argb), kRot, kRot, OBJ_ALPHACHANNEL});
        brushtest::Call("DisplayBrush", {2, kRotX, kRotY});
        for (int32_t angle = 1; angle <= 360; angle++) {
            std::array<int32_t, 4> a = LayerArea(sc.display);
            brushtest::Call("RotateLayer", {1, angle % 360, 1});
            const std::array<int32_t, 4> b = LayerArea(sc.display);
            UnionRect(&a[0], &a[1], &a[2], &a[3], b[0], b[1], b[2], b[3]);
            ClipRectToSize(kW, kH, &a[0], &a[1], &a[2], &a[3]);
            sc.areas.push_back(a);
        }
        return sc;
    }();
    return r;
}

void BM_RotateLayer(benchmark::State &state) {
    RotationScene &r = TheRotation();
    Current(r.display);
    int32_t angle = 0;
    for (auto _ : state) {
        angle = angle % 360 + 1;
        if (brushtest::Error("RotateLayer", {1, angle % 360, 1}) != 0) return state.SkipWithError("RotateLayer failed");
    }
}
BENCHMARK(BM_RotateLayer)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Collisions of two 256x256 shapes lying on each other: complementary
// checkerboards (no shared pixel) with one shared pixel in the last row, or
// without it, alone or under a clip region of the whole area, against the
// per-pixel loop.
struct CollisionShapes {
    vlMask *m1 = nullptr, *m2 = nullptr, *m1Apart = nullptr;
    vlAlphaChannel *a1 = nullptr, *a2 = nullptr;
    vlClipRegion clip{};
};

CollisionShapes &Shapes() {
    static CollisionShapes c = [] {
        CollisionShapes s;
        constexpr int32_t n = 256;
        s.m1 = AllocMask(nullptr, n, n, 1);
        s.m1Apart = AllocMask(nullptr, n, n, 1);
        s.m2 = AllocMask(nullptr, n, n, 1);
        s.a1 = AllocAlphaChannel(n, n, 1);
        s.a2 = AllocAlphaChannel(n, n, 1);
        s.clip.width = s.clip.height = n;
        s.clip.shape = AllocMask(nullptr, n, n, 1);
        s.clip.shapeBytesPerRow = s.clip.shape->bytesPerRow;
        for (int32_t y = 0; y < n; y++)
            for (int32_t x = 0; x < n; x++) {
                const bool apart = (x + y) % 2 == 0;
                const bool first = apart || (y == n - 1 && x == n - 2);
                const bool second = (x + y) % 2 == 1;
                if (first) s.m1->data[y * s.m1->bytesPerRow + x / 8] |= 0x80 >> (x % 8);
                if (apart) s.m1Apart->data[y * s.m1Apart->bytesPerRow + x / 8] |= 0x80 >> (x % 8);
                if (second) s.m2->data[y * s.m2->bytesPerRow + x / 8] |= 0x80 >> (x % 8);
                s.clip.shape->data[y * s.clip.shape->bytesPerRow + x / 8] |= 0x80 >> (x % 8);
                s.a1->data[y * s.a1->bytesPerRow + x] = first ? 200 : 0;
                s.a2->data[y * s.a2->bytesPerRow + x] = second ? 90 : 0;
            }
        return s;
    }();
    return c;
}

bool MaskBit(const vlMask *m, int32_t x, int32_t y) { return (m->data[y * m->bytesPerRow + x / 8] >> (7 - x % 8)) & 1; }

int32_t BruteForce(const vlMask *m1, const vlAlphaChannel *a1, const vlClipRegion *clip1, const vlMask *m2,
                   const vlAlphaChannel *a2) {
    for (int32_t y = 0; y < 256; y++)
        for (int32_t x = 0; x < 256; x++) {
            const bool c1 = (!m1 || MaskBit(m1, x, y)) && (!a1 || a1->data[y * a1->bytesPerRow + x]) &&
                            (!clip1 || MaskBit(clip1->shape, x - clip1->x, y - clip1->y));
            const bool c2 = (!m2 || MaskBit(m2, x, y)) && (!a2 || a2->data[y * a2->bytesPerRow + x]);
            if (c1 && c2) return 1;
        }
    return 0;
}

// The planes of each shape: 'm' mask, 'a' alpha; the first may be a mask
// without the shared pixel ('n') or a mask under the clip region ('c').
void Collide(benchmark::State &state, char first, char second, bool reference) {
    CollisionShapes &s = Shapes();
    const vlMask *m1 = first == 'm' || first == 'c' ? s.m1 : first == 'n' ? s.m1Apart : nullptr;
    const vlAlphaChannel *a1 = first == 'a' ? s.a1 : nullptr;
    const vlClipRegion *clip1 = first == 'c' ? &s.clip : nullptr;
    const vlMask *m2 = second == 'm' ? s.m2 : nullptr;
    const vlAlphaChannel *a2 = second == 'a' ? s.a2 : nullptr;
    const int32_t expected = first == 'n' ? 0 : 1;
    for (auto _ : state) {
        const int32_t hit = reference ? BruteForce(m1, a1, clip1, m2, a2)
                                      : TestPixelCollision(0, 0, 256, 256, m1, a1, 0, 0, 0, 0, 256, 256, m2, a2, 0, 0,
                                                           clip1, nullptr);
        if (hit != expected) return state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(hit);
    }
}
void BM_CollisionMasks(benchmark::State &state) { Collide(state, 'm', 'm', false); }
void BM_CollisionMasksReference(benchmark::State &state) { Collide(state, 'm', 'm', true); }
void BM_CollisionMasksApart(benchmark::State &state) { Collide(state, 'n', 'm', false); }
void BM_CollisionMasksApartReference(benchmark::State &state) { Collide(state, 'n', 'm', true); }
void BM_CollisionAlpha(benchmark::State &state) { Collide(state, 'a', 'a', false); }
void BM_CollisionAlphaReference(benchmark::State &state) { Collide(state, 'a', 'a', true); }
void BM_CollisionMaskAlpha(benchmark::State &state) { Collide(state, 'm', 'a', false); }
void BM_CollisionMaskAlphaReference(benchmark::State &state) { Collide(state, 'm', 'a', true); }
void BM_CollisionClipMask(benchmark::State &state) { Collide(state, 'c', 'm', false); }
void BM_CollisionClipMaskReference(benchmark::State &state) { Collide(state, 'c', 'm', true); }
BENCHMARK(BM_CollisionMasks)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollisionMasksReference)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollisionMasksApart)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollisionMasksApartReference)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollisionAlpha)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollisionAlphaReference)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollisionMaskAlpha)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollisionMaskAlphaReference)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollisionClipMask)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollisionClipMaskReference)->Unit(benchmark::kMicrosecond)->UseRealTime();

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

void BM_PixmanDoMove256(benchmark::State &state) {
    PixmanScene &p = ThePixmanScene();
    Scene &s = TheScene();
    const std::vector<std::array<int32_t, 4>> toB = DoMoveRects(s, true), toA = DoMoveRects(s, false);
    bool b = true;
    for (auto _ : state) {
        const auto &rects = b ? toB : toA;
        PixmanRects(p, s, rects, 0, rects.size(), kLayers, b, nullptr);
        b = !b;
    }
}
BENCHMARK(BM_PixmanDoMove256)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same turns by pixman: the background into the refreshed area, then
// the premultiplied picture through the inverse rotation about the layer's
// corner, bilinear, OVER it.
void BM_PixmanRotateLayer(benchmark::State &state) {
    RotationScene &r = TheRotation();
    PixmanScene &p = ThePixmanScene();
    std::vector<uint32_t> premultiplied;
    for (uint32_t c : r.argb) {
        const uint32_t a = c >> 24;
        auto mul = [a](uint32_t v) { return (v * a + 127) / 255; };
        premultiplied.push_back((a << 24) | (mul((c >> 16) & 0xFF) << 16) | (mul((c >> 8) & 0xFF) << 8) | mul(c & 0xFF));
    }
    pixman_image_t *picture =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kRot, kRot, premultiplied.data(), kRot * 4);
    pixman_image_set_filter(picture, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    int32_t angle = 0;
    for (auto _ : state) {
        angle = angle % 360 + 1;
        const std::array<int32_t, 4> &a = r.areas[size_t(angle - 1)];
        const double rad = (angle % 360) * M_PI / 180.0;
        pixman_f_transform f;
        pixman_f_transform_init_rotate(&f, std::cos(rad), -std::sin(rad));
        pixman_transform t;
        pixman_transform_from_pixman_f_transform(&t, &f);
        pixman_image_set_transform(picture, &t);
        pixman_image_composite32(PIXMAN_OP_SRC, p.bg, nullptr, p.dst, a[0], a[1], 0, 0, a[0], a[1], a[2], a[3]);
        pixman_image_composite32(PIXMAN_OP_OVER, picture, nullptr, p.dst, a[0] - kRotX, a[1] - kRotY, 0, 0, a[0], a[1],
                                 a[2], a[3]);
    }
    pixman_image_unref(picture);
}
BENCHMARK(BM_PixmanRotateLayer)->Unit(benchmark::kMicrosecond)->UseRealTime();

#endif

}  // namespace

BENCHMARK_MAIN();
