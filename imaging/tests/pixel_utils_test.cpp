/*
 * Checks the pixel kernels on small buffers: colour conversion for 32-bit and 16-bit pixels, alpha
 * extraction, colour-key masks, colour replacement, inversion and flips. The early tests compare
 * with fixed tables or with the inverse conversion, and several pad their rows so that a write
 * past the width shows. The flip tests fill planes with random data, copy them, run FlipPixels on
 * the copy through a job that points into it, and compare both by coordinate. The last test builds
 * a bitmap, mask and alpha plane from a PNG written by ImageMagick, flips them in place and
 * compares them with ImageMagick's own result.
 */
#include "imaging/kernels/pixel_utils.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/tests/support/run_program.h"
#include "imaging/tests/support/temp_dir.h"
#include "platform/linux/memory.h"

extern char **environ;

namespace {

TEST(Pixel32, ConversionTable) {
    struct Case {
        int32_t format;
        uint32_t colour, pixel;
    };
    // Format 11 reverses the four bytes, 12 moves the colour up one byte and 13 swaps red and
    // blue, so 0x123456 becomes 0x56341200, 0x12345600 and 0x563412. Format 10 keeps the value,
    // and so do 4 and -3, which lie outside the range 10 to 13.
    const Case cases[] = {
        {10, 0x123456, 0x123456},   {11, 0x123456, 0x56341200}, {12, 0x123456, 0x12345600},
        {13, 0x123456, 0x563412},   {4, 0x123456, 0x123456},    {-3, 0x123456, 0x123456},
        {11, 0xFF0000, 0x0000FF00}, {13, 0xFF0000, 0x000000FF},
    };
    for (const Case &c : cases) {
        // Both directions are held to the same fixed pixel. A round trip alone would miss a
        // mistake that the two functions share.
        EXPECT_EQ(ColorToPixel32(c.format, c.colour), c.pixel) << c.format;
        EXPECT_EQ(PixelToColor32(c.format, c.pixel), c.colour) << c.format;
    }
}

TEST(Pixel32, RoundTripOfRandomColours) {
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
        // The colour is cut to 24 bits because the fourth byte does not survive: format 12 shifts
        // the value up by eight bits, so a set top byte would be lost.
        const uint32_t colour = rng() & 0xFFFFFF;
        for (int32_t format = 10; format <= 13; ++format)
            ASSERT_EQ(PixelToColor32(format, ColorToPixel32(format, colour)), colour) << format;
    }
}

TEST(Pixel16, ConversionTable) {
    struct Case {
        int32_t format;
        uint32_t rgb565, pixel;
    };
    // Formats 0 to 3 have five bits of green, 4 to 7 have six. Odd formats swap red and blue, and
    // 2, 3, 6 and 7 also swap the two bytes: red 0xF800 is 0x7C00 in format 0 and 0x007C in format
    // 2. The lowest green bit, 0x0020, has no place in format 0 and becomes 0. Format 9 is outside
    // the table and passes the value through.
    const Case cases[] = {
        {5, 0xF800, 0x001F},  // pure red
        {3, 0x001F, 0x007C},  // pure blue
        {4, 0xF800, 0xF800},  {0, 0xF800, 0x7C00}, {1, 0xF800, 0x001F}, {2, 0xF800, 0x007C},
        {6, 0xF800, 0x00F8},  {7, 0xF800, 0x1F00}, {0, 0x07E0, 0x03E0}, {0, 0x0020, 0x0000},
        {1, 0x001F, 0x7C00},  {5, 0x07E0, 0x07E0}, {6, 0x1234, 0x3412}, {9, 0x1234, 0x1234},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Rgb565ToPixel16(c.format, c.rgb565), c.pixel)
            << "format " << c.format << " value " << std::hex << c.rgb565;
    }
}

TEST(Pixel16, RoundTripKeepsRedAndBlueAndAllGreenIn565Layouts) {
    // All 65536 values are tried in each of the eight layouts, so no rounding case is left to
    // chance.
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        for (int32_t format = 0; format <= 7; ++format) {
            const uint32_t back = Pixel16ToRgb565(format, Rgb565ToPixel16(format, v));
            const bool fiveBitGreen = format <= 3;
            // Bit 0x20 is the lowest of the six green bits, which a five-bit layout drops. Pure
            // green 0x07E0 therefore comes back as 0x07C0 in formats 0 to 3, and unchanged in 4 to
            // 7.
            const uint32_t expected = fiveBitGreen ? (v & ~0x20u) : v;
            ASSERT_EQ(back, expected) << "format " << format << " value " << v;
        }
    }
    // A format outside 0 to 7 leaves the value as it is on the way back too.
    EXPECT_EQ(Pixel16ToRgb565(12, 0xABCD), 0xABCDu);
}

