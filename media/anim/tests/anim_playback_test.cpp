// PlayAnim and PlayAnimDisk in a window of a virtual X server, read back
// with xwd: masked frames over a picture leave the picture as it was after
// every frame, a position left of the window shows the visible part, the
// frame order over loops, the frame times of the speeds, asynchronous
// playback stepped as the async draw commands step it, the lock while a
// playback exists, and the refusals while something else is the output.
#include <chrono>
#include <string>
#include <vector>

#include "base/lists.h"
#include "display/brush/brush_record.h"
#include "display/graphics/async_draws.h"
#include "display/graphics/get_attribute.h"
#include "display/layers/layer_record.h"
#include "display/tests/support/display_harness.h"
#include "imaging/async_draw.h"
#include "media/anim/anim_library.h"
#include "media/anim/anim_playback.h"
#include "media/anim/anim_record.h"
#include "media/anim/tests/anim_harness.h"
#include "media/formats/picture_file.h"
#include "media/tests/support/picture_tools.h"

namespace {

using namespace displaytest;

constexpr int32_t kBackground = 0x336699;
constexpr int32_t kAnimX = 40, kAnimY = 30;

// Frame k (0-based) of the test anim: a 6x6 square of its colour at its
// place on black, which the anim's transparent colour hides.
struct Square {
    int32_t x, y;
    uint32_t colour;
};
const Square kSquares[] = {{2, 2, 0xFF0000}, {9, 5, 0x00FF00}, {16, 8, 0x0000FF}};

std::string SquaresGif() {
    static const std::string path = [] {
        const std::string file = picture_test::Scratch("playback_squares.gif");
        std::vector<std::string> args = {picture_test::Convert(), "-delay", "10"};
        for (const Square &s : kSquares) {
            char colour[16];
            std::snprintf(colour, sizeof colour, "#%06X", s.colour);
            args.insert(args.end(), {"(", "-size", "24x16", "xc:black", "-fill", colour, "-draw",
                                     "rectangle " + std::to_string(s.x) + "," + std::to_string(s.y) + " " +
                                         std::to_string(s.x + 5) + "," + std::to_string(s.y + 5),
                                     ")"});
        }
        args.push_back(file);
        picture_test::RunTool(args);
        return file;
    }();
    return path;
}

class AnimPlayback : public DisplayTest {
protected:
    static void SetUpTestSuite() {
        StartServer("1920x1080x24", false);
        RegisterAnimLibrary(Machine());
        InstallPictureFileHooks();
    }
    void TearDown() override {
        FreeAsyncDraws(Machine());
        FreeAllAnims(Machine());
        FreeAllBrushes(Machine());
        DisplayTest::TearDown();
    }
    // A 120x80 window showing the background colour, anim 1 loaded with
    // black transparent.
    vlDisplay *Prepare() {
        EXPECT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 120}, {"height", 80}})}).error,
                  0);
        EXPECT_EQ(Call("OpenDisplay", {1}).error, 0);
        EXPECT_EQ(Call("SelectDisplay", {1}).error, 0);
        EXPECT_EQ(Call("CreateBrush", {9, 120, 80, kBackground}).error, 0);
        EXPECT_EQ(Call("DisplayBrush", {9, 0, 0}).error, 0);
        EXPECT_EQ(Call("LoadAnim", {1, SquaresGif(), Arg::Fields({{"transparency", 0}})}).error, 0);
        return DisplayOf(1);
    }
    // The window shows the background with frame k's square placed for
    // an anim at (ax, ay), and nothing of the other frames.
    void ExpectFrame(const vlDisplay *d, int32_t k, int32_t ax, int32_t ay, int32_t scale = 1) {
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> shown = WindowPixels(d, &w, &h);
        ASSERT_EQ(size_t(120 * 80), shown.size());
        const Square &s = kSquares[k];
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                const bool inside = x >= ax + s.x * scale && x < ax + (s.x + 6) * scale && y >= ay + s.y * scale &&
                                    y < ay + (s.y + 6) * scale;
                ASSERT_EQ(inside ? s.colour : uint32_t(kBackground), shown[size_t(y * w + x)])
                    << "frame " << k << " at " << x << "," << y;
            }
    }
    // Starts an async playback: its job.
    static vlAsyncDraw *StartAsync(std::vector<Arg> args) {
        const Result r = Call("PlayAnim", args);
        EXPECT_EQ(0, r.error);
        if (r.error != 0 || r.results.empty()) return nullptr;
        return static_cast<vlAsyncDraw *>(r.results[0].pointer);
    }
    // One step of the job with its frame due now.
    static int32_t Step(vlAsyncDraw *job, int32_t *done) {
        static_cast<vlAnimPlayback *>(job->userData)->stamp = vlTimeval{0, 0};
        return job->step(job->userData, done);
    }
    static double Milliseconds(std::vector<Arg> args, int32_t *error) {
        const auto start = std::chrono::steady_clock::now();
        *error = Call("PlayAnim", args).error;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

TEST_F(AnimPlayback, MaskedFramesLeaveThePictureIntactAfterEveryFrame) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    vlAsyncDraw *job = StartAsync({1, kAnimX, kAnimY, Arg::Fields({{"async", 1}, {"times", 2}})});
    ASSERT_NE(nullptr, job);
    // Two loops: 1, 2, 3, 1, 2, 3, then done.
    for (int32_t shown = 0; shown < 6; shown++) {
        int32_t done = -1;
        ASSERT_EQ(0, Step(job, &done));
        EXPECT_EQ(shown == 5 ? 1 : 0, done) << shown;
        ExpectFrame(d, shown % 3, kAnimX, kAnimY);
    }
    // The last frame stays. The synchronous form ends on the last frame too,
    // here at a position partly left of and above the window.
    ASSERT_EQ(0, Call("DisplayBrush", {9, 0, 0}).error);
    ASSERT_EQ(0, Call("PlayAnim", {1, -10, -4, -2, 1}).error);
    ExpectFrame(d, 2, -10, -4);
}

