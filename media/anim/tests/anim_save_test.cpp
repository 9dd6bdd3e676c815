// Saving anims and anim streams: SaveAnim's GIF as giftext, identify and
// `convert -coalesce` read it (loop 0, 125 ms as 12 hundredths, every
// frame's colours), disk-based delays kept, optimised files equal to plain
// ones; the errors of the options, formats and files (a full disk, a side
// above 65535); anim streams opened, refused and completed at shutdown.
#include <gtest/gtest.h>

#include <sstream>

#include "media/anim/anim_stream.h"
#include "media/anim/tests/anim_harness.h"
#include "media/anim/tests/coalesced_frames.h"
#include "media/formats/gif_reader.h"
#include "media/tests/support/picture_tools.h"
#include "runtime/core/errors.h"

namespace {

using animtest::Arg;
using animtest::Call;
using animtest::Coalesced;
using animtest::ExpectClose;
using animtest::kNil;
using namespace picture_test;
using animtest::Lines;
using animtest::Text;
using T = animtest::Options;

// Four 40 x 30 frames of a few colours each, moving shapes, delays 7, 10,
// 10 and 23 hundredths.
std::string Shapes() {
    return animtest::ConvertOnce(
        "shapes.gif", {"-delay", "7", "-size", "40x30", "xc:navy", "-delay", "10", "(", "xc:navy", "-fill",
                       "yellow", "-draw", "rectangle 3,3 14,12", ")", "(", "xc:navy", "-fill", "yellow", "-draw",
                       "rectangle 9,6 20,15", "-fill", "red", "-draw", "circle 30,20 34,20", ")", "-delay", "23",
                       "(", "xc:teal", "-fill", "white", "-draw", "rectangle 0,0 39,3", ")"});
}

// A BMP of width x 1 red pixels.
void WriteWideBmp(const std::string &path, int32_t width) {
    const uint32_t row = (uint32_t(width) * 3 + 3) & ~3u;
    std::vector<uint8_t> b(54 + row, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int32_t i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, 1);
    b[26] = 1;
    b[28] = 24;
    put32(34, row);
    for (int32_t x = 0; x < width; x++) b[54 + size_t(x) * 3 + 2] = 255;
    WriteFile(path, b);
}

class AnimSave : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool(Convert()) || !HaveTool("giftext")) GTEST_SKIP() << "needs ImageMagick and giftext";
        ASSERT_EQ(0, Call("LoadAnim", {1, Shapes()}).error);
    }
    void TearDown() override {
        for (int id = 1; id <= 9; id++) {
            Call("FreeAnim", {id});
            Call("FinishAnimStream", {id});
        }
    }
};

TEST_F(AnimSave, GifAsGiftextIdentifyAndConvertReadIt) {
    ASSERT_EQ(0, Call("SetAnimFrameDelay", {1, 4, 125}).error);
    const std::string plain = Scratch("saved_plain.gif"), optimised = Scratch("saved_optimised.gif");
    ASSERT_EQ(0, Call("SaveAnim", {1, plain, 0, T{{"optimize", 0}}}).error);
    ASSERT_EQ(0, Call("SaveAnim", {1, optimised}).error);
    ASSERT_TRUE(RunTool({"identify", "-format", "%T %W %H\n", optimised}, "", optimised + ".id"));
    EXPECT_EQ((std::vector<std::string>{"7 40 30", "10 40 30", "10 40 30", "12 40 30"}), Lines(Text(optimised + ".id")));
    ASSERT_TRUE(RunTool({"giftext", optimised}, "", optimised + ".txt"));
    EXPECT_NE(std::string::npos, Text(optimised + ".txt").find("GIF file terminated normally"));
    EXPECT_NE(std::string::npos, Text(optimised).find(std::string("NETSCAPE2.0\x03\x01\x00\x00\x00", 16)));
    // Later frames of the optimised file cover only what changed.
    EXPECT_LT(ReadFile(optimised).size(), ReadFile(plain).size());
    const auto original = Coalesced(Shapes());
    ASSERT_EQ(4u, original.size());
    const auto written = Coalesced(plain);
    ExpectClose(original, written);
    EXPECT_EQ(written, Coalesced(optimised));
    // A disk-based anim keeps each frame's delay.
    ASSERT_EQ(0, Call("LoadAnim", {2, Shapes(), T{{"fromdisk", 1}}}).error);
    const std::string disk = Scratch("saved_disk.gif");
    ASSERT_EQ(0, Call("SaveAnim", {2, disk}).error);
    ASSERT_TRUE(RunTool({"identify", "-format", "%T\n", disk}, "", disk + ".id"));
    EXPECT_EQ((std::vector<std::string>{"7", "10", "10", "23"}), Lines(Text(disk + ".id")));
    EXPECT_EQ(written, Coalesced(disk));
    // Fewer colours and dithering still give a GIF of every frame.
    const std::string few = Scratch("saved_few.gif");
    ASSERT_EQ(0, Call("SaveAnim", {1, few, 0, T{{"colors", 2}, {"dither", 1}}}).error);
    EXPECT_EQ(4u, Coalesced(few).size());
    // A transparent colour: pixels of it become transparent in every frame.
    const std::string keyed = Scratch("saved_keyed.gif");
    ASSERT_EQ(0, Call("SaveAnim", {1, keyed, 0, T{{"transparency", 0x000080}}}).error);
    ASSERT_TRUE(RunTool({"giftext", keyed}, "", keyed + ".txt"));
    EXPECT_NE(std::string::npos, Text(keyed + ".txt").find("Disposal Mode: 2"));
}

