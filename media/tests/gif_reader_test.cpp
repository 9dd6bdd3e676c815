// The GIF reader against ImageMagick's -coalesce on animations that
// giflib's gifbuild writes from a description (local tables, interlace,
// transparency, disposal 2 and 3, partial frames), in and out of order; and
// on hand-made code streams that no encoder writes but real files hold.
#include <gtest/gtest.h>

#include "media/formats/gif_reader.h"
#include "media/tests/support/picture_tools.h"

namespace {

using namespace picture_test;

// An 8 x 6 animation of six frames.
const char kAnimation[] = R"(screen width 8
screen height 6
screen colors 8
screen background 3
screen map
	rgb 255 000 000 is 0
	rgb 000 255 000 is 1
	rgb 000 000 255 is 2
	rgb 255 255 000 is 3
	rgb 000 255 255 is 4
	rgb 255 000 255 is 5
	rgb 128 128 128 is 6
	rgb 255 255 255 is 7
end
graphics control
	disposal mode 1
	delay 10
	transparent index -1
end
netscape loop 0
image
image left 0
image top 0
image bits 8 by 6
01234567
12345670
23456701
34567012
45670123
56701234
graphics control
	disposal mode 2
	delay 125
	transparent index 0
end
image
image left 2
image top 1
image map
	rgb 010 020 030 is a
	rgb 040 050 060 is b
	rgb 070 080 090 is c
	rgb 100 110 120 is d
end
image bits 4 by 3
abcd
dcba
aadd
graphics control
	disposal mode 3
	delay 7
	transparent index 2
end
image
image left 1
image top 1
image interlaced
image bits 5 by 5
22222
27772
27272
27772
22222
graphics control
	disposal mode 1
	delay 0
	transparent index -1
end
image
image left 0
image top 0
image bits 3 by 3
555
565
555
image
image left 0
image top 0
image interlaced
image bits 8 by 6
77777777
76666667
76555567
76555567
76666667
77777777
graphics control
	disposal mode 1
	delay 3
	transparent index 4
end
image
image left 6
image top 4
image map
	rgb 001 002 003 is p
	rgb 004 005 006 is q
	rgb 007 008 009 is r
	rgb 010 011 012 is s
	rgb 013 014 015 is t
end
image bits 2 by 2
pq
tr
)";

constexpr int32_t kFrames = 6;

class GifReaderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!HaveTool("gifbuild") || !HaveTool(Convert())) return;
        const std::string text(kAnimation);
        WriteFile(Scratch("anim.txt"), std::vector<uint8_t>(text.begin(), text.end()));
        RunTool({"gifbuild", Scratch("anim.txt")}, "", Scratch("anim.gif"));
        RunTool({Convert(), Scratch("anim.gif"), "-coalesce", Scratch("coalesced_%d.pam")});
    }
    void SetUp() override {
        if (!HaveTool("gifbuild") || !HaveTool(Convert()))
            GTEST_SKIP() << "needs giflib's gifbuild and ImageMagick";
    }
    // Our frame against ImageMagick's where ImageMagick is opaque; where it
    // shows the background left by disposal 2 our canvas holds the colour
    // of the transparent index, which ImageMagick leaves transparent.
    static std::string CompareFrame(const uint32_t *ours, int32_t frame, int32_t *opaque) {
        const Pnm ref = ReadPnm(Scratch("coalesced_" + std::to_string(frame) + ".pam"));
        if (!ref.ok || ref.width != 8 || ref.height != 6) return "no reference frame";
        std::string out;
        *opaque = 0;
        for (int32_t y = 0; y < 6; y++)
            for (int32_t x = 0; x < 8; x++) {
                if (ref.Alpha(x, y) != 255) continue;
                ++*opaque;
                if (ours[y * 8 + x] != ref.Rgb(x, y))
                    out += std::to_string(x) + "," + std::to_string(y) + " ";
            }
        return out;
    }
};

TEST_F(GifReaderTest, FramesEqualImageMagicksCoalescedFramesInAnyOrder) {
    int32_t width = 0, height = 0, count = 0;
    vlGifReader *reader = OpenGifAnim(Scratch("anim.gif").c_str(), &width, &height, &count, 0);
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ(8, width);
    EXPECT_EQ(6, height);
    ASSERT_EQ(kFrames, count);
    // Frames 0 and 4 cover the screen opaquely: random access restarts there.
    for (int32_t i = 0; i < kFrames; i++)
        EXPECT_EQ(i == 0 || i == 4, reader->frames[i].fullFrame != 0) << i;
    EXPECT_EQ(125, reader->frames[1].delay);
    const int32_t order[] = {0, 1, 2, 3, 4, 5, 4, 2, 5, 0, 3, 3, 1, 5, 5, 2};
    for (int32_t frame : order) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        uint32_t *pixels = GetGifFrame(reader, frame);
        ASSERT_NE(nullptr, pixels);
        int32_t opaque = 0;
        EXPECT_EQ("", CompareFrame(pixels, frame, &opaque));
        EXPECT_GE(opaque, 36);
        for (int32_t i = 0; i < 48; i++) ASSERT_EQ(0u, pixels[i] >> 24);
        FreeMemory(pixels);
    }
    EXPECT_EQ(nullptr, GetGifFrame(reader, kFrames));
    EXPECT_EQ(nullptr, GetGifFrame(reader, -1));
    CloseGifAnim(reader);
}

