/*
 * Pins down how a 0xRRGGBB colour is packed into each of the 14 pixel layouts, how many bytes each
 * layout takes, and how two colours are blended at a level. Packing and blending run through
 * tables of hand-worked results, and the blend is then checked again against an independent floor
 * division. Layout numbers outside 0 to 13 must give 0 rather than fail.
 */
#include "imaging/pixel_format.h"

#include <gtest/gtest.h>

namespace {

// For format 4, 0xFF8040 keeps 5, 6 and 5 bits: 31 << 11, 32 << 5 and 8 add up to 0xFC08.
struct ConvertCase {
    int32_t format;
    uint32_t colour;
    uint32_t pixel;
};

// Red 255, green 128, blue 64 in every layout, worked out by hand from the
// bit positions of each layout, plus colours that test each channel alone.
const ConvertCase kConvertCases[] = {
    {0, 0xFF8040, (31u << 10) | (16u << 5) | 8u},
    {1, 0xFF8040, (8u << 10) | (16u << 5) | 31u},
    {2, 0xFF8040, 0x087E},  // 0x7E08 with its bytes exchanged
    {3, 0xFF8040, 0x1F22},  // 0x221F with its bytes exchanged
    {4, 0xFF8040, 0xFC08},
    {5, 0xFF8040, (8u << 11) | (32u << 5) | 31u},
    {6, 0xFF8040, 0x08FC},
    {7, 0xFF8040, 0x1F44},  // 0x441F with its bytes exchanged
    {8, 0xFF8040, 0xFF8040},
    {9, 0xFF8040, 0x4080FF},
    {10, 0xFF8040, 0xFF8040},
    {11, 0xFF8040, 0x4080FF00},
    {12, 0xFF8040, 0xFF804000},
    {13, 0xFF8040, 0x004080FF},
    {14, 0xFF8040, 0},
    {-1, 0xFF8040, 0},
    {4, 0xFF0000, 0xF800},
    {4, 0x00FF00, 0x07E0},
    {4, 0x0000FF, 0x001F},
    {0, 0x00FF00, 0x03E0},
    {0, 0x070307, 0},  // bits below each channel's precision vanish
    {4, 0x070307, 0},
};

class ConvertColorTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertColorTest, GivesTheStoredPixel) {
    const ConvertCase &c = GetParam();
    // The format is printed before std::hex, which stays in force for everything after it.
    EXPECT_EQ(ConvertColorToPixel(c.colour, c.format), c.pixel)
        << "format " << c.format << " colour " << std::hex << c.colour;
    // Bits above the colour never reach the pixel.
    EXPECT_EQ(ConvertColorToPixel(c.colour | 0xAB000000u, c.format), c.pixel);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvertColorTest, ::testing::ValuesIn(kConvertCases));

TEST(ConvertColor, ThirtyTwoBitFormatsLeaveTheSpareByteZero) {
    // The last colour has its own top byte set, which must not leak into the spare byte.
    for (uint32_t colour : {0xFFFFFFu, 0x123456u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ConvertColorToPixel(colour, 10) >> 24, 0u);
        EXPECT_EQ(ConvertColorToPixel(colour, 11) & 0xFFu, 0u);
        EXPECT_EQ(ConvertColorToPixel(colour, 12) & 0xFFu, 0u);
        EXPECT_EQ(ConvertColorToPixel(colour, 13) >> 24, 0u);
    }
}

TEST(ConvertColor, TwoByteFormatsUseOnlySixteenBits) {
    for (int32_t format = 0; format <= 7; ++format)
        EXPECT_LE(ConvertColorToPixel(0xFFFFFF, format), 0xFFFFu) << format;
}

TEST(PixelFormat, BytesPerPixel) {
    // One entry per layout, in numeric order. A new layout needs a new entry, or the loop reads
    // past the end.
    const int32_t expected[] = {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4};
    for (int32_t format = 0; format < PIXFMT_COUNT; ++format)
        EXPECT_EQ(PixelFormatBytes(format), expected[format]) << format;
    EXPECT_EQ(PixelFormatBytes(14), 0);
    EXPECT_EQ(PixelFormatBytes(-1), 0);
}

// level is the weight of b in 256ths, so 255 falls just short of it when a channel rises: (255 *
// 255) >> 8 = 254.
struct BlendCase {
    uint32_t a, b;
    int32_t level;
    uint32_t result;
};

const BlendCase kBlendCases[] = {
    {0x000000, 0xFFFFFF, 128, 0x7F7F7F},
    {0xFFFFFF, 0x000000, 128, 0x7F7F7F},  // -32640 >> 8 is -128
    {0x000000, 0xFFFFFF, 255, 0xFEFEFE},
    {0x123456, 0xABCDEF, 0, 0x123456},
    {0xFF0000, 0x00FF00, 64, 0xBF3F00},   // 255 - 64 (rounded down), 0 + 63
    {0x000001, 0x000000, 1, 0x000000},    // -1 >> 8 is -1
    {0xFF123456, 0xEE000000, 0, 0x123456},  // top bytes never reach the result
};

TEST(BlendRGB, PerChannelWithArithmeticShift) {
    for (const BlendCase &c : kBlendCases) {
        EXPECT_EQ(BlendRGB(c.a, c.b, c.level), c.result)
            << std::hex << c.a << " " << c.b << std::dec << " level " << c.level;
    }
}

TEST(BlendRGB, MatchesTheFloorRuleForEveryLevel) {
    // floor((b - a) * level / 256) computed with a floor division.
    for (int32_t level = 0; level <= 255; ++level) {
        for (int32_t a : {0, 1, 100, 200, 255}) {
            for (int32_t b : {0, 3, 128, 254, 255}) {
                const int32_t p = (b - a) * level;
                // C++ division cuts towards zero, so negative products are rounded away from it by
                // hand: p = -1 gives -(256 / 256) = -1 and p = -257 gives -(512 / 256) = -2.
                const int32_t q = p >= 0 ? p / 256 : -((-p + 255) / 256);
                // Multiplying by 0x010101 copies the value into all three channels. It cannot
                // carry, as a + q stays within 0 to 255.
                const uint32_t want = static_cast<uint32_t>(a + q) * 0x010101u;
                EXPECT_EQ(BlendRGB(a * 0x010101u, b * 0x010101u, level), want)
                    << a << " " << b << " " << level;
            }
        }
    }
}

// -1 is not a valid layout number. The check holds only while nothing run earlier in the same
// process has set the variable.
TEST(PixelFormat, DisplayFormatStartsUnknown) { EXPECT_EQ(gDisplayPixelFormat, -1); }

}  // namespace
