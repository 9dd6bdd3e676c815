// The pixel scaler: the nearest and bilinear rules on small cases, masks
// and alpha channels, one-pixel sources in exact-size buffers (so a read
// beyond them is caught by the sanitizer build), and the fast paths against
// the scalar rule over random jobs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/kernels/scale.h"
#include "imaging/tests/support/kernel_jobs.h"
#include "imaging/kernels/scale_rows.h"

namespace {

// A scale job with planes of exactly the sizes the job describes: the
// source rows hold no spare pixels and the source planes end where the
// rectangle ends.
struct ScaleCase {
    // Widths and heights in pixels, source then target. The accessors below use them as strides,
    // so they must stay equal to what the constructor sized the planes for, even when a test
    // changes the sizes inside job.
    int32_t sw, sh, tw, th;
    std::vector<uint32_t> src, dst;
    std::vector<uint8_t> srcMask, dstMask, srcAlpha, dstAlpha;
    std::vector<int32_t> colF, rowF, colS, rowS;
    // Holds raw pointers into the vectors above. Refilling a vector with the same number of
    // elements keeps them valid; growing one, or copying the whole case, would leave job pointing
    // at other storage.
    vlScaleJob job;

    // One generator fills the pixels, then the mask, then the alpha bytes. Equal sizes, flags and
    // seed therefore give identical sources, and a case without alpha still gets the same mask as
    // one with it, because alpha is drawn last.
    ScaleCase(int32_t sw_, int32_t sh_, int32_t tw_, int32_t th_, bool mask, bool alpha,
              uint32_t seed = 1)
        : sw(sw_), sh(sh_), tw(tw_), th(th_) {
        std::mt19937 rng(seed);
        src.resize(static_cast<size_t>(sw) * sh);
        for (uint32_t &p : src) p = rng();
        // Three spare pixels end each target row and all start as 0xCDCDCDCD. Comparing whole dst
        // vectors thus also shows a write past the target width.
        dst.assign(static_cast<size_t>(tw + 3) * th, 0xCDCDCDCDu);
        job = PixelJob<vlScaleJob>(src.data(), sw, sh, sw, dst.data(), tw, th, tw + 3, 0);
        if (mask) {
            const int32_t sbpr = (sw + 7) / 8;  // no spare byte: reads past the width are caught
            srcMask.resize(static_cast<size_t>(sbpr) * sh);
            for (uint8_t &b : srcMask) b = static_cast<uint8_t>(rng());
            // For tw = 29 a row takes 4 bytes and leaves 3 spare bits; for tw = 8 it takes 2, the
            // second wholly spare. The mixed bits of 0xA5 make both stray sets and stray clears
            // visible.
            dstMask.assign(static_cast<size_t>(tw / 8 + 1) * th, 0xA5);
            job.srcMask = srcMask.data();
            job.dstMask = dstMask.data();
            job.srcMaskBytesPerRow = sbpr;
            job.dstMaskBytesPerRow = tw / 8 + 1;
        }
        if (alpha) {
            srcAlpha.resize(static_cast<size_t>(sw) * sh);
            for (uint8_t &b : srcAlpha) b = static_cast<uint8_t>(rng());
            dstAlpha.assign(static_cast<size_t>(tw) * th, 0x5A);
            job.srcAlpha = srcAlpha.data();
            job.dstAlpha = dstAlpha.data();
            job.srcAlphaBytesPerRow = sw;
            job.dstAlphaBytesPerRow = tw;
        }
        // The tables get their final size before their addresses go into the job, since a later
        // resize could move them.
        colF.resize(tw + 1);
        colS.resize(tw + 1);
        rowF.resize(th + 1);
        rowS.resize(th + 1);
        job.colFractions = colF.data();
        job.colSteps = colS.data();
        job.rowFractions = rowF.data();
        job.rowSteps = rowS.data();
    }