TEST_F(GifReaderTest, DisposalTwoRestoresTheTransparentColour) {
    int32_t width = 0, height = 0, count = 0;
    vlGifReader *reader = OpenGifAnim(Scratch("anim.gif").c_str(), &width, &height, &count, 0);
    ASSERT_NE(nullptr, reader);
    uint32_t *second = GetGifFrame(reader, 1);
    uint32_t *third = GetGifFrame(reader, 2);
    ASSERT_NE(nullptr, second);
    ASSERT_NE(nullptr, third);
    // Frame 1's area (2..5, 1..3) is filled with its local colour 0 after
    // it was shown; frame 2 draws over part of it and leaves the rest.
    EXPECT_EQ(0x28323Cu, second[1 * 8 + 3]);  // 'b' of frame 1
    EXPECT_EQ(0x0A141Eu, third[3 * 8 + 5]);    // filled with 'a'
    EXPECT_EQ(0xFFFFFFu, third[2 * 8 + 2]);    // frame 2's white
    FreeMemory(second);
    FreeMemory(third);
    CloseGifAnim(reader);
}

TEST_F(GifReaderTest, ThePictureLoaderTakesFrameZero) {
    const Picture p = Load(Scratch("anim.gif"));
    ASSERT_EQ(0, p.error);
    int32_t opaque = 0;
    EXPECT_EQ("", CompareFrame(p.pixels.data(), 0, &opaque));
    EXPECT_EQ(-1, p.transparent);
    EXPECT_EQ(0, p.hasAlpha);
}

TEST(GifReader, HandMadeStreams) {
    if (CraftedDir().empty()) GTEST_SKIP() << "needs python3";
    // LoadPictureFile's frame 0; the size-only load reads the header alone.
    const CraftedCase cases[] = {
        {"deferred_clear.gif", 0, 0, "deferred_clear.ppm"},
        {"off_screen.gif", 0, 0, "off_screen.ppm"},
        {"first_disposal2.gif", 0, 0, "first_disposal2.ppm"},
        {"far_off_screen.gif", 0, 0, nullptr},
        {"long_control.gif", 0, 0, nullptr},
        {"code_above_next.gif", 1358, 0, nullptr},
        {"code_size_9.gif", 1358, 0, nullptr},
        {"cut_data.gif", 1358, 0, nullptr},
        {"zero_screen.gif", 1358, 1358, nullptr},
    };
    for (const CraftedCase &c : cases) EXPECT_EQ("", CheckCrafted(c)) << c.file;
}

TEST(GifReader, ClippedImagesStillConsumeTheirData) {
    if (CraftedDir().empty()) GTEST_SKIP() << "needs python3";
    int32_t width = 0, height = 0, count = 0;
    vlGifReader *reader =
        OpenGifAnim(Crafted("off_screen.gif").c_str(), &width, &height, &count, 0);
    ASSERT_NE(nullptr, reader);
    ASSERT_EQ(2, count);
    uint32_t *full = GetGifFrame(reader, 1);
    ASSERT_NE(nullptr, full);
    const uint32_t seven = (7u * 0x010101u) ^ 0x00FF00u;
    for (int32_t i = 0; i < 16; i++) EXPECT_EQ(seven, full[i]);
    FreeMemory(full);
    CloseGifAnim(reader);

    // The graphic control block keeps its first four bytes: frame 1 has
    // transparent index 9 over frame 0.
    reader = OpenGifAnim(Crafted("long_control.gif").c_str(), &width, &height, &count, 0);
    ASSERT_NE(nullptr, reader);
    uint32_t *second = GetGifFrame(reader, 1);
    ASSERT_NE(nullptr, second);
    const Pnm expected = ReadPnm(Crafted("long_control_1.ppm"));
    EXPECT_EQ(expected.Rgb(0, 0), second[0]);
    EXPECT_EQ(expected.Rgb(1, 0), second[1]);
    FreeMemory(second);
    CloseGifAnim(reader);

    // Size only: the screen, and no reader.
    EXPECT_EQ(nullptr, OpenGifAnim(Crafted("off_screen.gif").c_str(), &width, &height, &count, 1));
    EXPECT_EQ(4, width);
    EXPECT_EQ(nullptr, OpenGifAnim(Crafted("cut_data.gif").c_str(), &width, &height, &count, 0));
    EXPECT_EQ(nullptr, OpenGifAnim(Scratch("none.gif").c_str(), &width, &height, &count, 0));
}

}  // namespace
