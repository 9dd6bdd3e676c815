// The PNG glue against netpbm: every colour type and bit depth that
// pnmtopng writes reads as pngtopam reads it, interlaced files as their
// plain twins, damaged files fail, and what SavePngFile writes passes
// pngcheck and reads back.
#include <gtest/gtest.h>

#include "media/formats/png_glue.h"
#include "media/tests/support/picture_tools.h"
#include "runtime/core/errors.h"

namespace {

using namespace picture_test;

// Compares the PNG reader and writer with independent tools on a small 13 x 7 picture. The suite
// setup writes netpbm inputs, turns them into a plain and an interlaced PNG per case and has
// another decoder produce a reference for each. The reading tests then load those files by the
// names built from the case table, so setup and tests must agree on that table and its suffixes.
// The damage test patches one of the generated files, and the writer tests make their own pixels.
constexpr int32_t kWidth = 13;
constexpr int32_t kHeight = 7;

bool HaveNetpbm() {
    return HaveTool("pnmtopng") && HaveTool("pngtopam") && HaveTool("pngcheck");
}

// netpbm inputs: grey at a maxval, RGB with 5 colours (8-bit) or many
// (16-bit), and an alpha plane.
void WriteInputs() {
    // Writes a binary PGM or PPM. The value is reduced modulo maxval + 1, so one formula serves
    // all depths: at x = 1, y = 0 the grey formula gives 5003, which is 1 at maxval 1 and 139 at
    // maxval 255. A sample takes a whole byte even at maxval 1.
    auto write = [](const std::string &name, const std::string &magic, int32_t maxval,
                    int32_t samples, auto value) {
        std::string header = magic + "\n" + std::to_string(kWidth) + " " +
                             std::to_string(kHeight) + "\n" + std::to_string(maxval) + "\n";
        std::vector<uint8_t> out(header.begin(), header.end());
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++)
                for (int32_t c = 0; c < samples; c++) {
                    const uint32_t v = value(x, y, c) % uint32_t(maxval + 1);
                    // Above 255 the format stores two bytes per sample, high byte first: 5003 is
                    // written as 0x13, 0x8B.
                    if (maxval > 255) out.push_back(uint8_t(v >> 8));
                    out.push_back(uint8_t(v));
                }
        WriteFile(Scratch(name), out);
    };
    // Each maxval is 2^n - 1 for n = 1, 2, 4, 8 and 16, which leads pnmtopng to the five grey bit
    // depths in the case table.
    for (int32_t maxval : {1, 3, 15, 255, 65535})
        write("grey" + std::to_string(maxval) + ".pgm", "P5", maxval, 1,
              [](int32_t x, int32_t y, int32_t) { return uint32_t(x * 5003 + y * 301); });
    write("pal.ppm", "P6", 255, 3, [](int32_t x, int32_t y, int32_t c) {
        // The index 0 gives the colour (0, 255, 0), the one the RGB and palette tRNS cases name as
        // transparent. Changing these formulas so that it vanishes would leave those cases without
        // a transparent pixel.
        const uint32_t i = uint32_t(x + y) % 5;
        return c == 0 ? i * 50 : c == 1 ? 255 - i * 40 : i * 9;
    });
    write("rgb16.ppm", "P6", 65535, 3, [](int32_t x, int32_t y, int32_t c) {
        return uint32_t(x * 5003 + y * 301 + c * 7777);
    });
    write("alpha.pgm", "P5", 255, 1,
          [](int32_t x, int32_t y, int32_t) { return uint32_t(x * 19 + y * 7); });
    write("alpha16.pgm", "P5", 65535, 1,
          [](int32_t x, int32_t y, int32_t) { return uint32_t(x * 4999 + y * 700); });
}

