// Colour and tone operations: the edge cases of each, the formats, lock
// failures, and the banded modulation against its one-thread walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "base/error_codes.h"
#include "imaging/ops/mix_rows.h"
#include "imaging/ops/tone.h"
#include "imaging/tests/support/op_images.h"

namespace {

// Each test starts from ARGB32 whatever ran before it. The format set by UseFormat reaches the
// bitmap makers without being passed to them, so a test that switches it, like the format test
// below, would otherwise hand its last choice on to the next test.
class OpsTone : public ::testing::Test {
protected:
    void SetUp() override { UseFormat(PIXFMT_ARGB32); }
};

// The caller owns the bitmap and has to release it with FreeBitMap.
vlBitMap *OneColour(int32_t w, int32_t h, uint32_t c) {
    return MakeBitMap(w, h, [c](int32_t, int32_t) { return c; });
}

// k counts from the left of 0xRRGGBB: 0 shifts by 16, 1 by 8 and 2 by 0, so Channel(0x336699, 1)
// is 0x66. The result is signed, which keeps differences between channels signed too.
int32_t Channel(uint32_t c, int k) { return static_cast<int32_t>((c >> (16 - 8 * k)) & 0xFF); }

TEST_F(OpsTone, LockFailuresReturn1152) {
    EXPECT_EQ(InvertBitMap(nullptr, 1, 1, nullptr), ERR_LOCKBMAP);
    EXPECT_EQ(GrayBitMap(nullptr, 1, 1, 0, nullptr), ERR_LOCKBMAP);
    EXPECT_EQ(TintBitMap(nullptr, 0, 0, 1, 1, 0, 10), ERR_LOCKBMAP);
    EXPECT_EQ(SepiaBitMap(nullptr, 1, 1, 10), ERR_LOCKBMAP);
    EXPECT_EQ(SolarizeBitMap(nullptr, 1, 1, 10), ERR_LOCKBMAP);
    EXPECT_EQ(ContrastBitMap(nullptr, 1, 1, 1, 1, nullptr), ERR_LOCKBMAP);
    EXPECT_EQ(NormalizeBitMap(nullptr, 1, 1, nullptr), ERR_LOCKBMAP);
    EXPECT_EQ(GammaBitMap(nullptr, 1, 1, 2, 1, 1), ERR_LOCKBMAP);
    EXPECT_EQ(ModulateBitMap(nullptr, 1, 1, 0.5, 1, 1), ERR_LOCKBMAP);
    vlBitMap *b = OneColour(2, 2, 1);
    // One bitmap is real in each of the two calls, so the error can only come from the null one:
    // first the target, then the source.
    EXPECT_EQ(MixBitMaps(nullptr, b, nullptr, 0, 0, 0, 0, 1, 1, 9, nullptr, 0, 0), ERR_LOCKBMAP);
    EXPECT_EQ(MixBitMaps(b, nullptr, nullptr, 0, 0, 0, 0, 1, 1, 9, nullptr, 0, 0), ERR_LOCKBMAP);
    // The unchanged settings return before locking.
    EXPECT_EQ(GammaBitMap(nullptr, 1, 1, 1, 1, 1), 0);
    EXPECT_EQ(ModulateBitMap(nullptr, 1, 1, 1, 1, 1), 0);
    FreeBitMap(b);
}

// One pixel through an operation: {colour in, colour out}.
struct PixelCase {
    // Printed on failure, because all the cases share one assertion and the line number alone
    // would not tell them apart.
    const char *what;
    std::function<void(vlBitMap *)> op;
    uint32_t in, out;
};

TEST_F(OpsTone, PixelRules) {
    // Several results are one short of the round value because of a floored shift by 8. Tinting
    // 0x00FF00 with 0xFF00FF at 255 takes red to (255 * 255) >> 8 = 254 and green to 255 + ((-255
    // * 255) >> 8) = 0. Gamma 2 takes 0x40 to 255 * sqrt(64 / 255), about 127.7, which rounds to
    // 0x80. Solarizing inverts only channels above the threshold: at 0x80, 0x80 stays and 0x81
    // becomes 0x7E.
    const PixelCase cases[] = {
        {"invert", [](vlBitMap *b) { InvertBitMap(b, 1, 1, nullptr); }, 0x123456, 0xEDCBA9},
        {"solarize 300 keeps", [](vlBitMap *b) { SolarizeBitMap(b, 1, 1, 300); }, 0xFF8001, 0xFF8001},
        {"solarize -5 inverts non-zero", [](vlBitMap *b) { SolarizeBitMap(b, 1, 1, -5); }, 0xFF0001, 0x0000FE},
        {"solarize at threshold keeps", [](vlBitMap *b) { SolarizeBitMap(b, 1, 1, 0x80); }, 0x8081FF, 0x807E00},
        {"grey", [](vlBitMap *b) { GrayBitMap(b, 1, 1, 0, nullptr); }, 0xFF0000, 0x4C4C4C},
        {"two-level 128 black", [](vlBitMap *b) { GrayBitMap(b, 1, 1, 1, nullptr); }, 0x808080, 0},
        {"two-level 129 white", [](vlBitMap *b) { GrayBitMap(b, 1, 1, 1, nullptr); }, 0x818181, 0xFFFFFF},
        {"tint level 0 keeps", [](vlBitMap *b) { TintBitMap(b, 0, 0, 1, 1, 0xFFFFFF, 0); }, 0x102030, 0x102030},
        {"tint 255 stops short", [](vlBitMap *b) { TintBitMap(b, 0, 0, 1, 1, 0xFF00FF, 255); }, 0x00FF00, 0xFE00FE},
        {"gamma 1 1 1 keeps", [](vlBitMap *b) { GammaBitMap(b, 1, 1, 1, 1, 1); }, 0x408090, 0x408090},
        {"gamma 2 2 1", [](vlBitMap *b) { GammaBitMap(b, 1, 1, 2, 2, 1); }, 0x404040, 0x808040},
        {"gamma 0 and negative blacken", [](vlBitMap *b) { GammaBitMap(b, 1, 1, 0, -3, NAN); }, 0x408090, 0},
        {"modulate 1 0 1 greys", [](vlBitMap *b) { ModulateBitMap(b, 1, 1, 1, 0, 1); }, 0xFF0000, 0x7F7F7F},
        {"modulate hue 2 turns red to cyan", [](vlBitMap *b) { ModulateBitMap(b, 1, 1, 1, 1, 2); }, 0xFF0000, 0x00FEFF},
        {"modulate hue 2 turns cyan to red", [](vlBitMap *b) { ModulateBitMap(b, 1, 1, 1, 1, 2); }, 0x00FFFF, 0xFF0000},
        {"modulate brightness 0 blackens", [](vlBitMap *b) { ModulateBitMap(b, 1, 1, 0, 1, 1); }, 0x336699, 0},
        {"contrast count 0 keeps", [](vlBitMap *b) { ContrastBitMap(b, 1, 1, 1, 0, nullptr); }, 0x336699, 0x336699},
        {"contrast keeps black", [](vlBitMap *b) { ContrastBitMap(b, 1, 1, 1, 3, nullptr); }, 0, 0},
        {"soft contrast keeps black", [](vlBitMap *b) { ContrastBitMap(b, 1, 1, 0, 3, nullptr); }, 0, 0},
    };
    for (const PixelCase &c : cases) {
        // The operations change the bitmap in place, so each case gets a fresh one.
        vlBitMap *b = OneColour(1, 1, c.in);
        // The lambdas drop the return code; a call that failed would show up only as a wrong
        // colour.
        c.op(b);
        EXPECT_EQ(ColourAt(b, 0, 0), c.out) << c.what;
        FreeBitMap(b);
    }
}

// A positive second argument pushes a channel away from mid-grey and a negative one pulls it back.
// Only the direction is checked, not the amount, and one channel is enough because the inputs are
// grey.
TEST_F(OpsTone, ContrastSharpensAwayFromTheMiddle) {
    const uint32_t dark = ContrastColor(0x404040, 1), light = ContrastColor(0xC0C0C0, 1);
    EXPECT_LT(Channel(dark, 0), 0x40);
    EXPECT_GT(Channel(light, 0), 0xC0);
    const uint32_t soft = ContrastColor(0x404040, -1);
    EXPECT_GT(Channel(soft, 0), 0x40);
}

TEST_F(OpsTone, HugeHuesWrapInOneStep) {
    // The fixed seed makes a failing colour come up again on the next run.
    std::mt19937 rng(3);
    for (int i = 0; i < 200; i++) {
        const uint32_t c = rng() & 0xFFFFFF;
        // 300 % is a whole turn; 10^9 % is 4999999.5 turns, which is 200 %.
        const uint32_t whole = ModulateColor(c, 100, 100, 300);
        // Hue is neutral at 100 and a turn is 200 wide, so (1000000000 - 100) / 200 = 4999999.5
        // turns. The whole turns drop out and half a turn is left, the same as (200 - 100) / 200.
        const uint32_t huge = ModulateColor(c, 100, 100, 1000000000);
        const uint32_t half = ModulateColor(c, 100, 100, 200);
        for (int k = 0; k < 3; k++) {
            // The tolerance of 1 leaves room for rounding on the way through hue; the pixel cases
            // above show the same effect, where pure red turns into 0x00FEFF.
            EXPECT_NEAR(Channel(whole, k), Channel(c, k), 1);
            EXPECT_NEAR(Channel(huge, k), Channel(half, k), 1);
        }
    }
    // Factors beyond the 32-bit range saturate instead of overflowing.
    vlBitMap *b = OneColour(4, 4, 0x336699);
    // Only the return code is checked. Which hue a saturated factor ends on is left open, and the
    // second call works on whatever the first one left in the bitmap.
    EXPECT_EQ(ModulateBitMap(b, 4, 4, 1, 1, 1e30), 0);
    EXPECT_EQ(ModulateBitMap(b, 4, 4, NAN, 1e30, 1), 0);
    FreeBitMap(b);
}

// Both bitmaps come from the same seed and so start out equal. A level of 1000 must then act
// exactly like 255, and -5 like 0.
TEST_F(OpsTone, SepiaClampsItsLevel) {
    for (auto [level, clamped] : {std::pair<int32_t, int32_t>{1000, 255}, {-5, 0}}) {
        vlBitMap *a = RandomBitMap(9, 7, 4), *b = RandomBitMap(9, 7, 4);
        SepiaBitMap(a, 9, 7, level);
        SepiaBitMap(b, 9, 7, clamped);
        EXPECT_EQ(Words(a, 9, 7), Words(b, 9, 7)) << level;
        FreeBitMap(a);
        FreeBitMap(b);
    }
}

TEST_F(OpsTone, MixBitMapsLevelsMaskAndAlpha) {
    vlBitMap *src = RandomBitMap(8, 8, 5);
    vlBitMap *dst = OneColour(8, 8, 0xFFFFFF);
    // At level 255 with neither mask nor alpha the mix is an exact copy of the source. The white
    // target would show through if any weight were left on it.
    ASSERT_EQ(MixBitMaps(dst, src, nullptr, 0, 0, 0, 0, 8, 8, 255, nullptr, 0, 0), 0);
    EXPECT_EQ(Colours(dst, 8, 8), Colours(src, 8, 8));
    FreeBitMap(src);
    FreeBitMap(dst);

    src = OneColour(4, 4, 0);
    dst = OneColour(4, 4, 0xFFFFFF);
    MixBitMaps(dst, src, nullptr, 0, 0, 0, 0, 4, 4, 0, nullptr, 0, 0);
    // Level 0 does not keep the target exactly. With source 0, target 255 and the largest target
    // weight 255, the row rule gives 0 + ((255 * 255) >> 8) = 254, hence 0xFE in each channel.
    EXPECT_EQ(ColourAt(dst, 3, 3), 0xFEFEFEu);
    // Through a mask: pixels with a clear bit keep the target.
    vlMask *m = AllocMask(nullptr, 4, 4, 1);
    // The highest bit of a mask byte is the leftmost pixel, so 0x80 selects x = 0 and leaves x = 1
    // to 7 clear.
    m->data[0] = 0x80;  // only (0, 0)
    vlBitMap *white = OneColour(4, 4, 0xFFFFFF);
    MixBitMaps(white, src, m, 0, 0, 0, 0, 4, 4, 255, nullptr, 0, 0);
    EXPECT_EQ(ColourAt(white, 0, 0), 0u);
    EXPECT_EQ(ColourAt(white, 1, 0), 0xFFFFFFu);
    // Through an alpha channel scaled by the level: 255 x 128 / 255 = 128.
    vlAlphaChannel *a = AllocAlphaChannel(4, 4, 1);
    // Fills whole rows, any padding included, so no sample depends on what the allocation left
    // there.
    std::memset(a->data, 255, a->bytesPerRow * 4);
    vlBitMap *w2 = OneColour(4, 4, 0xFFFFFF);
    ASSERT_EQ(MixBitMaps(w2, src, m, 0, 0, 0, 0, 4, 4, 128, a, 4, 4), 0);
    // 255 + ((-255 * 128) >> 8) = 255 - 128 = 127. The mask is passed here as well, yet (2, 2),
    // which is not the pixel set above, is still blended.
    EXPECT_EQ(ColourAt(w2, 2, 2), 0x7F7F7Fu);
    FreeBitMap(w2);
    FreeAlphaChannel(a);
    FreeMask(m);
    FreeBitMap(white);
    FreeBitMap(src);
    FreeBitMap(dst);
}

TEST_F(OpsTone, EveryFormatGivesTheSameColours) {
    std::vector<uint32_t> first;
    for (int32_t format : {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32}) {
        // Has to come before RandomBitMap, which takes no format argument. The same seed gives the
        // same colours in a different byte layout each time round.
        UseFormat(format);
        vlBitMap *b = RandomBitMap(11, 6, 6);
        GrayBitMap(b, 11, 6, 0, nullptr);
        // The operations run as a chain, so a channel mixed up by one of them is carried into the
        // next and spoils the final comparison.
        ModulateBitMap(b, 11, 6, 1.2, 0.7, 1.3);
        SepiaBitMap(b, 11, 6, 200);
        GammaBitMap(b, 11, 6, 1.5, 0.8, 2);
        const auto c = Colours(b, 11, 6);
        // The empty vector marks the first pass, which sets the colours the other three formats
        // must reproduce.
        if (first.empty()) first = c;
        else EXPECT_EQ(c, first) << format;
        // The spare byte of every written pixel is 0.
        const uint32_t spare = (format == PIXFMT_ARGB32 || format == PIXFMT_ABGR32) ? 0xFF000000u : 0xFFu;
        EXPECT_EQ(*PixelAt(b, 3, 3) & spare, 0u);
        FreeBitMap(b);
    }
}

TEST_F(OpsTone, StretchUsesTheLuminanceLevels) {
    vlBitMap *one = OneColour(10, 10, 0x336699);  // black equals white: unchanged
    NormalizeBitMap(one, 10, 10, nullptr);
    EXPECT_EQ(ColourAt(one, 4, 4), 0x336699u);
    FreeBitMap(one);
    // Half the pixels at luminance 50, half at 150: black 50, white 150.
    vlBitMap *b = MakeBitMap(10, 10, [](int32_t x, int32_t) { return x < 5 ? 0x323232u : 0x969696u; });
    // Black 50 and white 150 span 100 levels: 50 maps to (50 - 50) * 255 / 100 = 0 and 150 to (150
    // - 50) * 255 / 100 = 255.
    ContrastStretchBitMap(b, 10, 10, 0, 100, nullptr);
    EXPECT_EQ(ColourAt(b, 0, 0), 0u);
    EXPECT_EQ(ColourAt(b, 9, 0), 0xFFFFFFu);
    FreeBitMap(b);
}

TEST_F(OpsTone, BandedModulationMatchesTheOneThreadWalk) {
    vlBitMap *a = RandomBitMap(700, 400, 7), *b = RandomBitMap(700, 400, 7);
    vlModulateJob job{};
    job.pixels = reinterpret_cast<uint32_t *>(a->pixels);
    job.width = 700;
    job.height = 400;
    // The job counts its row pitch in 32-bit pixels while the bitmap counts it in bytes.
    job.pixelsPerRow = a->bytesPerRow / 4;
    job.pixelFormat = a->pixelFormat;
    job.brightness = 120;
    job.saturation = 60;
    job.hue = 140;
    ModulatePixels(&job);
    // Only the pixel pointer changes. The pitch and format taken from the first bitmap serve the
    // second too, since both were made with the same size and format.
    job.pixels = reinterpret_cast<uint32_t *>(b->pixels);
    ModulatePixelsReference(&job);
    EXPECT_EQ(Words(a, 700, 400), Words(b, 700, 400));
    FreeBitMap(a);
    FreeBitMap(b);
}

TEST_F(OpsTone, FastModulationMatchesTheScalarRuleOverManyColours) {
    // A quarter of all colours (every fourth by an odd stride), through the
    // four-pixel walk and one pixel at a time.
    const int32_t w = 2048, h = 2048;
    std::vector<uint32_t> a(static_cast<size_t>(w) * h);
    // i * 28 modulo 2^24 visits every multiple of 4 once, because 7 is odd and there are 2^22
    // values of i. Adding i & 3 then picks one colour from each group of four: i = 1 gives 29 and
    // i = 2 gives 58.
    for (size_t i = 0; i < a.size(); i++) a[i] = static_cast<uint32_t>(i * 4 * 7 + (i & 3)) & 0xFFFFFFu;
    // Brightness, saturation and hue in percent, then the number of rows. The second set walks
    // only 256 of the 2048 rows.
    const int32_t params[2][4] = {{130, 70, 160, h}, {90, 250, 30, h / 8}};
    for (const auto &p : params) {
        // slow is copied from the finished fast, so both walks start from the same pixels.
        std::vector<uint32_t> fast(a.begin(), a.begin() + static_cast<size_t>(w) * p[3]), slow = fast;
        vlModulateJob job{};
        job.width = w;
        job.height = p[3];
        job.pixelsPerRow = w;
        job.pixelFormat = PIXFMT_ARGB32;
        job.brightness = p[0];
        job.saturation = p[1];
        job.hue = p[2];
        job.pixels = fast.data();
        ModulatePixels(&job);
        job.pixels = slow.data();
        ModulatePixelsReference(&job);
        ASSERT_EQ(fast, slow) << p[0] << " " << p[1] << " " << p[2];
    }
}

}  // namespace