TEST_F(AnimPlayback, DrawTagsScaleTheFramesAboutTheAnchor) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(0, Call("PlayAnim", {1, 20, 10, Arg::Fields({{"speed", -2}, {"width", 48}, {"height", 32}})}).error);
    ExpectFrame(d, 2, 20, 10, 2);
    ASSERT_EQ(0, Call("DisplayBrush", {9, 0, 0}).error);
    // The anchor in the middle: the doubled frame is centred on the position.
    ASSERT_EQ(0, Call("PlayAnim", {1, 60, 40, Arg::Fields({{"speed", -2}, {"scalex", 2}, {"scaley", 2},
                                                            {"anchorx", 0.5}, {"anchory", 0.5}})})
                     .error);
    ExpectFrame(d, 2, 60 - 24, 40 - 16, 2);
}

TEST_F(AnimPlayback, TheAsyncDrawCommandsStepThePlayback) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    vlAsyncDraw *job = StartAsync({1, kAnimX, kAnimY, Arg::Fields({{"async", 1}})});
    ASSERT_NE(nullptr, job);
    EXPECT_EQ(double(ADF_ANIM), Call("GetAttribute", {37, job, ATTRTYPE}).results.at(0).number);
    // A frame is drawn when it is due; three frames, then the job is done.
    int32_t calls = 0;
    for (double finished = 0; finished == 0 && calls < 1000; calls++) {
        const Result r = Call("AsyncDrawFrame", {job});
        ASSERT_EQ(0, r.error);
        finished = r.results.at(0).number;
    }
    EXPECT_LT(calls, 1000);
    ExpectFrame(d, 2, kAnimX, kAnimY);
    // The finished job is gone, and so is the anim's lock.
    EXPECT_EQ(0, Call("FreeAnim", {1}).error);
}

TEST_F(AnimPlayback, ANegativePositionCapturesFromColumnZero) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    vlAsyncDraw *job = StartAsync({1, -10, 70, Arg::Fields({{"async", 1}})});
    ASSERT_NE(nullptr, job);
    const vlAnimPlayback *p = static_cast<const vlAnimPlayback *>(job->userData);
    EXPECT_EQ(0, p->x);
    EXPECT_EQ(70, p->y);
    EXPECT_EQ(10, p->clipX);
    EXPECT_EQ(0, p->clipY);
    EXPECT_EQ(14, p->width);   // 24 - 10 columns
    EXPECT_EQ(10, p->height);  // cut at the window's bottom
    int32_t done = 0;
    ASSERT_EQ(0, Step(job, &done));
    // Frame 1's square (columns 2-7) lies wholly left of the window.
    int32_t w = 0, h = 0;
    for (uint32_t pixel : WindowPixels(d, &w, &h)) ASSERT_EQ(uint32_t(kBackground), pixel);
    ASSERT_EQ(0, Step(job, &done));
    ExpectFrame(d, 1, -10, 70);
}

