// The skin renderer and the triangle rasteriser: an upright quad shows its
// texture rectangle texel for texel (cross-checked against ImageMagick's
// crop), shared edges are drawn once, clipping draws what the unclipped
// triangle draws, the alpha rules, the three pixel layouts, the hot spot and
// transform, hostile coordinates, and random quads against pixman.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "plugins/kavro/tavlin_render.h"
#include "plugins/kavro/tests/support/quad_scene.h"
#include "plugins/kavro/tests/support/ske_files.h"

namespace {

// A drawing surface with its own memory. target points into the two vectors of this very object,
// so a copy would still draw into the original.
struct Canvas {
    int32_t width, height;
    std::vector<uint32_t> pixels;
    // Coverage has its own plane of one byte a pixel. The colour words carry no alpha.
    std::vector<uint8_t> alpha;
    RenderTarget target;
    Canvas(int32_t w, int32_t h, int32_t format = kFormatARGB32)
        : width(w), height(h), pixels(size_t(w) * size_t(h)), alpha(size_t(w) * size_t(h))
    {
        // Set in the body, when both vectors have their final size. Resizing either one later
        // would leave the target with stale pointers. Rows follow each other without gaps, which
        // Pixel and Alpha rely on.
        target = RenderTarget{pixels.data(), alpha.data(), w, h, w, w, format};
    }
    uint32_t Pixel(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint8_t Alpha(int32_t x, int32_t y) const { return alpha[size_t(y) * size_t(width) + size_t(x)]; }
};

// The texture's words as the brush holds them in layout 10 (0x00RRGGBB).
uint32_t Rgb(uint32_t texel)
{
    // Texels have red in the lowest byte and brush words have blue there, so the two swap places
    // and alpha is dropped: 0x80C86432 becomes 0x003264C8.
    return (texel & 0xFF) << 16 | (texel & 0xFF00) | (texel >> 16 & 0xFF);
}

// Draws an upright w x h quad of the whole texture with its top-left corner
// at (x, y), pixel centres on whole numbers.
void DrawUpright(const Canvas &c, const uint32_t *texels, int32_t tw, int32_t th, float x, float y, float w,
                 float h, float u0 = 0, float v0 = 0)
{
    // The texture coordinates span as many texels as the quad has pixels, which makes the scale 1.
    // They are drawn in by 0.01 at each end: from 16 over 32 texels they run from 16.01 to 47.99,
    // so the last pixel does not fetch the neighbouring texel.
    const float u1 = u0 + w - 0.02f, v1 = v0 + h - 0.02f;
    const TriangleVertex q[4] = {{x, y, u0 + 0.01f, v0 + 0.01f},
                                 {x + w, y, u1 + 0.01f, v0 + 0.01f},
                                 {x + w, y + h, u1 + 0.01f, v1 + 0.01f},
                                 {x, y + h, u0 + 0.01f, v1 + 0.01f}};
    // The quad is split along the diagonal from corner 1 to corner 3. Both halves use the same two
    // vertices, so no gap or overlap can come from different coordinates.
    const TriangleVertex first[3] = {q[0], q[1], q[3]}, second[3] = {q[1], q[2], q[3]};
    DrawTexturedTriangle(&c.target, texels, tw, th, first);
    DrawTexturedTriangle(&c.target, texels, tw, th, second);
}

TEST(Render, AnUprightQuadShowsItsTextureRectangle)
{
    kavrotest::TempFolder dir;
    ASSERT_TRUE(kavrotest::Run("/usr/bin/convert -size 64x48 xc: +noise Random -alpha off -depth 8 'rgba:" +
                               dir.Path("skin.rgba") + "'"));
    ASSERT_TRUE(kavrotest::Run("/usr/bin/convert -size 64x48 -depth 8 'rgba:" + dir.Path("skin.rgba") +
                               "' -crop 32x16+16+8 +repage -depth 8 'rgba:" + dir.Path("crop.rgba") + "'"));
    const std::string skin = kavrotest::ReadWhole(dir.Path("skin.rgba"));
    const std::string crop = kavrotest::ReadWhole(dir.Path("crop.rgba"));
    // The sizes are checked before the copies below, which read exactly as many bytes as the files
    // hold.
    ASSERT_EQ(skin.size(), 64u * 48 * 4);
    ASSERT_EQ(crop.size(), 32u * 16 * 4);
    std::vector<uint32_t> texels(64 * 48), cropped(32 * 16);
    // The bytes red, green, blue, alpha become one word with red lowest on a little-endian
    // machine, the order that Rgb expects.
    memcpy(texels.data(), skin.data(), skin.size());
    memcpy(cropped.data(), crop.data(), crop.size());
    // Rectangle (16, 8, 32, 16) at scale 1: brush pixels 10..41 x 20..35.
    Canvas c(64, 64);
    // Pixel centres lie on whole numbers, so a corner at 9.5 is half a pixel before pixel 10, and
    // 9.5 + 32 = 41.5 ends just after pixel 41.
    DrawUpright(c, texels.data(), 64, 48, 9.5f, 19.5f, 32, 16, 16, 8);
    int32_t drawn = 0;
    for (int32_t y = 0; y < 64; y++) {
        for (int32_t x = 0; x < 64; x++) {
            const bool inside = x >= 10 && x < 42 && y >= 20 && y < 36;
            if (inside) {
                ASSERT_EQ(c.Pixel(x, y), Rgb(cropped[size_t(y - 20) * 32 + size_t(x - 10)])) << x << "," << y;
            }
            // Pixels outside must keep alpha 0, so a row or column too many is caught even if its
            // colour happens to be right.
            ASSERT_EQ(c.Alpha(x, y), inside ? 255 : 0) << x << "," << y;
            drawn += inside;
        }
    }
    EXPECT_EQ(drawn, 32 * 16);
}

TEST(Render, TrianglesThatShareAnEdgeDrawItsPixelsOnce)
{
    // Half alpha: a pixel drawn twice would reach 255.
    std::vector<uint32_t> texels(64 * 32, 0x80FFFFFFu);
    for (int n = 0; n < 200; n++) {
        Canvas c(200, 200);
        kavrotest::QuadScene scene;
        kavrotest::MakeTexture(&scene, uint32_t(n), kavrotest::TextureAlpha::kOpaque);
        // Replaces the texture just made by a uniform half-transparent one. The assignment may
        // move the vector's memory, so the image's pointer has to be set again on the next line.
        scene.texels = texels;
        scene.image.pixels = scene.texels.data();
        kavrotest::MakeQuads(&scene, 1, 80, 80, uint32_t(n));
        // The quad is made for an area of 80 x 80. Moved by 60 it has a margin of 60 on every side
        // of the 200 x 200 canvas, so clipping does not affect the count.
        RenderInstance(&scene.instance, &c.target, 60, 60);
        int32_t covered = 0;
        for (uint8_t a : c.alpha) {
            ASSERT_TRUE(a == 0 || a == 128) << n;
            covered += a != 0;
        }
        // A turned quad does not cover exactly 64 x 32 = 2048 pixel centres, so an eighth, 256
        // pixels, is allowed either way. Together with the check above this rules out both gaps
        // and double drawing.
        EXPECT_LE(std::abs(covered - 64 * 32), 64 * 32 / 8) << n;
    }
}

TEST(Render, AClippedTriangleDrawsWhatTheUnclippedOneDraws)
{
    kavrotest::QuadScene scene;
    kavrotest::MakeTexture(&scene, 3, kavrotest::TextureAlpha::kRandom);
    std::mt19937 random(11);
    // Vertices on the 1/16 pixel grid, so that moving them by whole pixels
    // changes nothing of their fixed-point form.
    std::uniform_int_distribution<int32_t> grid(-40 * 16, 120 * 16);
    for (int n = 0; n < 300; n++) {
        TriangleVertex v[3];
        for (TriangleVertex &vertex : v) {
            // Sixteenths are exact in a float, both here and after 100 is added below.
            vertex.x = float(grid(random)) / 16;
            vertex.y = float(grid(random)) / 16;
            vertex.u = float(random() % 6400) / 100;
            vertex.v = float(random() % 3200) / 100;
        }
        // Vertices lie between -40 and 120. Moved by 100 they are between 60 and 220, wholly
        // inside the large canvas, while the small one cuts off whatever leaves 64 x 48.
        Canvas whole(256, 256), part(64, 48);
        TriangleVertex moved[3];
        for (int k = 0; k < 3; k++) {
            moved[k] = v[k];
            moved[k].x += 100;
            moved[k].y += 100;
        }
        DrawTexturedTriangle(&whole.target, scene.texels.data(), 64, 32, moved);
        DrawTexturedTriangle(&part.target, scene.texels.data(), 64, 32, v);
        for (int32_t y = 0; y < 48; y++) {
            for (int32_t x = 0; x < 64; x++) {
                // Must hold exactly, colours included: clipping may not shift the point from which
                // the texture coordinates are stepped.
                ASSERT_EQ(part.Pixel(x, y), whole.Pixel(x + 100, y + 100)) << n << " " << x << "," << y;
                ASSERT_EQ(part.Alpha(x, y), whole.Alpha(x + 100, y + 100)) << n << " " << x << "," << y;
            }
        }
    }
    // Wholly outside, degenerate or hostile: nothing drawn, nothing read.
    Canvas c(32, 32);
    const TriangleVertex hostile[][3] = {
        {{-50, 0, 0, 0}, {-40, 0, 0, 0}, {-45, 30, 0, 0}},
        {{5, 5, 0, 0}, {10, 10, 0, 0}, {15, 15, 0, 0}},
        {{NAN, 0, 0, 0}, {10, 0, 0, 0}, {0, 10, 0, 0}},
        {{0, 0, 0, 0}, {1e30f, 0, 0, 0}, {0, 1e30f, 0, 0}},
        {{0, 0, INFINITY, 0}, {30, 0, 0, 0}, {0, 30, 0, 0}},
        {{-1e7f, -1e7f, 0, 0}, {1e7f, -1e7f, 1e9f, 0}, {0, 1e7f, 0, -1e9f}},
    };
    // The rows are, in turn: left of the canvas, three points on one line, a NaN, coordinates far
    // too large, an infinite texture coordinate, and a triangle around the whole canvas. The last
    // one differs from the one drawn below in its corners at 1e7 instead of 4e6, and is dropped.
    for (const auto &t : hostile)
        DrawTexturedTriangle(&c.target, scene.texels.data(), 64, 32, t);
    EXPECT_EQ(c.alpha, std::vector<uint8_t>(32 * 32));
    // A large triangle whose texture coordinates leave the texture far
    // behind: the fetches stay inside it.
    const TriangleVertex far[3] = {{-4e6f, -4e6f, 0, 0}, {4e6f, -4e6f, 1e9f, 0}, {0, 4e6f, 0, -1e9f}};
    const std::vector<uint32_t> opaque(64 * 32, 0xFF000000u);
    // The texture is opaque throughout, so wherever the fetches land inside it, each covered pixel
    // gets alpha 255. The triangle surrounds the canvas, so that is every pixel.
    DrawTexturedTriangle(&c.target, opaque.data(), 64, 32, far);
    EXPECT_EQ(c.alpha, std::vector<uint8_t>(32 * 32, 255));
}

TEST(Render, TexelAlphaBlendsOverThePixel)
{
    struct Case {
        uint32_t texel;    // bytes red, green, blue, alpha
        uint32_t pixel;    // 0x00RRGGBB before
        uint8_t alpha;     // before
        uint32_t result;
        // Not the sum of both alphas: a partly transparent texel over a pixel that already has
        // some alpha leaves 255. Only over alpha 0 does the pixel take the texel's own value.
        uint8_t resultAlpha;
    };
    // The products are cut off, not rounded. In the first row 128 * 0x32 >> 8 is 25, giving
    // 0x00193264 in all. In the second the old pixel's weight is 255 * 127 >> 8 = 126, so white
    // adds 125 to each colour. Alpha 0 changes nothing and alpha 255 replaces the colour.
    const Case cases[] = {
        {0x80C86432u, 0, 0, ((128 * 0x32) >> 8) << 16 | ((128 * 0x64) >> 8) << 8 | ((128 * 0xC8) >> 8), 128},
        {0x80C86432u, 0x00FFFFFFu, 255, ((128 * 0x32 >> 8) + (126 * 255 >> 8)) * 0x10000u +
                                           ((128 * 0x64 >> 8) + (126 * 255 >> 8)) * 0x100u +
                                           ((128 * 0xC8 >> 8) + (126 * 255 >> 8)),
         255},
        {0x00C86432u, 0x00123456u, 77, 0x00123456u, 77},
        {0xFFC86432u, 0x00123456u, 3, 0x003264C8u, 255},
        {0x40000000u, 0x00FFFFFFu, 200, ((200 * 191 >> 8) * 255 >> 8) * 0x010101u, 255},
    };
    for (const Case &k : cases) {
        Canvas c(4, 4);
        std::fill(c.pixels.begin(), c.pixels.end(), k.pixel);
        std::fill(c.alpha.begin(), c.alpha.end(), k.alpha);
        // All four texels are equal, so the result does not depend on which one a pixel fetches.
        const uint32_t texels[4] = {k.texel, k.texel, k.texel, k.texel};
        // Covers pixels 0 and 1 in both directions; pixel (3, 3) stays outside and must keep its
        // old colour.
        DrawUpright(c, texels, 2, 2, -0.5f, -0.5f, 2, 2);
        EXPECT_EQ(c.Pixel(1, 1), k.result) << std::hex << k.texel;
        EXPECT_EQ(c.Alpha(1, 1), k.resultAlpha) << std::hex << k.texel;
        EXPECT_EQ(c.Pixel(3, 3), k.pixel);
    }
}

TEST(Render, TheThreeLayoutsHoldTheSameColours)
{
    kavrotest::QuadScene scene;
    kavrotest::MakeTexture(&scene, 5, kavrotest::TextureAlpha::kRandom);
    kavrotest::MakeQuads(&scene, 40, 96, 96, 5);
    Canvas argb(96, 96, kFormatARGB32), bgra(96, 96, kFormatBGRA32), rgba(96, 96, kFormatRGBA32);
    for (Canvas *c : {&argb, &bgra, &rgba})
        RenderInstance(&scene.instance, &c->target, 0, 0);
    ASSERT_EQ(argb.alpha, bgra.alpha);
    ASSERT_EQ(argb.alpha, rgba.alpha);
    for (size_t i = 0; i < argb.pixels.size(); i++) {
        const uint32_t p = argb.pixels[i];
        // The same colour in the other byte orders: 0x00123456 becomes 0x56341200 here and
        // 0x12345600 in the next check. The low byte stays 0, because alpha lives in its own
        // plane.
        ASSERT_EQ(bgra.pixels[i], (p & 0xFF) << 24 | (p & 0xFF00) << 8 | (p >> 8 & 0xFF00)) << i;
        ASSERT_EQ(rgba.pixels[i], p << 8) << i;
    }
}

TEST(Render, TheHotSpotAndTransformPlaceTheSkeleton)
{
    // One quad around the skeleton point (10, 0); the hot spot pin at
    // (10, 0) puts it at the brush point (x, y).
    kavrotest::QuadScene scene;
    kavrotest::MakeTexture(&scene, 9, kavrotest::TextureAlpha::kOpaque);
    scene.textureWidth = 64;
    TavlinQuad q = {};
    const TavlinPoint corners[4] = {{9, -1}, {11, -1}, {11, 1}, {9, 1}};
    for (int k = 0; k < 4; k++) {
        q.corners[k] = corners[k];
        // Corners 1 and 2 are on the right, 2 and 3 at the bottom. The coordinates span two texels
        // for a quad two units wide.
        q.uv[k] = TavlinPoint{k == 1 || k == 2 ? 1.99f : 0.01f, k >= 2 ? 1.99f : 0.01f};
    }
    q.image = &scene.image;
    TavlinPosedPin pins[2] = {{0, 0, 0}, {10, 0, 4}};
    TavlinInstance inst = {};
    inst.scaleX = inst.scaleY = 1;
    // The pose borrows the local quad and pins instead of owning arrays, so these pointers are
    // cleared again at the end of the test.
    inst.pose.quads = &q;
    inst.pose.quadCount = 1;
    inst.pose.positions = pins;
    inst.pose.positionCount = 2;
    const struct {
        uint32_t hotSpot;
        float rotation, scale;
        int32_t x0, y0;  // the top-left pixel drawn
    } cases[] = {
        {4, 0, 1, 39, 19},     // hot spot (10, 0): the skeleton origin at (30, 20)
        {0, 0, 1, 29, 19},     // hot spot the root at (0, 0): the quad at (30, 20)
        {7, 0, 1, 29, 19},     // no such pin: (0, 0)
        {0, 3.14159265f / 2, 1, 19, 29},  // turned a quarter clockwise: (20, 30)
        {0, 0, 2, 38, 18},     // twice the size: 4x4 pixels from (38, 18)
    };
    for (const auto &k : cases) {
        Canvas c(64, 64);
        inst.hotSpot = k.hotSpot;
        inst.rotation = k.rotation;
        inst.scaleX = inst.scaleY = k.scale;
        // The hot spot's position is added to the brush point. In the first row the left edge is 9
        // + 10 + 20 = 39; with a hot spot at (0, 0) it is 9 + 20 = 29. The quarter turn takes (x,
        // y) to (-y, x), so the quad starts at (-1, 9) and is drawn from (19, 29). Scale 2 gives
        // 18 + 20 = 38.
        RenderInstance(&inst, &c.target, 20, 20);
        int32_t x0 = -1, y0 = -1, count = 0;
        for (int32_t y = 0; y < 64; y++) {
            for (int32_t x = 0; x < 64; x++) {
                // The count is only raised for drawn pixels. Rows are scanned from the top and
                // each from the left, so the first hit is the top-left pixel of an upright square.
                if (c.Alpha(x, y) != 0 && count++ == 0) {
                    x0 = x;
                    y0 = y;
                }
            }
        }
        EXPECT_EQ(x0, k.x0) << k.hotSpot << " " << k.rotation << " " << k.scale;
        EXPECT_EQ(y0, k.y0) << k.hotSpot << " " << k.rotation << " " << k.scale;
        // The square is two units wide, so it covers 2 x 2 = 4 pixels, and 16 at twice the size.
        // Edges fall on pixel centres here, so only two of the four sides may include them.
        EXPECT_EQ(count, int32_t(4 * k.scale * k.scale)) << k.hotSpot << " " << k.rotation;
    }
    inst.pose.quads = nullptr;
    inst.pose.positions = nullptr;
}

TEST(Render, RandomOpaqueQuadsMatchPixmanOffTheirEdges)
{
    kavrotest::QuadScene scene;
    kavrotest::MakeTexture(&scene, 1, kavrotest::TextureAlpha::kOpaque);
    const int32_t w = 320, h = 240;
    kavrotest::MakeQuads(&scene, 60, w, h, 1);
    // One quad at a time: pixels near an edge (within a pixel) may differ.
    int64_t compared = 0, different = 0;
    for (size_t i = 0; i < scene.quads.size(); i++) {
        kavrotest::QuadScene one = scene;
        // Copying the scene copies its pointers as well. The image, the quad and the pose must
        // each be pointed at the copy's own data, or they would still use the original scene.
        one.image.pixels = one.texels.data();
        one.quads = {scene.quads[i]};
        one.quads[0].image = &one.image;
        one.instance.pose.quads = one.quads.data();
        one.instance.pose.quadCount = 1;
        Canvas ours(w, h);
        RenderInstance(&one.instance, &ours.target, 0, 0);
        std::vector<uint32_t> theirs(size_t(w) * size_t(h));
        // The row length is given in bytes here, unlike in RenderTarget. The pixels stay owned by
        // the vector, so releasing the image does not free them.
        pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, theirs.data(), w * 4);
        kavrotest::PixmanScene p = kavrotest::MakePixmanScene(&one, w, h);
        kavrotest::PixmanDraw(p, dst);
        kavrotest::FreePixmanScene(&p);
        pixman_image_unref(dst);
        const TavlinQuad &q = one.quads[0];
        for (int32_t y = 0; y < h; y++) {
            for (int32_t x = 0; x < w; x++) {
                // Distance from each edge, inside positive.
                float inside = 1e9f;
                for (int e = 0; e < 4; e++) {
                    const TavlinPoint a = q.corners[e], b = q.corners[(e + 1) % 4];
                    const float ex = b.x - a.x, ey = b.y - a.y, len = std::sqrt(ex * ex + ey * ey);
                    // The cross product divided by the edge's length is the distance to that edge,
                    // and the smallest of the four decides. For a top edge from (0, 0) to (10, 0),
                    // the point (5, 3) gives -30 / -10 = 3, positive inside because y grows
                    // downwards.
                    inside = std::fmin(inside, ((float(x) - a.x) * ey - (float(y) - a.y) * ex) / -len);
                }
                // Coverage is left out of the comparison here, as the two rasterisers need not
                // agree on pixels that an edge passes through.
                if (std::fabs(inside) < 1.0f)
                    continue;
                compared++;
                const uint32_t mine = ours.Pixel(x, y), reference = theirs[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF;
                // Away from the edges there is no tolerance for coverage: full alpha inside and
                // none outside.
                ASSERT_EQ(ours.Alpha(x, y), inside > 0 ? 255 : 0) << i << " " << x << "," << y;
                different += mine != reference;
            }
        }
    }
    // Texel boundaries fall a rounding apart between the two mappings.
    EXPECT_GT(compared, 60 * 64 * 32 / 2);
    // Allows two differing colours in a thousand. The count includes the pixels outside the quad,
    // which are blank in both pictures.
    EXPECT_LE(double(different) / double(compared), 0.002) << different << " of " << compared;
}

}  // namespace
