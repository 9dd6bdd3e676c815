// Pictures on the clipboard: a PNG that another program offers (made by
// ImageMagick, offered by xclip) comes back as a picture of its size with
// its alpha channel, read through the picture files.
#include "display/x11/tests/support/clipboard_fixture.h"

#include "imaging/bitmap.h"
#include "media/formats/picture_file.h"
#include "media/formats/png_glue.h"

namespace {

using namespace cliptest;

class ClipboardPicture : public Clipboard {
protected:
    static void SetUpTestSuite() {
        Clipboard::SetUpTestSuite();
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
    ASSERT_EQ(system(("convert -size 7x5 xc:'rgba(255,0,0,0.5)' PNG32:" + png).c_str()), 0);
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
    EXPECT_NEAR(data.alpha->data[4 * data.alpha->bytesPerRow + 6], 128, 1);
    FreeBitMap(data.bitMap);
    FreeAlphaChannel(data.alpha);
}

}  // namespace
