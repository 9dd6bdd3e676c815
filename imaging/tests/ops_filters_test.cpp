// Filters and effect kernels: kernel widths, the convolution letters and
// their edge cases, huge radii, the fast convolution, swirl and ripple
// against their scalar rules over seeded random cases, oil paint,
// pixelate, monochrome, the integer square root, dissolve and roll.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "base/error_codes.h"
#include "imaging/kernels/effects.h"
#include "imaging/ops/convolve.h"
#include "imaging/ops/filters.h"
#include "imaging/tests/support/convolve_twice.h"
#include "imaging/tests/support/op_images.h"

namespace {

// SetUp runs before each test of this fixture and selects PIXFMT_ARGB32, so a format chosen by an
// earlier test doesn't carry over. The EffectKernels and DissolveMask tests below do without the
// fixture, because they hand plain arrays straight to the kernels.
class OpsFilters : public ::testing::Test {
protected:
    void SetUp() override { UseFormat(PIXFMT_ARGB32); }
};

TEST_F(OpsFilters, KernelWidths) {
    // With a positive radius the width follows from it and sigma has no say: radius 2.5 rounds up
    // to 3 and gives 2 * 3 + 1 = 7, although sigma is 9. Radius 0 or below derives the width from
    // sigma, so {-1, 2} gives the same 11 as {0, 2}. The limit caps huge inputs at 41. The two
    // functions differ at the extremes: a tiny sigma gives 1 in one dimension but 3 in two, and a
    // NAN sigma gives 1 against the full limit.
    struct Case { double radius, sigma; int64_t limit, w1, w2; } cases[] = {
        {0, 0.5, 1000, 3, 3}, {0, 1, 1000, 7, 7},     {0, 2, 1000, 11, 11},
        {0, 3, 1000, 15, 15}, {2.5, 9, 1000, 7, 7},   {0, 1e-11, 1000, 1, 3},
        {1e9, 1, 41, 41, 41}, {1e300, 1, 41, 41, 41}, {0, 1e9, 41, 41, 41},
        {0, NAN, 41, 1, 41}, {-1, 2, 1000, 11, 11},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KernelWidth1D(c.radius, c.sigma, c.limit), c.w1) << c.radius << " " << c.sigma;
        EXPECT_EQ(KernelWidth2D(c.radius, c.sigma, c.limit), c.w2) << c.radius << " " << c.sigma;
    }
}

// Builds the picture from the seed, filters it in place and returns a copy of its pixels, so the
// bitmap can be freed here. Equal seeds and sizes give equal pictures, which means two calls can
// be compared for the effect of letter, radius and sigma alone. The check inside is an EXPECT
// because gtest's ASSERT macros need a function that returns void.
std::vector<uint32_t> Convolved(int32_t letter, double radius, double sigma, uint32_t seed,
                                int32_t w = 12, int32_t h = 9) {
    vlBitMap *b = RandomBitMap(w, h, seed);
    EXPECT_EQ(ConvolveBitMap(letter, b, nullptr, w, h, radius, sigma, nullptr), 0);
    auto out = Words(b, w, h);
    FreeBitMap(b);
    return out;
}