    uint32_t Src(int x, int y) const { return src[static_cast<size_t>(y) * sw + x]; }
    uint32_t Dst(int x, int y) const { return dst[static_cast<size_t>(y) * (tw + 3) + x]; }
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5. The row
    // stride is tw / 8 + 1 here but (sw + 7) / 8 in SrcBit, which differ when the width is a
    // multiple of 8.
    bool DstBit(int x, int y) const {
        return (dstMask[static_cast<size_t>(y) * (tw / 8 + 1) + x / 8] >> (7 - x % 8)) & 1;
    }
    bool SrcBit(int x, int y) const {
        return (srcMask[static_cast<size_t>(y) * ((sw + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
    }
};

// Each case runs once as a single row and once as a single column, so both axes must give the same
// picks. For 3 to 7 the step is 28086: target 2 gives 56172 >> 16 = 0, target 3 gives 84258 >> 16
// = 1, target 5 gives 140430 >> 16 = 2.
TEST(ScaleNearest, ColumnsAndRowsOfTheRule) {
    struct Case {
        int32_t s, t;
        std::vector<int> picks;  // source index of each target index
    };
    const Case cases[] = {
        {4, 8, {0, 0, 1, 1, 2, 2, 3, 3}}, {8, 4, {0, 2, 4, 6}}, {3, 7, {0, 0, 0, 1, 1, 2, 2}},
        {5, 5, {0, 1, 2, 3, 4}},          {1, 4, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        ScaleCase h(c.s, 1, c.t, 1, false, false);  // along x
        ScalePixels(&h.job);
        ScaleCase v(1, c.s, 1, c.t, false, false);  // along y
        ScalePixels(&v.job);
        for (int j = 0; j < c.t; j++) {
            EXPECT_EQ(h.Dst(j, 0), h.Src(c.picks[j], 0)) << c.s << "->" << c.t << " column " << j;
            EXPECT_EQ(v.Dst(0, j), v.Src(0, c.picks[j])) << c.s << "->" << c.t << " row " << j;
        }
    }
}

// Recomputes the source position of each target pixel independently of the scaler and expects
// pixel, mask bit and alpha byte to come from that same position.
TEST(ScaleNearest, MaskAndAlphaFollowThePixels) {
    ScaleCase c(13, 9, 29, 20, true, true, 7);
    ScalePixels(&c.job);
    const float xr = 13.0f / 29.0f, yr = 9.0f / 20.0f;
    // 13 / 29 in 16.16 truncates to 29378, so the last column reads (28 * 29378) >> 16 = 12, the
    // last source column.
    const int64_t step = static_cast<int64_t>(xr * 65536.0f);
    // Rows follow a running sum of the float ratio, not a fixed-point product as columns do. The
    // wider type adds the ratio without further rounding; row 19 lands at about 8.55 and reads
    // source row 8.
    long double sum = 0;
    for (int i = 0; i < 20; i++, sum += yr) {
        const int y = static_cast<int>(sum);
        for (int j = 0; j < 29; j++) {
            const int x = static_cast<int>((j * step) >> 16);
            ASSERT_EQ(c.Dst(j, i), c.Src(x, y));
            ASSERT_EQ(c.DstBit(j, i), c.SrcBit(x, y));
            ASSERT_EQ(c.dstAlpha[i * 29 + j], c.srcAlpha[y * 13 + x]);
        }
        // Bits beyond the target width keep their value (0xA5 pattern).
        for (int j = 29; j < 32; j++) EXPECT_EQ(c.DstBit(j, i), ((0xA5 >> (7 - j % 8)) & 1) != 0);
    }
}

// A null srcPixels turns the job into a mask-only one: pixels and alpha keep their fill patterns
// even though a source alpha plane is set.
TEST(ScaleNearest, MaskAloneWhenThereAreNoPixels) {
    ScaleCase c(10, 6, 21, 13, true, true, 3);
    c.job.srcPixels = nullptr;
    ScalePixels(&c.job);
    for (uint32_t p : c.dst) EXPECT_EQ(p, 0xCDCDCDCDu);
    for (uint8_t a : c.dstAlpha) EXPECT_EQ(a, 0x5A);
    // Built without alpha but with the same seed, so its source mask equals that of c. Here the
    // pixels are present, which shows that the mask result does not depend on them.
    ScaleCase ref(10, 6, 21, 13, true, false, 3);
    ScalePixelsReference(&ref.job);
    EXPECT_EQ(c.dstMask, ref.dstMask);
    // Other callers' ratios: too large ones stay inside the source, the
    // meaningless ones do nothing.
    ScaleCase odd(10, 6, 21, 13, true, false, 3);
    const std::vector<uint8_t> before = odd.dstMask;
    // Each bad ratio is tried on either axis next to a usable 0.5, so one bad axis must be enough
    // to leave the mask as it was.
    for (float r : {-1.0f, 0.0f, NAN, INFINITY, 1e30f}) {
        ScaleMaskPixels(&odd.job, r, 0.5f);
        ScaleMaskPixels(&odd.job, 0.5f, r);
    }
    EXPECT_EQ(odd.dstMask, before);
    // Column 2 would read source column 10 of 10 and is held at 9; row 1 would read source row 7
    // of 6 and is held at 5. Columns 0 and 1 read 0 and 5, so the loop starts at 2.
    ScaleMaskPixels(&odd.job, 5.0f, 7.0f);  // rows from 1 and columns from 2 lie past the end
    for (int i = 0; i < 13; i++)
        for (int j = 2; j < 21; j++) EXPECT_EQ(odd.DstBit(j, i), odd.SrcBit(9, i == 0 ? 0 : 5));
    // Without a source mask there is nothing to do.
    ScaleCase none(10, 6, 21, 13, false, false, 3);
    none.job.srcPixels = nullptr;
    ScalePixels(&none.job);
    for (uint32_t p : none.dst) EXPECT_EQ(p, 0xCDCDCDCDu);
}

TEST(ScaleSmooth, TwoByTwoToFourByFourStaysInside) {
    ScaleCase c(2, 2, 4, 4, false, true);
    // Four values replace four, so the vector keeps its storage and the job's source pointer stays
    // valid. The same holds for srcAlpha.
    c.src = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000};
    c.srcAlpha = {0, 255, 255, 0};
    c.job.smooth = 1;
    ScalePixels(&c.job);
    // step (1 << 16) / 4 = 16384: fractions 0, 1/4, 1/2, 3/4 of column 0..1.
    const int32_t u[4] = {0, 16384, 32768, 49152};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(c.colS[i], 0);
        EXPECT_EQ(c.colF[i], u[i]);
        EXPECT_EQ(c.rowF[i], u[i]);
    }
    // The shift rounds down for negative differences too, so the two directions are not mirror
    // images: at a quarter, 0 to 255 gives 63, but 255 to 0 gives 255 - 64 = 191.
    auto lerp = [](int a, int b, int w) { return a + (((b - a) * w) >> 16); };
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            uint32_t expect = 0;
            for (int sh = 0; sh < 24; sh += 8) {
                // Both rows are mixed across first and the results then mixed downwards. Each pass
                // drops its fraction, so swapping the passes could change the last bit of a
                // channel.
                const int top = lerp((c.src[0] >> sh) & 0xFF, (c.src[1] >> sh) & 0xFF, u[j]);
                const int bottom = lerp((c.src[2] >> sh) & 0xFF, (c.src[3] >> sh) & 0xFF, u[j]);
                expect |= static_cast<uint32_t>(lerp(top, bottom, u[i]) & 0xFF) << sh;
            }
            EXPECT_EQ(c.Dst(j, i), expect) << j << "," << i;
            const int at = lerp(0, 255, u[j]) & 0xFF, ab = lerp(255, 0, u[j]) & 0xFF;
            // At column 1, row 1 the upper mix is 63 and the lower one 191, which gives 63 + ((128
            // * 16384) >> 16) = 95.
            EXPECT_EQ(c.dstAlpha[i * 4 + j], lerp(at, ab, u[i]));
        }
    EXPECT_EQ(c.Dst(1, 0), 0x3F3F3Fu);  // 255 * 16384 >> 16 = 63
}

TEST(ScaleSmooth, SpareByteIsZeroAndChannelsFollowTheFormat) {
    for (int32_t format : {10, 11, 12, 13}) {
        ScaleCase c(2, 1, 2, 1, false, false);
        // Two pixels whose spare byte is set: only the colour bytes mix.
        const uint32_t spare = (format == 11 || format == 12) ? 0xFFu : 0xFF000000u;
        // Black and white with the spare byte set in both: if that byte were mixed or copied it
        // would come out as 0xFF instead of 0.
        c.src = {0x00000000u | spare, 0xFFFFFFFFu};
        c.job.pixelFormat = format;
        c.job.smooth = 1;
        ScalePixels(&c.job);
        // (2 - 1) << 16 / 2 = 32768: the second target pixel is half way.
        EXPECT_EQ(c.Dst(0, 0), 0u) << format;
        // Half of 255 truncates to 127, so formats 10 and 13 expect 0x007F7F7F, while 11 and 12,
        // whose spare byte is the lowest, expect 0x7F7F7F00.
        EXPECT_EQ(c.Dst(1, 0), 0xFFFFFFFFu & ~spare & 0x7F7F7F7Fu) << format;
    }
}

// The mask is not blended: each bit comes from the whole-number source position. The step tables
// hold increments, so the test adds them up, starting again at column 0 for each row, and ignores
// the fractions.
TEST(ScaleSmooth, MaskIsScaledAndAlphaLeftWhenBothAreGiven) {
    ScaleCase c(12, 7, 30, 17, true, true, 11);
    c.job.smooth = 1;
    ScalePixels(&c.job);
    for (uint8_t a : c.dstAlpha) ASSERT_EQ(a, 0x5A);
    int64_t y = 0;
    for (int i = 0; i < 17; i++) {
        y += c.rowS[i];
        int64_t x = 0;
        for (int j = 0; j < 30; j++) {
            x += c.colS[j];
            ASSERT_EQ(c.DstBit(j, i), c.SrcBit(static_cast<int>(x), static_cast<int>(y)));
        }
    }
}

// One-pixel-wide or -high sources in exact-size buffers: every target pixel
// takes the single column (row); nothing beyond it is read.
TEST(ScaleSmooth, OnePixelSourcesAreNeverReadBeyond) {
    struct Case {
        int32_t sw, sh, tw, th;
    };
    const Case cases[] = {{1, 5, 7, 9}, {5, 1, 9, 7}, {1, 1, 8, 8}, {1, 3, 1, 3}, {3, 1, 1, 1}};
    for (const Case &k : cases) {
        for (int smooth = 0; smooth < 2; smooth++) {
            // 0 runs pixels alone, 1 adds masks and 2 adds alpha. The two planes are not combined
            // here, because a smooth job given both leaves alpha alone.
            for (int planes = 0; planes < 3; planes++) {
                ScaleCase c(k.sw, k.sh, k.tw, k.th, planes == 1, planes == 2);
                c.job.smooth = smooth;
                ScalePixels(&c.job);
                ScaleCase ref(k.sw, k.sh, k.tw, k.th, planes == 1, planes == 2);
                ref.job.smooth = smooth;
                ScalePixelsReference(&ref.job);
                EXPECT_EQ(c.dst, ref.dst);
                EXPECT_EQ(c.dstMask, ref.dstMask);
                EXPECT_EQ(c.dstAlpha, ref.dstAlpha);
                if (k.sw == 1 && smooth) {
                    int64_t y = 0;
                    for (int i = 0; i < k.th; i++) {
                        y += c.rowS[i];
                        for (int j = 0; j < k.tw; j++) {
                            // With a single source pixel both ends of each mix are equal, so the
                            // weights cancel and the colour returns unchanged. The spare byte is
                            // masked off because smooth scaling writes it as zero.
                            if (k.sh == 1) {
                                ASSERT_EQ(c.Dst(j, i), c.Src(0, 0) & 0xFFFFFFu);
                            }
                            if (planes == 2 && k.sh == 1) {
                                ASSERT_EQ(c.dstAlpha[i * k.tw + j], c.srcAlpha[0]);
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(Scale, JobsThatDrawNothing) {
    auto untouched = [](const ScaleCase &c) {
        for (uint32_t p : c.dst)
            if (p != 0xCDCDCDCDu) return false;
        return true;
    };
    {
        ScaleCase c(4, 4, 8, 8, false, false);
        // An unsupported pixel size must be refused by both the nearest and the smooth path, so
        // the same job is run twice.
        c.job.bytesPerPixel = 2;
        ScalePixels(&c.job);
        EXPECT_TRUE(untouched(c));
        c.job.smooth = 1;
        ScalePixels(&c.job);
        EXPECT_TRUE(untouched(c));
    }
    {
        ScaleCase c(4, 4, 8, 8, false, false);
        c.job.smooth = 1;
        // The smooth path needs the caller's tables; with one of them missing it has to return
        // before drawing.
        c.job.rowSteps = nullptr;
        ScalePixels(&c.job);
        EXPECT_TRUE(untouched(c));
    }
    // Sets one dimension at a time: widths (even which) become 0 and heights (odd which) become
    // -3. All three entry points must return without touching the pixels.
    for (int which = 0; which < 4; which++) {
        ScaleCase c(4, 4, 8, 8, true, true);
        int32_t *sizes[4] = {&c.job.srcWidth, &c.job.srcHeight, &c.job.dstWidth, &c.job.dstHeight};
        *sizes[which] = which % 2 ? -3 : 0;
        ScalePixels(&c.job);
        ScalePixelsReference(&c.job);
        ScaleMaskPixels(&c.job, 1.0f, 1.0f);
        EXPECT_TRUE(untouched(c));
    }
    // Passes simply by returning: a null job must not be dereferenced.
    ScalePixels(nullptr);
}

// The fast kernels (SIMD, bands of rows on helper threads) against the
// scalar rule over random jobs; a failure names its seed.
TEST(Scale, FastPathsMatchTheRule) {
    std::mt19937 pick(20261221);
    for (int round = 0; round < 60; round++) {
        // The size ranges depend on round as well as on seed, so repeating one job takes both.
        // Adding or reordering draws from rng changes the job that a seed stands for.
        const uint32_t seed = pick();
        std::mt19937 rng(seed);
        const bool big = round % 10 == 0;
        const bool wide = round % 10 == 5;  // targets of more than one bilinear strip of columns
        const int32_t sw = 1 + rng() % (big ? 900 : wide ? 3000 : 70);
        const int32_t sh = 1 + rng() % (big ? 600 : 50);
        // Wide rounds use 2040 to 4639 columns, on both sides of the strip limit, with at most 8
        // rows to keep them cheap.
        const int32_t tw = wide ? 2040 + rng() % 2600 : 1 + rng() % (big ? 1100 : 90);
        const int32_t th = 1 + rng() % (big ? 700 : wide ? 8 : 60);
        const bool mask = rng() % 3 == 0, alpha = rng() % 2 == 0;
        const int smooth = rng() % 2;
        const int32_t format = 10 + rng() % 4;
        // Same seed and sizes give both cases equal sources in separate buffers. Comparing the
        // whole target vectors afterwards covers the spare pixels and mask bits as well.
        ScaleCase fast(sw, sh, tw, th, mask, alpha, seed);
        ScaleCase ref(sw, sh, tw, th, mask, alpha, seed);
        fast.job.smooth = ref.job.smooth = smooth;
        fast.job.pixelFormat = ref.job.pixelFormat = format;
        ScalePixels(&fast.job);
        ScalePixelsReference(&ref.job);
        ASSERT_EQ(fast.dst, ref.dst) << "seed " << seed;
        ASSERT_EQ(fast.dstMask, ref.dstMask) << "seed " << seed;
        ASSERT_EQ(fast.dstAlpha, ref.dstAlpha) << "seed " << seed;
    }
}

TEST(Scale, SimdRowKernelsMatchTheScalarOnes) {
    const vlScaleRowKernels &k = ScaleRowKernels();
    std::mt19937 rng(99);
    for (int round = 0; round < 200; round++) {
        // At least two source columns, because the horizontal pass mixes a column with its right
        // neighbour.
        const int32_t sw = 2 + rng() % 300, width = 1 + rng() % 300;
        std::vector<uint32_t> top(sw), bottom(sw);
        for (uint32_t &p : top) p = rng();
        for (uint32_t &p : bottom) p = rng();
        const int64_t step = static_cast<int64_t>(static_cast<float>(sw) / width * 65536.0f);
        // One element beyond width keeps the value 1 in both buffers, so a kernel that writes a
        // pixel too many no longer matches.
        std::vector<uint32_t> a(width + 1, 1), b(width + 1, 1);
        // The nearest kernels read top at (j * step) >> 16; this makes sure that the last target
        // column still falls inside the row.
        if (((static_cast<int64_t>(width) - 1) * step >> 16) < sw) {
            k.nearest(top.data(), a.data(), width, step);
            NearestRowScalar(top.data(), b.data(), width, step);
            ASSERT_EQ(a, b) << round;
        }
        std::vector<int32_t> steps(width + 1), fr(width + 1);
        int64_t m = 0;
        const int64_t xstep = (static_cast<int64_t>(sw) - 1) * 65536 / width;
        // Splits the position into whole steps and a 16-bit remainder that carries over. For sw =
        // 3 and width = 4, xstep is 32768: steps are 0, 0, 1, 0 and fractions 0, 32768, 0, 32768,
        // so the summed columns are 0, 0, 1, 1. Rounding xstep down keeps each column used at sw -
        // 2 or less, so its right neighbour exists.
        for (int i = 0; i <= width; i++) {
            steps[i] = static_cast<int32_t>(m >> 16);
            fr[i] = static_cast<int32_t>(m & 0xFFFF);
            m = (m & 0xFFFF) + xstep;
        }
        const int32_t v = rng() & 0xFFFF;
        const int32_t shift = (rng() % 2) * 8;
        // The two passes: across a row (shuffled loads and gathers, up to
        // the row's last pixel), then between two rows.
        std::vector<int32_t> cols(width);
        std::vector<uint16_t> weights(4 * static_cast<size_t>(width));
        int64_t x = 0;
        for (int j = 0; j < width; j++) {
            x += steps[j];
            cols[j] = static_cast<int32_t>(x);
            // The fraction is repeated four times, once per byte of a pixel, so that a vector
            // kernel can load the weights beside the channels. It is below 65536 and fits 16 bits.
            for (int q = 0; q < 4; q++) weights[4 * j + q] = static_cast<uint16_t>(fr[j]);
        }
        k.horizontal(top.data(), a.data(), cols.data(), weights.data(), width, sw);
        HorizontalScalar(top.data(), b.data(), cols.data(), weights.data(), width, sw);
        ASSERT_EQ(a, b) << round;
        std::vector<uint32_t> c(width + 1, 1), d(width + 1, 1);
        // Tries the spare byte at either end of the pixel: the lowest byte is cleared for shift 8,
        // the highest for shift 0.
        const uint32_t colourMask = shift ? 0xFFFFFF00u : 0x00FFFFFFu;
        // The upper row is the horizontal result with width pixels, the lower one raw noise with
        // sw pixels, so the count is the smaller of the two: width 200 and sw 50 mix 50 pixels,
        // and the rest of c and d must stay 1.
        k.vertical(a.data(), bottom.data(), c.data(), width < sw ? width : sw, v, colourMask);
        VerticalScalar(a.data(), bottom.data(), d.data(), width < sw ? width : sw, v, colourMask);
        ASSERT_EQ(c, d) << round;
    }
}

}  // namespace
