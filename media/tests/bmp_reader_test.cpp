// The BMP reader against netpbm's bmptopnm on files that ppmtobmp and
// ImageMagick write, and on hand-made files with the structures that
// damaged or unusual files have.
#include <gtest/gtest.h>

#include "media/formats/bmp_reader.h"
#include "media/tests/support/picture_tools.h"

namespace {

using namespace picture_test;

// A PPM of width x height whose pixels use `colours` colours.
std::vector<uint8_t> PatternPpm(int32_t width, int32_t height, int32_t colours) {
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            // The index repeats after `colours` values, so the picture never needs more palette
            // entries than that. At x = 2, y = 1 with 16 colours, 17 % 16 = 1 gives red 37, green
            // 244, blue 5.
            const uint32_t i = uint32_t(x * 7 + y * 3) % uint32_t(colours);
            // Products are cut to their low byte. Because 37 is odd, the red byte alone tells up
            // to 256 indices apart.
            out.push_back(uint8_t(i * 37));
            out.push_back(uint8_t(255 - i * 11));
            out.push_back(uint8_t(i * 5));
        }
    return out;
}

bool HaveNetpbm() { return HaveTool("ppmtobmp") && HaveTool("bmptopnm"); }

TEST(BmpReader, EqualsBmptopnmForEveryBitCountAndOddWidths) {
    if (!HaveNetpbm()) GTEST_SKIP() << "needs netpbm";
    for (int32_t bits : {1, 4, 8, 24}) {
        // Each width needs row padding to four bytes at each bit count: width 9 takes 2, 5, 9 and
        // 27 bytes at 1, 4, 8 and 24 bits. Below 8 bits the last data byte is also only partly
        // used.
        for (int32_t width : {1, 5, 9, 17}) {
            SCOPED_TRACE("bits " + std::to_string(bits) + " width " + std::to_string(width));
            // A palette has 2, 16 or 256 entries. At 24 bits there is none, and as x * 7 + y * 3
            // reaches only 16 * 7 + 2 * 3 = 118, the modulus 1000 has no effect.
            const int32_t colours = bits == 24 ? 1000 : (1 << bits);
            const std::string base = Scratch("bmp" + std::to_string(bits) + "_" +
                                             std::to_string(width));
            WriteFile(base + ".ppm", PatternPpm(width, 3, colours));
            ASSERT_TRUE(RunTool({"ppmtobmp", "-bpp", std::to_string(bits)}, base + ".ppm", base + ".bmp"));
            ASSERT_TRUE(RunTool({"bmptopnm"}, base + ".bmp", base + ".ref"));
            const Picture p = Load(base + ".bmp");
            ASSERT_EQ(0, p.error);
            EXPECT_EQ("", CompareRgb(p, ReadPnm(base + ".ref")));
            for (uint32_t pixel : p.pixels) ASSERT_EQ(0u, pixel >> 24);
        }
    }
}