TEST_F(AnimPlayback, SpeedsGiveTheirFrameTimes) {
    const struct {
        int32_t speed, ms;
    } cases[] = {{-1, 60}, {-2, 0}, {-3, 160}, {-4, -4}, {0, 0}, {5, 100}, {-5, 0}, {0x7FFFFFFF, 0x7FFFFFFF},
                 {107374183, 0x7FFFFFFF}, {107374182, 2147483640}};
    for (const auto &c : cases) EXPECT_EQ(c.ms, AnimFrameTime(c.speed)) << c.speed;
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    ASSERT_NE(nullptr, Prepare());
    // Three frames: speed 5 and the GIF's own 10/100 s wait 100 ms each;
    // FASTSPEED and a brush anim's zero delays do not wait.
    int32_t error = 0;
    EXPECT_GE(Milliseconds({1, 0, 0, 5, 1}, &error), 290.0);
    EXPECT_EQ(0, error);
    EXPECT_GE(Milliseconds({1, 0, 0, -4, 1}, &error), 290.0);
    EXPECT_EQ(0, error);
    EXPECT_LT(Milliseconds({1, 0, 0, -2, 2}, &error), 250.0);
    EXPECT_EQ(0, error);
    EXPECT_LT(Milliseconds({1, 0, 0, -2}, &error), 250.0);
    EXPECT_EQ(0, error);
    ASSERT_EQ(0, Call("CreateAnim", {2, 9, 40, 20, 3, 3}).error);
    EXPECT_LT(Milliseconds({2, 0, 0, Arg::Fields({{"speed", -4}, {"times", 2}})}, &error), 250.0);
    EXPECT_EQ(0, error);
}

// The playback keeps the layer it draws into by its address: a layer going
// away hands it to the layer behind, whatever became of the list's order.
TEST(AnimPlaybackMessages, TheLayerFollowsByAddress) {
    vlList layers;
    InitList(&layers);
    vlLayer back{}, middle{}, front{};
    for (vlLayer *l : {&back, &middle, &front}) AddTail(&layers, &l->node);
    vlAnimPlayback p{};
    p.layer = &front;
    p.layerIndex = 3;
    vlLayer *asked = nullptr;
    EXPECT_EQ(0, AnimPlaybackMessage(ADM_GETLAYER, &asked, &p, 0));
    EXPECT_EQ(&front, asked);
    // Another layer going away changes nothing.
    EXPECT_EQ(0, AnimPlaybackMessage(ADM_LAYERREPLACED, &back, &p, 0));
    EXPECT_EQ(&front, p.layer);
    RemoveNode(&back.node);
    EXPECT_EQ(0, AnimPlaybackMessage(ADM_LAYERREPLACED, &front, &p, 0));
    EXPECT_EQ(&middle, p.layer);
    EXPECT_EQ(0, AnimPlaybackMessage(ADM_LAYERREPLACED, &middle, &p, 0));
    EXPECT_EQ(nullptr, p.layer);
    EXPECT_EQ(0, AnimPlaybackMessage(ADM_FRAMECOUNT, nullptr, &p, 0));
}

TEST_F(AnimPlayback, APlaybackLocksItsAnim) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    ASSERT_NE(nullptr, Prepare());
    vlAsyncDraw *job = StartAsync({1, 0, 0, Arg::Fields({{"async", 1}, {"times", 0}})});
    ASSERT_NE(nullptr, job);
    EXPECT_EQ(ERR_LOCKEDOBJ, Call("FreeAnim", {1}).error);
    EXPECT_EQ(ERR_LOCKEDOBJ, Call("ModifyAnimFrames", {1, 1}).error);
    EXPECT_EQ(ERR_LOCKEDOBJ, Call("ScaleAnim", {1, 10, 10}).error);
    // Times 0 plays on and on.
    for (int32_t i = 0; i < 7; i++) {
        int32_t done = 0;
        ASSERT_EQ(0, Step(job, &done));
        ASSERT_EQ(0, done);
    }
    FreeAsyncDraws(Machine());
    EXPECT_EQ(0, Call("FreeAnim", {1}).error);
}

