/*
 * Compares the alpha blend kernels with a separate per-channel reference and with each other.
 * Random scenes supply source, target and plane with different offsets and row lengths, a job
 * record points the kernel at them, and the target is then checked inside and around the blended
 * area. Further tests cover the plane values 0 and 255, each level from 0 to 255, empty areas, the
 * copy that treats the plane as a yes or no, and the choice of the SIMD path. A job stores bare
 * pointers, so its pictures must outlive it.
 */
#include "imaging/kernels/blend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/pixel_format.h"

namespace {

// The blend as this test states it, independent of the kernel: read the
// three channels of each pixel by the layout's byte positions, blend with a
// floor division, write them back with the spare byte 0.
struct Layout {
    int32_t format;
    int red, green, blue;  // bit positions of the channels in the stored word
};

// Format 4 has the same channel positions as 10: the kernels are expected to treat its pixels as
// 32-bit words here.
const Layout kLayouts[] = {
    {10, 16, 8, 0}, {11, 8, 16, 24}, {12, 24, 16, 8}, {13, 0, 8, 16}, {4, 16, 8, 0},
};

// Rounds towards minus infinity, where C++ division rounds towards zero: -1 gives -(256 / 256) =
// -1, not 0.
int FloorDiv256(int v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); }

// Levels 0 and 255 return a whole word, spare byte included. Without the case for 255, white over
// black would reach just 255 * 255 / 256 = 254. Between them the floor matters for falling
// channels: 255 to 0 at level 128 is 255 + floor(-32640 / 256) = 255 - 128 = 127.
uint32_t ReferenceBlend(const Layout &l, uint32_t s, uint32_t t, int a) {
    if (a == 0) return t;
    if (a == 255) return s;
    uint32_t out = 0;
    for (int shift : {l.red, l.green, l.blue}) {
        const int sv = (s >> shift) & 0xFF, tv = (t >> shift) & 0xFF;
        out |= static_cast<uint32_t>(tv + FloorDiv256((sv - tv) * a)) << shift;
    }
    return out;
}

struct Picture {
    // pixelsPerRow must stay declared before pixels: members are initialised in declaration order,
    // and the size of the vector uses it.
    int32_t width, height, pixelsPerRow;
    std::vector<uint32_t> pixels;
    Picture(int32_t w, int32_t h, int32_t spare) : width(w), height(h), pixelsPerRow(w + spare), pixels(pixelsPerRow * h) {}
};

struct Scene {
    Picture src, dst;
    std::vector<uint8_t> plane;
    int32_t planeBytesPerRow;
};

// Random pictures and a plane that holds runs of 0 and 255 (the fast
// paths) as well as every level in between.
Scene RandomScene(std::mt19937 &rng, int32_t w, int32_t h) {
    Scene s{Picture(w + 5, h + 3, 3), Picture(w + 7, h + 2, 1), {}, w + 9};
    for (auto &v : s.src.pixels) v = rng();
    for (auto &v : s.dst.pixels) v = rng();
    s.plane.resize(static_cast<size_t>(s.planeBytesPerRow) * (h + 4));
    size_t i = 0;
    while (i < s.plane.size()) {
        const int kind = rng() % 4;
        const size_t run = 1 + rng() % 20;
        for (size_t k = 0; k < run && i < s.plane.size(); ++k, ++i)
            s.plane[i] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(rng());
    }
    return s;
}

// The x offsets 2, 3 and 4 differ, so a kernel that mixes up source, plane and target columns
// fails. They fit the margins RandomScene adds: the target is w + 7 wide, which leaves 4 pixels
// before the area and 3 after it.
vlAlphaBlendJob JobFor(Scene &s, int32_t format, int32_t w, int32_t h) {
    vlAlphaBlendJob job{};
    job.srcPixels = s.src.pixels.data();
    job.srcX = 2;
    job.srcY = 1;
    job.planeX = 3;
    job.planeY = 2;
    job.srcPixelsPerRow = s.src.pixelsPerRow;
    job.dstPixels = s.dst.pixels.data();
    job.dstX = 4;
    job.dstY = 1;
    job.dstPixelsPerRow = s.dst.pixelsPerRow;
    job.width = w;
    job.height = h;
    job.planeData = s.plane.data();
    job.planeBytesPerRow = s.planeBytesPerRow;
    job.pixelFormat = format;
    return job;
}

