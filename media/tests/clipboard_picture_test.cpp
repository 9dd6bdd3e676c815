// Pictures on the clipboard: a PNG that another program offers (made by
// ImageMagick, offered by xclip) comes back as a picture of its size with
// its alpha channel, read through the picture files; a picture offered
// reaches xclip as a PNG that pngcheck passes and ImageMagick finds equal
// to it, alpha included.
#include "display/x11/tests/support/clipboard_fixture.h"

#include "display/graphics/image_savers.h"
#include "imaging/bitmap.h"
#include "media/formats/picture_file.h"
#include "media/formats/png_glue.h"

namespace {

using namespace cliptest;

// Adds the picture hooks to the base fixture for the whole suite. GoogleTest calls only the most
// derived static setup and teardown, so each must call the base's itself; teardown goes in reverse
// order and resets the global hooks, so that no later suite finds them set.
class ClipboardPicture : public Clipboard {
protected:
    static void SetUpTestSuite() {
        Clipboard::SetUpTestSuite();
        gClipboardPictureHooks.BitMapToARGBArray = BitMapToARGBArray;
        gClipboardPictureHooks.SavePngFile = SavePngFile;
        gClipboardPictureHooks.LoadPictureFile = LoadPictureFile;
    }
    static void TearDownTestSuite() {
        gClipboardPictureHooks = vlClipboardPictureHooks{};
        Clipboard::TearDownTestSuite();
    }
};

TEST_F(ClipboardPicture, APngFromAnotherProgramBecomesAPictureWithItsAlpha) {
    const std::string png = in_ + ".png";
    // PNG32: forces an alpha channel. Half of 255 is 127.5, which may become 127 or 128, hence the
    // tolerance of 1 below.
    ASSERT_EQ(system(("convert -size 7x5 xc:'rgba(255,0,0,0.5)' PNG32:" + png).c_str()), 0);
    // -quiet keeps xclip in the foreground. An X selection is served by its owner on request, so
    // xclip must still be running when Read asks.
    auto owner = Owner({"xclip", "-quiet", "-i", "-selection", "clipboard", "-target", "image/png", png});
    vlClipboardData data{};
    int32_t type = -1;
    std::string text;
    EXPECT_EQ(Read(&type, &text, &data), 0);
    unlink(png.c_str());
    EXPECT_EQ(type, CLIPBOARD_IMAGE);
    EXPECT_EQ(data.width, 7);
    EXPECT_EQ(data.height, 5);
    ASSERT_NE(data.bitMap, nullptr);
    EXPECT_EQ(data.bitMap->width, 7);
    ASSERT_NE(data.alpha, nullptr);
    EXPECT_NEAR(data.alpha->data[0], 128, 1);
    // The last pixel, x = 6 in row 4: rows are bytesPerRow apart, which need not equal the width.
    EXPECT_NEAR(data.alpha->data[4 * data.alpha->bytesPerRow + 6], 128, 1);
    FreeBitMap(data.bitMap);
    FreeAlphaChannel(data.alpha);
}

TEST_F(ClipboardPicture, AnOfferedPictureReachesOtherProgramsAsPng) {
    // 7 x 5 pixels of distinct colours, the alpha falling along the rows.
    vlBitMap *bitmap = AllocBitMap(7, 5);
    vlAlphaChannel *alpha = AllocAlphaChannel(7, 5, 1);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(alpha, nullptr);
    std::string pam = "P7\nWIDTH 7\nHEIGHT 5\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int32_t y = 0; y < 5; y++)
        for (int32_t x = 0; x < 7; x++) {
            // Each part stays within a byte, the largest being 240, so the shifted values cannot
            // overlap. Pixel (2, 1) becomes 72, 60, 180, or 0x483CB4, with alpha 205.
            const uint32_t rgb = (uint32_t(x * 36) << 16) | (uint32_t(y * 60) << 8) | uint32_t(200 - x * 10);
            const uint8_t a = static_cast<uint8_t>(255 - y * 50);
            WriteBitMapPixel(bitmap, x, y, rgb, 0);
            alpha->data[y * alpha->bytesPerRow + x] = a;
            pam += {char(rgb >> 16), char(rgb >> 8), char(rgb), char(a)};
        }
    vlClipboardData data{};
    data.width = 7;
    data.height = 5;
    data.bitMap = bitmap;
    data.alpha = alpha;
    ASSERT_EQ(SetClipboardContents(CLIPBOARD_IMAGE, &data), 0);
    // Freed before xclip asks, so the test passes only if the offer no longer needs the caller's
    // bitmap and alpha.
    FreeBitMap(bitmap);
    FreeAlphaChannel(alpha);
    const std::string png = XclipOut("image/png");
    const std::string got = in_ + ".png", expected = in_ + ".pam";
    WriteAll(got, png);
    WriteAll(expected, pam);
    EXPECT_EQ(system(("pngcheck -q " + got + " >/dev/null").c_str()), 0);
    // compare prints its count of differing pixels on stderr, hence 2>&1, and null: discards the
    // difference image.
    FILE *p = popen(("compare -metric AE " + expected + " " + got + " null: 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char answer[64] = {};
    const size_t n = fread(answer, 1, sizeof answer - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(answer, n), "0");
    const std::string targets = XclipOut("TARGETS");
    EXPECT_NE(targets.find("image/png"), std::string::npos);
    unlink(got.c_str());
    unlink(expected.c_str());
}

}  // namespace
