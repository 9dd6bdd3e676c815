// Anims and brushes: CreateAnim cuts a brush into a grid of frames (bounds
// checked in 64 bits), GetAnimFrame makes brushes of frames, WriteAnimFrame
// writes brushes into an anim stream that ImageMagick reads back, and
// CopyAnim of a brush-made anim keeps its frames.
#include <cstdlib>
#include <string>
#include <vector>

#include "display/brush/brush_record.h"
#include "display/tests/support/display_harness.h"
#include "media/anim/anim_library.h"
#include "media/anim/anim_record.h"
#include "media/anim/tests/anim_harness.h"
#include "media/formats/picture_file.h"
#include "media/tests/support/picture_tools.h"

namespace {

using namespace displaytest;

// Cell k lies at column k % 2, row k / 2, so the same index gives a cell's place in brush 9 and
// the expected colour of 0-based anim frame k.
const uint32_t kCells[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

class AnimBrushes : public DisplayTest {
protected:
    // Runs once for the suite; the display and the brushes are made anew in SetUp for each test.
    static void SetUpTestSuite() {
        StartServer("640x480x24", false);
        RegisterAnimLibrary(Machine());
        InstallPictureFileHooks();
    }
    void SetUp() override {
        // Pictures take the window's pixel format.
        ASSERT_EQ(0, Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 64}, {"height", 64}})}).error);
        ASSERT_EQ(0, Call("OpenDisplay", {1}).error);
        // Brush 9: four 10x8 cells side by side, two to a row.
        ASSERT_EQ(0, Call("CreateBrush", {9, 20, 16, 0}).error);
        // Drawing goes into brush 9 from here until EndSelect, so the DisplayBrush calls below
        // build the grid instead of painting the display.
        ASSERT_EQ(0, Call("SelectBrush", {9}).error);
        for (int32_t k = 0; k < 4; k++) {
            // Brush 10 is made again on each pass with the next colour. For k = 3 it lands at x
            // 10, y 8, the lower right cell.
            ASSERT_EQ(0, Call("CreateBrush", {10, 10, 8, double(kCells[k])}).error);
            ASSERT_EQ(0, Call("DisplayBrush", {10, k % 2 * 10, k / 2 * 8}).error);
        }
        ASSERT_EQ(0, Call("EndSelect", {}).error);
    }
    void TearDown() override {
        FreeAllAnims(Machine());
        FreeAllBrushes(Machine());
        DisplayTest::TearDown();
    }
    // The lookup's result is ignored: an id that is not found leaves the pointer NULL, which the
    // tests use to show that no anim was made.
    static vlAnim *AnimOf(int32_t id) {
        vlAnim *a = nullptr;
        const vlObjectRef ref{id, nullptr};
        FindAnim(Machine(), &ref, &a, 0);
        return a;
    }
    // A failed read gives -1, which no colour equals, so it fails the comparison instead of
    // passing as black.
    static double Pixel(int32_t brush, int32_t x, int32_t y) {
        const Result r = Call("ReadBrushPixel", {brush, x, y});
        return r.error == 0 && !r.results.empty() ? r.results[0].number : -1;
    }
};

TEST_F(AnimBrushes, CreateAnimCutsTheBrushIntoAGrid) {
    // Four frames of 10x8, two to a row, fill the 20x16 brush exactly; the last frame ends on its
    // right and bottom edges.
    ASSERT_EQ(0, Call("CreateAnim", {1, 9, 10, 8, 4, 2}).error);
    vlAnim *a = AnimOf(1);
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(4, a->frameCount);
    for (int32_t k = 0; k < 4; k++) {
        const animtest::FramePixels f = animtest::ReadFrame(a, k);
        ASSERT_EQ(size_t(80), f.rgb.size());
        for (uint32_t pixel : f.rgb) ASSERT_EQ(kCells[k], pixel) << k;
    }
    // Three frames of one row from x 10: the row's end is past the brush.
    const struct {
        // Anim id, brush, frame width and height, frame count, frames per row, then an optional x
        // and y to start from. Five frames at two per row need three rows, 24 lines against the
        // brush's 16. Four rows of 2^30 lines make 2^32, which would wrap to 0 in 32 bits.
        std::vector<Arg> args;
        int32_t error;
    } cases[] = {
        {{2, 9, 10, 8, 2, 2, 10, 0}, ERR_BRUSHSIZE},
        {{2, 9, 10, 8, 5, 2}, ERR_BRUSHSIZE},
        {{2, 9, 1 << 30, 8, 2, 2}, ERR_BRUSHSIZE},  // 2 x 2^30 columns do not wrap
        {{2, 9, 10, 1 << 30, 4, 1}, ERR_BRUSHSIZE},
        {{2, 9, 10, 8, 2, 2, -1, 0}, ERR_NEGCOORDS},
        {{2, 9, 0, 8, 2, 2}, ERR_WRONGUSAGE},
        {{2, 9, 10, 8, 0, 2}, ERR_WRONGUSAGE},
        {{2, 8, 10, 8, 2, 2}, ERR_FINDBRUSH},
    };
    for (const auto &c : cases) EXPECT_EQ(c.error, Call("CreateAnim", c.args).error) << c.args[2].number;
    EXPECT_EQ(nullptr, AnimOf(2));
    // The copy has frames of its own.
    ASSERT_EQ(0, Call("CopyAnim", {1, 3}).error);
    // The source goes first, so a copy that shared its frames could not pass the read below.
    ASSERT_EQ(0, Call("FreeAnim", {1}).error);
    EXPECT_EQ(kCells[3], animtest::ReadFrame(AnimOf(3), 3).rgb[0]);
}