// One PNG to generate and what reading it must report. The name is the base of the generated file
// names, the options go to pnmtopng, and the type is text searched for in pngcheck's output.
struct PngCase {
    const char *name;
    std::vector<std::string> options;
    const char *input;
    const char *type;  // as pngcheck names it
    int32_t hasAlpha;
    // pngtopam leaves the colour of a grey or RGB tRNS chunk opaque, which
    // libpng and ImageMagick make transparent: ImageMagick is the
    // reference there.
    bool imageMagick = false;
};

// The list is built on the first call and then shared by setup and tests. The same pal.ppm becomes
// a palette file by default and an RGB file with -force, which holds back pnmtopng's reductions,
// so dropping the option would change the colour type under test.
const std::vector<PngCase> &Cases() {
    static const std::vector<PngCase> cases = {
        {"grey1", {}, "grey1.pgm", "1-bit grayscale", 0},
        {"grey2", {}, "grey3.pgm", "2-bit grayscale", 0},
        {"grey4", {}, "grey15.pgm", "4-bit grayscale", 0},
        {"grey8", {}, "grey255.pgm", "8-bit grayscale", 0},
        {"grey16", {}, "grey65535.pgm", "16-bit grayscale", 0},
        {"grey8_trns", {"-force", "-transparent", "=rgb:00/00/00"}, "grey255.pgm",
         "8-bit grayscale", 1, true},
        {"rgb8", {"-force"}, "pal.ppm", "24-bit RGB", 0},
        {"rgb16", {"-force"}, "rgb16.ppm", "48-bit RGB", 0},
        {"rgb8_trns", {"-force", "-transparent", "=rgb:00/ff/00"}, "pal.ppm", "24-bit RGB", 1,
         true},
        {"palette", {}, "pal.ppm", "palette", 0},
        {"palette_trns", {"-transparent", "=rgb:00/ff/00"}, "pal.ppm", "palette", 1},
        {"grey_alpha", {"-force", "-alpha=" + Scratch("alpha.pgm")}, "grey255.pgm",
         "grayscale+alpha", 1},
        {"rgba8", {"-force", "-alpha=" + Scratch("alpha.pgm")}, "pal.ppm", "32-bit RGB+alpha", 1},
        {"rgba16", {"-force", "-alpha=" + Scratch("alpha16.pgm")}, "rgb16.ppm",
         "64-bit RGB+alpha", 1},
    };
    return cases;
}

class PngGlueTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!HaveNetpbm()) return;
        WriteInputs();
        for (const PngCase &c : Cases())
            for (bool interlace : {false, true}) {
                std::vector<std::string> args = {"pnmtopng"};
                args.insert(args.end(), c.options.begin(), c.options.end());
                if (interlace) args.push_back("-interlace");
                // The input is the positional argument and goes after all options.
                args.push_back(Scratch(c.input));
                const std::string out = Scratch(std::string(c.name) + (interlace ? "_i" : ""));
                RunTool(args, "", out + ".png");
                // ImageMagick writes its output file itself and needs the pam: prefix, as the .ref
                // extension names no format; pngtopam writes to standard output, which is
                // redirected.
                if (c.imageMagick)
                    RunTool({Convert(), out + ".png", "pam:" + out + ".ref"});
                else
                    RunTool({"pngtopam", "-alphapam", out + ".png"}, "", out + ".ref");
            }
    }
    void SetUp() override {
        if (!HaveNetpbm()) GTEST_SKIP() << "needs netpbm and pngcheck";
    }
};