TEST(AlphaExtract, TopBytesIntoThePlane) {
    // The third word of each row is padding. Its alpha, 0xFF or 0x56, must not reach the plane,
    // and the second row has to start at word 3 with 0x12.
    const uint32_t argb[6] = {0x00112233, 0x80FFFFFF, 0xFF000000, 0x12000000, 0x34000000, 0x56000000};
    uint8_t plane[8];
    // The fill value differs from the alphas in the source, so the two padding bytes of each
    // target row show whether they were written.
    std::memset(plane, 0xEE, sizeof plane);
    // Two rows of two pixels from rows of three words, into rows of four bytes.
    ExtractAlphaFromARGB(argb, 2, 2, 3, plane, 4);
    const uint8_t expected[8] = {0x00, 0x80, 0xEE, 0xEE, 0x12, 0x34, 0xEE, 0xEE};
    EXPECT_EQ(0, std::memcmp(plane, expected, 8));
}

TEST(ColorKey, ClearsMatchesUnderTheCompareMaskAndKeepsSpareBits) {
    // Format 12: the spare byte is the low byte and must not take part.
    const int32_t w = 11, h = 2, ppr = 12;
    // The background is green with 0x55 in the spare byte, giving 0x00FF0055. The matching pixels
    // below carry 0xAB, 0x00 and 0x01 there, so a comparison of whole words would miss two of the
    // three.
    std::vector<uint32_t> pixels(ppr * h, ColorToPixel32(12, 0x00FF00) | 0x55);
    const uint32_t key = ColorToPixel32(12, 0x123456);
    pixels[1] = key | 0xAB;
    pixels[10] = key;
    pixels[ppr + 0] = key | 0x01;
    std::vector<uint8_t> mask(2 * 2, 0x1F);  // spare bits of the second byte set
    // The second row starts all clear while the first starts with 0x1F. Together they show that
    // visible pixels get their bit set, and that spare bits are kept whether they were 1 or 0.
    mask[2] = 0x00;
    mask[3] = 0x00;
    // Eleven pixels fill one mask byte and the top three bits of the next, which leaves five spare
    // bits in each row.
    MaskFromColorKey(pixels.data(), mask.data(), w, h, 2, key, ppr, ColorCompareMask(12));
    EXPECT_EQ(mask[0], 0xBF);  // pixel 1 clear
    EXPECT_EQ(mask[1], 0xDF);  // pixels 8, 9 set, 10 clear, spare bits 0x1F kept
    EXPECT_EQ(mask[2], 0x7F);
    EXPECT_EQ(mask[3], 0xE0);
    EXPECT_EQ(ColorCompareMask(10), 0xFFFFFFu);
    EXPECT_EQ(ColorCompareMask(13), 0xFFFFFFu);
    // Format 11 puts its spare byte lowest, so the compare mask covers the upper three bytes,
    // unlike formats 10 and 13.
    EXPECT_EQ(ColorCompareMask(11), 0xFFFFFF00u);
}

TEST(ReplaceColors, ChainsPairsInOnePass) {
    const uint32_t A = 0x0000AA, B = 0x0000BB, C = 0x0000CC, D = 0x0000DD;
    // The list holds from and to values in turn and ends at 0xFFFFFFFF. Order matters: a pixel
    // changed by one pair is tested again by the pairs after it, but not by those before it.
    const uint32_t pairs[] = {A, B, B, C, D, A, 0xFFFFFFFF};
    // Pixel 4 has a set top byte. It still matches A because the comparison uses the mask
    // 0xFFFFFF, and the result is plain C, without that byte.
    uint32_t pixels[8] = {A, B, D, D, A | 0xFF000000, 0x123456, A, A};
    // Two rows of three pixels, rows four words apart (pixels 3 and 7 untouched).
    ReplaceColorsInPixels(3, 2, pairs, pixels, 4, 0xFFFFFF);
    // A -> B -> C; B -> C; D -> A (the pair of A comes first, so it stays A).
    const uint32_t expected[8] = {C, C, A, D, C, 0x123456, C, A};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pixels[i], expected[i]) << i;

    // A list with nothing but the end mark must leave the pixels alone.
    const uint32_t none[] = {0xFFFFFFFF};
    ReplaceColorsInPixels(3, 2, none, pixels, 4, 0xFFFFFF);
    EXPECT_EQ(pixels[0], C);
}