TEST_F(OpsFilters, ConvolutionEdgeCases) {
    // Same size and seed as the pictures Convolved makes below, so these words are their
    // unfiltered input.
    vlBitMap *orig = RandomBitMap(12, 9, 1);
    const auto original = Words(orig, 12, 9);
    FreeBitMap(orig);
    // Radius 0 forces sigma 1: sigma 5 and sigma 1 blur alike.
    EXPECT_EQ(Convolved('b', 0, 5, 1), Convolved('b', 0, 1, 1));
    // Without this line the equality above would also hold for a blur that does nothing.
    EXPECT_NE(Convolved('b', 0, 1, 1), original);
    // Sigma 0 with a radius: nothing happens.
    EXPECT_EQ(Convolved('b', 2, 0, 1), original);
    // A kernel wider than the picture: nothing happens.
    vlBitMap *small = RandomBitMap(5, 5, 2);
    const auto before = Words(small, 5, 5);
    // Radius 3 asks for 2 * 3 + 1 = 7 pixels, more than the 5 on either side of the picture.
    ConvolveBitMap('g', small, nullptr, 5, 5, 3, 0, nullptr);
    EXPECT_EQ(Words(small, 5, 5), before);
    FreeBitMap(small);
    // Unknown letters do nothing.
    EXPECT_EQ(Convolved('x', 1, 1, 1), original);
    // The edge matrix sums to 0: a uniform picture turns black.
    vlBitMap *flat = MakeBitMap(8, 8, [](int32_t, int32_t) { return 0x808080u; });
    // Radius 0 forces sigma 1 here too, so a sigma of 0 doesn't skip the filter as it does with
    // radius 2 above. The two-dimensional width for sigma 1 is 7, which still fits into 8 x 8.
    ConvolveBitMap('g', flat, nullptr, 8, 8, 0, 0, nullptr);
    for (uint32_t c : Colours(flat, 8, 8)) EXPECT_EQ(c, 0u);
    // Blur, sharpen and emboss keep a uniform picture.
    for (int32_t letter : {'b', 's', 'e'}) {
        vlBitMap *u = MakeBitMap(8, 8, [](int32_t, int32_t) { return 0x408020u; });
        ConvolveBitMap(letter, u, nullptr, 8, 8, 1, 1, nullptr);
        // The shift leaves the highest of the three channels, 0x40 of 0x408020. The tolerance of 1
        // leaves room for rounding in the weighted sum.
        for (uint32_t c : Colours(u, 8, 8)) EXPECT_NEAR(static_cast<double>(c >> 16), 0x40, 1) << char(letter);
        FreeBitMap(u);
    }
    FreeBitMap(flat);
    // With neither a picture nor an alpha channel there is nothing to filter, and that counts as
    // success.
    EXPECT_EQ(ConvolveBitMap('b', nullptr, nullptr, 4, 4, 1, 1, nullptr), 0);
}

TEST_F(OpsFilters, AlphaOnlyBlurLeavesPixels) {
    vlAlphaChannel *a = AllocAlphaChannel(9, 9, 1);
    // One bright byte at column 4, row 4, the centre of the 9 x 9 channel. Rows are stepped by
    // bytesPerRow, which may be larger than the width. The blur has to lower this peak and raise
    // its left neighbour at (3, 4).
    a->data[4 * a->bytesPerRow + 4] = 255;
    ASSERT_EQ(ConvolveBitMap('b', nullptr, a, 9, 9, 2, 1, nullptr), 0);
    EXPECT_GT(AlphaAt(a, 3, 4), 0);
    EXPECT_LT(AlphaAt(a, 4, 4), 255);
    FreeAlphaChannel(a);
}