TEST_F(AnimBrushes, FramesBecomeBrushes) {
    ASSERT_EQ(0, Call("CreateAnim", {1, 9, 10, 8, 4, 2}).error);
    // Arguments are brush id, frame and anim. Frames count from 1 here, so frame 2 has kCells[1];
    // (9, 7) is its last pixel.
    ASSERT_EQ(0, Call("GetAnimFrame", {20, 2, 1}).error);
    EXPECT_EQ(double(kCells[1]), Pixel(20, 9, 7));
    // An empty Arg as the id asks for an automatic one. The brush then comes back as a pointer,
    // and the reference below finds it by that pointer with id 0.
    const Result automatic = Call("GetAnimFrame", {Arg(), 4, 1});
    ASSERT_EQ(0, automatic.error);
    ASSERT_EQ(1u, automatic.results.size());
    const vlObjectRef handle{0, automatic.results[0].pointer};
    vlBitMap *bitmap = nullptr;
    int32_t width = 0, height = 0;
    ASSERT_EQ(1, GetBrushBitMaps(nullptr, &handle, &bitmap, nullptr, nullptr, &width, &height));
    EXPECT_EQ(10, width);
    EXPECT_EQ(8, height);
    // The anim has frames 1 to 4, so 5 and 0 are the nearest numbers outside on either side.
    EXPECT_EQ(ERR_ANIMFRAME, Call("GetAnimFrame", {21, 5, 1}).error);
    EXPECT_EQ(ERR_ANIMFRAME, Call("GetAnimFrame", {21, 0, 1}).error);
    EXPECT_EQ(ERR_FINDANIM, Call("GetAnimFrame", {21, 1, 7}).error);
    // A brush id taken again replaces the brush.
    ASSERT_EQ(0, Call("GetAnimFrame", {20, 3, 1}).error);
    EXPECT_EQ(double(kCells[2]), Pixel(20, 0, 0));
}

TEST_F(AnimBrushes, WriteAnimFrameWritesBrushesIntoAStream) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    const std::string gif = picture_test::Scratch("brush_stream.gif");
    ASSERT_EQ(0, Call("BeginAnimStream", {1, gif, 20, 16}).error);
    ASSERT_EQ(0, Call("WriteAnimFrame", {1, 9}).error);
    ASSERT_EQ(0, Call("CreateBrush", {11, 20, 16, 0x00FFFF}).error);
    ASSERT_EQ(0, Call("WriteAnimFrame", {1, 11, Arg::Fields({{"delay", 30}})}).error);
    ASSERT_EQ(0, Call("FinishAnimStream", {1}).error);
    ASSERT_TRUE(picture_test::RunTool({"identify", "-format", "%wx%h %T\n", gif}, "", gif + ".id"));
    // ImageMagick prints GIF delays in hundredths of a second: the 30 milliseconds of the second
    // frame read 3, and the frame written without a delay reads 0.
    EXPECT_EQ("20x16 0\n20x16 3\n", animtest::Text(gif + ".id"));
    const std::string ppm = picture_test::Scratch("brush_stream_%d.ppm");
    // A GIF frame may cover just part of the picture; -coalesce writes full pictures, so pixels
    // can be read at fixed places. The %d in the name becomes the frame number from 0.
    ASSERT_TRUE(picture_test::RunTool({picture_test::Convert(), gif, "-coalesce", ppm}));
    const picture_test::Pnm first = picture_test::ReadPnm(picture_test::Scratch("brush_stream_0.ppm"));
    const picture_test::Pnm second = picture_test::ReadPnm(picture_test::Scratch("brush_stream_1.ppm"));
    ASSERT_TRUE(first.ok && second.ok);
    // The quantiser keeps colours to within its histogram cells.
    const auto near = [](uint32_t want, uint32_t got) {
        for (int32_t shift : {0, 8, 16})
            if (std::abs(int32_t(want >> shift & 255) - int32_t(got >> shift & 255)) > 8) return false;
        return true;
    };
    // Samples the middle of each cell, away from its borders: k = 3 reads (15, 12).
    for (int32_t k = 0; k < 4; k++) EXPECT_TRUE(near(kCells[k], first.Rgb(k % 2 * 10 + 5, k / 2 * 8 + 4))) << k;
    EXPECT_TRUE(near(0x00FFFF, second.Rgb(19, 15))) << std::hex << second.Rgb(19, 15);
}

}  // namespace