TEST(InvertPlane, EveryByteOfEveryRowAndTwiceRestores) {
    // Neither the odd start nor the length of 13 is a multiple of a machine word, so a kernel that
    // works in words has to deal with the loose bytes at both ends.
    std::vector<uint8_t> block(3 + 7 * 13);  // rows of 13 bytes from an odd address
    // 31 is odd, so the 94 bytes all differ modulo 256, and a byte written to the wrong place
    // cannot pass unnoticed.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31);
    const std::vector<uint8_t> before = block;
    InvertPlaneBytes(block.data() + 3, 7, 13);
    EXPECT_EQ(block[0], before[0]);
    EXPECT_EQ(block[2], before[2]);
    for (size_t i = 3; i < block.size(); ++i)
        ASSERT_EQ(block[i], static_cast<uint8_t>(~before[i])) << i;
    InvertPlaneBytes(block.data() + 3, 7, 13);
    EXPECT_EQ(block, before);
}

// ---- Flips -----------------------------------------------------------------

struct Planes {
    // Members are initialised in the order of declaration, so these sizes must stay above the
    // vectors whose lengths are computed from them.
    int32_t width, height, pixelsPerRow, maskBytesPerRow, alphaBytesPerRow;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> mask, alpha, scratch;

    // Rows are longer than the width in most planes: a width of 13 gives 16 pixels, 2 mask bytes
    // and 16 alpha bytes. A width of 8 still gets a second mask byte made up of spare bits alone.
    Planes(int32_t w, int32_t h)
        : width(w), height(h), pixelsPerRow(w + 3), maskBytesPerRow(w / 8 + 1),
          alphaBytesPerRow((w + 3) / 4 * 4), pixels(pixelsPerRow * h), mask(maskBytesPerRow * h),
          alpha(alphaBytesPerRow * h), scratch(maskBytesPerRow) {}

    // The job borrows pointers into this object's vectors, so the object must outlive the job and
    // its vectors must not be resized meanwhile. Call it on the copy that is to be flipped.
    vlFlipJob Job(int32_t horizontal, bool withMask = true, bool withAlpha = true) {
        vlFlipJob job{};
        job.pixels = pixels.data();
        job.width = width;
        job.height = height;
        job.pixelsPerRow = pixelsPerRow;
        job.maskData = withMask ? mask.data() : nullptr;
        job.maskBytesPerRow = maskBytesPerRow;
        job.alphaData = withAlpha ? alpha.data() : nullptr;
        job.alphaBytesPerRow = alphaBytesPerRow;
        job.horizontal = horizontal;
        job.bytesPerPixel = 4;
        job.scratchRow = scratch.data();
        return job;
    }
    uint32_t Pixel(int32_t x, int32_t y) const { return pixels[y * pixelsPerRow + x]; }
    int Bit(int32_t x, int32_t y) const {
        // The leftmost pixel is the top bit of its byte: x = 9 reads byte 1, shifted right by 6.
        return (mask[y * maskBytesPerRow + x / 8] >> (7 - x % 8)) & 1;
    }
    uint8_t Alpha(int32_t x, int32_t y) const { return alpha[y * alphaBytesPerRow + x]; }
};

Planes RandomPlanes(int32_t w, int32_t h, uint32_t seed) {
    Planes p(w, h);
    std::mt19937 rng(seed);
    // Padding gets random values as well, so that the tests can tell whether a flip touched it.
    for (auto &v : p.pixels) v = rng();
    for (auto &v : p.mask) v = static_cast<uint8_t>(rng());
    for (auto &v : p.alpha) v = static_cast<uint8_t>(rng());
    return p;
}