TEST_F(AnimSave, MotionJpegAviSavedAndLoadedBack) {
    const std::string avi = Scratch("saved.avi");
    ASSERT_EQ(0, Call("SaveAnim", {1, avi, 1}).error);
    if (HaveTool("ffprobe")) {
        ASSERT_TRUE(RunTool({"ffprobe", "-v", "error", "-select_streams", "v", "-count_frames",
                             "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                             "default=noprint_wrappers=1", avi},
                            "", avi + ".txt"));
        EXPECT_EQ("codec_name=mjpeg\nwidth=40\nheight=30\nnb_read_frames=4\n", Text(avi + ".txt"));
    }
    // The AVI reader takes it back, in memory and from disk.
    ASSERT_EQ(0, Call("LoadAnim", {5, avi}).error);
    ASSERT_EQ(0, Call("LoadAnim", {6, avi, T{{"fromdisk", 1}}}).error);
    const std::string again = Scratch("saved_again.gif");
    ASSERT_EQ(0, Call("SaveAnim", {6, again}).error);
    EXPECT_EQ(4u, Coalesced(again).size());
    // Compressed sound is not read: such a file is no anim, nor a picture.
    if (HaveTool("ffmpeg")) {
        const std::string mp2 = Scratch("mp2.avi");
        ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x16:rate=5",
                             "-f", "lavfi", "-i", "sine", "-frames:v", "3", "-c:v", "mjpeg", "-c:a", "mp2",
                             "-shortest", mp2}));
        EXPECT_EQ(ERR_LOADPICTURE2, Call("LoadAnim", {7, mp2}).error);
    }
}

TEST_F(AnimSave, ErrorsOfOptionsFormatsAndFiles) {
    const std::string out = Scratch("errors.gif");
    const std::vector<libtest::CommandCase> plain = {
        {"SaveAnim", {1, out, 7}, {}, ERR_UNKNOWNANMOUT},
        {"SaveAnim", {1, "/nonexistent/dir/x.avi", 1}, {}, ERR_WRITEFILE},
        {"SaveAnim", {1, "/nonexistent/dir/x.gif"}, {}, ERR_WRITEFILE},
        {"SaveAnim", {1, "/dev/full"}, {}, ERR_WRITEFILE},
        {"SaveAnim", {9, out}, {}, ERR_FINDANIM},
    };
    libtest::RunTable(plain);
    const struct {
        T options;
        int32_t error;
    } cases[] = {
        {T{{"colors", 1}}, ERR_WRONGUSAGE},
        {T{{"colors", 257}}, ERR_WRONGUSAGE},
        {T{{"usealpha", 1}, {"transparency", 0}}, ERR_MASKNALPHA},
    };
    for (const auto &c : cases) EXPECT_EQ(c.error, Call("SaveAnim", {1, out, 0, c.options}).error);
    EXPECT_EQ(ERR_TABEXPECTED, Call("SaveAnim", {1, out, 0, 5}).error);
    // GIF sides are 16-bit: a wider anim is refused before the file is made.
    const std::string wide = Scratch("wide.bmp");
    WriteWideBmp(wide, 70000);
    ASSERT_EQ(0, Call("LoadAnim", {2, wide}).error);
    const std::string wideOut = Scratch("wide_out.gif");
    EXPECT_EQ(ERR_WRONGUSAGE, Call("SaveAnim", {2, wideOut}).error);
    EXPECT_EQ(-1, access(wideOut.c_str(), F_OK));
    EXPECT_EQ(ERR_WRONGUSAGE, Call("BeginAnimStream", {3, wideOut, 65536, 10}).error);
}