TEST_F(AnimPlayback, RefusalsAndFailures) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    // Nothing of the anim on the output, unknown anims.
    EXPECT_EQ(ERR_WRONGUSAGE, Call("PlayAnim", {1, 120, 0}).error);
    EXPECT_EQ(ERR_WRONGUSAGE, Call("PlayAnim", {1, 0, 80}).error);
    EXPECT_EQ(ERR_WRONGUSAGE, Call("PlayAnim", {1, -24, 0}).error);
    EXPECT_EQ(ERR_FINDANIM, Call("PlayAnim", {5}).error);
    // Something else is the output.
    ASSERT_EQ(0, Call("SelectBrush", {9}).error);
    EXPECT_EQ(ERR_SELECTBRUSH, Call("PlayAnim", {1}).error);
    ASSERT_EQ(0, Call("EndSelect", {}).error);
    ASSERT_EQ(0, Call("BeginDoubleBuffer", {}).error);
    EXPECT_EQ(ERR_ENDDOUBLEBUFFER, Call("PlayAnim", {1}).error);
    ASSERT_EQ(0, Call("EndDoubleBuffer", {}).error);
    ASSERT_EQ(0, Call("BeginRefresh", {1}).error);
    EXPECT_EQ(ERR_BEGINREFRESH, Call("PlayAnim", {1}).error);
    ASSERT_EQ(0, Call("EndRefresh", {}).error);
    // None of them left the anim locked.
    vlAnim *a = nullptr;
    const vlObjectRef ref{1, nullptr};
    ASSERT_EQ(0, FindAnim(Machine(), &ref, &a, 0));
    EXPECT_EQ(0, a->lockCount);
}

TEST_F(AnimPlayback, FramesAreShownAndSelectedAsTheOutput) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(0, Call("DisplayAnimFrame", {1, kAnimX, kAnimY, 2}).error);
    ExpectFrame(d, 1, kAnimX, kAnimY);
    EXPECT_EQ(ERR_ANIMFRAME, Call("DisplayAnimFrame", {1, 0, 0, 4}).error);
    EXPECT_EQ(ERR_FINDANIM, Call("DisplayAnimFrame", {5, 0, 0, 1}).error);
    // Drawing into a selected frame changes that frame only.
    ASSERT_EQ(0, Call("CreateBrush", {8, 4, 4, 0xFFFF00}).error);
    ASSERT_EQ(0, Call("SelectAnim", {1, 3}).error);
    ASSERT_EQ(0, Call("DisplayBrush", {8, 0, 0}).error);
    // PlayAnim of another anim refuses while a frame is the output; of the
    // selected anim it ends the selection first.
    ASSERT_EQ(0, Call("CreateAnim", {2, 9, 40, 20, 3, 3}).error);
    EXPECT_EQ(ERR_SELECTANIM, Call("PlayAnim", {2}).error);
    ASSERT_EQ(0, Call("PlayAnim", {1, kAnimX, kAnimY, -2, 1}).error);
    EXPECT_EQ(OUTPUT_DISPLAY, d->outputKind);
    vlAnim *a = nullptr;
    const vlObjectRef ref{1, nullptr};
    ASSERT_EQ(0, FindAnim(Machine(), &ref, &a, 0));
    const animtest::FramePixels three = animtest::ReadFrame(a, 2);
    ASSERT_EQ(size_t(24 * 16), three.rgb.size());
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 24; x++) {
            const bool stamped = x < 4 && y < 4;
            const bool square = x >= kSquares[2].x && x < kSquares[2].x + 6 && y >= kSquares[2].y && y < kSquares[2].y + 6;
            ASSERT_EQ(stamped ? 0xFFFF00u : square ? kSquares[2].colour : 0u, three.rgb[size_t(y * 24 + x)]) << x << "," << y;
        }
    EXPECT_EQ(0u, animtest::ReadFrame(a, 1).rgb[0]);
    // Disk-based anims cannot be drawn into.
    ASSERT_EQ(0, Call("LoadAnim", {3, SquaresGif(), Arg::Fields({{"fromdisk", 1}})}).error);
    EXPECT_EQ(ERR_ANIMDISK, Call("SelectAnim", {3, 1}).error);
    EXPECT_EQ(ERR_ANIMFRAME, Call("SelectAnim", {1, 4}).error);
    EXPECT_EQ(ERR_ANIMDISK, Call("SelectMask", {3, OBJ_ANIM, 1}).error);
    // A frame's mask as the output: drawing makes its pixels visible.
    ASSERT_EQ(0, Call("SelectMask", {1, OBJ_ANIM, 1}).error);
    ASSERT_EQ(0, Call("DisplayBrush", {8, 20, 12}).error);
    ASSERT_EQ(0, Call("EndSelect", {}).error);
    const animtest::FramePixels one = animtest::ReadFrame(a, 0);
    EXPECT_EQ(0, one.visible[0]);
    EXPECT_EQ(1, one.visible[size_t(12 * 24 + 20)]);
    EXPECT_EQ(1, one.visible[size_t(2 * 24 + 2)]);
    ASSERT_EQ(0, Call("DisplayAnimFrame", {3, kAnimX, kAnimY, 1}).error);
    // ConvertToBrush takes a frame of an anim, in memory or from disk.
    for (int32_t id : {1, 3}) {
        ASSERT_EQ(0, Call("ConvertToBrush", {OBJ_ANIM, id, 20, 2}).error) << id;
        for (const Square &p : {kSquares[1], Square{0, 0, 0}}) {
            const Result pixel = Call("ReadBrushPixel", {20, p.x, p.y});
            ASSERT_EQ(0, pixel.error);
            EXPECT_EQ(double(p.colour), pixel.results[0].number) << id;
        }
    }
    EXPECT_EQ(ERR_ANIMFRAME, Call("ConvertToBrush", {OBJ_ANIM, 1, 20, 4}).error);
    EXPECT_EQ(ERR_FINDANIM, Call("ConvertToBrush", {OBJ_ANIM, 5, 20}).error);
}