TEST_F(OpsFilters, HugeRadiiEndQuickly) {
    const auto start = std::chrono::steady_clock::now();
    // The three radii fail in different ways if they are used unlimited: 1e9 still fits an int32_t
    // but makes an enormous kernel, 2147483647 overflows it in 2 * r + 1, and 1e300 fits no
    // integer type at all.
    for (double radius : {1e9, 2147483647.0, 1e300}) {
        vlBitMap *b = RandomBitMap(16, 10, 3);
        vlAlphaChannel *a = RandomAlpha(16, 10, 4);
        // The three filters run one after another on the same planes, so the later ones get
        // already filtered input. That is fine here, as the return codes and the time are what
        // counts. The blur gets a huge sigma as well.
        EXPECT_EQ(ConvolveBitMap('b', b, a, 16, 10, radius, radius / 3, nullptr), 0);
        EXPECT_EQ(ConvolveBitMap('s', b, a, 16, 10, radius, 1, nullptr), 0);
        EXPECT_EQ(CharcoalBitMap(b, a, 16, 10, radius, 1), 0);
        FreeBitMap(b);
        FreeAlphaChannel(a);
    }
    // One limit for all nine calls. It holds as long as the work depends on the size of the
    // picture and not on the radius.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The fast convolution against the scalar rule; a failure names its seed.
TEST_F(OpsFilters, FastConvolutionMatchesTheScalarRule) {
    for (uint32_t seed = 1; seed <= 40; seed++) {
        // A fresh generator for each seed lets a failing case be replayed alone. The meaning of a
        // seed depends on the number and order of the draws below, so an added or moved draw
        // changes the cases.
        std::mt19937 rng(seed);
        const bool big = seed % 10 == 0;
        // Seeds 10, 20, 30 and 40 make pictures of at least 600 x 450 = 270,000 pixels. The others
        // go down to 1 x 1, where the kernel is often wider than the picture.
        const int32_t w = big ? 600 + rng() % 200 : 1 + rng() % 40, h = big ? 450 : 1 + rng() % 30;
        const int32_t letters[4] = {'b', 'e', 'g', 's'};
        vlConvolveJob job{};
        job.letter = letters[rng() % 4];
        // A quarter of the draws force radius 0; the rest give 0.0 to 5.9 in steps of a tenth, so
        // 0 can come from either branch.
        job.radius = (rng() % 4 == 0) ? 0 : (rng() % 60) / 10.0;
        job.sigma = (rng() % 5 == 0) ? 0 : (rng() % 40 + 1) / 10.0;
        // Applies the rule for radius 0 that ConvolutionEdgeCases checks. It tests the radius
        // itself and not the draw, because the second branch above can yield 0 too.
        if (job.radius == 0) job.sigma = 1;
        EXPECT_TRUE(ConvolveBothWaysAgree(job, w, h, seed)) << "seed " << seed;
        EXPECT_TRUE(ConvolveBothWaysAgree(job, w, h, seed, true)) << "blocks, seed " << seed;
    }
}

TEST_F(OpsFilters, OilPaintTakesPixelsOfTheWindow) {
    // Both pictures come from the same seed: b is painted in place while orig keeps the input to
    // search in.
    vlBitMap *b = RandomBitMap(10, 8, 5), *orig = RandomBitMap(10, 8, 5);
    ASSERT_EQ(OilPaintBitMap(b, 10, 8, 0), 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 10; x++) {
            bool found = false;
            for (int v = -1; v <= 1; v++)
                for (int u = -1; u <= 1; u++) {
                    // Clamping repeats the edge pixels, so no position falls outside the picture.
                    // At (0, 0) the nine positions collapse to the four pixels with x and y in
                    // 0..1.
                    const int sx = std::min(9, std::max(0, x + u)), sy = std::min(7, std::max(0, y + v));
                    // Comparing whole words shows that the result was taken from the window and
                    // not mixed from several pixels. Which pixel of the window won is not checked.
                    found = found || *PixelAt(orig, sx, sy) == *PixelAt(b, x, y);
                }
            EXPECT_TRUE(found) << x << "," << y;
        }
    FreeBitMap(b);
    FreeBitMap(orig);
}

TEST_F(OpsFilters, PixelateBlocks) {
    vlBitMap *b = RandomBitMap(10, 10, 6), *orig = RandomBitMap(10, 10, 6);
    // Blocks of one pixel change nothing, so b still equals orig when it is pixelated again below.
    ASSERT_EQ(PixelateBitMap(b, nullptr, nullptr, 10, 10, 1), 0);
    EXPECT_EQ(Words(b, 10, 10), Words(orig, 10, 10));
    vlAlphaChannel *a = RandomAlpha(10, 10, 7);
    a->data[0] = 0;  // the first block turns invisible
    ASSERT_EQ(PixelateBitMap(b, nullptr, a, 10, 10, 4), 0);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            // Integer division rounds down to the block's top-left pixel: x = 7 gives 4 and x = 9
            // gives 8. As 10 is no multiple of 4, the last blocks are 2 pixels wide or high.
            const int bx = x / 4 * 4, by = y / 4 * 4;
            // The block whose top-left alpha is 0 becomes invisible as a whole and keeps its own
            // pixels. For the other blocks just the pixels are compared, not the alpha.
            if (bx == 0 && by == 0) {
                EXPECT_EQ(AlphaAt(a, x, y), 0);
                EXPECT_EQ(*PixelAt(b, x, y), *PixelAt(orig, x, y));
            } else {
                EXPECT_EQ(*PixelAt(b, x, y), *PixelAt(orig, bx, by));
            }
        }
    // A block larger than the picture uses the smaller side.
    vlBitMap *c = RandomBitMap(6, 3, 8);
    // The smaller side is 3, so the blocks start at columns 0 and 3. Pixel (2, 2) must take the
    // colour of the first block and (5, 2) that of the second.
    const uint32_t corner = *PixelAt(c, 0, 0), right = *PixelAt(c, 3, 0);
    ASSERT_EQ(PixelateBitMap(c, nullptr, nullptr, 6, 3, 50), 0);
    EXPECT_EQ(*PixelAt(c, 2, 2), corner);
    EXPECT_EQ(*PixelAt(c, 5, 2), right);
    FreeBitMap(b);
    FreeBitMap(orig);
    FreeBitMap(c);
    FreeAlphaChannel(a);
}