TEST(BmpReader, EqualsBmptopnmForImageMagickFiles) {
    if (!HaveNetpbm() || !HaveTool(Convert())) GTEST_SKIP() << "needs netpbm and ImageMagick";
    WriteFile(Scratch("im.ppm"), PatternPpm(37, 11, 200));
    struct Case {
        const char *name;
        std::vector<std::string> options;
    } cases[] = {
        {"im_default.bmp", {}},
        {"im_rle8.bmp", {"-type", "palette", "-compress", "RLE"}},
        {"im_palette.bmp", {"-type", "palette"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {Convert(), Scratch("im.ppm")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The bmp3: prefix makes ImageMagick write the older 40-byte header, which the end of the
        // test checks.
        args.push_back(std::string(c.name).find("rle8") != std::string::npos
                           ? "bmp3:" + Scratch(c.name)
                           : Scratch(c.name));
        ASSERT_TRUE(RunTool(args));
        // ImageMagick writes palette pictures RLE8-compressed (the second
        // with a 124-byte header), whose runs bmptopnm refuses; they are
        // lossless, so the source serves as their reference.
        std::string reference = Scratch("im.ppm");
        if (c.options.empty()) {
            reference = Scratch(std::string(c.name) + ".ref");
            ASSERT_TRUE(RunTool({"bmptopnm"}, Scratch(c.name), reference));
        }
        const Picture p = Load(Scratch(c.name));
        ASSERT_EQ(0, p.error);
        EXPECT_EQ("", CompareRgb(p, ReadPnm(reference)));
    }
    // Both palette files really are RLE8, with headers of 40 and 124 bytes.
    for (const char *name : {"im_rle8.bmp", "im_palette.bmp"}) {
        const std::vector<uint8_t> rle = ReadFile(Scratch(name));
        // Guards the fixed offsets below: 14 is the low byte of the header size, 28 of the bit
        // count and 30 of the compression, where 1 means RLE8.
        ASSERT_GT(rle.size(), 34u);
        EXPECT_EQ(1, rle[30]);
        EXPECT_EQ(8, rle[28]);
        EXPECT_EQ(std::string(name) == "im_rle8.bmp" ? 40 : 124, rle[14]);
    }
}

TEST(BmpReader, HandMadeFiles) {
    if (CraftedDir().empty()) GTEST_SKIP() << "needs python3";
    // The first number is the error expected from a full load, the second from a size-only load:
    // topdown.bmp is refused with 1358 but still reports its size, as SizeOnlyReportsTheHeader
    // checks. With nullptr there is no reference picture.
    const CraftedCase cases[] = {
        {"rle8_delta.bmp", 0, 0, "rle8_delta.ppm"},
        {"header108.bmp", 0, 0, "header108.ppm"},
        {"missing_rows.bmp", 0, 0, "missing_rows.ppm"},
        {"rle8_early_end.bmp", 0, 0, nullptr},
        {"rle8_overlong.bmp", 0, 0, nullptr},
        {"colours_1000.bmp", 0, 0, nullptr},
        {"width_negative.bmp", 1358, 1358, nullptr},
        {"huge.bmp", 1000, 0, nullptr},
        {"bits32.bmp", 1358, 1358, nullptr},
        {"bits16.bmp", 1358, 1358, nullptr},
        {"cut_header.bmp", 1358, 1358, nullptr},
        {"header12.bmp", 1358, 1358, nullptr},
        {"topdown.bmp", 1358, 0, nullptr},
    };
    for (const CraftedCase &c : cases) EXPECT_EQ("", CheckCrafted(c)) << c.file;
}

TEST(BmpReader, UncodedAndMissingDataIsColourZero) {
    if (CraftedDir().empty()) GTEST_SKIP() << "needs python3";
    // End of bitmap after 10 of 100 rows (coded from the bottom).
    const Picture early = Load(Crafted("rle8_early_end.bmp"));
    ASSERT_EQ(0, early.error);
    ASSERT_EQ(6, early.width);
    ASSERT_EQ(100, early.height);
    // Row 0 of the pixels is the top, so the ten coded rows are y = 90 to 99, and the 90 above
    // them must read as zero.
    for (int32_t y = 0; y < 100; y++)
        for (int32_t x = 0; x < 6; x++)
            ASSERT_EQ(y >= 90 ? 0x00FF00u : 0u, early.pixels[size_t(y) * 6 + x]) << x << "," << y;

    // Runs past the line and a delta past it stay inside the picture.
    const Picture over = Load(Crafted("rle8_overlong.bmp"));
    ASSERT_EQ(0, over.error);
    // Five unequal values, so a row shifted by one pixel is noticed. A run wrapping out of row 2
    // into row 1 would leave red where 0x000000 is due.
    const uint32_t grey[5] = {0x000000, 0x112233, 0x445566, 0x778899, 0xAABBCC};
    for (int32_t x = 0; x < 5; x++) {
        EXPECT_EQ(0xFF0000u, over.pixels[size_t(2) * 5 + x]);
        EXPECT_EQ(grey[x], over.pixels[size_t(1) * 5 + x]);
        EXPECT_EQ(0u, over.pixels[size_t(x)]);
    }

    // Colours used 1000: the first 256 entries are read.
    const Picture many = Load(Crafted("colours_1000.bmp"));
    ASSERT_EQ(0, many.error);
    // Multiples of 0x010203 carry between the bytes: 64 times gives 0x4080C0, 128 times 0x810180
    // and 192 times 0xC18240.
    const uint32_t expected[4] = {0, (64u * 0x010203) & 0xFFFFFF, (128u * 0x010203) & 0xFFFFFF,
                                  (192u * 0x010203) & 0xFFFFFF};
    for (int i = 0; i < 4; i++) EXPECT_EQ(expected[i], many.pixels[size_t(i)]);
}

TEST(BmpReader, SizeOnlyReportsTheHeader) {
    if (CraftedDir().empty()) GTEST_SKIP() << "needs python3";
    int32_t width = 0, height = 0;
    // A null pixel pointer asks for the size alone. The height keeps its sign, -2 for two rows
    // stored from the top, so a caller must expect negative values.
    EXPECT_EQ(0, LoadBmpFile(Crafted("topdown.bmp").c_str(), &width, &height, nullptr));
    EXPECT_EQ(3, width);
    EXPECT_EQ(-2, height);
    EXPECT_EQ(0, LoadBmpFile(Crafted("huge.bmp").c_str(), &width, &height, nullptr));
    EXPECT_EQ(70000, width);
    EXPECT_EQ(ERR_READFILE, LoadBmpFile(Scratch("none.bmp").c_str(), &width, &height, nullptr));
}

}  // namespace