TEST_F(AnimPlayback, GetAttributeAnswersForAnims) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    ASSERT_NE(nullptr, Prepare());
    ASSERT_EQ(0, Call("LoadAnim", {3, SquaresGif(), Arg::Fields({{"fromdisk", 1}})}).error);
    const struct {
        int32_t id, attribute;
        std::vector<Arg> parameter;
        int32_t error;
        double value;
    } cases[] = {
        {1, ATTRWIDTH, {}, 0, 24},          {1, ATTRHEIGHT, {}, 0, 16},
        {1, ATTRNUMFRAMES, {}, 0, 3},       {1, ATTRTRANSPARENTCOLOR, {}, 0, 0},
        {1, ATTRHASMASK, {}, 0, 1},         {1, ATTRHASALPHA, {}, 0, 0},
        {1, ATTRFRAMEDELAY, {2}, 0, 100},   {1, ATTRFRAMEDELAY, {4}, ERR_ANIMFRAME, 0},
        {1, ATTRFRAMEDELAY, {}, ERR_ANIMFRAME, 0},
        {3, ATTRHASMASK, {}, 0, 0},         {3, ATTRTRANSPARENTCOLOR, {}, 0, -1},
        {3, ATTRFRAMEDELAY, {3}, 0, 100},   {1, ATTRXPOS, {}, ERR_UNKNOWNATTR, 0},
        {5, ATTRWIDTH, {}, ERR_FINDANIM, 0}, {0, ATTRCOUNT, {}, 0, 2},
    };
    for (const auto &c : cases) {
        std::vector<Arg> args = {OBJ_ANIM, c.id, c.attribute};
        args.insert(args.end(), c.parameter.begin(), c.parameter.end());
        const Result r = Call("GetAttribute", args);
        ASSERT_EQ(c.error, r.error) << c.id << " " << c.attribute;
        if (c.error == 0) {
            ASSERT_EQ(1u, r.results.size());
            EXPECT_EQ(c.value, r.results[0].number) << c.id << " " << c.attribute;
        }
    }
}

TEST_F(AnimPlayback, PlayAnimDiskPlaysTheFileAndFreesIt) {
    if (!picture_test::HaveTool(picture_test::Convert())) GTEST_SKIP() << "needs ImageMagick";
    vlDisplay *d = Prepare();
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(0, Call("FreeAnim", {1}).error);
    ASSERT_EQ(0, Call("PlayAnimDisk", {SquaresGif(), kAnimX, kAnimY, Arg(), -2, 0, 1}).error);
    ExpectFrame(d, 2, kAnimX, kAnimY);
    EXPECT_EQ(nullptr, gAnimList);
    EXPECT_EQ(ERR_READFILE, Call("PlayAnimDisk", {picture_test::Scratch("none.gif"), 0, 0}).error);
    EXPECT_EQ(ERR_WRONGUSAGE, Call("PlayAnimDisk", {SquaresGif(), 500, 0}).error);
    EXPECT_EQ(nullptr, gAnimList);
}

}  // namespace
