// Image distortion: the refused arguments of each method, the identities,
// the result planes, and output boxes too large to allocate.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/error_codes.h"
#include "imaging/ops/distort.h"
#include "imaging/tests/support/op_images.h"
#include "platform/linux/memory.h"

namespace {

// Runs DistortBitMap end to end and the pixel kernels beneath it on small generated images. Most
// tests send a bitmap, optional planes and an argument list through Distortion and read the
// status, size and planes back from an Out, which frees them. The last large test bypasses that
// entry: it has DistortCoefficients work out the output box, allocates buffers of that size, and
// only then runs DistortPixels and DistortPixelsReference on equal jobs to compare their bytes.
class Distort : public ::testing::Test {
protected:
    // The pixel step test hands its jobs this same format with 4 bytes per pixel, so a change here
    // has to be made there too.
    void SetUp() override { UseFormat(PIXFMT_ARGB32); }
};

// Owns whatever planes a call returns, so an Out declared inside a loop releases them at the end
// of each pass. r starts at -1, which keeps a status that was never stored from passing for the
// success value 0.
struct Out {
    int32_t r = -1, w = 0, h = 0;
    vlBitMap *b = nullptr;
    vlMask *m = nullptr;
    vlAlphaChannel *a = nullptr;
    ~Out() {
        if (b) FreeBitMap(b);
        if (m) FreeMask(m);
        if (a) FreeAlphaChannel(a);
    }
};

// The argument count comes from the vector's size, so a case tests a wrong count simply by listing
// more or fewer numbers.
void Distortion(Out &o, const vlBitMap *b, const vlMask *m, const vlAlphaChannel *a, int32_t w, int32_t h,
         int32_t method, std::vector<double> args, int32_t smooth) {
    o.r = DistortBitMap(b, m, a, w, h, method, static_cast<int32_t>(args.size()), args.data(), smooth,
                        &o.b, &o.m, &o.a, &o.w, &o.h);
}

TEST_F(Distort, RefusedArguments) {
    // Both bitmaps serve the whole table; thin has a single row, for the arc case that is refused
    // because of its height.
    vlBitMap *b = RandomBitMap(10, 8, 1);
    vlBitMap *thin = RandomBitMap(10, 1, 2);
    // Perspective arguments come in fours, a source point and then its target. The collapsed case
    // sends all four corners to (5, 5), while the far away case is a solvable mapping whose box is
    // about 1e12 on a side, so it ends in ERR_MEM instead of ERR_WRONGUSAGE.
    struct Case { const char *what; int32_t method; std::vector<double> args; bool thin; int32_t code; } cases[] = {
        {"arc angle 0", DISTORT_ARC, {0}, false, ERR_WRONGUSAGE},
        {"arc top radius 0", DISTORT_ARC, {90, 0, 0}, false, ERR_WRONGUSAGE},
        {"arc equal radii", DISTORT_ARC, {90, 0, 20, 20}, false, ERR_WRONGUSAGE},
        {"arc one row high", DISTORT_ARC, {90}, true, ERR_WRONGUSAGE},
        {"arc five arguments", DISTORT_ARC, {90, 0, 20, 10, 1}, false, ERR_WRONGUSAGE},
        {"polar 3", DISTORT_POLAR, {10, 0, 5}, false, ERR_WRONGUSAGE},
        {"polar 7", DISTORT_POLAR, {10, 0, 5, 5, 0, 90, 1}, false, ERR_WRONGUSAGE},
        {"polar inner above outer", DISTORT_POLAR, {5, 6}, false, ERR_WRONGUSAGE},
        {"barrel 3", DISTORT_BARREL, {0, 0, 1}, false, ERR_WRONGUSAGE},
        {"barrel 5", DISTORT_BARREL, {0, 0, 0, 1, 2}, false, ERR_WRONGUSAGE},
        {"barrel 7", DISTORT_BARREL, {0, 0, 0, 1, 2, 3, 4}, false, ERR_WRONGUSAGE},
        {"barrel 9", DISTORT_BARREL, {0, 0, 0, 1, 0, 0, 0, 1, 2}, false, ERR_WRONGUSAGE},
        {"barrel NaN", DISTORT_BARREL, {0, NAN, 0, 1}, false, ERR_WRONGUSAGE},
        {"arc infinite", DISTORT_ARC, {INFINITY}, false, ERR_WRONGUSAGE},
        {"perspective too few", DISTORT_PERSPECTIVE, {0, 0, 1, 1, 10, 0, 11, 1}, false, ERR_WRONGUSAGE},
        {"perspective collapsed", DISTORT_PERSPECTIVE,
         {0, 0, 5, 5, 10, 0, 5, 5, 10, 8, 5, 5, 0, 8, 5, 5}, false, ERR_WRONGUSAGE},
        {"perspective far away", DISTORT_PERSPECTIVE,
         {0, 0, 0, 0, 10, 0, 1e12, 0, 10, 8, 1e12, 1e12, 0, 8, 0, 1e12}, false, ERR_MEM},
        {"unknown method", 5, {1, 2, 3, 4}, false, ERR_WRONGUSAGE},
    };
    for (const Case &c : cases) {
        Out o;
        Distortion(o, c.thin ? thin : b, nullptr, nullptr, 10, c.thin ? 1 : 8, c.method, c.args, 0);
        EXPECT_EQ(o.r, c.code) << c.what;
        // A refused call must also leave the bitmap result null, not just return the code.
        EXPECT_EQ(o.b, nullptr) << c.what;
    }
    FreeBitMap(b);
    FreeBitMap(thin);
}

TEST_F(Distort, PerspectiveIdentityAddsATransparentBorder) {
    vlBitMap *b = RandomBitMap(12, 9, 3);
    Out o;
    Distortion(o, b, nullptr, nullptr, 12, 9, DISTORT_PERSPECTIVE,
        {0, 0, 0, 0, 12, 0, 12, 0, 12, 9, 12, 9, 0, 9, 0, 9}, 0);
    ASSERT_EQ(o.r, 0);
    // The perspective box gains one pixel on each side: 12 + 2 = 14 wide and 9 + 2 = 11 high.
    ASSERT_EQ(o.w, 14);
    ASSERT_EQ(o.h, 11);
    ASSERT_NE(o.m, nullptr);
    // With no input planes and smooth 0 the transparency comes back as a mask alone.
    EXPECT_EQ(o.a, nullptr);
    for (int y = 0; y < 11; y++)
        for (int x = 0; x < 14; x++) {
            // Source pixel (0, 0) lands on output (1, 1). Border pixels are checked only through
            // the mask, so their colours are left open.
            const bool inner = x >= 1 && x <= 12 && y >= 1 && y <= 9;
            EXPECT_EQ(MaskAt(o.m, x, y), inner) << x << "," << y;
            if (inner) {
                EXPECT_EQ(*PixelAt(o.b, x, y), *PixelAt(b, x - 1, y - 1));
            }
        }
    FreeBitMap(b);
}

TEST_F(Distort, BarrelIdentityReproducesTheImage) {
    vlBitMap *b = RandomBitMap(16, 10, 4);
    for (int smooth : {0, 1}) {
        Out o;
        Distortion(o, b, nullptr, nullptr, 16, 10, DISTORT_BARREL, {0, 0, 0, 1}, smooth);
        ASSERT_EQ(o.r, 0);
        // Unlike the perspective identity, barrel keeps the source size and adds no border.
        ASSERT_EQ(o.w, 16);
        ASSERT_EQ(o.h, 10);
        EXPECT_EQ(Colours(o.b, 16, 10), Colours(b, 16, 10)) << smooth;
        if (smooth) {
            ASSERT_NE(o.a, nullptr);
            EXPECT_EQ(AlphaAt(o.a, 7, 5), 255);
        } else {
            ASSERT_NE(o.m, nullptr);
            EXPECT_TRUE(MaskAt(o.m, 15, 9));
        }
    }
    // A strong barrel keeps the pixel at the centre ((w - 1) / 2, (h - 1) / 2) where it was.
    Out o;
    // The four coefficients again sum to 1, but the first is no longer zero, so pixels away from
    // the centre move. For 16 x 10 the centre is (7.5, 4.5), and pixel (7, 4) beside it must stay.
    Distortion(o, b, nullptr, nullptr, 16, 10, DISTORT_BARREL, {0.2, 0, 0, 0.8}, 0);
    ASSERT_EQ(o.r, 0);
    EXPECT_EQ(*PixelAt(o.b, 7, 4), *PixelAt(b, 7, 4));
    EXPECT_NE(Colours(o.b, 16, 10), Colours(b, 16, 10));
    FreeBitMap(b);
}

TEST_F(Distort, ResultPlanes) {
    vlBitMap *b = RandomBitMap(10, 10, 5);
    vlMask *m = RandomMask(10, 10, 6);
    vlAlphaChannel *a = RandomAlpha(10, 10, 7);
    // An input mask yields a mask whatever smooth says, even with an alpha channel beside it. An
    // alpha channel alone yields alpha even without smoothing. With neither, smooth decides: 0
    // gives a mask, 1 gives alpha. Exactly one of the two planes comes back.
    struct Case { bool mask, alpha; int smooth; bool wantMask; } cases[] = {
        {true, true, 0, true}, {true, true, 1, true}, {false, true, 0, false},
        {false, false, 0, true}, {false, false, 1, false}};
    for (const Case &c : cases) {
        Out o;
        Distortion(o, b, c.mask ? m : nullptr, c.alpha ? a : nullptr, 10, 10, DISTORT_ARC, {120}, c.smooth);
        ASSERT_EQ(o.r, 0);
        EXPECT_EQ(o.m != nullptr, c.wantMask);
        EXPECT_EQ(o.a != nullptr, !c.wantMask);
    }
    FreeBitMap(b);
    FreeMask(m);
    FreeAlphaChannel(a);
}

TEST_F(Distort, PolarOuterRadiusDefaults) {
    vlBitMap *b = RandomBitMap(20, 12, 8);
    Out o;
    // An outer radius of 0 asks for the distance from the centre (10, 6) to the nearest edge. The
    // 12 x 12 box then grows by one pixel per side to 14 x 14.
    Distortion(o, b, nullptr, nullptr, 20, 12, DISTORT_POLAR, {0, 0, 10, 6}, 0);
    ASSERT_EQ(o.r, 0);
    // Outer radius = 6 (the nearest edge): box 4..16 by 0..12.
    EXPECT_EQ(o.w, 14);
    EXPECT_EQ(o.h, 14);
    Out far;
    // A radius of -1 asks for the farthest corner instead. The box rounds outward to -2 .. 22, and
    // one more pixel per side makes -3 .. 23, hence 26.
    Distortion(far, b, nullptr, nullptr, 20, 12, DISTORT_POLAR, {-1, 0, 10, 6}, 1);
    ASSERT_EQ(far.r, 0);
    // Outer radius = the farthest corner, hypot(10, 6): box -1.66 .. 21.66, offset -3.
    EXPECT_EQ(far.w, 26);
    FreeBitMap(b);
}

// The banded and AVX2 pixel step against the one-thread scalar walk; a
// failure names its seed.
TEST_F(Distort, FastPixelStepMatchesTheScalarWalk) {
    for (uint32_t seed = 1; seed <= 16; seed++) {
        std::mt19937 rng(seed);
        // Seeds 4, 8, 12 and 16 use the large size; with the seed % 3 choice below, they cover
        // barrel, arc, perspective and barrel again.
        const bool big = seed % 4 == 0;
        const int32_t w = big ? 640 : 1 + rng() % 60, h = big ? 480 : 1 + rng() % 40;
        std::vector<double> args;
        int32_t method = DISTORT_PERSPECTIVE;
        switch (seed % 3) {
        case 0: {
            const double W = w, H = h;
            // Yields an offset from -s/2 to just under s/2. Called with W / 2, a corner moves by
            // at most a quarter of the width, 160 pixels at 640, so the four targets cannot
            // collapse onto each other.
            auto j = [&rng](double s) { return (static_cast<double>(rng() % 1000) / 1000 - 0.5) * s; };
            args = {0, 0, j(W / 2), j(H / 2), W, 0, W + j(W / 2), j(H / 2), W, H, W + j(W / 2), H + j(H / 2),
                    0, H, j(W / 2), H + j(H / 2)};
            break;
        }
        case 1: method = DISTORT_BARREL; args = {0.05, -0.1, 0.02, 1.0}; break;
        default: method = DISTORT_ARC; args = {static_cast<double>(30 + rng() % 300)}; break;
        }
        vlBitMap *b = RandomBitMap(w, h, seed);
        // Odd seeds carry a mask and multiples of 5 an alpha channel, so seeds 5 and 15 have both
        // and seed 10 has alpha alone.
        vlMask *m = seed % 2 ? RandomMask(w, h, seed) : nullptr;
        vlAlphaChannel *a = seed % 5 == 0 ? RandomAlpha(w, h, seed) : nullptr;
        for (int smooth : {0, 1}) {
            vlDistortSampler src{w, h, 0, 0, reinterpret_cast<uint32_t *>(b->pixels), b->bytesPerRow / 4};
            vlDistortSampler tgt[2];
            vlDistortJob jobs[2];
            std::vector<uint32_t> px[2];
            std::vector<uint8_t> plane[2];
            for (int k = 0; k < 2; k++) {
                vlDistortJob &job = jobs[k];
                job = vlDistortJob{};
                job.method = method;
                job.argCount = static_cast<int32_t>(args.size());
                job.args = args.data();
                job.smooth = smooth;
                job.source = &src;
                // The target is still empty here. The job keeps its address, and the sampler is
                // filled in once the output box is known.
                job.target = &tgt[k];
                DistortCoefficients(&job);
                ASSERT_EQ(job.error, 0) << "seed " << seed;
                // Widened before multiplying, so a huge box cannot overflow 32 bits ahead of the
                // size check.
                const int64_t n = static_cast<int64_t>(job.outWidth) * job.outHeight;
                // A box over two million pixels is skipped before any buffer is allocated. Its
                // coefficients are given back here because neither pixel step will run, and the
                // comparison below then sees empty vectors.
                if (n > 2000000) {
                    FreeMemory(job.coefficients);
                    job.coefficients = nullptr;
                    continue;
                }
                // Both buffers start from the same marker, so a pixel that only one of the two
                // walks writes shows up as a difference.
                px[k].assign(static_cast<size_t>(n), 0xABABABABu);
                tgt[k] = vlDistortSampler{job.outWidth, job.outHeight, job.outXOffset, job.outYOffset, px[k].data(),
                                          job.outWidth};
                job.srcMask = m ? m->data : nullptr;
                job.srcMaskBytesPerRow = m ? m->bytesPerRow : 0;
                job.srcAlpha = a ? a->data : nullptr;
                job.srcAlphaBytesPerRow = a ? a->bytesPerRow : 0;
                job.bytesPerPixel = 4;
                job.pixelFormat = PIXFMT_ARGB32;
                // The plane kind follows the mask alone here, whatever smooth is, unlike the
                // choice DistortBitMap makes.
                if (m) {
                    // One bit per pixel, with a byte to spare when the width divides by 8: 14
                    // pixels take 2 bytes, 16 take 3.
                    job.dstMaskBytesPerRow = job.outWidth / 8 + 1;
                    plane[k].assign(static_cast<size_t>(job.dstMaskBytesPerRow) * job.outHeight, 0);
                    job.dstMask = plane[k].data();
                } else {
                    job.dstAlphaBytesPerRow = job.outWidth;
                    plane[k].assign(static_cast<size_t>(n), 0);
                    job.dstAlpha = plane[k].data();
                }
                if (k == 0) DistortPixels(&job);
                else DistortPixelsReference(&job);
            }
            EXPECT_EQ(px[0], px[1]) << "seed " << seed << " smooth " << smooth;
            EXPECT_EQ(plane[0], plane[1]) << "seed " << seed << " smooth " << smooth;
        }
        FreeBitMap(b);
        if (m) FreeMask(m);
        if (a) FreeAlphaChannel(a);
    }
}

TEST_F(Distort, LockFailure) {
    Out o;
    // The arguments are the valid barrel identity, so the missing bitmap is the only reason to
    // fail.
    Distortion(o, nullptr, nullptr, nullptr, 4, 4, DISTORT_BARREL, {0, 0, 0, 1}, 0);
    EXPECT_EQ(o.r, ERR_LOCKBMAP);
    EXPECT_EQ(o.b, nullptr);
}

}  // namespace