TEST_F(OpsFilters, PixelateKernelWritesOpaqueAlphaWithoutASourceAlpha) {
    std::vector<uint32_t> src(16, 0x123456), dst(16, 0);
    // Filled with 7 so that a kernel which leaves the target alpha alone fails the check for 255.
    std::vector<uint8_t> alpha(16, 7);
    vlPixelateJob job{};
    job.srcPixels = src.data();
    job.dstPixels = dst.data();
    job.dstAlpha = alpha.data();
    job.srcPixelsPerRow = job.dstPixelsPerRow = 4;
    job.dstAlphaBytesPerRow = 4;
    job.width = job.height = 4;
    job.blockSize = 2;
    PixelatePixels(&job);
    for (uint8_t v : alpha) EXPECT_EQ(v, 255);
    for (uint32_t p : dst) EXPECT_EQ(p, 0x123456u);
}

// Swirl and ripple results for comparisons.
struct Planes {
    vlBitMap *b;
    vlMask *m;
    vlAlphaChannel *a;
    Planes(int32_t w, int32_t h, uint32_t seed)
        : b(RandomBitMap(w, h, seed)), m(RandomMask(w, h, seed + 1)), a(RandomAlpha(w, h, seed + 2)) {}
    ~Planes() {
        FreeBitMap(b);
        FreeMask(m);
        FreeAlphaChannel(a);
    }
    // Both sides must have the same size, since the dimensions of the left one are used for both.
    // The pictures are compared without their spare pixels, but memcmp covers the whole rows of
    // mask and alpha, including bytes beyond the width.
    bool operator==(const Planes &o) const {
        return Words(b, b->width, b->height) == Words(o.b, b->width, b->height) &&
               std::memcmp(m->data, o.m->data, static_cast<size_t>(m->bytesPerRow) * m->height) == 0 &&
               std::memcmp(a->data, o.a->data, static_cast<size_t>(a->bytesPerRow) * a->height) == 0;
    }
};

TEST_F(OpsFilters, SwirlLimitsItsAngle) {
    // Angles beyond 359 degrees are cut to 359 with their sign kept, not wrapped: 720 would
    // otherwise be two full turns.
    for (auto [angle, limited] : {std::pair<int32_t, int32_t>{720, 359}, {-1000, -359}}) {
        Planes p(21, 17, 9), q(21, 17, 9);
        SwirlBitMap(p.b, p.m, p.a, 21, 17, angle);
        SwirlBitMap(q.b, q.m, q.a, 21, 17, limited);
        EXPECT_TRUE(p == q) << angle;
    }
    Planes plus(20, 20, 10), minus(20, 20, 10), orig(20, 20, 10);
    // Mask and alpha are not passed, so they stay equal in all three objects and the two
    // inequalities below come from the pixels alone.
    SwirlBitMap(plus.b, nullptr, nullptr, 20, 20, 90);
    SwirlBitMap(minus.b, nullptr, nullptr, 20, 20, -90);
    EXPECT_FALSE(plus == orig);
    EXPECT_FALSE(plus == minus);
    Planes zero(20, 20, 10);
    SwirlBitMap(zero.b, zero.m, zero.a, 20, 20, 0);
    EXPECT_TRUE(zero == orig);
}