TEST_F(PngGlueTest, EveryColourTypeReadsAsPngtopamReadsIt) {
    for (const PngCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string base = Scratch(c.name);
        // The tool wrote the colour type this case is about.
        ASSERT_TRUE(RunTool({"pngcheck", "-v", base + ".png"}, "", base + ".check"));
        const std::vector<uint8_t> check = ReadFile(base + ".check");
        EXPECT_NE(std::string::npos, std::string(check.begin(), check.end()).find(c.type));

        const Picture p = Load(base + ".png");
        ASSERT_EQ(0, p.error);
        EXPECT_EQ(c.hasAlpha, p.hasAlpha);
        const Pnm ref = ReadPnm(base + ".ref");
        EXPECT_EQ("", CompareRgb(p, ref));
        int32_t wrong = 0;
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++) {
                // Alpha is the top byte of a pixel. For a picture without alpha that byte must be
                // 0, although the picture is opaque, so the reference's alpha is used only when
                // the case has one.
                const uint32_t alpha = p.pixels[size_t(y) * kWidth + x] >> 24;
                wrong += alpha != (c.hasAlpha ? ref.Alpha(x, y) : 0u);
            }
        EXPECT_EQ(0, wrong);
        // Size only: the size and the alpha flag.
        const Picture size = Load(base + ".png", nullptr, -1, 0, true);
        EXPECT_EQ(0, size.error);
        EXPECT_EQ(kWidth, size.width);
        EXPECT_EQ(c.hasAlpha, size.hasAlpha);
    }
}

// Both files come from the same input and options, so their pixels must be identical, alpha
// included. As 13 and 7 are not multiples of 8, the interlace passes also end in incomplete
// blocks.
TEST_F(PngGlueTest, InterlacedFilesReadAsTheirPlainTwins) {
    for (const PngCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        const Picture plain = Load(Scratch(c.name) + ".png");
        const Picture interlaced = Load(Scratch(std::string(c.name) + "_i") + ".png");
        ASSERT_EQ(0, interlaced.error);
        EXPECT_EQ(plain.pixels, interlaced.pixels);
    }
}

