// LoadPictureFile: which reader a file's first bytes choose, what the
// outputs hold for each format, and that a failure writes nothing.
#include <gtest/gtest.h>

#include "media/formats/picture_file.h"
#include "media/tests/support/picture_tools.h"
#include "runtime/core/errors.h"

namespace {

using namespace picture_test;

// Checks which files Load accepts, what it reports about them and which pixels it returns, with
// nearly all inputs derived from one 3 x 2 picture. The suite setup builds the files once in the
// scratch directory, some with external tools and some by patching bytes of the tools' output, and
// the tests only read them. SetUp skips a test when a tool is missing, so an incomplete set of
// files is not judged.
class PictureFileTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!HaveTool("cjpeg") || !HaveTool(Convert())) return;
        // A 3 x 2 picture in every format the tools write.
        WriteFile(Scratch("base.ppm"), {'P', '6', '\n', '3', ' ', '2', '\n', '2', '5', '5', '\n',
                                        255, 0, 0, 0, 255, 0, 0, 0, 255,
                                        10, 20, 30, 40, 50, 60, 70, 80, 90});
        RunTool({"cjpeg", "-quality", "95", Scratch("base.ppm")}, "", Scratch("base.jpg"));
        RunTool({Convert(), Scratch("base.ppm"), Scratch("base.png")});
        RunTool({Convert(), Scratch("base.ppm"), Scratch("base.bmp")});
        RunTool({Convert(), Scratch("base.ppm"), Scratch("base89.gif")});
        RunTool({Convert(), Scratch("base.ppm"), Scratch("base87.gif")});
        RunTool({Convert(), Scratch("base.ppm"), Scratch("base.tif")});
        RunTool({Convert(), Scratch("base.ppm"), "-endian", "MSB", Scratch("base_mm.tif")});
        RunTool({"ppmtoilbm"}, Scratch("base.ppm"), Scratch("base.ilbm"));
        // JPEG streams that start with a bare DQT, and with an Exif segment.
        std::vector<uint8_t> jpeg = ReadFile(Scratch("base.jpg"));
        // A marker 0xE0 right after the two start bytes means the stream opens with an APP0
        // segment. Its big-endian length counts its own two bytes but not the marker, so a length
        // of 16 puts the next marker at 4 + 16 = 20, which is where both variants below resume
        // copying.
        if (jpeg.size() > 20 && jpeg[3] == 0xE0) {
            const size_t app0 = 4 + (size_t(jpeg[4]) << 8 | jpeg[5]);
            std::vector<uint8_t> bare = {0xFF, 0xD8};
            bare.insert(bare.end(), jpeg.begin() + long(app0), jpeg.end());
            WriteFile(Scratch("dqt_first.jpg"), bare);
            // The segment length 8 covers its own two bytes and the six bytes of the Exif
            // signature, so the copied stream follows at once.
            std::vector<uint8_t> exif = {0xFF, 0xD8, 0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0};
            exif.insert(exif.end(), jpeg.begin() + long(app0), jpeg.end());
            WriteFile(Scratch("exif.jpg"), exif);
        }
        std::vector<uint8_t> gif = ReadFile(Scratch("base87.gif"));
        if (gif.size() > 6) {
            // Byte 4 is the last digit of the version in the signature: GIF89a becomes GIF87a, and
            // a file that already says 87a stays as it is.
            gif[4] = '7';
            WriteFile(Scratch("base87.gif"), gif);
        }
        WriteFile(Scratch("bm.bin"), {'B', 'M'});
        WriteFile(Scratch("empty.bin"), {});
        WriteFile(Scratch("text.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
        std::vector<uint8_t> anim = ReadFile(Scratch("base.ilbm"));
        if (anim.size() > 12) {
            // An IFF file starts with FORM and a four-byte length, so its form type sits at bytes
            // 8 to 11. Only the type changes; the picture chunks after it remain.
            std::copy_n("ANIM", 4, anim.begin() + 8);
            WriteFile(Scratch("form_anim.iff"), anim);
        }
    }
    void SetUp() override {
        if (!HaveTool("cjpeg") || !HaveTool(Convert()) || !HaveTool("ppmtoilbm"))
            GTEST_SKIP() << "needs cjpeg, ImageMagick and netpbm";
    }
};

TEST_F(PictureFileTest, FirstBytesChooseTheReader) {
    struct Case {
        const char *file;
        int32_t error;  // 0: read as a 3 x 2 picture
    } cases[] = {
        {"base.jpg", 0},           {"exif.jpg", 0},         {"base.png", 0},
        {"base.bmp", 0},           {"base87.gif", 0},       {"base89.gif", 0},
        {"base.ilbm", 0},
        {"dqt_first.jpg", 1358},   {"base.tif", 1358},      {"base_mm.tif", 1358},
        {"form_anim.iff", 1358},   {"bm.bin", 1358},        {"empty.bin", 1358},
        {"text.txt", 1358},        {"no_such_file", 1045},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        for (bool sizeOnly : {false, true}) {
            const Picture p = Load(Scratch(c.file), nullptr, -1, 0, sizeOnly);
            EXPECT_EQ(c.error, p.error);
            if (c.error != 0) {
                EXPECT_EQ(0, p.width);  // nothing written on failure
                // A successful read below gives -1 here, so -2 tells an untouched output from one
                // set to "no transparent colour".
                EXPECT_EQ(-2, p.transparent);
                EXPECT_TRUE(p.pixels.empty());
                continue;
            }
            EXPECT_EQ(3, p.width);
            EXPECT_EQ(2, p.height);
            EXPECT_EQ(-1, p.transparent);
            EXPECT_EQ(0, p.hasAlpha);
            // Size only still reports the size and flags but returns no pixels; otherwise there
            // are 3 x 2 = 6.
            EXPECT_EQ(sizeOnly ? 0u : 6u, p.pixels.size());
        }
    }
}

TEST_F(PictureFileTest, EveryLosslessFormatGivesTheSamePixels) {
    // These are the bytes of base.ppm as 0xRRGGBB, for example 10, 20, 30 as 0x0A141E. The top
    // byte is 0 because the picture has no alpha. JPEG is left out because it is lossy.
    const uint32_t expected[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x0A141E, 0x28323C, 0x46505A};
    for (const char *file : {"base.png", "base.bmp", "base87.gif", "base.ilbm"}) {
        SCOPED_TRACE(file);
        const Picture p = Load(Scratch(file));
        ASSERT_EQ(0, p.error);
        for (int i = 0; i < 6; i++) EXPECT_EQ(expected[i], p.pixels[size_t(i)]) << i;
    }
}

TEST_F(PictureFileTest, ErrorsNameTheFile) {
    const Picture p = Load(Scratch("text.txt"));
    EXPECT_EQ(ERR_LOADPICTURE2, p.error);
    char message[1200];
    // Only the code is passed, so the name comes from what the failed load recorded. The text must
    // be fetched before another failure replaces it, and it shows the name without its directory.
    ErrorMessageText(p.error, message, sizeof message);
    EXPECT_STREQ("Image file \"text.txt\" is in an unknown/unsupported format!", message);
}

}  // namespace