TEST(Flip, MirrorsEveryPlaneAndKeepsWhatLiesBeyondTheWidth) {
    for (int32_t w : {1, 3, 8, 13, 16}) {
        for (int32_t h : {1, 3, 4}) {
            for (int32_t horizontal : {1, 0}) {
                for (bool scratch : {true, false}) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " h=" << horizontal
                                                    << " scratch=" << scratch);
                    // The seed depends on the size alone, so the runs with and without a scratch
                    // row start from the same data and must end with the same result.
                    const Planes before = RandomPlanes(w, h, static_cast<uint32_t>(w * 100 + h));
                    Planes after = before;
                    vlFlipJob job = after.Job(horizontal);
                    // The scratch row is optional, and a null pointer must give the same flip.
                    if (!scratch) job.scratchRow = nullptr;
                    FlipPixels(&job);
                    for (int32_t y = 0; y < h; ++y) {
                        for (int32_t x = 0; x < w; ++x) {
                            // A flip is its own inverse, so the same formula finds the source of a
                            // target pixel. With w = 13, column 0 comes from column 12.
                            const int32_t fx = horizontal ? w - 1 - x : x;
                            const int32_t fy = horizontal ? y : h - 1 - y;
                            ASSERT_EQ(after.Pixel(x, y), before.Pixel(fx, fy)) << x << "," << y;
                            ASSERT_EQ(after.Bit(x, y), before.Bit(fx, fy)) << x << "," << y;
                            ASSERT_EQ(after.Alpha(x, y), before.Alpha(fx, fy)) << x << "," << y;
                        }
                        const int32_t fy = horizontal ? y : h - 1 - y;
                        // Spare pixels stay; spare mask bits go with their row.
                        for (int32_t x = w; x < after.pixelsPerRow; ++x)
                            ASSERT_EQ(after.Pixel(x, y), before.Pixel(x, y));
                        // A vertical flip moves whole mask rows, spare bits included, hence fy
                        // here. Pixel and alpha padding is compared with the same row y instead.
                        for (int32_t x = w; x < after.maskBytesPerRow * 8; ++x)
                            ASSERT_EQ(after.Bit(x, y), before.Bit(x, fy)) << "spare bit " << x;
                        for (int32_t x = w; x < after.alphaBytesPerRow; ++x)
                            ASSERT_EQ(after.Alpha(x, y), before.Alpha(x, y));
                    }
                }
            }
        }
    }
}

TEST(Flip, MiddleColumnAndRowStay) {
    const Planes before = RandomPlanes(3, 3, 42);
    for (int32_t horizontal : {1, 0}) {
        Planes after = before;
        vlFlipJob job = after.Job(horizontal);
        FlipPixels(&job);
        for (int32_t i = 0; i < 3; ++i) {
            if (horizontal)
                EXPECT_EQ(after.Pixel(1, i), before.Pixel(1, i));
            else
                EXPECT_EQ(after.Pixel(i, 1), before.Pixel(i, 1));
        }
    }
}

TEST(Flip, OtherPixelSizesFlipOnlyThePlanes) {
    const Planes before = RandomPlanes(5, 2, 9);
    Planes after = before;
    vlFlipJob job = after.Job(1);
    // With a pixel size other than four bytes the pixel words must stay as they were, while the
    // alpha row is still mirrored: column 0 receives column 4.
    job.bytesPerPixel = 2;
    FlipPixels(&job);
    EXPECT_EQ(after.pixels, before.pixels);
    EXPECT_EQ(after.Alpha(0, 0), before.Alpha(4, 0));
}

// ---- Flips against ImageMagick on a PNG with alpha -----------------------

bool HaveConvert() { return RunProgram({"convert", "-version"}); }

// RGBA bytes (ImageMagick's "rgba:" order) to ARGB words.
std::vector<uint32_t> RgbaToArgb(const std::vector<uint8_t> &rgba) {
    std::vector<uint32_t> argb(rgba.size() / 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint8_t *p = &rgba[4 * i];
        // The bytes 11 22 33 80 become 0x80112233. The alpha byte is widened to unsigned first,
        // because shifting a promoted int left by 24 would run into the sign bit for values from
        // 0x80 up.
        argb[i] = static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
    }
    return argb;
}