TEST_F(OpsFilters, WaterRippleCentresAndPhases) {
    Planes edge(30, 20, 11), clamped(30, 20, 11);
    // A centre fraction above 1 must act like 1, the right edge.
    WaterRippleBitMap(edge.b, edge.m, edge.a, 30, 20, 8, 2, 3, 1.5, 0.5);
    WaterRippleBitMap(clamped.b, clamped.m, clamped.a, 30, 20, 8, 2, 3, 1.0, 0.5);
    EXPECT_TRUE(edge == clamped);
    // The centre pixel (distance 0) stays in place.
    Planes centre(31, 21, 12), orig(31, 21, 12);
    // Half of 31 x 21 rounds down to pixel (15, 10), the exact middle of these odd sizes.
    WaterRippleBitMap(centre.b, centre.m, centre.a, 31, 21, 32, 1, 0, 0.5, 0.5);
    EXPECT_EQ(*PixelAt(centre.b, 15, 10), *PixelAt(orig.b, 15, 10));
    // Shows that the centre stayed in place although the ripple did move other pixels.
    EXPECT_FALSE(centre == orig);
    // A centre at the top-left corner has no maximum distance: nothing moves.
    Planes corner(16, 16, 13), orig2(16, 16, 13);
    ASSERT_EQ(WaterRippleBitMap(corner.b, corner.m, corner.a, 16, 16, 8, 5, 0, 0, 0), 0);
    EXPECT_TRUE(corner == orig2);
    // Phases far beyond one turn end at once.
    const auto start = std::chrono::steady_clock::now();
    Planes far(64, 64, 14);
    ASSERT_EQ(WaterRippleBitMap(far.b, far.m, far.a, 64, 64, 1, 1000000, 1000000000, 0.3, 0.6), 0);
    // This is INT32_MIN, written as a difference because 2147483648 doesn't fit an int. It has no
    // positive counterpart in 32 bits, so a phase can't be brought into range by flipping its sign
    // first.
    ASSERT_EQ(WaterRippleBitMap(far.b, far.m, far.a, 64, 64, 1, -7, -2147483647 - 1, 0.3, 0.6), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(OpsFilters, FastSwirlAndRippleMatchTheScalarRules) {
    // Both effects share these tables: the swirl job gets the two of them and the ripple job takes
    // the sine.
    double sine[kEffectTableSize], cosine[kEffectTableSize];
    for (uint32_t seed = 1; seed <= 24; seed++) {
        std::mt19937 rng(seed);
        const bool big = seed % 6 == 0;
        const int32_t w = big ? 700 : 1 + rng() % 50, h = big ? 400 : 1 + rng() % 50;
        Planes p(w, h, seed), q(w, h, seed);
        // The cast comes before the subtraction because the generator's values are unsigned and
        // would wrap below 0. The result is -720..720, so steps beyond a full turn are covered in
        // both directions.
        const int32_t step = static_cast<int32_t>(rng() % 1441) - 720;
        vlSwirlJob sj{};
        sj.sine = sine;
        sj.cosine = cosine;
        InitSwirl(&sj);
        sj.width = w;
        sj.height = h;
        sj.pixelFormat = PIXFMT_ARGB32;
        // Row lengths of pictures are counted in pixels of 4 bytes here, those of mask and alpha
        // in bytes.
        sj.srcPixelsPerRow = sj.dstPixelsPerRow = p.b->bytesPerRow / 4;
        sj.dstMaskBytesPerRow = p.m->bytesPerRow;
        sj.dstAlphaBytesPerRow = p.a->bytesPerRow;
        sj.dstPixels = reinterpret_cast<uint32_t *>(p.b->pixels);
        sj.dstMask = p.m->data;
        sj.dstAlpha = p.a->data;
        SwirlStep(&sj, step);
        // The same job now points to the second set of planes. Everything else stays as it was, so
        // a difference can come from nothing but the two step functions.
        sj.dstPixels = reinterpret_cast<uint32_t *>(q.b->pixels);
        sj.dstMask = q.m->data;
        sj.dstAlpha = q.a->data;
        SwirlStepReference(&sj, step);
        EXPECT_TRUE(p == q) << "swirl seed " << seed << " step " << step;

        // The swirl planes use seeds up to 24 + 2 = 26, so an offset of 100 gives the ripple
        // different pictures.
        Planes r(w, h, seed + 100), s(w, h, seed + 100);
        std::vector<int32_t> dist(static_cast<size_t>(w) * h);
        vlWaterJob wj{};
        wj.distances = dist.data();
        wj.sine = sine;
        wj.wavelength = 1 + rng() % 40;
        wj.amplitude = static_cast<double>(rng() % 9) - 4;
        wj.amplitudePerFrame = 0.5;
        wj.halfFrames = 10;
        wj.width = w;
        wj.height = h;
        wj.pixelFormat = PIXFMT_ARGB32;
        wj.centreX = static_cast<int32_t>(rng() % w);
        wj.centreY = static_cast<int32_t>(rng() % h);
        // A centre at (0, 0) yields 0 here, the case in which WaterRippleBitMap moves nothing.
        wj.maxDistance = std::max(wj.centreX, wj.centreY);
        wj.stillPhase = static_cast<int32_t>(rng() % 100);
        wj.srcPixelsPerRow = wj.dstPixelsPerRow = r.b->bytesPerRow / 4;
        wj.dstMaskBytesPerRow = r.m->bytesPerRow;
        wj.dstAlphaBytesPerRow = r.a->bytesPerRow;
        // Runs once the size, the centre and the distance buffer are set, and before the job is
        // copied. Both jobs then start from the same state and share the buffer behind distances.
        InitWaterRipple(&wj);
        // Odd seeds use step -1, even ones a step of 0..19, which lies on either side of
        // halfFrames = 10.
        const int32_t wstep = seed % 2 ? -1 : static_cast<int32_t>(rng() % 20);
        vlWaterJob wj2 = wj;
        wj.dstPixels = reinterpret_cast<uint32_t *>(r.b->pixels);
        wj.dstMask = r.m->data;
        wj.dstAlpha = r.a->data;
        WaterRippleStep(&wj, wstep);
        wj2.dstPixels = reinterpret_cast<uint32_t *>(s.b->pixels);
        wj2.dstMask = s.m->data;
        wj2.dstAlpha = s.a->data;
        WaterRippleStepReference(&wj2, wstep);
        EXPECT_TRUE(r == s) << "ripple seed " << seed;
    }
}

TEST_F(OpsFilters, MonochromeThresholdAndDither) {
    // The two greys sit right at the threshold: 128 still turns black and 129 turns white.
    vlBitMap *b = MakeBitMap(2, 1, [](int32_t x, int32_t) { return x ? 0x818181u : 0x808080u; });
    ASSERT_EQ(MonochromeBitMap(b, 2, 1, 0), 0);
    EXPECT_EQ(ColourAt(b, 0, 0), 0u);
    EXPECT_EQ(ColourAt(b, 1, 0), 0xFFFFFFu);
    FreeBitMap(b);
    // One colour, dithered: its luminance decides (not index 0 = black).
    for (auto [colour, expected] : {std::pair<uint32_t, uint32_t>{0xF0F0F0, 0xFFFFFF}, {0x202020, 0}}) {
        // The colour is captured through a named copy because C++17 lambdas can't capture a
        // structured binding directly.
        vlBitMap *one = MakeBitMap(7, 5, [c = colour](int32_t, int32_t) { return c; });
        ASSERT_EQ(MonochromeBitMap(one, 7, 5, 1), 0);
        for (uint32_t c : Colours(one, 7, 5)) EXPECT_EQ(c, expected) << std::hex << colour;
        FreeBitMap(one);
    }
    // Both colours exist in the result, so dithering has nothing to approximate and must keep the
    // pattern pixel by pixel.
    vlBitMap *bw = MakeBitMap(8, 8, [](int32_t x, int32_t y) { return (x + y) % 2 ? 0xFFFFFFu : 0u; });
    ASSERT_EQ(MonochromeBitMap(bw, 8, 8, 1), 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(ColourAt(bw, x, y), (x + y) % 2 ? 0xFFFFFFu : 0u);
    FreeBitMap(bw);
}

TEST(EffectKernels, IntegerSqrt) {
    // The root is rounded down, and a negative input gives -1. The largest int32_t gives 46340,
    // since 46341 * 46341 = 2147488281 is already beyond it.
    const std::pair<int32_t, int32_t> table[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {255, 15},
                                                 {256, 16}, {65535, 255}, {65536, 256},
                                                 {2147483647, 46340}, {-5, -1}};
    for (auto [v, r] : table) EXPECT_EQ(IntegerSqrt(v), r) << v;
    std::mt19937 rng(1);
    for (int i = 0; i < 200000; i++) {
        const int32_t v = static_cast<int32_t>(rng() & 0x7FFFFFFF);
        // 64 bits are needed for the check below: with r = 46340, (r + 1) * (r + 1) no longer fits
        // an int32_t.
        const int64_t r = IntegerSqrt(v);
        ASSERT_TRUE(r * r <= v && (r + 1) * (r + 1) > v) << v;
    }
    // Perfect squares and their predecessors are where rounding goes wrong first: 16 must give 4
    // and 15 must give 3. The loop ends at 46340, the last root whose square fits.
    for (int64_t m = 1; m <= 46340; m++) {
        ASSERT_EQ(IntegerSqrt(static_cast<int32_t>(m * m)), m);
        ASSERT_EQ(IntegerSqrt(static_cast<int32_t>(m * m - 1)), m - 1);
    }
}

TEST(EffectKernels, PixelateTenByTenInBlocksOfFour) {
    std::vector<uint32_t> src(100), dst(100, 0);
    // Each pixel holds its own index, so a result tells which source pixel it came from. Pixel (9,
    // 5) must hold 4 * 10 + 8 = 48, the pixel at column 8, row 4.
    for (int i = 0; i < 100; i++) src[i] = static_cast<uint32_t>(i);
    vlPixelateJob job{};
    job.srcPixels = src.data();
    job.dstPixels = dst.data();
    job.srcPixelsPerRow = job.dstPixelsPerRow = 10;
    job.width = job.height = 10;
    job.blockSize = 4;
    PixelatePixels(&job);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) EXPECT_EQ(dst[y * 10 + x], static_cast<uint32_t>(y / 4 * 40 + x / 4 * 4));
}

TEST(EffectKernels, DissolveLevels) {
    // A pixel is set when its noise is below the level, the leftmost in the highest bit. For level
    // 101 the values 0, 10, 100, 1 and 50 pass, which gives 11100101 = 0xE5, and 0x1A inverted.
    // Level 0 sets nothing, and 256 sets everything, even noise 255.
    const uint8_t noise[8] = {0, 10, 100, 200, 254, 1, 128, 50};
    struct Case { int32_t level, invert; uint8_t bits; } cases[] = {
        {0, 0, 0x00}, {0, 1, 0xFF}, {256, 0, 0xFF}, {101, 0, 0xE5}, {101, 1, 0x1A}};
    for (const Case &c : cases) {
        uint8_t out = 0x3C;
        vlDissolveJob job{};
        job.dstPlane = &out;
        job.width = 8;
        job.height = 1;
        job.dstBytesPerRow = 1;
        job.noise = noise;
        job.invert = c.invert;
        MakeDissolveMask(&job, c.level);
        EXPECT_EQ(out, c.bits) << c.level << " " << c.invert;
    }
    uint8_t src[8] = {9, 9, 9, 9, 9, 9, 9, 9}, dst[8];
    vlDissolveJob a{};
    a.srcPlane = src;
    a.dstPlane = dst;
    a.width = 8;
    a.height = 1;
    a.srcBytesPerRow = a.dstBytesPerRow = 8;
    a.noise = noise;
    // In this mode the planes have one byte per pixel: where the noise is below the level the
    // source byte 9 is copied, elsewhere 0 is written.
    a.alpha = 1;
    MakeDissolveMask(&a, 101);
    const uint8_t want[8] = {9, 9, 9, 0, 0, 9, 0, 9};
    EXPECT_EQ(0, std::memcmp(dst, want, 8));
}

TEST(EffectKernels, RollStripCopiesRowsThroughTheCurve) {
    const int32_t w = 3, h = 6, count = 4;
    std::vector<uint32_t> src(w * h), dst(w * h, 0);
    // Each pixel holds its row number, so a result shows which row was copied.
    for (int i = 0; i < w * h; i++) src[i] = static_cast<uint32_t>(i / w);
    std::vector<double> curve(count);
    // The curve falls from pi at i = 0 over 2 pi / 3 and pi / 2 to pi / 3 at i = 3.
    for (int i = 0; i < count; i++) curve[i] = std::asin(1 - 2.0 * i / count) + std::acos(-1.0) / 2;
    vlRollJob job{};
    job.srcPixels = src.data();
    job.dstPixels = dst.data();
    job.curve = curve.data();
    job.srcPixelsPerRow = job.dstPixelsPerRow = w;
    job.width = w;
    job.height = h;
    job.count = count;
    job.position = 3;
    job.bytesPerPixel = 4;
    RenderRollStrip(&job);
    EXPECT_EQ(job.firstLine, 0);
    EXPECT_EQ(job.linesCopied, 4);
    EXPECT_EQ(job.resultPosition, 3);
    // The curve value divided by 2 pi / count is an offset in rows added to the position: pi / (pi
    // / 2) = 2, so the first line shows row 3 + 2 = 5, the last row of the source.
    EXPECT_EQ(dst[0], 3u + static_cast<uint32_t>(curve[0] / (2 * std::acos(-1.0) / count)));
    // So far above the picture that no row can be copied, which is reported as line -100000 with a
    // count of 0.
    job.position = -10;
    RenderRollStrip(&job);
    EXPECT_EQ(job.firstLine, -100000);
    EXPECT_EQ(job.linesCopied, 0);
}

}  // namespace

TEST(DissolveMask, FastMaskMatchesTheReference) {
    // Widths around the 16-pixel blocks, every level, with and without a
    // source mask and the invert flag: the same bits as the per-pixel rule,
    // the spare bits of each row left as they were.
    std::mt19937 rng(5);
    for (int32_t width : {1, 15, 16, 17, 33, 100})
        for (int32_t withSource : {0, 1})
            for (int32_t invert : {0, 1})
                for (int32_t level : {0, 1, 2, 100, 128, 129, 254, 255, 256, 257}) {
                    // One byte more than the full bytes of a row, so each width leaves spare bits:
                    // 16 pixels take 3 bytes, of which the last is all spare.
                    const int32_t height = 3, bytes = width / 8 + 1;
                    std::vector<uint8_t> noise(size_t(width) * height), src(size_t(bytes) * height);
                    for (uint8_t &v : noise) v = uint8_t(rng());
                    for (uint8_t &v : src) v = uint8_t(rng());
                    std::vector<uint8_t> a(size_t(bytes) * height), b;
                    for (uint8_t &v : a) v = uint8_t(rng());
                    // Both targets start with the same random bytes. Comparing the whole vectors
                    // therefore also catches a write to the spare bits.
                    b = a;
                    vlDissolveJob job{};
                    job.srcPlane = withSource ? src.data() : nullptr;
                    job.width = width;
                    job.height = height;
                    job.srcBytesPerRow = job.dstBytesPerRow = bytes;
                    job.noise = noise.data();
                    job.invert = invert;
                    job.dstPlane = a.data();
                    MakeDissolveMask(&job, level);
                    job.dstPlane = b.data();
                    MakeDissolveMaskReference(&job, level);
                    ASSERT_EQ(a, b) << width << " " << withSource << " " << invert << " " << level;
                }
}
