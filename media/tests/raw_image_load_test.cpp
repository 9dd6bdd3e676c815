// LoadRawImage and IdentifyPicture over the real picture readers, reached
// through the hooks that InstallPictureFileHooks installs.
#include <gtest/gtest.h>

#include "imaging/raw_image.h"
#include "media/formats/picture_file.h"
#include "media/formats/png_glue.h"
#include "media/tests/support/picture_tools.h"
#include "runtime/core/errors.h"

namespace {

using namespace picture_test;

// Checks that pictures loaded as raw images keep their size, alpha, palette and transparent
// colour, and that failures carry the right code and file name. The reader hooks are installed
// before each test and replaced by null after it, so the loads in a test body reach the real
// readers. Most inputs are PNG files that the tests save themselves first; the ILBM comes from the
// crafted set.
class RawImageLoadTest : public ::testing::Test {
  protected:
    void SetUp() override { InstallPictureFileHooks(); }
    void TearDown() override { SetPictureFileHooks(nullptr); }
};

TEST_F(RawImageLoadTest, PicturesLoadWithTheirAlpha) {
    std::vector<uint32_t> pixels(size_t(6) * 4);
    // The alpha runs from 0 to 23 x 10 = 230, so it fits its byte and differs in each pixel, while
    // the colour stays the same.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint32_t(i * 10) << 24 | 0x336699;
    const std::string path = Scratch("raw.png");
    ASSERT_EQ(0, SavePngFile(path.c_str(), pixels.data(), 6, 4, 1));
    vlRawImage *image = nullptr;
    vlAlphaChannel *alpha = nullptr;
    // Some outputs start at values other than those expected, such as -1 for vector and 0 for
    // transparent, so an output left unset fails.
    int32_t width = 0, height = 0, rowLength = 0, hasAlpha = 0, vector = -1, transparent = 0;
    ASSERT_EQ(0, LoadRawImage(path.c_str(), nullptr, -1, 0, RAWALPHA_REQUIRED, 0, 0, 0, &image,
                              &alpha, nullptr, &transparent, &width, &height, &rowLength,
                              &hasAlpha, &vector));
    EXPECT_EQ(6, width);
    EXPECT_EQ(4, height);
    EXPECT_EQ(6, rowLength);
    EXPECT_EQ(1, hasAlpha);
    EXPECT_EQ(0, vector);
    EXPECT_EQ(-1, transparent);
    ASSERT_NE(nullptr, alpha);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 6; x++) {
            // Rows of the alpha channel are bytesPerRow apart, which need not equal the width. At
            // x = 2, y = 1 the value is 80, and the pixel's top byte holds it too.
            EXPECT_EQ((y * 6 + x) * 10, alpha->data[y * alpha->bytesPerRow + x]);
            EXPECT_EQ(pixels[size_t(y) * 6 + x], GetRawImagePixels(image)[y * 6 + x]);
        }
    FreeAlphaChannel(alpha);
    ReleaseRawImage(image);

    int32_t v = -1, w = 0, h = 0, a = 0;
    // The result is 1 for a recognised picture and 0 otherwise, the reverse of LoadRawImage, where
    // 0 means success.
    EXPECT_EQ(1, IdentifyPicture(path.c_str(), &v, &w, &h, &a));
    EXPECT_EQ(6, w);
    EXPECT_EQ(1, a);
    EXPECT_EQ(0, v);
}

TEST_F(RawImageLoadTest, ErrorsNameTheFile) {
    WriteFile(Scratch("notes.txt"), {'h', 'i', '\n'});
    int32_t v = -1, w = 0, h = 0, a = 0;
    EXPECT_EQ(0, IdentifyPicture(Scratch("notes.txt").c_str(), &v, &w, &h, &a));

    std::vector<uint32_t> pixels(4, 0x123456);
    const std::string path = Scratch("opaque.png");
    ASSERT_EQ(0, SavePngFile(path.c_str(), pixels.data(), 2, 2, 0));
    vlRawImage *image = nullptr;
    EXPECT_EQ(ERR_NOALPHA, LoadRawImage(path.c_str(), nullptr, -1, 0, RAWALPHA_REQUIRED, 0, 0, 0,
                                        &image, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr));
    // A refused load leaves the image null, so there is nothing to release.
    EXPECT_EQ(nullptr, image);
    char message[1200];
    ErrorMessageText(ERR_NOALPHA, message, sizeof message);
    EXPECT_STREQ("Image \"opaque.png\" does not have an alpha channel!", message);
    EXPECT_EQ(ERR_READFILE, LoadRawImage(Scratch("none.png").c_str(), nullptr, -1, 0, 0, 0, 0, 0,
                                         &image, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr));
}

TEST_F(RawImageLoadTest, IlbmPalettesAndKeysPassThrough) {
    if (CraftedDir().empty()) GTEST_SKIP() << "needs python3";
    vlRawImage *image = nullptr;
    uint32_t *palette = nullptr;
    int32_t transparent = 0;
    ASSERT_EQ(0, LoadRawImage(Crafted("key_colour.ilbm").c_str(), nullptr, -1, 1, 0, 0, 0, 0,
                              &image, nullptr, &palette, &transparent, nullptr, nullptr, nullptr,
                              nullptr, nullptr));
    // The transparent value is a colour, not a palette index: it equals palette entry 3.
    EXPECT_EQ(0xA8A8C6, transparent);
    ASSERT_NE(nullptr, palette);
    EXPECT_EQ(0xA8A8C6u, palette[3]);
    // The palette is a block of its own that the caller frees apart from the image.
    FreeMemory(palette);
    ReleaseRawImage(image);
}

}  // namespace