TEST_F(OpsTone, MixRowsMatchTheChannelRule) {
    // Every weight, widths with and without a tail, each pixel format's
    // colour bytes: the scalar, SSE2 and AVX2 walks against
    // s + (((t - s) w) >> 8) per colour byte, the other byte cleared.
    std::mt19937 rng(11);
    // One mask for layouts whose spare byte is the top one, one for those where it is the lowest.
    const uint32_t keeps[] = {0x00FFFFFFu, 0xFFFFFF00u};
    // The AVX2 row may run only where the processor has these instructions; elsewhere the call
    // would end in an illegal instruction.
    const bool avx2 = __builtin_cpu_supports("avx2");
    for (uint32_t keep : keeps)
        for (int32_t width : {1, 7, 8, 19, 64})
            for (int32_t w = 0; w <= 255; w += 3) {
                // Widths 1 and 7 are shorter than an eight-pixel AVX2 step, 8 and 64 divide
                // evenly, and 19 leaves three pixels over for both vector sizes. The weights go up
                // in threes and hit both 0 and 255.
                const size_t n = size_t(width);
                std::vector<uint32_t> src(n), dst(n), want(n);
                for (int32_t x = 0; x < width; x++) {
                    // Full 32-bit values put noise in the spare byte as well, so a walk that
                    // forgets to clear it fails.
                    src[size_t(x)] = rng();
                    dst[size_t(x)] = rng();
                    uint32_t out = 0;
                    for (int32_t k = 0; k < 32; k += 8) {
                        const int32_t s = int32_t((src[size_t(x)] >> k) & 0xFF);
                        const int32_t t = int32_t((dst[size_t(x)] >> k) & 0xFF);
                        // The shift rounds towards minus infinity: s = 1, t = 0, w = 1 gives 1 +
                        // (-1 >> 8) = 0. With w at most 255 the sum stays between s and t, so it
                        // cannot spill into the next byte.
                        out |= uint32_t(s + (((t - s) * w) >> 8)) << k;
                    }
                    want[size_t(x)] = out & keep;
                }
                // Each walk writes its result over the target row, so each needs its own copy.
                std::vector<uint32_t> a = dst, b = dst, c = dst;
                MixRowScalar(src.data(), a.data(), width, w, keep);
                MixRowSse2(src.data(), b.data(), width, w, keep);
                EXPECT_EQ(a, want) << width << " " << w;
                EXPECT_EQ(b, want) << width << " " << w;
                if (avx2) {
                    MixRowAvx2(src.data(), c.data(), width, w, keep);
                    EXPECT_EQ(c, want) << width << " " << w;
                }
            }
}