TEST_F(PngGlueTest, DamagedFilesFail) {
    std::vector<uint8_t> png = ReadFile(Scratch("rgba8.png"));
    ASSERT_GT(png.size(), 100u);
    size_t idat = 0;
    // The scan starts after the 8-byte signature and keeps the last match. The index points at the
    // chunk type: the big-endian length is in the four bytes before it and the data starts four
    // bytes after it.
    for (size_t i = 8; i + 8 < png.size(); i++)
        if (std::memcmp(&png[i], "IDAT", 4) == 0) idat = i;
    ASSERT_GT(idat, 0u);
    const size_t length = size_t(png[idat - 4]) << 24 | size_t(png[idat - 3]) << 16 |
                          size_t(png[idat - 2]) << 8 | png[idat - 1];
    // Ends the file in the middle of the compressed data: with a length of 100, 50 data bytes
    // remain and the chunk's CRC is gone.
    std::vector<uint8_t> cut(png.begin(), png.begin() + long(idat + 4 + length / 2));
    WriteFile(Scratch("cut.png"), cut);
    std::vector<uint8_t> crc = png;
    // XOR with a nonzero value always changes the byte, so the data no longer matches the CRC
    // stored after it.
    crc[idat + 4 + length / 2] ^= 0x5A;
    WriteFile(Scratch("bad_crc.png"), crc);
    // The 20 bytes are the signature (8), the chunk length and type (8) and the width (4), so the
    // header stops before the height.
    std::vector<uint8_t> header(png.begin(), png.begin() + 20);
    WriteFile(Scratch("cut_header.png"), header);
    // A text chunk after the header that claims 1.6 GB and holds a few bytes.
    std::vector<uint8_t> text(png.begin(), png.begin() + 33);
    // The 33 bytes copied before this are the signature and the complete header chunk: 8 + 4 + 4 +
    // 13 + 4. The length here is 0x61000025, about 1.6 GB, but only three data bytes follow the
    // type.
    for (int b : {0x61, 0x00, 0x00, 0x25, int('t'), int('E'), int('X'), int('t'), int('a'), 0, int('b')})
        text.push_back(uint8_t(b));
    WriteFile(Scratch("huge_text.png"), text);
    for (const char *name : {"cut.png", "bad_crc.png", "cut_header.png", "huge_text.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ERR_LOADPICTURE2, Load(Scratch(name)).error);
    }
    // The start value -1 is not the expected code, so the check below proves that the call set it.
    // A file that cannot be opened has its own code, distinct from that of a damaged one.
    vlErrorCode error = -1;
    int32_t width = 0, height = 0, alpha = 0;
    uint32_t *pixels = nullptr;
    LoadPngFile(Scratch("none.png").c_str(), &width, &height, &pixels, &alpha, &error);
    EXPECT_EQ(ERR_READFILE, error);
    EXPECT_EQ(nullptr, pixels);
}

TEST_F(PngGlueTest, SavedFilesPassPngcheckAndReadBack) {
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    // The step changes all four bytes from pixel to pixel: 0x10305070, then 0x11325374. A swapped
    // or dropped channel therefore shows up.
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = uint32_t(i * 0x01020304u + 0x10305070u);
    for (int32_t withAlpha : {0, 1}) {
        SCOPED_TRACE(withAlpha);
        const std::string path = Scratch(withAlpha ? "saved_rgba.png" : "saved_rgb.png");
        ASSERT_EQ(0, SavePngFile(path.c_str(), pixels.data(), kWidth, kHeight, withAlpha));
        ASSERT_TRUE(RunTool({"pngcheck", "-v", path}, "", path + ".check"));
        const std::vector<uint8_t> check = ReadFile(path + ".check");
        EXPECT_NE(std::string::npos, std::string(check.begin(), check.end())
                                         .find(withAlpha ? "32-bit RGB+alpha" : "24-bit RGB"));
        // The foreign decoder is compared before our own reader, so a channel swap made alike in
        // writer and reader cannot cancel itself out.
        ASSERT_TRUE(RunTool({"pngtopam", "-alphapam", path}, "", path + ".ref"));
        const Pnm ref = ReadPnm(path + ".ref");
        ASSERT_TRUE(ref.ok);
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++) {
                const uint32_t p = pixels[size_t(y) * kWidth + x];
                ASSERT_EQ(p & 0xFFFFFF, ref.Rgb(x, y));
                // Without alpha the source's top byte is not saved: pngtopam reports such pixels
                // as opaque, 255, while our reader below returns 0 in that byte.
                ASSERT_EQ(withAlpha ? p >> 24 : 255u, ref.Alpha(x, y));
            }
        const Picture back = Load(path);
        ASSERT_EQ(0, back.error);
        EXPECT_EQ(withAlpha, back.hasAlpha);
        for (size_t i = 0; i < pixels.size(); i++)
            ASSERT_EQ(withAlpha ? pixels[i] : pixels[i] & 0xFFFFFF, back.pixels[i]);
    }
}

TEST(PngWriter, WriteFailuresGiveWriteFileWithThePath) {
    std::vector<uint32_t> large(size_t(512) * 512);
    // The odd multiplier gives 262144 different pixels that compress poorly, so the output is too
    // large to sit in a buffer until the close.
    for (size_t i = 0; i < large.size(); i++) large[i] = uint32_t(i * 2654435761u);
    // A small file fails at the close, a large one at a write.
    for (int32_t size : {4, 512}) {
        SCOPED_TRACE(size);
        // The device /dev/full can be opened, but writing to it fails for lack of space. The next
        // path fails earlier, at the open, with the same code.
        EXPECT_EQ(ERR_WRITEFILE, SavePngFile("/dev/full", large.data(), size, size, 1));
        char message[1200];
        ErrorMessageText(ERR_WRITEFILE, message, sizeof message);
        EXPECT_STREQ("Cannot write to file /dev/full !", message);
    }
    EXPECT_EQ(ERR_WRITEFILE, SavePngFile("/nonexistent/dir/x.png", large.data(), 4, 4, 0));
    // A zero width is refused with the memory error, not the write error.
    EXPECT_EQ(ERR_MEM, SavePngFile(Scratch("zero.png").c_str(), large.data(), 0, 4, 0));
}

}  // namespace