TEST(Blend, WhiteOverBlackAtHalfGives127) {
    for (const Layout &l : kLayouts) {
        // White is converted as format 10 for format 4, so that all three 8-bit channels of the
        // word are 255.
        const uint32_t white = ConvertColorToPixel(0xFFFFFF, l.format == 4 ? 10 : l.format);
        uint32_t src = white, dst = 0;
        const uint8_t plane = 128;
        vlAlphaBlendJob job{};
        job.srcPixels = &src;
        job.dstPixels = &dst;
        job.planeData = &plane;
        job.width = job.height = 1;
        job.srcPixelsPerRow = job.dstPixelsPerRow = job.planeBytesPerRow = 1;
        job.pixelFormat = l.format;
        BlendPixelsThroughAlpha(&job);
        for (int shift : {l.red, l.green, l.blue}) EXPECT_EQ((dst >> shift) & 0xFF, 127u) << l.format;
    }
}

// The two end levels bypass the arithmetic, so the top or bottom byte that a blend would set to 0
// is kept.
TEST(Blend, FullAndEmptyPlaneBytesKeepTheSpareByte) {
    for (const Layout &l : kLayouts) {
        uint32_t src[2] = {0xA1B2C3D4, 0x11223344}, dst[2] = {0x55667788, 0x99AABBCC};
        const uint8_t plane[2] = {255, 0};
        vlAlphaBlendJob job{};
        job.srcPixels = src;
        job.dstPixels = dst;
        job.planeData = plane;
        job.width = 2;
        job.height = 1;
        job.srcPixelsPerRow = job.dstPixelsPerRow = job.planeBytesPerRow = 2;
        job.pixelFormat = l.format;
        BlendPixelsThroughAlpha(&job);
        EXPECT_EQ(dst[0], 0xA1B2C3D4u);  // the source as it is
        EXPECT_EQ(dst[1], 0x99AABBCCu);  // untouched
    }
}

// Every kernel path (the chosen one and the scalar reference) against the
// reference of this test, over seeded random scenes; a failure names its seed.
TEST(Blend, MatchesTheReferenceOverRandomScenes) {
    const uint32_t base = 20260101;
    for (uint32_t seed = base; seed < base + 60; ++seed) {
        std::mt19937 rng(seed);
        const int32_t w = 1 + static_cast<int32_t>(rng() % 70), h = 1 + static_cast<int32_t>(rng() % 6);
        // Sixty consecutive seeds use each of the five layouts twelve times.
        const Layout &l = kLayouts[seed % 5];
        const Scene start = RandomScene(rng, w, h);
        for (int path = 0; path < 2; ++path) {
            Scene s = start;
            // The job is built from this copy, not from start, because it points into the vectors
            // of the scene it is given.
            vlAlphaBlendJob job = JobFor(s, l.format, w, h);
            if (path == 0)
                BlendPixelsThroughAlpha(&job);
            else
                BlendPixelsThroughAlphaScalar(&job);
            for (int32_t y = 0; y < s.dst.height; ++y) {
                for (int32_t x = 0; x < s.dst.width; ++x) {
                    const uint32_t before = start.dst.pixels[y * s.dst.pixelsPerRow + x];
                    uint32_t want = before;
                    const int32_t c = x - job.dstX, r = y - job.dstY;
                    if (c >= 0 && c < w && r >= 0 && r < h) {
                        const uint32_t sp = start.src.pixels[(job.srcY + r) * s.src.pixelsPerRow + job.srcX + c];
                        const int a = start.plane[(job.planeY + r) * s.planeBytesPerRow + job.planeX + c];
                        want = ReferenceBlend(l, sp, before, a);
                    }
                    ASSERT_EQ(s.dst.pixels[y * s.dst.pixelsPerRow + x], want)
                        << "seed " << seed << " path " << path << " format " << l.format << " at "
                        << x << "," << y;
                }
            }
        }
    }
}