TEST_F(AnimSave, StreamsOpenRefuseAndFinishAtShutdown) {
    const std::string out = Scratch("stream.gif");
    const std::vector<libtest::CommandCase> cases = {
        {"BeginAnimStream", {1, "", 10, 10}, {}, ERR_WRONGUSAGE},
        {"BeginAnimStream", {1, out, 0, 10}, {}, ERR_WRONGUSAGE},
        {"BeginAnimStream", {1, out, 10, -3}, {}, ERR_WRONGUSAGE},
        {"BeginAnimStream", {1, out, 10, 10, 7}, {}, ERR_UNKNOWNANMOUT},
        {"BeginAnimStream", {1, "/nonexistent/dir/s.avi", 10, 10, 1}, {}, ERR_WRITEFILE},
        {"BeginAnimStream", {1, "/nonexistent/dir/s.gif", 10, 10}, {}, ERR_WRITEFILE},
        {"BeginAnimStream", {1, out, 10, 10, 0}, {}, 0},
        {"WriteAnimFrame", {9, 5}, {}, ERR_FINDANIMSTREAM},
        // No brush library here: every brush is missing.
        {"WriteAnimFrame", {1, 5}, {}, ERR_FINDBRUSH},
        {"FinishAnimStream", {1}, {}, 0},
        {"FinishAnimStream", {1}, {}, ERR_FINDANIMSTREAM},
    };
    libtest::RunTable(cases);
    EXPECT_EQ(ERR_WRONGUSAGE, Call("WriteAnimFrame", {1, 5, T{{"colors", 257}}}).error);
    char message[200];
    ErrorMessageText(ERR_FINDANIMSTREAM, message, sizeof message);
    EXPECT_STREQ("Could not find anim stream 1!", message);
    EXPECT_EQ(0x3B, ReadFile(out).back());
    EXPECT_EQ(ERR_MASKNALPHA, [] {
        Call("BeginAnimStream", {2, Scratch("alpha.gif"), 10, 10, 0, T{{"usealpha", 1}}});
        return Call("WriteAnimFrame", {2, 5, T{{"transparency", 0}}}).error;
    }());
    // A handle for a nil id; a stream the script leaves open is completed at
    // shutdown, as is one that replaces another of the same id.
    const std::string left = Scratch("left_open.gif");
    const animtest::Result r = Call("BeginAnimStream", {kNil, left, 12, 8});
    ASSERT_EQ(0, r.error);
    ASSERT_NE(nullptr, r.handle);
    ASSERT_EQ(0, Call("BeginAnimStream", {3, Scratch("first.gif"), 12, 8}).error);
    ASSERT_EQ(0, Call("BeginAnimStream", {3, Scratch("second.gif"), 12, 8}).error);
    EXPECT_EQ(0x3B, ReadFile(Scratch("first.gif")).back());
    EXPECT_TRUE(ReadFile(left).empty() || ReadFile(left).back() != 0x3B);
    FreeAllAnims(animtest::Machine());
    EXPECT_EQ(0x3B, ReadFile(left).back());
    EXPECT_EQ(0x3B, ReadFile(Scratch("second.gif")).back());
    EXPECT_EQ(ERR_FINDARRAY, Call("FinishAnimStream", {Arg::Handle(r.handle)}).error);
    EXPECT_EQ(nullptr, gAnimList);
    // A failed close is returned: a stream on a full disk.
    ASSERT_EQ(0, Call("BeginAnimStream", {4, "/dev/full", 12, 8}).error);
    EXPECT_EQ(ERR_WRITEFILE, Call("FinishAnimStream", {4}).error);
}

}  // namespace
