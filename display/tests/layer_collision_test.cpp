// The collision test against a per-pixel reference on seeded random shapes
// (sizes, offsets, planes, touching and apart), its edge cases, and the
// Collision command on brushes, boxes and layers as drawn.
#include <random>

#include "display/layers/layer_collision.h"
#include "display/tests/support/layer_harness.h"
#include "imaging/bitmap.h"

namespace {

using namespace layertest;

// Owns its two planes and frees both at scope end. A null plane is simply absent and restricts
// nothing. Pass it by reference or pointer, since a copy would free the same planes twice.
struct Planes {
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    ~Planes() {
        FreeMask(mask);
        FreeAlphaChannel(alpha);
    }
};

// Coordinates are plane pixels, and those outside the plane count as uncovered. Bits run from the
// high end of each byte: x = 10 reads byte 1, shifted right by 5.
bool MaskBit(const vlMask *m, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= m->width || y >= m->height) return false;
    return (m->data[y * m->bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// Coverage is yes or no, so alpha 1 counts as much as 255.
bool AlphaByte(const vlAlphaChannel *a, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= a->width || y >= a->height) return false;
    return a->data[y * a->bytesPerRow + x] != 0;
}

// Every pixel of the overlap tested on its own: covered by a shape where
// each plane it has covers it.
int32_t Reference(int64_t x1, int64_t y1, int64_t w1, int64_t h1, const Planes &p1, int64_t sx1, int64_t sy1,
                  int64_t x2, int64_t y2, int64_t w2, int64_t h2, const Planes &p2, int64_t sx2, int64_t sy2) {
    // Right and bottom edges are exclusive: a shape 10 wide at 0 and one starting at 10 leave no x
    // to visit, giving 0.
    for (int64_t y = std::max(y1, y2); y < std::min(y1 + h1, y2 + h2); y++)
        for (int64_t x = std::max(x1, x2); x < std::min(x1 + w1, x2 + w2); x++) {
            // ox, oy is where the plane's own pixel 0, 0 lands. With x1 = 10 and sx1 = 3 it is 7,
            // so x = 12 reads plane column 5.
            auto covered = [&](const Planes &p, int64_t ox, int64_t oy) {
                return (!p.mask || MaskBit(p.mask, x - ox, y - oy)) && (!p.alpha || AlphaByte(p.alpha, x - ox, y - oy));
            };
            if (covered(p1, x1 - sx1, y1 - sy1) && covered(p2, x2 - sx2, y2 - sy2)) return 1;
        }
    return 0;
}

// Bit 0 of kinds adds a mask and bit 1 an alpha channel; 0 leaves a solid rectangle. density is
// the chance in 1000 that a pixel is covered. Pixels not picked are never written, so the planes
// must come cleared from their allocators.
void RandomPlanes(std::mt19937 &random, Planes *p, int32_t w, int32_t h, int32_t kinds, int32_t density) {
    if (kinds & 1) {
        p->mask = AllocMask(nullptr, w, h, 1);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                if (int32_t(random() % 1000) < density) p->mask->data[y * p->mask->bytesPerRow + (x >> 3)] |= 0x80 >> (x & 7);
    }
    if (kinds & 2) {
        p->alpha = AllocAlphaChannel(w, h, 1);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                if (int32_t(random() % 1000) < density) p->alpha->data[y * p->alpha->bytesPerRow + x] = uint8_t(1 + random() % 255);
    }
}

TEST(LayerCollision, AgreesWithThePerPixelReference) {
    // Each run draws new shapes. The trace prints the seed on failure, and putting it here replays
    // the same rounds as long as the order of the draws below stays unchanged.
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int32_t hits = 0;
    for (int32_t round = 0; round < 600; round++) {
        const int32_t w1 = 1 + random() % 150, h1 = 1 + random() % 40, w2 = 1 + random() % 150, h2 = 1 + random() % 40;
        // Coverage cycles through 0.2, 5 and 60 percent, so both sparse and dense planes are
        // searched.
        const int32_t density = round % 3 == 0 ? 2 : round % 3 == 1 ? 50 : 600;
        Planes p1, p2;
        // The extra 9 columns and 3 rows match the largest offsets drawn below: the last column
        // read is at most 9 + w1 - 1, still inside the plane.
        RandomPlanes(random, &p1, w1 + 9, h1 + 3, int32_t(random() % 4), density);
        RandomPlanes(random, &p2, w2 + 9, h2 + 3, int32_t(random() % 4), density);
        const int64_t sx1 = random() % 10, sy1 = random() % 4, sx2 = random() % 10, sy2 = random() % 4;
        // random() is unsigned, so the cast comes before the subtraction; 10 - 50 would wrap
        // otherwise.
        const int64_t x1 = int64_t(random() % 200) - 50, y1 = int64_t(random() % 60) - 10;
        const int64_t x2 = int64_t(random() % 200) - 50, y2 = int64_t(random() % 60) - 10;
        const int32_t expected = Reference(x1, y1, w1, h1, p1, sx1, sy1, x2, y2, w2, h2, p2, sx2, sy2);
        const int32_t got = TestPixelCollision(x1, y1, w1, h1, p1.mask, p1.alpha, sx1, sy1, x2, y2, w2, h2, p2.mask,
                                               p2.alpha, sx2, sy2, nullptr, nullptr);
        ASSERT_EQ(got, expected) << "round " << round;
        hits += got;
    }
    // Agreement means little if nearly every round gives the same answer, so both outcomes must
    // occur often among the 600.
    EXPECT_GT(hits, 50);
    EXPECT_LT(hits, 550);
}

TEST(LayerCollision, EdgeCases) {
    Planes none;
    // Touching rectangles do not overlap; one shared column does.
    EXPECT_EQ(TestPixelCollision(0, 0, 10, 10, nullptr, nullptr, 0, 0, 10, 0, 5, 5, nullptr, nullptr, 0, 0, nullptr,
                                 nullptr),
              0);
    // The only shared pixel is 9, 9.
    EXPECT_EQ(TestPixelCollision(0, 0, 10, 10, nullptr, nullptr, 0, 0, 9, 9, 5, 5, nullptr, nullptr, 0, 0, nullptr,
                                 nullptr),
              1);
    // Far out: the sums do not overflow.
    EXPECT_EQ(TestPixelCollision(2147483000, 0, 2000, 10, nullptr, nullptr, 0, 0, 2147483647, 0, 2000, 10, nullptr,
                                 nullptr, 0, 0, nullptr, nullptr),
              1);
    // A shape with a mask and an alpha channel covers only where both do.
    Planes both;
    both.mask = AllocMask(nullptr, 8, 1, 1);
    both.alpha = AllocAlphaChannel(8, 1, 1);
    both.mask->data[0] = 0x80;   // pixel 0
    both.alpha->data[1] = 255;   // pixel 1
    // Each plane covers one pixel, but not the same one, so their intersection is empty.
    EXPECT_EQ(TestPixelCollision(0, 0, 8, 1, both.mask, both.alpha, 0, 0, 0, 0, 8, 1, nullptr, nullptr, 0, 0, nullptr,
                                 nullptr),
              0);
    both.alpha->data[0] = 1;
    EXPECT_EQ(TestPixelCollision(0, 0, 8, 1, both.mask, both.alpha, 0, 0, 0, 0, 8, 1, nullptr, nullptr, 0, 0, nullptr,
                                 nullptr),
              1);
    (void)none;
}

class LayerCollisionCommand : public LayersTest {};

TEST_F(LayerCollisionCommand, BrushesBoxesAndLayers) {
    LayersDisplay d;
    // A 4x4 brush visible only in its top-left pixel, an opaque 4x4 brush.
    std::vector<uint32_t> dot(16, 0);
    dot[0] = 0xFF0000FF;
    ASSERT_EQ(MakeBrush(1, 4, dot, OBJ_ALPHACHANNEL), 0);
    ASSERT_EQ(MakeBrush(2, 4, std::vector<uint32_t>(16, 0xFF00FF00)), 0);
    // Folds an error into the result as its negated code, which cannot be confused with the
    // answers 0 and 1.
    auto collide = [](std::vector<Value> args) {
        Outcome o = Call("Collision", args);
        return o.error ? -o.error : int32_t(o.results[0].number);
    };
    EXPECT_EQ(collide({OBJ_BRUSH, 1, 0, 0, 2, 0, 0}), 1);
    EXPECT_EQ(collide({OBJ_BRUSH, 1, 0, 0, 2, 1, 0}), 0);  // the dot lies left of brush 2
    EXPECT_EQ(collide({VL_BRUSH_VS_BOX, 1, 10, 10, 10, 10, 1, 1}), 1);
    // The box lies inside the brush's rectangle, columns 10 to 13, but touches only transparent
    // pixels.
    EXPECT_EQ(collide({VL_BRUSH_VS_BOX, 1, 10, 10, 11, 10, 3, 3}), 0);
    EXPECT_EQ(collide({OBJ_BOX, 0, 0, 5, 5, 4, 4, 2, 2}), 1);
    EXPECT_EQ(collide({OBJ_BOX, 0, 0, 5, 5, 5, 0, 2, 2}), 0);
    EXPECT_EQ(collide({OBJ_BRUSH, 9, 0, 0, 2, 0, 0}), -ERR_FINDBRUSH);
    EXPECT_EQ(collide({OBJ_SPRITE, 3, 4}), -ERR_SPRITEONSCREEN);
    EXPECT_EQ(collide({5, 1, 2}), -ERR_WRONGUSAGE);
    // Layers as drawn: a part of brush 1 that leaves out the dot.
    ASSERT_EQ(Error("DisplayBrushPart", {1, 1, 0, 20, 20, 3, 4}), 0);
    ASSERT_EQ(Error("DisplayBrush", {2, 20, 20}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 23, 20}), 0);
    // Layer 1 overlaps layer 2 in columns 20 to 22, yet shows only transparent pixels there.
    EXPECT_EQ(collide({OBJ_LAYER, 1, 2}), 0);
    // Layer 3 has its dot at 23, 20, in the last column of layer 2.
    EXPECT_EQ(collide({OBJ_LAYER, 2, 3}), 1);
    EXPECT_EQ(collide({VL_LAYER_VS_BOX, 3, 23, 20, 1, 1}), 1);
    EXPECT_EQ(collide({VL_LAYER_VS_BOX, 3, 24, 20, 3, 3}), 0);
    EXPECT_EQ(collide({OBJ_LAYER, 1, 9}), -ERR_LAYERRANGE);
    // Kept last, because layer lookups fail from here on.
    ASSERT_EQ(Error("DisableLayers", {}), 0);
    EXPECT_EQ(collide({OBJ_LAYER, 1, 2}), -ERR_NOLAYERS);
}

}  // namespace