TEST(Blend, EveryLevelAndChannelPairAgreesWithTheScalarKernel) {
    // All 256 levels x a spread of channel values, in one row per level.
    const int32_t w = 256;
    std::vector<uint32_t> src(w), dst(w), ref(w);
    std::vector<uint8_t> plane(w);
    for (int32_t format : {10, 11, 12, 13}) {
        for (int a = 0; a < 256; ++a) {
            for (int32_t x = 0; x < w; ++x) {
                // Bytes alternate between x and 255 - x, while the target bytes are all 255 - x.
                // For x = 16 that is 0x10EF10EF over 0xEFEFEFEF, so equal, rising and falling
                // channels occur.
                src[x] = static_cast<uint32_t>(x) * 0x01010101u ^ 0x00FF00FFu;
                dst[x] = static_cast<uint32_t>(255 - x) * 0x01010101u;
                plane[x] = static_cast<uint8_t>(a);
            }
            // Copied before the first blend, because the kernel overwrites its target.
            ref = dst;
            vlAlphaBlendJob job{};
            job.srcPixels = src.data();
            job.planeData = plane.data();
            job.width = w;
            job.height = 1;
            job.srcPixelsPerRow = job.dstPixelsPerRow = job.planeBytesPerRow = w;
            job.pixelFormat = format;
            job.dstPixels = dst.data();
            BlendPixelsThroughAlpha(&job);
            job.dstPixels = ref.data();
            BlendPixelsThroughAlphaScalar(&job);
            ASSERT_EQ(dst, ref) << "format " << format << " level " << a;
        }
    }
}

// Zero and negative sides must both do nothing. A blend that ran would show: 2 + floor((1 - 2) *
// 200 / 256) = 1.
TEST(Blend, EmptyAreaChangesNothing) {
    uint32_t src = 1, dst = 2;
    const uint8_t plane = 200;
    for (int32_t w : {0, -1}) {
        vlAlphaBlendJob job{};
        job.srcPixels = &src;
        job.dstPixels = &dst;
        job.planeData = &plane;
        job.width = w;
        job.height = 1;
        job.pixelFormat = 10;
        BlendPixelsThroughAlpha(&job);
        BltPixelsWhereAlpha(&job);
        job.width = 1;
        job.height = w;
        BlendPixelsThroughAlpha(&job);
        BltPixelsWhereAlpha(&job);
    }
    EXPECT_EQ(dst, 2u);
}

// No blending takes place here: a plane byte of 1 copies the whole source word just as 255 does.
TEST(BltWhereAlpha, CopiesExactlyWhereThePlaneIsSet) {
    std::mt19937 rng(99);
    const int32_t w = 29, h = 4;
    const Scene start = RandomScene(rng, w, h);
    Scene s = start;
    vlAlphaBlendJob job = JobFor(s, 12, w, h);
    BltPixelsWhereAlpha(&job);
    for (int32_t y = 0; y < s.dst.height; ++y) {
        for (int32_t x = 0; x < s.dst.width; ++x) {
            uint32_t want = start.dst.pixels[y * s.dst.pixelsPerRow + x];
            const int32_t c = x - job.dstX, r = y - job.dstY;
            if (c >= 0 && c < w && r >= 0 && r < h &&
                start.plane[(job.planeY + r) * s.planeBytesPerRow + job.planeX + c] != 0)
                want = start.src.pixels[(job.srcY + r) * s.src.pixelsPerRow + job.srcX + c];
            ASSERT_EQ(s.dst.pixels[y * s.dst.pixelsPerRow + x], want) << x << "," << y;
        }
    }
}

TEST(Blend, FastPathIsChosenUnlessSwitchedOff) {
    const char *off = std::getenv("VL_NO_SIMD");
    // Unset, empty and exactly "0" leave the fast path on; other values, "00" included, switch it
    // off.
    const bool switchedOff = off && *off && !(off[0] == '0' && !off[1]);
    if (switchedOff) {
        EXPECT_FALSE(BlendUsesSimd());
    } else {
#if defined(__SSE2__)
        EXPECT_TRUE(BlendUsesSimd());
#endif
    }
}

}  // namespace