TEST(FlipAgainstImageMagick, FlopAndFlipOfAPngWithAlphaAreExact) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
    TempDir dir("vl-flip");
    ASSERT_FALSE(dir.path().empty());
    // 37 is no multiple of 8, so the mask rows end inside a byte, and both odd sizes leave a
    // middle column and a middle row.
    const int32_t w = 37, h = 23;

    // A picture with every kind of alpha: random colours, alpha 0, 255 and between.
    std::vector<uint8_t> rgba(4 * w * h);
    std::mt19937 rng(1234);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(rng());
    for (int32_t i = 0; i < w * h; ++i) {
        if (i % 5 == 0) rgba[4 * i + 3] = 0;
        // This comes second and so wins where both rules apply: pixels 0 and 35 end up with alpha
        // 255.
        if (i % 7 == 0) rgba[4 * i + 3] = 255;
    }
    const std::string raw = dir.path() + "/in.rgba", png = dir.path() + "/in.png";
    {
        // The inner block closes the stream, which flushes the file before convert reads it.
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char *>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
    }
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // Raw RGBA has no header, so size and depth have to be given on the command line. PNG32 keeps
    // the alpha channel in the file.
    ASSERT_TRUE(RunProgram({"convert", "-size", size, "-depth", "8", "rgba:" + raw, "PNG32:" + png}));
    ASSERT_TRUE(RunProgram({"convert", png, "-depth", "8", "rgba:" + dir.path() + "/orig.rgba"}));
    // In ImageMagick, -flop mirrors left to right and -flip top to bottom, which is why "flop"
    // sets job.horizontal below.
    ASSERT_TRUE(RunProgram({"convert", png, "-flop", "-depth", "8", "rgba:" + dir.path() + "/flop.rgba"}));
    ASSERT_TRUE(RunProgram({"convert", png, "-flip", "-depth", "8", "rgba:" + dir.path() + "/flip.rgba"}));
    const std::vector<uint32_t> orig = RgbaToArgb(ReadFile(dir.path() + "/orig.rgba"));
    ASSERT_EQ(orig.size(), static_cast<size_t>(w * h));

    const int32_t saved = gDisplayPixelFormat;
    for (int32_t format : {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32}) {
        gDisplayPixelFormat = format;
        for (const char *op : {"flop", "flip"}) {
            SCOPED_TRACE(testing::Message() << op << " format " << format);
            const std::vector<uint32_t> want = RgbaToArgb(ReadFile(dir.path() + "/" + op + ".rgba"));
            ASSERT_EQ(want.size(), orig.size());

            // The picture as the player holds it: colours, a mask of the
            // invisible pixels (colour key of the transparent ones) and alpha.
            std::vector<uint32_t> keyed = orig;
            // Pixels with alpha 0 become all-zero words. Their colours are lost here, so the
            // comparison at the end looks at colours of visible pixels alone.
            for (uint32_t &v : keyed)
                if ((v >> 24) == 0) v = 0;
            vlBitMap *bitmap = nullptr;
            vlMask *mask = nullptr;
            ASSERT_EQ(BitMapFromARGB(keyed.data(), 0, w, h, w, nullptr, &bitmap, &mask), 0);
            vlAlphaChannel *alpha = AllocAlphaChannel(w, h, 1);
            ASSERT_NE(alpha, nullptr);
            // Alpha can come from the untouched picture, since zeroing the transparent words did
            // not change their alpha.
            ExtractAlphaFromARGB(orig.data(), w, h, w, alpha->data, alpha->bytesPerRow);
            std::vector<uint8_t> scratch(mask->bytesPerRow);

            vlBitMapLock lock;
            ASSERT_EQ(LockBitMap(bitmap, &lock), 1);
            vlFlipJob job{};
            job.pixels = lock.pixels;
            job.width = w;
            job.height = h;
            job.pixelsPerRow = lock.pixelsPerRow;
            job.maskData = mask->data;
            job.maskBytesPerRow = mask->bytesPerRow;
            job.alphaData = alpha->data;
            job.alphaBytesPerRow = alpha->bytesPerRow;
            job.horizontal = std::string(op) == "flop";
            job.bytesPerPixel = lock.bytesPerPixel;
            job.scratchRow = scratch.data();
            FlipPixels(&job);
            // The lock is given back before BitMapToARGB reads the flipped pixels.
            UnlockBitMap(&lock);

            uint32_t *back = BitMapToARGB(bitmap, w, h);
            ASSERT_NE(back, nullptr);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const uint32_t expected = want[y * w + x];
                    const bool visible = (expected >> 24) != 0;
                    ASSERT_EQ(alpha->data[y * alpha->bytesPerRow + x], expected >> 24) << x << "," << y;
                    // A mask bit is 1 for any alpha above 0, so partly transparent pixels count as
                    // visible.
                    ASSERT_EQ(ReadBitMapPixel(mask, x, y, 1), visible ? 1u : 0u) << x << "," << y;
                    if (visible) {
                        ASSERT_EQ(back[y * w + x] & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
                    }
                }
            }
            FreeMemory(back);
            FreeAlphaChannel(alpha);
            FreeMask(mask);
            FreeBitMap(bitmap);
        }
    }
    gDisplayPixelFormat = saved;
}

}  // namespace
